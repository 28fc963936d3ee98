#include "engine/PerfThread.h"

#include <algorithm>
#include <cstdio>

#include "drive/AtapiDevice.h"
#include "drive/HiTimer.h"
#include "drive/Support.h"
#include "engine/DvdFormat.h"
#include "engine/FailureText.h"
#include "engine/TestView.h"
#include "platform/Random.h"

namespace {

constexpr uint16_t kMaxSpeed = 0xFFFF;     // SET CD SPEED: as fast as the drive goes
constexpr uint32_t kWarmUpLba = 12240;     // where the read test's warm-up reads
constexpr double kSpinUpSeconds = 13;
constexpr uint16_t kSpinUpSectors = 32;
constexpr uint32_t kSpinUpMinimumEnd = 2048;
constexpr int kWarmUpSeeks = 10;
constexpr int kTimedSeeks = 100;
constexpr float kGbPerPoint = 0.0244140625f;  // 25 MiB of DVD between two later points
constexpr int kPresetTrackAtOnce = 7;          // CD and the DVD kinds not named below
constexpr int kPresetIncremental = 12;         // DVD-R and DVD-RW
constexpr uint32_t kPacketSize = 32;
constexpr uint16_t kPauseLength = 150;
constexpr const char* kOneLayerText = "The layer jump needs a disc with two layers.";
// A disc of two layers whose layer 0 nothing the drive reports tells (a BD with spare
// areas): a jump to a guessed layer 1 would measure something else.
constexpr const char* kLayerZeroUnknownText = "The drive does not tell where layer 0 ends.";
// The end of a stopped read or seek test (the write tests end "Cancelled.").
constexpr const char* kCancelledText = "Cancelled";

// MediaType codes the tests treat apart.
constexpr uint8_t kFirstDvdCode = 16;
constexpr uint8_t kDvdMinusR = 18, kDvdMinusRw = 19, kDvdPlusRw = 23;
constexpr uint8_t kFirstBdCode = 26, kLastBdCode = 28;

uint32_t RoundDown32(int64_t lba) { return static_cast<uint32_t>(lba - lba % 32); }

// A pseudo-random offset into a span of sectors. A span of 0 (the two ends meet, or
// would cross) gives 0: the seek goes to the span's start. A number is drawn either way.
uint32_t RandomOffset(int64_t span) {
  const auto r = static_cast<uint32_t>(platform::Random31());
  return span > 0 ? static_cast<uint32_t>(r % static_cast<uint64_t>(span)) : 0;
}

// The speed line's bottom-axis label of a point: "%.2d" of the point count on a CD,
// "%2.2fG" of the position in GB on a DVD and later discs.
std::string PointLabel(bool dvd, uint32_t pointCount, float positionGb) {
  char text[64];
  if (dvd)
    std::snprintf(text, sizeof text, "%2.2fG", static_cast<double>(positionGb));
  else
    std::snprintf(text, sizeof text, "%.2d", static_cast<int>(pointCount));
  return text;
}

}  // namespace

const PerfThread::Transfer PerfThread::kCd{false, 25, 272, 30, 30, 150, 60, 150.0};
const PerfThread::Transfer PerfThread::kDvd{true, 32, 512, 60, 60, 340, 120, 1350.0};
// A BD is read and written as a DVD is; its speeds are in the BD's own 1X.
const PerfThread::Transfer PerfThread::kBd{true, 32, 512, 60, 60, 340, 120, 4495.0};

PerfThread::PerfThread(Dispatcher& dispatcher, const PerfTestParams* params)
    : DriveTestThread(dispatcher, params) {}

