// The transfer-rate tests end to end on the simulated drive: where the bursts fall and
// how the speed line is labelled, the start, end and average figures, how a read or
// write failure ends the test, the busy-write resend, and the preparation of
// rewritable DVDs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <numeric>
#include <string>
#include <vector>

#include "PerfFixture.h"
#include "drive/Support.h"

namespace {

using perfcases::PrintTo;

using simdrive::CommandContext;
using simdrive::Fault;
using simdrive::FaultKind;
using simdrive::Reply;
using simdrive::SimDrive;

constexpr uint8_t kRead10 = 0x28, kWrite10 = 0x2A, kSynchronizeCache = 0x35, kCloseTrack = 0x5B;

// EndLba as the main window passes it: lowered to a multiple of 32, then by 32 more.
uint32_t WindowEnd(uint32_t end) { return end - end % 32 - 32; }

// Small discs, so that a test reads or writes all of them: the read tests need their
// warm-up area (up to LBA 19065 on a CD, 28624 on a DVD) to be readable.
const Keys kCd20000 = {{"blocks", "20000"}, {"tracks", "1:0:20000"}};
const Keys kDvd40000 = {{"capacity", "40000"}, {"blocks", "40000"}, {"tracks", "1:0:40000"}};
const Keys kBlankCd20000 = {{"capacity", "20000"}};
const Keys kDvdPlusRw40000 = {{"capacity", "40000"}, {"blocks", "40000"}, {"tracks", "1:0:40000"},
                              {"format_blocks", "40000"}, {"formats", "0x26:40000:0"}};
// A DVD-R with one closed session of 16384 blocks: the write test starts behind it.
const Keys kDvdMinusRFrom16384 = {{"capacity", "60000"}, {"blocks", "16384"},
                                  {"tracks", "1:0:16384"}, {"disc_status", "appendable"}};

struct Disc {
  const char* drive;
  const char* disc;
  Keys keys;
  uint32_t end;  // the disc's last block + 1, read or written
};
void PrintTo(const Disc& d, std::ostream* os) { *os << d.drive << " + " << d.disc; }

const Disc kCdRead{"cdrw-drive", "cdr-disc", kCd20000, 20000};
const Disc kDvdRead{"dvd-writer", "dvdplusr-disc", kDvd40000, 40000};
const Disc kCdWrite{"cdrw-drive", "cdr-blank", kBlankCd20000, 20000};

class PerfTransfer : public PerfRun {
 protected:
  void Use(const Disc& d) { UseDrive(d.drive, {}, d.disc, d.keys); }
};

// ---------------------------------------------------------------------------------------
// Bursts and labels

struct BurstCase {
  std::string name;
  Disc disc;
  bool write;
  uint32_t firstWrite;             // the write test's first WRITE (its start address)
  std::vector<uint32_t> bursts;    // first LBA of each timed burst
  std::vector<std::string> labels;  // bottom-axis label of each point
};

class BurstPositions : public PerfTransfer, public ::testing::WithParamInterface<BurstCase> {};

TEST_P(BurstPositions, FallWhereTheTestPlacesThemWithTheirLabels) {
  const BurstCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Use(c.disc));
  const uint8_t opcode = c.write ? kWrite10 : kRead10;
  const bool dvd = std::string(c.disc.drive) == "dvd-writer";
  const uint32_t k = dvd ? 32 : 25, burst = dvd ? 60 * 32 : 30 * 25;
  // A point is shown right after its burst: the burst ended with the latest command.
  std::vector<uint32_t> bursts;
  perfView.onPoint = [&] { bursts.push_back(LastLba(opcode) + k - burst); };
  RunPerf(ptmTxRate, 0, WindowEnd(c.disc.end), c.write);

