#include "engine/BlerThread.h"

#include <algorithm>
#include <cstdio>

#include "drive/AtapiDevice.h"
#include "drive/Support.h"
#include "engine/FailureText.h"
#include "engine/TestView.h"

namespace {

constexpr int kSpeedFamilyCd = 1;
constexpr int kSpeedFamilyDvd = 2;  // the DVD unit, 1385 KB/s per X
constexpr uint8_t kDriveKindDvdRom = 2;
constexpr int32_t kSampleSectors = 75;   // one second of CD
constexpr int32_t kJumpLimit = 225;      // a reading this far past the last one is not used
constexpr int32_t kSpeedPeriod = 250;    // sectors between two speed figures
constexpr int32_t kGapLookAhead = 90;    // sectors ahead that must still lie in a session
constexpr int32_t kCounterWarmingUp = 208;  // a counter reading that carries no sample
constexpr double kProbeSeconds = 6.0;
constexpr double kBlockErrorWarmUpSeconds = 10.0;
// Readings that stay this long on one position (or, without a counter, this many) have
// stopped moving on: the pickup stands at the end of what the drive can read.
constexpr double kStallSeconds = 5.0;
constexpr uint32_t kStallReadings = 20000;
// A reading command this slow had the drive wait (a transient answer waited out): the
// disc turned on meanwhile, and the counters took in what passed.
constexpr double kWaitSeconds = 0.05;
// Sectors the counters of one sample may take in beyond a sample, after such a wait.
constexpr int32_t kWaitSlack = 25;

std::string Decimal(int32_t v) { return std::to_string(v); }

// The labels of the first metric (C1, PI, LDC; which = 1) or the second (C2, PIF, BIS;
// which = 2): current, average and total.
void ShowMetric(TestView* view, int which, int32_t current, float average, int32_t total) {
  view->SetLabelText(which == 1 ? LabelId::lblCurC10 : LabelId::lblCurC20, Decimal(current));
  view->SetLabelText(which == 1 ? LabelId::lblAvgC10 : LabelId::lblAvgC20,
                     FormatFixed(average, 4, 2));
  view->SetLabelText(which == 1 ? LabelId::lblTotC10 : LabelId::lblTotC20, Decimal(total));
}

// Both metrics' labels, side by side: the current values, the averages, the totals.
void ShowMetrics(TestView* view, int32_t current1, int32_t current2, float average1,
                 float average2, int32_t total1, int32_t total2) {
  view->SetLabelText(LabelId::lblCurC10, Decimal(current1));
  view->SetLabelText(LabelId::lblCurC20, Decimal(current2));
  view->SetLabelText(LabelId::lblAvgC10, FormatFixed(average1, 4, 2));
  view->SetLabelText(LabelId::lblAvgC20, FormatFixed(average2, 4, 2));
  view->SetLabelText(LabelId::lblTotC10, Decimal(total1));
  view->SetLabelText(LabelId::lblTotC20, Decimal(total2));
}

// "%lXh" of a 32-bit LBA as the status texts show it.
std::string Format(const char* format, int64_t lba) {
  char text[96];
  std::snprintf(text, sizeof text, format, static_cast<unsigned long>(static_cast<uint32_t>(lba)));
  return text;
}

}  // namespace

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
// Figures and records

int32_t BlerThread::TrackerOrStart(int32_t tracker) const {
  return tracker == -1 ? static_cast<int32_t>(params_.StartLba) - 1 : tracker;
}

bool BlerThread::LastSampleOfRange(int32_t position) const {
  return static_cast<uint32_t>(position + kSampleSectors) >= params_.EndLba;
}

bool BlerThread::PastRange(int32_t position) const {
  return static_cast<uint32_t>(position) >= params_.EndLba;
}

void BlerThread::CountSample() {
  ++measured_;
  if (params_.pSamplingCount) ++*params_.pSamplingCount;
}

void BlerThread::CountError() {
  if (params_.pErrorCount) ++*params_.pErrorCount;
}

void BlerThread::UpdateSpeed(int32_t position) {
  if (position - speedMark_ < kSpeedPeriod) return;
  if (speedMark_ != 0) {
    const double seconds = static_cast<double>(watch_.Elapsed());
    if (seconds > 0) stats_.Speed = static_cast<float>((position - speedMark_) * 2 / seconds);
  }
  speedMark_ = position;
  watch_.Start(true);
}

void BlerThread::AddCdRecord(int32_t lba, int32_t v1, int32_t v2) {
  stats_.Position = lba;
  stats_.Frame = (lba + 150) % 75;
  stats_.Second = ((lba - stats_.Frame + 150) / 75) % 60;
  stats_.Minute = (lba - stats_.Frame - 75 * stats_.Second + 150) / 4500;
  stats_.CurC1 = v1 == SAMPLE_UNREADABLE ? 0 : v1;
  stats_.CurC2 = v2 == SAMPLE_UNREADABLE ? 0 : v2;
  ++recordCount_;
  const ErrorSample record{lba, v1, v2};
  Synchronize([this, record] {
    if (params_.lstCD) params_.lstCD->push_back(record);
    SyncCdStats();
  });
}

void BlerThread::ShowFinalCounters() {
  Synchronize([this] {
    TestView* view = params_.View;
    if (view == nullptr) return;
    view->SetLabelText(LabelId::lblSampling0,
                       Decimal(params_.pSamplingCount ? *params_.pSamplingCount : 0));
    view->SetLabelText(LabelId::lblErrors0, Decimal(params_.pErrorCount ? *params_.pErrorCount : 0));
  });
}

