// DVD and BD error-rate scans end to end on the simulated drive: PI/PIF per ECC block
// summed over windows (one list or two), the layer jump of dual-layer DVDs, and LDC/BIS
// per BD cluster.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <numeric>
#include <tuple>

#include "../cdscan/ScanFixture.h"

namespace {

using simdrive::CommandContext;
using simdrive::Reply;
using simdrive::SimDrive;

uint32_t Be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}

// An average below 100 as the labels show it: two decimals.
std::string TwoDecimals(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", v);
  return text;
}

// The recording view, also logging every label write with the records made so far.
class LabelLog : public RecordingView {
 public:
  LabelLog() : RecordingView(nullptr) {}
  void SetLabelText(LabelId label, const std::string& text) override {
    writes.push_back({label, text, records ? records() : 0});
    RecordingView::SetLabelText(label, text);
  }
  struct Write {
    LabelId label;
    std::string text;
    size_t records;
  };
  std::vector<Write> writes;
  std::function<size_t()> records;  // main thread
};

enum class Disc { kDvd, kDvdDual, kBd };

// Level of the shipped discs used here, unless a test changes it: 3 PI and 1 PIF per
// ECC block; 5 LDC and 1 BIS per cluster.
const Keys kDvdLevels = {{"pi_base", "3"}, {"pif_base", "1"}};
const Keys kBdLevels = {{"ldc_base", "5"}, {"bis_base", "1"}};
constexpr int32_t kPi = 3, kPif = 1, kLdc = 5, kBis = 1;
constexpr uint32_t kLayerZero = 2086912;  // dvdplusr-dl

class DvdScan : public CdScan {
 protected:
  // The writers read at a flat speed (CLV) and their counters need no warm-up.
  void Use(Disc disc, const Keys& discKeys = {}, const Keys& driveKeys = {}) {
    disc_ = disc;
    Keys d = {{"measure_warmup_ms", "0"}, {"read_mode_dvd", "clv"}, {"read_mode_bd", "clv"}};
    d.insert(d.end(), driveKeys.begin(), driveKeys.end());
    Keys k = disc == Disc::kBd ? kBdLevels : kDvdLevels;
    k.insert(k.end(), discKeys.begin(), discKeys.end());
    const char* name = disc == Disc::kDvd ? "dvdplusr-disc" : disc == Disc::kDvdDual ? "dvdplusr-dl" : "bdr-disc";
    UseDrive(disc == Disc::kBd ? "bd-writer" : "dvd-writer", d, name, k);
  }

  void RunScan(uint32_t start, uint32_t end, int16_t piSum = 8, int16_t pifSum = 1, float speed = 0) {
    BlerScanParams p = Params(start, end, speed, piSum, pifSum);
    p.IsDvd = 1;
    p.lstDvdPiPif = &combined;
    p.lstDvdPi = &pi;
    p.lstDvdPif = &pif;
    p.lstBD = &bd;
    p.View = &log;
    log.records = [this] { return combined.size() + pi.size() + pif.size() + bd.size(); };
    RunWith(p);
  }

  // Answers the n-th block-error reading (1-based) with a sense, once.
  void FailReading(int n, uint8_t key, uint8_t asc, uint8_t ascq) {
    auto seen = std::make_shared<std::atomic<int>>(0);
    HandlerHooks::Install(0xF3, [=](SimDrive&, const CommandContext&) -> std::optional<Reply> {
      if (++*seen == n) return Reply::Check(key, asc, ascq);
      return std::nullopt;
    });
  }
  // Asks the scan to stop at the n-th block-error reading.
  void StopAtReading(int n) {
    auto seen = std::make_shared<std::atomic<int>>(0);
    HandlerHooks::Install(0xF3, [this, seen, n](SimDrive&, const CommandContext&) -> std::optional<Reply> {
      if (++*seen == n) thread->Terminate();
      return std::nullopt;
    });
  }

  int SpindleStops() const {
    int n = 0;
    for (const auto& e : Sent(0x1B)) n += (e.cdb[4] & 0x01) == 0;
    return n;
  }
  // Byte 2 of each DF 01 in order: 00 enter the measurement mode, 01 leave it.
  std::vector<uint8_t> DfControls() const {
    std::vector<uint8_t> out;
    for (const auto& e : Sent(0xDF, 0x01)) out.push_back(e.cdb[2]);
    return out;
  }
  std::string Label(LabelId id) { return log.labels[id]; }
  std::vector<std::string> Statuses() const { return log.statuses; }

  static int32_t Sum(const SplitErrorSampleList& l) {
    int32_t s = 0;
    for (const auto& r : l) s += r.Value == SAMPLE_UNREADABLE ? 0 : r.Value;
    return s;
  }
  static std::pair<int32_t, int32_t> Sums(const ErrorSampleList& l) {
    int32_t a = 0, b = 0;
    for (const auto& r : l)
      if (r.Value1 != SAMPLE_UNREADABLE) a += r.Value1, b += r.Value2;
    return {a, b};
  }

  Disc disc_ = Disc::kDvd;
  LabelLog log;
  ErrorSampleList combined, bd;
  SplitErrorSampleList pi, pif;
};

const std::vector<std::string> kDone = {"Starting up drive ...", "Scanning ...", "Stoping drive ...", "Done."};

// ---- Windows of the DVD scans

