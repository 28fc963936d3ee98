#include "engine/AtipThread.h"

#include <algorithm>
#include <cstdio>

#include "drive/AtapiDevice.h"
#include "drive/Support.h"
#include "engine/DvdFormat.h"
#include "engine/FailureText.h"
#include "engine/TestView.h"

namespace {

constexpr int64_t kSpeedPeriod = 250;  // sectors between two speed figures
constexpr uint16_t kWriteBlocks = 32;  // sectors of one test WRITE
constexpr int32_t kCdSampleUnits = 75;  // a CD stretch: one second of ATIP frames
constexpr double kCdKbPerX = 150.0;
constexpr double kDvdKbPerX = 1350.0;
constexpr int kPresetIncremental = 12;   // DVD-R/-RW
constexpr int kPresetTrackAtOnce = 7;    // CD and the other DVD kinds
constexpr uint16_t kPauseLength = 150;

// MediaType codes the DVD write scan prepares for.
constexpr uint8_t kDvdMinusR = 18, kDvdMinusRw = 19, kDvdMinusRDl = 20, kDvdPlusRw = 23;

std::string Hex(const char* format, int64_t value) {
  char text[64];
  std::snprintf(text, sizeof text, format, static_cast<unsigned long>(static_cast<uint32_t>(value)));
  return text;
}

std::string Msf(const char* format, int m, int s, int f) {
  char text[64];
  std::snprintf(text, sizeof text, format, m, s, f);
  return text;
}

}  // namespace

float AtipPercent(int32_t errors, int32_t total) {
  return total > 0 ? static_cast<float>(errors) * 100.0f / static_cast<float>(total) : 0.0f;
}

const AtipThread::Variant AtipThread::kCd{false, 1, 75, 375, 750, 75};
const AtipThread::Variant AtipThread::kDvd{true, 2, 16, 80, 160, 32};

AtipThread::AtipThread(Dispatcher& dispatcher, const AtipScanParams* params)
    : DriveTestThread(dispatcher, params) {}

void AtipThread::RunTest() {
  if (mediaType_ > 15)
    params_.WriteScan ? WriteScanDvd() : ScanDvdAdip();
  else
    params_.WriteScan ? WriteScanCd() : ScanCdAtip();
}

// ---------------------------------------------------------------------------------
// Shared steps

void AtipThread::ResetStats() {
  errors_ = continuous_ = 0;
  avgErrors_ = avgContinuous_ = 0;
  totalErrors_ = totalContinuous_ = 0;
  percent_ = 0;
  sampleTotal_ = 0;
  speedKBs_ = 0;
  progress_ = 0;
  position_ = 0;
  minute_ = second_ = frame_ = 0;
}

bool AtipThread::SetScanSpeed(int family) {
  return TestThread::SetScanSpeed(*device_, params_.Speed, family);
}

bool AtipThread::SeekAddress(const Variant& v, int64_t lba) {
  const int l = static_cast<int>(lba);
  if (v.dvd)
    return device_->VendorSeekMsf(static_cast<uint8_t>(l >> 16), static_cast<uint8_t>(l >> 8),
                                  static_cast<uint8_t>(l));
  return device_->VendorSeekMsf(static_cast<uint8_t>(ToBcd(LbaToMin(l))),
                                static_cast<uint8_t>(ToBcd(LbaToSec(l))),
                                static_cast<uint8_t>(ToBcd(LbaToFrame(l))));
}

bool AtipThread::ReadPosition(const Variant& v, int64_t* position) {
  if (!device_->VendorReadPosition()) return false;
  const uint8_t* reply = device_->ReadBuf();
  if (v.dvd) {
    *position = device_->GetBe24(0);
  } else {
    minute_ = FromBcd(reply[0]);
    second_ = FromBcd(reply[1]);
    frame_ = FromBcd(reply[2]);
    *position = minute_ * 4500 + second_ * 75 + frame_ - 150;
  }
  return true;
}

