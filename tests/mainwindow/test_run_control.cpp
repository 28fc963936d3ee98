// Starting, stopping and finishing tests from the main window, on simulated drives in
// modelled time: a CD and a split DVD error-rate scan, ATER/ADER scans, the Performance
// page and its buttons, Stop in each phase, refused starts, the end handler's maxima,
// the summary report after a test, and closing the window while a test runs.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMap>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <atomic>
#include <memory>
#include <chrono>
#include <string>
#include <thread>

#include "drive/OSInfo.h"
#include "drive/Support.h"
#include "engine/AtipThread.h"
#include "mainwindow/RefreshPacer.h"
#include "mainwindow/SpinEdit.h"
#include "mainwindow/chart/Chart.h"
#include "mainwindow/chart/Series.h"
#include "mainwindow/frmBrivel2.h"
#include "platform/Clock.h"
#include "ui/Application.h"
#include "ui/Fonts.h"
#include "ui/Services.h"
#include "ui/SoundPlayback.h"

#include "../gui/BrokenMediaStack.h"
#include "CrampedFolder.h"
#include "FileSizeLimit.h"
#include "RunWindow.h"
#include "ScratchWindowWorld.h"
#include "ScriptedThread.h"

Q_DECLARE_METATYPE(simdrive::Profile)
Q_DECLARE_METATYPE(std::vector<AtipSample>)

// How a test ends: it runs to the end of its range, the user stops it, or the drive fails.
enum class TestEnd { kDone, kStopped, kFailed };
Q_DECLARE_METATYPE(TestEnd)

