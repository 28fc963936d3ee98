// Starting, stopping and finishing a test of the main window.
//
// Start prepares the active page's range, replaces its result lists, fills its
// parameter block, titles its figures and charts for the loaded disc and starts the
// page's thread with TestThreadDone as its end handler. Before it changes anything it
// checks the fields it reads as numbers and the range: a range, speed or sum field that
// holds none (and, before a DVD scan, a PI or PIF sum outside 1 to 32767) or an empty
// range refuses the start with a text in status panel 0 and the window back to idle.
// A refused start changes nothing else: the last results, their charts and figures and
// the fields stay as they were.
//
// The end handler runs on the main thread after the thread's last hand-back, in every
// case: it draws the page's charts (or, after a live-drawn ATER/ADER scan, fills in the
// maxima), returns the window to idle, takes back the "Write Transfer Rate" tick that a
// blank disc forced, writes the summary report when the test recorded anything and
// plays the completion sound.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QTabWidget>
#include <QToolButton>

#include <cmath>
#include <optional>

#include "drive/Support.h"
#include "engine/AtipThread.h"
#include "engine/BlerThread.h"
#include "engine/PerfThread.h"
#include "mainwindow/RefreshPacer.h"
#include "mainwindow/SpinEdit.h"
#include "mainwindow/chart/Chart.h"
#include "mainwindow/chart/Series.h"
#include "mainwindow/frmBrivel2.h"

namespace {

// While a test runs the window lays out and repaints its figures at most this often.
constexpr int kBusyRefreshMs = 25;

// Message keys of the refusals that have no key of their own in the range check.
constexpr int kMsgRangeError = 4;
constexpr int kMsgSpeedError = 50;
constexpr int kMsgSumError = 51;

// The speed a speed box asks for, in multiples of 1X: 0 (maximum) for its first line,
// whatever that line's text; else the line's text without its last character ("16x"
// gives 16). Nullopt when that is no number.
std::optional<float> SpeedOf(const QComboBox* box) {
  const int line = box->currentIndex();
  if (line == 0) return 0.0f;
  QString text = line < 0 ? QString() : box->itemText(line);
  text.chop(1);
  bool ok = false;
  const double speed = text.trimmed().toDouble(&ok);
  if (!ok || !std::isfinite(speed)) return std::nullopt;
  return static_cast<float>(speed);
}

// The decimal number a sum box holds; nullopt when it holds none.
std::optional<int64_t> SumOf(const SpinEdit* box) {
  bool ok = false;
  const qlonglong sum = box->Text().trimmed().toLongLong(&ok, 10);
  if (!ok) return std::nullopt;
  return sum;
}

bool SumFitsScan(int64_t sum) { return sum >= 1 && sum <= 32767; }

// A sum the scan does not use, held within the block's signed 16 bits.
int16_t AsSum(int64_t sum) {
  return static_cast<int16_t>(sum < -32768 ? -32768 : sum > 32767 ? 32767 : sum);
}

// The Performance page's end: lowered to a multiple of 32 and then by 32 more. An end
// below 32 would wrap around; it gives 0, which the range check refuses.
uint32_t PerfEndLba(uint32_t end) { return end < 32 ? 0 : end - end % 32 - 32; }

}  // namespace

// ---------------------------------------------------------------------------------------
// Handlers