void PerfThread::RunTest() {
  if (!params_.WriteTest) {
    SetStatus("Startup drive ...");
    SpinUp();
  }
  SetStatus("Testing ...");
  switch (params_.Mode) {
    case ptmStartTest:
      ResetStats();
      SyncProgress();
      SyncFullSeek();
      SyncThirdSeek();
      SyncRandomSeek();
      SyncStartSpeed();
      SyncEndSpeed();
      SyncLayerJump();
      TestTransferRate();
      SpinUp();
      SeekTest(Seek::kFull);
      SeekTest(Seek::kThird);
      SeekTest(Seek::kRandom);
      break;
    case ptm13Seek:
      SeekRun(Seek::kThird);
      break;
    case ptmRandSeek:
      SeekRun(Seek::kRandom);
      break;
    case ptmFullSeek:
      SeekRun(Seek::kFull);
      break;
    case ptmLTLSeek:
      SeekRun(Seek::kLayerJump);
      break;
    case ptmTxRate:
      ResetStats();
      SyncProgress();
      SyncStartSpeed();
      SyncEndSpeed();
      TestTransferRate();
      break;
    case ptmSeekTest:
      ResetStats();
      SyncProgress();
      SyncFullSeek();
      SyncThirdSeek();
      SyncRandomSeek();
      SyncLayerJump();
      SeekTest(Seek::kFull);
      SeekTest(Seek::kThird);
      SeekTest(Seek::kRandom);
      SeekTest(Seek::kLayerJump);
      break;
    default:
      break;  // no such run
  }
  // A run of several tests ends with the first failure, which a later test's end text
  // would otherwise hide.
  if (!firstFailure_.empty() && lastEnd_ != firstFailure_ && !Terminated()) SetStatus(firstFailure_);
}

// ---------------------------------------------------------------------------------
// Shared steps

void PerfThread::ResetStats() {
  startSpeed_ = endSpeed_ = 0;
  randomMax_ = randomAvg_ = 0;
  thirdMax_ = thirdAvg_ = 0;
  fullMax_ = fullAvg_ = 0;
  seekTarget_ = 0;
  currentSpeed_ = 0;
  pointCount_ = 0;
  speedSum_ = avgSpeed_ = 0;
  positionGb_ = 0;
  startGb_ = 0;
}

void PerfThread::ShowEnd(const std::string& text) {
  lastEnd_ = text;
  SetStatus(text);
}

void PerfThread::ShowFailure(const std::string& text) {
  if (firstFailure_.empty()) firstFailure_ = text;
  ShowEnd(text);
}

void PerfThread::ShowCommandFailure() {
  // A command given up because of a Stop (inside its wait) failed for that reason alone.
  if (Terminated()) return ShowEnd(kCancelledText);
  ShowFailure(TestFailureText(*device_));
}

long double PerfThread::ReadBurst(uint32_t lba, const Transfer& t) {
  long double kbs = 0;
  device_->RetryTransient([&] {
    kbs = device_->MeasureReadRate(lba, t.burstCommands, t.sectors);
    return kbs > 0;
  });
  return kbs;
}

long double PerfThread::WriteBurst(int64_t lba, const Transfer& t, int bodySum) {
  // Never sent again as a whole: the drive took the writes before a transient answer, and
  // the burst sends again only the one that got it.
  return device_->MeasureWriteRate(t.dvd ? kPatternDvd : kPatternCd, static_cast<int>(lba),
                                   t.burstCommands, t.sectors, true, bodySum,
                                   [this] { return Terminated(); });
}

bool PerfThread::BurstFailed() const {
  return device_->LastStatus()->outcome != kOutcomeGood;
}

void PerfThread::SeekRun(Seek kind) {
  ResetStats();
  SyncProgress();
  SyncSeek(kind);
  SeekTest(kind);
}

void PerfThread::ShowProgress(int64_t pos) {
  const uint32_t end = params_.EndLba;
  // The tests go on past EndLba to the end of the disc: that is 100 per cent.
  const int64_t percent = end == 0 ? 100 : std::max<int64_t>(pos, 0) * 100 / end;
  progress_ = static_cast<float>(std::min<int64_t>(percent, 100));
  SyncProgress();
}

// ---------------------------------------------------------------------------------
// Hand-backs

void PerfThread::SyncLabels(std::initializer_list<std::pair<LabelId, float>> labels) {
  TestView* view = params_.View;
  if (view == nullptr) return;
  try {
    Synchronize([view, &labels] {
      for (const auto& [label, value] : labels) view->SetLabelText(label, FormatFixed(value, 3, 1));
    });
  } catch (...) {
    // A label that cannot be shown does not end the test.
  }
}