namespace {

const OSInfo kOs;
constexpr const char* kSection = "Brivel";

// The drives and discs of the scans, with error levels that make every sample count.
simdrive::Profile CdWriter() { return LoadProfile("cdrw-drive", {{"measure_warmup_ms", "1000"}}); }
simdrive::Profile CdErrors() { return LoadProfile("cdr-errors-disc"); }
simdrive::Profile CdBlank() {
  return LoadProfile("cdr-blank", {{"atip_base", "8"}, {"atip_cont_base", "4"}});
}
simdrive::Profile DvdWriter() {
  return LoadProfile("dvd-writer", {{"measure_warmup_ms", "0"}, {"read_mode_dvd", "clv"}});
}
simdrive::Profile DvdPlusR() {
  return LoadProfile("dvdplusr-disc", {{"pi_base", "3"}, {"pif_base", "1"}});
}
// Small discs for the performance runs, which read on to the end of the disc whatever the
// range: the window's part is the same, in a fraction of the time.
simdrive::Profile SmallDvdPlusR() {
  return LoadProfile("dvdplusr-disc",
                     {{"capacity", "65536"}, {"blocks", "65536"}, {"tracks", "1:0:65536"}});
}
simdrive::Profile SmallDvdPlusRDl() {
  return LoadProfile("dvdplusr-dl", {{"capacity", "131072"},
                                     {"blocks", "100000"},
                                     {"tracks", "1:0:100000"},
                                     {"layer0_blocks", "65536"}});
}

constexpr int kBler = TfrmMain::kPageBler;
constexpr int kAtip = TfrmMain::kPageAtip;
constexpr int kPerf = TfrmMain::kPagePerf;
// The save dialog's CSV and raw data filters.
constexpr int kFilterCsv = 4;
constexpr int kFilterRaw = 5;

// The page's range in LBA mode (the Performance page uses the BLER page's fields).
void UseLbaRange(TfrmMain& f, int page, const QString& start, const QString& end) {
  const bool atip = page == kAtip;
  (atip ? f.optLBAMode1 : f.optLBAMode0)->setChecked(true);
  (atip ? f.txtLBAS1 : f.txtLBAS0)->SetText(start);
  (atip ? f.txtLBAE1 : f.txtLBAE0)->SetText(end);
}

QStringList ReportLines() {
  QFile file(QStringLiteral("Result.txt"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QString text = QString::fromLocal8Bit(file.readAll());
  QStringList lines = text.split(QStringLiteral("\r\n"));
  if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
  return lines;
}

// The records the page's lists hold (the Performance page has none).
size_t RecordsOf(const TfrmMain& f, int page) {
  if (page == kAtip) return f.lstAtip ? f.lstAtip->size() : 0;
  if (page != kBler || !f.lstCD) return 0;
  return f.lstCD->size() + f.lstDvdPiPif->size() + f.lstDvdPi->size() + f.lstDvdPif->size() +
         f.lstBD->size();
}

// The drive stops answering from now on.
void FailTheDrive() {
  simdrive::Fault f;
  f.kind = simdrive::FaultKind::kTransportFailure;
  f.times = -1;
  simdrive::Drives().front()->InjectFault(f);
}

QByteArray ReadFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The user types text into a field in place of what it holds.
void TypeInto(SpinEdit* field, const QString& text) {
  QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(field, Qt::Key_Backspace);
  QTest::keyClicks(field, text);
}

// The labels (text before " : ") of the report's lines after the date.
QStringList ReportLabels() {
  QStringList labels;
  for (const QString& line : ReportLines()) labels << line.section(QStringLiteral(" : "), 0, 0).trimmed();
  return labels;
}

// The window's state when no test runs.
void ExpectIdle(const TfrmMain& f) {
  QVERIFY(!f.Busy());
  QVERIFY(!f.TestRunning());
  QVERIFY(f.cmdStartTest->isEnabled());
  QVERIFY(!f.cmdStopTest->isEnabled());
  QVERIFY(f.cboDrives->isEnabled());
  QVERIFY(f.pgFun->isEnabled());
  QVERIFY(f.tmrCheckDisc->isActive());
}

void ExpectBusy(const TfrmMain& f) {
  QVERIFY(f.Busy());
  QVERIFY(!f.cmdStartTest->isEnabled());
  QVERIFY(f.cmdStopTest->isEnabled());
  QVERIFY(!f.pgFun->isEnabled());
  QVERIFY(!f.tmrCheckDisc->isActive());
}

int32_t MaxReadable(const ErrorSampleList& list, bool first) {
  int32_t m = 0;
  for (const ErrorSample& s : list) {
    const int32_t v = first ? s.Value1 : s.Value2;
    if (v != SAMPLE_UNREADABLE) m = std::max(m, v);
  }
  return m;
}

int32_t MaxReadable(const SplitErrorSampleList& list) {
  int32_t m = 0;
  for (const SplitErrorSample& s : list)
    if (s.Value != SAMPLE_UNREADABLE) m = std::max(m, s.Value);
  return m;
}


// ---- The figures of a test three ways: the window's labels, Result.txt and the saved files.

// The values of Result.txt by their labels.
QMap<QString, QString> ReportValues() {
  QMap<QString, QString> values;
  for (const QString& line : ReportLines())
    values[line.section(QStringLiteral(" : "), 0, 0).trimmed()] = line.section(QStringLiteral(" : "), 1);
  return values;
}

QList<QList<int64_t>> CsvRows(const QString& path) {
  QFile file(path);
  QList<QList<int64_t>> rows;
  if (!file.open(QIODevice::ReadOnly)) return rows;
  for (const QByteArray& line : file.readAll().split('\n')) {
    if (line.trimmed().isEmpty()) continue;
    QList<int64_t> row;
    for (const QByteArray& field : line.trimmed().split(',')) row << field.toLongLong();
    rows << row;
  }
  return rows;
}

// One metric of a saved file: its records, and the total and maximum of the measured ones.
struct FileMetric {
  int64_t records = 0, measured = 0, total = 0;
  double max = 0;
  int64_t firstLba = -1, lastLba = -1;
};

// The metric in column (1 or 2) of CSV rows of LBA and values; an ATER/ADER file's first
// metric is the percentage errors * 100 / total, whose total is the errors.
FileMetric MetricOf(const QList<QList<int64_t>>& rows, int column, bool atipPercent = false) {
  FileMetric m;
  for (const QList<int64_t>& row : rows) {
    if (m.firstLba < 0) m.firstLba = row[0];
    m.lastLba = row[0];
    ++m.records;
    const int64_t v = row.value(column);
    if (v == SAMPLE_UNREADABLE) continue;
    ++m.measured;
    m.total += v;
    const double shown = atipPercent ? AtipPercent(int32_t(v), int32_t(row.value(3))) : double(v);
    m.max = std::max(m.max, shown);
  }
  return m;
}

}  // namespace

class RunControlTest : public ScratchWindowWorld {
  Q_OBJECT
 private slots:
  void init();
  void cleanup();

  void cdScanFromStartToEnd();
  void dvdScanInSplitMode();
  void aterAderScan_data();
  void aterAderScan();
  void realtimeMaximaCountReadingsWithoutUnitsAsZero_data();
  void realtimeMaximaCountReadingsWithoutUnitsAsZero();
  void performanceButtons_data();
  void performanceButtons();
  void performanceEndLba_data();
  void performanceEndLba();
  void blankDiscForcesTheWriteTestButNotTheSetting_data();
  void blankDiscForcesTheWriteTestButNotTheSetting();
  void nextDiscIsWrittenOnlyWhenTheUserTicks_data();
  void nextDiscIsWrittenOnlyWhenTheUserTicks();
  void stopInEachPhase_data();
  void stopInEachPhase();
  void stopWithoutThreadDoesNothing();
  void testThatFailsEndsIdleAllTheSame();
  void failureInTheMiddleOfAScanStaysInTheStatusBar_data();
  void failureInTheMiddleOfAScanStaysInTheStatusBar();
  void refusedRangeChangesNothing_data();
  void refusedRangeChangesNothing();
  void autoDetectTakesTheDiscsOwnRange_data();
  void autoDetectTakesTheDiscsOwnRange();
  void openDiscScannedWithAutoDetectEndsWhereItsDataEnds();
  void fieldsWithoutNumberRefuseBeforeAnyChange_data();
  void fieldsWithoutNumberRefuseBeforeAnyChange();
  void sumsMustFitTheScansThatUseThem_data();
  void sumsMustFitTheScansThatUseThem();
  void reportAfterEveryTest_data();
  void reportAfterEveryTest();
  void liveFiguresStayReadableWhileTheSettingsAreLocked_data();
  void liveFiguresStayReadableWhileTheSettingsAreLocked();
  void resultsKeepTheirCaptionsAfterADriveChange_data();
  void resultsKeepTheirCaptionsAfterADriveChange();
  void savedFilesDescribeTheirTestAfterADriveChangeAndEdits_data();
  void savedFilesDescribeTheirTestAfterADriveChangeAndEdits();
  void reportThatCannotBeWrittenLeavesTheOldOne_data();
  void reportThatCannotBeWrittenLeavesTheOldOne();
  void reportInAFolderThatAllowsNoNewFile_data();
  void reportInAFolderThatAllowsNoNewFile();
  void testThatRecordedNothingKeepsItsWordAndTheReport_data();
  void testThatRecordedNothingKeepsItsWordAndTheReport();
  void figuresReportAndFilesTellOneStory_data();
  void figuresReportAndFilesTellOneStory();
  void closingDuringEachPagesTest_data();
  void closingDuringEachPagesTest();
  void completionSoundThatCrashesLeavesTheWindowRunning();
  void aStalledWindowSamplesLessButMarksNothing_data();
  void aStalledWindowSamplesLessButMarksNothing();

 private:
  static std::unique_ptr<ObservedWindow> Start(const simdrive::Profile& drive, const simdrive::Profile& disc) {
    return RequiredWindowOn<ObservedWindow>(drive, disc);
  }
  // Clicks Start and lets the test run to its end handler; false when no test started.
  bool RunTest(ObservedWindow& f, QToolButton* button = nullptr);
  // Runs a thread of the test's own on the page's slot and waits for its end handler.
  void RunScripted(TfrmMain& f, int page, ScriptedThread::Body body);
  // Clicks Save, the user choosing this path under this filter of the save dialog.
  void SaveAs(TfrmMain& f, const QString& path, int filter);
};

void RunControlTest::init() { QVERIFY(SetUpWorldInModelledTime()); }

void RunControlTest::cleanup() { TearDownWorld(); }

bool RunControlTest::RunTest(ObservedWindow& f, QToolButton* button) {
  (button ? button : f.cmdStartTest)->click();
  if (!f.TestRunning()) return false;
  RunEventsUntil([&f] { return !f.TestRunning(); });
  return true;
}

void RunControlTest::SaveAs(TfrmMain& f, const QString& path, int filter) {
  fakes_.files.answers.push_back(path);
  fakes_.files.filters.push_back(filter);
  QTest::mouseClick(f.cmdSave, Qt::LeftButton);
}

void RunControlTest::RunScripted(TfrmMain& f, int page, ScriptedThread::Body body) {
  std::atomic<bool> deleted{false};
  f.EnterBusyState();
  f.RunTestThread(page, new ScriptedThread(f.TestDispatcher(), std::move(body), &deleted),
                  f.Device ? f.Device->GetMediaType() : 0);
  RunEventsUntil([&deleted] { return deleted.load(); });
}

// ---------------------------------------------------------------------------------------
// Whole tests

void RunControlTest::cdScanFromStartToEnd() {
  kOs.RegWriteString(kSection, "ScanDone_SoundFile", "/sounds/done.wav");
  auto frm = Start(CdWriter(), CdErrors());
  UseLbaRange(*frm, kBler, QStringLiteral("0"), QStringLiteral("1770"));
  frm->lblCurC10->setText(QStringLiteral("stale"));
  frm->BLERSeries1->Add(5, 0, chart::Bgr(0));

  // Every sample the scan shows is in the window's list when its figures show, and the
  // window's labels carry them.
  std::vector<size_t> listSizes;
  QStringList progress;
  frm->onLabel = [&](LabelId label, const std::string& text) {
    if (label != LabelId::lblProgress0) return;
    listSizes.push_back(frm->lstCD ? frm->lstCD->size() : 0);
    progress << frm->lblProgress0->text();
    QCOMPARE(frm->lblProgress0->text(), QString::fromStdString(text));
  };

  frm->cmdStartTest->click();
  QVERIFY(frm->thBler);
  ExpectBusy(*frm);
  // The window's drawing is paced while the test runs, and only then.
  auto* pacer = frm->findChild<RefreshPacer*>();
  QVERIFY(pacer && pacer->Active());
  QCOMPARE(frm->LastTestPage, kBler);
  QCOMPARE(frm->lblCurMax0->text(), QStringLiteral("Cur."));
  QCOMPARE(frm->lblStatusC10->text(), QStringLiteral("C1"));
  QCOMPARE(frm->chBLER2->Title(), QStringList{QStringLiteral("C2")});
  QCOMPARE(frm->BLERSeries1->Count(), 0);
  const BlerScanParams& p = frm->BlerParams;
  QCOMPARE(p.Device, frm->Device);
  QCOMPARE(p.MediaType, uint8_t(7));  // CD-R with ATIP subtype 3
  QCOMPARE(p.IsDvd, uint8_t(0));
  QCOMPARE(p.StartLba, 0u);
  QCOMPARE(p.EndLba, 0x1770u);
  QCOMPARE(p.Speed, 0.0f);
  QCOMPARE(p.PiSum, int16_t(8));
  QCOMPARE(p.PifSum, int16_t(1));
  QVERIFY(!frm->PiEqualsPif);
  QCOMPARE(p.lstCD, frm->lstCD.get());
  QCOMPARE(p.lstDvdPi, frm->lstDvdPi.get());
  QCOMPARE(p.lstBD, frm->lstBD.get());
  QCOMPARE(p.pSamplingCount, &frm->SamplingCount);
  QCOMPARE(p.pErrorCount, &frm->ErrorCount);
  QCOMPARE(p.View, static_cast<TestView*>(frm.get()));
  QCOMPARE(p.Bler1Color, uint32_t(frm->Bler1Color));

  RunEventsUntil([&] { return !frm->TestRunning(); });
  ExpectIdle(*frm);
  QVERIFY(!pacer->Active());
  QCOMPARE(frm->statuses.back(), std::string("Done."));
  const ErrorSampleList& cd = *frm->lstCD;
  QCOMPARE(cd.size(), size_t(80));  // 6000 sectors of 75
  QVERIFY(frm->lstDvdPi->empty());
  QCOMPARE(listSizes.size(), cd.size());
  for (size_t i = 0; i < listSizes.size(); ++i) QCOMPARE(listSizes[i], i + 1);
  QCOMPARE(frm->lblSampling0->text(), QString::number(frm->SamplingCount));
  QCOMPARE(frm->SamplingCount, 80);
  // After the scan: maxima in the "Cur." column, the charts drawn from the list.
  QCOMPARE(frm->lblCurMax0->text(), QStringLiteral("Maximum"));
  QCOMPARE(frm->BLERSeries1->Count(), int(cd.size()));
  QCOMPARE(frm->lblCurC10->text(), QString::number(MaxReadable(cd, true)));
  QCOMPARE(frm->lblCurC20->text(), QString::number(MaxReadable(cd, false)));
  QCOMPARE(frm->StatusText(0), QStringLiteral("Done."));
  QCOMPARE(ReportLabels(), (QStringList{"Date", "Model", "Disc", "Speed", "Test range", "C1 Max",
                                        "C1 Average", "C1 Total", "C2 Max", "C2 Average",
                                        "C2 Total"}));
  QCOMPARE(fakes_.sound.played, QStringList{QStringLiteral("/sounds/done.wav")});
  QVERIFY(fakes_.messages.calls.empty());
}

void RunControlTest::dvdScanInSplitMode() {
  auto frm = Start(DvdWriter(), DvdPlusR());
  UseLbaRange(*frm, kBler, QStringLiteral("0"), QStringLiteral("8000"));
  frm->txtPISum0->SetText(QStringLiteral("8"));
  frm->txtPOSum0->SetText(QStringLiteral("1"));
  frm->cboSpeed0->setCurrentIndex(3);  // "4x"

  frm->cmdStartTest->click();
  QVERIFY(frm->thBler);
  QCOMPARE(frm->BlerParams.IsDvd, uint8_t(1));
  QCOMPARE(frm->BlerParams.MediaType, uint8_t(22));
  QCOMPARE(frm->BlerParams.Speed, 4.0f);
  QCOMPARE(frm->BlerParams.PiSum2, int16_t(8));
  QVERIFY(!frm->PiEqualsPif);
  QCOMPARE(frm->lblStatusC10->text(), QStringLiteral("PI"));
  QCOMPARE(frm->chBLER2->Title(), QStringList{QStringLiteral("PIF")});
  RunEventsUntil([&] { return !frm->TestRunning(); });

  ExpectIdle(*frm);
  QCOMPARE(frm->statuses.back(), std::string("Done."));
  // Split mode: a PI record per 8 ECC blocks, a PIF record per block; 32768 sectors are
  // 2048 blocks, nearly all of them read.
  QVERIFY(frm->lstDvdPiPif->empty());
  QVERIFY(frm->lstDvdPif->size() >= 2000);
  QVERIFY(frm->lstDvdPi->size() * 7 < frm->lstDvdPif->size());
  QCOMPARE(frm->BLERSeries1->Count(), int(frm->lstDvdPi->size()));
  QCOMPARE(frm->BLERSeries2->Count(), int(frm->lstDvdPif->size()));
  QCOMPARE(frm->lblCurC10->text(), QString::number(MaxReadable(*frm->lstDvdPi)));
  QCOMPARE(frm->lblCurC20->text(), QString::number(MaxReadable(*frm->lstDvdPif)));
  const QStringList report = ReportLines();
  QCOMPARE(report.value(3), QStringLiteral("Speed                    : 4x"));
  QCOMPARE(report.value(4), QStringLiteral("ECC blocks sum (PI/PIF)  : 8/1"));
  QCOMPARE(report.value(6), QStringLiteral("Sampling count           : ") +
                                QString::number(frm->SamplingCount));
  QCOMPARE(report.value(7), QStringLiteral("Errors                   : ") +
                                QString::number(frm->ErrorCount));
  QCOMPARE(report.value(8), QStringLiteral("PI Max                   : ") + frm->lblCurC10->text());
}

void RunControlTest::aterAderScan_data() {
  QTest::addColumn<bool>("realtime");
  QTest::newRow("charts drawn after the scan") << false;
  QTest::newRow("charts drawn during the scan") << true;
}

void RunControlTest::aterAderScan() {
  QFETCH(bool, realtime);
  auto frm = Start(CdWriter(), CdBlank());
  frm->pgFun->setCurrentIndex(kAtip);
  UseLbaRange(*frm, kAtip, QStringLiteral("0"), QStringLiteral("5DC"));
  frm->chkWrite1->setChecked(false);
  frm->chkRTChart1->setChecked(realtime);
  // Live bars reach the window's series in the same hand-back as their record.
  bool barsFollowRecords = true;
  frm->onLabel = [&](LabelId label, const std::string&) {
    if (label == LabelId::lblProgress1 && realtime)
      barsFollowRecords &= frm->ATIPSeries1->Count() == int(frm->lstAtip->size());
  };

  frm->cmdStartTest->click();
  QVERIFY(frm->thAtip);
  QCOMPARE(frm->LastTestPage, kAtip);
  const AtipScanParams& p = frm->AtipParams;
  QCOMPARE(p.IsDvd, uint8_t(0));
  QCOMPARE(p.RealtimeChart, uint8_t(realtime));
  QCOMPARE(p.WriteScan, uint8_t(0));
  QCOMPARE(p.EndLba, 0x5DCu);
  QCOMPARE(p.lstAtip, frm->lstAtip.get());
  QCOMPARE(frm->lblCurMax1->text(), QStringLiteral("Cur."));
  QCOMPARE(frm->lblStatusC11->text(), QStringLiteral("ATER"));
  QCOMPARE(frm->lblStatusC21->text(), QStringLiteral("Cont."));
  QCOMPARE(frm->chATIP1->Title(), QStringList{QStringLiteral("ATER %")});
  QCOMPARE(frm->chATIP2->Title(), QStringList{QStringLiteral("Cont. ATER")});
  RunEventsUntil([&] { return !frm->TestRunning(); });

  ExpectIdle(*frm);
  QCOMPARE(frm->statuses.back(), std::string("Done."));
  const AtipSampleList& samples = *frm->lstAtip;
  QVERIFY(samples.size() >= 15);
  QVERIFY(barsFollowRecords);
  QCOMPARE(frm->lblCurMax1->text(), QStringLiteral("Max."));
  QCOMPARE(frm->ATIPSeries1->Count(), int(samples.size()));
  QCOMPARE(frm->ATIPSeries2->Count(), int(samples.size()));
  float percent = 0;
  int32_t continuous = 0;
  for (const AtipSample& s : samples) {
    percent = std::max(percent, AtipPercent(s.Errors, s.Total));
    continuous = std::max(continuous, s.Continuous);
  }
  QVERIFY(percent > 0);
  QCOMPARE(frm->lblCurC11->text(), QString::fromStdString(FormatFixed(percent, 3, 1)));
  QCOMPARE(frm->lblCurC21->text(), QString::number(continuous));
  // Drawn after the scan the charts end with "Done." of the redraw; drawn during it, the
  // scan's own end text stays.
  QCOMPARE(frm->StatusText(0), QStringLiteral("Done."));
  QCOMPARE(ReportLabels(), (QStringList{"Date", "Model", "Disc", "Speed", "Test range",
                                        "ATER Max", "ATER Average", "ATER Total", "Cont. Max",
                                        "Cont. Average", "Cont. Total"}));
}

void RunControlTest::realtimeMaximaCountReadingsWithoutUnitsAsZero_data() {
  QTest::addColumn<std::vector<AtipSample>>("samples");
  QTest::addColumn<QString>("percent");
  QTest::addColumn<QString>("continuous");
  QTest::newRow("a reading without units among others")
      << std::vector<AtipSample>{{0, 5, 2, 0}, {75, 3, 1, 75}, {150, 1, 7, 300}}
      << "4.0" << "7";
  QTest::newRow("only readings without units") << std::vector<AtipSample>{{0, 5, 3, 0}} << "0.0"
                                               << "3";
  QTest::newRow("three significant digits") << std::vector<AtipSample>{{0, 2, 0, 3}} << "66.7"
                                            << "0";
  QTest::newRow("empty list") << std::vector<AtipSample>{} << "0.0" << "0";
}

void RunControlTest::realtimeMaximaCountReadingsWithoutUnitsAsZero() {
  QFETCH(std::vector<AtipSample>, samples);
  QFETCH(QString, percent);
  QFETCH(QString, continuous);
  auto frm = Start(CdWriter(), CdBlank());
  frm->pgFun->setCurrentIndex(kAtip);
  frm->chkRTChart1->setChecked(true);
  // The scan has drawn its bars; the window fills in the maxima from the list.
  frm->lstAtip = std::make_unique<AtipSampleList>(samples);
  RunScripted(*frm, kAtip, [](ScriptedThread&) {});
  QCOMPARE(frm->lblCurMax1->text(), QStringLiteral("Max."));
  QCOMPARE(frm->lblCurC11->text(), percent);
  QCOMPARE(frm->lblCurC21->text(), continuous);
  QCOMPARE(frm->ATIPSeries1->Count(), 0);  // nothing redrawn
}

// ---------------------------------------------------------------------------------------
// The Performance page

void RunControlTest::performanceButtons_data() {
  QTest::addColumn<QString>("button");
  QTest::addColumn<int>("mode");
  QTest::addColumn<bool>("clearsSeries");
  QTest::newRow("Start: the full run") << "cmdStartTest" << int(ptmStartTest) << true;
  QTest::newRow("Random") << "cmdRandSeek" << int(ptmRandSeek) << false;
  QTest::newRow("1/3 Stroke") << "cmd13Seek" << int(ptm13Seek) << false;
  QTest::newRow("Full Stroke") << "cmdFullSeek" << int(ptmFullSeek) << false;
  QTest::newRow("LTL Random") << "cmdLTLSeek" << int(ptmLTLSeek) << false;
  QTest::newRow("transfer rate") << "cmdTxRate" << int(ptmTxRate) << true;
  QTest::newRow("seek tests") << "cmdSeekTest" << int(ptmSeekTest) << false;
}

void RunControlTest::performanceButtons() {
  QFETCH(QString, button);
  QFETCH(int, mode);
  QFETCH(bool, clearsSeries);
  // A dual-layer disc, whose layer-jump button is enabled.
  auto frm = Start(DvdWriter(), SmallDvdPlusRDl());
  frm->pgFun->setCurrentIndex(kPerf);
  UseLbaRange(*frm, kPerf, QStringLiteral("0"), QStringLiteral("1000"));
  frm->PERFSeries->Add(3.5, 0, chart::Bgr(0xFF0000));
  auto* clicked = frm->findChild<QToolButton*>(button);
  QVERIFY(clicked && clicked->isEnabled());

  clicked->click();
  QVERIFY(frm->thPerf);
  ExpectBusy(*frm);
  QCOMPARE(frm->LastTestPage, kPerf);
  const PerfTestParams& p = frm->PerfParams;
  QCOMPARE(p.Mode, mode);
  QCOMPARE(frm->PerfMode, mode);
  QCOMPARE(frm->PERFSeries->Count(), clearsSeries ? 0 : 1);
  QCOMPARE(p.Device, frm->Device);
  QCOMPARE(p.IsDvd, uint8_t(1));
  QCOMPARE(p.StartLba, 0u);
  QCOMPARE(p.EndLba, 0x1000u - 32);
  QCOMPARE(p.WriteTest, uint8_t(0));
  QCOMPARE(p.Simulation, uint8_t(1));
  QCOMPARE(p.PerfColor, 0xFF0000u);
  QCOMPARE(p.View, static_cast<TestView*>(frm.get()));
  RunEventsUntil([&] { return !frm->TestRunning(); });

  ExpectIdle(*frm);
  QCOMPARE(frm->PerfMode, int(ptmStartTest));
  QCOMPARE(ReportLines().mid(1), (QStringList{
                                     "Model                    : " + frm->cboDrives->currentText().trimmed(),
                                     "Disc                     : DVD+R DL , MKM001 [Mitsubishi Chemical Corporation]",
                                     "Speed                    : Max",
                                 }));
  // The next Start runs the full set again.
  QVERIFY(RunTest(*frm));
  QCOMPARE(frm->PerfParams.Mode, int(ptmStartTest));
}

void RunControlTest::performanceEndLba_data() {
  QTest::addColumn<QString>("start");
  QTest::addColumn<QString>("end");
  QTest::addColumn<bool>("starts");
  QTest::addColumn<uint32_t>("endLba");
  QTest::newRow("64 becomes 32") << "0" << "40" << true << 32u;
  QTest::newRow("100 becomes 64") << "0" << "64" << true << 64u;
  QTest::newRow("a multiple of 32 loses 32") << "20" << "60" << true << 64u;
  QTest::newRow("63 becomes 0: empty") << "0" << "3F" << false << 0u;
  QTest::newRow("32 becomes 0: empty") << "0" << "20" << false << 0u;
  // It would wrap around to nearly 2^32 sectors; it is refused instead.
  QTest::newRow("below 32: refused, not wrapped") << "0" << "1F" << false << 0u;
  QTest::newRow("the end of the 32-bit range") << "0" << "FFFFFFFF" << true << 0xFFFFFFC0u;
}

void RunControlTest::performanceEndLba() {
  QFETCH(QString, start);
  QFETCH(QString, end);
  QFETCH(bool, starts);
  QFETCH(uint32_t, endLba);
  auto frm = Start(DvdWriter(), DvdPlusR());
  frm->pgFun->setCurrentIndex(kPerf);
  UseLbaRange(*frm, kPerf, start, end);
  frm->PerfMode = ptmRandSeek;
  frm->cmdStartTest->click();
  QCOMPARE(frm->PerfParams.EndLba, endLba);
  QCOMPARE(frm->TestRunning(), starts);
  if (starts) {
    frm->cmdStopTest->click();
    RunEventsUntil([&] { return !frm->TestRunning(); });
  } else {
    QCOMPARE(frm->StatusText(0), QStringLiteral("Test range error !"));
    QCOMPARE(frm->LastTestPage, TfrmMain::kNoTestYet);
  }
  ExpectIdle(*frm);
  QCOMPARE(frm->PerfMode, int(ptmStartTest));
}

void RunControlTest::blankDiscForcesTheWriteTestButNotTheSetting_data() {
  QTest::addColumn<bool>("stored");
  QTest::addColumn<bool>("userTicks");  // after the run he ticks the box himself
  QTest::addColumn<bool>("saved");
  QTest::newRow("no tick stays no tick") << false << false << false;
  QTest::newRow("a tick stays a tick") << true << false << true;
  QTest::newRow("the user's own tick after the run") << false << true << true;
}

void RunControlTest::blankDiscForcesTheWriteTestButNotTheSetting() {
  QFETCH(bool, stored);
  QFETCH(bool, userTicks);
  QFETCH(bool, saved);
  kOs.RegWriteInt(kSection, "PERF_WRITE", stored ? 1 : 0);
  auto frm = Start(CdWriter(), LoadProfile("cdr-blank"));
  frm->pgFun->setCurrentIndex(kPerf);
  // A blank disc takes the ATER/ADER page's range.
  UseLbaRange(*frm, kBler, QStringLiteral("0"), QStringLiteral("200"));
  UseLbaRange(*frm, kAtip, QStringLiteral("40"), QStringLiteral("800"));
  QCOMPARE(frm->chkWrite2->isChecked(), stored);

  frm->cmdStartTest->click();
  QVERIFY(frm->thPerf);
  QCOMPARE(frm->PerfParams.WriteTest, uint8_t(1));
  QCOMPARE(frm->PerfParams.StartLba, 0x40u);
  QCOMPARE(frm->PerfParams.EndLba, 0x800u - 32);
  QVERIFY(frm->chkWrite2->isChecked());
  frm->cmdStopTest->click();
  RunEventsUntil([&] { return !frm->TestRunning(); });
  // The forced tick was for that run only.
  QCOMPARE(frm->chkWrite2->isChecked(), stored);
  if (userTicks) QTest::mouseClick(frm->chkWrite2, Qt::LeftButton);
  QCOMPARE(frm->chkWrite2->isChecked(), saved);
  frm.reset();
  QCOMPARE(kOs.RegReadInt(kSection, "PERF_WRITE", 7), saved ? 1u : 0u);
}

void RunControlTest::nextDiscIsWrittenOnlyWhenTheUserTicks_data() {
  QTest::addColumn<bool>("userTick");  // "Write Transfer Rate" as the user left it
  QTest::newRow("no tick: the formatted disc is only read") << false;
  QTest::newRow("his own tick: it is written") << true;
}

void RunControlTest::nextDiscIsWrittenOnlyWhenTheUserTicks() {
  QFETCH(bool, userTick);
  kOs.RegWriteInt(kSection, "PERF_WRITE", userTick ? 1 : 0);
  const ProfileKeys small = {{"capacity", "65536"}, {"blocks", "65536"}, {"tracks", "1:0:65536"},
                             {"format_blocks", "65536"}, {"formats", "0x26:65536:0"}};
  auto frm = Start(DvdWriter(), LoadProfile("dvdplusr-blank", {{"capacity", "65536"}}));
  std::shared_ptr<simdrive::SimDrive> drive = simdrive::Drives().front();
  frm->pgFun->setCurrentIndex(kPerf);
  QVERIFY(RunTest(*frm, frm->cmdTxRate));
  QCOMPARE(frm->PerfParams.WriteTest, uint8_t(1));

  // The user puts a formatted DVD+RW in; the window sees the tray open and the new disc.
  drive->OpenTray();
  frm->tmrCheckDiscTimer();
  drive->LoadDisc(LoadProfile("dvdplusrw-formatted", small));
  drive->CloseTray();
  frm->tmrCheckDiscTimer();
  QVERIFY(frm->StatusText(1).startsWith(QStringLiteral("(23) ")));
  drive->ClearLog();
  QVERIFY(RunTest(*frm, frm->cmdTxRate));
  ExpectIdle(*frm);
  QCOMPARE(frm->PerfParams.WriteTest, uint8_t(userTick));
  int writes = 0;
  for (const simdrive::LogEntry& e : drive->Log())
    writes += e.cdb[0] == 0x2A || e.cdb[0] == 0xAA || e.cdb[0] == 0x8A;
  QCOMPARE(writes > 0, userTick);
}

// ---------------------------------------------------------------------------------------
// Stop

void RunControlTest::stopInEachPhase_data() {
  QTest::addColumn<simdrive::Profile>("drive");
  QTest::addColumn<simdrive::Profile>("disc");
  QTest::addColumn<int>("page");
  QTest::addColumn<bool>("write");
  QTest::addColumn<QString>("atStatus");  // press Stop when the test shows this text ...
  QTest::addColumn<int>("atSample");      // ... or once the page's lists hold this many records
  QTest::addColumn<QString>("endText");   // the test's last text; empty: none after the stop
  QTest::addColumn<int>("fullRun");       // samples of the whole range

  QTest::newRow("CD scan, warming up") << CdWriter() << CdErrors() << kBler << false
                                       << "Starting up drive ..." << 0 << "Cancelled." << 80;
  QTest::newRow("CD scan, scanning") << CdWriter() << CdErrors() << kBler << false << "" << 5
                                     << "Cancelled." << 80;
  QTest::newRow("DVD scan, starting up") << DvdWriter() << DvdPlusR() << kBler << false
                                         << "Starting up drive ..." << 0 << "Cancelled." << 375;
  QTest::newRow("DVD scan, scanning") << DvdWriter() << DvdPlusR() << kBler << false << "" << 5
                                      << "Cancelled." << 375;
  QTest::newRow("ATIP scan, starting up") << CdWriter() << CdBlank() << kAtip << false
                                          << "Starting up drive ..." << 0 << "Cancelled." << 20;
  QTest::newRow("ATIP scan, scanning") << CdWriter() << CdBlank() << kAtip << false << "" << 5
                                       << "Cancelled." << 20;
  QTest::newRow("ATIP write scan, writing") << CdWriter() << CdBlank() << kAtip << true << "" << 5
                                            << "Cancelled." << 20;
  // The seek and read tests end stopped without the point.
  QTest::newRow("performance test, testing") << DvdWriter() << DvdPlusR() << kPerf << false
                                             << "Testing ..." << 0 << "Cancelled" << 0;
}

void RunControlTest::stopInEachPhase() {
  QFETCH(simdrive::Profile, drive);
  QFETCH(simdrive::Profile, disc);
  QFETCH(int, page);
  QFETCH(bool, write);
  QFETCH(QString, atStatus);
  QFETCH(int, atSample);
  QFETCH(QString, endText);
  QFETCH(int, fullRun);
  auto frm = Start(drive, disc);
  frm->pgFun->setCurrentIndex(page);
  UseLbaRange(*frm, page, QStringLiteral("0"), page == kAtip ? QStringLiteral("5DC")
                                                             : QStringLiteral("1770"));
  frm->chkWrite1->setChecked(write);
  size_t statusesAtStop = 0;
  bool stopped = false;
  auto stop = [&] {
    if (stopped) return;
    stopped = true;
    statusesAtStop = frm->statuses.size();
    frm->cmdStopTest->click();
  };
  frm->onStatus = [&](const std::string& text) {
    if (!atStatus.isEmpty() && text == atStatus.toStdString()) stop();
  };
  auto records = [&] { return RecordsOf(*frm, page); };
  frm->onLabel = [&](LabelId, const std::string&) {
    if (atSample > 0 && records() >= size_t(atSample)) stop();
  };

  frm->cmdStartTest->click();
  QVERIFY(frm->TestRunning());
  RunEventsUntil([&] { return !frm->TestRunning(); });

  QVERIFY(stopped);
  ExpectIdle(*frm);
  QCOMPARE(frm->PerfMode, int(ptmStartTest));
  if (endText.isEmpty()) {
    QCOMPARE(frm->statuses.size(), statusesAtStop);
    // The test's last text stays; the chart redraw does not end it on its "Done.".
    QCOMPARE(frm->StatusText(0), QString::fromStdString(frm->statuses.back()));
  } else if (endText != QStringLiteral("*")) {
    QCOMPARE(frm->statuses.back(), endText.toStdString());
    QCOMPARE(frm->StatusText(0), endText);
  }
  QVERIFY2(records() < size_t(fullRun) / 2 || fullRun == 0, "the test ran on after Stop");
  // The test has ended as any other: its report written when it recorded anything, Start
  // works again.
  if (page != kPerf) QCOMPARE(QFile::exists(QStringLiteral("Result.txt")), records() > 0);
  frm->onStatus = nullptr;
  frm->onLabel = nullptr;
  QVERIFY(RunTest(*frm));
  ExpectIdle(*frm);
}

void RunControlTest::stopWithoutThreadDoesNothing() {
  auto frm = Start(CdWriter(), CdErrors());
  frm->SetStatus(QStringLiteral("Ready"));
  frm->cmdStopTestClick();
  ExpectIdle(*frm);
  QCOMPARE(frm->StatusText(0), QStringLiteral("Ready"));

  // Stop asks only the active page's thread: with none there, another page's test runs on.
  std::atomic<bool> release{false}, sawStop{false};
  std::atomic<bool> deleted{false};
  frm->EnterBusyState();
  frm->RunTestThread(kPerf, new ScriptedThread(
                                frm->TestDispatcher(),
                                [&](ScriptedThread& self) {
                                  while (!release.load()) {
                                    if (self.Terminated()) sawStop = true;
                                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                                  }
                                },
                                &deleted),
                     frm->Device->GetMediaType());
  QCOMPARE(frm->pgFun->currentIndex(), kBler);
  frm->cmdStopTestClick();
  QTest::qWait(20);
  QVERIFY(!sawStop.load());
  release = true;
  RunEventsUntil([&] { return deleted.load(); });
  ExpectIdle(*frm);
}

void RunControlTest::testThatFailsEndsIdleAllTheSame() {
  // The system refuses the drive's measurement commands: the scan fails at its first one.
  auto frm = Start(LoadProfile("cdrw-drive", {{"os_refuses", "vendor"}}), CdErrors());
  UseLbaRange(*frm, kBler, QStringLiteral("0"), QStringLiteral("1770"));
  QVERIFY(RunTest(*frm));
  ExpectIdle(*frm);
  QVERIFY(frm->lstCD->empty());
  QVERIFY(!frm->statuses.empty());
  QCOMPARE(frm->statuses.back(), OsRefusalText());
  // The charts' redraw does not cover the reason with its "Done.".
  QCOMPARE(frm->StatusText(0), QString::fromStdString(OsRefusalText()));
  QCOMPARE(frm->lblCurMax0->text(), QStringLiteral("Maximum"));
  // Nothing recorded, nothing reported.
  QVERIFY(!QFile::exists(QStringLiteral("Result.txt")));
  // And the next test starts as usual.
  QVERIFY(RunTest(*frm));
}

void RunControlTest::failureInTheMiddleOfAScanStaysInTheStatusBar_data() {
  QTest::addColumn<int>("page");
  QTest::addColumn<simdrive::Profile>("disc");
  QTest::newRow("BLER") << kBler << CdErrors();
  QTest::newRow("ATER/ADER, charts drawn at the end") << kAtip << CdBlank();
}

void RunControlTest::failureInTheMiddleOfAScanStaysInTheStatusBar() {
  QFETCH(int, page);
  QFETCH(simdrive::Profile, disc);
  auto frm = Start(CdWriter(), disc);
  frm->pgFun->setCurrentIndex(page);
  UseLbaRange(*frm, page, QStringLiteral("0"), page == kAtip ? QStringLiteral("5DC")
                                                             : QStringLiteral("1770"));
  frm->chkWrite1->setChecked(false);
  frm->chkRTChart1->setChecked(false);
  // The drive stops answering once the scan has recorded a few samples.
  bool injected = false;
  frm->onLabel = [&](LabelId, const std::string&) {
    if (injected || RecordsOf(*frm, page) < 3) return;
    injected = true;
    FailTheDrive();
  };
  QVERIFY(RunTest(*frm));
  QVERIFY(injected);
  ExpectIdle(*frm);
  QCOMPARE(frm->statuses.back(), std::string("Transport failure"));
  QCOMPARE(frm->StatusText(0), QStringLiteral("Transport failure"));
}

// ---------------------------------------------------------------------------------------
// Refused starts

void RunControlTest::refusedRangeChangesNothing_data() {
  QTest::addColumn<simdrive::Profile>("drive");
  QTest::addColumn<simdrive::Profile>("disc");
  QTest::addColumn<int>("page");
  QTest::addColumn<int>("mode");  // the range typed in: 1 MSF, 2 LBA
  QTest::addColumn<QStringList>("range");  // start, end (MSF: start m, s, f, end m, s, f)
  QTest::newRow("BLER, start after the end") << CdWriter() << CdErrors() << kBler << 2
                                             << QStringList{"60000", "1000"};
  QTest::newRow("BLER, start at the end") << CdWriter() << CdErrors() << kBler << 2
                                          << QStringList{"100", "100"};
  // 00:00:00 is LBA -150, which lies after every end compared unsigned.
  QTest::newRow("BLER, MSF before the disc") << CdWriter() << CdErrors() << kBler << 1
                                             << QStringList{"0", "0", "0", "1", "0", "0"};
  QTest::newRow("ATER/ADER, start after the end") << CdWriter() << CdBlank() << kAtip << 2
                                                  << QStringList{"60000", "1000"};
  // 5F lowered to a multiple of 32 and by 32 more is 32, the start itself.
  QTest::newRow("Performance, empty after lowering") << DvdWriter() << SmallDvdPlusR() << kPerf << 2
                                                     << QStringList{"20", "5F"};
}

void RunControlTest::refusedRangeChangesNothing() {
  QFETCH(simdrive::Profile, drive);
  QFETCH(simdrive::Profile, disc);
  QFETCH(int, page);
  QFETCH(int, mode);
  QFETCH(QStringList, range);
  auto frm = Start(drive, disc);
  frm->pgFun->setCurrentIndex(page);
  frm->chkWrite1->setChecked(false);
  // A test first, whose results the user has not saved yet.
  UseLbaRange(*frm, page, QStringLiteral("0"), page == kAtip ? QStringLiteral("5DC") : QStringLiteral("1770"));
  QVERIFY(RunTest(*frm, page == kPerf ? frm->cmdTxRate : nullptr));
  QVERIFY(frm->HasResults(page));
  const QByteArray report = ReadFile(QStringLiteral("Result.txt"));
  QVERIFY(!report.isEmpty());
  const ErrorSampleList* cd = frm->lstCD.get();
  const AtipSampleList* atip = frm->lstAtip.get();
  const size_t cdRecords = cd ? cd->size() : 0, atipRecords = atip ? atip->size() : 0;
  const int bars[] = {frm->BLERSeries1->Count(), frm->ATIPSeries2->Count(), frm->PERFSeries->Count()};
  QStringList figures;
  for (int id = 0; id <= int(LabelId::lblLTLAvg); ++id) figures << frm->Label(LabelId(id))->text();
  const int lastTestPage = frm->LastTestPage;

  // He types a range that holds nothing and presses Start.
  const bool atipFields = page == kAtip;
  QTest::mouseClick(mode == 1 ? (atipFields ? frm->optMSFMode1 : frm->optMSFMode0)
                              : (atipFields ? frm->optLBAMode1 : frm->optLBAMode0),
                    Qt::LeftButton);
  SpinEdit* const msf[6] = {atipFields ? frm->txtMS1 : frm->txtMS0, atipFields ? frm->txtSS1 : frm->txtSS0,
                            atipFields ? frm->txtFS1 : frm->txtFS0, atipFields ? frm->txtME1 : frm->txtME0,
                            atipFields ? frm->txtSE1 : frm->txtSE0, atipFields ? frm->txtFE1 : frm->txtFE0};
  SpinEdit* const lba[2] = {atipFields ? frm->txtLBAS1 : frm->txtLBAS0, atipFields ? frm->txtLBAE1 : frm->txtLBAE0};
  for (int i = 0; i < range.size(); ++i) TypeInto(mode == 1 ? msf[i] : lba[i], range[i]);
  QStringList fields;
  for (SpinEdit* e : frm->findChildren<SpinEdit*>()) fields << e->Text();
  QTest::mouseClick(frm->cmdStartTest, Qt::LeftButton);

  QVERIFY(!frm->TestRunning());
  ExpectIdle(*frm);
  QCOMPARE(frm->StatusText(0), QStringLiteral("Test range error !"));
  QVERIFY(fakes_.messages.calls.empty());
  // Nothing changed: results, charts, figures, fields and report.
  QCOMPARE(frm->lstCD.get(), cd);
  QCOMPARE(frm->lstAtip.get(), atip);
  QCOMPARE(cd ? cd->size() : 0, cdRecords);
  QCOMPARE(atip ? atip->size() : 0, atipRecords);
  QCOMPARE(frm->BLERSeries1->Count(), bars[0]);
  QCOMPARE(frm->ATIPSeries2->Count(), bars[1]);
  QCOMPARE(frm->PERFSeries->Count(), bars[2]);
  QStringList figuresAfter;
  for (int id = 0; id <= int(LabelId::lblLTLAvg); ++id) figuresAfter << frm->Label(LabelId(id))->text();
  QCOMPARE(figuresAfter, figures);
  QStringList fieldsAfter;
  for (SpinEdit* e : frm->findChildren<SpinEdit*>()) fieldsAfter << e->Text();
  QCOMPARE(fieldsAfter, fields);
  QCOMPARE(frm->LastTestPage, lastTestPage);
  QCOMPARE(frm->PerfMode, int(ptmStartTest));
  QCOMPARE(ReadFile(QStringLiteral("Result.txt")), report);
  // Saved now, the results are those of the test before.
  if (page != kPerf) {
    const QString csv = dir_->filePath(QStringLiteral("kept.csv"));
    SaveAs(*frm, csv, kFilterCsv);
    QCOMPARE(size_t(CsvRows(csv).size()), page == kBler ? cdRecords : atipRecords);
  }
}

void RunControlTest::autoDetectTakesTheDiscsOwnRange_data() {
  QTest::addColumn<simdrive::Profile>("disc");
  QTest::addColumn<int>("page");
  QTest::addColumn<int>("mode");           // where the start was typed: 1 MSF, 2 LBA
  QTest::addColumn<QString>("typedStart");  // LBA, or the minutes
  QTest::addColumn<uint32_t>("size");
  // Recorded up to 3000000.
  QTest::newRow("BLER, DVD+R DL, start typed in LBA Mode")
      << LoadProfile("dvdplusr-dl") << kBler << 2 << "60000" << 3000000u;
  QTest::newRow("BLER, DVD+R DL, start typed in MSF Mode")
      << LoadProfile("dvdplusr-dl") << kBler << 1 << "10" << 3000000u;
  // Under "Auto Detect" the start field is not read at all.
  QTest::newRow("BLER, DVD+R DL, a start that holds no number")
      << LoadProfile("dvdplusr-dl") << kBler << 2 << "x1" << 3000000u;
  // A CD-RW with one closed session of 50,000 blocks, the disc left open: the range ends
  // where the data does, not at the next writable address behind the session's lead-out
  // and the next lead-in (61,400), where the pickup cannot go.
  QTest::newRow("BLER, CD-RW left open after one session")
      << LoadProfile("cdrw-disc") << kBler << 2 << "100" << 50000u;
  // The raw size of a blank DVD+R.
  QTest::newRow("ATER/ADER, blank DVD+R, start typed in LBA Mode")
      << LoadProfile("dvdplusr-blank") << kAtip << 2 << "1000" << 2295104u;
  QTest::newRow("ATER/ADER, blank DVD+R, an empty start")
      << LoadProfile("dvdplusr-blank") << kAtip << 2 << "" << 2295104u;
}

void RunControlTest::autoDetectTakesTheDiscsOwnRange() {
  QFETCH(simdrive::Profile, disc);
  QFETCH(int, page);
  QFETCH(int, mode);
  QFETCH(QString, typedStart);
  QFETCH(uint32_t, size);
  auto frm = Start(DvdWriter(), disc);
  frm->pgFun->setCurrentIndex(page);
  frm->chkWrite1->setChecked(false);
  const bool atip = page == kAtip;
  QTest::mouseClick(mode == 1 ? (atip ? frm->optMSFMode1 : frm->optMSFMode0)
                              : (atip ? frm->optLBAMode1 : frm->optLBAMode0),
                    Qt::LeftButton);
  TypeInto(mode == 1 ? (atip ? frm->txtMS1 : frm->txtMS0) : (atip ? frm->txtLBAS1 : frm->txtLBAS0),
           typedStart);
  QTest::mouseClick(atip ? frm->optAutoDetect1 : frm->optAutoDetect0, Qt::LeftButton);
  QVERIFY((atip ? frm->optAutoDetect1 : frm->optAutoDetect0)->isChecked());
  frm->onStatus = [&](const std::string&) { frm->cmdStopTest->click(); };
  QTest::mouseClick(frm->cmdStartTest, Qt::LeftButton);
  QVERIFY(frm->TestRunning());
  const uint32_t start = atip ? frm->AtipParams.StartLba : frm->BlerParams.StartLba;
  const uint32_t end = atip ? frm->AtipParams.EndLba : frm->BlerParams.EndLba;
  RunEventsUntil([&] { return !frm->TestRunning(); });
  // The disc's own range, whatever the fields held; the fields show it.
  QCOMPARE(start, 0u);
  QCOMPARE(end, size);
  const QStringList fields = {
      (atip ? frm->txtMS1 : frm->txtMS0)->Text(), (atip ? frm->txtSS1 : frm->txtSS0)->Text(),
      (atip ? frm->txtFS1 : frm->txtFS0)->Text(), (atip ? frm->txtLBAS1 : frm->txtLBAS0)->Text(),
      (atip ? frm->txtLBAE1 : frm->txtLBAE0)->Text()};
  QCOMPARE(fields, (QStringList{"0", "2", "0", "0",
                                QStringLiteral("%1").arg(size, 6, 16, QLatin1Char('0')).toUpper()}));
}

void RunControlTest::openDiscScannedWithAutoDetectEndsWhereItsDataEnds() {
  // A CD-RW with one closed session of 3000 blocks, the disc left open for another.
  auto frm = Start(CdWriter(), LoadProfile("cdrw-disc", {{"blocks", "3000"}, {"tracks", "1:0:3000"}}));
  frm->pgFun->setCurrentIndex(kBler);
  QTest::mouseClick(frm->optAutoDetect0, Qt::LeftButton);
  QVERIFY(RunTest(*frm));

  QCOMPARE(frm->BlerParams.EndLba, 3000u);
  QCOMPARE(frm->statuses.back(), std::string("Done."));
  const ErrorSampleList& cd = *frm->lstCD;
  QCOMPARE(cd.size(), size_t(40));  // 74, 149, ... 2999: every sample of the data
  QCOMPARE(cd.back().Lba, 2999);
  for (const ErrorSample& r : cd) QVERIFY(r.Value1 != SAMPLE_UNREADABLE);
  QCOMPARE(ReportValues().value(QStringLiteral("Test range")), QStringLiteral("0:2:0 (0) - 00:41:74 (BB7h)"));
}

void RunControlTest::fieldsWithoutNumberRefuseBeforeAnyChange_data() {
  QTest::addColumn<int>("page");
  QTest::addColumn<int>("mode");  // 0 Auto Detect, 1 MSF, 2 LBA
  QTest::addColumn<QString>("field");
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("message");
  const QString range = QStringLiteral("Test range error !");
  const QString speed = QStringLiteral("Test speed error !");
  const QString sum = QStringLiteral("ECC blocks sum error ! (1 to 32767)");
  QTest::newRow("BLER, LBA mode, end") << kBler << 2 << "txtLBAE0" << "57DAG" << range;
  QTest::newRow("BLER, MSF mode, start second") << kBler << 1 << "txtSS0" << "" << range;
  QTest::newRow("BLER, speed") << kBler << 2 << "cboSpeed0" << "fastx" << speed;
  QTest::newRow("BLER, PI sum") << kBler << 2 << "txtPISum0" << "eight" << sum;
  QTest::newRow("BLER, PIF sum") << kBler << 2 << "txtPOSum0" << "" << sum;
  QTest::newRow("ATER/ADER, LBA mode, start") << kAtip << 2 << "txtLBAS1" << "-1" << range;
  QTest::newRow("ATER/ADER, speed") << kAtip << 2 << "cboSpeed1" << "x" << speed;
  QTest::newRow("Performance, BLER range") << kPerf << 2 << "txtLBAE0" << "0x100" << range;
}

void RunControlTest::fieldsWithoutNumberRefuseBeforeAnyChange() {
  QFETCH(int, page);
  QFETCH(int, mode);
  QFETCH(QString, field);
  QFETCH(QString, text);
  QFETCH(QString, message);
  auto frm = Start(CdWriter(), CdErrors());
  frm->pgFun->setCurrentIndex(page);
  const bool atip = page == kAtip;
  UseLbaRange(*frm, page, QStringLiteral("0"), QStringLiteral("1770"));
  QRadioButton* modes[3] = {atip ? frm->optAutoDetect1 : frm->optAutoDetect0,
                            atip ? frm->optMSFMode1 : frm->optMSFMode0,
                            atip ? frm->optLBAMode1 : frm->optLBAMode0};
  modes[mode]->setChecked(true);
  if (auto* box = frm->findChild<QComboBox*>(field)) {
    box->addItem(text);
    box->setCurrentIndex(box->count() - 1);
  } else {
    auto* edit = frm->findChild<SpinEdit*>(field);
    QVERIFY(edit);
    edit->SetText(text);
  }
  // What an earlier test left.
  frm->lstCD = std::make_unique<ErrorSampleList>(ErrorSampleList{{0, 7, 0}});
  frm->lstAtip = std::make_unique<AtipSampleList>(AtipSampleList{{0, 3, 1, 75}});
  const ErrorSampleList* cd = frm->lstCD.get();
  const AtipSampleList* atipList = frm->lstAtip.get();
  frm->BLERSeries1->Add(7, 0, chart::Bgr(0));
  frm->ATIPSeries1->Add(4, 0, chart::Bgr(0));
  frm->PERFSeries->Add(3, 0, chart::Bgr(0));
  frm->PerfMode = ptmSeekTest;
  QStringList fields;
  for (SpinEdit* e : frm->findChildren<SpinEdit*>()) fields << e->Text();

  frm->cmdStartTest->click();
  QVERIFY(!frm->TestRunning());
  ExpectIdle(*frm);
  QCOMPARE(frm->StatusText(0), message);
  QVERIFY(fakes_.messages.calls.empty());
  QCOMPARE(frm->PerfMode, int(ptmStartTest));
  QCOMPARE(frm->LastTestPage, TfrmMain::kNoTestYet);
  QCOMPARE(frm->lstCD.get(), cd);
  QCOMPARE(frm->lstCD->size(), size_t(1));
  QCOMPARE(frm->lstAtip.get(), atipList);
  QCOMPARE(frm->BLERSeries1->Count(), 1);
  QCOMPARE(frm->ATIPSeries1->Count(), 1);
  QCOMPARE(frm->PERFSeries->Count(), 1);
  QStringList after;
  for (SpinEdit* e : frm->findChildren<SpinEdit*>()) after << e->Text();
  QCOMPARE(after, fields);
}

void RunControlTest::sumsMustFitTheScansThatUseThem_data() {
  QTest::addColumn<simdrive::Profile>("drive");
  QTest::addColumn<simdrive::Profile>("disc");
  QTest::addColumn<QString>("piSum");
  QTest::addColumn<QString>("pifSum");
  QTest::addColumn<bool>("starts");
  const simdrive::Profile bd = LoadProfile("bd-writer", {{"measure_warmup_ms", "0"}});
  QTest::newRow("DVD, the ends of the range") << DvdWriter() << DvdPlusR() << "1" << "32767" << true;
  QTest::newRow("DVD, PI sum 0") << DvdWriter() << DvdPlusR() << "0" << "1" << false;
  QTest::newRow("DVD, PI sum past 16 bits") << DvdWriter() << DvdPlusR() << "32768" << "1" << false;
  QTest::newRow("DVD, negative PIF sum") << DvdWriter() << DvdPlusR() << "8" << "-1" << false;
  QTest::newRow("DVD-R, PIF sum 0") << DvdWriter() << LoadProfile("dvdr-disc") << "8" << "0" << false;
  // The CD and BD scans do not use the sums.
  QTest::newRow("CD, PI sum 0") << CdWriter() << CdErrors() << "0" << "1" << true;
  QTest::newRow("CD, PIF sum past 16 bits") << CdWriter() << CdErrors() << "8" << "70000" << true;
  QTest::newRow("BD, PI sum 0") << bd << LoadProfile("bdr-disc") << "0" << "0" << true;
}

void RunControlTest::sumsMustFitTheScansThatUseThem() {
  QFETCH(simdrive::Profile, drive);
  QFETCH(simdrive::Profile, disc);
  QFETCH(QString, piSum);
  QFETCH(QString, pifSum);
  QFETCH(bool, starts);
  auto frm = Start(drive, disc);
  UseLbaRange(*frm, kBler, QStringLiteral("0"), QStringLiteral("1770"));
  frm->txtPISum0->SetText(piSum);
  frm->txtPOSum0->SetText(pifSum);
  frm->cmdStartTest->click();
  QCOMPARE(frm->TestRunning(), starts);
  if (starts) {
    frm->cmdStopTest->click();
    RunEventsUntil([&] { return !frm->TestRunning(); });
  } else {
    QCOMPARE(frm->StatusText(0), QStringLiteral("ECC blocks sum error ! (1 to 32767)"));
    QVERIFY(!frm->lstCD);  // nothing replaced
  }
  ExpectIdle(*frm);
}

// ---------------------------------------------------------------------------------------
// The summary report after a test

void RunControlTest::reportAfterEveryTest_data() {
  QTest::addColumn<int>("showSummaryReport");
  QTest::addColumn<bool>("opened");
  QTest::newRow("shown by default") << -1 << true;
  QTest::newRow("not shown, still written") << 0 << false;
}

void RunControlTest::reportAfterEveryTest() {
  QFETCH(int, showSummaryReport);
  QFETCH(bool, opened);
  if (showSummaryReport >= 0) kOs.RegWriteInt(kSection, "ShowSummaryReport", showSummaryReport);
  auto frm = Start(DvdWriter(), SmallDvdPlusR());
  frm->pgFun->setCurrentIndex(kPerf);
  UseLbaRange(*frm, kPerf, QStringLiteral("0"), QStringLiteral("1000"));
  QFile stale(QStringLiteral("Result.txt"));
  QVERIFY(stale.open(QIODevice::WriteOnly));
  stale.write(QByteArray(4096, 'x'));
  stale.close();

  QVERIFY(RunTest(*frm));
  QCOMPARE(ReportLabels(), (QStringList{"Date", "Model", "Disc", "Speed"}));
  QCOMPARE(fakes_.opener.opened, opened ? QStringList{QStringLiteral("Result.txt")} : QStringList());
  // Each test rewrites it.
  frm->pgFun->setCurrentIndex(kBler);
  UseLbaRange(*frm, kBler, QStringLiteral("0"), QStringLiteral("100"));
  QVERIFY(RunTest(*frm));
  QCOMPARE(ReportLabels().value(4), QStringLiteral("ECC blocks sum (PI/PIF)"));
  QCOMPARE(fakes_.opener.opened.size(), opened ? 2 : 0);
}

void RunControlTest::savedFilesDescribeTheirTestAfterADriveChangeAndEdits_data() {
  QTest::addColumn<simdrive::Profile>("disc");  // in the CD writer
  QTest::addColumn<int>("page");
  QTest::newRow("BLER") << CdErrors() << kBler;
  QTest::newRow("ATER/ADER") << CdBlank() << kAtip;
  QTest::newRow("Performance")
      << LoadProfile("cdr-disc", {{"blocks", "20000"}, {"tracks", "1:0:20000"}}) << kPerf;
}

// A CD is tested in one drive; then the user chooses a DVD writer with a two-layer disc,
// edits the fields and saves: the picture's header, Result.txt and the raw data file
// describe the CD's test (its drive, disc, speed, range and date), not what the window
// shows now.
void RunControlTest::savedFilesDescribeTheirTestAfterADriveChangeAndEdits() {
  QFETCH(simdrive::Profile, disc);
  QFETCH(int, page);
  QVERIFY(simdrive::AddDrive(CdWriter(), disc));
  QVERIFY(simdrive::AddDrive(DvdWriter(), LoadProfile("dvdplusr-dl", {{"capacity", "131072"},
                                                                      {"blocks", "100000"},
                                                                      {"tracks", "1:0:100000"},
                                                                      {"layer0_blocks", "65536"}})));
  auto frm = std::make_unique<ObservedWindow>();
  QVERIFY(!frm->StartFailed());
  frm->pgFun->setCurrentIndex(page);
  frm->chkWrite1->setChecked(false);
  QComboBox* speed = page == kAtip ? frm->cboSpeed1 : frm->cboSpeed0;
  speed->setCurrentIndex(7);  // "16x"
  UseLbaRange(*frm, page, QStringLiteral("0"), page == kAtip ? QStringLiteral("5DC") : QStringLiteral("1770"));
  QVERIFY(RunTest(*frm, page == kPerf ? frm->cmdTxRate : nullptr));
  QVERIFY(frm->HasResults(page));
  const QMap<QString, QString> report = ReportValues();
  QCOMPARE(report.value("Model"), QStringLiteral("0-0-0-0 SIMDRV  CDRW SIM 52X     1.00"));
  QVERIFY(report.value("Disc").startsWith(QStringLiteral("CDR")));
  QCOMPARE(report.value("Speed"), page == kPerf ? QStringLiteral("Max") : QStringLiteral("16x"));
  const QString before = dir_->filePath(QStringLiteral("before.png"));
  SaveAs(*frm, before, TfrmMain::kPicturePng);

  // A second later (the date shows seconds) the user chooses the DVD writer and edits
  // the fields.
  QTest::qWait(1100);
  frm->cboDrives->setFocus();
  QTest::keyClick(frm->cboDrives, Qt::Key_Down);
  QCOMPARE(frm->cboDrives->currentIndex(), 1);
  QVERIFY(frm->StatusText(1).startsWith(QStringLiteral("(24) ")));
  speed->setFocus();
  QTest::keyClick(speed, Qt::Key_Down);
  QCOMPARE(speed->currentText(), QStringLiteral("1x"));
  TypeInto(page == kAtip ? frm->txtLBAS1 : frm->txtLBAS0, QStringLiteral("100"));
  TypeInto(page == kAtip ? frm->txtLBAE1 : frm->txtLBAE0, QStringLiteral("200"));
  TypeInto(page == kAtip ? frm->txtSS1 : frm->txtSS0, QStringLiteral("7"));
  TypeInto(frm->txtPISum0, QStringLiteral("4"));
  const QString after = dir_->filePath(QStringLiteral("after.png"));
  SaveAs(*frm, after, TfrmMain::kPicturePng);
  QVERIFY(fakes_.messages.calls.empty());

  // The header is the one saved right after the test, pixel for pixel.
  const QImage first(before), second(after);
  QVERIFY(!first.isNull() && !second.isNull());
  const QRect header(0, 0, first.width(), TfrmMain::kPictureHeaderHeight);
  QVERIFY(first.copy(header) == second.copy(header));
  // Its lines are those of Result.txt.
  QStringList lines;
  for (const TfrmMain::ReportLine& line : frm->ReportLines(page))
    lines << line.label.leftJustified(24) + QStringLiteral(" : ") + line.value;
  QCOMPARE(lines, ReportLines());
  if (page != kBler) return;
  // The raw data file's settings are the scan's.
  const QString raw = dir_->filePath(QStringLiteral("scan.raw"));
  SaveAs(*frm, raw, kFilterRaw);
  QVERIFY(ReadFile(raw).startsWith("[SETTINGS]\r\nDVD=0\r\nSPEED=16x\r\nSUM=8\r\nPOSUM=1\r\n"
                                   "LBAS=0\r\nLBAE=1770\r\n[C1]\r\n"));
}

void RunControlTest::reportThatCannotBeWrittenLeavesTheOldOne_data() {
  QTest::addColumn<bool>("folder");  // a folder in its place, else a full disc
  QTest::newRow("a folder where the file would go") << true;
  QTest::newRow("a disc too full for the report") << false;
}

void RunControlTest::reportThatCannotBeWrittenLeavesTheOldOne() {
  QFETCH(bool, folder);
  auto frm = Start(CdWriter(), CdErrors());
  frm->ShowReport = true;
  UseLbaRange(*frm, kBler, QStringLiteral("0"), QStringLiteral("1770"));
  const QByteArray before = "the report of last week\r\n";
  if (folder) {
    QVERIFY(QDir().mkdir(QStringLiteral("Result.txt")));
  } else {
    QFile old(QStringLiteral("Result.txt"));
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write(before);
  }
  {
    // Room for the old report, not for the new one.
    std::unique_ptr<FileSizeLimit> nearlyFull(folder ? nullptr : new FileSizeLimit(40));
    QVERIFY(RunTest(*frm));
  }
  ExpectIdle(*frm);
  QVERIFY(frm->HasResults(kBler));
  QVERIFY(fakes_.messages.calls.empty());
  QVERIFY(fakes_.opener.opened.isEmpty());
  QVERIFY(frm->StatusText(0).startsWith(QStringLiteral("Unable to create file ! Result.txt: ")));
  if (folder) {
    QVERIFY(QFileInfo(QStringLiteral("Result.txt")).isDir());
  } else {
    QCOMPARE(frm->StatusText(0), QStringLiteral("Unable to create file ! Result.txt: File too large"));
    QFile old(QStringLiteral("Result.txt"));
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), before);
  }
  // No file was left beside it.
  QCOMPARE(QDir().entryList({QStringLiteral("Result*")}, QDir::AllEntries | QDir::Hidden),
           QStringList{QStringLiteral("Result.txt")});
}