void AtipThread::WaitForStartPosition() {
  while (!Terminated() && device_->VendorReadPosition() && FromBcd(device_->ReadBuf()[1]) < 2) {
  }
}

void AtipThread::UpdateSpeed(int64_t position) {
  if (position < reference_ + kSpeedPeriod) return;
  if (reference_ != 0) {
    // No time measured keeps the last figure.
    const double seconds = static_cast<double>(watch_.Elapsed());
    if (seconds > 0) speedKBs_ = static_cast<float>((position - reference_) * 2 / seconds);
  }
  reference_ = position;
  watch_.Start(true);
}

bool AtipThread::ReadCounts(const Variant& v) {
  if (!device_->VendorReadErrorCounts()) return false;
  const uint8_t* reply = device_->ReadBuf();
  errors_ = reply[5];
  continuous_ = reply[12];
  sampleTotal_ = v.dvd ? device_->GetBe16(6) : kCdSampleUnits;
  return device_->VendorAtipMode(1);
}

void AtipThread::AddSample(const std::string& label) {
  percent_ = AtipPercent(errors_, sampleTotal_);
  const AtipSample record{position_, errors_, continuous_, sampleTotal_};
  Synchronize([this, record, &label] {
    if (params_.lstAtip) params_.lstAtip->push_back(record);
    listHoldsSample_ = params_.lstAtip && !params_.lstAtip->empty();
    TestView* view = params_.View;
    if (params_.RealtimeChart && view) {
      view->AddChartPoint(SeriesId::ATIPSeries1, percent_, label, params_.Atip1Color);
      view->AddChartPoint(SeriesId::ATIPSeries2, continuous_, label, params_.Atip2Color);
    }
    SyncStats();
  });
}

bool AtipThread::ReachesEnd(int64_t position, int64_t margin) const {
  return params_.EndLba <= static_cast<uint32_t>(position + margin);
}

AtipThread::ScanEnd AtipThread::Fail() { return FailWith(TestFailureText(*device_)); }

AtipThread::ScanEnd AtipThread::FailWith(const std::string& text) {
  failure_ = text;
  return ScanEnd::kFailed;
}

AtipThread::ScanEnd AtipThread::NoWritableAddress() { return FailWith(NoWritableAddressText(*device_)); }

void AtipThread::ShowEndText(ScanEnd end) {
  // A format given up because of a Stop ends the scan as a stop does.
  if (end == ScanEnd::kUnformatted && !Terminated())
    SetStatus("Disc is unformatted!");
  else
    TestThread::ShowEndText(params_.View, end == ScanEnd::kFailed, failure_);
}

void AtipThread::SyncStats() {
  totalErrors_ += errors_;
  totalContinuous_ += continuous_;
  const size_t records = params_.lstAtip ? params_.lstAtip->size() : 0;
  avgErrors_ = records ? static_cast<float>(totalErrors_) / static_cast<float>(records) : 0.0f;
  avgContinuous_ = records ? static_cast<float>(totalContinuous_) / static_cast<float>(records) : 0.0f;
  // Per cent of the range, within 0 to 100: a write scan may start below StartLba.
  const int64_t done = static_cast<int64_t>(position_) - params_.StartLba;
  const int64_t range = static_cast<int64_t>(params_.EndLba) - params_.StartLba;
  progress_ = range > 0 && done > 0
                  ? static_cast<float>(std::min(100.0, static_cast<double>(done) * 100.0 / static_cast<double>(range)))
                  : 0.0f;

  TestView* view = params_.View;
  if (view == nullptr) return;
  const bool dvd = mediaType_ > 15;
  view->SetLabelText(LabelId::lblCurC11, FormatFixed(percent_, 3, 1));
  view->SetLabelText(LabelId::lblCurC21, std::to_string(continuous_));
  view->SetLabelText(LabelId::lblAvgC11, FormatFixed(avgErrors_, 4, 2));
  view->SetLabelText(LabelId::lblAvgC21, FormatFixed(avgContinuous_, 4, 2));
  view->SetLabelText(LabelId::lblTotC11, std::to_string(totalErrors_));
  view->SetLabelText(LabelId::lblTotC21, std::to_string(totalContinuous_));
  view->SetLabelText(LabelId::lblCurSpeedX1,
                     FormatFixed(speedKBs_ / (dvd ? kDvdKbPerX : kCdKbPerX), 3, 1));
  if (dvd) {
    view->SetLabelText(LabelId::lblCurPos1, Hex("%lXh", position_));
  } else {
    char text[64];
    std::snprintf(text, sizeof text, "%2.2d:%2.2d:%2.2d (%lXh)", minute_, second_, frame_,
                  static_cast<unsigned long>(static_cast<uint32_t>(position_)));
    view->SetLabelText(LabelId::lblCurPos1, text);
  }
  view->SetLabelText(LabelId::lblProgress1, FormatFixed(progress_, 3, 1));
}