void TfrmMain::ConnectRunHandlers() {
  connect(cmdStartTest, &QToolButton::clicked, this, &TfrmMain::cmdStartTestClick);
  connect(cmdRandSeek, &QToolButton::clicked, this, &TfrmMain::cmdRandSeekClick);
  connect(cmd13Seek, &QToolButton::clicked, this, &TfrmMain::cmd13SeekClick);
  connect(cmdFullSeek, &QToolButton::clicked, this, &TfrmMain::cmdFullSeekClick);
  connect(cmdLTLSeek, &QToolButton::clicked, this, &TfrmMain::cmdLTLSeekClick);
  connect(cmdTxRate, &QToolButton::clicked, this, &TfrmMain::cmdTxRateClick);
  connect(cmdSeekTest, &QToolButton::clicked, this, &TfrmMain::cmdSeekTestClick);
  // The live figures' containers (and the status bar's) lay out in the pacer's rounds.
  pacer_ = new RefreshPacer(this, kBusyRefreshMs);
  for (int id = 0; id <= static_cast<int>(LabelId::lblLTLAvg); ++id) {
    if (QLabel* label = Label(static_cast<LabelId>(id))) {
      pacer_->Watch(label->parentWidget());
      figureDesignTexts_.push_back(label->text());
    }
  }
  pacer_->Watch(statusPanels_[0]->parentWidget());
  // The figure and settings pages keep their size during a test; a tab widget repaints
  // all of itself whenever it lays out.
  pacer_->Hold(pgInfo);
  pacer_->Hold(pgSetting);
  // Any change is the user's (or the settings') choice; the forced tick marks itself
  // forced after it is set.
  connect(chkWrite2, &QCheckBox::toggled, this, [this] { perfWriteForced_ = false; });
}

void TfrmMain::cmdRandSeekClick() { StartPerfMode(ptmRandSeek); }
void TfrmMain::cmd13SeekClick() { StartPerfMode(ptm13Seek); }
void TfrmMain::cmdFullSeekClick() { StartPerfMode(ptmFullSeek); }
void TfrmMain::cmdLTLSeekClick() { StartPerfMode(ptmLTLSeek); }
void TfrmMain::cmdTxRateClick() { StartPerfMode(ptmTxRate); }
void TfrmMain::cmdSeekTestClick() { StartPerfMode(ptmSeekTest); }

void TfrmMain::StartPerfMode(PerfTestMode mode) {
  if (TestRunning()) return;
  PerfMode = mode;
  cmdStartTestClick();
}

// ---------------------------------------------------------------------------------------
// Start

void TfrmMain::cmdStartTestClick() {
  // One test at a time; the window is busy while one runs.
  if (TestRunning() || !Device) return;
  EnterBusyState();
  // Whatever ends the start without a thread (a refusal, a failure on the way) leaves
  // the window idle, never busy without a test.
  struct IdleUnlessStarted {
    TfrmMain* window;
    ~IdleUnlessStarted() {
      if (window->TestRunning() || !window->Busy()) return;
      window->PerfMode = ptmStartTest;
      window->EnterIdleState();
    }
  } idleUnlessStarted{this};

  switch (pgFun->currentIndex()) {
    case kPageBler:
      StartBlerTest();
      break;
    case kPageAtip:
      StartAtipTest();
      break;
    case kPagePerf:
      StartPerfTest();
      break;
    default:
      break;
  }
}

void TfrmMain::RefuseStart(const QString& text) { SetStatus(text); }

bool TfrmMain::TakeTestRange(int rangePage, bool perf, uint32_t* start, uint32_t* end) {
  // Preparing converts between the fields or measures the disc; a refused range puts
  // them back as they were.
  std::vector<std::pair<SpinEdit*, QString>> fields;
  for (SpinEdit* field : pgSetting->findChildren<SpinEdit*>()) fields.emplace_back(field, field->Text());
  const bool bler = rangePage == kPageBler;
  bool taken = (bler ? PrepareBlerRange() : PrepareAtipRange()) &&
               ReadRangeLbas(bler ? txtLBAS0 : txtLBAS1, bler ? txtLBAE0 : txtLBAE1, start, end);
  if (taken && perf) *end = PerfEndLba(*end);
  // Compared unsigned: a start before LBA 0 lies after every end.
  if (taken && *start < *end) return true;
  for (const auto& [field, text] : fields) field->SetText(text);
  RefuseStart(Msg(kMsgRangeError));
  return false;
}