// Records of one list: every `step` sectors from `step` on, each `value`, and a last,
// partial window at 15968 when 15968 is not on the step.
void ExpectWindows(const std::vector<std::pair<int32_t, int32_t>>& records, int32_t step, int32_t perBlock) {
  const int32_t last = 15968;  // the last block a scan of 0-16000 takes
  const size_t full = static_cast<size_t>(last / step);
  const bool partial = last % step != 0;
  ASSERT_EQ(records.size(), full + partial);
  for (size_t k = 0; k < full; ++k) {
    EXPECT_EQ(records[k].first, step * static_cast<int32_t>(k + 1));
    EXPECT_EQ(records[k].second, step / 16 * perBlock) << records[k].first;
  }
  if (partial) {
    EXPECT_EQ(records.back().first, last);
    EXPECT_EQ(records.back().second, (last % step) / 16 * perBlock);
  }
}

struct WindowCase {
  const char* name;
  int16_t piSum, pifSum;
  bool combined;
  const char* piAverage;   // 998 x 3 PI over the PI records
  const char* pifAverage;  // 998 x 1 PIF over the PIF records
};

class Windows : public DvdScan, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(Windows, RecordEachWindowAndThePartialLastOneOnce) {
  const WindowCase& c = GetParam();
  Use(Disc::kDvd);
  RunScan(0, 16000, c.piSum, c.pifSum);

  EXPECT_EQ(Statuses(), kDone);
  // Blocks 16 .. 15968 are measured (the first reading is the start itself, the one at
  // 15984 ends the range).
  EXPECT_EQ(sampling, 998);
  EXPECT_EQ(errors, 0);
  std::vector<std::pair<int32_t, int32_t>> piRecords, pifRecords;
  if (c.combined) {
    EXPECT_TRUE(pi.empty());
    EXPECT_TRUE(pif.empty());
    for (const auto& r : combined) {
      piRecords.push_back({r.Lba, r.Value1});
      pifRecords.push_back({r.Lba, r.Value2});
    }
  } else {
    EXPECT_TRUE(combined.empty());
    for (const auto& r : pi) piRecords.push_back({r.Lba, r.Value});
    for (const auto& r : pif) pifRecords.push_back({r.Lba, r.Value});
  }
  ExpectWindows(piRecords, c.piSum * 16, kPi);
  ExpectWindows(pifRecords, c.pifSum * 16, kPif);

  // Every block is in the totals exactly once; averages over the records.
  EXPECT_EQ(Label(LabelId::lblTotC10), std::to_string(998 * kPi));
  EXPECT_EQ(Label(LabelId::lblTotC20), std::to_string(998 * kPif));
  EXPECT_EQ(Label(LabelId::lblAvgC10), c.piAverage);
  EXPECT_EQ(Label(LabelId::lblAvgC20), c.pifAverage);
  EXPECT_EQ(Label(LabelId::lblSampling0), "998");
  EXPECT_EQ(Label(LabelId::lblErrors0), "0");
  // The position shown at the end is the last one recorded, not the reading that ended
  // the range.
  EXPECT_EQ(Label(LabelId::lblCurPos0), "15968");
  EXPECT_EQ(Label(LabelId::lblProgress0), "99.8");
  EXPECT_EQ(SpindleStops(), 1);
  EXPECT_TRUE(Sent(0xDF).empty());  // no layer jump on one layer
}

