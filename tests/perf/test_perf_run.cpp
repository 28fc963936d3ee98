// Whole runs of the Performance page on the simulated drive: which tests each mode
// runs and in what order it shows its figures, the spin-ups, and Stop in each test.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "PerfFixture.h"
#include "drive/Support.h"

// The file's own names, apart from the other files of its program (built as one unit).
namespace perf_run {

using perfcases::PrintTo;

constexpr uint8_t kRead10 = 0x28, kWrite10 = 0x2A, kSeek10 = 0x2B, kCloseTrack = 0x5B;

using Tokens = std::vector<std::string>;

const Keys kCd20000 = {{"blocks", "20000"}, {"tracks", "1:0:20000"}};
constexpr uint32_t kCdEnd = 19936;  // EndLba of that disc, as the window passes it
constexpr uint32_t kDlEnd = 4173760;

// Modelled seconds of the spin-up's READs (32 blocks) in log entries [from, to).
double SpinUpSeconds(const std::vector<simdrive::LogEntry>& log, size_t from, size_t to) {
  double seconds = 0;
  for (size_t i = from; i < to && i < log.size(); ++i)
    if (log[i].cdb[0] == kRead10 && log[i].cdb[8] == 32) seconds += log[i].durationNs / 1e9;
  return seconds;
}

// Index of the first log entry of an opcode at or after from; the log's size when none.
size_t FirstOf(const std::vector<simdrive::LogEntry>& log, uint8_t opcode, size_t from = 0) {
  for (size_t i = from; i < log.size(); ++i)
    if (log[i].cdb[0] == opcode) return i;
  return log.size();
}

// ---------------------------------------------------------------------------------------
// Modes

struct ModeCase {
  std::string name;
  int32_t mode;
  Tokens first;  // the hand-backs right after "Testing ...", which show cleared figures
  Tokens tests;  // then each test's closing figure and end text, in order
};

class ModeDispatch : public PerfRun, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(ModeDispatch, RunsItsTestsAfterShowingTheClearedFigures) {
  const ModeCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(UseDrive("cdrw-drive", {}, "cdr-disc", kCd20000));
  RunPerf(c.mode, 0, kCdEnd);

