// The main window: the drive box, the three test pages (BLER, ATER/ADER, Performance)
// with their settings and live figures, the charts, the menus and tool bar that open
// the dialogs, the status bar, the tray icon and the completion sound.
//
// The window owns the drive object for the whole run and lends it to the test threads
// and dialogs. Its settings live in the registry under the program's key (see
// LoadSettings and SaveSettings). The test threads reach its labels, status bar and
// chart series through the TestView interface, on the main thread, by way of the
// window's Dispatcher.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QLocale>
#include <QMainWindow>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "drive/AtapiDevice.h"
#include "drive/OSInfo.h"
#include "engine/Dispatcher.h"
#include "engine/TestParams.h"
#include "engine/TestView.h"
#include "platform/Registry.h"

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QMenu;
class QMenuBar;
class QRadioButton;
class QStatusBar;
class QSystemTrayIcon;
class QTabWidget;
class QTimer;
class QToolButton;
class RefreshPacer;
class SpinEdit;
class TSplash;
class TestThread;

namespace chart {
class BarSeries;
class Chart;
class LineSeries;
class Series;
}  // namespace chart

namespace ui {
class FormLanguage;
class MessageLanguage;
}  // namespace ui

class TfrmMain : public QMainWindow, public TestView {
  Q_OBJECT

 public:
  // How much of the start-up runs. kLayoutOnly builds the controls with their built-in
  // texts and nothing else (no splash, drive object, settings or language file): the
  // maker of "English.ini" reads the texts from such a window.
  enum class StartUp { kFull, kLayoutOnly };

  explicit TfrmMain(StartUp startUp = StartUp::kFull);
  // Stops a running test and waits for it, then runs FormDestroy.
  ~TfrmMain() override;

  // The window's client size as laid out.
  static constexpr int kDesignWidth = 792;
  static constexpr int kDesignHeight = 573;
  // Pages of the three page controls.
  static constexpr int kPageBler = 0;
  static constexpr int kPageAtip = 1;
  static constexpr int kPagePerf = 2;
  static constexpr int kPageDow = 3;
  // LastTestPage before any test.
  static constexpr int kNoTestYet = 127;

  // True when start-up found no drive: the error box has been shown, the program is to
  // end, and the window is never shown nor are the stored settings touched.
  bool StartFailed() const { return startFailed_; }

  // ---- Message texts: "Str0" ... "Str52", from the language file or built in.
  static constexpr int kMessageCount = 53;
  // "Unable to create file !", before a file's name and the reason (saving, the report).
  static constexpr int kMsgUnableToCreate = 25;
  static std::vector<QString> BuiltInMessages();
  QString Msg(int index) const;

  // ---- Operations the other parts of the window use (main thread).
  void ShowError(const QString& text);
  void ShowWarning(const QString& text);
  // Status-bar panels 0 (activity), 1 (disc) and 2 (transport). Each lets pending paint
  // and timer events run afterwards, so the text shows while the main thread is busy;
  // user input waits until the caller returns to the event loop.
  void ClearStatus();
  void SetStatus(const QString& text);
  void SetDiscStatus(const QString& text);
  void SetDriverStatus(const QString& text);
  QString StatusText(int panel) const;

  void EnterIdleState();
  void EnterBusyState();
  bool Busy() const { return busy_; }

  // Plays a sound file as given (no quotes added); any failure is silent.
  void PlaySoundFile(const QString& path);
  // Plays "ScanDone_SoundFile" when it names a file.
  void PlayScanDoneSound();

  void UpdateDriverState();
  void SwitchDriver(TransportMode mode);
  void ArrangeControls();

  void LoadSettings();
  void SaveSettings();

