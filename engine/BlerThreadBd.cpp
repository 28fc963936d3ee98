// The LDC/BIS scan of BDs: one record per 32-sector cluster from the drive's block-error
// counters. Clusters the drive passed over between two readings are recorded unreadable
// (they count no error); a BD drive's counters measure from the first reading, so no
// reading is held back.
#include "drive/AtapiDevice.h"
#include "engine/BlerThread.h"
#include "engine/BlerThreadParts.h"
#include "engine/FailureText.h"

using bler::Format;

namespace {

constexpr int kSpeedFamilyBd = 3;
constexpr uint8_t kFamilyBd = 1;  // block-error counters of a BD
constexpr int64_t kCluster = 32;
constexpr double kBdKbPerX = 4495.0;

}  // namespace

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
  // The drive reports the cluster at a seek's target first, or, landing a little early,
  // one up to a cluster before it: that reading is the one the seek already accounts for.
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
      if (AtEndOfData(last + kCluster, kCluster)) break;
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
    const bool landed = firstAfterSeek && position <= seekTarget && position + kCluster > seekTarget;
    firstAfterSeek = false;
    if (landed) {
      // The clusters from here on follow this one.
      last = position;
      continue;
    }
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

void BlerThread::SyncBdProgress() {
  ShowProgressLabels(kBdKbPerX);
  stats_.RefreshInterval[0] = RefreshFactor();
}

void BlerThread::SyncBdStats(bool add, bool force) {
  if (add) {
    stats_.TotLdc += stats_.CurLdc;
    stats_.TotBis += stats_.CurBis;
  }
  if (!bler::RefreshDue(stats_.RefreshCount[0], stats_.RefreshInterval[0], force)) return;
  const size_t records = params_.lstBD ? params_.lstBD->size() : bdCount_;
  stats_.AvgLdc = bler::Average(stats_.TotLdc, records);
  stats_.AvgBis = bler::Average(stats_.TotBis, records);
  TestView* view = params_.View;
  if (view == nullptr) return;
  bler::ShowMetrics(view, stats_.CurLdc, stats_.CurBis, stats_.AvgLdc, stats_.AvgBis,
                    stats_.TotLdc, stats_.TotBis);
}
