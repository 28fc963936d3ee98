// What the error-rate scans share: the choice of scan, the seeks, the end texts, the
// session table of a CD, where the disc's data ends, the pace of the drive, and the
// bookkeeping of readings held back. The scans themselves are in BlerThreadCd.cpp,
// BlerThreadDvd.cpp and BlerThreadBd.cpp.
#include "engine/BlerThread.h"

#include <algorithm>

#include "drive/AtapiDevice.h"
#include "drive/Support.h"
#include "engine/BlerThreadParts.h"
#include "engine/FailureText.h"
#include "engine/TestView.h"

namespace {

constexpr uint8_t kDriveKindDvdRom = 2;
// How much faster than its set speed or its fastest measured speed the drive is taken to
// read before a jump counts as a slip: a CAV drive speeds up outwards, and a speed
// figure is an average.
constexpr double kPaceMargin = 1.5;

}  // namespace

void GoBackLedger::Note(int64_t from, int64_t to) {
  zones_.push_back({from, std::max(to, from + 1), TimesAt(from) + 1});
}

int GoBackLedger::TimesAt(int64_t position) const {
  int times = 0;
  for (const Zone& z : zones_)
    if (z.from <= position && position < z.to) times = std::max(times, z.times);
  return times;
}

BlerThread::BlerThread(Dispatcher& dispatcher, const BlerScanParams* params)
    : DriveTestThread(dispatcher, params) {}

void BlerThread::RunTest() {
  driveKind_ = device_->GetDriveKind();
  if (mediaType_ >= 26 && mediaType_ <= 28)
    ScanBd();
  else if (mediaType_ > 15 && device_->LayerCount() == 1)
    ScanDvdSingleLayer();
  else if (mediaType_ > 15)
    ScanDvdDualLayer();
  else if (driveKind_ == kDriveKindDvdRom)
    ScanCdOnDvdRom();
  else
    ScanCd();
}

// ---------------------------------------------------------------------------------
// Shared steps

void BlerThread::ResetStats() {
  stats_ = ScanStats{};
  // The label refresh of the DVD figures: 8 / sum x 5 calls. A sum of 0 or less (an
  // empty field) counts as 1, so that nothing divides by zero.
  auto interval = [](int16_t sum) {
    const int s = sum > 0 ? sum : 1;
    return static_cast<int32_t>(8.0 / s * 5);
  };
  stats_.RefreshInterval = {5, interval(params_.PiSum2), interval(params_.PifSum)};
  if (params_.pSamplingCount) *params_.pSamplingCount = 0;
  if (params_.pErrorCount) *params_.pErrorCount = 0;
}

bool BlerThread::SetScanSpeed(int family) {
  return TestThread::SetScanSpeed(*device_, params_.Speed, family);
}

bool BlerThread::SeekLba(uint32_t lba) {
  if (mediaType_ > 15 || driveKind_ == kDriveKindDvdRom) return device_->Seek10(lba);
  // The measurement follows the pickup only after it has settled: come at the target
  // from both sides before the last seek.
  auto seek = [this](uint32_t target) {
    const int l = static_cast<int>(target);
    return device_->VendorSeekMsf(static_cast<uint8_t>(ToBcd(LbaToMin(l))),
                                  static_cast<uint8_t>(ToBcd(LbaToSec(l))),
                                  static_cast<uint8_t>(ToBcd(LbaToFrame(l))));
  };
  // Within 150 sectors of the end of the disc there is nothing to come from beyond: the
  // drive refuses that seek as out of range, and the pickup comes from below only.
  auto seekFromBeyond = [&] { return seek(lba + 150) || device_->SenseIs(0x05, 0x21, 0x00); };
  if (lba >= 150) return seek(lba) && seek(lba - 150) && seekFromBeyond() && seek(lba);
  return seek(lba) && seekFromBeyond() && seek(lba);
}

BlerThread::ScanEnd BlerThread::Fail() {
  failure_ = TestFailureText(*device_);
  return ScanEnd::kFailed;
}

BlerThread::ScanEnd BlerThread::FailWith(const std::string& text) {
  failure_ = text;
  return ScanEnd::kFailed;
}

bool BlerThread::MediumGone() const {
  // Not ready (the tray opened, the disc stopped) or a unit attention (the disc was
  // changed, the drive reset): what follows would not be this disc's measurement.
  return device_->LastStatus()->outcome == kOutcomeCheckCondition &&
         (device_->SenseKeyIs(0x02) || device_->SenseKeyIs(0x06));
}

void BlerThread::ShowEndText(ScanEnd end) {
  // A scan that ran to its end without one reading that gave a sample did not measure
  // the disc, whatever it marked.
  if (end != ScanEnd::kStopped && end != ScanEnd::kFailed && !Terminated() && measured_ == 0)
    end = FailWith(kNoSampleText);
  TestThread::ShowEndText(params_.View, end == ScanEnd::kFailed, failure_);
}