  const Tokens events = perfView.Collapsed();
  ASSERT_GE(events.size(), 2 + c.first.size());
  EXPECT_EQ(Tokens(events.begin(), events.begin() + 2),
            (Tokens{"S:Startup drive ...", "S:Testing ..."}));
  EXPECT_EQ(Tokens(events.begin() + 2, events.begin() + 2 + c.first.size()), c.first);
  for (LabelId label : {LabelId::lblProgress2, LabelId::lblTxStart, LabelId::lblTxEnd,
                        LabelId::lblFullMax, LabelId::lblFullAvg, LabelId::lbl13Max,
                        LabelId::lbl13Avg, LabelId::lblRandMax, LabelId::lblRandAvg,
                        LabelId::lblLTLMax, LabelId::lblLTLAvg}) {
    const auto texts = perfView.Texts(label);
    if (!texts.empty()) {
      EXPECT_EQ(texts.front(), "0.0") << PerfLabelName(label);
    }
  }
  // The tests: each shows its closing figure and then its end text.
  const std::set<std::string> closing = {"end", "fullMax", "thirdMax", "randMax", "ltlMax"};
  Tokens tests;
  for (auto it = events.begin() + 2 + c.first.size(); it != events.end(); ++it)
    if (closing.count(*it) || it->rfind("S:", 0) == 0) tests.push_back(*it);
  EXPECT_EQ(tests, c.tests);
  if (c.tests.size() < 2) {
    EXPECT_TRUE(Sent(kSeek10).empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Perf, ModeDispatch,
    ::testing::Values(
        ModeCase{"FullRun", ptmStartTest,
                 {"progress", "fullMax", "fullAvg", "thirdMax", "thirdAvg", "randMax", "randAvg",
                  "start", "end", "ltlMax", "ltlAvg"},
                 {"end", "S:Done.", "fullMax", "S:Done.", "thirdMax", "S:Done.", "randMax",
                  "S:Done."}},
        ModeCase{"ThirdStroke", ptm13Seek, {"progress", "thirdMax", "thirdAvg"},
                 {"thirdMax", "S:Done."}},
        ModeCase{"Random", ptmRandSeek, {"progress", "randMax", "randAvg"}, {"randMax", "S:Done."}},
        ModeCase{"FullStroke", ptmFullSeek, {"progress", "fullMax", "fullAvg"},
                 {"fullMax", "S:Done."}},
        // A single-layer disc: the layer jump clears its figures and says why it measures
        // nothing.
        ModeCase{"LayerJumpOnASingleLayerDisc", ptmLTLSeek, {"progress", "ltlMax", "ltlAvg"},
                 {"S:The layer jump needs a disc with two layers."}},
        ModeCase{"TransferRate", ptmTxRate, {"progress", "start", "end"}, {"end", "S:Done."}},
        ModeCase{"AllSeeks", ptmSeekTest,
                 {"progress", "fullMax", "fullAvg", "thirdMax", "thirdAvg", "randMax", "randAvg",
                  "ltlMax", "ltlAvg"},
                 {"fullMax", "S:Done.", "thirdMax", "S:Done.", "randMax", "S:Done."}},
        ModeCase{"NoSuchMode", 5, {}, {}}),
    CaseName());

// The full run spins the disc up again between the transfer test and the seeks; with
// "Write Transfer Rate" ticked it skips the spin-up at the start, but not that one.
TEST_F(PerfRun, TheFullRunSpinsUpBetweenTheTransferTestAndTheSeeks) {
  for (const bool write : {false, true}) {
    SCOPED_TRACE(write ? "write" : "read");
    simdrive::RemoveAllDrives();
    perfView = PerfView{};
    if (write)
      ASSERT_NO_FATAL_FAILURE(UseDrive("cdrw-drive", {}, "cdr-blank", {{"capacity", "3000"}}));
    else
      ASSERT_NO_FATAL_FAILURE(UseDrive("cdrw-drive", {}, "cdr-disc", kCd20000));
    RunPerf(ptmStartTest, 0, write ? 2944 : kCdEnd, write);

    const auto log = sim->Log();
    // The transfer test: its READs of 25 blocks, or its WRITEs up to the closing.
    size_t transferStart = log.size(), transferEnd = 0;
    for (size_t i = 0; i < log.size(); ++i) {
      const uint8_t op = log[i].cdb[0];
      const bool ofTransfer = write ? (op == kWrite10 || op == kCloseTrack)
                                    : (op == kRead10 && log[i].cdb[8] == 25);
      if (!ofTransfer) continue;
      transferStart = std::min(transferStart, i);
      transferEnd = i + 1;
    }
    const size_t firstSeek = FirstOf(log, kSeek10, transferEnd);
    ASSERT_LT(firstSeek, log.size());
    ASSERT_LT(transferStart, transferEnd);
    // 13 s on the spin-up's stopwatch, which also times its first commands.
    EXPECT_NEAR(SpinUpSeconds(log, transferEnd, firstSeek), 13.0, 0.1);
    EXPECT_EQ(Be32(log[FirstOf(log, kRead10, transferEnd)].cdb.data() + 2), 0u)
        << "the spin-up reads from LBA 0";
    if (write) {
      EXPECT_EQ(SpinUpSeconds(log, 0, transferStart), 0.0) << "no spin-up before the write test";
      EXPECT_EQ(perfView.statuses,
                (Tokens{"Testing ...", "Closing ...", "Done.", "Done.", "Done.", "Done."}));
    } else {
      EXPECT_NEAR(SpinUpSeconds(log, 0, transferStart), 13.0, 0.1);
      EXPECT_EQ(perfView.statuses,
                (Tokens{"Startup drive ...", "Testing ...", "Done.", "Done.", "Done.", "Done."}));
    }
  }
}

// ---------------------------------------------------------------------------------------
// Stop

enum class When { kTesting, kSecondPoint, kHalfway };

struct StopCase {
  std::string name;
  const char* drive;
  const char* disc;
  Keys discKeys;
  uint32_t endLba;
  int32_t mode;
  bool write;
  When when;
  Tokens endTexts;
  std::optional<LabelId> untouched;  // a figure the stopped test leaves as it was cleared
  size_t points;
};

class StopInEachTest : public PerfRun, public ::testing::WithParamInterface<StopCase> {};

// The seek and read tests end with "Cancelled" and show no closing figure; the write
// tests close the track and session, show their end speed and end with "Cancelled.".
TEST_P(StopInEachTest, EndsTheTestAsItsKindDoes) {
  const StopCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(UseDrive(c.drive, {}, c.disc, c.discKeys));
  perfView.onStatus = [&](const std::string& text) {
    if (c.when == When::kTesting && text == "Testing ...") perf->Terminate();
  };
  perfView.onPoint = [&] {
    if (c.when == When::kSecondPoint && perfView.points.size() == 2) perf->Terminate();
  };
  perfView.onLabel = [&](LabelId label, const std::string& text) {
    if (c.when == When::kHalfway && label == LabelId::lblProgress2 && text == "50.0") perf->Terminate();
  };
  RunPerf(c.mode, 0, c.endLba, c.write);

  ASSERT_GE(perfView.statuses.size(), c.endTexts.size());
  EXPECT_EQ(Tokens(perfView.statuses.end() - c.endTexts.size(), perfView.statuses.end()), c.endTexts);
  if (c.untouched) {
    EXPECT_EQ(perfView.Texts(*c.untouched), Tokens{"0.0"});
  }
  EXPECT_EQ(perfView.points.size(), c.points);
  EXPECT_EQ(Sent(kCloseTrack).empty(), !c.write);
  if (c.write) {
    // The end speed is shown at the closing: the last point's, 0.0 without a second one.
    EXPECT_EQ(perfView.Texts(LabelId::lblTxEnd).size(), 2u);
    EXPECT_EQ(perfView.labels[LabelId::lblTxEnd],
              c.points > 1 ? FormatFixed(perfView.points.back().value, 3, 1) : "0.0");
  }
  if (c.when == When::kHalfway) {
    EXPECT_EQ(perfView.labels[LabelId::lblProgress2], "50.0");
    EXPECT_EQ(Sent(kSeek10).size(), 1u + 10 + 50);
  }
  if (c.when == When::kTesting && c.write) {
    EXPECT_TRUE(Sent(kWrite10).empty());
  }
}

const Keys kDvd40000 = {{"capacity", "40000"}, {"blocks", "40000"}, {"tracks", "1:0:40000"}};

INSTANTIATE_TEST_SUITE_P(
    Perf, StopInEachTest,
    ::testing::Values(
        StopCase{"CdReadWarmUp", "cdrw-drive", "cdr-disc", kCd20000, kCdEnd, ptmTxRate, false,
                 When::kTesting, {"Cancelled"}, LabelId::lblTxStart, 0},
        StopCase{"CdRead", "cdrw-drive", "cdr-disc", kCd20000, kCdEnd, ptmTxRate, false,
                 When::kSecondPoint, {"Cancelled"}, LabelId::lblTxEnd, 2},
        StopCase{"DvdRead", "dvd-writer", "dvdplusr-disc", kDvd40000, 39936, ptmTxRate, false,
                 When::kSecondPoint, {"Cancelled"}, LabelId::lblTxEnd, 2},
        StopCase{"FullStroke", "cdrw-drive", "cdr-disc", {}, 359808, ptmFullSeek, false,
                 When::kHalfway, {"Cancelled"}, LabelId::lblFullMax, 0},
        StopCase{"ThirdStroke", "cdrw-drive", "cdr-disc", {}, 359808, ptm13Seek, false,
                 When::kHalfway, {"Cancelled"}, LabelId::lbl13Max, 0},
        StopCase{"Random", "cdrw-drive", "cdr-disc", {}, 359808, ptmRandSeek, false,
                 When::kHalfway, {"Cancelled"}, LabelId::lblRandMax, 0},
        StopCase{"LayerJump", "dvd-writer", "dvdplusr-dl-errors-disc", {}, kDlEnd, ptmLTLSeek, false,
                 When::kHalfway, {"Cancelled"}, LabelId::lblLTLMax, 0},
        StopCase{"CdWriteWarmUp", "cdrw-drive", "cdr-blank", {{"capacity", "20000"}}, kCdEnd,
                 ptmTxRate, true, When::kTesting, {"Closing ...", "Cancelled."},
                 LabelId::lblTxStart, 0},
        StopCase{"CdWrite", "cdrw-drive", "cdr-blank", {{"capacity", "20000"}}, kCdEnd, ptmTxRate,
                 true, When::kSecondPoint, {"Closing ...", "Cancelled."}, std::nullopt, 2},
        StopCase{"DvdWrite", "dvd-writer", "dvdplusr-blank", {{"capacity", "40000"}}, 39936,
                 ptmTxRate, true, When::kSecondPoint, {"Closing ...", "Cancelled."},
                 std::nullopt, 2}),
    CaseName());

struct LaterTestsCase {
  std::string name;
  const char* drive;
  const char* disc;
  Keys discKeys;
  uint32_t endLba;
  int32_t mode;
  When when;
  size_t readsAfter;  // READ(10)s sent after the stop
};

class AfterAStop : public PerfRun, public ::testing::WithParamInterface<LaterTestsCase> {};

// Each later test of the run still starts and ends at its first stop check, before it
// sends anything: no SEEK to StartLba, no READ of the spin-up.
TEST_P(AfterAStop, LaterTestsQuitAtTheirFirstCheck) {
  const LaterTestsCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(UseDrive(c.drive, {}, c.disc, c.discKeys));
  size_t seeksAtStop = 0, readsAtStop = 0;
  auto stop = [&] {
    perf->Terminate();
    seeksAtStop = Sent(kSeek10).size();
    readsAtStop = Sent(kRead10).size();
  };
  perfView.onPoint = [&] {
    if (c.when == When::kSecondPoint && perfView.points.size() == 2) stop();
  };
  perfView.onLabel = [&](LabelId label, const std::string& text) {
    if (c.when == When::kHalfway && label == LabelId::lblProgress2 && text == "30.0") stop();
  };
  RunPerf(c.mode, 0, c.endLba);
  EXPECT_EQ(perfView.statuses, (Tokens{"Startup drive ...", "Testing ...", "Cancelled", "Cancelled",
                                       "Cancelled", "Cancelled"}));
  EXPECT_EQ(Sent(kSeek10).size() - seeksAtStop, 0u);
  EXPECT_EQ(Sent(kRead10).size() - readsAtStop, c.readsAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Perf, AfterAStop,
    ::testing::Values(
        // Stopped in the full stroke: the one-third stroke, random and layer jump follow.
        LaterTestsCase{"AllSeeks", "dvd-writer", "dvdplusr-dl-errors-disc", {}, kDlEnd, ptmSeekTest,
                       When::kHalfway, 0},
        // Stopped in the read test: the spin-up, full, one-third and random follow.
        LaterTestsCase{"FullRun", "cdrw-drive", "cdr-disc", kCd20000, kCdEnd, ptmStartTest,
                       When::kSecondPoint, 0}),
    CaseName());

}  // namespace perf_run