  EXPECT_EQ(bursts, c.bursts);
  std::vector<std::string> labels;
  for (const auto& p : perfView.points) {
    labels.push_back(p.label);
    EXPECT_EQ(p.series, SeriesId::PERFSeries);
    EXPECT_EQ(p.colour, 0xFF0000u);
    EXPECT_GT(p.value, 1.0) << "a speed in multiples of 1X";
  }
  EXPECT_EQ(labels, c.labels);
  if (c.write) {
    ASSERT_FALSE(Lbas(kWrite10).empty());
    EXPECT_EQ(Lbas(kWrite10).front(), c.firstWrite);
    // The test writes on to the end of the disc, where its last WRITE fails.
    EXPECT_EQ(LastLba(kWrite10), c.disc.end);
    EXPECT_EQ(std::vector<std::string>(perfView.statuses.end() - 2, perfView.statuses.end()),
              (std::vector<std::string>{"Closing ...", "Done."}));
  } else {
    EXPECT_EQ(perfView.statuses.back(), "Done.");
    EXPECT_EQ(LastLba(kRead10), c.disc.end - c.disc.end % k) << "read on to the end of the disc";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Perf, BurstPositions,
    ::testing::Values(
        BurstCase{"CdRead", kCdRead, false, 0, {25, 3750, 8250, 12750, 17250},
                  {"00", "01", "02", "03", "04"}},
        BurstCase{"DvdRead", kDvdRead, false, 0, {32, 10880, 23680, 36480},
                  {"0.00G", "0.02G", "0.05G", "0.07G"}},
        BurstCase{"CdWrite", kCdWrite, true, 0, {750, 3750, 8250, 12750, 17250},
                  {"00", "01", "02", "03", "04"}},
        BurstCase{"DvdPlusRwWriteFromLbaZero",
                  {"dvd-writer", "dvdplusrw-formatted", kDvdPlusRw40000, 40000}, true, 0,
                  {1920, 10880, 23680, 36480}, {"0.00G", "0.02G", "0.05G", "0.07G"}},
        // The labels begin at the start address in GB: 16384 sectors are 0.03125 GB.
        BurstCase{"DvdMinusRWriteFromItsNextWritableAddress",
                  {"dvd-writer", "dvdr-disc", kDvdMinusRFrom16384, 60000}, true, 16384,
                  {18304, 27264, 40064, 52864}, {"0.03G", "0.06G", "0.08G", "0.10G"}}),
    CaseName());

// A writer whose write parameters page is 36h long, as MMC allows: the write test sets
// its parameters and writes the whole disc.
class LongerWriteParametersPage : public PerfTransfer, public ::testing::WithParamInterface<Disc> {};

TEST_P(LongerWriteParametersPage, TheWriteTestRuns) {
  const Disc& d = GetParam();
  ASSERT_NO_FATAL_FAILURE(UseDrive(d.drive, {{"page05_length", "0x36"}}, d.disc, d.keys));
  RunPerf(ptmTxRate, 0, WindowEnd(d.end), true);
  ASSERT_FALSE(perfView.statuses.empty());
  EXPECT_EQ(perfView.statuses.back(), "Done.");
  EXPECT_EQ(LastLba(kWrite10), d.end) << "written to the end of the disc";
}

INSTANTIATE_TEST_SUITE_P(Perf, LongerWriteParametersPage,
                         ::testing::Values(kCdWrite, Disc{"dvd-writer", "dvdplusr-blank", {{"capacity", "40000"}}, 40000}),
                         [](const ::testing::TestParamInfo<Disc>& info) {
                           return std::string(info.param.drive == std::string("dvd-writer") ? "DvdPlusR" : "CdR");
                         });

// ---------------------------------------------------------------------------------------
// Units: a speed is shown in multiples of its family's 1X, CD 150 KB/s, DVD 1350 KB/s and
// BD 4495 KB/s, so that one BD drive shows the same speed on the Performance page as on
// the BLER page. The drives read at a constant speed (CLV) through a fast interface.

struct UnitCase {
  std::string name;
  const char* drive;
  Keys driveKeys;
  const char* disc;
  double speedX;  // the drive's read speed in its family's 1X
};

class SpeedUnits : public PerfTransfer, public ::testing::WithParamInterface<UnitCase> {};

TEST_P(SpeedUnits, AreThoseOfTheDiscsFamily) {
  const UnitCase& c = GetParam();
  Keys drive = {{"latency_us", "10"}, {"rate_kib_s", "1000000"}};
  drive.insert(drive.end(), c.driveKeys.begin(), c.driveKeys.end());
  const bool cd = std::string(c.disc) == "cdr-disc";
  ASSERT_NO_FATAL_FAILURE(UseDrive(c.drive, drive, c.disc, cd ? kCd20000 : kDvd40000));
  RunPerf(ptmTxRate, 0, WindowEnd(cd ? 20000 : 40000));
  ASSERT_EQ(perfView.statuses.back(), "Done.");
  ASSERT_GE(perfView.points.size(), 4u);
  for (size_t i = 1; i < perfView.points.size(); ++i)
    EXPECT_NEAR(perfView.points[i].value, c.speedX, c.speedX * 0.03) << "point " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Perf, SpeedUnits,
    // SET CD SPEED's CD unit is 176.4 kB/s of whole sectors: 1411 is 8X.
    ::testing::Values(UnitCase{"Cd", "cdrw-drive", {{"read_mode_cd", "clv"}, {"read_speed_cd", "1411"}}, "cdr-disc",
                               8.0},
                      UnitCase{"Dvd", "dvd-writer", {{"read_mode_dvd", "clv"}, {"read_speed_dvd", "10800"}},
                               "dvdplusr-disc", 8.0},
                      UnitCase{"Bd", "bd-writer", {{"read_mode_bd", "clv"}, {"read_speed_bd", "35960"}}, "bdr-disc",
                               8.0}),
    CaseName());

// The BLER page shows the BD scan's speed in BD units; the Performance page the same.
TEST_F(PerfTransfer, ABdDriveShowsTheSameSpeedOnBothPages) {
  const Keys drive = {{"latency_us", "10"}, {"rate_kib_s", "1000000"}, {"read_mode_bd", "clv"}};
  ASSERT_NO_FATAL_FAILURE(UseDrive("bd-writer", drive, "bdr-disc", kDvd40000));
  RunPerf(ptmTxRate, 0, WindowEnd(40000));
  ASSERT_GE(perfView.points.size(), 2u);
  const double perf = perfView.points.back().value;

  ErrorSampleList bd;
  BlerScanParams p = Params(0, 40000, 0, 1, 1);
  p.IsDvd = 1;
  p.lstBD = &bd;
  RunWith(p);
  ASSERT_EQ(view.statuses.back(), "Done.");
  const double bler = std::atof(view.labels[LabelId::lblCurSpeedX0].c_str());
  EXPECT_NEAR(bler, 35960.0 / 4495, 0.3);
  EXPECT_NEAR(perf, bler, bler * 0.05);
}

// ---------------------------------------------------------------------------------------
// Start, current, end and average

TEST_F(PerfTransfer, TheFirstPointIsShownButNotCountedInTheAverage) {
  ASSERT_NO_FATAL_FAILURE(Use(kCdRead));
  RunPerf(ptmTxRate, 0, WindowEnd(kCdRead.end));
  const auto& p = perfView.points;
  ASSERT_EQ(p.size(), 5u);
  // Shown with the first point: no average yet; with the second: that point alone.
  EXPECT_EQ(p[0].avgShown, "0.0");
  EXPECT_EQ(p[1].avgShown, FormatFixed(p[1].value, 3, 1));
  EXPECT_NE(FormatFixed(p[0].value, 3, 1), FormatFixed((p[0].value + p[1].value) / 2, 3, 1))
      << "the disc model must make the first point differ";
  EXPECT_NE(p[1].avgShown, FormatFixed((p[0].value + p[1].value) / 2, 3, 1));
  double sum = 0;
  for (size_t i = 1; i < p.size(); ++i) sum += p[i].value;
  EXPECT_EQ(perfView.labels[LabelId::lblTxAvg], FormatFixed(sum / 4, 3, 1));
  EXPECT_EQ(perfView.labels[LabelId::lblTxStart], FormatFixed(p.front().value, 3, 1));
  EXPECT_EQ(perfView.labels[LabelId::lblTxCur], FormatFixed(p.back().value, 3, 1));
  EXPECT_EQ(perfView.labels[LabelId::lblTxEnd], FormatFixed(p.back().value, 3, 1));
  // A CAV read gets faster outwards.
  EXPECT_LT(p.front().value, p.back().value);
}

struct ShortCase {
  std::string name;
  Disc disc;
};

class EndsBeforeTheSecondPoint : public PerfTransfer,
                                 public ::testing::WithParamInterface<ShortCase> {};

TEST_P(EndsBeforeTheSecondPoint, LeavesTheEndSpeedAtZero) {
  const ShortCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Use(c.disc));
  RunPerf(ptmTxRate, 0, WindowEnd(c.disc.end), true);
  EXPECT_EQ(perfView.points.size(), 1u);
  // Cleared at the start, shown again at the closing: 0.0 both times.
  EXPECT_EQ(perfView.Texts(LabelId::lblTxEnd), (std::vector<std::string>{"0.0", "0.0"}));
  EXPECT_EQ(perfView.statuses.back(), "Done.");
  EXPECT_EQ(LastLba(kWrite10), c.disc.end) << "ended at the end of the disc";
}

