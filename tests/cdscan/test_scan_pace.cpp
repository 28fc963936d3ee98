// Error-rate scans on drives that answer as real drives do. Every command takes 0.2 to
// 30 ms (a CD's up to 42 ms), at each speed the BLER page offers; and, on top, one
// command in 40 takes 60 ms, seeks land 10 sectors early and the drive pauses for 10 s
// late in the range. The counters warm up at the start as the drives' own do.
//
// The drive reads on while the host polls, so a slow host samples less of the disc, but
// never makes it worse: every scan ends "Done." with no error and no unreadable record
// (a pause may cost the one sample where it stood), and wherever the host keeps up with
// the drive every record holds the disc's own figures. A BD's clusters the drive passed
// between two readings are recorded unreadable, without an error; there are none where a
// command takes less than a cluster's time.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ScanFixture.h"
#include "platform/Clock.h"

namespace scan_pace {

enum class Kind { kCdWriter, kCdDvdRom, kDvd, kDvdDual, kBd, kBdDual };

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::kCdWriter: return "CdWriter";
    case Kind::kCdDvdRom: return "CdDvdRom";
    case Kind::kDvd: return "Dvd";
    case Kind::kDvdDual: return "DvdDual";
    case Kind::kBd: return "Bd";
    case Kind::kBdDual: return "BdDual";
  }
  return "?";
}

bool IsCd(Kind kind) { return kind == Kind::kCdWriter || kind == Kind::kCdDvdRom; }
bool IsBd(Kind kind) { return kind == Kind::kBd || kind == Kind::kBdDual; }

// The discs' levels: C1 36 a sample, PI 3 an ECC block (24 a window of 8), LDC 5 a cluster.
constexpr int32_t kC1 = 36, kPiWindow = 24, kLdc = 5;
constexpr uint32_t kDvdLayerZero = 2086912;    // dvdplusr-dl
constexpr uint32_t kBdLayerZero = 12219392;    // bdr-dl-errors-disc

struct Range {
  uint32_t start, end;
};

Range RangeOf(Kind kind) {
  switch (kind) {
    case Kind::kCdWriter:
    case Kind::kCdDvdRom: return {0, 3000};  // 40 samples
    case Kind::kDvd: return {0, 16000};      // 125 windows of 8 blocks
    case Kind::kDvdDual: return {kDvdLayerZero - 8000, kDvdLayerZero + 8000};
    case Kind::kBd: return {0, 32000};       // 1,000 clusters
    case Kind::kBdDual: return {kBdLayerZero - 16000, kBdLayerZero + 16000};
  }
  return {0, 0};
}

// Sectors a second at the speed the scan asks for (0: the drive's top speed), as the
// simulated drives read them at the outside of the disc: the fastest they go.
double TopRate(Kind kind, int speed) {
  if (kind == Kind::kCdWriter) return std::min(speed ? speed : 48, 48) * 75.0;
  if (kind == Kind::kCdDvdRom) return std::min(speed ? speed * 1385000.0 / 2352 / 75 : 40.0, 40.0) * 75;
  if (IsBd(kind)) return std::min(speed ? speed : 8, 8) * 4495000.0 / 2048;
  return std::min(speed ? speed : 16, 16) * 1385000.0 / 2048;
}

struct PaceCase {
  Kind kind;
  int latencyUs;
  int speed;        // multiple of 1X, 0 the maximum
  bool realDrive;   // a slow command in 40, early landings and a pause as well

  std::string Name() const {
    return std::string(KindName(kind)) + "_" + std::to_string(latencyUs) + "us_" +
           (speed ? std::to_string(speed) + "x" : std::string("Max")) + (realDrive ? "_RealDrive" : "");
  }
  double Seconds() const { return latencyUs / 1e6; }
  // The host keeps up: the commands between two readings pass fewer sectors than the
  // reading measures (CD writer: its counters take in at most a few sectors more than a
  // sample; DVD and BD: each reading asks for the group after the last one before the
  // pickup has passed it). A CD on a DVD-ROM drive reports its own 75 sectors at every
  // reading, a BD its own cluster: their records hold the disc's figures always.
  bool KeepsUp() const {
    const double rate = TopRate(kind, speed);
    switch (kind) {
      case Kind::kCdWriter: return 2 * Seconds() * rate <= 8;
      case Kind::kCdDvdRom: return true;
      case Kind::kDvd:
      case Kind::kDvdDual: return Seconds() < 0.9 * 16 / rate;
      case Kind::kBd:
      case Kind::kBdDual: return Seconds() < 0.9 * 32 / rate;
    }
    return false;
  }
  // The host polls often enough for a CD sample to be taken: a poll (the writer's three
  // commands, the DVD-ROM drive's one) passes fewer than 225 sectors.
  bool CdSamples() const {
    const double rate = TopRate(kind, speed);
    return (kind == Kind::kCdWriter ? 3 : 1) * Seconds() * rate < 200;
  }
};

