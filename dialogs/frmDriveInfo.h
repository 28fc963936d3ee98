// The drive information report: how the selected drive is attached, its identification,
// date code and serial number, its flash chip, the capabilities and transfer modes of its
// ATAPI interface (from the IDENTIFY PACKET DEVICE data the drive keeps in its memory)
// and a measured burst transfer rate, as a two-column grid that Copy puts on the
// clipboard as text.
//
// The main window opens it with cmdDriveInfoClick: it lends the dialog the drive object
// and starts the dialog's one-shot timer, so the query runs about half a second after
// the window has appeared. "Query" runs it again. The query takes long (it searches the
// drive's memory and times a hundred buffer reads) and lets window messages run: Copy
// works meanwhile and gives the rows so far, "Query" is disabled, and a close asked for
// then takes effect when the query has returned.
//
// Registry values under the program's key: "LanguageFile" (read at creation) and
// "DRIVEINFO_WIDTH", "DRIVEINFO_HEIGHT" (the window's size: read at creation, where a
// missing or 0 value keeps the layout's size, and written on every close).
#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "ui/Dialogs.h"

class QLabel;
class QStatusBar;
class QTimer;

class TDriveInfo : public ui::ReportDialog {
  Q_OBJECT
 public:
  // Builds the window and runs FormCreate; deleting it runs FormDestroy.
  explicit TDriveInfo(QWidget* owner);

  // The layout's client size, the grid's top and the status bar's height.
  static constexpr int kDesignWidth = 497;
  static constexpr int kDesignHeight = 406;
  static constexpr int kGridTop = 40;
  static constexpr int kStatusBarHeight = 21;
  // The frame the layout's window has around its client area: FormResize works on the
  // outer size, which is the client size plus these.
  static constexpr int kFrameWidth = 12;
  static constexpr int kFrameHeight = 22;

  // The buffer reads of the burst measurement and the bytes of each.
  static constexpr int kBurstReads = 100;
  static constexpr uint32_t kBurstBytes = 65280;

  // Message texts "Str0" ... "Str37", from the language file or built in; the keys the
  // report does not use are empty.
  static constexpr int kMessageCount = 38;
  static std::vector<QString> BuiltInMessages();

  // The "Burst Rate" value for the summed elapsed time of the reads: 6528000 bytes over
  // that time in MB/s (2^20 bytes), fixed(4, 2), then " MB/S". None for a time of 0 or
  // less, which no measurement of real reads gives.
  static std::optional<QString> BurstRateText(float seconds);

  // The text of the status panel.
  QString StatusText() const;
  bool Querying() const { return querying_; }

  QStatusBar* tsbar = nullptr;
  QTimer* Timer1 = nullptr;  // 500 ms, one shot, started by the opener

 public slots:
  // Switches the timer off for good, then runs the query.
  void Timer1Timer();
  // Runs the query and fills the grid. "Query" is disabled while it runs, and a call
  // while a query runs returns at once. Copy gives the rows added so far.
  void cmdQueryClick() override;
  // The grid fills the window above the status bar, the copy button stays right-aligned
  // with it, and the columns share its width 3 : 2.
  void FormResize() override;
  // Ends the modal loop; while a query runs, only once the query has returned.
  void done(int result) override;

 private:
  // The first 89 words of the identify data.
  using IdentifyWords = std::array<uint16_t, 89>;

  void SetStatus(const QString& text);
  QString Supported(bool supported) const;

  void Query();
  void AddBusTypeRow();
  void AddIdentificationRows();
  // "Date Code": the standard INQUIRY data's bytes 36-55, as far as the reply holds them.
  void AddInquiryRows();
  // "Serial Number": the serial the drive reports as its serial, from the serial number
  // feature (0108h) or else the unit serial number page (80h); no row when it reports none.
  void AddSerialRow();
  std::optional<QString> SerialFromFeature();
  std::optional<QString> SerialFromPage();
  // A serial's bytes up to the first zero, without blanks and control characters at
  // either end; none when nothing is left.
  static std::optional<QString> SerialText(const uint8_t* bytes, size_t count);
  void AddFlashRows();
  void AddIdentifyRows(const IdentifyWords& words);
  void AddBurstRow();

  QLabel* statusPanel_ = nullptr;
  std::optional<int> pendingResult_;  // a close asked for during a query
};