  // ---- Disc detection and the test range (frmBrivel2Disc.cpp)
  // Describes the disc of the selected drive: the disc family names the figures and
  // charts and chooses the speed lists (ShowDiscFamily), and status panel 1 reads
  // "(code) description". Without a drive object it only clears panel 1. Sets DiscKnown.
  void RefreshDiscInfo();
  // The pages for a disc of this MediaType code with this many layers (1 or less: one):
  // metric names, chart titles, the PI Sum of a BD, both speed lists with their saved
  // lines, the Performance chart's title and axes and the layer-jump button. A page that
  // shows results keeps their metric names and chart titles (and the Performance chart
  // its axes) until its next test starts.
  void ShowDiscFamily(int code, int layers);
  // The Performance chart's title and axes for such a disc.
  void ShowPerfChartFamily(int code, int layers);
  // The disc's size in blocks (recorded, or formatted), reported in panel 0; 0 when the
  // drive is not ready (panel 0 then shows the sense) or a DVD+RW is unformatted.
  int32_t DetectDiscSize();
  // The disc's whole recordable size in blocks, reported in panel 0; 0 when the drive is
  // not ready (panel 0 then shows the sense).
  int32_t DetectDiscRawSize();
  // Shows the activity in panel 0 and waits for the disc; false (the sense in panel 0)
  // when the drive is not ready.
  bool WaitForDiscToMeasure(const QString& activity);
  // Fill the page's range with 0 to size (the end is size itself).
  void SetBlerRange(int32_t size);
  void SetAtipRange(int32_t size);
  // Make the page's MSF and LBA fields agree by the chosen mode, or under "Auto Detect"
  // fill in the disc's own range, 0 to its size, whatever the fields held. False, with
  // every field left as it was, when a field that is read holds no number.
  bool PrepareBlerRange();
  bool PrepareAtipRange();
  // The LBAs two range fields hold, as the unsigned low 32 bits of their hexadecimal
  // numbers; false when one of them holds no number.
  static bool ReadRangeLbas(const SpinEdit* startField, const SpinEdit* endField,
                            uint32_t* start, uint32_t* end);
  // The PI Sum the user chose. While a BD shows its own PI Sum of 1 this is the value
  // from before (or from the settings), which comes back with a disc of another family.
  QString UserPiSum() const;
  // Sets the user's PI Sum; while a BD is loaded the box keeps showing 1.
  void SetUserPiSum(const QString& text);

  // ---- Test run control (frmBrivel2Run.cpp)
  // The page's thread is stored, given TestThreadDone as its end handler and only then
  // started; LastTestPage becomes the page. discCode: the MediaType code the start asked
  // for, which the page's test record keeps.
  void RunTestThread(int page, TestThread* thread, int discCode);
  bool TestRunning() const { return thBler || thAtip || thPerf; }
  // The page's last test left records (BLER, ATER/ADER) or a transfer-rate line
  // (Performance) that the window shows.
  bool HasResults(int page) const;
  // The end handler of every test thread (main thread): the page's charts or maxima,
  // the idle state, the summary report (when the test recorded anything) and the
  // completion sound. The test's last status text stays in the status bar.
  void TestThreadDone(TestThread* thread);
  // Each deletes its list(s) with their records; nothing for a list that does not exist.
  void FreeCdSamples();
  void FreeBdSamples();
  void FreeAtipSamples();
  void FreeDvdSamples();
  // Asks the running test to stop and waits for its end handler to have run. Hand-backs
  // of the test keep running meanwhile, so the wait cannot deadlock.
  void StopTestAndWait();
  Dispatcher& TestDispatcher() { return dispatcher_; }

  // ---- Result charts and their pop-up commands (frmBrivel2Charts.cpp)
  // Draws the upper or lower chart of a page (kPageBler, kPageAtip) from the page's
  // result list, one bar per record, and writes the chart's highest measured value
  // into its "Cur." figure; a list that does not exist leaves the chart empty and the
  // figure as it was. Any other page only shows the status texts.
  void RedrawChart(int page, bool upper);
  // After a BLER scan: when both BLER charts peak at the same measured value above
  // 180, deletes that peak from each ("Delete the highest value" on both).
  void RemoveSpike();
  // True while the page's lower chart is hidden and its series drawn in the upper chart.
  bool ChartsCombined(int page) const;
  // Bars of unreadable samples carry this tag; measured bars carry 0.
  static constexpr uint8_t kErrorBarTag = 1;

