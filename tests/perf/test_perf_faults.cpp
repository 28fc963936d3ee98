// How the Performance tests end when the drive fails them: at start-up, in the middle,
// at the end of the disc, and in a run of several tests. Each case names the fault,
// where it comes, the end text the run shows and the points of the speed line it keeps.
// A test never ends on a progress text, and never says "Done." after a failure. And a
// simulated write leaves a blank disc blank.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "../cdscan/StopInWait.h"
#include "PerfFixture.h"
#include "drive/Support.h"

// The file's own names, apart from the other files of its program (built as one unit).
namespace perf_faults {

using perfcases::PrintTo;

using simdrive::Fault;
using simdrive::FaultKind;
using simdrive::Reply;

constexpr uint8_t kRead10 = 0x28, kWrite10 = 0x2A, kSeek10 = 0x2B, kModeSelect = 0x55;

// The tests of the table: reading a CD of 20000 blocks (5 points), writing a blank CD-R
// of 20000 (5 points), writing a blank DVD+R of 40000 (4 points); EndLba as the window
// passes it.
struct Rig {
  const char* drive;
  const char* disc;
  Keys discKeys;
  int32_t mode;
  bool write;
  uint32_t endLba;
};
const Rig kCdRead{"cdrw-drive", "cdr-disc", {{"blocks", "20000"}, {"tracks", "1:0:20000"}}, ptmTxRate, false, 19936};
const Rig kCdWrite{"cdrw-drive", "cdr-blank", {{"capacity", "20000"}}, ptmTxRate, true, 19936};
const Rig kDvdWrite{"dvd-writer", "dvdplusr-blank", {{"capacity", "40000"}}, ptmTxRate, true, 39936};

class PerfFaults : public PerfRun {
 public:
  // What the case table reaches.
  using CdScan::Inject;
  using CdScan::InjectSense;
  using CdScan::sim;
  using PerfRun::perf;
  using PerfRun::perfView;

  void Use(const Rig& s, const Keys& driveKeys = {}, const Keys& discKeys = {},
           TransportMode transport = kTransportSpti) {
    Keys disc = s.discKeys;
    disc.insert(disc.end(), discKeys.begin(), discKeys.end());
    UseDrive(s.drive, driveKeys, s.disc, disc, transport);
  }

  // Runs what once the speed line holds n points (main thread, between two commands).
  void AtPoints(size_t n, std::function<void()> what) {
    perfView.onPoint = Once([this, n] { return perfView.points.size() >= n; }, std::move(what));
  }
  void InjectAtPoints(size_t n, FaultKind kind, int opcode, int times) {
    AtPoints(n, [this, kind, opcode, times] { Inject(kind, opcode, times); });
  }
  void InjectSenseAtPoints(size_t n, int opcode, simdrive::Sense sense) {
    AtPoints(n, [this, opcode, sense] { InjectSense(opcode, sense, 1); });
  }
};

struct FaultCase {
  std::string name;
  Rig rig;
  std::function<void(PerfFaults&)> arm;  // the fault and where it comes
  // Expected:
  std::string endText;
  size_t points;
};

class Faults : public PerfFaults, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(Faults, EndWithWhatHappenedAndKeepThePointsMade) {
  const FaultCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Use(c.rig));
  c.arm(*this);
  RunPerf(c.rig.mode, 0, c.rig.endLba, c.rig.write);

  ASSERT_TRUE(ended);
  ASSERT_FALSE(perfView.statuses.empty());
  EXPECT_EQ(perfView.statuses.back(), c.endText);
  // A run of one test says "Done." only when it is; the tests of a full run each end
  // with their own text.
  if (c.endText != "Done." && c.rig.mode != ptmStartTest) {
    for (const auto& s : perfView.statuses) EXPECT_NE(s, "Done.");
  }
  EXPECT_EQ(perfView.points.size(), c.points);
}