INSTANTIATE_TEST_SUITE_P(
    Perf, EndsBeforeTheSecondPoint,
    ::testing::Values(
        ShortCase{"CdWriteOf3000Blocks", {"cdrw-drive", "cdr-blank", {{"capacity", "3000"}}, 3000}},
        ShortCase{"DvdWriteOf8000Blocks",
                  {"dvd-writer", "dvdplusr-blank", {{"capacity", "8000"}}, 8000}}),
    CaseName());

// ---------------------------------------------------------------------------------------
// Failures

struct ReadFailureCase {
  std::string name;
  uint32_t endLba;
  uint8_t key, asc;  // the sense of the failing READ
  std::string endText;
};

class ReadFailure : public PerfTransfer, public ::testing::WithParamInterface<ReadFailureCase> {};

// The main loop's READ at LBA 5000 fails: before EndLba the disc is damaged, unless the
// drive says its data ends there (a disc not closed, or the gap after a session); at or
// past EndLba the range has been read. The progress never goes above 100 per cent.
TEST_P(ReadFailure, EndsWithItsSenseOnlyBeforeEndLbaAndBeforeTheEndOfTheData) {
  const ReadFailureCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Use(kCdRead));
  HandlerHooks::Install(kRead10, [c](SimDrive&, const CommandContext& cmd) -> std::optional<Reply> {
    if (Be32(cmd.cdb + 2) == 5000) return Reply::Check(c.key, c.asc, 0x00);
    return std::nullopt;
  });
  RunPerf(ptmTxRate, 0, c.endLba);
  EXPECT_EQ(perfView.statuses.back(), c.endText);
  EXPECT_EQ(LastLba(kRead10), 5000u);
  // The end speed is still shown: the second point's.
  ASSERT_EQ(perfView.points.size(), 2u);
  EXPECT_EQ(perfView.Texts(LabelId::lblTxEnd).size(), 2u);
  EXPECT_EQ(perfView.labels[LabelId::lblTxEnd], FormatFixed(perfView.points[1].value, 3, 1));
  const auto progress = perfView.Texts(LabelId::lblProgress2);
  ASSERT_FALSE(progress.empty());
  for (const auto& text : progress) EXPECT_LE(std::atof(text.c_str()), 100.0) << text;
  EXPECT_EQ(progress.back(), FormatFixed(std::min(100u, 5000u * 100 / c.endLba), 3, 1));
}