void PerfThread::SyncProgress() { SyncLabels({{LabelId::lblProgress2, progress_}}); }
void PerfThread::SyncStartSpeed() { SyncLabels({{LabelId::lblTxStart, startSpeed_}}); }
void PerfThread::SyncEndSpeed() { SyncLabels({{LabelId::lblTxEnd, endSpeed_}}); }
void PerfThread::SyncFullSeek() {
  SyncLabels({{LabelId::lblFullMax, fullMax_}, {LabelId::lblFullAvg, fullAvg_}});
}
void PerfThread::SyncThirdSeek() {
  SyncLabels({{LabelId::lbl13Max, thirdMax_}, {LabelId::lbl13Avg, thirdAvg_}});
}
void PerfThread::SyncRandomSeek() {
  SyncLabels({{LabelId::lblRandMax, randomMax_}, {LabelId::lblRandAvg, randomAvg_}});
}
void PerfThread::SyncLayerJump() {
  SyncLabels({{LabelId::lblLTLMax, randomMax_}, {LabelId::lblLTLAvg, randomAvg_}});
}
void PerfThread::SyncSeek(Seek kind) {
  switch (kind) {
    case Seek::kFull: return SyncFullSeek();
    case Seek::kThird: return SyncThirdSeek();
    case Seek::kRandom: return SyncRandomSeek();
    case Seek::kLayerJump: return SyncLayerJump();
  }
}

void PerfThread::SyncSpeedPoint() {
  TestView* view = params_.View;
  if (view == nullptr) return;
  const std::string label = PointLabel(mediaType_ >= kFirstDvdCode, pointCount_, positionGb_);
  try {
    Synchronize([this, view, &label] {
      view->SetLabelText(LabelId::lblTxAvg, FormatFixed(avgSpeed_, 3, 1));
      view->AddChartPoint(SeriesId::PERFSeries, currentSpeed_, label, params_.PerfColor);
      view->SetLabelText(LabelId::lblTxCur, FormatFixed(currentSpeed_, 3, 1));
    });
  } catch (...) {
    // A point that cannot be shown does not end the test.
  }
}

// ---------------------------------------------------------------------------------
// Spin-up

void PerfThread::SpinUp() {
  if (Terminated()) return;  // nothing is sent after a stop
  HiTimer watch;
  watch.Start(true);
  if (!device_->Read10(false, 0, kSpinUpSectors) ||
      !device_->SetSpeedX(true, mediaType_ >= kFirstDvdCode ? 2 : 1, 0, 0))
    return;
  int64_t end = int64_t{device_->TrackStart(1)} + device_->TrackSize(1);
  if (end < kSpinUpMinimumEnd) end = kSpinUpMinimumEnd;
  // Reads from the start of track 1 on, over again, for the stopwatch's time.
  int64_t n = 0;
  while (!Terminated() && watch.Elapsed() <= kSpinUpSeconds) {
    int64_t lba = kSpinUpSectors * n;
    ++n;
    if (lba >= end - kSpinUpSectors) lba = n = 0;
    if (!device_->Read10(false, static_cast<uint32_t>(lba), kSpinUpSectors)) n = 0;
  }
}

// ---------------------------------------------------------------------------------
// Transfer rate

const PerfThread::Transfer& PerfThread::DvdTransfer() const {
  return mediaType_ >= kFirstBdCode && mediaType_ <= kLastBdCode ? kBd : kDvd;
}

void PerfThread::TestTransferRate() {
  const bool dvd = mediaType_ >= kFirstDvdCode;
  if (params_.WriteTest)
    dvd ? WriteRateDvd() : WriteRateCd();
  else
    ReadRate(dvd ? DvdTransfer() : kCd);
}

bool PerfThread::SpeedPoint(const Transfer& t, long double kbs, bool first) {
  currentSpeed_ = static_cast<float>(kbs / t.kbPerX);
  if (first) {
    // The start of the line: shown, but not counted in the average.
    startSpeed_ = currentSpeed_;
    SyncStartSpeed();
    SyncSpeedPoint();
    return true;
  }
  if (currentSpeed_ == 0) return false;
  ++pointCount_;
  if (t.dvd) positionGb_ = static_cast<float>(pointCount_) * kGbPerPoint + startGb_;
  speedSum_ += currentSpeed_;
  endSpeed_ = currentSpeed_;
  avgSpeed_ = speedSum_ / static_cast<float>(pointCount_);
  SyncSpeedPoint();
  return true;
}