void BlerThread::SyncCdStats() {
  stats_.TotC1 += stats_.CurC1;
  stats_.TotC2 += stats_.CurC2;
  const size_t records = params_.lstCD ? params_.lstCD->size() : recordCount_;
  if (records > 0) {
    stats_.AvgC1 = static_cast<float>(stats_.TotC1) / static_cast<float>(records);
    stats_.AvgC2 = static_cast<float>(stats_.TotC2) / static_cast<float>(records);
  }
  stats_.Progress = RangeProgress();

  TestView* view = params_.View;
  if (view == nullptr) return;
  view->SetLabelText(LabelId::lblSampling0,
                     Decimal(params_.pSamplingCount ? *params_.pSamplingCount : 0));
  view->SetLabelText(LabelId::lblErrors0, Decimal(params_.pErrorCount ? *params_.pErrorCount : 0));
  ShowMetrics(view, stats_.CurC1, stats_.CurC2, stats_.AvgC1, stats_.AvgC2, stats_.TotC1,
              stats_.TotC2);
  view->SetLabelText(LabelId::lblCurSpeedX0, FormatFixed(stats_.Speed / 150.0, 3, 1));
  char position[64];
  std::snprintf(position, sizeof position, "%2.2d:%2.2d:%2.2d (%lXh)", stats_.Minute,
                stats_.Second, stats_.Frame,
                static_cast<unsigned long>(static_cast<uint32_t>(stats_.Position)));
  view->SetLabelText(LabelId::lblCurPos0, position);
  view->SetLabelText(LabelId::lblProgress0, FormatFixed(stats_.Progress, 3, 1));
}

BlerThread::GapResult BlerThread::CheckSessionGap(Trackers& t) {
  if (InSession(static_cast<uint32_t>(t.position + kGapLookAhead))) return GapResult::kInSession;
  MarkWarmRun();
  const uint32_t n = SessionOfLba(static_cast<uint32_t>(t.position));
  if (n == 0) return GapResult::kPassEnd;
  const uint32_t next = SessionStart(n + 1);
  if (next == 0) return GapResult::kPassEnd;
  // The rest of this session and the gap up to the next one count as sectors without
  // errors; the counters do not change.
  for (int64_t p = t.position; p <= static_cast<int64_t>(next); p += kSampleSectors)
    AddCdRecord(static_cast<int32_t>(p), 0, 0);
  if (!SeekLba(next)) {
    Fail();
    return GapResult::kFailed;
  }
  t.position = t.lastPosition = t.lastSample = static_cast<int32_t>(next);
  t.countedFrom = t.position;
  t.waited = false;
  stats_.Position = t.position;
  return GapResult::kJumped;
}

// ---------------------------------------------------------------------------------
// CD through the drive's C1/C2 measurement mode

void BlerThread::ScanCd() {
  ResetStats();
  SetStatus("Starting up drive ...");
  if (params_.pSamplingCount) *params_.pSamplingCount = 0;
  bool measuring = false;
  ScanEnd end;
  if (StartCdMeasurement(&measuring, &end)) {
    int passes = 0;
    do {
      end = CdMeasurePass();
    } while (end == ScanEnd::kDone && recordCount_ == 0 && ++passes < kMaxPasses);
  }
  ShowFinalCounters();
  // Leave the measurement mode before the end text; a failure's text was kept before.
  if (measuring) device_->VendorMeasureControl(1);
  ShowEndText(end);
}

bool BlerThread::StartCdMeasurement(bool* measuring, ScanEnd* end) {
  auto endWith = [end](ScanEnd how) {
    *end = how;
    return false;
  };
  device_->WaitWhileUnitAttention([this] { return Terminated(); });
  if (Terminated()) return endWith(ScanEnd::kStopped);
  if (device_->ReadBuf() == nullptr) return endWith(FailWith(kNoReadBufferText));
  if (!device_->StartSpin() || !SetScanSpeed(kSpeedFamilyCd)) return endWith(Fail());
  BuildSessionTable();
  if (!InSession(params_.StartLba)) params_.StartLba = NextSessionStart(params_.StartLba);

  // Warm-up: the first sectors, one at a time; what they hold does not matter.
  for (uint32_t lba = 0; lba < 100; ++lba) {
    if (Terminated()) return endWith(ScanEnd::kStopped);
    device_->ReadCd(0, lba, 1, 0x10, 0, 0);
  }
  if (!SetScanSpeed(kSpeedFamilyCd) || !device_->VendorSetMeasureMode(0) ||
      !device_->VendorMeasureControl(0))
    return endWith(Fail());
  // From here on the drive is in measurement mode and leaves it at every end.
  *measuring = true;
  if (!SetScanSpeed(kSpeedFamilyCd)) return endWith(Fail());
  return true;
}