INSTANTIATE_TEST_SUITE_P(Perf, ReadFailure,
                         ::testing::Values(
                             ReadFailureCase{"BelowEndLba", 19936, 0x03, 0x11, "031100 UNRECOVERED READ ERROR"},
                             ReadFailureCase{"HardwareErrorBelowEndLba", 19936, 0x04, 0x44,
                                             "044400 INTERNAL TARGET FAILURE"},
                             ReadFailureCase{"AtEndLba", 5000, 0x03, 0x11, "Done."},
                             ReadFailureCase{"PastEndLba", 2000, 0x03, 0x11, "Done."},
                             ReadFailureCase{"OutOfRangeBelowEndLba", 19936, 0x05, 0x21, "Done."},
                             ReadFailureCase{"EndOfUserAreaBelowEndLba", 19936, 0x05, 0x63, "Done."},
                             ReadFailureCase{"LeadOutBelowEndLba", 19936, 0x05, 0x64, "Done."},
                             ReadFailureCase{"BlankBelowEndLba", 19936, 0x08, 0x00, "Done."}),
                         CaseName());

struct ShortDiscCase {
  std::string name;
  Disc disc;
};

class ShortDisc : public PerfTransfer, public ::testing::WithParamInterface<ShortDiscCase> {};

// A disc whose data ends inside the warm-up stretch is still measured from LBA 0.
TEST_P(ShortDisc, IsStillMeasuredWhenItsDataEndsInsideTheWarmUpStretch) {
  const Disc& d = GetParam().disc;
  ASSERT_NO_FATAL_FAILURE(Use(d));
  RunPerf(ptmTxRate, 0, WindowEnd(d.end));
  EXPECT_EQ(perfView.statuses.back(), "Done.");
  EXPECT_GE(perfView.points.size(), 2u);
  EXPECT_GE(LastLba(kRead10), WindowEnd(d.end));  // read on to the end of the data
}