void PrintTo(const PaceCase& c, std::ostream* os) { *os << c.Name(); }

// The recording view, also noting the longest stretch of the drive's time in which the
// scan showed nothing, once it was scanning: a drive that pauses shows there.
class PaceView : public RecordingView {
 public:
  using RecordingView::RecordingView;
  void SetStatusText(const std::string& text) override {
    RecordingView::SetStatusText(text);
    if (text == "Scanning ...") Note(true);
  }
  void SetLabelText(LabelId label, const std::string& text) override {
    RecordingView::SetLabelText(label, text);
    Note(false);
  }
  double longestSilence = 0;  // seconds

 private:
  void Note(bool start) {
    const int64_t now = platform::SimulatedNow();
    if (!start && lastNs_ > 0) longestSilence = std::max(longestSilence, (now - lastNs_) / 1e9);
    lastNs_ = now;
  }
  int64_t lastNs_ = 0;
};

class ScanPace : public CdScan, public ::testing::WithParamInterface<PaceCase> {
 protected:
  void UseFor(const PaceCase& c) {
    Keys drive = {{"latency_us", std::to_string(c.latencyUs)}};
    if (c.realDrive) {
      drive.push_back({"slow_every", "40"});
      drive.push_back({"slow_ms", "60"});
      drive.push_back({"measure_seek_offset", "-10"});
    }
    const Range r = RangeOf(c.kind);
    Keys disc;
    // The pause three quarters into the range: on layer 1 of a dual-layer disc, clear of
    // the stretch a DVD's layer jump skips.
    if (c.realDrive) disc.push_back({"pauses", std::to_string(r.start + (r.end - r.start) / 4 * 3) + ":10000"});
    const char* driveName = "cdrw-drive";
    const char* discName = "cdr-disc";
    switch (c.kind) {
      case Kind::kCdWriter: disc.push_back({"c1_base", "36"}); break;
      case Kind::kCdDvdRom:
        driveName = "dvdrom-drive";
        disc.push_back({"c1_base", "36"});
        break;
      case Kind::kDvd:
      case Kind::kDvdDual:
        driveName = "dvd-writer";
        discName = c.kind == Kind::kDvd ? "dvdplusr-disc" : "dvdplusr-dl";
        disc.push_back({"pi_base", "3"});
        break;
      case Kind::kBd:
      case Kind::kBdDual:
        driveName = "bd-writer";
        discName = c.kind == Kind::kBd ? "bdr-disc" : "bdr-dl-errors-disc";
        // The dual-layer disc made clean: the base level only.
        disc.insert(disc.end(), {{"ldc_base", "5"}, {"ldc_rise", "0"}, {"bis_base", "0"}, {"bis_rise", "0"},
                                 {"error_bursts", ""}, {"unreadable", ""}});
        break;
    }
    UseDrive(driveName, drive, discName, disc);
  }

  void RunFor(const PaceCase& c) {
    const Range r = RangeOf(c.kind);
    BlerScanParams p = Params(r.start, r.end, static_cast<float>(c.speed), 8, 8);
    p.IsDvd = IsCd(c.kind) ? 0 : 1;
    p.lstDvdPiPif = &combined;
    p.lstBD = &bd;
    p.View = &shown;
    RunWithDeadline(p, 7200);
  }

  const ErrorSampleList& Records(Kind kind) const {
    return IsCd(kind) ? list : IsBd(kind) ? bd : combined;
  }

  ErrorSampleList combined, bd;
  PaceView shown{&list};

};