BlerThread::ScanEnd BlerThread::CdMeasurePass() {
  if (!SeekLba(params_.StartLba)) return Fail();
  // The drive reports the measurement only once it runs.
  watch_.Start(true);
  while (watch_.Elapsed() < kProbeSeconds) {
    if (Terminated()) return ScanEnd::kStopped;
    if (!device_->VendorMeasureProbe(0, 0)) return Fail();
  }
  watch_.Stop();
  if (!SeekLba(params_.StartLba)) return Fail();
  SetStatus("Scanning ...");
  watch_.Start(true);

  Trackers t;
  t.position = stats_.Position;
  t.countedFrom = static_cast<int32_t>(params_.StartLba);
  warm_.positions.clear();
  stallWatch_.Start(true);
  const uint8_t* reply = device_->ReadBuf();
  // Why the sample was given up when a command of the reading failed: the disc's own
  // medium errors give unreadable samples; anything else is kept, and ends the scan with
  // that text when the range ends at the skip, before its last sample was measured.
  std::string skipFailure;
  auto skipAfterFailure = [&] {
    skipFailure = device_->SenseKeyIs(0x03) ? std::string() : TestFailureText(*device_);
    return true;
  };
  auto skippedToEnd = [&] {
    return skipFailure.empty() ? ScanEnd::kSkippedToEnd : FailWith(skipFailure);
  };
  for (;;) {
    if (Terminated()) return ScanEnd::kStopped;
    bool skip = false;
    skipFailure.clear();
    if (!TimedCommand(t, &AtapiDevice::VendorReadPosition)) {
      if (MediumGone()) return Fail();
      skip = skipAfterFailure();
    } else {
      reply = device_->ReadBuf();
      t.position = FromBcd(reply[0]) * 4500 + FromBcd(reply[1]) * 75 + FromBcd(reply[2]) - 150;
      stats_.Position = t.position;
      if (!NoteProgress(t)) return ReadingsStopped(t);
      if (t.position < t.lastPosition) {
        if (t.position < 0) continue;
        if (params_.EndLba - static_cast<uint32_t>(t.lastPosition) <= 75) {
          if (GoBackBeforeTheEnd(t, false)) continue;
          return ScanEnd::kDone;
        }
        skip = true;
      }
    }
    if (!skip) {
      switch (CheckSessionGap(t)) {
        case GapResult::kInSession: break;
        case GapResult::kJumped: continue;
        case GapResult::kPassEnd: return ScanEnd::kDone;
        case GapResult::kFailed: return ScanEnd::kFailed;
      }
      if (t.position < t.lastSample + kSampleSectors) {
        t.lastPosition = t.position;
        continue;
      }
      UpdateSpeed(t.position);
      if (t.lastPosition != -1 && t.position - t.lastPosition >= kJumpLimit) skip = true;
    }
    if (!skip) {
      if (!TimedCommand(t, &AtapiDevice::VendorReadErrorCounts)) {
        if (MediumGone()) return Fail();
        skip = skipAfterFailure();
      } else {
        reply = device_->ReadBuf();
        const int32_t c1 = reply[0] * 256 + reply[1];
        const int32_t c2 = reply[2] * 256 + reply[3];
        // Where the counters stopped counting: after a wait, the pickup has moved on
        // under them, and a reading that took in more than one sample is given up.
        int32_t countedTo = t.position;
        if (t.waited && device_->VendorReadPosition()) {
          reply = device_->ReadBuf();
          countedTo = FromBcd(reply[0]) * 4500 + FromBcd(reply[1]) * 75 + FromBcd(reply[2]) - 150;
        }
        const bool tooMuch = t.waited && countedTo - t.countedFrom > kSampleSectors + kWaitSlack;
        t.waited = false;
        t.countedFrom = countedTo;
        // A reading the pickup made past the end of the range does not belong to it.
        if (PastRange(t.position)) {
          if (GoBackBeforeTheEnd(t, false)) continue;
          return ScanEnd::kDone;
        }
        if (tooMuch) {
          // The sample up to this position is given up as unreadable; the scan seeks
          // there and measures on.
          MarkWarmRun();
          CountError();
          AddCdRecord(t.position, SAMPLE_UNREADABLE, SAMPLE_UNREADABLE);
          t.lastSample = t.lastPosition = t.position;
          if (LastSampleOfRange(t.position)) return ScanEnd::kSkippedToEnd;
          if (const auto end = SeekOnward(t, t.position)) return *end;
          continue;
        }
        if (c1 == kCounterWarmingUp || c2 == kCounterWarmingUp) {
          HoldWarmReading(t);
        } else if (!warm_.positions.empty()) {
          // The counters measure again: first the stretch they did not measure.
          if (!GoBackOverWarmRun(t, t.position, false)) return Fail();
          continue;
        } else {
          CountSample();
          AddCdRecord(t.position, c1, c2);
        }
        t.lastSample = t.lastPosition = t.position;
        if (LastSampleOfRange(t.position)) {
          if (GoBackBeforeTheEnd(t, false)) continue;
          return ScanEnd::kDone;
        }
        // The reading is handled before the probe: a probe that fails now skips the
        // sample after it, never back onto the sample just recorded.
        if (TimedCommand(t, [](AtapiDevice& d) { return d.VendorMeasureProbe(0, 0); })) continue;
        if (MediumGone()) return Fail();
        skip = skipAfterFailure();
      }
    }

    // Skip: give up this sample and go on 75 sectors after the last handled position.
    if (t.position < 0) continue;
    MarkWarmRun();
    const int32_t target = TrackerOrStart(t.lastPosition) + kSampleSectors;
    t.position = target;
    stats_.Position = target;
    CountError();
    // The range ends at a skip as at a reading; past its end there is nothing to seek
    // to (the disc may end there) and nothing to record.
    if (PastRange(target)) return skippedToEnd();
    if (const auto end = SeekOnward(t, target)) return *end;
    if (target >= t.lastSample + kSampleSectors) {
      AddCdRecord(target, SAMPLE_UNREADABLE, SAMPLE_UNREADABLE);
      t.lastSample = target;
    }
    t.lastPosition = target;
    if (LastSampleOfRange(target)) return skippedToEnd();
  }
}

std::optional<BlerThread::ScanEnd> BlerThread::SeekOnward(Trackers& t, int32_t target) {
  // A seek that fails is counted and tried again at the same place, within a bound.
  // Past the end of the disc's data there is nothing more to measure.
  for (int tries = 1; !SeekLba(static_cast<uint32_t>(target)); ++tries) {
    if (EndOfReadableData(*device_)) return ScanEnd::kDataEnd;
    CountError();
    if (tries >= kSkipSeekTries || MediumGone()) return Fail();
    if (Terminated()) return ScanEnd::kStopped;
  }
  t.countedFrom = target;
  t.waited = false;
  return std::nullopt;
}

bool BlerThread::TimedCommand(Trackers& t, bool (AtapiDevice::*command)()) {
  return TimedCommand(t, [command](AtapiDevice& d) { return (d.*command)(); });
}

bool BlerThread::TimedCommand(Trackers& t, const std::function<bool(AtapiDevice&)>& command) {
  commandWatch_.Start(true);
  const bool ok = command(*device_);
  if (commandWatch_.Elapsed() > kWaitSeconds) t.waited = true;
  commandWatch_.Stop();
  return ok;
}

bool BlerThread::NoteProgress(Trackers& t) {
  if (t.position > t.furthest) {
    t.furthest = t.position;
    t.readingsSinceMove = 0;
    stallWatch_.Start(true);
    return true;
  }
  ++t.readingsSinceMove;
  if (stallWatch_.HasCounter()) return stallWatch_.Elapsed() < kStallSeconds;
  return t.readingsSinceMove < kStallReadings;
}