INSTANTIATE_TEST_SUITE_P(
    Perf, ShortDisc,
    ::testing::Values(
        ShortDiscCase{"Cd15000", {"cdrw-drive", "cdr-disc", {{"blocks", "15000"}, {"tracks", "1:0:15000"}}, 15000}},
        ShortDiscCase{"Dvd20000", {"dvd-writer", "dvdplusr-disc",
                                   {{"capacity", "20000"}, {"blocks", "20000"}, {"tracks", "1:0:20000"}},
                                   20000}}),
    CaseName());

struct WriteFailureCase {
  std::string name;
  Disc disc;
  bool failFirstWrite;  // a WRITE error on the first WRITE
  uint32_t firstWrite;
  std::string endText;
};

class WriteFailure : public PerfTransfer, public ::testing::WithParamInterface<WriteFailureCase> {};

// The failure exit flushes the cache, closes nothing and shows the failing WRITE's
// sense, not the flush's outcome.
TEST_P(WriteFailure, ShowsTheFailingWritesSense) {
  const WriteFailureCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Use(c.disc));
  if (c.failFirstWrite) {
    Fault f;
    f.opcode = kWrite10;
    f.sense = {0x03, 0x0C, 0x00};
    sim->InjectFault(f);
  }
  RunPerf(ptmTxRate, 0, WindowEnd(c.disc.end), true);
  EXPECT_EQ(perfView.statuses.back(), c.endText);
  EXPECT_EQ(Lbas(kWrite10), std::vector<uint32_t>{c.firstWrite});
  ASSERT_FALSE(sim->Log().empty());
  EXPECT_EQ(sim->Log().back().cdb[0], kSynchronizeCache);
  EXPECT_TRUE(Sent(kCloseTrack).empty());
  EXPECT_TRUE(perfView.points.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Perf, WriteFailure,
    ::testing::Values(
        WriteFailureCase{"CdWriteError", kCdWrite, true, 0, "030C00 WRITE ERROR"},
        WriteFailureCase{"DvdWriteError", {"dvd-writer", "dvdplusr-blank", {}, 2295104}, true, 0,
                         "030C00 WRITE ERROR"},
        // No next writable address: the test goes on with -1 and its first WRITE fails.
        WriteFailureCase{"CompleteCd", {"cdrw-drive", "cdr-disc", {}, 359849}, false, 0xFFFFFFFF,
                         "052102 INVALID ADDRESS FOR WRITE"},
        WriteFailureCase{"CompleteDvdPlusR", {"dvd-writer", "dvdplusr-disc", {}, 2295104}, false,
                         0xFFFFFFFF, "052102 INVALID ADDRESS FOR WRITE"}),
    CaseName());

// ---------------------------------------------------------------------------------------
// The busy-write resend of the DVD write test

struct BusyCase {
  std::string name;
  uint32_t firstBusyLba;  // WRITEs from this LBA on are answered 02/04/08
  int stopAfterBusy;   // Stop once this many busy answers were given; 0: never
  std::vector<std::string> endTexts;
  bool closes;
};

class BusyWrite : public PerfTransfer, public ::testing::WithParamInterface<BusyCase> {};