INSTANTIATE_TEST_SUITE_P(
    Perf, Faults,
    ::testing::Values(
        // ---- Start-up: the write parameters refused (MODE SELECT), a single layer.
        FaultCase{"CdWriteParametersRefused", kCdWrite,
                  [](PerfFaults& t) { t.InjectSense(kModeSelect, {0x05, 0x26, 0x00}); },
                  "052600 INVALID FIELD IN PARAMETER LIST", 0},
        FaultCase{"DvdPlusRWriteParametersRefused", kDvdWrite,
                  [](PerfFaults& t) { t.InjectSense(kModeSelect, {0x05, 0x26, 0x00}); },
                  "052600 INVALID FIELD IN PARAMETER LIST", 0},
        FaultCase{"DvdMinusRwStoppedWhileFormatting",
                  {"dvd-writer", "dvdrw-unformatted", {{"capacity", "40000"}}, ptmTxRate, true, 39936},
                  [](PerfFaults& t) {
                    t.perfView.onStatus = [&t](const std::string& s) {
                      if (s == "Formatting ...") t.perf->Terminate();
                    };
                  },
                  "Cancelled.", 0},
        FaultCase{"LayerJumpOnASingleLayerDisc",
                  {"cdrw-drive", "cdr-disc", {}, ptmLTLSeek, false, 359808}, [](PerfFaults&) {},
                  "The layer jump needs a disc with two layers.", 0},
        // Two layers, but spare areas on one of them that nothing tells.
        FaultCase{"LayerJumpWithoutTheLayerZeroSize",
                  {"bd-writer", "bdr-dl-errors-disc", {{"spare_blocks", "8192"}}, ptmLTLSeek, false, 24438752},
                  [](PerfFaults&) {}, "The drive does not tell where layer 0 ends.", 0},

        // ---- The write tests in their main loop: only the end of the recordable area
        // ends them "Done."; any other failing WRITE ends them with its failure, after
        // the closing.
        FaultCase{"DvdWriteToTheEndOfTheDisc", kDvdWrite, [](PerfFaults&) {}, "Done.", 4},
        FaultCase{"DvdWriteEndOfUserArea", kDvdWrite,
                  [](PerfFaults& t) { t.InjectSenseAtPoints(2, kWrite10, {0x05, 0x63, 0x00}); }, "Done.", 2},
        FaultCase{"DvdWriteBusyOnce", kDvdWrite,
                  [](PerfFaults& t) { t.InjectAtPoints(2, FaultKind::kBusy, kWrite10, 1); }, "Done.", 4},
        FaultCase{"DvdWriteUnitAttention", kDvdWrite,
                  [](PerfFaults& t) { t.InjectAtPoints(2, FaultKind::kUnitAttention, kWrite10, 1); },
                  "062900 POWER ON, RESET, OR BUS DEVICE RESET OCCURRED", 2},
        FaultCase{"DvdWriteTimeOut", kDvdWrite,
                  [](PerfFaults& t) { t.InjectAtPoints(2, FaultKind::kTimeOut, kWrite10, 1); }, "Command timed out",
                  2},
        FaultCase{"DvdWriteHardwareError", kDvdWrite,
                  [](PerfFaults& t) { t.InjectSenseAtPoints(2, kWrite10, {0x04, 0x44, 0x00}); },
                  "044400 INTERNAL TARGET FAILURE", 2},
        FaultCase{"DvdWriteTrayOpened", kDvdWrite,
                  [](PerfFaults& t) { t.AtPoints(2, [&t] { t.sim->OpenTray(); }); },
                  "023A02 MEDIUM NOT PRESENT - TRAY OPEN", 2},
        FaultCase{"DvdWriteBusyBeyondTheWait", kDvdWrite,
                  [](PerfFaults& t) { t.InjectAtPoints(2, FaultKind::kBusy, kWrite10, -1); }, "Drive busy", 2},
        FaultCase{"CdWriteBusyOnce", kCdWrite,
                  [](PerfFaults& t) { t.InjectAtPoints(2, FaultKind::kBusy, kWrite10, 1); }, "Done.", 5},
        FaultCase{"CdWriteHardwareError", kCdWrite,
                  [](PerfFaults& t) { t.InjectSenseAtPoints(2, kWrite10, {0x04, 0x44, 0x00}); },
                  "044400 INTERNAL TARGET FAILURE", 2},

        // ---- The CD read test: one transient answer is waited out, in a single READ
        // and inside a timed burst; a unit attention ends the test.
        FaultCase{"CdReadBusyOnce", kCdRead,
                  [](PerfFaults& t) { t.InjectAtPoints(2, FaultKind::kBusy, kRead10, 1); }, "Done.", 5},
        FaultCase{"CdReadBecomingReadyOnce", kCdRead,
                  [](PerfFaults& t) { t.InjectAtPoints(2, FaultKind::kNotReady, kRead10, 1); }, "Done.", 5},
        FaultCase{"CdReadBusyInABurst", kCdRead,
                  [](PerfFaults& t) {
                    t.AtPoints(2, [&t] {
                      // 150 READs to the next burst, its SEEK and READ ahead, then its fifth READ.
                      Fault f;
                      f.kind = FaultKind::kBusy;
                      f.atCommand = t.sim->CommandCount() + 150 + 2 + 5;
                      t.sim->InjectFault(f);
                    });
                  },
                  "Done.", 5},
        FaultCase{"CdReadUnitAttention", kCdRead,
                  [](PerfFaults& t) { t.InjectAtPoints(2, FaultKind::kUnitAttention, kRead10, 1); },
                  "062900 POWER ON, RESET, OR BUS DEVICE RESET OCCURRED", 2},

        // ---- A full run: the read test fails at LBA 5000, the spin-up and the seeks
        // after it go well ("Done." each); the run ends with the read test's failure.
        FaultCase{"FullRunWhoseReadTestFails",
                  {"cdrw-drive", "cdr-disc", {{"blocks", "20000"}, {"tracks", "1:0:20000"}}, ptmStartTest, false,
                   19936},
                  [](PerfFaults&) {
                    HandlerHooks::Install(kRead10, [](simdrive::SimDrive&, const simdrive::CommandContext& cmd)
                                                        -> std::optional<Reply> {
                      if (Be32(cmd.cdb + 2) == 5000) return Reply::Check(0x03, 0x11, 0x00);
                      return std::nullopt;
                    });
                  },
                  "031100 UNRECOVERED READ ERROR", 2}),
    CaseName());