// ---------------------------------------------------------------------------------
// The read scans

void AtipThread::ScanCdAtip() { ReadScan(kCd); }
void AtipThread::ScanDvdAdip() { ReadScan(kDvd); }

void AtipThread::ReadScan(const Variant& v) {
  ResetStats();
  SetStatus("Starting up drive ...");
  ScanEnd end = ScanEnd::kDone;
  if (!StartMeasurement(v, &end)) return ShowEndText(end);

  // In measurement mode from here on: every end leaves it.
  int64_t last = params_.StartLba;
  reference_ = 0;
  for (;;) {
    if (v.dvd && device_->ReadBuf() == nullptr) {
      end = FailWith(kNoReadBufferText);
      break;
    }
    if (!device_->VendorAtipMode(1)) {
      end = Fail();
      break;
    }
    if (!v.dvd) WaitForStartPosition();
    SetStatus("Scanning ...");
    watch_.Start(true);
    const PassEnd pass = SamplePass(v, last);
    // A pass that reaches the end without a record runs again, from where the drive is.
    if (pass == PassEnd::kNewPass) continue;
    if (pass == PassEnd::kFailed) end = Fail();
    break;
  }
  device_->VendorMeasureControl(1);
  ShowEndText(end);
}

bool AtipThread::StartMeasurement(const Variant& v, ScanEnd* end) {
  auto endWith = [end](ScanEnd how) {
    *end = how;
    return false;
  };
  device_->WaitWhileUnitAttention([this] { return Terminated(); });
  // A start-up failure ends the scan with its text, the drive left as it is. A DVD scan
  // does not test its seeks.
  if (Terminated()) return endWith(ScanEnd::kDone);  // "Cancelled."
  if (!v.dvd && device_->ReadBuf() == nullptr) return endWith(FailWith(kNoReadBufferText));
  if (!device_->StartSpin() || !SetScanSpeed(v.speedFamily) ||
      !device_->VendorMeasureSetup(kMeasureSetupCode, 0))
    return endWith(Fail());
  if (!SeekAddress(v, params_.StartLba) && !v.dvd) return endWith(Fail());
  if (!SetScanSpeed(v.speedFamily) || !device_->VendorSetMeasureMode(1) ||
      !device_->VendorMeasureControl(0))
    return endWith(Fail());
  if (v.dvd) SeekAddress(v, params_.StartLba);
  return true;
}

