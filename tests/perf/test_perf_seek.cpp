// The seek tests end to end on the simulated drive: the targets of the full-stroke,
// one-third-stroke, random and layer-jump seeks (the random ones from a fixed seed),
// the figures from the drive object's time of each SEEK(10), and failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "PerfFixture.h"
#include "drive/Support.h"

// The file's own names, apart from the other files of its program (built as one unit).
namespace perf_seek {

using perfcases::PrintTo;


constexpr uint8_t kSeek10 = 0x2B;

enum class Kind { kFull, kThird, kRandom, kLayerJump };

// What a seek test's targets are made of.
struct Plan {
  Kind kind = Kind::kFull;
  uint32_t start = 0;     // StartLba
  uint32_t far = 0;       // full, third, random: the far end; layer jump: the end of the
                          // layer-1 target span
  uint32_t layerOne = 0;  // layer jump: the first LBA of layer 1
  uint32_t lastL0 = 0;    // layer jump: the end of the layer-0 target span
};

// The SEEK(10) targets a seek test sends, in order: StartLba, ten warm-up seeks, one
// hundred timed ones. Random offsets come from the generator seeded with the fixed
// calendar time; a span of 0 or less gives the span's start.
std::vector<uint32_t> ExpectedTargets(const Plan& p, int64_t seed) {
  platform::SeedRandom(static_cast<uint32_t>(seed));
  auto offset = [](int64_t span) -> uint32_t {
    const auto r = static_cast<uint32_t>(platform::Random31());
    return span > 0 ? static_cast<uint32_t>(r % span) : 0;
  };
  const int64_t span = int64_t{p.far} - p.start;
  const int64_t span0 = int64_t{p.lastL0} - p.start, span1 = int64_t{p.far} - p.layerOne;
  std::vector<uint32_t> out{p.start};
  for (int n = 0; n < 110; ++n) {
    const bool warmUp = n < 10;
    const int i = warmUp ? n : n - 10;
    switch (p.kind) {
      case Kind::kFull:
      case Kind::kThird:
        out.push_back(i % 2 == 0 ? p.start : p.far);
        break;
      case Kind::kRandom:
        out.push_back(p.start + offset(span));
        break;
      case Kind::kLayerJump:
        out.push_back(warmUp || i % 2 == 1 ? p.start + offset(span0) : p.layerOne + offset(span1));
        break;
    }
  }
  return out;
}

int32_t ModeOf(Kind k) {
  switch (k) {
    case Kind::kFull: return ptmFullSeek;
    case Kind::kThird: return ptm13Seek;
    case Kind::kRandom: return ptmRandSeek;
    case Kind::kLayerJump: return ptmLTLSeek;
  }
  return ptmFullSeek;
}

LabelId MaxLabelOf(Kind k) {
  switch (k) {
    case Kind::kFull: return LabelId::lblFullMax;
    case Kind::kThird: return LabelId::lbl13Max;
    case Kind::kRandom: return LabelId::lblRandMax;
    case Kind::kLayerJump: return LabelId::lblLTLMax;
  }
  return LabelId::lblFullMax;
}

LabelId AvgLabelOf(Kind k) {
  switch (k) {
    case Kind::kFull: return LabelId::lblFullAvg;
    case Kind::kThird: return LabelId::lbl13Avg;
    case Kind::kRandom: return LabelId::lblRandAvg;
    case Kind::kLayerJump: return LabelId::lblLTLAvg;
  }
  return LabelId::lblFullAvg;
}

// Track 1 of the CD-R holds 359849 blocks; the DVD+R DL's layer 0 2086912 of 4173824.
const Keys kCd360000 = {{"blocks", "360000"}, {"tracks", "1:0:360000"}};
const Keys kDlShortTrack = {{"blocks", "1000000"}, {"tracks", "1:0:1000000"}};

struct TargetCase {
  std::string name;
  const char* drive;
  const char* disc;
  Keys discKeys;
  uint32_t endLba;
  Plan plan;
};

class SeekTargets : public PerfRun, public ::testing::WithParamInterface<TargetCase> {};

TEST_P(SeekTargets, FollowTheTestsRulesAndTheSeed) {
  const TargetCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(UseDrive(c.drive, {}, c.disc, c.discKeys));
  RunPerf(ModeOf(c.plan.kind), c.plan.start, c.endLba);
  EXPECT_EQ(Lbas(kSeek10), ExpectedTargets(c.plan, kSeedTime));
  EXPECT_EQ(perfView.statuses,
            (std::vector<std::string>{"Startup drive ...", "Testing ...", "Done."}));
  // Cleared, then the figures of 100 timed seeks.
  EXPECT_EQ(perfView.Texts(MaxLabelOf(c.plan.kind)).size(), 2u);
  EXPECT_GT(std::atof(perfView.labels[AvgLabelOf(c.plan.kind)].c_str()), 0.0);
  EXPECT_EQ(perfView.labels[LabelId::lblProgress2], "100.0");
}

INSTANTIATE_TEST_SUITE_P(
    Perf, SeekTargets,
    ::testing::Values(
        // The last sector of track 1 (359848), rounded down to a multiple of 32.
        TargetCase{"FullStroke", "cdrw-drive", "cdr-disc", {}, 359808, {Kind::kFull, 0, 359840}},
        TargetCase{"FullStrokeFromStartLba", "cdrw-drive", "cdr-disc", {}, 359808,
                   {Kind::kFull, 100000, 359840}},
        // A track ending on a multiple of 32: the far end is 32 below its end, never one past.
        TargetCase{"FullStrokeTrackEndingOnAMultipleOf32", "cdrw-drive", "cdr-disc", kCd360000,
                   359968, {Kind::kFull, 0, 359968}},
        // Dual layer: at most the last sector of layer 0 (2086911).
        TargetCase{"FullStrokeDualLayer", "dvd-writer", "dvdplusr-dl-errors-disc", {}, 4173760,
                   {Kind::kFull, 0, 2086880}},
        // A DVD+RW seeks out to EndLba.
        TargetCase{"FullStrokeDvdPlusRw", "dvd-writer", "dvdplusrw-formatted", {}, 1000000,
                   {Kind::kFull, 0, 1000000}},
        TargetCase{"ThirdStroke", "cdrw-drive", "cdr-disc", {}, 359808, {Kind::kThird, 0, 119936}},
        TargetCase{"ThirdStrokeDualLayer", "dvd-writer", "dvdplusr-dl-errors-disc", {}, 4173760,
                   {Kind::kThird, 0, 695616}},
        TargetCase{"Random", "cdrw-drive", "cdr-disc", {}, 359808, {Kind::kRandom, 1000, 359840}},
        TargetCase{"RandomDualLayer", "dvd-writer", "dvdplusr-dl-errors-disc", {}, 4173760,
                   {Kind::kRandom, 0, 2086880}},
        // No span left: every target is StartLba.
        TargetCase{"RandomFromTheFarEnd", "cdrw-drive", "cdr-disc", {}, 359808,
                   {Kind::kRandom, 359840, 359840}},
        TargetCase{"RandomFromPastTheFarEnd", "cdrw-drive", "cdr-disc", {}, 359808,
                   {Kind::kRandom, 359845, 359840}},
        // Layer 0 up to 2086880, layer 1 from 2086912 to the end of track 1 (4173823)
        // rounded down.
        TargetCase{"LayerJump", "dvd-writer", "dvdplusr-dl-errors-disc", {}, 4173760,
                   {Kind::kLayerJump, 0, 4173792, 2086912, 2086880}},
        TargetCase{"LayerJumpFromStartLba", "dvd-writer", "dvdplusr-dl-errors-disc", {}, 4173760,
                   {Kind::kLayerJump, 500000, 4173792, 2086912, 2086880}},
        // Track 1 ends on layer 0: the layer-1 seeks all go to its first sector.
        TargetCase{"LayerJumpTrackEndingOnLayerZero", "dvd-writer", "dvdplusr-dl", kDlShortTrack,
                   999936, {Kind::kLayerJump, 0, 999968, 2086912, 2086880}},
        // A BD-50: layer 0 holds half of its 24438784 blocks.
        TargetCase{"FullStrokeBdDualLayer", "bd-writer", "bdr-dl-errors-disc", {}, 24438752,
                   {Kind::kFull, 0, 12219360}},
        TargetCase{"LayerJumpBd", "bd-writer", "bdr-dl-errors-disc", {}, 24438752,
                   {Kind::kLayerJump, 0, 24438752, 12219392, 12219360}},
        // StartLba past the last layer-0 target: the layer-0 seeks all go to StartLba.
        TargetCase{"LayerJumpStartingPastLayerZero", "dvd-writer", "dvdplusr-dl-errors-disc", {},
                   4173760, {Kind::kLayerJump, 2086900, 4173792, 2086912, 2086880}}),
    CaseName());

// ---------------------------------------------------------------------------------------
// Figures

// The drive object times a SEEK(10) by its own command time, which on the simulated
// drive is exactly the modelled seek: nothing else lies inside it.
TEST_F(PerfRun, TheSeekTimeIsTheModelledDurationOfTheSeek) {
  ASSERT_NO_FATAL_FAILURE(UseDrive("dvd-writer", {}, "dvdplusr-dl-errors-disc", {}));
  for (uint32_t lba : {0u, 32u, 700000u, 2086880u, 2086912u, 4173792u, 100u}) {
    SCOPED_TRACE(lba);
    ASSERT_TRUE(device->Seek10(lba));
    EXPECT_NEAR(device->LastStatus()->elapsed, sim->Log().back().durationNs / 1e9, 1e-9);
  }
}

// A full stroke between LBA 0 and the far end of a 360000-block CD: every timed seek
// crosses the same distance, so the longest and the average are both the model's
// time for it. The model: the minimum seek plus the full stroke's excess times the
// square root of the radial distance, as a share of the 25 to 58 mm data area, where
// the area grows evenly with the blocks of a full 360000-block disc.
TEST_F(PerfRun, FullStrokeFiguresFollowTheSeekModel) {
  ASSERT_NO_FATAL_FAILURE(UseDrive("cdrw-drive",
                                   {{"latency_us", "0"}, {"seek_min_us", "2000"}, {"seek_full_ms", "102"}},
                                   "cdr-disc", kCd360000));
  RunPerf(ptmFullSeek, 0, 359968);
  const double radius = std::sqrt(25.0 * 25 + (58.0 * 58 - 25.0 * 25) * 359968 / 360000);
  const double ms = 2 + 100 * std::sqrt((radius - 25) / 33);
  EXPECT_EQ(perfView.labels[LabelId::lblFullMax], FormatFixed(ms, 3, 1));
  EXPECT_EQ(perfView.labels[LabelId::lblFullAvg], FormatFixed(ms, 3, 1));
  EXPECT_EQ(perfView.labels[LabelId::lblFullMax], "102.0");
}

// For each seek test the figures are the longest and the mean of the hundred
// timed seeks as the drive modelled them; the layer jump pays the layer change each time.
TEST_F(PerfRun, SeekFiguresAreTheLongestAndTheMeanOfTheTimedSeeks) {
  ASSERT_NO_FATAL_FAILURE(UseDrive("dvd-writer", {}, "dvdplusr-dl-errors-disc", {}));
  for (Kind kind : {Kind::kFull, Kind::kThird, Kind::kRandom, Kind::kLayerJump}) {
    SCOPED_TRACE(static_cast<int>(kind));
    sim->ClearLog();
    perfView = PerfView{};
    RunPerf(ModeOf(kind), 0, 4173760);
    std::vector<double> ms;
    for (const auto& e : Sent(kSeek10)) ms.push_back(e.durationNs / 1e6);
    ASSERT_EQ(ms.size(), 111u);
    ms.erase(ms.begin(), ms.begin() + 11);  // the first seek and the warm-up are not timed
    double sum = 0;
    for (double m : ms) sum += m;
    const double longest = *std::max_element(ms.begin(), ms.end());
    EXPECT_EQ(perfView.labels[MaxLabelOf(kind)], FormatFixed(longest, 3, 1));
    EXPECT_EQ(perfView.labels[AvgLabelOf(kind)], FormatFixed(sum / 100, 3, 1));
    if (kind == Kind::kLayerJump) {
      EXPECT_GT(*std::min_element(ms.begin(), ms.end()), 60.0);
    }
  }
}

// ---------------------------------------------------------------------------------------
// Failures

// A failing SEEK ends its own test with its sense; the next tests of the run go on, and
// the run ends with that sense again, which their "Done." would hide.
TEST_F(PerfRun, AFailingSeekEndsOnlyItsOwnTest) {
  ASSERT_NO_FATAL_FAILURE(UseDrive("cdrw-drive", {}, "cdr-disc", {}));
  int seeks = 0;
  // The fifth SEEK of the run: the full stroke's fourth warm-up seek.
  HandlerHooks::Install(kSeek10, [&seeks](simdrive::SimDrive&, const simdrive::CommandContext&)
                                     -> std::optional<simdrive::Reply> {
    if (++seeks == 5) return simdrive::Reply::Check(0x03, 0x02, 0x00);
    return std::nullopt;
  });
  RunPerf(ptmSeekTest, 0, 359808);
  EXPECT_EQ(perfView.statuses,
            (std::vector<std::string>{"Startup drive ...", "Testing ...", "030200 NO SEEK COMPLETE",
                                      "Done.", "Done.", "030200 NO SEEK COMPLETE"}));
  EXPECT_EQ(perfView.Texts(LabelId::lblFullMax), std::vector<std::string>{"0.0"});
  EXPECT_EQ(perfView.Texts(LabelId::lbl13Max).size(), 2u);
  EXPECT_EQ(perfView.Texts(LabelId::lblRandMax).size(), 2u);
  EXPECT_EQ(seeks, 5 + 111 + 111) << "the one-third stroke and the random seeks ran whole";
}

}  // namespace perf_seek