void PerfThread::ReadRate(const Transfer& t) {
  ResetStats();
  if (Terminated()) return ShowEnd(kCancelledText);
  const uint8_t k = t.sectors;
  // The warm-up reads a stretch from kWarmUpLba on; a disc whose data ends before the
  // stretch does ends the warm-up there, not the test.
  bool warming = device_->Read10(false, kWarmUpLba, k);
  if ((!warming && !EndOfReadableData(*device_)) ||
      !device_->SetCdSpeed(0, kMaxSpeed, kMaxSpeed))
    return ShowCommandFailure();
  for (uint32_t j = 0; warming && j < t.readWarmUps; ++j) {
    if (Terminated()) return ShowEnd(kCancelledText);
    if (!device_->Read10(false, kWarmUpLba + j * k, k)) {
      if (EndOfReadableData(*device_)) break;
      return ShowCommandFailure();
    }
  }
  if (!device_->Read10(false, 0, k)) return ShowCommandFailure();
  const long double first = ReadBurst(k, t);
  if (Terminated()) return ShowEnd(kCancelledText);  // a burst stopped in its wait measured nothing
  SpeedPoint(t, first, true);

  // From LBA 0 to the first READ that fails: the end of the disc. One that fails before
  // EndLba for another reason than the end of the data (a disc not closed, or with more
  // sessions, ends its data before EndLba) is a failure; so is a burst that failed so.
  std::string failure;
  auto failed = [&](uint32_t at) {
    if (at < params_.EndLba && !EndOfReadableData(*device_)) failure = TestFailureText(*device_);
  };
  uint32_t pos = 0;
  for (uint32_t i = 0;;) {
    if (Terminated()) return ShowEnd(kCancelledText);
    if (!device_->Read10(false, pos, k)) {
      failed(pos);
      break;
    }
    pos += k;
    if (++i == t.between) {
      const long double kbs = ReadBurst(pos, t);
      if (kbs == 0 && BurstFailed()) failed(pos);
      if (!SpeedPoint(t, kbs, false)) break;
      pos += t.burstCommands * k;
      i = 0;
    }
    ShowProgress(pos);
  }
  // A READ or burst given up in its wait because of a Stop ends the test as a stop does.
  if (Terminated()) return ShowEnd(kCancelledText);
  SyncEndSpeed();
  if (failure.empty())
    ShowEnd("Done.");
  else
    ShowFailure(failure);
}

void PerfThread::WriteRateCd() {
  ResetStats();
  if (!device_->SetCdSpeed(0, kMaxSpeed, kMaxSpeed)) return FailWrite();
  // A disc that takes no more writes gives -1: the first WRITE then fails.
  const int64_t start = device_->NextWritableAddressLast();
  if (!device_->SetWriteMode(kPresetTrackAtOnce, params_.Simulation != 0, kPacketSize, kPauseLength))
    return FailWrite();
  WriteRate(kCd, start);
}