// ---------------------------------------------------------------------------------------
// A transient answer inside a timed write burst: the fifth WRITE of the burst after the
// second point is answered BUSY, or "becoming ready", once. The drive took the four
// before it: the burst sends that one WRITE again, 100 ms later, and goes on. The test
// writes the whole disc, every block once and in order, and ends "Done." with the points
// of a run without the fault: the disc goes on writing from the drive's buffer while the
// drive is waited for, so the burst's time, wait included, is still the disc's.

struct BurstCase {
  std::string name;
  Rig rig;
  bool busy;         // BUSY, else 2/04/01
  uint32_t sectors;  // per WRITE
  uint32_t between;  // single WRITEs from one burst to the next
};

class TransientInABurst : public PerfFaults, public ::testing::WithParamInterface<BurstCase> {
 protected:
  struct Outcome {
    std::vector<std::string> statuses;
    std::vector<double> points;
    std::vector<uint32_t> taken;  // LBAs of the WRITEs the drive took, in order
    size_t faulted = 0;           // WRITEs the fault answered
    int64_t nextWritable = 0;
  };
  Outcome Run(const BurstCase& c, bool withFault) {
    simdrive::RemoveAllDrives();
    perfView = PerfView{};
    Use(c.rig);
    // The LBA of the fifth WRITE of the burst after the second point: past the single
    // WRITEs that follow the second burst's last one.
    auto target = std::make_shared<std::atomic<int64_t>>(-1);
    auto answered = std::make_shared<std::atomic<size_t>>(0);
    if (withFault) {
      AtPoints(2, [this, &c, target] {
        target->store(int64_t{LastLba(kWrite10)} + c.sectors * (1 + c.between + 4));
      });
      HandlerHooks::Install(kWrite10, [&c, target, answered](simdrive::SimDrive&, const simdrive::CommandContext& cmd)
                                          -> std::optional<Reply> {
        if (Be32(cmd.cdb + 2) != target->load() || answered->load() > 0) return std::nullopt;
        ++*answered;
        if (!c.busy) return Reply::Check(0x02, 0x04, 0x01);
        Reply r;
        r.status = simdrive::kStatusBusy;
        return r;
      });
    }
    RunPerf(c.rig.mode, 0, c.rig.endLba, c.rig.write);
    HandlerHooks::RemoveAll();
    Outcome o;
    o.statuses = perfView.statuses;
    o.faulted = answered->load();
    for (const auto& p : perfView.points) o.points.push_back(p.value);
    for (const auto& e : sim->Log())
      if (e.cdb[0] == kWrite10 && e.outcome == simdrive::LogOutcome::kGood) o.taken.push_back(Be32(e.cdb.data() + 2));
    o.nextWritable = sim->data.NextWritableAddress();
    return o;
  }
};