  // ---- Summary report (frmBrivel2Report.cpp)
  // One line of the report: "<label padded to 24> : <value>". A figure line (the Max,
  // Average and Total of a metric) also gives its metric name and figure text apart, as
  // "C1" and "Max" of the label "C1 Max".
  struct ReportLine {
    QString label;
    QString value;
    QString metric;
    QString figure;
  };
  // What a page's last test was run on and with, taken as it started (its end time as
  // it ended), so that its report, pictures and raw data file describe that test
  // whatever the drive box, the disc or the fields show later.
  struct TestRecord {
    bool valid = false;
    QString model;          // the drive box's line, without blanks at either end
    int discCode = 0;       // the disc's MediaType code
    QString disc;           // "<media type name> , <disc description>"
    QString speed;          // the page's speed box ("Max" on the Performance page)
    QString piSum, pifSum;  // the BLER page's sums, as typed
    QString msfStart[3];    // the page's range start: minutes, seconds, frames
    QString lbaStart, lbaEnd;
    QDateTime ended;        // when its end handler ran
  };
  // The record of the page's last test; without one, the drive, disc and fields as they
  // are now (the disc asked afresh) and the time now.
  TestRecord RecordOf(int page);
  // The report's lines for the test of a page (0 BLER, 1 ATER/ADER, 2 Performance),
  // from the page's test record and its figures. The lines follow the disc family of the
  // page's results, or the recorded disc's when it has none. Nothing for any other page.
  std::vector<ReportLine> ReportLines(int page);
  // "<media type name> , <disc description>" of the disc in the drive, asked afresh.
  QString ReportDiscText();
  // Rewrites "Result.txt" in the current folder with the page's report lines and opens
  // it with the desktop's handler when ShowReport is set. The report is written whole
  // or not at all: one that cannot be made or written leaves the old file as it was,
  // opens nothing and shows "Str25" with the system's reason in status panel 0.
  void WriteSummaryReport(int page);
  // The Date line's value: the locale's short date and its time with seconds.
  static QString ReportDateText(const QLocale& locale, const QDateTime& when);

  // ---- Result export (frmBrivel2Export.cpp)
  // Every user file is written whole or not at all: one that cannot be made or written
  // shows "Str25" with the file and the system's reason, and the command writes nothing
  // after it.
  //
  // The picture formats of SavePicture, numbered as the save dialog's first filters.
  static constexpr int kPicturePng = 1;
  static constexpr int kPictureBmp = 2;
  static constexpr int kPictureJpeg = 3;
  // Rows of the text header above the charts of a picture.
  static constexpr int kPictureHeaderHeight = 198;
  // The samples of the page's last test as CSV files, one line per record: the BLER
  // page's CD, BD or DVD (and HD DVD) lists, the latter as the "PI_" and "PO_" pair when
  // the scan kept PI and PIF apart; the ATER/ADER page's list. The Performance page, and
  // a list that does not exist, write nothing. Files of the pair that exist already are
  // named in one question first, and Cancel writes neither.
  void SaveCsv(int page, const QString& fileName);
  // The BLER page's samples and settings as an INI-like file, made anew: "[SETTINGS]"
  // with the page's boxes, then the two metrics' sections. Other pages write nothing.
  void SaveRawData(int page, const QString& fileName);
  // The page's chart or charts (the first only while they are combined) under the text
  // header, as a PNG, BMP or JPEG file (kPicturePng, kPictureBmp, kPictureJpeg).
  void SavePicture(int page, int format, const QString& fileName);
  // Draws the header of the page's picture into the top kPictureHeaderHeight rows: a
  // framed box with the window's caption and the summary report's lines, one line per
  // metric.
  void DrawReportHeader(int page, QImage& bitmap);

  // ---- TestView
  void SetStatusText(const std::string& text) override;
  void SetLabelText(LabelId label, const std::string& text) override;
  void AddChartPoint(SeriesId series, double value, const std::string& label,
                     uint32_t colour) override;
  QLabel* Label(LabelId label) const;
  chart::Series* SeriesOf(SeriesId series) const;

  // ---- Tray
  // The application title (the tray tip shows it, cut to kTrayTipLength characters).
  static QString ApplicationTitle();
  static void SetApplicationTitle(const QString& title);
  static constexpr int kTrayTipLength = 63;
  QString TrayTip() const;
  QSystemTrayIcon* TrayIcon() const { return trayIcon_; }