void TfrmMain::ClearFigures(int page) {
  // The figures of the BLER page come first among the labels, then those of the
  // ATER/ADER page.
  const int first = page == kPageBler ? static_cast<int>(LabelId::lblCurC10)
                                      : static_cast<int>(LabelId::lblCurC11);
  const int last = page == kPageBler ? static_cast<int>(LabelId::lblErrors0)
                                     : static_cast<int>(LabelId::lblProgress1);
  for (int id = first; id <= last && id < static_cast<int>(figureDesignTexts_.size()); ++id)
    Label(static_cast<LabelId>(id))->setText(figureDesignTexts_[static_cast<size_t>(id)]);
}

void TfrmMain::StartBlerTest() {
  // The fields Start reads as numbers, checked before anything is replaced. The sums
  // must fit the scan only where the scan uses them, so the disc is asked first: the DVD
  // scans (DVD and HD DVD) read and sum PI and PIF over windows of the sums' sizes; the
  // other scans never use the sums.
  const int code = Device->GetMediaType();
  const DiscFamily family = FamilyOf(code);
  const std::optional<float> speed = SpeedOf(cboSpeed0);
  if (!speed) return RefuseStart(Msg(kMsgSpeedError));
  const std::optional<int64_t> piSum = SumOf(txtPISum0);
  const std::optional<int64_t> pifSum = SumOf(txtPOSum0);
  if (!piSum || !pifSum ||
      (family == DiscFamily::kDvd && (!SumFitsScan(*piSum) || !SumFitsScan(*pifSum))))
    return RefuseStart(Msg(kMsgSumError));
  uint32_t start = 0, end = 0;
  if (!TakeTestRange(kPageBler, false, &start, &end)) return;

  BlerParams = {};
  FreeCdSamples();
  FreeDvdSamples();
  FreeBdSamples();
  lstCD = std::make_unique<ErrorSampleList>();
  lstBD = std::make_unique<ErrorSampleList>();
  lstDvdPiPif = std::make_unique<ErrorSampleList>();
  lstDvdPi = std::make_unique<SplitErrorSampleList>();
  lstDvdPif = std::make_unique<SplitErrorSampleList>();
  BLERSeries1->Clear();
  BLERSeries2->Clear();

  BlerScanParams& p = BlerParams;
  p.IsDvd = code > 15;
  p.MediaType = static_cast<uint8_t>(code);
  p.Device = Device;
  p.RealtimeChart = 0;
  p.StartLba = start;
  p.EndLba = end;
  SamplingCount = 0;
  p.pSamplingCount = &SamplingCount;
  p.pErrorCount = &ErrorCount;
  p.Speed = *speed;
  p.PiSum = AsSum(*piSum);
  p.PiSum2 = AsSum(*piSum);
  p.PifSum = AsSum(*pifSum);
  PiEqualsPif = p.PiSum2 == p.PifSum;
  p.lstCD = lstCD.get();
  p.lstDvdPiPif = lstDvdPiPif.get();
  p.lstDvdPi = lstDvdPi.get();
  p.lstDvdPif = lstDvdPif.get();
  p.lstBD = lstBD.get();
  p.Bler1Color = static_cast<uint32_t>(Bler1Color);
  p.Bler2Color = static_cast<uint32_t>(Bler2Color);
  p.BlerErrorColor = static_cast<uint32_t>(BlerErrorColor);
  p.View = this;

  // The figures of the test before would stand beside the new, empty lists until the
  // scan writes its own.
  ClearFigures(kPageBler);
  lblCurMax0->setText(Msg(5));
  QString first = QStringLiteral("PI"), second = QStringLiteral("PIF");
  if (family == DiscFamily::kBd) {
    first = QStringLiteral("LDC");
    second = QStringLiteral("BIS");
  } else if (family == DiscFamily::kCd) {
    first = QStringLiteral("C1");
    second = QStringLiteral("C2");
  }
  lblStatusC10->setText(first);
  chBLER1->SetTitle({first});
  lblStatusC20->setText(second);
  chBLER2->SetTitle({second});

  RunTestThread(kPageBler, new BlerThread(dispatcher_, &BlerParams), code);
}