void RunControlTest::reportInAFolderThatAllowsNoNewFile_data() {
  QTest::addColumn<qint64>("room");       // bytes left on the disc
  QTest::addColumn<qint64>("emulated");   // the file size limit where the disc is no real one
  QTest::addColumn<bool>("written");
  QTest::newRow("room for it: written in place") << qint64(32768) << qint64(RLIM_INFINITY) << true;
  QTest::newRow("a full disc: the old report stays") << qint64(0) << qint64(40) << false;
}

// The report is written in place where no new file may be made beside it, and only where
// it surely fits: on a full disc the old report stays whole, and the status bar says why.
void RunControlTest::reportInAFolderThatAllowsNoNewFile() {
  QFETCH(qint64, room);
  QFETCH(qint64, emulated);
  QFETCH(bool, written);
  const CrampedFolder folder(dir_->path());
  QVERIFY(folder.Ready());
  if (!folder.RealDisc()) qInfo("no disc of its own may be mounted here: a file size limit stands in");
  auto frm = Start(CdWriter(), CdErrors());
  frm->ShowReport = true;
  UseLbaRange(*frm, kBler, QStringLiteral("0"), QStringLiteral("1770"));
  const QByteArray before = "the report of last week\r\n";
  QVERIFY(folder.PutFile(QStringLiteral("Result.txt"), before));
  QVERIFY(folder.Fill(room));
  QVERIFY(QDir::setCurrent(folder.Path()));
  bool ran = false;
  {
    const CrampedFolder::Acting acting(folder, static_cast<rlim_t>(emulated));
    ran = RunTest(*frm);
  }
  QVERIFY(QDir::setCurrent(dir_->path()));
  QVERIFY(ran);
  ExpectIdle(*frm);
  QVERIFY(fakes_.messages.calls.empty());
  const QByteArray after = ReadFile(folder.Path() + QStringLiteral("/Result.txt"));
  if (written) {
    QVERIFY(after.startsWith("Date "));
    QCOMPARE(frm->StatusText(0), QStringLiteral("Done."));
    QCOMPARE(fakes_.opener.opened, QStringList{QStringLiteral("Result.txt")});
  } else {
    QCOMPARE(after, before);
    QCOMPARE(frm->StatusText(0),
             QStringLiteral("Unable to create file ! Result.txt: no room to rewrite it in place, "
                            "and no new file may be made beside it; the old file is kept as it was"));
    QVERIFY(fakes_.opener.opened.isEmpty());
  }
}