AtipThread::PassEnd AtipThread::SamplePass(const Variant& v, int64_t& last) {
  // A reading below low is a skip. After a seek the drive may land a little before its
  // target: up to one step below it the reading counts as at the target (the stretch is
  // not complete yet), so that one slip costs one stretch, not every one after it. The
  // seek to the start of the range is such a seek too.
  int64_t low = last - v.readStep;
  while (!Terminated()) {
    int64_t position = 0;
    if (!ReadPosition(v, &position)) return PassEnd::kFailed;
    position_ = static_cast<int32_t>(position);
    if (position < low || position >= last + v.skipWindow) {
      SetStatus(v.dvd ? Hex("PUH Skipped ! ADIP Address = %lX", position)
                      : Msf("PUH Skipped ! ATIP Address = %.02d:%.02d:%.02d", minute_, second_, frame_));
      // Nothing is recorded for the skipped stretch; the next sample is one step on. A
      // skip that reaches the end of the range ends the pass there.
      last += v.readStep;
      if (ReachesEnd(last, v.readStep)) return PassEnd::kEnd;
      if (!SeekAddress(v, last) && !v.dvd) return PassEnd::kFailed;
      if (v.dvd && !device_->VendorAtipMode(1)) return PassEnd::kFailed;
      reference_ = last;
      watch_.Start(true);
      position_ = static_cast<int32_t>(last);
      low = last - v.readStep;
      continue;
    }
    if (position >= last) low = last;
    if (position < last + v.readStep) continue;  // the stretch is not complete yet
    // A stretch that runs past the end of the range does not belong to it.
    if (position > static_cast<int64_t>(params_.EndLba))
      return listHoldsSample_ ? PassEnd::kEnd : PassEnd::kNewPass;
    UpdateSpeed(position);
    if (!ReadCounts(v)) return PassEnd::kFailed;
    AddSample(v.dvd ? Hex("%lXh", position) : Msf("%2.2d:%2.2d:%2.2d", minute_, second_, frame_));
    if (ReachesEnd(position, v.readStep)) return listHoldsSample_ ? PassEnd::kEnd : PassEnd::kNewPass;
    last = position;
  }
  return PassEnd::kStopped;
}

// ---------------------------------------------------------------------------------
// The write scans

bool AtipThread::FormatDvdPlusRw() {
  return ::FormatDvdPlusRw(*device_, [this] { return Terminated(); },
                           [this](const std::string& text) { SetStatus(text); });
}

bool AtipThread::FormatDvdRw() {
  return ::FormatDvdRw(*device_, [this] { return Terminated(); },
                       [this](const std::string& text) { SetStatus(text); });
}

void AtipThread::WriteScanCd() {
  ResetStats();
  SetStatus("Starting up drive ...");
  device_->WaitWhileUnitAttention([this] { return Terminated(); });
  // A start-up failure ends the scan with its text; nothing was written, nothing is closed.
  if (Terminated()) return ShowEndText(ScanEnd::kDone);  // "Cancelled."
  if (device_->ReadBuf() == nullptr) return ShowEndText(FailWith(kNoReadBufferText));
  if (!device_->StartSpin() || !SetScanSpeed(kCd.speedFamily)) return ShowEndText(Fail());
  const int64_t start = device_->NextWritableAddressLast();
  if (start == -1) return ShowEndText(NoWritableAddress());
  if (!device_->SetWriteMode(kPresetTrackAtOnce, false, kWriteBlocks, kPauseLength))
    return ShowEndText(Fail());
  // One body for the whole run, so that one body sum serves every renumbered sector.
  const int bodySum =
      device_->FillWritePattern(kPatternCd, -1, kWriteBlocks, static_cast<int>(start), true, true);
  WriteAndSample(kCd, start, bodySum);
}

void AtipThread::WriteScanDvd() {
  ResetStats();
  SetStatus("Starting up drive ...");
  int64_t start = -1;
  ScanEnd end = ScanEnd::kDone;
  if (!PrepareDvdWrite(&start, &end)) return ShowEndText(end);
  const int bodySum =
      device_->FillWritePattern(kPatternDvd, -1, kWriteBlocks, static_cast<int>(start), true, true);
  WriteAndSample(kDvd, start, bodySum);
}