TEST_P(TransientInABurst, ResendsOnlyTheWriteThatGotItAndWritesTheWholeDisc) {
  const BurstCase& c = GetParam();
  const Outcome clean = Run(c, false);
  const Outcome o = Run(c, true);

  EXPECT_EQ(o.faulted, 1u);
  ASSERT_FALSE(o.statuses.empty());
  EXPECT_EQ(o.statuses.back(), "Done.");
  EXPECT_EQ(o.nextWritable, clean.nextWritable) << "the whole disc";
  ASSERT_FALSE(o.taken.empty());
  for (size_t i = 1; i < o.taken.size(); ++i)
    ASSERT_EQ(o.taken[i], o.taken[i - 1] + c.sectors) << "WRITE " << i << ": not the next blocks";
  EXPECT_EQ(o.taken.size(), clean.taken.size());
  ASSERT_EQ(o.points.size(), clean.points.size());
  for (size_t i = 0; i < o.points.size(); ++i)
    EXPECT_NEAR(o.points[i], clean.points[i], clean.points[i] * 0.01) << "point " << i;
}

INSTANTIATE_TEST_SUITE_P(Perf, TransientInABurst,
                         ::testing::Values(BurstCase{"CdBusy", kCdWrite, true, 25, 150},
                                           BurstCase{"CdBecomingReady", kCdWrite, false, 25, 150},
                                           BurstCase{"DvdBusy", kDvdWrite, true, 32, 340},
                                           BurstCase{"DvdBecomingReady", kDvdWrite, false, 32, 340}),
                         CaseName());

// ---------------------------------------------------------------------------------------
// Stop inside a wait: at the start, in the queries every run begins with, and in the
// middle, while the test's own commands are answered BUSY or "becoming ready" for good
// (READs and WRITEs from the second point on; the seeks' SEEKs from the first; in a full
// run the SEEKs once the read test is done). Every kind of run, every wait: the run ends
// within a second of modelled time; after the Stop it shows only "Cancelled" (a read or
// seek test, each test of the run) or "Cancelled." (a write test, or a run stopped before
// its tests began), and "Closing ..." of a write test; it keeps the points made before
// the Stop and makes none after it; a run stopped at the start sends none of its tests'
// commands. The drives close a track or session in 10 ms, so that the closing after a
// stopped write stays out of the measure.