void RunControlTest::testThatRecordedNothingKeepsItsWordAndTheReport_data() {
  QTest::addColumn<simdrive::Profile>("drive");
  QTest::addColumn<simdrive::Profile>("disc");
  QTest::addColumn<int>("page");
  QTest::addColumn<bool>("write");
  const simdrive::Profile cdNoVendor = LoadProfile("cdrw-drive", {{"os_refuses", "vendor"}});
  const simdrive::Profile dvdNoVendor = LoadProfile("dvd-writer", {{"os_refuses", "vendor"}});
  QTest::newRow("ATIP scan, the vendor commands refused") << cdNoVendor << CdBlank() << kAtip << false;
  QTest::newRow("ADIP scan, the vendor commands refused")
      << dvdNoVendor << LoadProfile("dvdplusr-blank") << kAtip << false;
  QTest::newRow("ATIP write scan of a written CD") << CdWriter() << LoadProfile("cdr-disc") << kAtip << true;
  QTest::newRow("CD scan, the vendor commands refused") << cdNoVendor << CdErrors() << kBler << false;
  QTest::newRow("DVD scan, the vendor commands refused") << dvdNoVendor << DvdPlusR() << kBler << false;
}

void RunControlTest::testThatRecordedNothingKeepsItsWordAndTheReport() {
  QFETCH(simdrive::Profile, drive);
  QFETCH(simdrive::Profile, disc);
  QFETCH(int, page);
  QFETCH(bool, write);
  auto frm = Start(drive, disc);
  frm->ShowReport = true;
  frm->pgFun->setCurrentIndex(page);
  UseLbaRange(*frm, page, QStringLiteral("0"), QStringLiteral("1770"));
  frm->chkWrite1->setChecked(write);
  const QByteArray before = "the report of the test before\r\n";
  {
    QFile report(QStringLiteral("Result.txt"));
    QVERIFY(report.open(QIODevice::WriteOnly));
    report.write(before);
  }
  // The figures of the test before.
  for (QLabel* l : {frm->lblCurC10, frm->lblTotC10, frm->lblSampling0, frm->lblCurC11, frm->lblTotC21})
    l->setText(QStringLiteral("77"));

  QVERIFY(RunTest(*frm));
  ExpectIdle(*frm);
  QVERIFY(!frm->HasResults(page));
  // The test's own last word stays; the charts' redraw does not end it on "Done.".
  QVERIFY(!frm->statuses.empty());
  QCOMPARE(frm->StatusText(0), QString::fromStdString(frm->statuses.back()));
  QVERIFY(frm->StatusText(0) != QStringLiteral("Done."));
  // No summary of nothing: the report of the test before stays, and none is opened.
  QFile report(QStringLiteral("Result.txt"));
  QVERIFY(report.open(QIODevice::ReadOnly));
  QCOMPARE(report.readAll(), before);
  QVERIFY(fakes_.opener.opened.isEmpty());
  // The figures describe the test's empty lists, not the test before.
  if (page == kBler) {
    QCOMPARE(frm->lblTotC10->text(), QStringLiteral("0"));
    QCOMPARE(frm->lblSampling0->text(), QStringLiteral("0"));
  } else {
    QCOMPARE(frm->lblTotC21->text(), QStringLiteral("0"));
  }
}