BlerThread::ScanEnd BlerThread::ReadingsStopped(const Trackers& t) {
  MarkWarmRun();
  const int32_t at = t.furthest;
  const bool atDataEnd =
      device_->ReadCapacity() && static_cast<int64_t>(at) + kSampleSectors > device_->GetBe32(0);
  if (atDataEnd) return ScanEnd::kDataEnd;
  return FailWith(Format("The readings stopped at LBA %lXh before the end of the data.", at));
}

void BlerThread::HoldWarmReading(const Trackers& t) {
  if (t.position < warm_.remeasuredTo) {
    // Measured once more already: the stretch is shown as unreadable.
    CountError();
    AddCdRecord(t.position, SAMPLE_UNREADABLE, SAMPLE_UNREADABLE);
    return;
  }
  if (warm_.positions.empty()) warm_.fromSample = t.lastSample;
  warm_.positions.push_back(t.position);
}

bool BlerThread::GoBackOverWarmRun(Trackers& t, int64_t upTo, bool blockErrors) {
  const int32_t from = warm_.fromSample;
  warm_.positions.clear();
  warm_.remeasuredTo = std::max<int64_t>(warm_.remeasuredTo, upTo);
  // Before any record the pass started at the start of the range.
  const uint32_t target = from == -1 ? params_.StartLba : static_cast<uint32_t>(from);
  const bool sought = blockErrors ? (device_->Seek10(target), true) : SeekLba(target);
  if (!sought) return false;
  t.lastSample = t.lastPosition = from;
  t.position = static_cast<int32_t>(target);
  t.countedFrom = static_cast<int32_t>(target);
  t.waited = false;
  t.furthest = INT32_MIN;
  return true;
}

void BlerThread::MarkWarmRun() {
  for (int32_t position : warm_.positions) {
    CountError();
    AddCdRecord(position, SAMPLE_UNREADABLE, SAMPLE_UNREADABLE);
  }
  warm_.positions.clear();
}

bool BlerThread::GoBackBeforeTheEnd(Trackers& t, bool blockErrors) {
  if (warm_.positions.empty()) return false;
  if (GoBackOverWarmRun(t, params_.EndLba, blockErrors)) return true;
  MarkWarmRun();
  return false;
}

void BlerThread::MarkPassedSamples(Trackers& t) {
  // The reading measured the sectors from position - 75 on; what lies between the last
  // record and those, beyond a slack, is marked in steps of one sample.
  const int32_t measuredFrom = t.position - kSampleSectors;
  int32_t passed = TrackerOrStart(t.lastSample);
  while (measuredFrom - passed > kWaitSlack) {
    passed = std::min(passed + kSampleSectors, measuredFrom);
    CountError();
    AddCdRecord(passed, SAMPLE_UNREADABLE, SAMPLE_UNREADABLE);
    t.lastSample = passed;
  }
  stats_.Position = t.position;
}

// ---------------------------------------------------------------------------------
// CD through the block-error counters of a DVD-ROM drive

void BlerThread::ScanCdOnDvdRom() {
  ResetStats();
  SetStatus("Starting up drive ...");
  if (params_.pSamplingCount) *params_.pSamplingCount = 0;
  device_->WaitWhileUnitAttention([this] { return Terminated(); });
  if (Terminated()) return ShowEndText(ScanEnd::kStopped);
  if (device_->ReadBuf() == nullptr) return ShowEndText(FailWith(kNoReadBufferText));
  device_->StartSpin();
  device_->Seek10(params_.StartLba);
  // Start-up failures end the thread at once, the spindle left as it is.
  if (!SetScanSpeed(kSpeedFamilyDvd)) return ShowEndText(Fail());
  BuildSessionTable();
  if (!InSession(params_.StartLba)) params_.StartLba = NextSessionStart(params_.StartLba);

  ScanEnd end;
  bool speedFailed = false;
  int passes = 0;
  do {
    if (!SeekLba(params_.StartLba)) {
      end = Fail();
      break;
    }
    // Warm-up: the drive reads from the first sector on for a while.
    watch_.Start(true);
    end = ScanEnd::kDone;
    for (uint32_t lba = 0; watch_.Elapsed() < kBlockErrorWarmUpSeconds; ++lba) {
      if (Terminated()) {
        end = ScanEnd::kStopped;
        break;
      }
      device_->ReadCd(0, lba, 1, 0x10, 0, 0);
    }
    watch_.Stop();
    if (end == ScanEnd::kStopped) break;
    if (!SetScanSpeed(kSpeedFamilyDvd)) {
      speedFailed = true;
      end = Fail();
      break;
    }
    end = CdBlockErrorPass();
  } while (end == ScanEnd::kDone && recordCount_ == 0 && ++passes < kMaxPasses);
  ShowFinalCounters();

  if (!speedFailed) device_->StopSpin();
  ShowEndText(end);
}