// A drive that stays busy: the resend ends after the command time-out or on Stop. In
// the warm-up the time-out is a failure; in the main loop too, after the closing (only
// the end of the recordable area ends the test "Done."); a Stop always goes to the
// closing.
TEST_P(BusyWrite, EndsAfterTheTimeOutOrOnStop) {
  const BusyCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Use({"dvd-writer", "dvdplusr-blank", {{"capacity", "40000"}}, 40000}));
  device->SetTimeout(2);
  int busy = 0;
  HandlerHooks::Install(kWrite10, [&](SimDrive&, const CommandContext& cmd) -> std::optional<Reply> {
    if (Be32(cmd.cdb + 2) < c.firstBusyLba) return std::nullopt;
    if (++busy == c.stopAfterBusy) perf->Terminate();
    return Reply::Check(0x02, 0x04, 0x08);
  });
  const double start = Now();
  RunPerf(ptmTxRate, 0, WindowEnd(40000), true);
  EXPECT_EQ(std::vector<std::string>(perfView.statuses.end() - c.endTexts.size(), perfView.statuses.end()),
            c.endTexts);
  EXPECT_EQ(!Sent(kCloseTrack).empty(), c.closes);
  EXPECT_GT(busy, 1) << "sent again while busy";
  if (c.stopAfterBusy) {
    EXPECT_EQ(busy, c.stopAfterBusy) << "no resend after the stop";
  } else {
    EXPECT_GE(Now() - start, 2.0) << "resent for the command time-out";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Perf, BusyWrite,
    ::testing::Values(
        BusyCase{"TimeOutInTheWarmUp", 0, 0, {"020408 LOGICAL UNIT NOT READY, LONG WRITE IN PROGRESS"}, false},
        BusyCase{"StopInTheWarmUp", 0, 50, {"Closing ...", "Cancelled."}, true},
        // Behind 60 warm-up WRITEs and a burst of 60: the main loop's first WRITE.
        BusyCase{"TimeOutInTheMainLoop", 3840, 0,
                 {"Closing ...", "020408 LOGICAL UNIT NOT READY, LONG WRITE IN PROGRESS"}, true},
        BusyCase{"StopInTheMainLoop", 3840, 50, {"Closing ...", "Cancelled."}, true}),
    CaseName());

// ---------------------------------------------------------------------------------------
// Rewritable DVDs

struct PreparationCase {
  std::string name;
  Disc disc;
  std::vector<std::string> statuses;
  bool writes;
};

class Preparation : public PerfTransfer, public ::testing::WithParamInterface<PreparationCase> {};

TEST_P(Preparation, FormatsAnUnformattedDiscFirst) {
  const PreparationCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Use(c.disc));
  RunPerf(ptmTxRate, 0, WindowEnd(c.disc.end), true);
  EXPECT_EQ(perfView.statuses, c.statuses);
  if (c.writes) {
    ASSERT_FALSE(Lbas(kWrite10).empty());
    EXPECT_EQ(Lbas(kWrite10).front(), 0u);
    EXPECT_EQ(LastLba(kWrite10), c.disc.end);
  } else {
    EXPECT_TRUE(Sent(kWrite10).empty());
  }
}

// Unformatted DVD+RWs whose physical format the drive cannot read yet.
const Keys kUnformattedPlusRw = {{"capacity", "40000"}, {"physical_format", "0"}};
Keys WithKey(Keys keys, const char* key, const char* value) {
  keys.push_back({key, value});
  return keys;
}

INSTANTIATE_TEST_SUITE_P(
    Perf, Preparation,
    ::testing::Values(
        PreparationCase{"DvdPlusRw",
                        {"dvd-writer", "dvdplusrw-unformatted", kUnformattedPlusRw, 40000},
                        {"Testing ...", "Formatting ...", "Testing ...", "Closing ...", "Done."},
                        true},
        PreparationCase{"DvdPlusRwThatFailsToFormat",
                        {"dvd-writer", "dvdplusrw-unformatted",
                         WithKey(kUnformattedPlusRw, "format_fails", "1"), 40000},
                        {"Testing ...", "Formatting ...", "Disc is unformatted!"},
                        false},
        PreparationCase{"DvdMinusRw",
                        {"dvd-writer", "dvdrw-unformatted", {{"capacity", "40000"}}, 40000},
                        {"Testing ...", "Formatting ...", "Closing ...", "Done."},
                        true}),
    CaseName());

}  // namespace