// ---------------------------------------------------------------------------------------
// The figures after each end: labels, Result.txt and the saved files

void RunControlTest::figuresReportAndFilesTellOneStory_data() {
  QTest::addColumn<simdrive::Profile>("drive");
  QTest::addColumn<simdrive::Profile>("disc");
  QTest::addColumn<int>("page");
  QTest::addColumn<bool>("write");
  QTest::addColumn<QString>("start");
  QTest::addColumn<QString>("end");
  QTest::addColumn<QString>("pifSum");  // the PI Sum is 8
  QTest::addColumn<TestEnd>("ending");
  const simdrive::Profile bd = LoadProfile("bd-writer", {{"measure_warmup_ms", "0"}});
  // Near the end of each range the pickup loses the track and lands a little past it, as
  // a drive does now and then: nothing it reads there belongs to the range.
  const simdrive::Profile cdDisc = LoadProfile("cdr-errors-disc", {{"track_slips", "5950:100"}});
  const simdrive::Profile bdDisc = LoadProfile(
      "bdr-disc", {{"ldc_base", "2.5"}, {"bis_base", "0.3"}, {"track_slips", "65400:200"}});
  const simdrive::Profile cdBlank = LoadProfile(
      "cdr-blank", {{"atip_base", "8"}, {"atip_cont_base", "4"}, {"track_slips", "1450:100"}});
  const simdrive::Profile adipDisc =
      LoadProfile("dvdplusr-adip-errors-blank", {{"track_slips", "2293740:40"}});
  const simdrive::Profile dvdBlank =
      LoadProfile("dvdplusr-blank", {{"atip_base", "0.4"}, {"atip_cont_base", "0.1"}});
  const struct {
    const char* name;
    simdrive::Profile drive, disc;
    int page;
    bool write;
    const char *start, *end, *pifSum;
  } scans[] = {
      {"CD", CdWriter(), cdDisc, kBler, false, "0", "1770", "1"},
      {"CD in a DVD-ROM drive", LoadProfile("dvdrom-drive", {{"measure_warmup_ms", "0"}}), cdDisc,
       kBler, false, "0", "1770", "1"},
      {"DVD, PI and PIF in one list", DvdWriter(), DvdPlusR(), kBler, false, "0", "8000", "8"},
      {"DVD, PI and PIF apart", DvdWriter(), DvdPlusR(), kBler, false, "0", "8000", "1"},
      // Across the end of layer 0 at 65536.
      {"DVD+R DL", DvdWriter(), SmallDvdPlusRDl(), kBler, false, "F000", "11000", "8"},
      {"BD", bd, bdDisc, kBler, false, "0", "10000", "1"},
      {"ATIP", CdWriter(), cdBlank, kAtip, false, "0", "5DC", "1"},
      {"ADIP", DvdWriter(), adipDisc, kAtip, false, "22F000", "230000", "1"},
      {"ATIP while writing", CdWriter(), CdBlank(), kAtip, true, "0", "5DC", "1"},
      {"ADIP while writing", DvdWriter(), dvdBlank, kAtip, true, "0", "1000", "1"},
  };
  const struct {
    const char* name;
    TestEnd ending;
  } ends[] = {{"done", TestEnd::kDone}, {"stopped", TestEnd::kStopped}, {"failed", TestEnd::kFailed}};
  for (const auto& scan : scans)
    for (const auto& e : ends)
      QTest::addRow("%s, %s", scan.name, e.name)
          << scan.drive << scan.disc << scan.page << scan.write << scan.start << scan.end
          << scan.pifSum << e.ending;
}

