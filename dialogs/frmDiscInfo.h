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

#include <QString>

#include <cstdint>
#include <vector>

#include "ui/Dialogs.h"

class TDiscInfo : public ui::ReportDialog {
  Q_OBJECT
 public:
  // Builds the window and runs FormCreate; deleting it runs FormDestroy.
  explicit TDiscInfo(QWidget* owner);

  // The layout's client size, and the grid's place in it.
  static constexpr int kDesignWidth = 497;
  static constexpr int kDesignHeight = 391;
  static constexpr int kGridTop = 40;

  // Message texts "Str0" ... "Str29", from the language file or built in.
  static std::vector<QString> BuiltInMessages();

  uint8_t mediaType = 1;  // the disc's MediaType code found by the last query

 public slots:
  // Runs the query and fills the grid: without a drive object or without a disc no row
  // is added and the grid keeps what it showed. "Query" is disabled while it runs, and a
  // call while a query runs returns at once.
  void cmdQueryClick() override;

 private:
  void AddLabelSideRows();
  void AddDvdFamilyRows();
  void AddCdFamilyRows();
  // The rows from the capabilities page (mode page 2Ah).
  void AddSpeedRows(bool cdFamily);
};