BlerThread::ScanEnd BlerThread::CdBlockErrorPass() {
  if (!SeekLba(params_.StartLba)) return Fail();
  SetStatus("Scanning ...");
  watch_.Start(true);

  Trackers t;
  t.position = stats_.Position;
  warm_.positions.clear();
  stallWatch_.Start(true);
  for (;;) {
    if (Terminated()) return ScanEnd::kStopped;
    bool reseek = false;
    if (!device_->VendorReadBlockErrors(0, 16)) {
      CountError();
      if (device_->SenseKeyAscIs(0x03, 0x11)) {
        SetStatus(device_->SenseCodeText() +
                  Format(" Unrecovered read error at LBA %lXh ", t.lastSample));
      } else if (device_->SenseIs(0x03, 0x09, 0x00)) {
        SetStatus(Format("Servo error 030900 after LBA %lXh", t.lastSample));
      } else {
        return Fail();
      }
      reseek = true;
    } else {
      const uint8_t* reply = device_->ReadBuf();
      const int32_t m = reply[1], s = reply[2], f = reply[3];
      if (m == 0 && s < 2) continue;  // still in the lead-in
      t.position = m * 4500 + s * 75 + f - 150;
      stats_.Position = t.position;
      if (!NoteProgress(t)) return ReadingsStopped(t);
      if (t.position < t.lastSample) {
        CountError();
        SetStatus(Format("PUH Skipped at LBA %lXh , ignore 1 ECC block !", t.lastSample));
        reseek = true;
      } else {
        switch (CheckSessionGap(t)) {
          case GapResult::kInSession: break;
          case GapResult::kJumped: continue;
          case GapResult::kPassEnd: return ScanEnd::kDone;
          case GapResult::kFailed: return ScanEnd::kFailed;
        }
        if (t.position < t.lastSample + kSampleSectors) {
          t.lastPosition = t.position;
          continue;
        }
        UpdateSpeed(t.position);
        if (t.lastPosition != -1 && t.position - t.lastPosition >= kJumpLimit) {
          reseek = true;
        } else {
          if (PastRange(t.position)) {
            if (GoBackBeforeTheEnd(t, true)) continue;
            return ScanEnd::kDone;
          }
          const int32_t c1 = reply[4] * 256 + reply[5];
          const int32_t c2 = reply[6] * 256 + reply[7];
          if (c1 == kCounterWarmingUp || c2 == kCounterWarmingUp) {
            HoldWarmReading(t);
          } else if (!warm_.positions.empty()) {
            // The counters measure again: first the stretch they did not measure.
            GoBackOverWarmRun(t, t.position, true);
            continue;
          } else {
            // The reading reports the 75 sectors before its position; the samples before
            // those, which the pickup passed (while the drive waited, say), were not
            // measured.
            MarkPassedSamples(t);
            CountSample();
            AddCdRecord(t.position, c1, c2);
          }
          t.lastSample = t.lastPosition = t.position;
          if (LastSampleOfRange(t.position)) {
            if (GoBackBeforeTheEnd(t, true)) continue;
            return ScanEnd::kDone;
          }
          continue;
        }
      }
    }
    if (!reseek) continue;
    // Re-seek: the next sample is given up as unreadable; where the drive lands shows
    // in the next reading. The range ends here as at a reading, and nothing is sought
    // or recorded past its end.
    MarkWarmRun();
    const int32_t target = TrackerOrStart(t.lastSample) + kSampleSectors;
    t.position = target;
    if (PastRange(target)) return ScanEnd::kSkippedToEnd;
    device_->Seek10(static_cast<uint32_t>(target));
    AddCdRecord(target, SAMPLE_UNREADABLE, SAMPLE_UNREADABLE);
    t.lastSample = target;
    if (LastSampleOfRange(target)) return ScanEnd::kSkippedToEnd;
  }
}

// ---------------------------------------------------------------------------------
// DVD and BD: the block-error counters, per ECC block (16 sectors) or cluster (32)

namespace {

constexpr int kSpeedFamilyBd = 3;
constexpr uint8_t kFamilyDvd = 0;  // block-error counters of a DVD
constexpr uint8_t kFamilyBd = 1;   // of a BD
constexpr int64_t kEccBlock = 16;
constexpr int64_t kCluster = 32;
constexpr int64_t kDvdBdSpeedPeriod = 2200;  // sectors between two speed figures
constexpr int64_t kLayerJumpAhead = 256;     // the layer jump comes this far before the end of layer 0
constexpr uint32_t kJumpDoneBeyondEnd = 1056;
constexpr double kDvdWarmUpSeconds = 10.0;
constexpr uint16_t kWarmUpBlocks = 32;
constexpr double kDvdKbPerX = 1350.0;  // the speed label's DVD 1X
constexpr double kBdKbPerX = 4495.0;
constexpr int32_t kForceRefresh = 999;

// A window or refresh setting below 1 (an empty field) counts as 1.
int32_t AtLeastOne(int16_t sum) { return sum > 0 ? sum : 1; }

// The refresh interval of a window of `sum` blocks: 8 / sum times the factor.
int32_t RefreshInterval(int16_t sum, int factor) {
  return static_cast<int32_t>(8.0 / AtLeastOne(sum) * factor);
}

// A total over a list; 0 for an empty one.
float Average(int32_t total, size_t records) {
  return records == 0 ? 0.0f : static_cast<float>(total) / static_cast<float>(records);
}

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
  return StartUp::kScan;
}

bool BlerThread::UpdateDvdBdSpeed(int64_t position) {
  if (position < speedMark_ + kDvdBdSpeedPeriod) return false;
  if (speedMark_ != 0) {
    const double seconds = static_cast<double>(watch_.Elapsed());
    if (seconds > 0) stats_.Speed = static_cast<float>((position - speedMark_) * 2 / seconds);
  }
  speedMark_ = static_cast<int32_t>(position);
  return true;
}

void BlerThread::ScanDvdSingleLayer() { ScanDvd(false); }
void BlerThread::ScanDvdDualLayer() { ScanDvd(true); }