void RunControlTest::figuresReportAndFilesTellOneStory() {
  QFETCH(simdrive::Profile, drive);
  QFETCH(simdrive::Profile, disc);
  QFETCH(int, page);
  QFETCH(bool, write);
  QFETCH(QString, start);
  QFETCH(QString, end);
  QFETCH(QString, pifSum);
  QFETCH(TestEnd, ending);
  auto frm = Start(drive, disc);
  frm->pgFun->setCurrentIndex(page);
  UseLbaRange(*frm, page, start, end);
  frm->chkWrite1->setChecked(write);
  frm->chkRTChart1->setChecked(false);
  frm->txtPISum0->SetText(QStringLiteral("8"));
  frm->txtPOSum0->SetText(pifSum);
  // A spike removed from the charts is a choice the user makes; here every bar stays.
  frm->chkRmvSP0->setChecked(false);
  const bool bler = page == kBler;
  auto records = [&] { return RecordsOf(*frm, page); };
  bool acted = false;
  frm->onLabel = [&](LabelId, const std::string&) {
    if (acted || ending == TestEnd::kDone || records() < 3) return;
    acted = true;
    if (ending == TestEnd::kStopped)
      frm->cmdStopTest->click();
    else
      FailTheDrive();
  };
  QVERIFY(RunTest(*frm));
  QCOMPARE(acted, ending != TestEnd::kDone);
  const char* endText = ending == TestEnd::kDone ? "Done." : ending == TestEnd::kStopped ? "Cancelled." : "Transport failure";
  QCOMPARE(frm->statuses.back(), std::string(endText));
  QCOMPARE(frm->StatusText(0), QString::fromLatin1(endText));
  QVERIFY(records() >= 3);
  if (ending == TestEnd::kDone) QVERIFY2(records() >= 15, "the scan ran to the end of its range");

  // The saved files.
  const QString csv = dir_->filePath(QStringLiteral("disc.csv"));
  SaveAs(*frm, csv, kFilterCsv);
  QVERIFY(fakes_.messages.calls.empty());
  const bool bd = bler && frm->BlerParams.MediaType >= 26 && frm->BlerParams.MediaType <= 28;
  const bool apart = bler && frm->BlerParams.IsDvd && !bd && !frm->PiEqualsPif;
  FileMetric metrics[2];
  if (apart) {
    metrics[0] = MetricOf(CsvRows(dir_->filePath(QStringLiteral("PI_disc.csv"))), 1);
    metrics[1] = MetricOf(CsvRows(dir_->filePath(QStringLiteral("PO_disc.csv"))), 1);
  } else {
    const QList<QList<int64_t>> rows = CsvRows(csv);
    metrics[0] = MetricOf(rows, 1, !bler);
    metrics[1] = MetricOf(rows, 2);
  }
  QCOMPARE(size_t(metrics[0].records + (apart ? metrics[1].records : 0)), records());
  // The raw data file holds the same records, one line each in each metric's section.
  if (bler) {
    const QString raw = dir_->filePath(QStringLiteral("disc.raw"));
    SaveAs(*frm, raw, kFilterRaw);
    QList<QByteArray> sections = ReadFile(raw).split('[');
    QCOMPARE(sections.size(), qsizetype(4));  // "", SETTINGS, and the two metrics
    QCOMPARE(sections[2].count('='), qsizetype(metrics[0].records));
    QCOMPARE(sections[3].count('='), qsizetype(metrics[1].records));
  }

  // The labels and Result.txt.
  const QMap<QString, QString> report = ReportValues();
  QVERIFY(!report.isEmpty());
  QLabel* const names[2] = {bler ? frm->lblStatusC10 : frm->lblStatusC11,
                            bler ? frm->lblStatusC20 : frm->lblStatusC21};
  QLabel* const shown[2][3] = {
      {bler ? frm->lblCurC10 : frm->lblCurC11, bler ? frm->lblAvgC10 : frm->lblAvgC11,
       bler ? frm->lblTotC10 : frm->lblTotC11},
      {bler ? frm->lblCurC20 : frm->lblCurC21, bler ? frm->lblAvgC20 : frm->lblAvgC21,
       bler ? frm->lblTotC20 : frm->lblTotC21}};
  for (int m = 0; m < 2; ++m) {
    const QString name = names[m]->text();
    const FileMetric& file = metrics[m];
    const QString max = shown[m][0]->text(), average = shown[m][1]->text(), total = shown[m][2]->text();
    QCOMPARE(report.value(name + QStringLiteral(" Max")), max);
    QCOMPARE(report.value(name + QStringLiteral(" Average")), average);
    QCOMPARE(report.value(name + QStringLiteral(" Total")), total);
    const bool percent = !bler && m == 0;
    QCOMPARE(max, percent ? QString::fromStdString(FormatFixed(file.max, 3, 1))
                          : QString::number(int64_t(file.max)));
    QCOMPARE(total, QString::number(file.total));
    const double mean = file.records ? double(file.total) / double(file.records) : 0.0;
    QVERIFY2(std::abs(average.toDouble() - mean) < 0.0051,
             qPrintable(name + QStringLiteral(" average ") + average + QStringLiteral(" of ") +
                        QString::number(file.total) + QStringLiteral(" / ") + QString::number(file.records)));
  }

  // Every record lies in the range, and the range line ends where the last one is.
  const int64_t first = std::min(metrics[0].firstLba, apart ? metrics[1].firstLba : metrics[0].firstLba);
  const int64_t last = std::max(metrics[0].lastLba, apart ? metrics[1].lastLba : metrics[0].lastLba);
  QVERIFY2(first >= int64_t(start.toUInt(nullptr, 16)), qPrintable(QString::number(first, 16)));
  QVERIFY2(last <= int64_t(end.toUInt(nullptr, 16)), qPrintable(QString::number(last, 16)));
  const QString reached = (bler ? frm->lblCurPos0 : frm->lblCurPos1)->text();
  QVERIFY(report.value(QStringLiteral("Test range")).endsWith(QStringLiteral(" - ") + reached));
  bool parsed = false;
  int64_t reachedLba = 0;
  if (reached.contains(QLatin1Char('(')))
    reachedLba = reached.section(QLatin1Char('('), 1).chopped(2).toLongLong(&parsed, 16);
  else if (reached.endsWith(QLatin1Char('h')))
    reachedLba = reached.chopped(1).toLongLong(&parsed, 16);
  else
    reachedLba = reached.toLongLong(&parsed, 10);
  QVERIFY(parsed);
  QCOMPARE(reachedLba, last);

  // The counters of an error-rate scan: every measured reading is a measured record of a
  // CD or BD, and of the PIF list of a DVD whose PIF windows are one ECC block.
  if (bler) {
    QCOMPARE(frm->lblSampling0->text(), QString::number(frm->SamplingCount));
    QCOMPARE(frm->lblErrors0->text(), QString::number(frm->ErrorCount));
    if (frm->BlerParams.IsDvd) {
      QCOMPARE(report.value(QStringLiteral("Sampling count")), frm->lblSampling0->text());
      QCOMPARE(report.value(QStringLiteral("Errors")), frm->lblErrors0->text());
    }
    const int64_t measured = apart ? metrics[1].measured : metrics[0].measured;
    if (!frm->BlerParams.IsDvd || bd || apart)
      QCOMPARE(int64_t(frm->SamplingCount), measured);
  }
}