INSTANTIATE_TEST_SUITE_P(Dvd, Windows,
                         ::testing::Values(
                             // 125 windows of 8 blocks (124 and a partial one), 998 of 1.
                             WindowCase{"Pi8Pif1Split", 8, 1, false, "23.95", "1.00"},
                             WindowCase{"Pi8Pif8Combined", 8, 8, true, "23.95", "7.98"},
                             // 499 windows of 2 blocks; 250 of 4 (249 and a partial one).
                             WindowCase{"Pi2Pif4Split", 2, 4, false, "6.00", "3.99"},
                             // 333 windows of 3 blocks (332 and a partial one).
                             WindowCase{"Pi3Pif3Combined", 3, 3, true, "8.99", "3.00"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Label refresh

struct RefreshCase {
  const char* name;
  Disc disc;
  float speed;     // multiples of the family's 1X
  size_t every;    // the current-value labels change on every n-th record
  const char* speedLabel;
};

class Refresh : public DvdScan, public ::testing::WithParamInterface<RefreshCase> {};

TEST_P(Refresh, TheLabelsChangeLessOftenAsTheDriveReadsFaster) {
  const RefreshCase& c = GetParam();
  Use(c.disc);
  RunScan(0, c.disc == Disc::kBd ? 120000 : 60000, 8, 8, c.speed);

  EXPECT_EQ(Label(LabelId::lblCurSpeedX0), c.speedLabel);
  // Past the second speed figure (4400 sectors on) the interval follows the speed.
  std::vector<size_t> at;
  for (const auto& w : log.writes)
    if (w.label == LabelId::lblCurC10 && w.records > 200) at.push_back(w.records);
  ASSERT_GT(at.size(), 10u);
  for (size_t i = 1; i + 1 < at.size(); ++i) EXPECT_EQ(at[i] - at[i - 1], c.every) << i;
}

INSTANTIATE_TEST_SUITE_P(
    Scans, Refresh,
    ::testing::Values(RefreshCase{"Dvd4X", Disc::kDvd, 4, 9, "4.0"},
                      RefreshCase{"Dvd7X", Disc::kDvd, 7, 13, "7.0"},
                      RefreshCase{"Dvd10X", Disc::kDvd, 10, 16, "10.0"},
                      RefreshCase{"Dvd16X", Disc::kDvd, 16, 25, "16.0"},
                      RefreshCase{"Bd2X", Disc::kBd, 2, 13, "2.0"},
                      RefreshCase{"Bd6X", Disc::kBd, 6, 25, "5.9"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The layer jump

// The commands between leaving and re-entering the measurement around the jump.
std::vector<std::vector<uint8_t>> JumpSequence(const std::vector<simdrive::LogEntry>& log) {
  std::vector<std::vector<uint8_t>> out;
  bool in = false;
  for (const auto& e : log) {
    if (e.cdb[0] == 0xDF && e.cdb[1] == 0x01 && e.cdb[2] == 0x01) in = true;
    if (!in) continue;
    out.push_back(std::vector<uint8_t>(e.cdb.begin(), e.cdb.begin() + 10));
    if (e.cdb[0] == 0xDF && e.cdb[1] == 0x01 && e.cdb[2] == 0x00) break;
  }
  return out;
}

TEST_F(DvdScan, DualLayerJumpsToLayerOneOnceBeforeTheEndOfLayerZero) {
  Use(Disc::kDvdDual);
  RunScan(kLayerZero - 6400, kLayerZero + 6400, 8, 8);

  EXPECT_EQ(Statuses(), kDone);
  EXPECT_EQ(errors, 0);
  // Once: leave the measurement, enter it again; the end leaves it.
  EXPECT_EQ(DfControls(), (std::vector<uint8_t>{0x01, 0x00, 0x01}));
  const uint32_t target = kLayerZero + 16;
  const auto seq = JumpSequence(sim->Log());
  ASSERT_EQ(seq.size(), 5u);
  EXPECT_EQ(seq[1][0], 0x2B);  // SEEK(10) to the second ECC block of layer 1
  EXPECT_EQ(Be32(seq[1].data() + 2), target);
  EXPECT_EQ(seq[2][0], 0x28);  // READ(10) with FUA of 16 sectors there
  EXPECT_EQ(seq[2][1] & 0x08, 0x08);
  EXPECT_EQ(Be32(seq[2].data() + 2), target);
  EXPECT_EQ(seq[2][7] << 8 | seq[2][8], 16);
  EXPECT_EQ(seq[3][0], 0x2B);
  EXPECT_EQ(Be32(seq[3].data() + 2), target);

  // Readings up to 256 sectors before the end of layer 0 (the jump comes at the reading
  // of kLayerZero - 240), then from the jump target on. The blocks the jump skips,
  // kLayerZero - 224 to kLayerZero, are not sampled: the window open at the jump holds
  // the block before it and the first after it, and closes there with their sums; the
  // windows after it follow on from the jump target. No record is unreadable.
  ASSERT_FALSE(combined.empty());
  const int32_t l0 = static_cast<int32_t>(kLayerZero);
  int32_t previous = static_cast<int32_t>(kLayerZero - 6400);
  for (const auto& r : combined) {
    EXPECT_NE(r.Value1, SAMPLE_UNREADABLE) << r.Lba - l0;
    EXPECT_NE(r.Value2, SAMPLE_UNREADABLE) << r.Lba - l0;
    if (r.Lba < l0) {
      EXPECT_EQ(r.Lba - previous, 128) << r.Lba - l0;
      EXPECT_EQ(r.Value1, 8 * kPi) << r.Lba - l0;
    } else if (r.Lba == l0 + 16) {
      EXPECT_EQ(previous, l0 - 256);
      EXPECT_EQ(r.Value1, 2 * kPi);
      EXPECT_EQ(r.Value2, 2 * kPif);
    } else if (&r != &combined.back()) {
      EXPECT_EQ(r.Lba - previous, 128) << r.Lba - l0;
      EXPECT_EQ(r.Value1, 8 * kPi) << r.Lba - l0;
    }
    previous = r.Lba;
  }
  EXPECT_EQ(errors, 0);
  EXPECT_EQ(combined.back().Lba, static_cast<int32_t>(kLayerZero + 6400 - 32));
}

// The jump point lies behind the first reading: the scan reads layer 1 already, and
// nothing is jumped over, skipped or given up. The same holds for a drive that tells no
// end of layer 0.
class NoJumpBack : public DvdScan, public ::testing::WithParamInterface<bool> {};

TEST_P(NoJumpBack, AStartOnLayerOneReadsOnWithoutAJump) {
  const bool told = GetParam();
  Use(Disc::kDvdDual);
  if (!told)
    HandlerHooks::Install(0xAD, [](SimDrive&, const CommandContext& c) -> std::optional<Reply> {
      if (c.cdb[7] == 0x00) return Reply::Check(0x05, 0x24, 0x00);  // no physical format
      return std::nullopt;
    });
  const uint32_t start = told ? 2090000 : 8000;
  RunScan(start, start + 3200, 1, 1);

  EXPECT_EQ(Statuses(), kDone);
  EXPECT_EQ(errors, 0);
  EXPECT_EQ(DfControls(), std::vector<uint8_t>{});
  ASSERT_EQ(combined.size(), 3200u / 16 - 2);
  for (size_t k = 0; k < combined.size(); ++k) {
    EXPECT_EQ(combined[k].Lba, static_cast<int32_t>(start + 16 * (k + 1)));
    EXPECT_EQ(combined[k].Value1, kPi);
  }
}

INSTANTIATE_TEST_SUITE_P(Dvd, NoJumpBack, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "LayerZeroTold" : "LayerZeroNotTold"); });

TEST_F(DvdScan, AFailedSeekOfTheLayerJumpEndsTheScanWithItsSense) {
  Use(Disc::kDvdDual);
  HandlerHooks::Install(0x2B, [](SimDrive&, const CommandContext& c) -> std::optional<Reply> {
    if (Be32(c.cdb + 2) == kLayerZero + 16) return Reply::Check(0x03, 0x02, 0x00);
    return std::nullopt;
  });
  RunScan(kLayerZero - 3200, kLayerZero + 3200, 8, 8);

  const auto s = Statuses();
  ASSERT_GE(s.size(), 2u);
  EXPECT_EQ(s[s.size() - 2], "Stoping drive ...");
  EXPECT_EQ(s.back().rfind("030200 ", 0), 0u) << s.back();
  for (const auto& t : s) EXPECT_NE(t, "Done.");
  EXPECT_EQ(SpindleStops(), 1);
  for (const auto& r : combined) EXPECT_LT(r.Lba, static_cast<int32_t>(kLayerZero));
  EXPECT_EQ(DfControls(), (std::vector<uint8_t>{0x01}));  // left, never entered again
}

TEST_F(DvdScan, ADualLayerScanLeavesTheDriveReadyForTheNextScan) {
  // The layer jump enters the measurement mode again; a drive left in it refuses the
  // next C1/C2 scan's choice of measurement.
  Use(Disc::kDvdDual);
  RunScan(kLayerZero - 3200, kLayerZero + 3200, 8, 8);
  ASSERT_EQ(Statuses(), kDone);
  // The mode is left before the spindle stops.
  const auto log = sim->Log();
  size_t leave = log.size(), stop = log.size();
  for (size_t i = 0; i < log.size(); ++i) {
    if (log[i].cdb[0] == 0xDF && log[i].cdb[1] == 0x01 && log[i].cdb[2] == 0x01) leave = i;
    if (log[i].cdb[0] == 0x1B && (log[i].cdb[4] & 0x01) == 0) stop = i;
  }
  EXPECT_LT(leave, stop);
  EXPECT_LT(stop, log.size());

  // A CD in the same drive.
  simdrive::Profile cd;
  std::string error;
  ASSERT_TRUE(simdrive::Profile::Load("cdr-disc", &cd, &error)) << error;
  sim->LoadDisc(cd);
  sim->ClearLog();
  ended = false;
  Run(0, 1500, 16);

  EXPECT_EQ(view.statuses, (std::vector<std::string>{"Starting up drive ...", "Scanning ...", "Done."}));
  ASSERT_EQ(list.size(), 20u);  // 74, 149, ... 1499
  for (size_t k = 0; k < list.size(); ++k) EXPECT_EQ(list[k].Lba, 74 + 75 * static_cast<int32_t>(k));
}

// The first reading fails before any position was read: with a range that does not start
// at 0 the progress shown with the re-seek is 0, never a wrapped figure.
TEST_F(DvdScan, ProgressBeforeTheFirstPositionIsZero) {
  for (Disc disc : {Disc::kDvd, Disc::kBd}) {
    SCOPED_TRACE(disc == Disc::kBd ? "BD" : "DVD");
    log.writes.clear();
    Use(disc);
    FailReading(1, 0x03, 0x11, 0x00);
    RunScan(32000, 35200, 2, 2);
    std::vector<std::string> progress;
    for (const auto& w : log.writes)
      if (w.label == LabelId::lblProgress0) progress.push_back(w.text);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), "0.0");
    for (const auto& text : progress) EXPECT_LE(std::atof(text.c_str()), 100.0) << text;
  }
}

// ---- Senses of a failed reading

struct SenseCase {
  const char* name;
  Disc disc;
  uint8_t key, asc, ascq;
  bool carriesOn;
  const char* status;  // the re-seek's text, or the start of the end text
};

class Senses : public DvdScan, public ::testing::WithParamInterface<SenseCase> {};

TEST_P(Senses, SomeCarryOnWithOneUnreadableRecordAndOthersEndTheScan) {
  const SenseCase& c = GetParam();
  const bool isBd = c.disc == Disc::kBd;
  const int32_t step = isBd ? 32 : 16;
  Use(c.disc);
  // The 21st reading fails: the 1st is the start itself, the 2nd to 20th are taken,
  // so the last position is 19 steps on (DVD 304 = 130h, BD 608 = 260h).
  FailReading(21, c.key, c.asc, c.ascq);
  std::string positionAtError = "(none)";
  log.onStatus = [&](const std::string& text) {
    if (text == c.status) positionAtError = log.labels.count(LabelId::lblCurPos0) ? log.labels[LabelId::lblCurPos0] : "(none)";
  };
  RunScan(0, 3200, 2, 2);  // DVD: combined windows of two blocks

  EXPECT_EQ(errors, 1);
  const auto s = Statuses();
  const int32_t given = 20 * step;  // the block or cluster given up
  if (c.carriesOn) {
    EXPECT_EQ(s, (std::vector<std::string>{"Starting up drive ...", "Scanning ...", c.status,
                                           "Stoping drive ...", "Done."}));
    // Single-layer DVD and BD hand the progress over before the re-seek; the
    // dual-layer DVD does not.
    EXPECT_EQ(positionAtError, c.disc == Disc::kDvdDual ? "(none)" : std::to_string(19 * step));
    const ErrorSampleList& l = isBd ? bd : combined;
    int unreadable = 0;
    for (const auto& r : l) {
      if (r.Value1 != SAMPLE_UNREADABLE) continue;
      ++unreadable;
      EXPECT_EQ(r.Lba, given);
    }
    EXPECT_EQ(unreadable, 1);
    EXPECT_EQ(l.back().Lba, 3200 - 32);
    // The counts read in the window that closed as unreadable are still in the totals:
    // every measured block or cluster counts once.
    EXPECT_EQ(Label(LabelId::lblTotC10), std::to_string(sampling * (isBd ? kLdc : kPi)));
    // DVD: blocks 16-3168 but the one given up; BD: clusters 32-3168 but that one.
    EXPECT_EQ(sampling, isBd ? 3200 / 32 - 2 : 3200 / 16 - 3);
  } else {
    ASSERT_GE(s.size(), 2u);
    EXPECT_EQ(s[s.size() - 2], "Stoping drive ...");
    EXPECT_EQ(s.back().rfind(c.status, 0), 0u) << s.back();
    EXPECT_GT(s.back().size(), 7u);  // the code and its text
    for (const auto& t : s) EXPECT_NE(t, "Done.");
    EXPECT_EQ(sampling, 19);
    // The figures shown at the end hold every block or cluster measured before the failure,
    // as the report made from them must.
    EXPECT_EQ(Label(LabelId::lblTotC10), std::to_string(sampling * (isBd ? kLdc : kPi)));
  }
  EXPECT_EQ(SpindleStops(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Scans, Senses,
    ::testing::Values(
        SenseCase{"DvdReadError", Disc::kDvd, 0x03, 0x11, 0x05, true, "031105 Unrecovered read error at LBA 130h "},
        SenseCase{"DvdServo", Disc::kDvd, 0x03, 0x09, 0x00, true, "Servo error 030900 after LBA 130h"},
        SenseCase{"DvdNoSeekEnds", Disc::kDvd, 0x03, 0x02, 0x00, false, "030200"},
        SenseCase{"DualReadError", Disc::kDvdDual, 0x03, 0x11, 0x00, true, "031100 Unrecovered read error at LBA 130h "},
        SenseCase{"DualServo", Disc::kDvdDual, 0x03, 0x09, 0x00, true, "Servo error 030900 at LBA 130h"},
        SenseCase{"DualHardwareEnds", Disc::kDvdDual, 0x04, 0x44, 0x00, false, "044400"},
        SenseCase{"BdReadError", Disc::kBd, 0x03, 0x11, 0x00, true, "031100 Unrecovered read error at LBA 260h "},
        SenseCase{"BdNoSeek", Disc::kBd, 0x03, 0x02, 0x00, true, "030200 No seek complete at LBA 260h "},
        SenseCase{"BdServo", Disc::kBd, 0x03, 0x09, 0x00, true, "Servo error 030900 after LBA 260h"},
        SenseCase{"BdHardwareEnds", Disc::kBd, 0x04, 0x44, 0x00, false, "044400"},
        // Not ready for good (a drive that is only becoming ready is waited for).
        SenseCase{"BdNotReadyEnds", Disc::kBd, 0x02, 0x3A, 0x01, false, "023A01"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Failures without a sense

struct NoSenseCase {
  const char* name;
  Disc disc;
  uint8_t opcode;  // from "Scanning ..." on, the next command of it fails
  simdrive::FaultKind fault;
  const char* endText;
  std::vector<uint8_t> dfControls;  // DF 01 sent: 00 enter, 01 leave
};

void PrintTo(const NoSenseCase& c, std::ostream* os) { *os << c.name; }

class NoSense : public DvdScan, public ::testing::WithParamInterface<NoSenseCase> {};

TEST_P(NoSense, EndsTheScanSayingWhatHappened) {
  const NoSenseCase& c = GetParam();
  Use(c.disc);
  FailFromScanning(log, c.opcode, c.fault, 1);
  RunScan(kLayerZero - 3200, kLayerZero + 3200, 8, 8);

  EXPECT_EQ(Statuses(), (std::vector<std::string>{"Starting up drive ...", "Scanning ...",
                                                   "Stoping drive ...", c.endText}));
  EXPECT_EQ(SpindleStops(), 1);
  EXPECT_EQ(DfControls(), c.dfControls);
}

INSTANTIATE_TEST_SUITE_P(
    Scans, NoSense,
    ::testing::Values(
        // The first block-error reading fails.
        NoSenseCase{"DvdTransportFailure", Disc::kDvd, 0xF3, simdrive::FaultKind::kTransportFailure,
                    "Transport failure", {}},
        NoSenseCase{"BdTimeOut", Disc::kBd, 0xF3, simdrive::FaultKind::kTimeOut, "Command timed out", {}},
        // The first seek of the layer jump: the measurement was left and is not entered again.
        NoSenseCase{"DualLayerJumpTimesOut", Disc::kDvdDual, 0x2B, simdrive::FaultKind::kTimeOut,
                    "Command timed out", {0x01}},
        NoSenseCase{"DualLayerJumpTransportFailure", Disc::kDvdDual, 0x2B,
                    simdrive::FaultKind::kTransportFailure, "Transport failure", {0x01}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- BD clusters the drive passes over

struct PassedCase {
  const char* name;
  const char* slip;  // where the pickup slips, and how far
  std::vector<int32_t> unreadable;
  int32_t measuredAt;
  const char* ldcAverage;  // 5 LDC a measured cluster over all records
};

class PassedOver : public DvdScan, public ::testing::WithParamInterface<PassedCase> {};

TEST_P(PassedOver, ClustersPassedOverAreUnreadableAndTheReadingKeepsItsPosition) {
  const PassedCase& c = GetParam();
  Use(Disc::kBd, {{"track_slips", c.slip}});
  RunScan(0, 9600);

  EXPECT_EQ(Statuses(), kDone);
  EXPECT_EQ(errors, 0);  // the drive passed them over: no reading failed
  std::vector<int32_t> unreadable;
  bool measured = false;
  for (size_t k = 0; k < bd.size(); ++k) {
    if (bd[k].Value1 == SAMPLE_UNREADABLE) {
      EXPECT_EQ(bd[k].Value2, SAMPLE_UNREADABLE);
      unreadable.push_back(bd[k].Lba);
    } else {
      EXPECT_EQ(bd[k].Value1, kLdc);
      EXPECT_EQ(bd[k].Value2, kBis);
      measured |= bd[k].Lba == c.measuredAt;
    }
    if (k > 0) {
      EXPECT_GT(bd[k].Lba, bd[k - 1].Lba);
    }
  }
  EXPECT_EQ(unreadable, c.unreadable);
  EXPECT_TRUE(measured) << c.measuredAt;
  // Passed-over clusters add nothing: the totals are the measured clusters'.
  EXPECT_EQ(sampling, static_cast<int32_t>(bd.size() - unreadable.size()));
  EXPECT_EQ(Label(LabelId::lblTotC10), std::to_string(sampling * kLdc));
  EXPECT_EQ(Label(LabelId::lblAvgC10), c.ldcAverage);
}

INSTANTIATE_TEST_SUITE_P(
    Bd, PassedOver,
    ::testing::Values(
        // The pickup lands on 4000 (on the cluster grid): 3968 is passed over. Records
        // 32 .. 9568: 299, 298 of them measured (1490 LDC).
        PassedCase{"OneCluster", "3980:20", {3968}, 4000, "4.98"},
        // It lands on 4064: three clusters after 3936 are passed over (1480 / 299).
        PassedCase{"ThreeClusters", "3980:84", {3968, 4000, 4032}, 4064, "4.95"},
        // It lands on 4010, off the grid: the clusters below are passed over and the
        // reading is recorded at its own position. Records 32 .. 3936, two passed over,
        // 4010 .. 9578: 300, 298 measured (1490 / 300).
        PassedCase{"OffTheGrid", "3980:30", {3968, 4000}, 4010, "4.97"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DvdScan, BdPositionsBeyond24BitsAreKept) {
  UseDrive("bd-writer", {{"measure_warmup_ms", "0"}}, "bdr-dl-errors-disc", {});
  const uint32_t high = 16777216;
  RunScan(high - 3200, high + 3200);

  EXPECT_EQ(Statuses(), kDone);
  EXPECT_EQ(errors, 0);
  ASSERT_EQ(bd.size(), 6400u / 32 - 1);
  for (size_t k = 0; k < bd.size(); ++k) {
    EXPECT_EQ(bd[k].Lba, static_cast<int32_t>(high - 3200 + 32 * (k + 1)));
    EXPECT_NE(bd[k].Value1, SAMPLE_UNREADABLE);
  }
  // The position label shows where the speed was last measured, past 24 bits.
  EXPECT_GT(std::stoll(Label(LabelId::lblCurPos0)), static_cast<long long>(high));
}

// ---- Readings of 208

struct Case208 {
  const char* name;
  Disc disc;
};

class Readings208 : public DvdScan, public ::testing::WithParamInterface<Case208> {};

TEST_P(Readings208, AreMeasuredAgainTwiceThenMarkedOnADvd) {
  const Case208& c = GetParam();
  // The blocks or clusters touching 1600-1759 read 208 in both counters.
  Use(c.disc, {{"unmeasured", "1600:160"}});
  RunScan(0, 3200, 1, 1);

  EXPECT_EQ(Statuses(), kDone);
  if (c.disc == Disc::kBd) {
    // BD has no such rule: the readings are recorded with their values.
    EXPECT_EQ(errors, 0);
    int n208 = 0;
    for (const auto& r : bd) n208 += r.Value1 == 208;
    EXPECT_EQ(n208, 5);
    EXPECT_EQ(sampling, static_cast<int32_t>(bd.size()));
    return;
  }
  // Of blocks 16-3168, the ten from 1600 to 1744 read 208. At 1760 the counters measure
  // again: the scan goes back to 1600 and reads them once more, and once more after
  // they read 208 again; the third time they are marked unreadable, one error each,
  // and nothing is counted twice.
  EXPECT_EQ(sampling, 198 - 10);
  EXPECT_EQ(errors, 10);
  ASSERT_EQ(combined.size(), 198u);
  for (size_t k = 0; k < combined.size(); ++k) {
    const ErrorSample& r = combined[k];
    EXPECT_EQ(r.Lba, 16 * static_cast<int32_t>(k + 1));
    const bool unmeasured = r.Lba >= 1600 && r.Lba < 1760;
    EXPECT_EQ(r.Value1, unmeasured ? SAMPLE_UNREADABLE : kPi) << r.Lba;
    EXPECT_EQ(r.Value2, unmeasured ? SAMPLE_UNREADABLE : kPif) << r.Lba;
  }
  EXPECT_EQ(Label(LabelId::lblTotC10), std::to_string(188 * kPi));
  // Two seeks back, to the first block of 208.
  int back = 0;
  for (uint32_t lba : Lbas(0x2B)) back += lba == 1600;
  EXPECT_EQ(back, 2);
}

INSTANTIATE_TEST_SUITE_P(Scans, Readings208,
                         ::testing::Values(Case208{"Dvd", Disc::kDvd}, Case208{"DvdDual", Disc::kDvdDual},
                                           Case208{"Bd", Disc::kBd}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DvdScan, TheBlocksReadWhileTheCountersWarmUpAreMeasuredAgain) {
  // The counters read 208 for 1 s after the first reading. At 2X the pickup passes
  // 2 x 1385000 / 2048 = 1352.5 sectors a second, and each reading is asked for once
  // the block before it has been passed: the readings of the blocks 16 .. 1344 are
  // asked for within that second. At 1360 the counters measure: the scan goes back to
  // 16 and measures from there, so every block from 16 up to 3968, the last before the
  // end of the range, has its record.
  Use(Disc::kDvd, {}, {{"measure_warmup_ms", "1000"}});
  RunScan(0, 4000, 1, 1, /*speed=*/2);

  EXPECT_EQ(Statuses(), kDone);
  ASSERT_EQ(combined.size(), 248u);
  for (size_t k = 0; k < combined.size(); ++k) {
    EXPECT_EQ(combined[k].Lba, 16 + 16 * static_cast<int32_t>(k));
    EXPECT_EQ(combined[k].Value1, kPi);
    EXPECT_EQ(combined[k].Value2, kPif);
  }
  EXPECT_EQ(sampling, 248);
  EXPECT_EQ(errors, 0);
  EXPECT_EQ(Label(LabelId::lblTotC10), std::to_string(248 * kPi));
  // Readings: the start block itself, 84 of 208, the one at 1360 that turns back, 248
  // measured, and 3984, which ends the range.
  EXPECT_EQ(Sent(0xF3).size(), 1u + 84u + 1u + 248u + 1u);
}

// ---- The position bytes

struct PositionCase {
  const char* name;
  Disc disc;
  bool readsByteZero;
};

class PositionBytes : public DvdScan, public ::testing::WithParamInterface<PositionCase> {};

TEST_P(PositionBytes, SingleLayerReadsFourBytesDualLayerThree) {
  // A drive that keeps a flag in byte 0 of the reply.
  Use(GetParam().disc);
  const simdrive::HandlerRow original = *simdrive::FindHandler(0xF3);
  HandlerHooks::Install(0xF3, [original](SimDrive& d, const CommandContext& c) -> std::optional<Reply> {
    Reply r = original.handler(d, c);
    if (c.data && c.length > 0) c.data[0] = 0x40;
    return r;
  });
  RunScan(0, 3200, 1, 1);
  if (GetParam().readsByteZero) {
    // 40xxxxxxh lies beyond the range: the scan ends at once, without a sample.
    EXPECT_EQ(Statuses(), (std::vector<std::string>{"Starting up drive ...", "Scanning ...",
                                                     "Stoping drive ...", kNoSampleText}));
    EXPECT_TRUE(combined.empty());
  } else {
    EXPECT_EQ(Statuses(), kDone);
    EXPECT_EQ(combined.size(), 3200u / 16 - 2);
  }
}

INSTANTIATE_TEST_SUITE_P(Dvd, PositionBytes,
                         ::testing::Values(PositionCase{"SingleLayer", Disc::kDvd, true},
                                           PositionCase{"DualLayer", Disc::kDvdDual, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Stop and the end hand-over

struct StopCase {
  const char* name;
  Disc disc;
  int16_t piSum, pifSum;
  int stopAt;  // the block-error reading the stop comes at; 0: as scanning starts
};

class Stop : public DvdScan, public ::testing::WithParamInterface<StopCase> {};

TEST_P(Stop, HandsOverTheFinalFiguresOnceAndSaysCancelled) {
  const StopCase& c = GetParam();
  Use(c.disc);
  if (c.stopAt == 0) {
    log.onStatus = [this](const std::string& text) {
      if (text == "Scanning ...") thread->Terminate();
    };
  } else {
    StopAtReading(c.stopAt);
  }
  RunScan(0, 64000, c.piSum, c.pifSum);

  EXPECT_EQ(Statuses(), (std::vector<std::string>{"Starting up drive ...", "Scanning ...",
                                                   "Stoping drive ...", "Cancelled."}));
  EXPECT_EQ(SpindleStops(), 1);
  // The labels show each list's sum once, and an average of 0 over an empty list.
  int32_t first = 0, second = 0;
  size_t n1 = 0, n2 = 0;
  if (c.disc == Disc::kBd) {
    std::tie(first, second) = Sums(bd);
    n1 = n2 = bd.size();
  } else if (c.piSum == c.pifSum) {
    std::tie(first, second) = Sums(combined);
    n1 = n2 = combined.size();
  } else {
    first = Sum(pi);
    second = Sum(pif);
    n1 = pi.size();
    n2 = pif.size();
  }
  EXPECT_EQ(Label(LabelId::lblTotC10), std::to_string(first));
  EXPECT_EQ(Label(LabelId::lblTotC20), std::to_string(second));
  EXPECT_EQ(Label(LabelId::lblAvgC10), n1 ? TwoDecimals(static_cast<double>(first) / n1) : "0.00");
  EXPECT_EQ(Label(LabelId::lblAvgC20), n2 ? TwoDecimals(static_cast<double>(second) / n2) : "0.00");
  if (c.stopAt == 0) {
    EXPECT_EQ(n1 + n2, 0u);
    EXPECT_EQ(Label(LabelId::lblCurC10), "0");
  } else {
    EXPECT_GT(n1, 0u);
    // Every measured block or cluster before the stop is in the records once.
    EXPECT_EQ(first, sampling * (c.disc == Disc::kBd ? kLdc : kPi));
  }
  // Every scan ends with the progress figures too: the counters and the position of its
  // last record.
  EXPECT_EQ(log.labels.count(LabelId::lblProgress0), 1u);
}

INSTANTIATE_TEST_SUITE_P(Scans, Stop,
                         ::testing::Values(StopCase{"DvdCombinedAtOnce", Disc::kDvd, 8, 8, 0},
                                           StopCase{"DvdSplitAtOnce", Disc::kDvd, 8, 1, 0},
                                           StopCase{"BdAtOnce", Disc::kBd, 8, 1, 0},
                                           StopCase{"DvdCombined", Disc::kDvd, 8, 8, 301},
                                           StopCase{"DvdSplit", Disc::kDvd, 8, 1, 301},
                                           StopCase{"DualSplit", Disc::kDvdDual, 5, 1, 301},
                                           StopCase{"Bd", Disc::kBd, 8, 1, 301}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Start-up

struct StartUpCase {
  const char* name;
  Disc disc;
};

class StartUp : public DvdScan, public ::testing::WithParamInterface<StartUpCase> {};

TEST_P(StartUp, ARefusedSpeedEndsWithItsSense) {
  Use(GetParam().disc);
  HandlerHooks::Install(0xBB, [](SimDrive&, const CommandContext&) -> std::optional<Reply> {
    return Reply::Check(0x05, 0x24, 0x00);
  });
  RunScan(0, 3200);
  EXPECT_TRUE(ended);
  EXPECT_EQ(Statuses(), (std::vector<std::string>{"Starting up drive ...", "052400 INVALID FIELD IN CDB"}));
  EXPECT_TRUE(Sent(0xF3).empty());
  EXPECT_TRUE(Sent(0x28).empty());
  EXPECT_EQ(SpindleStops(), 0);
}

TEST_P(StartUp, TheWarmUpReadsOnAndGoesBackAfterAFailure) {
  Use(GetParam().disc);
  auto reads = std::make_shared<std::atomic<int>>(0);
  HandlerHooks::Install(0x28, [reads](SimDrive&, const CommandContext&) -> std::optional<Reply> {
    if (++*reads == 3) return Reply::Check(0x03, 0x11, 0x00);
    return std::nullopt;
  });
  RunScan(6400, 9600, 1, 1);
  EXPECT_EQ(Statuses(), kDone);
  const auto r = Sent(0x28);
  ASSERT_GT(r.size(), 100u);  // 10 s of reading
  const uint32_t expected[] = {6400, 6432, 6464, 6432, 6464, 6496};
  for (size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(Be32(r[i].cdb.data() + 2), expected[i]) << i;
    EXPECT_EQ(r[i].cdb[7] << 8 | r[i].cdb[8], 32);
  }
  // Spin-up, then a seek to the start before and after the warm-up.
  const auto seeks = Sent(0x2B);
  ASSERT_GE(seeks.size(), 2u);
  EXPECT_EQ(Be32(seeks[0].cdb.data() + 2), 6400u);
  EXPECT_EQ(Be32(seeks[1].cdb.data() + 2), 6400u);
}

TEST_P(StartUp, StopDuringTheWarmUpEndsWithTheEndTexts) {
  Use(GetParam().disc);
  auto reads = std::make_shared<std::atomic<int>>(0);
  HandlerHooks::Install(0x28, [this, reads](SimDrive&, const CommandContext&) -> std::optional<Reply> {
    if (++*reads == 5) thread->Terminate();
    return std::nullopt;
  });
  RunScan(0, 3200);
  EXPECT_EQ(Statuses(), (std::vector<std::string>{"Starting up drive ...", "Stoping drive ...", "Cancelled."}));
  EXPECT_TRUE(Sent(0xF3).empty());
  EXPECT_EQ(SpindleStops(), 1);
}

// Linux lets only a privileged process send the block-error readings (F3h): the scan
// ends with what to do about it, once the drive has stopped.
TEST_P(StartUp, VendorCommandsTheSystemRefusesEndTheScanSayingHowToAllowThem) {
  Use(GetParam().disc, {}, {{"os_refuses", "vendor"}});
  RunScan(0, 3200);
  EXPECT_TRUE(ended);
  ASSERT_FALSE(Statuses().empty());
  EXPECT_EQ(Statuses().back(), OsRefusalText());
  EXPECT_TRUE(Sent(0xF3).empty()) << "no reading reached the drive";
  EXPECT_TRUE(combined.empty() && pi.empty() && pif.empty() && bd.empty());
}

INSTANTIATE_TEST_SUITE_P(Scans, StartUp,
                         ::testing::Values(StartUpCase{"Dvd", Disc::kDvd}, StartUpCase{"DvdDual", Disc::kDvdDual},
                                           StartUpCase{"Bd", Disc::kBd}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DvdScan, TheScansSendTheirFamilyAndGroupSizeAndTheSpeedInTheirUnit) {
  for (Disc disc : {Disc::kDvd, Disc::kBd}) {
    Use(disc);
    RunScan(0, 1600, 8, 1, 4);
    const bool bd = disc == Disc::kBd;
    const auto f3 = Sent(0xF3);
    ASSERT_FALSE(f3.empty());
    for (const auto& e : f3) {
      EXPECT_EQ(e.cdb[1], 0x0E);
      EXPECT_EQ(e.cdb[2], bd ? 1 : 0);
      EXPECT_EQ(e.cdb[8], bd ? 32 : 16);
    }
    const auto speeds = Sent(0xBB);
    ASSERT_EQ(speeds.size(), 1u);
    EXPECT_EQ(speeds[0].cdb[2] << 8 | speeds[0].cdb[3], bd ? 4 * 4495 : 4 * 1385);
    EXPECT_EQ(Statuses(), kDone);
    // Next round on a fresh drive.
    HandlerHooks::RemoveAll();
    simdrive::RemoveAllDrives();
    ended = false;
    log = LabelLog{};
  }
}

}  // namespace