void TfrmMain::StartAtipTest() {
  const std::optional<float> speed = SpeedOf(cboSpeed1);
  if (!speed) return RefuseStart(Msg(kMsgSpeedError));
  uint32_t start = 0, end = 0;
  if (!TakeTestRange(kPageAtip, false, &start, &end)) return;

  AtipParams = {};
  FreeAtipSamples();
  lstAtip = std::make_unique<AtipSampleList>();
  ATIPSeries1->Clear();
  ATIPSeries2->Clear();

  AtipScanParams& p = AtipParams;
  const int code = Device->GetMediaType();
  p.IsDvd = code > 15;
  p.Device = Device;
  p.RealtimeChart = chkRTChart1->isChecked();
  p.WriteScan = chkWrite1->isChecked();
  p.StartLba = start;
  p.EndLba = end;
  p.Speed = *speed;
  p.lstAtip = lstAtip.get();
  p.Atip1Color = static_cast<uint32_t>(Atip1Color);
  p.Atip2Color = static_cast<uint32_t>(Atip2Color);
  p.AtipErrorColor = static_cast<uint32_t>(AtipErrorColor);
  p.View = this;

  ClearFigures(kPageAtip);
  lblCurMax1->setText(Msg(5));
  const QString name = p.IsDvd ? QStringLiteral("ADER") : QStringLiteral("ATER");
  lblStatusC11->setText(name);
  lblStatusC21->setText(QStringLiteral("Cont."));
  chATIP1->SetTitle({name + QStringLiteral(" %")});
  chATIP2->SetTitle({QStringLiteral("Cont. ") + name});

  RunTestThread(kPageAtip, new AtipThread(dispatcher_, &AtipParams), code);
}

void TfrmMain::StartPerfTest() {
  // A blank disc is tested by writing it, over the ATER/ADER page's (raw) range.
  const bool blank = Device->DiscIsBlank();
  uint32_t start = 0, end = 0;
  if (!TakeTestRange(blank ? kPageAtip : kPageBler, true, &start, &end)) return;

  PerfParams = {};
  const int code = Device->GetMediaType();
  // The runs that draw the transfer-rate line start it anew, under the title and axes of
  // the disc it is drawn for.
  if (PerfMode == ptmStartTest || PerfMode == ptmTxRate) {
    PERFSeries->Clear();
    ShowPerfChartFamily(code, code >= 16 ? Device->LayerCount() : 1);
  }

  PerfTestParams& p = PerfParams;
  p.StartLba = start;
  p.EndLba = end;
  if (blank) {
    p.WriteTest = 1;
    if (!chkWrite2->isChecked()) {
      chkWrite2->setChecked(true);
      perfWriteForced_ = true;
    }
  } else {
    p.WriteTest = chkWrite2->isChecked();
  }
  p.IsDvd = code > 15;
  p.Device = Device;
  p.Simulation = chkTestWrite->isChecked();
  p.PerfColor = static_cast<uint32_t>(PerfColor);
  p.View = this;
  p.Mode = PerfMode;

  RunTestThread(kPagePerf, new PerfThread(dispatcher_, &PerfParams), code);
}

// ---------------------------------------------------------------------------------------
// The running thread and its end

TestThread*& TfrmMain::ThreadOfPage(int page) {
  if (page == kPageAtip) return thAtip;
  if (page == kPagePerf) return thPerf;
  return thBler;
}

void TfrmMain::RunTestThread(int page, TestThread* thread, int discCode) {
  // What the test runs on and with, for its report and saved files; the thread has not
  // started yet, so the drive is the window's to ask.
  testRecords_[page] = RecordTest(page, discCode);
  testRecords_[page].ended = QDateTime();
  ThreadOfPage(page) = thread;
  perfRecorded_ = false;
  thread->SetOnTerminate([this](TestThread* ended) { TestThreadDone(ended); });
  pacer_->SetActive(true);
  thread->Resume();
  LastTestPage = page;
}

