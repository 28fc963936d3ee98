// CD error-rate scans end to end on the simulated drive: the C1/C2 measurement mode of
// CD and DVD writers (ScanCd) and the block-error counters of DVD-ROM drives.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "ScanFixture.h"

namespace {

using simdrive::CommandContext;
using simdrive::Reply;
using simdrive::SimDrive;

// A CD-RW writer that answers the DF measurement family, and a DVD-ROM drive that
// answers the F3 block-error counters. At the speeds the tests choose both move the
// pickup by less than a sector per command, so samples fall exactly 75 sectors apart.
const Keys kWriter = {{"measure_warmup_ms", "1000"}};
const Keys kDvdRom = {{"measure_warmup_ms", "0"}};
constexpr float kWriterSpeed = 16;  // 16 x 75 sectors a second
constexpr float kDvdRomSpeed = 1;   // 1385 KB/s, about 7.9 times the CD 1X

enum class Kind { kWriter, kDvdRom };

// Sample positions of a scan from LBA 0: the first reading at or after 74 is taken.
int32_t SampleLba(int k) { return 74 + 75 * k; }

// A sense for a hook to answer with.
struct Failure {
  uint8_t key, asc, ascq;
};

// Bytes first .. first + n - 1 of a logged CDB.
std::vector<uint8_t> CdbBytes(const simdrive::LogEntry& e, size_t first, size_t n) {
  return std::vector<uint8_t>(e.cdb.begin() + first, e.cdb.begin() + first + n);
}

// An LBA as the four big-endian bytes a CDB carries.
std::vector<uint8_t> LbaBytes(uint32_t lba) {
  return {static_cast<uint8_t>(lba >> 24), static_cast<uint8_t>(lba >> 16),
          static_cast<uint8_t>(lba >> 8), static_cast<uint8_t>(lba)};
}

std::string Hex(int32_t lba) {
  char text[16];
  std::snprintf(text, sizeof text, "%X", static_cast<unsigned>(lba));
  return text;
}

class Scan : public CdScan {
 protected:
  void Use(Kind kind, const Keys& disc = {}, const Keys& drive = {}) {
    kind_ = kind;
    Keys d = kind == Kind::kWriter ? kWriter : kDvdRom;
    d.insert(d.end(), drive.begin(), drive.end());
    UseDrive(kind == Kind::kWriter ? "cdrw-drive" : "dvdrom-drive", d, "cdr-disc", disc);
  }
  void RunRange(uint32_t start, uint32_t end) {
    Run(start, end, kind_ == Kind::kWriter ? kWriterSpeed : kDvdRomSpeed);
  }

  // Makes commands of an opcode (and sub-command byte 1, when given) fail with a sense:
  // `times` of them (-1 all), from the `from`-th on (1-based), once armed.
  struct Trap {
    std::atomic<bool> armed{true};
    std::atomic<int> seen{0};
    std::atomic<int> times{-1};
    int from = 1;
  };
  std::shared_ptr<Trap> FailCommand(uint8_t opcode, int sub, Failure f, int times = -1,
                                    int from = 1, bool armed = true) {
    auto trap = std::make_shared<Trap>();
    trap->times = times;
    trap->from = from;
    trap->armed = armed;
    HandlerHooks::Install(opcode, [trap, sub, f](SimDrive&, const CommandContext& c)
                                      -> std::optional<Reply> {
      if (!trap->armed || (sub >= 0 && c.cdb[1] != sub)) return std::nullopt;
      if (++trap->seen < trap->from || trap->times == 0) return std::nullopt;
      if (trap->times > 0) --trap->times;
      return Reply::Check(f.key, f.asc, f.ascq);
    });
    return trap;
  }

  // Every record is shown with its current values; an unreadable one with 0.
  void ExpectShownCurrentValues() const {
    ASSERT_EQ(view.shown.size(), list.size());
    for (const auto& s : view.shown) {
      const bool unreadable = s.record.Value1 == SAMPLE_UNREADABLE;
      EXPECT_EQ(s.cur1, unreadable ? "0" : std::to_string(s.record.Value1)) << s.record.Lba;
      EXPECT_EQ(s.cur2, unreadable ? "0" : std::to_string(s.record.Value2)) << s.record.Lba;
    }
  }

  // The DF sub-commands in the order sent.
  std::vector<uint8_t> DfSubCommands() const {
    std::vector<uint8_t> out;
    for (const auto& e : Sent(0xDF)) out.push_back(e.cdb[1]);
    return out;
  }
  // START STOP UNIT with the start bit clear.
  int SpindleStops() const {
    int n = 0;
    for (const auto& e : Sent(0x1B)) n += (e.cdb[4] & 0x01) == 0;
    return n;
  }