void BlerThread::CountSample() {
  ++measured_;
  blindGoBacks_ = 0;
  if (params_.pSamplingCount) ++*params_.pSamplingCount;
}

void BlerThread::CountError() {
  if (params_.pErrorCount) ++*params_.pErrorCount;
}

int64_t BlerThread::DataEnd() {
  if (dataEnd_) return *dataEnd_;
  // The sense that brought us here is kept for the scan's own use: these queries only
  // read the drive's records of the disc.
  const CommandStatus kept = *device_->LastStatus();
  int64_t end = 0;
  if (const int blank = device_->LastTrackIfBlankAppendable(); blank > 1) {
    // A disc left open: its data ends where the last recorded track does.
    end = static_cast<int64_t>(device_->TrackStart(blank - 1)) + device_->TrackSize(blank - 1);
  } else if (device_->ReadCapacity()) {
    end = static_cast<int64_t>(device_->GetBe32(0)) + 1;
  }
  device_->RestoreLastStatus(kept);
  dataEnd_ = end;
  return end;
}

bool BlerThread::AtEndOfData(int64_t position, int64_t span) {
  if (!EndOfReadableData(*device_)) return false;
  const int64_t end = DataEnd();
  return end > 0 && position + span >= end;
}

// ---------------------------------------------------------------------------------
// The pace of the drive

double BlerThread::ReadRate(double sectorsPerX, double topRate) const {
  const double set = params_.Speed > 0 ? static_cast<int>(params_.Speed) * sectorsPerX : 0;
  // A speed figure is KB/s at 2 KB a sector.
  const double measured = fastestSpeed_ / 2.0;
  const double rate = std::max(set, measured);
  return rate > 0 ? rate : topRate;
}

bool BlerThread::ExplainedByTime(int64_t sectors, double seconds, double sectorsPerX,
                                 double topRate, int64_t slack) const {
  // Without a counter there is no time to go by: every jump counts as the host's.
  if (!paceWatch_.HasCounter()) return true;
  return static_cast<double>(sectors) <= seconds * ReadRate(sectorsPerX, topRate) * kPaceMargin +
                                             static_cast<double>(slack);
}

double BlerThread::PaceClock() { return static_cast<double>(paceWatch_.Elapsed()); }

double BlerThread::ReadingSpan(double started) {
  const double span = PaceClock() - lastReadingStart_;
  lastReadingStart_ = started;
  return span;
}

void BlerThread::NoteLanding() { lastReadingStart_ = PaceClock(); }

void BlerThread::NoteSpeed(float kbPerSecond) { fastestSpeed_ = std::max(fastestSpeed_, kbPerSecond); }

// ---------------------------------------------------------------------------------
// Session table

void BlerThread::BuildSessionTable() {
  sessions_.fill(SessionEntry{});
  if (!device_->WaitReady(60, 300, [this] { return Terminated(); })) return;
  int count = device_->SessionCount();
  if (!device_->LastSessionComplete()) --count;  // an open last session is not measured
  // A failed query (0, then -1) or a count beyond the table leaves no gaps to skip.
  if (count < 0 || count > kMaxSessions) count = 0;
  sessionCount_ = static_cast<uint32_t>(count);
  if (count == 1) return;
  for (int n = 1; n <= count; ++n) {
    SessionEntry& e = sessions_[n - 1];
    const int start = device_->SessionStartLba(n);
    const int end = start + device_->SessionLength(n);
    if (end <= start) {
      // The session's place could not be read (a drive that refuses the full TOC): with
      // no table every position is measured, where empty sessions would end every pass
      // at its first reading.
      sessions_.fill(SessionEntry{});
      sessionCount_ = 0;
      return;
    }
    e = SessionEntry{LbaToMin(start), LbaToSec(start), LbaToFrame(start), start,
                     LbaToMin(end),   LbaToSec(end),   LbaToFrame(end),   end};
  }
}

bool BlerThread::InSession(uint32_t lba) const {
  if (sessionCount_ < 2) return true;
  for (uint32_t i = 0; i < sessionCount_; ++i) {
    const SessionEntry& e = sessions_[i];
    if (static_cast<uint32_t>(e.StartLba) <= lba && lba <= static_cast<uint32_t>(e.EndLba))
      return true;
  }
  return false;
}

uint32_t BlerThread::NextSessionStart(uint32_t lba) const {
  for (uint32_t i = 0; i + 1 < sessionCount_; ++i) {
    const uint32_t end = static_cast<uint32_t>(sessions_[i].EndLba);
    const uint32_t next = static_cast<uint32_t>(sessions_[i + 1].StartLba);
    if (end <= lba && next >= lba) return next;
  }
  return 0;
}