void PerfThread::WriteRateDvd() {
  ResetStats();
  if (!device_->SetCdSpeed(0, kMaxSpeed, kMaxSpeed)) return FailWrite();
  const bool simulation = params_.Simulation != 0;
  int64_t start = -1;
  switch (mediaType_) {
    case kDvdMinusR:
    case kDvdMinusRw:
      if (mediaType_ == kDvdMinusRw && !device_->IsRewritableFormatted())
        ::FormatDvdRw(*device_, [this] { return Terminated(); },
                      [this](const std::string& text) { SetStatus(text); });
      if (Terminated()) return ShowEnd("Cancelled.");
      start = device_->NextWritableAddressLast();
      if (start == -1 && mediaType_ == kDvdMinusRw) {
        if (!device_->QuickFormatDvdRw()) return FailWrite();
        start = device_->NextWritableAddressLast();
        if (start == -1) return ShowFailure(NoWritableAddressText(*device_));
      }
      if (!device_->SetWriteMode(kPresetIncremental, simulation, kPacketSize, kPauseLength))
        return FailWrite();
      break;
    case kDvdPlusRw:
      if (!device_->IsRewritableFormatted()) {
        if (!::FormatDvdPlusRw(*device_, [this] { return Terminated(); },
                               [this](const std::string& text) { SetStatus(text); })) {
          // A format given up because of a Stop leaves the disc unformatted, but the
          // test ends as a stop does.
          if (Terminated()) return ShowEnd("Cancelled.");
          return ShowFailure("Disc is unformatted!");
        }
        SetStatus("Testing ...");
      }
      if (!device_->SetWriteParameters(DvdPlusRwWriteParameters(simulation))) return FailWrite();
      start = 0;  // a DVD+RW is written from its start
      break;
    default:
      start = device_->NextWritableAddressLast();
      if (!device_->SetWriteMode(kPresetTrackAtOnce, simulation, kPacketSize, kPauseLength))
        return FailWrite();
      break;
  }
  WriteRate(DvdTransfer(), start);
}

bool PerfThread::WriteAt(const Transfer& t, int64_t pos, int bodySum) {
  return WriteTestSectors(*device_, t.dvd, pos, t.sectors, bodySum, [this] { return Terminated(); });
}

void PerfThread::WriteRate(const Transfer& t, int64_t start) {
  const PatternLayout layout = t.dvd ? kPatternDvd : kPatternCd;
  const uint8_t k = t.sectors;
  const uint32_t burst = t.burstCommands * k;
  // One body for the whole run, so that one body sum serves every renumbered sector.
  const int bodySum = device_->FillWritePattern(layout, -1, k, static_cast<int>(start), true, true);
  if (t.dvd) startGb_ = positionGb_ = static_cast<float>(static_cast<double>(start) * 2 / 1048576);
  if (!device_->SetCdSpeed(0, kMaxSpeed, kMaxSpeed)) return FailWrite();

  int64_t pos = start;
  for (uint32_t j = 0; j < t.writeWarmUps; ++j) {
    if (Terminated()) return CloseWrite();
    if (!WriteAt(t, pos, bodySum)) return Terminated() ? CloseWrite() : FailWrite();
    ShowProgress(pos);
    pos += k;
  }
  if (!device_->SetCdSpeed(0, kMaxSpeed, kMaxSpeed)) return FailWrite();
  const long double first = WriteBurst(pos, t, bodySum);
  if (first == 0) return Terminated() ? CloseWrite() : FailWrite();
  SpeedPoint(t, first, true);
  pos += burst;

  // On until a WRITE fails at the end of the disc (EndLba only scales the progress), a
  // burst measures 0, or a stop. Any other failure of a WRITE is the test's failure: the
  // track and session are closed all the same, and the end text says what happened.
  std::string failure;
  auto failed = [&] {
    if (!Terminated() && !EndOfWritableSpace(*device_)) failure = TestFailureText(*device_);
  };
  for (uint32_t i = t.firstWriteCounter; !Terminated();) {
    if (!WriteAt(t, pos, bodySum)) {
      failed();
      break;
    }
    pos += k;
    if (++i == t.between) {
      const long double kbs = WriteBurst(pos, t, bodySum);
      if (kbs == 0 && BurstFailed()) failed();
      if (!SpeedPoint(t, kbs, false)) break;
      pos += burst;
      i = 0;
    }
    ShowProgress(pos);
  }
  CloseWrite(failure);
}

void PerfThread::CloseWrite(const std::string& failure) {
  SyncEndSpeed();
  SetStatus("Closing ...");
  // The results are not tested.
  device_->SynchronizeCache(false, 0, 0);
  CloseLastSession(*device_);
  if (Terminated())
    ShowEnd("Cancelled.");
  else if (!failure.empty())
    ShowFailure(failure);
  else
    ShowEnd("Done.");
}

void PerfThread::FailWrite() {
  // Taken before the flush, whose status would replace the failing command's.
  const std::string why = TestFailureText(*device_);
  device_->SynchronizeCache(false, 0, 0);
  if (Terminated())
    ShowEnd("Cancelled.");
  else
    ShowFailure(why);
}