  Kind kind_ = Kind::kWriter;
};

// ---- A whole scan

TEST_F(Scan, WholeScanMakesOneRecordPerSampleWithItsFiguresAndTexts) {
  // 10 samples of 30 C1 and 3 C2 between LBA 3000 and 3749, nothing elsewhere.
  Use(Kind::kWriter, {{"error_bursts", "3000:750:30:3"}});
  Run(0, 7500, kWriterSpeed, /*piSum=*/0, /*pifSum=*/0);  // empty PI/PIF fields: no division by zero

  EXPECT_EQ(view.statuses, (std::vector<std::string>{"Starting up drive ...", "Scanning ...", "Done."}));
  ASSERT_EQ(list.size(), 100u);
  int32_t c1 = 0, c2 = 0;
  for (size_t k = 0; k < list.size(); ++k) {
    EXPECT_EQ(list[k].Lba, SampleLba(static_cast<int>(k)));
    c1 += list[k].Value1;
    c2 += list[k].Value2;
    if (list[k].Value1 != 0) {
      EXPECT_GT(list[k].Lba, 3000);  // errors only in the records that cover the burst
      EXPECT_LT(list[k].Lba, 3750 + 75);
    }
  }
  // The counters cover every sector once: the totals are the burst's.
  EXPECT_EQ(c1, 300);
  EXPECT_EQ(c2, 30);
  EXPECT_EQ(sampling, 100);
  EXPECT_EQ(errors, 0);

  const std::map<LabelId, std::string> expected = {
      {LabelId::lblSampling0, "100"},  {LabelId::lblErrors0, "0"},
      {LabelId::lblCurC10, "0"},       {LabelId::lblCurC20, "0"},
      {LabelId::lblAvgC10, "3.00"},    {LabelId::lblAvgC20, "0.30"},
      {LabelId::lblTotC10, "300"},     {LabelId::lblTotC20, "30"},
      {LabelId::lblCurSpeedX0, "16.0"},
      {LabelId::lblCurPos0, "01:41:74 (1D4Bh)"},  // LBA 7499
      {LabelId::lblProgress0, "100.0"},  // 99.98 % to three digits
  };
  EXPECT_EQ(view.labels, expected);
  ExpectShownCurrentValues();
  EXPECT_EQ(view.chartPoints, 0);
}

TEST_F(Scan, WholeScanSendsTheMeasurementCommandsInOrder) {
  Use(Kind::kWriter);
  Run(0, 1500, kWriterSpeed);

  // Warm-up: one-sector READ CDs of LBA 0 to 99.
  const auto reads = Sent(0xBE);
  ASSERT_EQ(reads.size(), 100u);
  for (uint32_t i = 0; i < reads.size(); ++i)
    EXPECT_EQ(CdbBytes(reads[i], 2, 4), (std::vector<uint8_t>{0, 0, 0, static_cast<uint8_t>(i)}));
  // The speed is set three times, 16 x 176.4 KB/s = 2822 (0B06h) read and write.
  const auto speeds = Sent(0xBB);
  ASSERT_EQ(speeds.size(), 3u);
  for (const auto& s : speeds)
    EXPECT_EQ(CdbBytes(s, 2, 4), (std::vector<uint8_t>{0x0B, 0x06, 0x0B, 0x06}));

  const auto df = Sent(0xDF);
  ASSERT_GE(df.size(), 10u);
  EXPECT_EQ(df[0].cdb[1], 0x07);  // select the C1/C2 measurement
  EXPECT_EQ(df[0].cdb[2], 0x00);
  EXPECT_EQ(df[1].cdb[1], 0x01);  // enter measurement mode
  EXPECT_EQ(df[1].cdb[2], 0x00);
  // Seeks to LBA 0 come from both sides: 00:02:00, 00:04:00, 00:02:00 (BCD).
  const uint8_t msf[3][3] = {{0x00, 0x02, 0x00}, {0x00, 0x04, 0x00}, {0x00, 0x02, 0x00}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(df[2 + i].cdb[1], 0xA0);
    EXPECT_EQ(df[2 + i].cdb[3], msf[i][0]);
    EXPECT_EQ(df[2 + i].cdb[4], msf[i][1]);
    EXPECT_EQ(df[2 + i].cdb[5], msf[i][2]);
  }
  EXPECT_EQ(df[5].cdb[1], 0x97);  // the probe while the measurement starts
  EXPECT_TRUE(LeftMeasurementModeLast());
  EXPECT_EQ(SpindleStops(), 0);  // the spindle is left running
}

TEST_F(Scan, SeeksAtOrPast150SectorsComeFromBothSides) {
  Use(Kind::kWriter);
  Run(1000, 1500, kWriterSpeed);
  // LBA 1000 is 00:15:25; the series is 1000, 850, 1150, 1000.
  const auto df = Sent(0xDF);
  const uint8_t msf[4][3] = {{0x00, 0x15, 0x25}, {0x00, 0x13, 0x25}, {0x00, 0x17, 0x25}, {0x00, 0x15, 0x25}};
  ASSERT_GE(df.size(), 6u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(df[2 + i].cdb[1], 0xA0);
    EXPECT_EQ(df[2 + i].cdb[3], msf[i][0]);
    EXPECT_EQ(df[2 + i].cdb[4], msf[i][1]);
    EXPECT_EQ(df[2 + i].cdb[5], msf[i][2]);
  }
  ASSERT_FALSE(list.empty());
  EXPECT_EQ(list.front().Lba, 1000);  // a scan from past 74 takes its first reading
}

TEST_F(Scan, CdOnADvdRomDriveReadsTheBlockErrorCounters) {
  // Each reading gives the errors of the 75 sectors before its position; the burst
  // fills the groups of the records at 1574 and 1649.
  Use(Kind::kDvdRom, {{"error_bursts", "1499:150:20:4"}});
  RunRange(0, 3000);

  EXPECT_EQ(view.statuses, (std::vector<std::string>{"Starting up drive ...", "Scanning ...", "Done."}));
  ASSERT_EQ(list.size(), 40u);
  int32_t c1 = 0, c2 = 0;
  for (size_t k = 0; k < list.size(); ++k) {
    EXPECT_EQ(list[k].Lba, SampleLba(static_cast<int>(k)));
    c1 += list[k].Value1;
    c2 += list[k].Value2;
  }
  EXPECT_EQ(c1, 40);
  EXPECT_EQ(c2, 8);

  EXPECT_EQ(view.labels[LabelId::lblTotC10], "40");
  EXPECT_EQ(view.labels[LabelId::lblAvgC10], "1.00");
  EXPECT_EQ(sampling, 40);
  EXPECT_EQ(errors, 0);

  EXPECT_TRUE(Sent(0xDF).empty());  // no measurement mode on these drives
  const auto f3 = Sent(0xF3);
  ASSERT_FALSE(f3.empty());
  for (const auto& e : f3) {
    EXPECT_EQ(e.cdb[1], 0x0E);
    EXPECT_EQ(e.cdb[2], 0x00);  // the DVD family, which these drives use for CDs
    EXPECT_EQ(e.cdb[8], 16);    // group size
  }
  // The speed is set in the DVD unit before the session table and after the warm-up:
  // 1 x 1385 KB/s = 0569h.
  const auto speeds = Sent(0xBB);
  ASSERT_EQ(speeds.size(), 2u);
  for (const auto& s : speeds)
    EXPECT_EQ(CdbBytes(s, 2, 4), (std::vector<uint8_t>{0x05, 0x69, 0x05, 0x69}));
  // The warm-up reads from LBA 0 on, one sector at a time, for 10 s.
  const auto reads = Sent(0xBE);
  ASSERT_GT(reads.size(), 100u);
  for (uint32_t i = 0; i < reads.size(); ++i) {
    ASSERT_EQ(CdbBytes(reads[i], 2, 4), LbaBytes(i)) << i;
    ASSERT_EQ(CdbBytes(reads[i], 6, 3), (std::vector<uint8_t>{0, 0, 1})) << i;  // one sector
  }
  EXPECT_EQ(SpindleStops(), 1);  // stopped at the end
  const auto log = sim->Log();
  EXPECT_EQ(log.back().cdb[0], 0x1B);
}

// ---- Stop

TEST_F(Scan, StopDuringTheWarmUpSaysCancelledAndTheEndHandlerStillRuns) {
  Use(Kind::kWriter);
  std::atomic<int> reads{0};
  HandlerHooks::Install(0xBE, [&](SimDrive&, const CommandContext&) -> std::optional<Reply> {
    if (++reads == 10) thread->Terminate();
    return std::nullopt;
  });
  Run(0, 7500, kWriterSpeed);

  EXPECT_TRUE(ended);
  EXPECT_EQ(view.statuses, (std::vector<std::string>{"Starting up drive ...", "Cancelled."}));
  EXPECT_EQ(Sent(0xBE).size(), 10u);
  EXPECT_TRUE(Sent(0xDF).empty());  // never entered measurement mode
  EXPECT_TRUE(list.empty());
}

// Stop pressed while the drive keeps the start-up waiting: a unit attention that does not
// clear (up to 30 s), or a disc that never becomes ready (up to 60 s). The scan ends at
// once with "Cancelled.", as a stop in the start-up does.
class StartUpWait : public Scan, public ::testing::WithParamInterface<simdrive::FaultKind> {};

TEST_P(StartUpWait, EndsOnStop) {
  Use(Kind::kWriter);
  view.onStatus = [this](const std::string& text) {
    if (text != "Starting up drive ...") return;
    simdrive::Fault f;
    f.kind = GetParam();
    f.opcode = 0x00;  // TEST UNIT READY, which the waits poll
    f.times = -1;
    sim->InjectFault(f);
    thread->Terminate();
  };
  const int64_t before = platform::SimulatedNow();
  Run(0, 7500, kWriterSpeed);

  EXPECT_TRUE(ended);
  EXPECT_EQ(view.statuses, (std::vector<std::string>{"Starting up drive ...", "Cancelled."}));
  EXPECT_LT(Sent(0x00).size(), 10u);  // waiting on would poll for thousands
  EXPECT_LT(platform::SimulatedNow() - before, 5'000'000'000) << "waited on after the stop";
  EXPECT_TRUE(list.empty());
}

INSTANTIATE_TEST_SUITE_P(Scans, StartUpWait,
                         ::testing::Values(simdrive::FaultKind::kUnitAttention,
                                           simdrive::FaultKind::kNotReady),
                         [](const auto& info) {
                           return std::string(info.param == simdrive::FaultKind::kUnitAttention
                                                  ? "UnitAttention"
                                                  : "BecomingReady");
                         });

class ByKind : public Scan, public ::testing::WithParamInterface<Kind> {};

TEST_P(ByKind, StopDuringAPassSaysCancelled) {
  Use(GetParam());
  view.onRecord = [this] {
    if (list.size() == 5) thread->Terminate();
  };
  RunRange(0, 7500);
  EXPECT_EQ(list.size(), 5u);
  EXPECT_EQ(view.statuses.back(), "Cancelled.");
  if (GetParam() == Kind::kWriter) {
    EXPECT_TRUE(LeftMeasurementModeLast());
  } else {
    EXPECT_EQ(SpindleStops(), 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Scans, ByKind, ::testing::Values(Kind::kWriter, Kind::kDvdRom),
                         [](const auto& info) {
                           return std::string(info.param == Kind::kWriter ? "Writer" : "DvdRom");
                         });

TEST_F(Scan, ClosingTheDispatcherEndsTheScanAndTheEndHandlerStillRuns) {
  // What a closing main window does: no hand-back may wait for it any more.
  Use(Kind::kWriter);
  view.onRecord = [this] {
    if (list.size() == 5) dispatcher.Close();
  };
  Run(0, 7500, kWriterSpeed);
  EXPECT_TRUE(ended);
  EXPECT_EQ(list.size(), 5u);
  EXPECT_TRUE(LeftMeasurementModeLast());
  EXPECT_EQ(view.statuses.back(), "Scanning ...");  // the end text could no longer be shown
}

// ---- Warm-up readings

TEST_F(Scan, ReadingsOf208AreMeasuredAgainOnceTheCountersMeasure) {
  // The counters read 208 for 9.04 s after the drive enters measurement mode. Scanning
  // starts after the 6 s probe, so at 16X (1200 sectors a second) its first 3.04 s, up
  // to about LBA 3648, read 208: 48 samples (74 .. 3599). At the first reading that
  // measures (3674) the scan seeks back to the start and measures the range from there:
  // every sample of the grid 74 + 75k up to 8999 has its record, none twice.
  Use(Kind::kWriter, {{"c1_base", "10"}}, {{"measure_warmup_ms", "9040"}});
  Run(0, 9000, kWriterSpeed);

  EXPECT_EQ(view.statuses, (std::vector<std::string>{"Starting up drive ...", "Scanning ...", "Done."}));
  ASSERT_EQ(list.size(), 120u);
  for (size_t k = 0; k < list.size(); ++k) {
    EXPECT_EQ(list[k].Lba, SampleLba(static_cast<int>(k)));
    // The errors of the sectors since the last reading: 10 a sample, the first a sector
    // short of it (counted from the seek back to 0), its fraction carried on.
    EXPECT_EQ(list[k].Value1, k == 0 ? 9 : 10) << k;
    EXPECT_EQ(list[k].Value2, 0);
  }
  EXPECT_EQ(sampling, 120);
  EXPECT_EQ(errors, 0);
  EXPECT_EQ(view.labels[LabelId::lblTotC10], "1199");
  // One counter reading per sample: the 48 of 208, the one that turned back, the 120
  // recorded.
  size_t counterReads = 0;
  for (const auto& e : Sent(0xDF, 0x82)) counterReads += e.cdb[2] == 5;
  EXPECT_EQ(counterReads, 48u + 1u + 120u);
}

TEST_P(ByKind, CountersThatNeverMeasureEndTheScanSayingSo) {
  // The counters read 208 throughout: the range is read, then read again, and then its
  // samples are marked unreadable; the scan ends by itself and says it measured nothing.
  Use(GetParam(), {}, {{"measure_warmup_ms", "3600000"}});
  RunRange(0, 1500);
  EXPECT_EQ(view.statuses, (std::vector<std::string>{"Starting up drive ...", "Scanning ...", kNoSampleText}));
  ASSERT_EQ(list.size(), 20u);
  for (size_t k = 0; k < list.size(); ++k) {
    EXPECT_EQ(list[k].Lba, SampleLba(static_cast<int>(k)));
    EXPECT_EQ(list[k].Value1, SAMPLE_UNREADABLE);
    EXPECT_EQ(list[k].Value2, SAMPLE_UNREADABLE);
  }
  EXPECT_EQ(sampling, 0);
  EXPECT_EQ(errors, 20);
}

// ---- Jumps of the pickup

struct JumpCase {
  const char* name;
  Kind kind;
  int offset;               // where the pickup lands when it first passes LBA 3000
  int32_t errors;
  int32_t unreadableAt;     // 0: no unreadable record
  int32_t nextRecord;       // the record after the one at 2999 (and the unreadable one)
  const char* status;       // shown between "Scanning ..." and "Done.", or null
};

class Jump : public Scan, public ::testing::WithParamInterface<JumpCase> {};

TEST_P(Jump, IsSkippedOrTaken) {
  const JumpCase& c = GetParam();
  Use(c.kind, {{"track_slips", "3000:" + std::to_string(c.offset)}});
  RunRange(0, 6000);

  std::vector<std::string> statuses = {"Starting up drive ...", "Scanning ..."};
  if (c.status) statuses.push_back(c.status);
  statuses.push_back("Done.");
  EXPECT_EQ(view.statuses, statuses);
  EXPECT_EQ(errors, c.errors);
  EXPECT_EQ(Unreadable(), c.unreadableAt ? 1 : 0);
  size_t at = 0;
  while (at < list.size() && list[at].Lba != 2999) ++at;
  ASSERT_LT(at + 2, list.size());
  if (c.unreadableAt) {
    EXPECT_EQ(list[at + 1].Lba, c.unreadableAt);
    EXPECT_EQ(list[at + 1].Value1, SAMPLE_UNREADABLE);
    EXPECT_EQ(list[at + 1].Value2, SAMPLE_UNREADABLE);
    ++at;
  }
  // The probe after a reading takes a while: the pickup may slip during it and land
  // a few sectors further.
  EXPECT_GE(list[at + 1].Lba, c.nextRecord);
  EXPECT_LT(list[at + 1].Lba, c.nextRecord + 20);
  EXPECT_NE(list[at + 1].Value1, SAMPLE_UNREADABLE);
  EXPECT_EQ(sampling + Unreadable(), static_cast<int32_t>(list.size()));
  ExpectShownCurrentValues();
}

INSTANTIATE_TEST_SUITE_P(
    Scans, Jump,
    ::testing::Values(
        // 225 sectors or more past the last reading: an error and an unreadable sample.
        JumpCase{"WriterForward300", Kind::kWriter, 300, 1, 3074, 3149, nullptr},
        JumpCase{"WriterBack300", Kind::kWriter, -300, 1, 3074, 3149, nullptr},
        // Less than 225 sectors on: the reading is taken.
        JumpCase{"WriterForward150", Kind::kWriter, 150, 0, 0, 3150, nullptr},
        // The block-error scan re-seeks without counting a jump; going back is counted.
        JumpCase{"DvdRomForward300", Kind::kDvdRom, 300, 0, 3074, 3149, nullptr},
        JumpCase{"DvdRomBack300", Kind::kDvdRom, -300, 1, 3074, 3149,
                 "PUH Skipped at LBA BB7h , ignore 1 ECC block !"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The first skip of a scan

class FirstSkip : public Scan, public ::testing::WithParamInterface<std::tuple<Kind, uint32_t>> {};

TEST_P(FirstSkip, GoesOnFromTheSectorBeforeTheStart) {
  // The start is unreadable: the first sample is given up 75 sectors after the sector
  // before the start (74 for a scan from 0).
  const auto [kind, start] = GetParam();
  Use(kind, {{"unreadable", std::to_string(start) + ":40"}});
  RunRange(start, start + 1500);

  EXPECT_EQ(view.statuses.back(), "Done.");
  ASSERT_GE(list.size(), 2u);
  EXPECT_EQ(list[0].Lba, static_cast<int32_t>(start + 74));
  EXPECT_EQ(list[0].Value1, SAMPLE_UNREADABLE);
  EXPECT_EQ(list[1].Lba, static_cast<int32_t>(start + 149));
  EXPECT_NE(list[1].Value1, SAMPLE_UNREADABLE);
  EXPECT_EQ(errors, 1);
  for (const auto& r : list) EXPECT_GE(r.Lba, static_cast<int32_t>(start));
}

INSTANTIATE_TEST_SUITE_P(Scans, FirstSkip,
                         ::testing::Combine(::testing::Values(Kind::kWriter, Kind::kDvdRom),
                                            ::testing::Values(0u, 1500u)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param) == Kind::kWriter ? "Writer" : "DvdRom") +
                                  "From" + std::to_string(std::get<1>(info.param));
                         });

// ---- Senses that carry on and senses that end the scan

struct SenseCase {
  const char* name;
  Kind kind;
  uint8_t opcode;
  int sub;                // DF sub-command, -1 any
  Failure failure;
  int times;              // commands that fail once armed; -1 all
  bool afterThreeRecords; // armed after the third record, else from the start
  // Expected:
  bool carriesOn;
  const char* status;     // the text the failure shows (a prefix for the sense texts)
  int32_t errors;
  size_t records;         // records before the end (0: do not check)
};

class Sense : public Scan, public ::testing::WithParamInterface<SenseCase> {};

TEST_P(Sense, CarriesOnOrEndsTheScan) {
  const SenseCase& c = GetParam();
  Use(c.kind);
  auto trap = FailCommand(c.opcode, c.sub, c.failure, c.times, 1, !c.afterThreeRecords);
  if (c.afterThreeRecords)
    view.onRecord = [&] {
      if (list.size() == 3) trap->armed = true;
    };
  RunRange(0, 3000);

  ASSERT_GE(view.statuses.size(), 2u);
  if (c.carriesOn) {
    // The measurement mode goes on without a word; the block-error counters say why.
    std::vector<std::string> statuses = {"Starting up drive ...", "Scanning ..."};
    if (*c.status) statuses.push_back(c.status);
    statuses.push_back("Done.");
    EXPECT_EQ(view.statuses, statuses);
    // Sample 4 is given up and the scan goes on with sample 5.
    ASSERT_EQ(list.size(), 40u);
    EXPECT_EQ(list[3].Lba, SampleLba(3));
    EXPECT_EQ(list[3].Value1, SAMPLE_UNREADABLE);
    EXPECT_EQ(list[4].Lba, SampleLba(4));
    EXPECT_NE(list[4].Value1, SAMPLE_UNREADABLE);
  } else {
    // The failing command's sense code and text instead of "Done.".
    EXPECT_EQ(view.statuses.back().rfind(c.status, 0), 0u) << view.statuses.back();
    EXPECT_GT(view.statuses.back().size(), 7u);  // the code is followed by its text
    for (const auto& s : view.statuses) EXPECT_NE(s, "Done.");
    EXPECT_EQ(list.size(), c.records);
    if (c.kind == Kind::kWriter)
      EXPECT_TRUE(LeftMeasurementModeLast());
    else
      EXPECT_EQ(SpindleStops(), 1);
  }
  EXPECT_EQ(errors, c.errors);
  ExpectShownCurrentValues();
}

constexpr Failure kReadError{0x03, 0x11, 0x05};
constexpr Failure kServo{0x03, 0x09, 0x00};
constexpr Failure kHardware{0x04, 0x44, 0x00};
constexpr Failure kNoSeek{0x03, 0x02, 0x00};

INSTANTIATE_TEST_SUITE_P(
    Scans, Sense,
    ::testing::Values(
        // The measurement mode: a failed reading or probe skips one sample.
        SenseCase{"WriterPositionFails", Kind::kWriter, 0xDF, 0x82, kHardware, 1, true, true, "", 1, 0},
        SenseCase{"WriterProbeAfterReadingFails", Kind::kWriter, 0xDF, 0x97, kHardware, 1, true, true, "", 1, 0},
        // Seeks to the start and the probe during the start of the measurement end it.
        SenseCase{"WriterSeekToStartFails", Kind::kWriter, 0xDF, 0xA0, kNoSeek, -1, false, false, "030200", 0, 0},
        SenseCase{"WriterProbeWhileStartingFails", Kind::kWriter, 0xDF, 0x97, kHardware, -1, false, false, "044400", 0, 0},
        // A skip whose seek keeps failing: the skip and ten failed seeks are counted.
        SenseCase{"WriterSkipSeekKeepsFailing", Kind::kWriter, 0xDF, -1, kNoSeek, -1, true, false, "030200", 11, 3},
        // The block-error counters: read errors and servo errors skip one sample.
        SenseCase{"DvdRomReadError", Kind::kDvdRom, 0xF3, -1, kReadError, 1, true, true,
                  "031105 Unrecovered read error at LBA E0h ", 1, 0},
        SenseCase{"DvdRomServoError", Kind::kDvdRom, 0xF3, -1, kServo, 1, true, true,
                  "Servo error 030900 after LBA E0h", 1, 0},
        // Any other sense ends the scan.
        SenseCase{"DvdRomHardwareError", Kind::kDvdRom, 0xF3, -1, kHardware, 1, true, false, "044400", 1, 3},
        SenseCase{"DvdRomSeekToStartFails", Kind::kDvdRom, 0x2B, -1, kNoSeek, -1, false, false, "030200", 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Failures without a sense

struct NoSenseCase {
  const char* name;
  Kind kind;
  uint8_t opcode;
  simdrive::FaultKind fault;
  // Expected:
  const char* endText;
  int32_t errors;
};

void PrintTo(const NoSenseCase& c, std::ostream* os) { *os << c.name; }

class NoSense : public Scan, public ::testing::WithParamInterface<NoSenseCase> {};

TEST_P(NoSense, EndsTheScanSayingWhatHappened) {
  // From "Scanning ..." on every command of the opcode fails without a sense: the
  // block-error reading, or the measurement mode's reading and then the seeks of the
  // skip that follows it.
  const NoSenseCase& c = GetParam();
  Use(c.kind);
  FailFromScanning(view, c.opcode, c.fault, -1);
  RunRange(0, 3000);

  EXPECT_EQ(view.statuses, (std::vector<std::string>{"Starting up drive ...", "Scanning ...", c.endText}));
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(errors, c.errors);
  if (c.kind == Kind::kWriter)
    EXPECT_TRUE(LeftMeasurementModeLast());
  else
    EXPECT_EQ(SpindleStops(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Scans, NoSense,
    ::testing::Values(
        // The skip and its ten failed seeks are counted.
        NoSenseCase{"WriterTransportFailure", Kind::kWriter, 0xDF, simdrive::FaultKind::kTransportFailure,
                    "Transport failure", 11},
        NoSenseCase{"WriterTimeOut", Kind::kWriter, 0xDF, simdrive::FaultKind::kTimeOut, "Command timed out", 11},
        NoSenseCase{"DvdRomTransportFailure", Kind::kDvdRom, 0xF3, simdrive::FaultKind::kTransportFailure,
                    "Transport failure", 1},
        NoSenseCase{"DvdRomTimeOut", Kind::kDvdRom, 0xF3, simdrive::FaultKind::kTimeOut, "Command timed out", 1}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The end of the range after a skip

struct RangeEndCase {
  const char* name;
  Kind kind;
  uint32_t start, end;
  const char* unreadable;  // the disc's unreadable region
  // Expected: measured samples from the first one to lastMeasured, 75 apart, then
  // `given` unreadable ones from firstGiven on, 75 apart; nothing at or past `end`.
  int32_t lastMeasured;
  int32_t firstGiven;
  int given;
  int32_t errors;
  int refusedFromBeyond;  // vendor seeks from beyond the target past the disc's end
  const char* endText = "Done.";
};

void PrintTo(const RangeEndCase& c, std::ostream* os) { *os << c.name; }

class RangeEnd : public Scan, public ::testing::WithParamInterface<RangeEndCase> {};

TEST_P(RangeEnd, ASkipAtTheEndOfTheRangeEndsThePass) {
  const RangeEndCase& c = GetParam();
  Use(c.kind, {{"unreadable", c.unreadable}});
  // A scan that runs on past its range is stopped here rather than left to run.
  view.onRecord = [this] {
    if (list.size() == 200) thread->Terminate();
  };
  RunRange(c.start, c.end);

  std::vector<ErrorSample> expected;
  for (int32_t lba = c.start == 0 ? 74 : static_cast<int32_t>(c.start); lba <= c.lastMeasured; lba += 75)
    expected.push_back({lba, 0, 0});
  for (int k = 0; k < c.given; ++k)
    expected.push_back({c.firstGiven + 75 * k, SAMPLE_UNREADABLE, SAMPLE_UNREADABLE});
  ASSERT_EQ(list.size(), expected.size());
  for (size_t k = 0; k < list.size(); ++k) {
    EXPECT_EQ(list[k].Lba, expected[k].Lba) << k;
    EXPECT_EQ(list[k].Value1, expected[k].Value1) << k;
    EXPECT_EQ(list[k].Value2, expected[k].Value2) << k;
  }
  EXPECT_EQ(errors, c.errors);

  // The block-error counters say at which sample each reading failed.
  std::vector<std::string> statuses = {"Starting up drive ...", "Scanning ..."};
  if (c.kind == Kind::kDvdRom)
    for (int k = 0; k < c.given; ++k)
      statuses.push_back("031100 Unrecovered read error at LBA " + Hex(c.firstGiven + 75 * (k - 1)) + "h ");
  statuses.push_back(c.endText);
  EXPECT_EQ(view.statuses, statuses);
  // No re-seek went past the end of the range; of the vendor seeks only those from
  // beyond a target in the disc's last 150 sectors went past the disc's end.
  for (const auto& e : Sent(0x2B)) EXPECT_LT(e.cdb[2] << 24 | e.cdb[3] << 16 | e.cdb[4] << 8 | e.cdb[5], c.end);
  int refused = 0;
  for (const auto& e : sim->Log()) {
    if (e.sense.key != 0x05 || e.sense.asc != 0x21) continue;
    ++refused;
    EXPECT_EQ(CdbBytes(e, 0, 2), (std::vector<uint8_t>{0xDF, 0xA0}));
  }
  EXPECT_EQ(refused, c.refusedFromBeyond);
}

INSTANTIATE_TEST_SUITE_P(
    Scans, RangeEnd,
    ::testing::Values(
        // The region reaches past the end of the range. The measurement mode skips from
        // the last position read (2799, before the region) to 2874 and 2949; 3024 would
        // lie past the last sample of the range. The block-error counters give up the
        // samples after the last one taken (2774): 2849, 2924 and 2999.
        RangeEndCase{"WriterAcrossTheEnd", Kind::kWriter, 0, 3000, "2800:600", 2774, 2874, 2, 2, 0},
        RangeEndCase{"DvdRomAcrossTheEnd", Kind::kDvdRom, 0, 3000, "2800:600", 2774, 2849, 3, 3, 0},
        // The last 1500 sectors of the 359,849-sector disc are unreadable and the range
        // ends with the disc. The last skips land on 359773 and 359848, the disc's last
        // sector; the vendor seeks from 150 sectors beyond them are refused, and the
        // pickup comes from below.
        RangeEndCase{"WriterTailOfTheDisc", Kind::kWriter, 356849, 359849, "358349:1500", 358274, 358423, 20, 20, 2},
        RangeEndCase{"DvdRomTailOfTheDisc", Kind::kDvdRom, 356849, 359849, "358349:1500", 358274, 358349, 20, 20, 0},
        // The skip from the last position read (2839) would land on 2914, past the end
        // of the range: it is counted, and nothing is sought or recorded there.
        RangeEndCase{"WriterSkipPastTheEnd", Kind::kWriter, 0, 2900, "2840:600", 2774, 0, 0, 1, 0},
        // Nothing of the range can be read: the one skip lands past its end, and the
        // pass is not run again. The scan measured nothing, and says so.
        RangeEndCase{"WriterNothingReadable", Kind::kWriter, 0, 50, "0:400", 0, 0, 0, 1, 0, kNoSampleText}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Start-up failures end with the failing command's sense

struct StartUpCase {
  const char* name;
  Kind kind;
  uint8_t opcode;
  int sub;
  int from;  // the first failing command of that opcode (1-based)
  // Expected:
  bool enteredMeasurement;
};

class StartUp : public Scan, public ::testing::WithParamInterface<StartUpCase> {};

TEST_P(StartUp, FailureEndsWithItsSense) {
  const StartUpCase& c = GetParam();
  Use(c.kind);
  FailCommand(c.opcode, c.sub, kHardware, -1, c.from);
  RunRange(0, 3000);

  EXPECT_TRUE(ended);
  EXPECT_EQ(view.statuses,
            (std::vector<std::string>{"Starting up drive ...", "044400 INTERNAL TARGET FAILURE"}));
  EXPECT_TRUE(list.empty());
  EXPECT_TRUE(Sent(0xF3).empty());
  // The drive leaves measurement mode exactly when it entered it.
  size_t leaves = 0;
  for (const auto& e : Sent(0xDF)) leaves += e.cdb[1] == 0x01 && e.cdb[2] == 0x01;
  EXPECT_EQ(leaves, c.enteredMeasurement ? 1u : 0u);
  EXPECT_EQ(SpindleStops(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Scans, StartUp,
    ::testing::Values(StartUpCase{"WriterSpinUp", Kind::kWriter, 0x1B, -1, 1, false},
                      StartUpCase{"WriterFirstSpeed", Kind::kWriter, 0xBB, -1, 1, false},
                      StartUpCase{"WriterSecondSpeed", Kind::kWriter, 0xBB, -1, 2, false},
                      StartUpCase{"WriterSelectMeasurement", Kind::kWriter, 0xDF, 0x07, 1, false},
                      StartUpCase{"WriterEnterMeasurement", Kind::kWriter, 0xDF, 0x01, 1, false},
                      StartUpCase{"WriterThirdSpeed", Kind::kWriter, 0xBB, -1, 3, true},
                      StartUpCase{"DvdRomFirstSpeed", Kind::kDvdRom, 0xBB, -1, 1, false},
                      StartUpCase{"DvdRomSpeedAfterWarmUp", Kind::kDvdRom, 0xBB, -1, 2, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Linux lets only a privileged process send the measurement commands (DFh, F3h): the
// scan ends with what to do about it, also where a failed start-up ends without a word.
class Refused : public Scan, public ::testing::WithParamInterface<Kind> {};

TEST_P(Refused, VendorCommandsTheSystemRefusesEndTheScanSayingHowToAllowThem) {
  Use(GetParam(), {}, {{"os_refuses", "vendor"}});
  RunRange(0, 3000);
  EXPECT_TRUE(ended);
  ASSERT_FALSE(view.statuses.empty());
  EXPECT_EQ(view.statuses.back(), OsRefusalText());
  EXPECT_NE(OsRefusalText().find("setcap cap_sys_rawio+ep"), std::string::npos);
  EXPECT_TRUE(list.empty());
  EXPECT_TRUE(Sent(0xDF).empty() && Sent(0xF3).empty()) << "nothing refused reached the drive";
}

INSTANTIATE_TEST_SUITE_P(Scans, Refused, ::testing::Values(Kind::kWriter, Kind::kDvdRom),
                         [](const auto& info) {
                           return info.param == Kind::kWriter ? "Writer" : "DvdRom";
                         });

TEST_F(Scan, TheBlockErrorScanGoesOnWhenSpinUpAndFirstSeekFail) {
  Use(Kind::kDvdRom);
  FailCommand(0x1B, -1, kHardware, 1);
  FailCommand(0x2B, -1, kNoSeek, 1);
  RunRange(0, 1500);
  EXPECT_EQ(view.statuses.back(), "Done.");
  EXPECT_EQ(list.size(), 20u);
}

// ---- Sessions

// Two closed sessions, 0-7500 and 18900-26400, and an empty third one that is not
// measured; 6 C1 a sample everywhere.
const Keys kTwoSessions = {};
constexpr const char* kMultiSessionDisc = "cdr-multisession-disc";

TEST_F(Scan, TheGapBetweenSessionsIsRecordedWithoutErrorsAndSkipped) {
  UseDrive("cdrw-drive", kWriter, kMultiSessionDisc, kTwoSessions);
  Run(0, 26400, kWriterSpeed);

  EXPECT_EQ(view.statuses, (std::vector<std::string>{"Starting up drive ...", "Scanning ...", "Done."}));
  // The gap records start where the position plus 90 leaves session 1 (7411) and go
  // on in steps of 75 up to the start of session 2.
  std::vector<int32_t> gap;
  for (const auto& r : list)
    if (r.Value1 == 0 && r.Value2 == 0) gap.push_back(r.Lba);
  ASSERT_EQ(gap.size(), 154u);
  for (size_t i = 0; i < gap.size(); ++i) EXPECT_EQ(gap[i], 7411 + 75 * static_cast<int32_t>(i));
  EXPECT_LE(gap.back(), 18900);
  EXPECT_GT(gap.back() + 75, 18900);
  // Session 2 is sampled from its start on; nothing is read in the gap.
  for (const auto& r : list) {
    EXPECT_FALSE(r.Lba > 7411 + 75 * 153 && r.Lba < 18975) << r.Lba;
    EXPECT_NE(r.Value1, SAMPLE_UNREADABLE);
  }
  EXPECT_EQ(list.back().Lba, 18975 + 75 * 97);  // the pass ends where session 2 does
  // Gap records change no counter.
  EXPECT_EQ(sampling, static_cast<int32_t>(list.size() - gap.size()));
  EXPECT_EQ(errors, 0);
  ExpectShownCurrentValues();
  // One jump to the start of session 2 (18900 = 04:14:00), from both sides: 18900,
  // 18750, 19050, 18900.
  int jumps = 0;
  for (const auto& e : Sent(0xDF, 0xA0)) jumps += e.cdb[3] == 0x04 && e.cdb[4] == 0x14 && e.cdb[5] == 0x00;
  EXPECT_EQ(jumps, 2);
}

TEST_F(Scan, SessionsWhosePlaceCannotBeReadAreMeasuredAsOneRange) {
  // A drive that refuses the full TOC: the sessions' starts and lengths read as 0.
  UseDrive("cdrw-drive", kWriter, kMultiSessionDisc, kTwoSessions);
  HandlerHooks::Install(0x43, [](SimDrive&, const CommandContext& c) -> std::optional<Reply> {
    if ((c.cdb[2] & 0x0F) == 2) return Reply::Check(0x05, 0x24, 0x00);
    return std::nullopt;
  });
  int passes = 0;
  view.onStatus = [&](const std::string& text) {
    if (text == "Scanning ..." && ++passes == 3) thread->Terminate();  // empty passes repeat
  };
  Run(0, 7500, kWriterSpeed);

  EXPECT_EQ(view.statuses, (std::vector<std::string>{"Starting up drive ...", "Scanning ...", "Done."}));
  ASSERT_FALSE(list.empty());
  EXPECT_EQ(list.back().Lba, 74 + 75 * 99);  // the whole range, 0 to 7500
}

struct StartCase {
  const char* name;
  uint32_t start;
  int32_t firstRecord;
};

class StartInGap : public Scan, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartInGap, MovesToTheNextSessionOrToZero) {
  UseDrive("cdrw-drive", kWriter, kMultiSessionDisc, kTwoSessions);
  Run(GetParam().start, 30000, kWriterSpeed);
  EXPECT_EQ(view.statuses.back(), "Done.");
  ASSERT_FALSE(list.empty());
  EXPECT_EQ(list.front().Lba, GetParam().firstRecord);
  EXPECT_NE(list.front().Value1, SAMPLE_UNREADABLE);
}

INSTANTIATE_TEST_SUITE_P(Scans, StartInGap,
                         ::testing::Values(StartCase{"BeforeSessionTwo", 10000, 18900},
                                           StartCase{"AfterTheLastSession", 26500, 74}),
                         [](const auto& info) { return std::string(info.param.name); });

struct SessionCountCase {
  const char* name;
  bool fails;      // READ DISC INFORMATION fails (count 0, then -1 for the open session)
  int sessions;    // else: the count it reports, last session complete
};

class SessionCount : public Scan, public ::testing::WithParamInterface<SessionCountCase> {};

TEST_P(SessionCount, OutOfRangeCountsMeasureTheDiscAsOneSession) {
  UseDrive("cdrw-drive", kWriter, kMultiSessionDisc, kTwoSessions);
  const simdrive::HandlerRow original = *simdrive::FindHandler(0x51);
  const SessionCountCase c = GetParam();
  HandlerHooks::Install(0x51, [original, c](SimDrive& d, const CommandContext& cmd) -> std::optional<Reply> {
    if (c.fails) return Reply::Check(0x05, 0x24, 0x00);
    Reply r = original.handler(d, cmd);
    if (cmd.data && cmd.length >= 10) {
      cmd.data[2] = static_cast<uint8_t>((cmd.data[2] & 0xF0) | 0x0E);  // complete disc, complete last session
      cmd.data[4] = static_cast<uint8_t>(c.sessions & 0xFF);            // sessions, LSB
      cmd.data[9] = static_cast<uint8_t>(c.sessions >> 8);              // sessions, MSB
    }
    return r;
  });
  Run(0, 26400, kWriterSpeed);

  EXPECT_EQ(view.statuses.back(), "Done.");
  for (const auto& r : list) EXPECT_NE(r.Value1, 0) << r.Lba;  // no gap records
  EXPECT_EQ(list.size(), 352u);  // 74, 149, ... 26399
  EXPECT_EQ(list.back().Lba, 26399);
}

INSTANTIATE_TEST_SUITE_P(Scans, SessionCount,
                         ::testing::Values(SessionCountCase{"DiscInformationFails", true, 0},
                                           SessionCountCase{"MoreThanTheTableHolds", false, 300}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