void BlerThread::ScanDvd(bool dualLayer) {
  uint32_t jumpPoint = 0;
  ScanEnd end = ScanEnd::kDone;
  switch (DvdBdStartUp(kSpeedFamilyDvd, dualLayer, &jumpPoint, &end)) {
    case StartUp::kSpeedRefused: ShowEndText(end); return;
    case StartUp::kEnded: StopDriveAndShowEnd(end); return;
    case StartUp::kScan: break;
  }

  const bool combined = params_.PiSum2 == params_.PifSum;
  const int64_t startLba = params_.StartLba, endLba = params_.EndLba;
  const int64_t combinedSize = AtLeastOne(params_.PiSum) * kEccBlock - 4;
  const int64_t piSize = AtLeastOne(params_.PiSum2) * kEccBlock - 4;
  const int64_t pifSize = AtLeastOne(params_.PifSum) * kEccBlock - 2;
  int64_t last = startLba;
  int64_t combinedMark = startLba, piMark = startLba, pifMark = startLba;
  int32_t piSum = 0, pifSum = 0;
  speedMark_ = 0;
  auto showProgress = [this, combined] {
    Synchronize([this, combined] { combined ? SyncDvdProgress() : SyncDvdProgressSplit(); });
  };

  // A window that holds a block not measured (given up, passed over, or read as 208
  // after it was gone back over) closes as unreadable: its sum is not that of its blocks.
  bool combinedGap = false, piGap = false, pifGap = false;
  // Closes every window that position completes, with the sums read in it, or as
  // unreadable; the totals take the sums either way. With unreadable, the block at
  // position was not measured: a window it does not complete holds that gap.
  auto closeWindows = [&](int64_t position, bool unreadable) {
    if (combined) {
      combinedGap = combinedGap || unreadable;
      if (position >= combinedMark + combinedSize) {
        AddDvdCombinedRecord(position, combinedGap ? SAMPLE_UNREADABLE : piSum,
                             combinedGap ? SAMPLE_UNREADABLE : pifSum, piSum, pifSum);
        combinedMark = position;
        piSum = pifSum = 0;
        combinedGap = false;
      }
      return;
    }
    piGap = piGap || unreadable;
    pifGap = pifGap || unreadable;
    if (position >= piMark + piSize) {
      AddDvdPiRecord(position, piGap ? SAMPLE_UNREADABLE : piSum, piSum);
      piMark = position;
      piSum = 0;
      piGap = false;
    }
    if (position >= pifMark + pifSize) {
      AddDvdPifRecord(position, pifGap ? SAMPLE_UNREADABLE : pifSum, pifSum);
      pifMark = position;
      pifSum = 0;
      pifGap = false;
    }
  };
  // A block not measured: the windows it falls in show it.
  auto markBlock = [&](int64_t position) {
    stats_.CurPi = stats_.CurPif = 0;
    closeWindows(position, true);
  };

  // Blocks whose counters read 208 (the measurement warming up, at the start or after
  // the layer jump) are held back; once the counters measure, or at the end, the scan
  // seeks back and measures them again. A block that reads 208 again is marked.
  std::vector<int64_t> held;
  int64_t remeasuredTo = INT64_MIN;          // blocks below this were measured again
  auto markHeld = [&] {
    for (int64_t position : held) {
      CountError();
      markBlock(position);
    }
    held.clear();
  };
  // Seeks back to the first held block and goes on from there; blocks of 208 below upTo
  // are marked from now on. False when nothing is held.
  auto goBack = [&](int64_t upTo) {
    if (held.empty()) return false;
    const int64_t first = held.front();
    held.clear();
    remeasuredTo = std::max(remeasuredTo, upTo);
    device_->Seek10(static_cast<uint32_t>(first));
    last = first - kEccBlock;
    return true;
  };

  // Gives up the block after the last one: every window it completes closes with an
  // unreadable record, whose totals still take the counts read in that window.
  // True when the range is done.
  auto reseek = [&](const std::string& text) {
    if (!dualLayer) showProgress();
    markHeld();
    SetStatus(text);
    const int64_t position = last + kEccBlock;
    stats_.Position = static_cast<int32_t>(position);
    device_->Seek10(static_cast<uint32_t>(position));
    // The block given up has no counts: a window that stays open shows 0 until it closes.
    markBlock(position);
    last = position;
    return position + kEccBlock >= endLba;
  };

  // The dual-layer scan crosses to layer 1 once, shortly before the end of layer 0,
  // with the measurement left meanwhile. False when a seek of the jump failed.
  bool measuring = false;  // the jump entered the measurement mode: left at every end
  auto layerJump = [&](int64_t position) {
    if (static_cast<uint32_t>(position + kLayerJumpAhead) <= jumpPoint) return true;
    // Blocks of layer 0 still held are read again before the jump, which starts the
    // measurement afresh.
    if (goBack(position)) return true;
    const uint32_t target = jumpPoint + kEccBlock;
    device_->VendorMeasureControl(1);
    if (!device_->Seek10(target)) return false;
    device_->Read10(true, target, kEccBlock);
    if (!device_->Seek10(target)) return false;
    measuring = device_->VendorMeasureControl(0);
    jumpPoint = params_.EndLba + kJumpDoneBeyondEnd;
    return true;
  };

  while (!Terminated()) {
    if (!device_->VendorReadBlockErrors(kFamilyDvd, kEccBlock)) {
      // The end of the disc's data ends the range there, at the last record.
      if (EndOfReadableData(*device_)) {
        if (goBack(endLba)) continue;
        break;
      }
      CountError();
      std::string text;
      if (device_->SenseKeyAscIs(0x03, 0x11)) {
        text = device_->SenseCodeText() + Format(" Unrecovered read error at LBA %lXh ", last);
      } else if (device_->SenseIs(0x03, 0x09, 0x00)) {
        text = Format(dualLayer ? "Servo error 030900 at LBA %lXh" : "Servo error 030900 after LBA %lXh",
                      last);
      } else {
        end = Fail();
        break;
      }
      if (reseek(text)) break;
      continue;
    }
    const int64_t position = dualLayer ? device_->GetBe24(1) : device_->GetBe32(0);
    stats_.Position = static_cast<int32_t>(position);
    if (position < last) {
      CountError();
      if (reseek(Format("PUH Skipped at LBA %lXh , ignore 1 ECC block !", last))) break;
      continue;
    }
    if (position >= last + kEccBlock) {
      if (position + kEccBlock >= endLba) {
        if (goBack(endLba)) continue;
        break;
      }
      if (UpdateDvdBdSpeed(position)) {
        showProgress();
        watch_.Start(true);
      }
      const uint8_t* reply = device_->ReadBuf();
      const int32_t pi = reply[4] * 256 + reply[5];
      const int32_t pif = reply[6] * 256 + reply[7];
      // The blocks the pickup passed over (a slip, the layer jump) were not measured.
      if (position > last + kEccBlock) {
        if (goBack(position)) continue;  // the blocks held first
        for (int64_t passed = last + kEccBlock; passed < position; passed += kEccBlock) markBlock(passed);
      }
      // A counter of 208 carries no measurement: the block adds nothing and counts nothing.
      if (pi == kCounterWarmingUp || pif == kCounterWarmingUp) {
        if (position < remeasuredTo) {
          CountError();
          markBlock(position);
        } else {
          held.push_back(position);
        }
      } else if (goBack(position)) {
        continue;  // the counters measure: first the blocks they did not
      } else {
        CountSample();
        piSum += pi;
        pifSum += pif;
        closeWindows(position, false);
      }
      last = position;
    } else if (!dualLayer) {
      continue;  // the same block again: read on
    }
    if (dualLayer && !layerJump(position)) {
      end = Fail();
      break;
    }
  }
  if (end == ScanEnd::kDone && Terminated()) end = ScanEnd::kStopped;
  // A drive left in measurement mode refuses the next scan's mode selection. A
  // failure's text was kept before.
  if (measuring) device_->VendorMeasureControl(1);

  // The window still open at the end is recorded at the last position, once.
  if (end != ScanEnd::kFailed && !Terminated()) markHeld();
  if (combined) {
    if (last > combinedMark)
      AddDvdCombinedRecord(last, combinedGap ? SAMPLE_UNREADABLE : piSum,
                           combinedGap ? SAMPLE_UNREADABLE : pifSum, piSum, pifSum);
  } else {
    if (last > piMark) AddDvdPiRecord(last, piGap ? SAMPLE_UNREADABLE : piSum, piSum);
    if (last > pifMark) AddDvdPifRecord(last, pifGap ? SAMPLE_UNREADABLE : pifSum, pifSum);
  }
  // The end hand-over shows the final figures; it adds nothing to the totals. A scan that
  // failed shows them too: the labels, and the report and pictures made from them, then
  // agree with the records it made. The position shown is the last one recorded, not a
  // reading past the range that ended the loop.
  stats_.Position = static_cast<int32_t>(last);
  Synchronize([this, combined] {
    if (combined) {
      SyncDvdStats(false, true);
    } else {
      SyncDvdPiStats(false, true);
      SyncDvdPifStats(false, true);
    }
    SyncDvdProgressSplit();
  });
  StopDriveAndShowEnd(end);
}