uint32_t BlerThread::SessionOfLba(uint32_t lba) const {
  for (uint32_t i = 0; i < sessionCount_; ++i) {
    const SessionEntry& e = sessions_[i];
    if (static_cast<uint32_t>(e.StartLba) <= lba && lba <= static_cast<uint32_t>(e.EndLba))
      return i + 1;
  }
  return 0;
}

uint32_t BlerThread::SessionStart(uint32_t n) const {
  if (n < 1 || n > sessionCount_) return 0;
  return static_cast<uint32_t>(sessions_[n - 1].StartLba);
}

// ---------------------------------------------------------------------------------
// What the DVD and BD scans share

namespace {

constexpr double kDvdWarmUpSeconds = 10.0;
constexpr uint16_t kWarmUpBlocks = 32;
constexpr int64_t kDvdBdSpeedPeriod = 2200;  // sectors between two speed figures

}  // namespace

int BlerThread::RefreshFactor() const {
  const float kbs = stats_.Speed;
  if (kbs <= 8000) return 8;
  if (kbs < 10800) return 12;
  if (kbs < 18000) return 15;
  return 24;
}

void BlerThread::StopDriveAndShowEnd(ScanEnd end) {
  SetStatus("Stoping drive ...");
  device_->StopSpin();
  ShowEndText(end);
}

BlerThread::StartUp BlerThread::DvdBdStartUp(int speedFamily, bool dualLayer, uint32_t* jumpPoint,
                                             ScanEnd* end) {
  ResetStats();
  if (params_.pSamplingCount) *params_.pSamplingCount = 0;
  SetStatus("Starting up drive ...");
  device_->WaitWhileUnitAttention([this] { return Terminated(); });
  if (Terminated()) {
    *end = ScanEnd::kStopped;
    return StartUp::kEnded;
  }
  device_->StartSpin();
  if (dualLayer) *jumpPoint = device_->LayerZeroSize();
  device_->Seek10(params_.StartLba);
  // A refused speed ends the thread with its failure, the spindle left as it is.
  if (!SetScanSpeed(speedFamily)) {
    *end = Fail();
    return StartUp::kSpeedRefused;
  }

  // Warm-up: 32-sector reads onwards from the start; after a failed read the next one
  // goes back to the second group.
  watch_.Start(true);
  uint32_t n = 0;
  while (watch_.Elapsed() < kDvdWarmUpSeconds) {
    if (Terminated()) {
      watch_.Stop();
      *end = ScanEnd::kStopped;
      return StartUp::kEnded;
    }
    if (device_->Read10(false, params_.StartLba + kWarmUpBlocks * n, kWarmUpBlocks))
      ++n;
    else
      n = 1;
  }
  watch_.Stop();
  if (device_->ReadBuf() == nullptr) {
    *end = FailWith(kNoReadBufferText);
    return StartUp::kEnded;
  }
  device_->Seek10(params_.StartLba);
  SetStatus("Scanning ...");
  watch_.Start(true);
  paceWatch_.Start(true);
  NoteLanding();
  return StartUp::kScan;
}

bool BlerThread::UpdateDvdBdSpeed(int64_t position, bool paced) {
  if (position < speedMark_ + kDvdBdSpeedPeriod) return false;
  if (speedMark_ != 0) {
    const double seconds = static_cast<double>(watch_.Elapsed());
    if (seconds > 0) {
      stats_.Speed = static_cast<float>((position - speedMark_) * 2 / seconds);
      if (paced) NoteSpeed(stats_.Speed);
    }
  }
  speedMark_ = static_cast<int32_t>(position);
  return true;
}

float BlerThread::RangeProgress() const {
  // Before the first reading the position can still lie below the range: 0 done.
  const uint32_t position = static_cast<uint32_t>(stats_.Position);
  const uint32_t done = position > params_.StartLba ? position - params_.StartLba : 0;
  const uint32_t range = params_.EndLba - params_.StartLba;
  return range ? static_cast<float>(static_cast<double>(done) * 100.0 / range) : 0.0f;
}

void BlerThread::ShowProgressLabels(double kbPerX) {
  stats_.Progress = RangeProgress();
  TestView* view = params_.View;
  if (view == nullptr) return;
  view->SetLabelText(LabelId::lblCurSpeedX0, FormatFixed(stats_.Speed / kbPerX, 3, 1));
  view->SetLabelText(LabelId::lblCurPos0,
                     std::to_string(static_cast<uint32_t>(stats_.Position)));
  view->SetLabelText(LabelId::lblProgress0, FormatFixed(stats_.Progress, 3, 1));
  view->SetLabelText(LabelId::lblSampling0,
                     bler::Decimal(params_.pSamplingCount ? *params_.pSamplingCount : 0));
  view->SetLabelText(LabelId::lblErrors0,
                     bler::Decimal(params_.pErrorCount ? *params_.pErrorCount : 0));
}
