// How every ATIP/ADIP error scan ends when the drive or the disc fails it: at start-up,
// in the middle or at a slip. Each case names the fault, where it comes, the end text
// the scan shows and the samples it keeps. A scan never ends on a progress text, and
// never says "Done." after a failure.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "../cdscan/StopInWait.h"
#include "AtipFixture.h"

namespace {

using simdrive::FaultKind;

// The scans of the table: reading a CD (0-750 at 4X: 9 stretches of 75) or a DVD (0-320
// at 1X: 19 stretches of 16), writing a CD (0-960: 10 samples) or a DVD (0-320: 9).
enum class Scan { kCdRead, kDvdRead, kCdWrite, kDvdWrite };

struct Rig {
  const char* drive;
  const char* disc;
  Keys driveKeys, discKeys;
};

class AtipFaults : public AtipScan {
 public:
  // What the case table reaches.
  using AtipScan::atip;
  using AtipScan::atipView;
  using CdScan::Inject;
  using CdScan::InjectSense;
  using CdScan::sim;

  void Use(const Rig& s, TransportMode transport = kTransportSpti) {
    Keys disc = {{"atip_base", "8"}, {"atip_cont_base", "4"}};
    disc.insert(disc.end(), s.discKeys.begin(), s.discKeys.end());
    UseDrive(s.drive, s.driveKeys, s.disc, disc, transport);
  }
  void RunScan(Scan scan, uint32_t start, uint32_t end) {
    const bool write = scan == Scan::kCdWrite || scan == Scan::kDvdWrite;
    const float speed = scan == Scan::kCdRead ? 4 : scan == Scan::kDvdRead ? 1 : 0;
    RunAtip(start, end, speed, write);
  }

  // Runs what once the scan holds n samples (main thread, between two commands).
  void AtSamples(size_t n, std::function<void()> what) {
    atipView.onSample = Once([this, n] { return samples.size() >= n; }, std::move(what));
  }
  void InjectAtSamples(size_t n, FaultKind kind, int opcode, int times) {
    AtSamples(n, [this, kind, opcode, times] { Inject(kind, opcode, times); });
  }
};

const Rig kCdDrive{"cdrw-drive", "cdr-blank", {}, {}};
const Rig kDvdDrive{"dvd-writer", "dvdplusr-blank", {}, {}};
// Every DF A0 seek lands 10 sectors before its target, as some drives do.
const Keys kLandsEarly = {{"measure_seek_offset", "-10"}};

struct FaultCase {
  const char* name;
  Rig rig;
  Scan scan;
  uint32_t end;
  std::function<void(AtipFaults&)> arm;  // the fault and where it comes
  // Expected:
  const char* endText;
  size_t samples;
  bool writes;  // WRITEs were sent
  uint32_t start = 0;
  int32_t firstSample = -1;  // the first sample's position; -1: not checked
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class Faults : public AtipFaults, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(Faults, EndWithWhatHappenedAndKeepTheSamplesMade) {
  const FaultCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Use(c.rig));
  c.arm(*this);
  RunScan(c.scan, c.start, c.end);