  // ---- Fields of the window (see the data model of the settings and test code).
  OSInfo OsInfo;
  bool Initialising = true;
  TSplash* SplashForm = nullptr;
  AtapiDevice* Device = nullptr;
  std::unique_ptr<ErrorSampleList> lstCD, lstBD, lstDvdPiPif;
  std::unique_ptr<SplitErrorSampleList> lstDvdPi, lstDvdPif;
  std::unique_ptr<AtipSampleList> lstAtip;
  TestThread* thBler = nullptr;
  TestThread* thAtip = nullptr;
  TestThread* thPerf = nullptr;
  BlerScanParams BlerParams{};
  AtipScanParams AtipParams{};
  PerfTestParams PerfParams{};
  int32_t LastTestPage = kNoTestYet;
  bool DiscKnown = false;
  int32_t Bler1Color = 0, Bler2Color = 0, BlerErrorColor = 0, BlerErrorValue = 0;
  int32_t Atip1Color = 0, Atip2Color = 0, AtipErrorColor = 0, AtipErrorValue = 0;
  int32_t PerfColor = 0xFF0000;
  int32_t PerfMode = ptmStartTest;
  bool ShowReport = false;
  int32_t SamplingCount = 0, ErrorCount = 0;
  int32_t BlerSpeedCd = 0, BlerSpeedDvd = 0, AtipSpeedCd = 0, AtipSpeedDvd = 0;
  bool PiEqualsPif = false;
  int32_t SettingHeight = 305, InfoHeight = 200, InfoTop = 310;

  // ---- Controls, named as in the layout.
  // Top bar
  QMenuBar* mnuMain = nullptr;
  QMenu* File1 = nullptr;
  QAction *cmdBitSetting = nullptr, *cmdAtapi = nullptr, *cmdPelmora = nullptr,
          *cmdExit = nullptr;
  QMenu* Edit1 = nullptr;
  QAction *cmdDiscInfo = nullptr, *cmdDriveInfo = nullptr, *cmdDiscLib = nullptr;
  QMenu* Help1 = nullptr;
  QAction *cmdAbout = nullptr, *cmdThanks = nullptr;
  QMenu* Driver1 = nullptr;
  QAction *optSPTIDriver = nullptr, *optASPIDriver = nullptr;
  QComboBox* cboDrives = nullptr;
  QToolButton *cmdStartTest = nullptr, *cmdStopTest = nullptr, *cmdSave = nullptr,
              *cmdSplit = nullptr, *cmdCombine = nullptr, *cmdSetup = nullptr,
              *cmdChkUpdate = nullptr;
  // Pages
  QWidget* pnlBG = nullptr;
  QTabWidget *pgFun = nullptr, *pgSetting = nullptr, *pgInfo = nullptr;
  QWidget *tabBLER = nullptr, *tabATIP = nullptr, *tabPERF = nullptr, *tabDOW = nullptr;
  chart::Chart *chBLER1 = nullptr, *chBLER2 = nullptr, *chATIP1 = nullptr,
               *chATIP2 = nullptr, *chPERF = nullptr;
  std::unique_ptr<chart::BarSeries> BLERSeries1, BLERSeries2, ATIPSeries1, ATIPSeries2;
  std::unique_ptr<chart::LineSeries> PERFSeries;
  // BLER settings
  QCheckBox *chkRmvSP0 = nullptr, *chkRTChart0 = nullptr;
  QRadioButton *optAutoDetect0 = nullptr, *optMSFMode0 = nullptr, *optLBAMode0 = nullptr;
  QToolButton* cmdChkDiscSize0 = nullptr;
  SpinEdit *txtMS0 = nullptr, *txtSS0 = nullptr, *txtFS0 = nullptr, *txtME0 = nullptr,
           *txtSE0 = nullptr, *txtFE0 = nullptr, *txtLBAS0 = nullptr, *txtLBAE0 = nullptr;
  QComboBox* cboSpeed0 = nullptr;
  SpinEdit *txtPISum0 = nullptr, *txtPOSum0 = nullptr;
  // ATER/ADER settings
  QCheckBox *chkRTChart1 = nullptr, *chkWrite1 = nullptr;
  QRadioButton *optAutoDetect1 = nullptr, *optMSFMode1 = nullptr, *optLBAMode1 = nullptr;
  QToolButton* cmdChkDiscSize1 = nullptr;
  SpinEdit *txtMS1 = nullptr, *txtSS1 = nullptr, *txtFS1 = nullptr, *txtME1 = nullptr,
           *txtSE1 = nullptr, *txtFE1 = nullptr, *txtLBAS1 = nullptr, *txtLBAE1 = nullptr;
  QComboBox* cboSpeed1 = nullptr;
  // Performance settings
  QCheckBox *chkWrite2 = nullptr, *chkTestWrite = nullptr;
  QLabel *lblTxStart = nullptr, *lblTxCur = nullptr, *lblTxEnd = nullptr, *lblTxAvg = nullptr;
  QToolButton* cmdTxRate = nullptr;
  QToolButton *cmdFullSeek = nullptr, *cmd13Seek = nullptr, *cmdRandSeek = nullptr,
              *cmdLTLSeek = nullptr, *cmdSeekTest = nullptr;
  QLabel *lblFullMax = nullptr, *lblFullAvg = nullptr, *lbl13Max = nullptr,
         *lbl13Avg = nullptr, *lblRandMax = nullptr, *lblRandAvg = nullptr,
         *lblLTLMax = nullptr, *lblLTLAvg = nullptr;
  // BLER status
  QLabel *lblCurMax0 = nullptr, *lblStatusC10 = nullptr, *lblStatusC20 = nullptr;
  QLabel *lblCurC10 = nullptr, *lblAvgC10 = nullptr, *lblTotC10 = nullptr;
  QLabel *lblCurC20 = nullptr, *lblAvgC20 = nullptr, *lblTotC20 = nullptr;
  QLabel *lblSampling0 = nullptr, *lblErrors0 = nullptr, *lblCurSpeedX0 = nullptr,
         *lblCurSpeedKB0 = nullptr, *lblCurPos0 = nullptr, *lblProgress0 = nullptr;
  // ATER/ADER status
  QLabel *lblCurMax1 = nullptr, *lblStatusC11 = nullptr, *lblStatusC21 = nullptr;
  QLabel *lblCurC11 = nullptr, *lblAvgC11 = nullptr, *lblTotC11 = nullptr;
  QLabel *lblCurC21 = nullptr, *lblAvgC21 = nullptr, *lblTotC21 = nullptr;
  QLabel *lblCurSpeedX1 = nullptr, *lblCurSpeedKB1 = nullptr, *lblCurPos1 = nullptr,
         *lblProgress1 = nullptr;
  // Performance status
  QLabel* lblProgress2 = nullptr;
  // Status bar
  QStatusBar* Sbar = nullptr;
  // Components without a window
  QTimer *tmrCheckDisc = nullptr, *tmrUpdateTray = nullptr;
  // Chart pop-up menus, one per bar chart; their commands act on that chart.
  struct ChartMenu {
    QMenu* menu = nullptr;
    QAction *cmdSetTitle = nullptr, *cmdSetLineColor = nullptr, *cmdLog = nullptr,
            *cmdShowMarks = nullptr, *cmdAutoY = nullptr, *cmdSetYMax = nullptr,
            *cmdSetErrColor = nullptr, *cmdSetErrValue = nullptr, *cmdDelHighest = nullptr;
  };
  ChartMenu mnuPopC10, mnuPopC20, mnuPopC11, mnuPopC21;