// ---------------------------------------------------------------------------------
// Seeks

uint32_t PerfThread::FarEnd(Seek kind) {
  int64_t far;
  if (mediaType_ == kDvdPlusRw) {
    far = params_.EndLba;
  } else {
    // The last sector of track 1: never one past it.
    const int64_t end = int64_t{device_->TrackStart(1)} + device_->TrackSize(1);
    far = end > 0 ? end - 1 : 0;
  }
  if (kind != Seek::kLayerJump && device_->LayerCount() > 1) {
    const int64_t layerZero = device_->LayerZeroSize();
    if (layerZero > 0 && layerZero - 1 < far) far = layerZero - 1;
  }
  if (kind == Seek::kThird) far /= 3;
  return RoundDown32(far);
}

void PerfThread::SeekTest(Seek kind) {
  ResetStats();
  // After a stop, nothing more is sent (the layer count either).
  if (Terminated()) return ShowEnd(kCancelledText);
  if (kind == Seek::kLayerJump && device_->LayerCount() < 2) {
    // Nothing to measure; a run of the layer jump alone says why.
    if (params_.Mode == ptmLTLSeek) ShowFailure(kOneLayerText);
    return;
  }
  const int64_t layerZero = kind == Seek::kLayerJump ? device_->LayerZeroSize() : 0;
  if (kind == Seek::kLayerJump && layerZero == 0) return ShowFailure(kLayerZeroUnknownText);
  const int64_t startLba = params_.StartLba;
  const uint32_t far = FarEnd(kind);
  // Spans that are 0 or would be negative count as 0.
  int64_t span0 = far - startLba, span1 = 0, layerOne = 0;
  if (kind == Seek::kLayerJump) {
    layerOne = layerZero;
    span0 = RoundDown32(std::max<int64_t>(layerOne - 1, 0)) - startLba;
    span1 = far - layerOne;
  }
  auto target = [&](int i, bool warmUp) -> uint32_t {
    switch (kind) {
      case Seek::kFull:
      case Seek::kThird:
        return i % 2 == 0 ? params_.StartLba : far;
      case Seek::kRandom:
        return seekTarget_ = params_.StartLba + RandomOffset(span0);
      case Seek::kLayerJump:
        // Warm-up on layer 0; then layer 1 on even seeks and layer 0 on odd ones.
        if (warmUp || i % 2 == 1) return seekTarget_ = params_.StartLba + RandomOffset(span0);
        return seekTarget_ = static_cast<uint32_t>(layerOne) + RandomOffset(span1);
    }
    return params_.StartLba;
  };

  if (!device_->Seek10(params_.StartLba)) return ShowCommandFailure();
  if (kind == Seek::kRandom || kind == Seek::kLayerJump) SeedRandomFromTime();
  for (int i = 0; i < kWarmUpSeeks; ++i) {
    if (Terminated()) return ShowEnd(kCancelledText);
    if (!device_->Seek10(target(i, true))) return ShowCommandFailure();
  }
  double sum = 0, longest = 0;
  for (int i = 0; i < kTimedSeeks; ++i) {
    if (Terminated()) return ShowEnd(kCancelledText);
    if (!device_->Seek10(target(i, false))) return ShowCommandFailure();
    // The drive object's time of this one command: nothing else lies inside it.
    const double seconds = device_->LastStatus()->elapsed;
    progress_ = static_cast<float>(i + 1);
    SyncProgress();
    sum += seconds;
    longest = std::max(longest, seconds);
  }
  const auto avg = static_cast<float>(sum * 1000 * 0.01);
  const auto max = static_cast<float>(longest * 1000);
  switch (kind) {
    case Seek::kFull:
      fullAvg_ = avg;
      fullMax_ = max;
      break;
    case Seek::kThird:
      thirdAvg_ = avg;
      thirdMax_ = max;
      break;
    case Seek::kRandom:
    case Seek::kLayerJump:
      randomAvg_ = avg;
      randomMax_ = max;
      break;
  }
  SyncSeek(kind);
  ShowEnd("Done.");
}