// ---------------------------------------------------------------------------------------
// While a test runs, and after a drive change

// A label as it draws itself now, on white.
QImage Drawn(QWidget* label) {
  QImage picture(label->size(), QImage::Format_ARGB32_Premultiplied);
  picture.fill(Qt::white);
  label->render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
  return picture;
}

// The label drawn by an enabled twin: the same text, font, frame, palette and size.
QImage DrawnEnabled(const QLabel* label) {
  QLabel twin;
  twin.setText(label->text());
  twin.setFont(label->font());
  twin.setPalette(label->palette());
  twin.setFrameStyle(label->frameStyle());
  twin.setAlignment(label->alignment());
  twin.setIndent(label->indent());
  twin.setMargin(label->margin());
  twin.setContentsMargins(label->contentsMargins());
  twin.resize(label->size());
  return Drawn(&twin);
}

// The live figures of each page, as the tests write them.
QList<QLabel*> LiveFigures(const TfrmMain& f, int page) {
  const int first = page == kBler ? int(LabelId::lblCurC10)
                                  : page == kAtip ? int(LabelId::lblCurC11) : int(LabelId::lblProgress2);
  const int last = page == kBler ? int(LabelId::lblErrors0)
                                 : page == kAtip ? int(LabelId::lblProgress1) : int(LabelId::lblLTLAvg);
  QList<QLabel*> labels;
  for (int id = first; id <= last; ++id)
    if (QLabel* l = f.Label(LabelId(id)); l->isVisibleTo(l->window())) labels << l;
  return labels;
}

void RunControlTest::liveFiguresStayReadableWhileTheSettingsAreLocked_data() {
  QTest::addColumn<simdrive::Profile>("drive");
  QTest::addColumn<simdrive::Profile>("disc");
  QTest::addColumn<int>("page");
  QTest::newRow("BLER") << CdWriter() << CdErrors() << kBler;
  QTest::newRow("ATER/ADER") << CdWriter() << CdBlank() << kAtip;
  QTest::newRow("Performance") << DvdWriter() << SmallDvdPlusR() << kPerf;
}

