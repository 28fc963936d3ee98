// The disc information report: what the loaded disc is (kind, maker, media ID), its
// capacities and layers, the protection, region and physical-format fields of a DVD,
// the LightScribe fields of a label side, and the read and write speeds the drive offers
// for it, as a two-column grid that Copy puts on the clipboard as text.
//
// The main window opens it with cmdDiscInfoClick: it lends the dialog the drive object,
// runs the query once and shows it modally. "Query" runs the query again.
//
// Registry values under the program's key: "LanguageFile" (read at creation) and
// "DISCINFO_WIDTH", "DISCINFO_HEIGHT" (the window's size: read at creation, where a
// missing or 0 value keeps the layout's size, and written on every close).
#pragma once

#include <QDialog>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class AtapiDevice;
class QPushButton;

namespace ui {
class FormLanguage;
class MessageLanguage;
class ReportGrid;
}  // namespace ui

class TDiscInfo : public QDialog {
  Q_OBJECT
 public:
  // Builds the window and runs FormCreate.
  explicit TDiscInfo(QWidget* owner);
  // Runs FormDestroy, however the dialog was closed.
  ~TDiscInfo() override;

  // The drive object, borrowed from the main window; never freed here.
  void SetDevice(AtapiDevice* device) { this->device = device; }

  // The layout's client size, and the grid's place in it.
  static constexpr int kDesignWidth = 497;
  static constexpr int kDesignHeight = 391;
  static constexpr int kGridTop = 40;

  // Message texts "Str0" ... "Str29", from the language file or built in.
  static constexpr int kMessageCount = 30;
  static std::vector<QString> BuiltInMessages();

  // Rows the last query added.
  int RowCount() const;

  AtapiDevice* device = nullptr;
  uint8_t mediaType = 1;  // the disc's MediaType code found by the last query

  QPushButton* cmdQuery = nullptr;
  QPushButton* cmdCopy = nullptr;
  ui::ReportGrid* grdInfo = nullptr;
  std::unique_ptr<ui::FormLanguage> smlFrm;
  std::unique_ptr<ui::MessageLanguage> smlMsg;

 public slots:
  // Runs the query and fills the grid: without a drive object or without a disc no row
  // is added and the grid keeps what it showed. "Query" is disabled while it runs, and a
  // call while a query runs returns at once.
  void cmdQueryClick();
  // Copies the rows of the last query to the clipboard.
  void cmdCopyClick();
  // The grid's height follows the window's.
  void FormResize();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void BuildLayout();
  void FormCreate();
  void FormDestroy();

  void AddRow(const QString& label, const QString& value);
  QString Msg(int index) const;
  void AddLabelSideRows();
  void AddDvdFamilyRows();
  void AddCdFamilyRows();
  // The rows from the capabilities page (mode page 2Ah).
  void AddSpeedRows(bool cdFamily);

  bool querying_ = false;
};
