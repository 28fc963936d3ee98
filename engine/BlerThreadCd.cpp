// The C1/C2 scans of CDs: ScanCd through the drive's measurement mode (DF), and
// ScanCdOnDvdRom through the block-error counters of DVD-ROM drives (F3).
//
// Both poll the pickup's position and take one sample per 75 sectors. A reading that
// comes late (a slow command, a busy window) samples what it finds; the stretch the
// pickup passed meanwhile is simply not sampled. A reading goes backwards only when it
// lies before the last record, or, right after a seek, more than one sample before the
// seek's target: drives land a little early. Readings of 208 are held back and measured
// again once the counters measure (BlerThread.h). Readings that stand still are sought
// one sample on; at the end of the disc's data they end the pass.
#include <algorithm>

#include "drive/AtapiDevice.h"
#include "drive/Support.h"
#include "engine/BlerThread.h"
#include "engine/BlerThreadParts.h"
#include "engine/FailureText.h"
#include "platform/Clock.h"

using bler::Decimal;
using bler::Format;
using bler::kCounterWarmingUp;

namespace {

constexpr int kSpeedFamilyCd = 1;
constexpr int kSpeedFamilyDvd = 2;       // the DVD unit, 1385 KB/s per X
constexpr int32_t kSampleSectors = 75;   // one second of CD
constexpr int32_t kJumpLimit = 225;      // a reading this far past the last one took in too much
constexpr int32_t kSpeedPeriod = 250;    // sectors between two speed figures
constexpr int32_t kGapLookAhead = 90;    // sectors ahead that must still lie in a session
constexpr double kProbeSeconds = 6.0;
constexpr double kBlockErrorWarmUpSeconds = 10.0;
// Readings that stay this long on one position (or, without a counter, this many) have
// stopped moving on: the pickup stands at the end of what the drive can read, or the
// drive pauses (recalibrating, retrying a scratch) and is sought one sample on.
constexpr double kStallSeconds = 5.0;
constexpr uint32_t kStallReadings = 20000;
// Re-seeks that have not moved the readings on for this long end the scan.
constexpr double kStallGiveUpSeconds = 30.0;
// Readings that have stood still this long are taken kStillPollMs apart.
constexpr double kStillSeconds = 1.0;
constexpr uint32_t kStillPollMs = 20;
// The drives' speeds in 2 KB sectors a second per X: ScanCd sets CD speeds, ScanCdOnDvdRom
// speeds in the DVD unit. The fastest CD drives read at 52X.
constexpr double kCdSectorsPerX = 75.0;
constexpr double kDvdUnitSectorsPerX = 1385.0 / 2;
constexpr double kCdTopRate = 52 * kCdSectorsPerX;

int32_t BcdPosition(const uint8_t* reply) {
  return FromBcd(reply[0]) * 4500 + FromBcd(reply[1]) * 75 + FromBcd(reply[2]) - 150;
}

}  // namespace

// ---------------------------------------------------------------------------------
// Records and their figures

int32_t BlerThread::TrackerOrStart(int32_t tracker) const {
  return tracker == -1 ? static_cast<int32_t>(params_.StartLba) - 1 : tracker;
}

bool BlerThread::LastSampleOfRange(int32_t position) const {
  return static_cast<uint32_t>(position + kSampleSectors) >= params_.EndLba;
}

bool BlerThread::PastRange(int32_t position) const {
  return static_cast<uint32_t>(position) >= params_.EndLba;
}