void RunControlTest::liveFiguresStayReadableWhileTheSettingsAreLocked() {
  QFETCH(simdrive::Profile, drive);
  QFETCH(simdrive::Profile, disc);
  QFETCH(int, page);
  auto frm = Start(drive, disc);
  frm->show();
  frm->pgFun->setCurrentIndex(page);
  frm->chkWrite1->setChecked(false);
  UseLbaRange(*frm, page, QStringLiteral("0"), page == kAtip ? QStringLiteral("5DC") : QStringLiteral("1770"));
  const QList<QLabel*> figures = LiveFigures(*frm, page);
  QVERIFY(figures.size() >= 3);
  // Midway through the test: how each figure is drawn, and what the user can change.
  bool checked = false;
  QString rangeEnd;
  bool msfChosen = true;
  const LabelId progress = page == kBler ? LabelId::lblProgress0
                          : page == kAtip ? LabelId::lblProgress1 : LabelId::lblProgress2;
  frm->onLabel = [&](LabelId label, const std::string&) {
    if (checked || label != progress || !frm->HasResults(page)) return;
    checked = true;
    // Each figure is drawn as an enabled label draws it, not in the grey of a disabled one.
    for (QLabel* l : figures) {
      QVERIFY(!l->isEnabled());
      QVERIFY2(Drawn(l) == DrawnEnabled(l), qPrintable(l->objectName() + QStringLiteral(" ") + l->text()));
    }
    SpinEdit* end = page == kAtip ? frm->txtLBAE1 : frm->txtLBAE0;
    TypeInto(end, QStringLiteral("FFFF"));
    rangeEnd = end->Text();
    QRadioButton* msf = page == kAtip ? frm->optMSFMode1 : frm->optMSFMode0;
    QTest::mouseClick(msf, Qt::LeftButton);
    msfChosen = msf->isChecked();
  };
  QVERIFY(RunTest(*frm, page == kPerf ? frm->cmdTxRate : nullptr));
  QVERIFY(checked);
  // The settings did not change.
  QCOMPARE(rangeEnd, page == kAtip ? QStringLiteral("5DC") : QStringLiteral("1770"));
  QVERIFY(!msfChosen);
}

void RunControlTest::resultsKeepTheirCaptionsAfterADriveChange_data() {
  QTest::addColumn<simdrive::Profile>("disc");  // in the CD writer
  QTest::addColumn<int>("page");
  QTest::addColumn<bool>("tested");             // the page shows results of a test
  QTest::addColumn<QStringList>("captions");    // the results' names and titles, then the DVD's
  QTest::addColumn<QStringList>("dvdCaptions");
  const QStringList cdBler = {"C1", "C2", "C1", "C2"}, dvdBler = {"PI", "PIF", "PI", "PIF"};
  QTest::newRow("BLER, CD results") << CdErrors() << kBler << true << cdBler << dvdBler;
  QTest::newRow("BLER, no results yet") << CdErrors() << kBler << false << dvdBler << dvdBler;
  QTest::newRow("ATER/ADER, CD results") << CdBlank() << kAtip << true
                                         << QStringList{"ATER", "Cont.", "ATER %", "Cont. ATER"}
                                         << QStringList{"ADER", "Cont.", "ADER %", "Cont. ADER"};
  QTest::newRow("Performance, a CD's line")
      << LoadProfile("cdr-disc", {{"blocks", "20000"}, {"tracks", "1:0:20000"}}) << kPerf << true
      << QStringList{"CD Transfer Rate", "100", "60"} << QStringList{"DVD Transfer Rate", "200", "18"};
}

void RunControlTest::resultsKeepTheirCaptionsAfterADriveChange() {
  QFETCH(simdrive::Profile, disc);
  QFETCH(int, page);
  QFETCH(bool, tested);
  QFETCH(QStringList, captions);
  QFETCH(QStringList, dvdCaptions);
  QVERIFY(simdrive::AddDrive(CdWriter(), disc));
  QVERIFY(simdrive::AddDrive(DvdWriter(), LoadProfile("dvdplusr-blank", {{"capacity", "65536"}})));
  auto frm = std::make_unique<ObservedWindow>();
  QVERIFY(!frm->StartFailed());
  frm->pgFun->setCurrentIndex(page);
  frm->chkWrite1->setChecked(false);
  auto shown = [&] {
    if (page == kPerf)
      return QStringList{frm->chPERF->Title().join(QLatin1Char('\n')),
                         QString::number(frm->chPERF->BottomAxis().Maximum()),
                         QString::number(frm->chPERF->LeftAxis().Maximum())};
    const bool bler = page == kBler;
    return QStringList{(bler ? frm->lblStatusC10 : frm->lblStatusC11)->text(),
                       (bler ? frm->lblStatusC20 : frm->lblStatusC21)->text(),
                       (bler ? frm->chBLER1 : frm->chATIP1)->Title().join(QLatin1Char('\n')),
                       (bler ? frm->chBLER2 : frm->chATIP2)->Title().join(QLatin1Char('\n'))};
  };
  if (tested) {
    UseLbaRange(*frm, page, QStringLiteral("0"), page == kAtip ? QStringLiteral("5DC") : QStringLiteral("1770"));
    QVERIFY(RunTest(*frm, page == kPerf ? frm->cmdTxRate : nullptr));
    QVERIFY(frm->HasResults(page));
  }
  const int bars = page == kBler ? frm->BLERSeries1->Count()
                                 : page == kAtip ? frm->ATIPSeries1->Count() : frm->PERFSeries->Count();

  // The user chooses the DVD writer in the drive box.
  frm->cboDrives->setFocus();
  QTest::keyClick(frm->cboDrives, Qt::Key_Down);
  QCOMPARE(frm->cboDrives->currentIndex(), 1);
  QVERIFY(frm->StatusText(1).startsWith(QStringLiteral("(22) ")));
  QCOMPARE(frm->cboSpeed0->count(), 8);  // the settings follow the disc
  // The results stay, under their own captions.
  QCOMPARE(shown(), captions);
  QCOMPARE(page == kBler ? frm->BLERSeries1->Count()
                         : page == kAtip ? frm->ATIPSeries1->Count() : frm->PERFSeries->Count(),
           bars);

  // The next test on the new disc names its own.
  frm->onStatus = [&](const std::string&) { frm->cmdStopTest->click(); };
  if (page != kPerf) frm->chkWrite1->setChecked(false);
  UseLbaRange(*frm, page, QStringLiteral("0"), QStringLiteral("1000"));
  QVERIFY(RunTest(*frm, page == kPerf ? frm->cmdTxRate : nullptr));
  QCOMPARE(shown(), dvdCaptions);
}

// ---------------------------------------------------------------------------------------
// Closing

void RunControlTest::closingDuringEachPagesTest_data() {
  QTest::addColumn<simdrive::Profile>("drive");
  QTest::addColumn<simdrive::Profile>("disc");
  QTest::addColumn<int>("page");
  QTest::addColumn<QString>("atStatus");  // close once the test shows this
  QTest::addColumn<bool>("runsAtClose");  // the test is sure to run still when closed
  QTest::newRow("CD scan") << CdWriter() << CdErrors() << kBler << "Scanning ..." << true;
  QTest::newRow("DVD scan") << DvdWriter() << DvdPlusR() << kBler << "Scanning ..." << true;
  QTest::newRow("ATIP scan") << CdWriter() << CdBlank() << kAtip << "Scanning ..." << true;
  QTest::newRow("performance test") << DvdWriter() << DvdPlusR() << kPerf << "Testing ..."
                                    << true;
}

void RunControlTest::closingDuringEachPagesTest() {
  QFETCH(simdrive::Profile, drive);
  QFETCH(simdrive::Profile, disc);
  QFETCH(int, page);
  QFETCH(QString, atStatus);
  QFETCH(bool, runsAtClose);
  auto frm = Start(drive, disc);
  frm->pgFun->setCurrentIndex(page);
  UseLbaRange(*frm, page, QStringLiteral("0"), QStringLiteral("FFFF"));
  frm->chkWrite1->setChecked(false);
  bool seen = false;
  frm->onStatus = [&](const std::string& text) { seen |= text == atStatus.toStdString(); };
  frm->cmdStartTest->click();
  QVERIFY(frm->TestRunning());
  // The user closes the window from the event loop, never from inside a hand-back.
  RunEventsUntil([&] { return seen || !frm->TestRunning(); });

  const bool running = frm->TestRunning();
  QVERIFY(running || !runsAtClose);
  QVERIFY(frm->close());
  QVERIFY(!frm->TestRunning());
  QVERIFY(frm->Device);
  // Closing is not the end of a test: no report, no sound.
  if (running) {
    QVERIFY(!QFile::exists(QStringLiteral("Result.txt")));
    QVERIFY(fakes_.sound.played.isEmpty());
  }
  frm.reset();
  QCOMPARE(kOs.RegReadInt(kSection, "LAST_DRIVE", 7), 0u);
}

// ---------------------------------------------------------------------------------------
// The completion sound

void RunControlTest::completionSoundThatCrashesLeavesTheWindowRunning() {
  // The real sound player, its media stack crashing as it starts to play.
  const BrokenMediaStack broken(dir_->path());
  ui::ChildSoundPlayer player;
  const ui::ScopedServices realSound(ui::Services{.sound = &player});
  const QString sound = dir_->filePath(QStringLiteral("done.wav"));
  QFile file(sound);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write("RIFF, or so it says");
  file.close();
  kOs.RegWriteString(kSection, "ScanDone_SoundFile", sound.toStdString());
  auto frm = Start(CdWriter(), CdErrors());
  UseLbaRange(*frm, kBler, QStringLiteral("0"), QStringLiteral("1770"));

  QVERIFY(RunTest(*frm));
  const std::optional<ui::ChildSoundPlayer::ChildEnd> end = player.WaitForChild(60000);
  QVERIFY2(end.has_value(), "no sound player was started, or it did not end");
#if defined(__SANITIZE_ADDRESS__)
  QVERIFY(end->crashed || end->exitCode != ui::kSoundPlayed);
#else
  QVERIFY(end->crashed);
#endif
  // The window lives on with its results and report, and runs the next test.
  ExpectIdle(*frm);
  QCOMPARE(frm->lstCD->size(), size_t(80));
  QCOMPARE(ReportLabels().value(0), QStringLiteral("Date"));
  QVERIFY(RunTest(*frm));
  ExpectIdle(*frm);
  QCOMPARE(frm->StatusText(0), QStringLiteral("Done."));
}

void RunControlTest::aStalledWindowSamplesLessButMarksNothing_data() {
  QTest::addColumn<simdrive::Profile>("drive");
  QTest::addColumn<simdrive::Profile>("disc");
  QTest::addColumn<QString>("start");
  QTest::addColumn<QString>("end");
  // At the drives' top speed a 70 ms stall passes 252 sectors of a CD (the CD writer reads
  // at its top speed at the outside of the disc), more than the 225 a CD reading may lie
  // past the one before, and 757 of a DVD.
  QTest::newRow("CD-R at 48X") << CdWriter() << LoadProfile("cdr-disc", {{"c1_base", "36"}})
                               << QStringLiteral("52F70") << QStringLiteral("56A20");
  QTest::newRow("DVD+R at 16X") << DvdWriter() << DvdPlusR() << QStringLiteral("0")
                                << QStringLiteral("EA60");
}

void RunControlTest::aStalledWindowSamplesLessButMarksNothing() {
  QFETCH(simdrive::Profile, drive);
  QFETCH(simdrive::Profile, disc);
  QFETCH(QString, start);
  QFETCH(QString, end);
  // The drive's time runs with the real clock here, as in the program started on
  // simulated drives: while the window keeps the scan waiting, the disc turns on.
  platform::UseSimulatedTime(true, /*followRealClock=*/true);
  auto frm = Start(drive, disc);
  UseLbaRange(*frm, kBler, start, end);
  frm->cboSpeed0->setCurrentIndex(0);  // "Max"
  // A window being dragged, or a busy desktop: now and then the window takes a
  // hand-back of the scan 70 ms late.
  int progressWrites = 0, stalls = 0;
  frm->onLabel = [&](LabelId label, const std::string&) {
    if (label != LabelId::lblProgress0 || ++progressWrites % 8 != 0) return;
    ++stalls;
    std::this_thread::sleep_for(std::chrono::milliseconds(70));
  };

  QVERIFY(RunTest(*frm));
  QCOMPARE(frm->statuses.back(), std::string("Done."));
  QVERIFY(stalls >= 3);
  // Fewer samples where the window stalled, none of them unreadable, no error.
  QCOMPARE(frm->ErrorCount, 0);
  size_t unreadable = 0, records = 0;
  for (const ErrorSampleList* list : {frm->lstCD.get(), frm->lstDvdPiPif.get()})
    for (const ErrorSample& r : *list) {
      ++records;
      unreadable += r.Value1 == SAMPLE_UNREADABLE;
    }
  for (const SplitErrorSampleList* list : {frm->lstDvdPi.get(), frm->lstDvdPif.get()})
    for (const SplitErrorSample& r : *list) {
      ++records;
      unreadable += r.Value == SAMPLE_UNREADABLE;
    }
  QVERIFY(records > 0);
  QCOMPARE(unreadable, size_t(0));
}

int main(int argc, char** argv) {
  ui::Application app(argc, argv);
  ui::SetUpFonts();
  RunControlTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "test_run_control.moc"
