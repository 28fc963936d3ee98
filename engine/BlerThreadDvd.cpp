// The PI/PIF scans of DVDs: ScanDvdSingleLayer and ScanDvdDualLayer, one loop for both.
//
// Each reading of the block-error counters reports one 16-sector ECC block; a window of
// PiSum (PIF: PifSum) blocks is recorded with the sum of the blocks read in it. The
// drive reads on while the host polls: the blocks it passed between two readings are
// not sampled, and their window sums the blocks that were. Blocks are marked unreadable
// only where the drive refused them, where the pickup jumped further than the time since
// the last reading explains (a slip), or where the counters gave no sample after the
// scan went back to them twice. The dual-layer scan jumps to layer 1 shortly before the
// end of layer 0; the blocks it skips there are not sampled either.
#include <algorithm>

#include "drive/AtapiDevice.h"
#include "engine/BlerThread.h"
#include "engine/BlerThreadParts.h"
#include "engine/FailureText.h"

using bler::Format;
using bler::kCounterWarmingUp;

namespace {

constexpr int kSpeedFamilyDvd = 2;  // the DVD unit, 1385 KB/s per X
constexpr uint8_t kFamilyDvd = 0;   // block-error counters of a DVD
constexpr int64_t kEccBlock = 16;
constexpr int64_t kLayerJumpAhead = 256;  // the layer jump comes this far before the end of layer 0
constexpr uint32_t kJumpDoneBeyondEnd = 1056;
constexpr double kDvdKbPerX = 1350.0;  // the speed label's DVD 1X
// The drive's speed in 2 KB sectors a second per X of the DVD unit, and the fastest
// DVD drives' (24X).
constexpr double kDvdSectorsPerX = 1385.0 / 2;
constexpr double kDvdTopRate = 24 * kDvdSectorsPerX;

// A window or refresh setting below 1 (an empty field) counts as 1.
int32_t AtLeastOne(int16_t sum) { return sum > 0 ? sum : 1; }

// The refresh interval of a window of `sum` blocks: 8 / sum times the factor.
int32_t RefreshInterval(int16_t sum, int factor) {
  return static_cast<int32_t>(8.0 / AtLeastOne(sum) * factor);
}

}  // namespace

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
  // The sectors one record spans: the end of the data is met within one of them.
  const int64_t recordSpan = std::max(combinedSize, std::max(piSize, pifSize)) + 4;
  int64_t last = startLba;  // the block of the last reading handled
  // The target of the last seek, until a reading passes it: the drive may land a little
  // early, and report a block up to one before the target first.
  std::optional<int64_t> landing = startLba;
  int64_t combinedMark = startLba, piMark = startLba, pifMark = startLba;
  int32_t piSum = 0, pifSum = 0;
  speedMark_ = 0;
  held_ = HeldReadings{};
  auto showProgress = [this, combined] {
    Synchronize([this, combined] { combined ? SyncDvdProgress() : SyncDvdProgressSplit(); });
  };

  // A window that holds a block not measured (refused, slipped over, or read as 208
  // where the scan went back twice) closes as unreadable: its sum is not that of its
  // blocks.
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
  // Seeks to target; the next readings start there.
  auto seekTo = [&](int64_t target) {
    device_->Seek10(static_cast<uint32_t>(target));
    landing = target;
    NoteLanding();
  };

  // ---- Held readings: nothing behind the first of them is recorded until the scan has
  // gone back over them (or, at the end, given them up).
  auto hold = [&](int64_t position) {
    if (held_.empty()) held_.goBackTo = position;
    held_.positions.push_back(position);
  };
  auto markHeld = [&] {
    for (const int64_t position : held_.positions) {
      CountError();
      markBlock(position);
    }
    held_.positions.clear();
  };
  // Seeks back to the first held block and goes on from there. measuring: a reading up
  // to upTo just gave a sample.
  auto goBack = [&](int64_t upTo, bool measuring) {
    const int64_t first = held_.goBackTo;
    if (measuring)
      goBacks_.Note(first, upTo);
    else
      ++blindGoBacks_;
    held_.positions.clear();
    seekTo(first);
    last = first - kEccBlock;
  };
  // The range (or layer 0) ends with readings held: the scan goes back over them while
  // it may (true), else marks them (false).
  auto goBackBeforeTheEnd = [&](int64_t upTo) {
    if (held_.empty()) return false;
    if (blindGoBacks_ < kBlindGoBacks) {
      goBack(upTo, false);
      return true;
    }
    markHeld();
    return false;
  };

  // Gives up the block after the last one: every window it completes closes with an
  // unreadable record, whose totals still take the counts read in that window; while
  // readings are held it is held too, and measured again with them (the error counts
  // then). True when the range is done.
  auto reseek = [&](const std::string& text) {
    if (!dualLayer) showProgress();
    SetStatus(text);
    const int64_t position = last + kEccBlock;
    stats_.Position = static_cast<int32_t>(position);
    seekTo(position);
    if (held_.empty()) {
      // The block given up has no counts: a window that stays open shows 0 until it closes.
      markBlock(position);
    } else {
      hold(position);
    }
    last = position;
    return position + kEccBlock >= endLba;
  };

  // The dual-layer scan crosses to layer 1 once, shortly before the end of layer 0,
  // with the measurement left meanwhile. False when a seek of the jump failed.
  bool measuring = false;  // the jump entered the measurement mode: left at every end
  auto layerJump = [&](int64_t position) {
    if (static_cast<uint32_t>(position + kLayerJumpAhead) <= jumpPoint) return true;
    const uint32_t target = jumpPoint + kEccBlock;
    if (target <= last) {
      // The scan reads layer 1 already (it started there), or the drive told no end of
      // layer 0: there is nothing to jump over.
      jumpPoint = params_.EndLba + kJumpDoneBeyondEnd;
      return true;
    }
    // Blocks of layer 0 still held are read again before the jump, which starts the
    // measurement afresh.
    if (goBackBeforeTheEnd(position)) return true;
    device_->VendorMeasureControl(1);
    if (!device_->Seek10(target)) return false;
    device_->Read10(true, target, kEccBlock);
    if (!device_->Seek10(target)) return false;
    measuring = device_->VendorMeasureControl(0);
    jumpPoint = params_.EndLba + kJumpDoneBeyondEnd;
    // The blocks skipped on the way are not sampled.
    landing = target;
    last = target - kEccBlock;
    NoteLanding();
    return true;
  };

  while (!Terminated()) {
    const double readingStarted = PaceClock();
    if (!device_->VendorReadBlockErrors(kFamilyDvd, kEccBlock)) {
      // The end of the disc's data ends the range there, at the last record.
      if (AtEndOfData(last + kEccBlock, recordSpan)) {
        if (goBackBeforeTheEnd(endLba)) continue;
        break;
      }
      std::string text;
      if (device_->SenseKeyAscIs(0x03, 0x11)) {
        text = device_->SenseCodeText() + Format(" Unrecovered read error at LBA %lXh ", last);
      } else if (device_->SenseIs(0x03, 0x09, 0x00)) {
        text = Format(dualLayer ? "Servo error 030900 at LBA %lXh" : "Servo error 030900 after LBA %lXh",
                      last);
      } else {
        CountError();
        end = Fail();
        break;
      }
      if (held_.empty()) CountError();
      if (reseek(text)) {
        if (goBackBeforeTheEnd(endLba)) continue;
        break;
      }
      continue;
    }
    const double sinceReading = ReadingSpan(readingStarted);
    const int64_t position = dualLayer ? device_->GetBe24(1) : device_->GetBe32(0);
    stats_.Position = static_cast<int32_t>(position);
    if (position < last) {
      // A landing a little before the seek's target is the drive's, not a step back.
      if (landing && position >= *landing - kEccBlock) continue;
      if (held_.empty()) CountError();
      if (reseek(Format("PUH Skipped at LBA %lXh , ignore 1 ECC block !", last))) {
        if (goBackBeforeTheEnd(endLba)) continue;
        break;
      }
      continue;
    }
    if (position >= last + kEccBlock) {
      landing.reset();
      if (position + kEccBlock >= endLba) {
        if (goBackBeforeTheEnd(endLba)) continue;
        break;
      }
      // The blocks between the last reading and this one passed while the host polled,
      // unless the time since does not explain the jump: the pickup slipped over them.
      const int64_t passed = position - (last + kEccBlock);
      const bool slipped =
          passed > 0 && !ExplainedByTime(passed, sinceReading, kDvdSectorsPerX, kDvdTopRate, kEccBlock);
      if (UpdateDvdBdSpeed(position, !slipped)) {
        showProgress();
        watch_.Start(true);
      }
      const uint8_t* reply = device_->ReadBuf();
      const int32_t pi = reply[4] * 256 + reply[5];
      const int32_t pif = reply[6] * 256 + reply[7];
      if (slipped && held_.empty()) {
        for (int64_t p = last + kEccBlock; p < position; p += kEccBlock) markBlock(p);
      }
      if (pi == kCounterWarmingUp || pif == kCounterWarmingUp) {
        // No sample: held, or, gone back over twice with the counters measuring, marked.
        if (held_.empty() && goBacks_.TimesAt(position) >= kGoBacksBeforeMarking) {
          CountError();
          markBlock(position);
        } else {
          hold(position);
        }
      } else if (!held_.empty()) {
        goBack(position, true);  // the counters measure: first the blocks they did not
        continue;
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

void BlerThread::SyncDvdProgress() {
  ShowProgressLabels(kDvdKbPerX);
  stats_.RefreshInterval[0] = RefreshInterval(params_.PiSum, RefreshFactor());
}

void BlerThread::SyncDvdProgressSplit() {
  ShowProgressLabels(kDvdKbPerX);
  stats_.RefreshInterval[1] = RefreshInterval(params_.PiSum2, RefreshFactor());
  stats_.RefreshInterval[2] = RefreshInterval(params_.PifSum, RefreshFactor());
}

void BlerThread::SyncDvdStats(bool add, bool force) {
  if (add) {
    stats_.TotPi += stats_.CurPi;
    stats_.TotPif += stats_.CurPif;
  }
  if (!bler::RefreshDue(stats_.RefreshCount[0], stats_.RefreshInterval[0], force)) return;
  const size_t records = params_.lstDvdPiPif ? params_.lstDvdPiPif->size() : combinedCount_;
  stats_.AvgPi = bler::Average(stats_.TotPi, records);
  stats_.AvgPif = bler::Average(stats_.TotPif, records);
  TestView* view = params_.View;
  if (view == nullptr) return;
  bler::ShowMetrics(view, stats_.CurPi, stats_.CurPif, stats_.AvgPi, stats_.AvgPif, stats_.TotPi,
                    stats_.TotPif);
}

void BlerThread::SyncDvdPiStats(bool add, bool force) {
  if (add) stats_.TotPi += stats_.CurPi;
  if (!bler::RefreshDue(stats_.RefreshCount[1], stats_.RefreshInterval[1], force)) return;
  stats_.AvgPi =
      bler::Average(stats_.TotPi, params_.lstDvdPi ? params_.lstDvdPi->size() : piCount_);
  TestView* view = params_.View;
  if (view == nullptr) return;
  bler::ShowMetric(view, 1, stats_.CurPi, stats_.AvgPi, stats_.TotPi);
}

void BlerThread::SyncDvdPifStats(bool add, bool force) {
  if (add) stats_.TotPif += stats_.CurPif;
  if (!bler::RefreshDue(stats_.RefreshCount[2], stats_.RefreshInterval[2], force)) return;
  stats_.AvgPif =
      bler::Average(stats_.TotPif, params_.lstDvdPif ? params_.lstDvdPif->size() : pifCount_);
  TestView* view = params_.View;
  if (view == nullptr) return;
  bler::ShowMetric(view, 2, stats_.CurPif, stats_.AvgPif, stats_.TotPif);
}