void BlerThread::UpdateSpeed(int32_t position, bool paced) {
  if (position - speedMark_ < kSpeedPeriod) return;
  if (speedMark_ != 0) {
    const double seconds = static_cast<double>(watch_.Elapsed());
    if (seconds > 0) {
      stats_.Speed = static_cast<float>((position - speedMark_) * 2 / seconds);
      if (paced) NoteSpeed(stats_.Speed);
    }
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

void BlerThread::MarkCdSample(int32_t lba) {
  CountError();
  AddCdRecord(lba, SAMPLE_UNREADABLE, SAMPLE_UNREADABLE);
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
  bler::ShowMetrics(view, stats_.CurC1, stats_.CurC2, stats_.AvgC1, stats_.AvgC2, stats_.TotC1,
                    stats_.TotC2);
  view->SetLabelText(LabelId::lblCurSpeedX0, FormatFixed(stats_.Speed / 150.0, 3, 1));
  char position[64];
  std::snprintf(position, sizeof position, "%2.2d:%2.2d:%2.2d (%lXh)", stats_.Minute,
                stats_.Second, stats_.Frame,
                static_cast<unsigned long>(static_cast<uint32_t>(stats_.Position)));
  view->SetLabelText(LabelId::lblCurPos0, position);
  view->SetLabelText(LabelId::lblProgress0, FormatFixed(stats_.Progress, 3, 1));
}

// ---------------------------------------------------------------------------------
// Steps both CD scans take

BlerThread::GapResult BlerThread::CheckSessionGap(Trackers& t, bool blockErrors) {
  if (InSession(static_cast<uint32_t>(t.position + kGapLookAhead))) return GapResult::kInSession;
  // Readings held back are measured before the scan leaves their session.
  if (GoBackBeforeTheEnd(t, blockErrors)) return GapResult::kJumped;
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
  Landed(t, static_cast<int32_t>(next));
  stats_.Position = t.position;
  return GapResult::kJumped;
}

BlerThread::Counted BlerThread::TakeCounters(Trackers& t, bool late, int32_t c1, int32_t c2,
                                             bool blockErrors, ScanEnd* end) {
  if (!late && (c1 == kCounterWarmingUp || c2 == kCounterWarmingUp)) {
    HoldOrMarkCd(t);
  } else if (!late && !held_.empty()) {
    // The counters measure again: first the stretch they did not measure.
    if (GoBackOverHeldCd(t, t.position, true, blockErrors)) return Counted::kReadAgain;
    *end = Fail();
    return Counted::kEnded;
  } else if (!late) {
    CountSample();
    AddCdRecord(t.position, c1, c2);
  }
  t.lastSample = t.lastPosition = t.position;
  t.floor = t.position;
  if (!LastSampleOfRange(t.position)) return Counted::kNext;
  if (GoBackBeforeTheEnd(t, blockErrors)) return Counted::kReadAgain;
  *end = ScanEnd::kDone;
  return Counted::kEnded;
}

BlerThread::Trackers BlerThread::BeginCdPass() {
  SetStatus("Scanning ...");
  watch_.Start(true);
  Trackers t;
  t.position = stats_.Position;
  paceWatch_.Start(true);
  Landed(t, static_cast<int32_t>(params_.StartLba));
  held_.positions.clear();
  stallWatch_.Start(true);
  stuckWatch_.Start(true);
  return t;
}

BlerThread::Reading BlerThread::TakeReading(Trackers& t, bool blockErrors, double sinceReading,
                                            double sectorsPerX, ScanEnd* end) {
  switch (CheckSessionGap(t, blockErrors)) {
    case GapResult::kInSession: break;
    case GapResult::kJumped: return Reading::kReadAgain;
    case GapResult::kPassEnd: *end = ScanEnd::kDone; return Reading::kEnded;
    case GapResult::kFailed: *end = ScanEnd::kFailed; return Reading::kEnded;
  }
  if (t.position < t.lastSample + kSampleSectors) {
    t.lastPosition = t.position;
    return Reading::kReadAgain;
  }
  // A jump the time since the last reading explains is the host's, who polled late;
  // else the pickup slipped, and the jump tells nothing of the drive's pace.
  const int32_t jump = t.position - t.lastPosition;
  Reading reading = Reading::kSample;
  if (t.lastPosition != -1 && jump >= kJumpLimit)
    reading = ExplainedByTime(jump, sinceReading, sectorsPerX, kCdTopRate, kSampleSectors)
                  ? Reading::kLate
                  : Reading::kSlipped;
  UpdateSpeed(t.position, reading != Reading::kSlipped);
  return reading;
}

void BlerThread::Landed(Trackers& t, int32_t target) {
  t.floor = static_cast<int64_t>(target) - kSampleSectors;
  t.resendsAtCount = device_->ResendCount();
  NoteLanding();
}

std::optional<BlerThread::ScanEnd> BlerThread::SeekOnward(Trackers& t, int32_t target) {
  // A seek that fails is counted and tried again at the same place, within a bound.
  // Past the end of the disc's data there is nothing more to measure.
  for (int tries = 1; !SeekLba(static_cast<uint32_t>(target)); ++tries) {
    if (AtEndOfData(target, kSampleSectors)) return ScanEnd::kDataEnd;
    CountError();
    if (tries >= kSkipSeekTries || MediumGone()) return Fail();
    if (Terminated()) return ScanEnd::kStopped;
  }
  Landed(t, target);
  return std::nullopt;
}

BlerThread::Stall BlerThread::NoteProgress(Trackers& t, bool blockErrors, ScanEnd* end) {
  if (t.position > t.furthest) {
    t.furthest = t.position;
    t.readingsSinceMove = 0;
    t.stallSeeks = 0;
    stallWatch_.Start(true);
    stuckWatch_.Start(true);
    return Stall::kMoving;
  }
  ++t.readingsSinceMove;
  const bool counter = stallWatch_.HasCounter();
  const double still = counter ? static_cast<double>(stallWatch_.Elapsed()) : 0;
  if (counter ? still < kStallSeconds : t.readingsSinceMove < kStallReadings) {
    // A drive that has stood still for a while is asked less often.
    if (counter && still >= kStillSeconds) platform::Sleep(kStillPollMs);
    return Stall::kMoving;
  }

  // The readings stand still. At the end of the disc's data the pass ends there.
  const int32_t at = t.furthest;
  const int64_t dataEnd = DataEnd();
  if (dataEnd > 0 && static_cast<int64_t>(at) + kSampleSectors >= dataEnd) {
    if (GoBackBeforeTheEnd(t, blockErrors)) return Stall::kSought;
    *end = ScanEnd::kDataEnd;
    return Stall::kEnded;
  }
  // Elsewhere the drive pauses: seek one sample on from where the readings stand, until
  // re-seeks have not moved them on for a while.
  if (t.stallSeeks > 0 && (counter ? stuckWatch_.Elapsed() >= kStallGiveUpSeconds
                                   : t.stallSeeks * kStallSeconds >= kStallGiveUpSeconds)) {
    *end = FailWith(Format("The readings stopped at LBA %lXh before the end of the data.", at));
    return Stall::kEnded;
  }
  const int32_t target = std::max<int32_t>(std::max(at, TrackerOrStart(-1)) + kSampleSectors,
                                           TrackerOrStart(t.lastSample));
  if (PastRange(target)) {
    if (GoBackBeforeTheEnd(t, blockErrors)) return Stall::kSought;
    *end = ScanEnd::kSkippedToEnd;
    return Stall::kEnded;
  }
  if (blockErrors) {
    device_->Seek10(static_cast<uint32_t>(target));
    Landed(t, target);
  } else if (const auto failed = SeekOnward(t, target)) {
    *end = *failed;
    return Stall::kEnded;
  }
  // The sample where the readings stood is given up, once.
  if (target >= TrackerOrStart(t.lastSample) + kSampleSectors) {
    if (held_.empty())
      MarkCdSample(target);
    else
      HoldFailedCd(target);
    t.lastSample = target;
  }
  t.position = t.lastPosition = target;
  stats_.Position = target;
  ++t.stallSeeks;
  t.readingsSinceMove = 0;
  stallWatch_.Start(true);
  return Stall::kSought;
}

void BlerThread::HoldOrMarkCd(Trackers& t) {
  // Gone back over twice with the counters measuring, and still no sample: the
  // counters cannot measure this stretch.
  if (held_.empty() && goBacks_.TimesAt(t.position) >= kGoBacksBeforeMarking) {
    MarkCdSample(t.position);
    return;
  }
  if (held_.empty()) held_.goBackTo = t.lastSample;  // -1: the start of the range
  held_.positions.push_back(t.position);
}

void BlerThread::HoldFailedCd(int32_t position) { held_.positions.push_back(position); }

bool BlerThread::GoBackOverHeldCd(Trackers& t, int64_t upTo, bool measuring, bool blockErrors) {
  const int32_t from = static_cast<int32_t>(held_.goBackTo);
  // Before any record the pass started at the start of the range.
  const uint32_t target = from == -1 ? params_.StartLba : static_cast<uint32_t>(from);
  if (measuring)
    goBacks_.Note(target, upTo);
  else
    ++blindGoBacks_;
  held_.positions.clear();
  const bool sought = blockErrors ? (device_->Seek10(target), true) : SeekLba(target);
  if (!sought) return false;
  t.lastSample = t.lastPosition = from;
  t.position = static_cast<int32_t>(target);
  t.furthest = INT32_MIN;
  Landed(t, static_cast<int32_t>(target));
  return true;
}

void BlerThread::MarkHeldCd() {
  for (const int64_t position : held_.positions) MarkCdSample(static_cast<int32_t>(position));
  held_.positions.clear();
}

bool BlerThread::GoBackBeforeTheEnd(Trackers& t, bool blockErrors) {
  if (held_.empty()) return false;
  if (blindGoBacks_ < kBlindGoBacks && GoBackOverHeldCd(t, params_.EndLba, false, blockErrors))
    return true;
  MarkHeldCd();
  return false;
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
  // Whatever is still held when the scan reaches its end was not measured.
  if (end != ScanEnd::kStopped && end != ScanEnd::kFailed) MarkHeldCd();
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
  Trackers t = BeginCdPass();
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
  ScanEnd end = ScanEnd::kDone;
  for (;;) {
    if (Terminated()) return ScanEnd::kStopped;
    bool skip = false;
    // The reading came late: the counters took in more than a sample, and count afresh.
    bool late = false;
    skipFailure.clear();
    const double pollStarted = PaceClock();
    if (!device_->VendorReadPosition()) {
      if (MediumGone()) return Fail();
      skip = skipAfterFailure();
    } else {
      const double sincePoll = ReadingSpan(pollStarted);
      t.position = BcdPosition(device_->ReadBuf());
      stats_.Position = t.position;
      switch (NoteProgress(t, false, &end)) {
        case Stall::kMoving: break;
        case Stall::kSought: continue;
        case Stall::kEnded: return end;
      }
      if (t.position < 0) continue;  // still in the lead-in
      if (t.position < t.floor) {
        if (params_.EndLba - static_cast<uint32_t>(t.lastPosition) <= 75) {
          if (GoBackBeforeTheEnd(t, false)) continue;
          return ScanEnd::kDone;
        }
        skip = true;
      } else {
        // A reading that came late is not a sample: its counters took in too much. One
        // the pickup slipped to is given up.
        switch (TakeReading(t, false, sincePoll, kCdSectorsPerX, &end)) {
          case Reading::kSample: break;
          case Reading::kLate: late = true; break;
          case Reading::kSlipped: skip = true; break;
          case Reading::kReadAgain: continue;
          case Reading::kEnded: return end;
        }
      }
    }
    if (!skip) {
      if (!device_->VendorReadErrorCounts()) {
        if (MediumGone()) return Fail();
        skip = skipAfterFailure();
      } else {
        const uint8_t* reply = device_->ReadBuf();
        const int32_t c1 = reply[0] * 256 + reply[1];
        const int32_t c2 = reply[2] * 256 + reply[3];
        // A command since the counters last counted was answered BUSY or "becoming ready"
        // and sent again: the counters took in the wait as well.
        const bool waited = device_->ResendCount() != t.resendsAtCount;
        t.resendsAtCount = device_->ResendCount();
        // A reading the pickup made past the end of the range does not belong to it.
        if (PastRange(t.position)) {
          if (GoBackBeforeTheEnd(t, false)) continue;
          return ScanEnd::kDone;
        }
        if (waited) {
          // The sample that took in the wait is given up, and the scan seeks back to
          // where it was read to measure on from there.
          if (held_.empty())
            MarkCdSample(t.position);
          else
            HoldFailedCd(t.position);
          t.lastSample = t.lastPosition = t.position;
          if (LastSampleOfRange(t.position)) {
            if (GoBackBeforeTheEnd(t, false)) continue;
            return ScanEnd::kDone;
          }
          if (const auto seekEnd = SeekOnward(t, t.position)) return *seekEnd;
          continue;
        }
        // A late reading is not a sample: the stretch is not sampled, and the counters
        // count afresh from here.
        switch (TakeCounters(t, late, c1, c2, false, &end)) {
          case Counted::kNext: break;
          case Counted::kReadAgain: continue;
          case Counted::kEnded: return end;
        }
        // The reading is handled before the probe: a probe that fails now skips the
        // sample after it, never back onto the sample just recorded.
        if (device_->VendorMeasureProbe(0, 0)) continue;
        if (MediumGone()) return Fail();
        skip = skipAfterFailure();
      }
    }

    // Skip: give up this sample and go on 75 sectors after the last handled position.
    if (t.position < 0) continue;
    const int32_t target = TrackerOrStart(t.lastPosition) + kSampleSectors;
    t.position = target;
    stats_.Position = target;
    // While readings are held the stretch is measured again later: it counts then.
    if (held_.empty()) CountError();
    // The range ends at a skip as at a reading; past its end there is nothing to seek
    // to (the disc may end there) and nothing to record.
    if (PastRange(target)) {
      if (GoBackBeforeTheEnd(t, false)) continue;
      return skippedToEnd();
    }
    if (const auto seekEnd = SeekOnward(t, target)) return *seekEnd;
    if (target >= t.lastSample + kSampleSectors) {
      if (held_.empty())
        AddCdRecord(target, SAMPLE_UNREADABLE, SAMPLE_UNREADABLE);
      else
        HoldFailedCd(target);
      t.lastSample = target;
    }
    t.lastPosition = target;
    if (LastSampleOfRange(target)) {
      if (GoBackBeforeTheEnd(t, false)) continue;
      return skippedToEnd();
    }
  }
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
  if (end != ScanEnd::kStopped && end != ScanEnd::kFailed) MarkHeldCd();
  ShowFinalCounters();

  if (!speedFailed) device_->StopSpin();
  ShowEndText(end);
}

BlerThread::ScanEnd BlerThread::CdBlockErrorPass() {
  if (!SeekLba(params_.StartLba)) return Fail();
  Trackers t = BeginCdPass();
  ScanEnd end = ScanEnd::kDone;
  for (;;) {
    if (Terminated()) return ScanEnd::kStopped;
    bool reseek = false;
    std::string text;
    const double readingStarted = PaceClock();
    if (!device_->VendorReadBlockErrors(0, 16)) {
      // The end of the disc's data ends the pass where the readings stand.
      if (AtEndOfData(TrackerOrStart(t.lastSample) + kSampleSectors, kSampleSectors)) {
        if (GoBackBeforeTheEnd(t, true)) continue;
        return ScanEnd::kDataEnd;
      }
      if (device_->SenseKeyAscIs(0x03, 0x11)) {
        text = device_->SenseCodeText() + Format(" Unrecovered read error at LBA %lXh ", t.lastSample);
      } else if (device_->SenseIs(0x03, 0x09, 0x00)) {
        text = Format("Servo error 030900 after LBA %lXh", t.lastSample);
      } else {
        CountError();
        return Fail();
      }
      // While readings are held the sample is measured again later: it counts then.
      if (held_.empty()) CountError();
      reseek = true;
    } else {
      const double sinceReading = ReadingSpan(readingStarted);
      const uint8_t* reply = device_->ReadBuf();
      const int32_t m = reply[1], s = reply[2], f = reply[3];
      if (m == 0 && s < 2) continue;  // still in the lead-in
      t.position = m * 4500 + s * 75 + f - 150;
      stats_.Position = t.position;
      switch (NoteProgress(t, true, &end)) {
        case Stall::kMoving: break;
        case Stall::kSought: continue;
        case Stall::kEnded: return end;
      }
      if (t.position < t.floor) {
        if (held_.empty()) CountError();
        text = Format("PUH Skipped at LBA %lXh , ignore 1 ECC block !", t.lastSample);
        reseek = true;
      } else {
        // Each reading reports its own 75 sectors: one that comes late is a sample all
        // the same. One the pickup slipped to is re-sought.
        const Reading reading = TakeReading(t, true, sinceReading, kDvdUnitSectorsPerX, &end);
        if (reading == Reading::kReadAgain) continue;
        if (reading == Reading::kEnded) return end;
        if (reading == Reading::kSlipped) {
          reseek = true;
        } else {
          if (PastRange(t.position)) {
            if (GoBackBeforeTheEnd(t, true)) continue;
            return ScanEnd::kDone;
          }
          const int32_t c1 = reply[4] * 256 + reply[5];
          const int32_t c2 = reply[6] * 256 + reply[7];
          if (TakeCounters(t, false, c1, c2, true, &end) == Counted::kEnded) return end;
          continue;
        }
      }
    }
    if (!reseek) continue;
    // Re-seek: the next sample is given up as unreadable; where the drive lands shows
    // in the next reading. The range ends here as at a reading, and nothing is sought
    // or recorded past its end.
    if (!text.empty()) SetStatus(text);
    const int32_t target = TrackerOrStart(t.lastSample) + kSampleSectors;
    t.position = target;
    if (PastRange(target)) {
      if (GoBackBeforeTheEnd(t, true)) continue;
      return ScanEnd::kSkippedToEnd;
    }
    device_->Seek10(static_cast<uint32_t>(target));
    if (held_.empty())
      AddCdRecord(target, SAMPLE_UNREADABLE, SAMPLE_UNREADABLE);
    else
      HoldFailedCd(target);
    t.lastSample = target;
    // The last position is left as it was; a landing up to a sample early is a landing.
    const int32_t lastPosition = t.lastPosition;
    Landed(t, target);
    t.lastPosition = lastPosition;
    if (LastSampleOfRange(target)) {
      if (GoBackBeforeTheEnd(t, true)) continue;
      return ScanEnd::kSkippedToEnd;
    }
  }
}