void BlerThread::ScanBd() {
  ScanEnd end = ScanEnd::kDone;
  switch (DvdBdStartUp(kSpeedFamilyBd, false, nullptr, &end)) {
    case StartUp::kSpeedRefused: ShowEndText(end); return;
    case StartUp::kEnded: StopDriveAndShowEnd(end); return;
    case StartUp::kScan: break;
  }

  const int64_t endLba = params_.EndLba;
  int64_t last = params_.StartLba;
  speedMark_ = 0;
  // The drive reports the cluster at a seek's target first; that reading is the one
  // the seek already accounts for.
  int64_t seekTarget = last;
  bool firstAfterSeek = true;

  // Gives up the cluster after the last one as unreadable. True when the range is done.
  auto reseek = [&](const std::string& text) {
    Synchronize([this] { SyncBdProgress(); });
    SetStatus(text);
    const int64_t position = last + kCluster;
    // A cluster where a reading would end the range is not recorded either.
    if (position + 16 >= endLba) return true;
    stats_.Position = static_cast<int32_t>(position);
    device_->Seek10(static_cast<uint32_t>(position));
    AddBdRecord(position, SAMPLE_UNREADABLE, SAMPLE_UNREADABLE, 0, 0);
    last = seekTarget = position;
    firstAfterSeek = true;
    return position + 16 >= endLba;
  };

  while (!Terminated()) {
    if (!device_->VendorReadBlockErrors(kFamilyBd, kCluster)) {
      // The end of the disc's data ends the range there, at the last record.
      if (EndOfReadableData(*device_)) break;
      CountError();
      std::string text;
      if (device_->SenseIs(0x03, 0x09, 0x00)) {
        text = Format("Servo error 030900 after LBA %lXh", last);
      } else if (device_->SenseIs(0x03, 0x02, 0x00)) {
        text = device_->SenseCodeText() + Format(" No seek complete at LBA %lXh ", last);
      } else if (device_->SenseKeyAscIs(0x03, 0x11)) {
        text = device_->SenseCodeText() + Format(" Unrecovered read error at LBA %lXh ", last);
      } else {
        end = Fail();
        break;
      }
      if (reseek(text)) break;
      continue;
    }
    // All four bytes: a BD-50 goes past what 24 bits hold.
    const int64_t position = device_->GetBe32(0);
    stats_.Position = static_cast<int32_t>(position);
    const bool atSeekTarget = firstAfterSeek && position == seekTarget;
    firstAfterSeek = false;
    if (atSeekTarget) continue;
    if (position < last + kCluster) {
      CountError();
      if (reseek(Format("PUH Skipped at LBA %lXh , ignore 1 ECC block !", last))) break;
      continue;
    }
    if (position + 16 >= endLba) break;
    if (UpdateDvdBdSpeed(position)) {
      Synchronize([this] { SyncBdProgress(); });
      watch_.Start(true);
    }
    const uint8_t* reply = device_->ReadBuf();
    const int32_t ldc = reply[4] * 256 + reply[5];
    const int32_t bis = reply[6] * 256 + reply[7];
    CountSample();
    // Clusters the drive passed over are unreadable; the reading goes at its own position.
    for (int64_t passed = last + kCluster; passed < position; passed += kCluster)
      AddBdRecord(passed, SAMPLE_UNREADABLE, SAMPLE_UNREADABLE, 0, 0);
    AddBdRecord(position, ldc, bis, ldc, bis);
    last = position;
  }
  if (end == ScanEnd::kDone && Terminated()) end = ScanEnd::kStopped;

  // After a failure too, as on a DVD; the counters and the position are those of the
  // last record.
  stats_.Position = static_cast<int32_t>(last);
  Synchronize([this] {
    SyncBdStats(false, true);
    ShowProgressLabels(kBdKbPerX);
  });
  StopDriveAndShowEnd(end);
}