const Rig kDvdRead{"dvd-writer", "dvdplusr-disc", {{"blocks", "40000"}, {"tracks", "1:0:40000"}}, ptmTxRate, false, 39936};
const Rig kBdRead{"bd-writer", "bdr-disc", {{"blocks", "40000"}, {"tracks", "1:0:40000"}}, ptmTxRate, false, 39936};
const Rig kCdSeeks{"cdrw-drive", "cdr-disc", {{"blocks", "20000"}, {"tracks", "1:0:20000"}}, ptmSeekTest, false, 19936};
const Rig kDvdFullRun{"dvd-writer", "dvdplusr-disc", {{"blocks", "40000"}, {"tracks", "1:0:40000"}}, ptmStartTest, false,
                      39936};

// Where the wait in the middle begins.
enum class From { kSecondPoint, kFirstCommand, kReadTestDone, kFormatting };

struct RunKind {
  std::string name;
  Rig rig;
  uint8_t opcode;  // the command the run waits on in the middle
  From from;
};

const RunKind kRunKinds[] = {
    {"CdRead", kCdRead, kRead10, From::kSecondPoint},
    {"DvdRead", kDvdRead, kRead10, From::kSecondPoint},
    {"BdRead", kBdRead, kRead10, From::kSecondPoint},
    {"CdWrite", kCdWrite, kWrite10, From::kSecondPoint},
    {"DvdWrite", kDvdWrite, kWrite10, From::kSecondPoint},
    {"CdSeeks", kCdSeeks, kSeek10, From::kFirstCommand},
    {"DvdFullRun", kDvdFullRun, kSeek10, From::kReadTestDone},
};

class StopInsideAWait : public PerfFaults, public ::testing::WithParamInterface<std::tuple<RunKind, Wait>> {
 protected:
  StopInWait stopper;
};

TEST_P(StopInsideAWait, EndsCancelledWithinASecondWithThePointsMadeBefore) {
  const auto& [kind, wait] = GetParam();
  ASSERT_NO_FATAL_FAILURE(Use(kind.rig, {{"close_track_ms", "10"}, {"close_session_ms", "10"}}, DiscKeysFor(wait),
                              TransportFor(wait)));
  size_t statusesAtPress = 0;
  stopper.Arm(
      wait, kind.opcode,
      [this, &statusesAtPress] {
        statusesAtPress = perfView.statuses.size();
        perf->Terminate();
      },
      [this] { return perfView.points.size(); });
  if (!AtStart(wait)) {
    switch (kind.from) {
      case From::kSecondPoint: AtPoints(2, [this] { stopper.Begin(); }); break;
      case From::kFirstCommand: stopper.Begin(); break;
      case From::kReadTestDone:
      case From::kFormatting:
        perfView.onStatus = [this, &kind](const std::string& text) {
          if (text == (kind.from == From::kFormatting ? "Formatting ..." : "Done.")) stopper.Begin();
        };
        break;
    }
  }
  RunPerf(kind.rig.mode, 0, kind.rig.endLba, kind.rig.write);

  ASSERT_TRUE(ended);
  ASSERT_TRUE(stopper.Pressed()) << "the run never waited";
  EXPECT_LT(stopper.SecondsSincePress(), kStopBoundSeconds);
  const std::string cancelled = AtStart(wait) || kind.rig.write ? "Cancelled." : "Cancelled";
  ExpectCancelledAfterTheStop(perfView.statuses, statusesAtPress, cancelled,
                              kind.rig.write ? std::initializer_list<std::string>{"Closing ..."}
                                             : std::initializer_list<std::string>{});
  EXPECT_EQ(perfView.points.size(), stopper.CountAtPress()) << "measured after the Stop";
  if (AtStart(wait)) {
    EXPECT_TRUE(perfView.points.empty());
    EXPECT_TRUE(Sent(kRead10).empty() && Sent(kWrite10).empty() && Sent(kSeek10).empty())
        << "a test began after the Stop";
  } else if (kind.from == From::kSecondPoint) {
    EXPECT_GE(perfView.points.size(), 2u);
  } else if (kind.from == From::kFormatting) {
    EXPECT_TRUE(Sent(kWrite10).empty()) << "written after a Stop";
  }
}