void TfrmMain::cmdStopTestClick() {
  if (TestThread* thread = ThreadOfPage(pgFun->currentIndex())) thread->Terminate();
}

void TfrmMain::StopTestAndWait() {
  if (!TestRunning()) return;
  for (TestThread* thread : {thBler, thAtip, thPerf})
    if (thread) thread->Terminate();
  dispatcher_.RunUntil([this] { return !TestRunning(); });
}

void TfrmMain::TestThreadDone(TestThread* thread) {
  // The page is the one whose thread this was; the pages cannot change during a test.
  int page = -1;
  for (int p : {kPageBler, kPageAtip, kPagePerf}) {
    if (ThreadOfPage(p) != thread) continue;
    ThreadOfPage(p) = nullptr;
    page = p;
  }
  if (!TestRunning()) pacer_->SetActive(false);
  // Closing is not the end of a test: the window is going away.
  if (closing_ || page < 0) return;

  // The redraw below shows texts of its own on the way; the test's last word (its end
  // text, a failure, "Cancelled.") is what stays in the status bar.
  const QString endText = StatusText(0);
  switch (page) {
    case kPageBler:
      lblCurMax0->setText(Msg(6));
      RedrawChart(kPageBler, true);
      RedrawChart(kPageBler, false);
      if (chkRmvSP0->isChecked()) RemoveSpike();
      break;
    case kPageAtip:
      lblCurMax1->setText(Msg(42));
      if (!chkRTChart1->isChecked()) {
        RedrawChart(kPageAtip, true);
        RedrawChart(kPageAtip, false);
      } else if (lstAtip) {
        ShowRealtimeAtipMaxima();
      }
      break;
    case kPagePerf:
      PerfMode = ptmStartTest;
      // The tick a blank disc forced was for that run only: the next disc is written
      // only when the user ticks the box himself.
      if (perfWriteForced_) chkWrite2->setChecked(false);
      break;
  }
  testRecords_[page].ended = QDateTime::currentDateTime();
  SetStatus(endText);
  EnterIdleState();
  // A test that recorded nothing has nothing to report: the previous report stays.
  if (page == kPagePerf ? perfRecorded_ : HasResults(page)) WriteSummaryReport(page);
  PlayScanDoneSound();
}

void TfrmMain::ShowRealtimeAtipMaxima() {
  // A reading that counted no units counts 0.0 (AtipPercent).
  float percent = 0;
  int32_t continuous = 0;
  for (const AtipSample& s : *lstAtip) {
    percent = std::max(percent, AtipPercent(s.Errors, s.Total));
    continuous = std::max(continuous, s.Continuous);
  }
  lblCurC11->setText(QString::fromStdString(FormatFixed(percent, 3, 1)));
  lblCurC21->setText(QString::number(continuous));
}

// ---------------------------------------------------------------------------------------
// Result lists

bool TfrmMain::HasResults(int page) const {
  auto any = [](const auto& list) { return list && !list->empty(); };
  switch (page) {
    case kPageBler:
      return any(lstCD) || any(lstBD) || any(lstDvdPiPif) || any(lstDvdPi) || any(lstDvdPif);
    case kPageAtip:
      return any(lstAtip);
    case kPagePerf:
      return PERFSeries && PERFSeries->Count() > 0;
    default:
      return false;
  }
}

void TfrmMain::FreeCdSamples() { lstCD.reset(); }
void TfrmMain::FreeBdSamples() { lstBD.reset(); }
void TfrmMain::FreeAtipSamples() { lstAtip.reset(); }

void TfrmMain::FreeDvdSamples() {
  lstDvdPiPif.reset();
  lstDvdPi.reset();
  lstDvdPif.reset();
}