// ---- Records and their figures

void BlerThread::AddDvdCombinedRecord(int64_t lba, int32_t pi, int32_t pif, int32_t cur1,
                                      int32_t cur2) {
  stats_.CurPi = cur1;
  stats_.CurPif = cur2;
  ++combinedCount_;
  const ErrorSample record{static_cast<int32_t>(lba), pi, pif};
  Synchronize([this, record] {
    if (params_.lstDvdPiPif) params_.lstDvdPiPif->push_back(record);
    SyncDvdStats(true, false);
  });
}

void BlerThread::AddDvdPiRecord(int64_t lba, int32_t pi, int32_t cur) {
  stats_.CurPi = cur;
  ++piCount_;
  const SplitErrorSample record{static_cast<int32_t>(lba), pi};
  Synchronize([this, record] {
    if (params_.lstDvdPi) params_.lstDvdPi->push_back(record);
    SyncDvdPiStats(true, false);
  });
}

void BlerThread::AddDvdPifRecord(int64_t lba, int32_t pif, int32_t cur) {
  stats_.CurPif = cur;
  ++pifCount_;
  const SplitErrorSample record{static_cast<int32_t>(lba), pif};
  Synchronize([this, record] {
    if (params_.lstDvdPif) params_.lstDvdPif->push_back(record);
    SyncDvdPifStats(true, false);
  });
}

void BlerThread::AddBdRecord(int64_t lba, int32_t ldc, int32_t bis, int32_t cur1, int32_t cur2) {
  stats_.CurLdc = cur1;
  stats_.CurBis = cur2;
  ++bdCount_;
  const ErrorSample record{static_cast<int32_t>(lba), ldc, bis};
  Synchronize([this, record] {
    if (params_.lstBD) params_.lstBD->push_back(record);
    SyncBdStats(true, false);
  });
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
                     Decimal(params_.pSamplingCount ? *params_.pSamplingCount : 0));
  view->SetLabelText(LabelId::lblErrors0, Decimal(params_.pErrorCount ? *params_.pErrorCount : 0));
}

void BlerThread::SyncDvdProgress() {
  ShowProgressLabels(kDvdKbPerX);
  stats_.RefreshInterval[0] = RefreshInterval(params_.PiSum, RefreshFactor());
}

void BlerThread::SyncDvdProgressSplit() {
  ShowProgressLabels(kDvdKbPerX);
  stats_.RefreshInterval[1] = RefreshInterval(params_.PiSum2, RefreshFactor());
  stats_.RefreshInterval[2] = RefreshInterval(params_.PifSum, RefreshFactor());
}

void BlerThread::SyncBdProgress() {
  ShowProgressLabels(kBdKbPerX);
  stats_.RefreshInterval[0] = RefreshFactor();
}

namespace {

// The refresh rule of the stats targets: true on every (interval + 1)-th call, and
// then the counter starts again.
bool RefreshDue(int32_t& count, int32_t interval, bool force) {
  if (force) count = kForceRefresh;
  if (count++ < interval) return false;
  count = 0;
  return true;
}

}  // namespace

void BlerThread::SyncDvdStats(bool add, bool force) {
  if (add) {
    stats_.TotPi += stats_.CurPi;
    stats_.TotPif += stats_.CurPif;
  }
  if (!RefreshDue(stats_.RefreshCount[0], stats_.RefreshInterval[0], force)) return;
  const size_t records = params_.lstDvdPiPif ? params_.lstDvdPiPif->size() : combinedCount_;
  stats_.AvgPi = Average(stats_.TotPi, records);
  stats_.AvgPif = Average(stats_.TotPif, records);
  TestView* view = params_.View;
  if (view == nullptr) return;
  ShowMetrics(view, stats_.CurPi, stats_.CurPif, stats_.AvgPi, stats_.AvgPif, stats_.TotPi,
              stats_.TotPif);
}

void BlerThread::SyncDvdPiStats(bool add, bool force) {
  if (add) stats_.TotPi += stats_.CurPi;
  if (!RefreshDue(stats_.RefreshCount[1], stats_.RefreshInterval[1], force)) return;
  stats_.AvgPi = Average(stats_.TotPi, params_.lstDvdPi ? params_.lstDvdPi->size() : piCount_);
  TestView* view = params_.View;
  if (view == nullptr) return;
  ShowMetric(view, 1, stats_.CurPi, stats_.AvgPi, stats_.TotPi);
}

void BlerThread::SyncDvdPifStats(bool add, bool force) {
  if (add) stats_.TotPif += stats_.CurPif;
  if (!RefreshDue(stats_.RefreshCount[2], stats_.RefreshInterval[2], force)) return;
  stats_.AvgPif = Average(stats_.TotPif, params_.lstDvdPif ? params_.lstDvdPif->size() : pifCount_);
  TestView* view = params_.View;
  if (view == nullptr) return;
  ShowMetric(view, 2, stats_.CurPif, stats_.AvgPif, stats_.TotPif);
}

void BlerThread::SyncBdStats(bool add, bool force) {
  if (add) {
    stats_.TotLdc += stats_.CurLdc;
    stats_.TotBis += stats_.CurBis;
  }
  if (!RefreshDue(stats_.RefreshCount[0], stats_.RefreshInterval[0], force)) return;
  const size_t records = params_.lstBD ? params_.lstBD->size() : bdCount_;
  stats_.AvgLdc = Average(stats_.TotLdc, records);
  stats_.AvgBis = Average(stats_.TotBis, records);
  TestView* view = params_.View;
  if (view == nullptr) return;
  ShowMetrics(view, stats_.CurLdc, stats_.CurBis, stats_.AvgLdc, stats_.AvgBis, stats_.TotLdc,
              stats_.TotBis);
}