INSTANTIATE_TEST_SUITE_P(Perf, StopInsideAWait,
                         ::testing::Combine(::testing::ValuesIn(kRunKinds), ::testing::ValuesIn(kAllWaits)),
                         [](const auto& info) {
                           return std::get<0>(info.param).name + "_" + WaitName(std::get<1>(info.param));
                         });

// The write tests of a rewritable DVD wait for its quick format first.
const RunKind kFormatKinds[] = {
    {"DvdPlusRwWrite", {"dvd-writer", "dvdplusrw-unformatted", {{"capacity", "40000"}}, ptmTxRate, true, 39936},
     kWrite10, From::kFormatting},
    {"DvdMinusRwWrite", {"dvd-writer", "dvdrw-unformatted", {{"capacity", "40000"}}, ptmTxRate, true, 39936},
     kWrite10, From::kFormatting},
};

INSTANTIATE_TEST_SUITE_P(PerfFormat, StopInsideAWait,
                         ::testing::Combine(::testing::ValuesIn(kFormatKinds), ::testing::Values(Wait::kFormat)),
                         [](const auto& info) {
                           return std::get<0>(info.param).name + "_" + WaitName(std::get<1>(info.param));
                         });

// ---------------------------------------------------------------------------------------
// Simulation: the test-write bit

struct SimulationCase {
  std::string name;
  const char* drive;
  const char* disc;
  const char* capacity;
  uint32_t endLba;
  uint8_t pageByte2;  // write parameters page byte 2 with "Simulation" ticked
};

class Simulation : public PerfFaults, public ::testing::WithParamInterface<SimulationCase> {};

// With "Simulation" ticked the write test sets the test-write bit, writes across the
// whole disc as usual, and the disc stays blank; without it the same run records.
TEST_P(Simulation, LeavesABlankDiscBlankAndARealRunDoesNot) {
  const SimulationCase& c = GetParam();
  for (const bool simulate : {true, false}) {
    SCOPED_TRACE(simulate ? "simulation" : "real");
    simdrive::RemoveAllDrives();
    perfView = PerfView{};
    ASSERT_NO_FATAL_FAILURE(UseDrive(c.drive, {}, c.disc, {{"capacity", c.capacity}}));
    PerfTestParams p = PerfParams(ptmTxRate, 0, c.endLba, true);
    p.Simulation = simulate ? 1 : 0;
    RunPerf(p);

    EXPECT_EQ(perfView.statuses.back(), "Done.");
    EXPECT_GE(perfView.points.size(), 4u) << "written across the whole disc";
    ASSERT_GE(sim->mmc.page05.size(), 3u);
    EXPECT_EQ(sim->mmc.page05[2], simulate ? c.pageByte2 : c.pageByte2 & ~0x10);
    const simdrive::DiscLayout& L = sim->data.Layout();
    uint8_t sector[2048];
    if (simulate) {
      EXPECT_EQ(L.discStatus, 0) << "blank";
      EXPECT_FALSE(sim->data.sectors.Get(0, sector));
      EXPECT_EQ(sim->data.NextWritableAddress(), 0);
    } else {
      EXPECT_NE(L.discStatus, 0);
      EXPECT_TRUE(sim->data.sectors.Get(0, sector));
      EXPECT_NE(sim->data.NextWritableAddress(), 0);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Perf, Simulation,
                         ::testing::Values(
                             // Track at once with BUFE: 41h, 51h with Test Write.
                             SimulationCase{"CdR", "cdrw-drive", "cdr-blank", "20000", 19936, 0x51},
                             // Incremental with BUFE and LS_V: 60h, 70h with Test Write.
                             SimulationCase{"DvdMinusR", "dvd-writer", "dvdr-blank", "40000", 39936, 0x70}),
                         CaseName());

}  // namespace perf_faults