  std::unique_ptr<ui::FormLanguage> smlFrm;
  std::unique_ptr<ui::MessageLanguage> smlMsg;

 public slots:
  void FormCreate();
  void FormResize();
  void pgFunChange();
  void cboDrivesChange();
  void optSPTIDriverClick();
  void optASPIDriverClick();
  void chkRTChart0Click();
  void SeSkinForm1MinToTray();
  void SeSkinForm1Resize();
  void tmrUpdateTrayTimer();
  void tmrCheckDiscTimer();
  // Starts the test of the active page (busy until its end handler has run), or
  // refuses with a text in status panel 0 and returns to idle.
  void cmdStartTestClick();
  // Asks the active page's running test to stop; nothing when none runs.
  void cmdStopTestClick();
  // The Performance page's test buttons: each picks the tests of the run (PerfMode)
  // and starts it.
  void cmdRandSeekClick();
  void cmd13SeekClick();
  void cmdFullSeekClick();
  void cmdLTLSeekClick();
  void cmdTxRateClick();
  void cmdSeekTestClick();
  void cmdExitClick();
  void cmdSetupClick();
  void cmdChkUpdateClick();
  void cmdDiscInfoClick();
  void cmdDriveInfoClick();
  void cmdAtapiClick();
  void cmdDiscLibClick();
  void cmdBitSettingClick();
  void cmdPelmoraClick();
  void cmdAboutClick();
  void cmdThanksClick();
  void cboSpeed0Change();
  void cboSpeed1Change();
  void cmdChkDiscSize0Click();
  void cmdChkDiscSize1Click();
  void cmdCombineClick();
  void cmdSplitClick();
  // Saves the results of the last test as the user chooses: a picture, CSV files or
  // (BLER page) the raw data file. Nothing before the first test. A name without an
  // extension gets the chosen filter's, in lower case; one that is blank before its
  // extension is refused with "Str25".
  void cmdSaveClick();
  // The charts' pop-up menus: C10 and C20 the upper and lower BLER chart, C11 and C21
  // the upper and lower ATER/ADER chart.
  void cmdSetTitleC10Click() { SetChartTitle(BarChart::kC10); }
  void cmdSetTitleC20Click() { SetChartTitle(BarChart::kC20); }
  void cmdSetTitleC11Click() { SetChartTitle(BarChart::kC11); }
  void cmdSetTitleC21Click() { SetChartTitle(BarChart::kC21); }
  void cmdSetLineColorC10Click() { SetChartColour(BarChart::kC10); }
  void cmdSetLineColorC20Click() { SetChartColour(BarChart::kC20); }
  void cmdSetLineColorC11Click() { SetChartColour(BarChart::kC11); }
  void cmdSetLineColorC21Click() { SetChartColour(BarChart::kC21); }
  void cmdLogC10Click() { SetChartLogarithmic(BarChart::kC10); }
  void cmdLogC20Click() { SetChartLogarithmic(BarChart::kC20); }
  void cmdLogC11Click() { SetChartLogarithmic(BarChart::kC11); }
  void cmdLogC21Click() { SetChartLogarithmic(BarChart::kC21); }
  void cmdShowMarksC10Click() { ShowChartMarks(BarChart::kC10); }
  void cmdShowMarksC20Click() { ShowChartMarks(BarChart::kC20); }
  void cmdShowMarksC11Click() { ShowChartMarks(BarChart::kC11); }
  void cmdShowMarksC21Click() { ShowChartMarks(BarChart::kC21); }
  void cmdAutoYC10Click() { SetChartAutoY(BarChart::kC10); }
  void cmdAutoYC20Click() { SetChartAutoY(BarChart::kC20); }
  void cmdAutoYC11Click() { SetChartAutoY(BarChart::kC11); }
  void cmdAutoYC21Click() { SetChartAutoY(BarChart::kC21); }
  void cmdSetYMaxC10Click() { SetChartYMax(BarChart::kC10); }
  void cmdSetYMaxC20Click() { SetChartYMax(BarChart::kC20); }
  void cmdSetYMaxC11Click() { SetChartYMax(BarChart::kC11); }
  void cmdSetYMaxC21Click() { SetChartYMax(BarChart::kC21); }
  // One error colour and one error value serve both BLER charts.
  void cmdSetErrColorC10Click() { SetErrorColour(); }
  void cmdSetErrColorC20Click() { SetErrorColour(); }
  void cmdSetErrValueC10Click() { SetErrorValue(); }
  void cmdSetErrValueC20Click() { SetErrorValue(); }
  void cmdDelHighestC10Click() { DeleteHighest(BarChart::kC10); }
  void cmdDelHighestC20Click() { DeleteHighest(BarChart::kC20); }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildLayout();
  QWidget* BuildTopBar();
  void BuildTestPages();
  void BuildSettingPages();
  void BuildInfoPages();
  void BuildChartMenus();
  void ConnectHandlers();
  void RunStartUp();
  // Creates the drive object; true when it found a drive.
  bool CreateDevice(TransportMode mode);
  void ListDrives();
  void ShowNoDriveError();
  // "<device>: permission denied." for each drive the last enumeration could not open
  // for lack of permission.
  QStringList DeniedDriveLines() const;
  void TakeNoDrivePath();
  // Says once in the status bar that the settings file was damaged, and where the file
  // as it was is kept.
  void ShowSettingsDamage();
  // Says in the status bar that the settings could not be saved (the store tells a run
  // of failed writes once).
  void ShowSettingsWriteFailure(const platform::registry::WriteFailure& failure);
  void FormDestroy();
  // Lays out the charts of the test pages from the pages' current sizes.
  void ArrangeCharts();
  // The settings and figures pages of the active test page, at their heights.
  void ShowActivePagePanels();
  // The run-control buttons and the Performance page's write box.
  void ConnectRunHandlers();
  // The three pages' Start; each ends with a thread started or the start refused.
  void StartBlerTest();
  void StartAtipTest();
  void StartPerfTest();
  void StartPerfMode(PerfTestMode mode);
  // A refused start: the text in status panel 0. Start then finds no thread started and
  // sets PerfMode back to the full run and the window idle.
  void RefuseStart(const QString& text);
  // Prepares and reads the range of a page's fields (kPageBler or kPageAtip), lowered as
  // the Performance page lowers its end when perf is set. False when it holds no number
  // or is empty: the start is refused with "Str4" and every field is as it was, so that
  // a refused start changes nothing.
  bool TakeTestRange(int rangePage, bool perf, uint32_t* start, uint32_t* end);
  // The figures of the BLER or ATER/ADER page back to the texts they were built with.
  void ClearFigures(int page);
  // After an ATER/ADER scan drawn live: its largest percentage and continuous count.
  void ShowRealtimeAtipMaxima();
  // The disc family of a MediaType code as the pages treat it: CD below 16, BD 26 to 28,
  // DVD any other (DVD 16 to 25 and HD DVD 29 to 31, scanned into the DVD lists).
  enum class DiscFamily { kCd, kDvd, kBd };
  static DiscFamily FamilyOf(int code);
  // The disc family of the last BLER scan.
  DiscFamily BlerFamily() const;
  // One file of a save command: where it goes and all of its bytes.
  struct ResultFile {
    QString path;
    QByteArray bytes;
  };
  // Writes the files in order, each made anew. Files other than the one chosen in the
  // save dialog (which asked already) that exist are named in one OK/Cancel question
  // first. A file that cannot be written is reported and ends the command.
  void WriteResultFiles(const QString& chosen, const std::vector<ResultFile>& files);
  // "Str25" with the file and the reason.
  void ShowFileError(const QString& path, const QString& reason);
  // The picture of a page: 24 bits a pixel, the header above the charts.
  QImage ResultPicture(int page);
  QString ReportDiscTextOf(int code);
  // The page's record as things stand now (see TestRecord), for the disc of that
  // MediaType code.
  TestRecord RecordTest(int page, int discCode);
  TestRecord testRecords_[3];
  // Sets the status-bar panel and lets paint and timer events run.
  void SetPanel(int panel, const QString& text);
  // The commands whose dialogs the program has; the idle state enables only these.
  void EnableDialogCommands(bool enabled);
  void RefreshTrayIcon();
  TestThread*& ThreadOfPage(int page);
  // The disc text of status panel 1 for a MediaType code (the drive object is set).
  QString DiscText(int code);