TEST_P(ScanPace, ASlowHostSamplesAndNeverMakesAGoodDiscBad) {
  const PaceCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(UseFor(c));
  RunFor(c);

  ASSERT_TRUE(ended);
  ASSERT_FALSE(shown.statuses.empty());
  EXPECT_EQ(shown.statuses.back(), "Done.");
  // The drive paused where the case says (a CD scan stands still until it seeks on).
  if (c.realDrive) EXPECT_GE(shown.longestSilence, 5.0);
  const ErrorSampleList& records = Records(c.kind);
  ASSERT_FALSE(records.empty());

  size_t unreadable = 0, measured = 0;
  int64_t total = 0;
  const Range r = RangeOf(c.kind);
  int64_t previous = static_cast<int64_t>(r.start) - 1;
  for (const ErrorSample& s : records) {
    EXPECT_GT(s.Lba, previous) << "records in order, none twice";
    previous = s.Lba;
    if (s.Value1 == SAMPLE_UNREADABLE) {
      ++unreadable;
      continue;
    }
    ++measured;
    total += s.Value1;
  }
  EXPECT_LT(previous, static_cast<int64_t>(r.end));

  // Errors and unreadable records: none, but for the sample a pause on a CD may cost and,
  // on a BD, the clusters passed between two readings of a host slower than the drive.
  const size_t pauseCost = c.realDrive && IsCd(c.kind) ? 1 : 0;
  EXPECT_LE(static_cast<size_t>(errors), pauseCost);
  if (IsBd(c.kind)) {
    EXPECT_EQ(errors, 0);
    if (c.KeepsUp() && !c.realDrive) EXPECT_EQ(unreadable, 0u);
  } else {
    EXPECT_LE(unreadable, pauseCost);
    EXPECT_EQ(static_cast<size_t>(errors), unreadable);
  }
  // A host that polls often enough takes a sample at least every few of the drive's.
  if (IsCd(c.kind) && c.CdSamples()) EXPECT_GE(measured, 10u) << "hardly sampled";

  // The records a scan keeps are the figures it shows.
  if (c.kind != Kind::kDvd && c.kind != Kind::kDvdDual) {
    EXPECT_EQ(sampling, static_cast<int32_t>(measured));
    EXPECT_EQ(shown.labels[LabelId::lblTotC10], std::to_string(total));
  }

  // Where the host keeps up, every record holds the disc's own figures: a DVD's last,
  // partial window aside, and the window open at the layer jump, which holds only the
  // blocks read on either side of the stretch the jump skips.
  if (!c.KeepsUp() || c.realDrive) return;
  for (const ErrorSample& s : records) {
    if (c.kind == Kind::kDvdDual && s.Lba > static_cast<int32_t>(kDvdLayerZero) - 256 &&
        s.Lba <= static_cast<int32_t>(kDvdLayerZero) + 16)
      continue;
    if (s.Value1 == SAMPLE_UNREADABLE) continue;
    switch (c.kind) {
      case Kind::kCdWriter:
        EXPECT_GE(s.Value1, kC1 - 1) << s.Lba;  // the first sample spans 74 sectors
        EXPECT_LE(s.Value1, kC1 * 4 / 3) << s.Lba;
        break;
      case Kind::kCdDvdRom: EXPECT_EQ(s.Value1, kC1) << s.Lba; break;
      case Kind::kBd:
      case Kind::kBdDual: EXPECT_EQ(s.Value1, kLdc) << s.Lba; break;
      default:
        if (&s != &records.back()) EXPECT_EQ(s.Value1, kPiWindow) << s.Lba;
    }
  }
}

std::vector<PaceCase> Cases() {
  std::vector<PaceCase> cases;
  const std::vector<int> cdSpeeds = {0, 1, 2, 4, 8, 10, 12, 16, 24, 32, 40, 48};
  const std::vector<int> discSpeeds = {0, 1, 2, 4, 6, 8, 12, 16};
  for (Kind kind : {Kind::kCdWriter, Kind::kCdDvdRom, Kind::kDvd, Kind::kDvdDual, Kind::kBd, Kind::kBdDual}) {
    std::vector<int> latencies = {200, 2000, 10000, 30000};
    if (IsCd(kind)) latencies.push_back(42000);
    for (int latency : latencies)
      for (int speed : IsCd(kind) ? cdSpeeds : discSpeeds) cases.push_back({kind, latency, speed, false});
    // On top, a slow command now and then, early landings and a pause.
    for (int latency : {200, 2000, 10000})
      for (int speed : IsCd(kind) ? cdSpeeds : discSpeeds) cases.push_back({kind, latency, speed, true});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Scans, ScanPace, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.Name(); });

}  // namespace scan_pace