  ASSERT_TRUE(ended);
  ASSERT_FALSE(atipView.statuses.empty());
  EXPECT_EQ(atipView.statuses.back(), c.endText);
  if (std::string(c.endText) != "Done.") {
    for (const auto& s : atipView.statuses) EXPECT_NE(s, "Done.");
  }
  EXPECT_EQ(samples.size(), c.samples);
  EXPECT_EQ(!Sent(0x2A).empty(), c.writes);
  if (c.firstSample >= 0 && !samples.empty()) {
    EXPECT_EQ(samples.front().Lba, c.firstSample);
  }
  // The totals shown are the samples'.
  int32_t errors = 0;
  for (const auto& s : samples) errors += s.Errors;
  if (!samples.empty()) {
    EXPECT_EQ(atipView.labels[LabelId::lblTotC11], std::to_string(errors));
  }
  // A write scan writes every block once, in order, whatever the drive answered.
  std::vector<uint32_t> taken;
  for (const auto& e : Sent(0x2A))
    if (e.outcome == simdrive::LogOutcome::kGood) taken.push_back(Be32(e.cdb.data() + 2));
  for (size_t i = 1; i < taken.size(); ++i) ASSERT_EQ(taken[i], taken[i - 1] + 32) << "WRITE " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Atip, Faults,
    ::testing::Values(
        // ---- Start-up: the end says why, never the progress text.
        // The BD writer does not know the DF measurement commands (05/20/00).
        FaultCase{"CdReadWithoutTheMeasurementCommands", {"bd-writer", "cdr-blank", {}, {}}, Scan::kCdRead, 750,
                  [](AtipFaults&) {}, "This drive does not support this test.", 0, false},
        FaultCase{"CdWriteWithoutTheMeasurementCommands", {"bd-writer", "cdr-blank", {}, {}}, Scan::kCdWrite, 960,
                  [](AtipFaults&) {}, "This drive does not support this test.", 0, false},
        FaultCase{"CdMeasureSetupRefused", kCdDrive, Scan::kCdRead, 750,
                  [](AtipFaults& t) { t.InjectSense(0xDF, {0x05, 0x24, 0x00}); }, "052400 INVALID FIELD IN CDB", 0,
                  false},
        // "Write" on a finalised CD-R, and on a DVD-R without a next writable address.
        FaultCase{"CdWriteOnAFinalisedDisc", {"cdrw-drive", "cdr-disc", {}, {}}, Scan::kCdWrite, 960,
                  [](AtipFaults&) {}, "No writable space left on the disc.", 0, false},
        FaultCase{"DvdWriteOnAFinalisedDvdMinusR", {"dvd-writer", "dvdr-disc", {}, {}}, Scan::kDvdWrite, 320,
                  [](AtipFaults&) {}, "No writable space left on the disc.", 0, false},
        FaultCase{"DvdMinusRwStoppedWhileFormatting", {"dvd-writer", "dvdrw-unformatted", {}, {}}, Scan::kDvdWrite,
                  320,
                  [](AtipFaults& t) {
                    t.atipView.onStatus = [&t](const std::string& s) {
                      if (s == "Formatting ...") t.atip->Terminate();
                    };
                  },
                  "Cancelled.", 0, false},

        // ---- In the middle: one transient answer is waited out, the scan goes on whole.
        FaultCase{"CdReadBusyOnce", kCdDrive, Scan::kCdRead, 750,
                  [](AtipFaults& t) { t.InjectAtSamples(3, FaultKind::kBusy, 0xDF, 1); }, "Done.", 9, false},
        FaultCase{"CdReadBecomingReadyOnce", kCdDrive, Scan::kCdRead, 750,
                  [](AtipFaults& t) { t.InjectAtSamples(3, FaultKind::kNotReady, 0xDF, 1); }, "Done.", 9, false},
        // The pickup moves on while the drive is waited for (at 1X about 70 sectors of
        // the DVD): the next sample covers those stretches too.
        FaultCase{"DvdReadBusyOnce", kDvdDrive, Scan::kDvdRead, 320,
                  [](AtipFaults& t) { t.InjectAtSamples(3, FaultKind::kBusy, 0xDF, 1); }, "Done.", 16, false},
        FaultCase{"CdWriteBusyOnce", kCdDrive, Scan::kCdWrite, 960,
                  [](AtipFaults& t) { t.InjectAtSamples(3, FaultKind::kBusy, 0x2A, 1); }, "Done.", 10, true},
        FaultCase{"CdWriteBecomingReadyOnce", kCdDrive, Scan::kCdWrite, 960,
                  [](AtipFaults& t) { t.InjectAtSamples(3, FaultKind::kNotReady, 0x2A, 1); }, "Done.", 10, true},
        FaultCase{"DvdWriteBusyOnce", kDvdDrive, Scan::kDvdWrite, 320,
                  [](AtipFaults& t) { t.InjectAtSamples(3, FaultKind::kBusy, 0x2A, 1); }, "Done.", 9, true},
        FaultCase{"DvdWriteBecomingReadyOnce", kDvdDrive, Scan::kDvdWrite, 320,
                  [](AtipFaults& t) { t.InjectAtSamples(3, FaultKind::kNotReady, 0x2A, 1); }, "Done.", 9, true},
        // A unit attention, an open tray: the scan ends with what the drive said.
        FaultCase{"CdReadUnitAttention", kCdDrive, Scan::kCdRead, 750,
                  [](AtipFaults& t) { t.InjectAtSamples(3, FaultKind::kUnitAttention, 0xDF, 1); },
                  "062900 POWER ON, RESET, OR BUS DEVICE RESET OCCURRED", 3, false},
        FaultCase{"CdReadTrayOpened", kCdDrive, Scan::kCdRead, 750,
                  [](AtipFaults& t) { t.AtSamples(3, [&t] { t.sim->OpenTray(); }); },
                  "023A02 MEDIUM NOT PRESENT - TRAY OPEN", 3, false},
        FaultCase{"CdWriteTrayOpened", kCdDrive, Scan::kCdWrite, 960,
                  [](AtipFaults& t) { t.AtSamples(3, [&t] { t.sim->OpenTray(); }); },
                  "023A02 MEDIUM NOT PRESENT - TRAY OPEN", 3, true},
        FaultCase{"CdReadBusyBeyondTheWait", kCdDrive, Scan::kCdRead, 750,
                  [](AtipFaults& t) { t.InjectAtSamples(3, FaultKind::kBusy, 0xDF, -1); }, "Drive busy", 3, false},

        // ---- A slip: the seek that skips the lost stretch lands 10 sectors early. Only
        // that stretch is lost: every one after it is measured (CD: 19 stretches up to
        // 1500 but 300; DVD: 39 up to 640 but 160).
        FaultCase{"CdReadLandingEarlyAfterASlip", {"cdrw-drive", "cdr-blank", kLandsEarly, {{"track_slips", "280:500"}}},
                  Scan::kCdRead, 1500, [](AtipFaults&) {}, "Done.", 18, false},
        FaultCase{"DvdReadLandingEarlyAfterASlip",
                  {"dvd-writer", "dvdplusr-blank", kLandsEarly, {{"track_slips", "150:2000"}}}, Scan::kDvdRead, 640,
                  [](AtipFaults&) {}, "Done.", 38, false},
        // The seek to the start (BB8h) lands early too: the first reading counts as at
        // the start, and every stretch from there is measured (3075 to 3675).
        FaultCase{"CdReadLandingEarlyAtTheStart", {"cdrw-drive", "cdr-blank", {{"measure_seek_offset", "-5"}}, {}},
                  Scan::kCdRead, 3750, [](AtipFaults&) {}, "Done.", 9, false, 3000, 3075},
        FaultCase{"DvdReadLandingEarlyAtTheStart",
                  {"dvd-writer", "dvdplusr-blank", {{"measure_seek_offset", "-5"}}, {}}, Scan::kDvdRead, 3320,
                  [](AtipFaults&) {}, "Done.", 19, false, 3000, 3016}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// Stop inside a wait: at the start, in the queries every scan begins with, and in the
// middle, while the scan's own commands are answered BUSY or "becoming ready" for good
// (the measurement's DF commands when reading, the WRITEs when writing; from the third
// sample on). Every scan kind, every wait: the scan ends "Cancelled." within a second of
// modelled time, with the samples made before the Stop and none after it; a write scan
// stopped at the start writes nothing. The drives close a track or session in 10 ms, so
// that the closing after a stopped write stays out of the measure.

const char* ScanName(Scan scan) {
  switch (scan) {
    case Scan::kCdRead: return "CdRead";
    case Scan::kDvdRead: return "DvdRead";
    case Scan::kCdWrite: return "CdWrite";
    case Scan::kDvdWrite: return "DvdWrite";
  }
  return "?";
}

class StopInsideAWait : public AtipFaults,
                        public ::testing::WithParamInterface<std::tuple<Scan, Wait, int>> {
 protected:
  StopInWait stopper;
};

TEST_P(StopInsideAWait, EndsCancelledWithinASecondWithTheSamplesMadeBefore) {
  const auto [scan, wait, rewritable] = GetParam();
  const bool cd = scan == Scan::kCdRead || scan == Scan::kCdWrite;
  const bool write = scan == Scan::kCdWrite || scan == Scan::kDvdWrite;
  const Keys quickClose = {{"close_track_ms", "10"}, {"close_session_ms", "10"}};
  // The format wait: an unformatted DVD+RW (rewritable 0) or DVD-RW (1).
  const char* disc = cd ? "cdr-blank" : "dvdplusr-blank";
  if (wait == Wait::kFormat) disc = rewritable == 0 ? "dvdplusrw-unformatted" : "dvdrw-unformatted";
  ASSERT_NO_FATAL_FAILURE(Use({cd ? "cdrw-drive" : "dvd-writer", disc, quickClose, DiscKeysFor(wait)}, TransportFor(wait)));
  size_t statusesAtPress = 0;
  stopper.Arm(
      wait, write ? 0x2A : 0xDF,
      [this, &statusesAtPress] {
        statusesAtPress = atipView.statuses.size();
        atip->Terminate();
      },
      [this] { return samples.size(); });
  if (wait == Wait::kFormat) {
    atipView.onStatus = [this](const std::string& text) {
      if (text == "Formatting ...") stopper.Begin();
    };
  } else if (!AtStart(wait)) {
    AtSamples(3, [this] { stopper.Begin(); });
  }
  RunScan(scan, 0, cd ? (write ? 960 : 750) : 320);

  ASSERT_TRUE(ended);
  ASSERT_TRUE(stopper.Pressed()) << "the scan never waited";
  EXPECT_LT(stopper.SecondsSincePress(), kStopBoundSeconds);
  // After the Stop: at most the write scans' closing, then "Cancelled.".
  ExpectCancelledAfterTheStop(atipView.statuses, statusesAtPress, "Cancelled.",
                              write ? std::initializer_list<std::string>{"Closing ..."}
                                    : std::initializer_list<std::string>{});
  for (const auto& s : atipView.statuses) EXPECT_NE(s, "Done.");
  EXPECT_EQ(samples.size(), stopper.CountAtPress()) << "sampled after the Stop";
  if (AtStart(wait) || wait == Wait::kFormat) {
    EXPECT_TRUE(samples.empty());
    EXPECT_TRUE(Sent(0xDF).empty()) << "the measurement started";
    EXPECT_TRUE(Sent(0x2A).empty()) << "written after a Stop";
  } else {
    EXPECT_GE(samples.size(), 3u);
  }
}

INSTANTIATE_TEST_SUITE_P(Atip, StopInsideAWait,
                         ::testing::Combine(::testing::Values(Scan::kCdRead, Scan::kDvdRead, Scan::kCdWrite,
                                                              Scan::kDvdWrite),
                                            ::testing::ValuesIn(kAllWaits), ::testing::Values(0)),
                         [](const auto& info) {
                           return std::string(ScanName(std::get<0>(info.param))) + "_" +
                                  WaitName(std::get<1>(info.param));
                         });

// The DVD write scan of a rewritable disc waits for its quick format first: a DVD+RW (0)
// and a DVD-RW (1).
INSTANTIATE_TEST_SUITE_P(AtipFormat, StopInsideAWait,
                         ::testing::Combine(::testing::Values(Scan::kDvdWrite), ::testing::Values(Wait::kFormat),
                                            ::testing::Values(0, 1)),
                         [](const auto& info) {
                           return std::string(std::get<2>(info.param) == 0 ? "DvdPlusRw" : "DvdMinusRw") + "_" +
                                  WaitName(std::get<1>(info.param));
                         });

}  // namespace