  // The four bar charts, and what belongs to each (frmBrivel2Charts.cpp).
  enum class BarChart { kC10, kC20, kC11, kC21 };
  struct BarChartParts;
  BarChartParts PartsOf(BarChart which);
  void ConnectChartCommands();
  void SetChartTitle(BarChart which);
  void SetChartColour(BarChart which);
  void SetChartLogarithmic(BarChart which);
  void ShowChartMarks(BarChart which);
  void SetChartAutoY(BarChart which);
  void SetChartYMax(BarChart which);
  void SetErrorColour();
  void SetErrorValue();
  void DeleteHighest(BarChart which);
  // After bars were restyled in place: the status texts of a redraw, and the chart's
  // "Cur." figure from its bars once the page has results.
  void ShowRestyledChart(BarChart which);
  // The user's answer in the input box; its default when he cancels.
  QString AskText(const QString& caption, const QString& prompt, const QString& value);

  QLabel* statusPanels_[3] = {};
  QSystemTrayIcon* trayIcon_ = nullptr;
  Dispatcher dispatcher_;
  platform::registry::WriteFailureHandler previousWriteFailureHandler_;
  StartUp startUp_;
  bool startFailed_ = false;
  bool busy_ = false;
  bool closing_ = false;
  bool destroyed_ = false;
  int discRefreshDepth_ = 0;  // RefreshDiscInfo calls in progress
  bool bdPiSumShown_ = false; // txtPISum0 shows a BD's 1, not the user's value
  QString userPiSum_;         // the user's PI Sum while bdPiSumShown_
  bool aspiUsable_ = false;   // the ASPI manager works, whatever transport is in use
  // Paces the window's drawing while a test runs.
  RefreshPacer* pacer_ = nullptr;
  // The texts each figure label (by LabelId) was built with.
  std::vector<QString> figureDesignTexts_;
  // The running (or last) performance test drew a point of its line or wrote a figure.
  bool perfRecorded_ = false;
  // "Write Transfer Rate" shows the tick a blank disc forced on it for the running
  // Performance test, not the user's choice (which was no tick); the end of the run takes
  // it back, and the settings keep the user's.
  bool perfWriteForced_ = false;
};