bool AtipThread::PrepareDvdWrite(int64_t* start, ScanEnd* end) {
  auto endWith = [end](ScanEnd how) {
    *end = how;
    return false;
  };
  device_->WaitWhileUnitAttention([this] { return Terminated(); });
  // A start-up failure ends the scan with its text; nothing was written, nothing is
  // closed. After a stop the end text is "Cancelled.".
  if (Terminated()) return endWith(ScanEnd::kDone);
  if (!device_->StartSpin() || !SetScanSpeed(kDvd.speedFamily)) return endWith(Fail());
  switch (mediaType_) {
    case kDvdMinusR:
    case kDvdMinusRw:
    case kDvdMinusRDl:
      // The format's result is not used: a DVD-RW it left without a writable address
      // gets the quick format below.
      if (mediaType_ == kDvdMinusRw && !device_->IsRewritableFormatted()) FormatDvdRw();
      if (Terminated()) return endWith(ScanEnd::kDone);
      *start = device_->NextWritableAddressLast();
      if (*start == -1 && mediaType_ == kDvdMinusRw) {
        if (!device_->QuickFormatDvdRw()) return endWith(Fail());
        *start = device_->NextWritableAddressLast();
      }
      // A disc that takes no more writes is not written: nothing to close afterwards.
      if (*start == -1) return endWith(NoWritableAddress());
      if (!device_->SetWriteMode(kPresetIncremental, false, kWriteBlocks, kPauseLength))
        return endWith(Fail());
      break;
    case kDvdPlusRw:
      if (!device_->IsRewritableFormatted() && !FormatDvdPlusRw()) return endWith(ScanEnd::kUnformatted);
      if (!device_->SetWriteParameters(DvdPlusRwWriteParameters(false))) return endWith(Fail());
      *start = 0;  // a DVD+RW is written from its start, whatever the range says
      break;
    default:
      *start = device_->NextWritableAddressLast();
      if (*start == -1) return endWith(NoWritableAddress());
      if (!device_->SetWriteMode(kPresetTrackAtOnce, false, kWriteBlocks, kPauseLength))
        return endWith(Fail());
      break;
  }
  if (!SetScanSpeed(kDvd.speedFamily)) return endWith(Fail());
  return true;
}

void AtipThread::WriteAndSample(const Variant& v, int64_t start, int bodySum) {
  // The loop ends at the end of the range (kDone), on a failed command or on Stop.
  ScanEnd end = ScanEnd::kDone;
  if (!device_->VendorAtipMode(1) || device_->ReadBuf() == nullptr) {
    end = Fail();
  } else {
    int64_t last = start;
    reference_ = start;
    SetStatus("Scanning ...");
    watch_.Start(true);
    for (int64_t n = 0; !Terminated(); ++n) {
      const int64_t lba = start + kWriteBlocks * n;
      // Between two samples the WRITEs must not run past the end of the range, which is
      // the end of the disc's recordable area.
      if (lba + kWriteBlocks > static_cast<int64_t>(params_.EndLba)) break;
      const bool written =
          WriteTestSectors(*device_, v.dvd, lba, kWriteBlocks, bodySum, [this] { return Terminated(); });
      if (!written) {
        // The end of the recordable area ends the scan as the end of the range does.
        if (!EndOfWritableSpace(*device_)) end = Fail();
        break;
      }
      const int64_t position = lba + kWriteBlocks;
      position_ = static_cast<int32_t>(position);
      if (!v.dvd) {
        minute_ = LbaToMin(position_);
        second_ = LbaToSec(position_);
        frame_ = LbaToFrame(position_);
      }
      if (position < last + v.readStep || position > last + v.writeMax) continue;
      UpdateSpeed(position);
      if (!ReadCounts(v)) {
        end = Fail();
        break;
      }
      AddSample(v.dvd ? Hex("%lXh", position) : Msf("%2.2d:%2.2d:%2.2d", minute_, second_, frame_));
      if (ReachesEnd(position, v.writeEndMargin)) break;
      last = position;
    }
  }

  // Closing; the results are not tested.
  SetStatus("Closing ...");
  device_->SynchronizeCache(false, 0, 0);
  if (v.dvd) {
    CloseLastSession(*device_);
  } else {
    device_->CloseTrackSession(false, true, false,
                               static_cast<uint16_t>(device_->LastTrackInLastSession()));
    device_->CloseTrackSession(false, false, true, 0);
  }
  ShowEndText(end);
}
