// How every error-rate scan ends when the drive fails it: at start-up, in the middle
// or at the end of the range. Each case names the fault, where it comes, the end text
// the scan shows and the records it keeps. A scan never ends on a progress text, and
// never says "Done." after a failure; a scan that says "Done." measured or marked every
// stretch of its range up to its end or the end of the disc's data, and no record of
// it holds the counts of more than one sample.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "ScanFixture.h"
#include "StopInWait.h"
#include "platform/Clock.h"

// The file's own names, apart from the other files of its program (built as one unit).
namespace scan_faults {

using simdrive::Fault;
using simdrive::FaultKind;

enum class Kind { kCdWriter, kCdDvdRom, kDvd, kDvdDualLayer, kBd };

// Calls onRecords on each label write (main thread), so that a fault can come once the
// scan has made some records; keeps the latest text of every label.
class FaultView : public StatusRecorder {
 public:
  void SetLabelText(LabelId label, const std::string& text) override {
    labels[label] = text;
    if (onRecords) onRecords();
  }
  void AddChartPoint(SeriesId, double, const std::string&, uint32_t) override {}

  std::function<void()> onRecords;
  std::map<LabelId, std::string> labels;
};

// The error levels of the discs here: C1 36 a sample (75 sectors), PI 3 an ECC block
// (a window of 8 blocks: 24), LDC 5 a cluster. A record above one sample's level (with a
// third of a sample to spare on a CD) holds the counts of more than one.
constexpr int32_t kMaxCd = 48, kMaxDvd = 24, kMaxBd = 5;

class ScanFaults : public CdScan {
 public:
  // What the case table reaches.
  using CdScan::Inject;
  using CdScan::InjectSense;
  using CdScan::sim;
  using CdScan::thread;

  // The drives: the CD-RW writer (C1/C2 measurement mode, 16X), the DVD-ROM drive (block-
  // error counters, 1X in the DVD unit), the DVD writer and the BD writer (block-error
  // counters, flat speed); the shipped discs (or disc) with the error levels above and
  // discKeys, over the transport given.
  void Use(Kind kind, const Keys& driveKeys, const char* disc = nullptr, const Keys& discKeys = {},
           TransportMode transport = kTransportSpti) {
    kind_ = kind;
    Keys keys;
    switch (kind) {
      case Kind::kCdWriter: keys = {{"measure_warmup_ms", "1000"}}; break;
      case Kind::kCdDvdRom: keys = {{"measure_warmup_ms", "0"}}; break;
      default: keys = {{"measure_warmup_ms", "0"}, {"read_mode_dvd", "clv"}, {"read_mode_bd", "clv"}};
    }
    keys.insert(keys.end(), driveKeys.begin(), driveKeys.end());
    const char* drive = kind == Kind::kCdWriter ? "cdrw-drive"
                        : kind == Kind::kCdDvdRom ? "dvdrom-drive"
                        : kind == Kind::kBd       ? "bd-writer"
                                                  : "dvd-writer";
    if (!disc)
      disc = kind == Kind::kDvd            ? "dvdplusr-disc"
             : kind == Kind::kDvdDualLayer ? "dvdplusr-dl"
             : kind == Kind::kBd           ? "bdr-disc"
                                           : "cdr-disc";
    Keys levels = {{"c1_base", "36"}, {"pi_base", "3"}, {"ldc_base", "5"}};
    levels.insert(levels.end(), discKeys.begin(), discKeys.end());
    UseDrive(drive, keys, disc, levels, transport);
  }

  // A CD scan of 0-3000 (40 samples); a DVD scan of 0-16000 in windows of 8 blocks (125
  // records); a BD scan of 0-16000 (499 clusters); or the range given. A scan that has
  // not ended after an hour of the drive's time is stopped.
  void RunScan(uint32_t start = 0, uint32_t end = 0) {
    const bool cd = Cd();
    const float speed = kind_ == Kind::kCdWriter ? 16 : kind_ == Kind::kCdDvdRom ? 1 : 0;
    BlerScanParams p = Params(start, end ? end : cd ? 3000 : 16000, speed, 8, 8);
    p.IsDvd = cd ? 0 : 1;
    p.lstDvdPiPif = &combined;
    p.lstBD = &bd;
    p.View = &faultView;
    RunWithDeadline(p, 3600);
  }

  bool Cd() const { return kind_ == Kind::kCdWriter || kind_ == Kind::kCdDvdRom; }
  const ErrorSampleList& Records() const { return Cd() ? list : kind_ == Kind::kBd ? bd : combined; }
  size_t UnreadableRecords() const {
    size_t n = 0;
    for (const auto& r : Records()) n += r.Value1 == SAMPLE_UNREADABLE;
    return n;
  }

  // Runs what once the scan holds n records (on the main thread, between two commands).
  void AtRecords(size_t n, std::function<void()> what) {
    faultView.onRecords = Once([this, n] { return Records().size() >= n; }, std::move(what));
  }
  void InjectAtRecords(size_t n, FaultKind kind, int opcode, int times,
                       uint8_t status = simdrive::kStatusCheckCondition) {
    AtRecords(n, [this, kind, opcode, times, status] { Inject(kind, opcode, times, status); });
  }
  // Once the scan holds n records, the next `times` commands that the hook picks answer
  // BUSY.
  void BusyAtRecords(size_t n, int times, std::function<bool(const simdrive::CommandContext&)> picks) {
    auto armed = std::make_shared<std::atomic<bool>>(false);
    auto left = std::make_shared<std::atomic<int>>(times);
    AtRecords(n, [armed] { *armed = true; });
    HandlerHooks::Install(0xDF, [=](simdrive::SimDrive&, const simdrive::CommandContext& c)
                                    -> std::optional<simdrive::Reply> {
      if (!*armed || !picks(c) || *left <= 0) return std::nullopt;
      --*left;
      simdrive::Reply busy;
      busy.status = simdrive::kStatusBusy;
      return busy;
    });
  }

  Kind kind_ = Kind::kCdWriter;
  FaultView faultView;
  ErrorSampleList combined, bd;
};

struct FaultCase {
  const char* name;
  Kind kind;
  Keys driveKeys;
  std::function<void(ScanFaults&)> arm;  // the fault and where it comes
  // Expected:
  const char* endText;
  size_t records;
  size_t unreadable;
  // The disc (null: the kind's own) with keys changed, and the range (end 0: the kind's
  // own); dataEnd: where the disc's data ends inside the range (0: past it).
  const char* disc = nullptr;
  Keys discKeys = {};
  uint32_t start = 0, end = 0, dataEnd = 0;
  // Where the host fell behind the drive (a wait, a slow command, the layer jump): the
  // longest stretch without a record, and the most a CD record may hold (its counters
  // took in what passed); 0 for the kind's own.
  int64_t longestGap = 0;
  int32_t mostCounted = 0;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class Faults : public ScanFaults, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(Faults, EndWithWhatHappenedAndKeepTheRecordsMade) {
  const FaultCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Use(c.kind, c.driveKeys, c.disc, c.discKeys));
  c.arm(*this);
  RunScan(c.start, c.end);

  ASSERT_TRUE(ended);
  ASSERT_FALSE(faultView.statuses.empty());
  EXPECT_EQ(faultView.statuses.back(), c.endText);
  if (std::string(c.endText) != "Done.") {
    for (const auto& s : faultView.statuses) EXPECT_NE(s, "Done.");
  }
  const ErrorSampleList& records = Records();
  EXPECT_EQ(records.size(), c.records);
  EXPECT_EQ(UnreadableRecords(), c.unreadable);
  // A drive that entered the measurement mode is told to leave it at every end.
  bool entered = false;
  for (const auto& e : Sent(0xDF, 0x01))
    entered = entered || (e.cdb[2] == 0 && e.outcome == simdrive::LogOutcome::kGood);
  EXPECT_EQ(LeftMeasurementModeLast(), entered);

  // No record holds the counts of more than one sample; the totals are the records'.
  const int32_t most = c.mostCounted ? c.mostCounted : Cd() ? kMaxCd : kind_ != Kind::kBd ? kMaxDvd : kMaxBd;
  int64_t total = 0;
  int32_t measured = 0;
  for (const auto& r : records) {
    if (r.Value1 == SAMPLE_UNREADABLE) continue;
    EXPECT_LE(r.Value1, most) << "at " << r.Lba;
    total += r.Value1;
    ++measured;
  }
  if (kind_ != Kind::kDvd && !records.empty()) {
    EXPECT_EQ(faultView.labels[LabelId::lblTotC10], std::to_string(total));
  }
  if (kind_ != Kind::kDvd) {
    EXPECT_EQ(sampling, measured);
  }

  // "Done.": every stretch of the range, up to its end or the end of the data, has its
  // record, measured or marked unreadable; none lies past either; the position shown
  // is the last record's.
  if (std::string(c.endText) != "Done.") return;
  ASSERT_FALSE(records.empty());
  const uint32_t rangeEnd = c.end ? c.end : Cd() ? 3000 : 16000;
  const int64_t reach = c.dataEnd ? std::min(c.dataEnd, rangeEnd) : rangeEnd;
  // A DVD window after a slip off the 16-sector grid may close a block later.
  const int64_t step = c.longestGap ? c.longestGap : Cd() ? 2 * 75 : kind_ != Kind::kBd ? 9 * 16 : 32;
  int64_t previous = c.start;
  for (const auto& r : records) {
    EXPECT_GT(r.Lba, previous) << "records in order, none twice";
    EXPECT_LE(r.Lba - previous, step) << "a stretch without a record before " << r.Lba;
    previous = r.Lba;
  }
  EXPECT_LT(previous, reach);
  EXPECT_GE(previous, reach - step - 16);
  const std::string shown = faultView.labels[LabelId::lblCurPos0];
  char hex[16];
  std::snprintf(hex, sizeof hex, "(%Xh)", static_cast<unsigned>(previous));
  if (Cd())
    EXPECT_NE(shown.find(hex), std::string::npos) << shown;
  else
    EXPECT_EQ(shown, std::to_string(previous));
}

// The shipped CD-RW, one closed session of 3000 blocks on a disc left open; the range
// Auto Detect used to give it: up to the next writable address, behind the session's
// lead-out, the next lead-in and pre-gap (3000 + 6750 + 4500 + 150).
const Keys kAppendable3000 = {{"blocks", "3000"}, {"tracks", "1:0:3000"}};
constexpr uint32_t kNextWritable3000 = 14400;
// 12,000 blocks recorded of a DVD+R or BD-R left open.
const Keys kRecorded12000 = {{"blocks", "12000"}, {"tracks", "1:0:12000"}, {"disc_status", "appendable"}};
// The full DVD+R DL with its scratch of 64 sectors at 3,600,000 (four ECC blocks), at
// the table's level elsewhere; and the same scratch 6,000 sectors before layer 0 ends.
const Keys kCleanDualLayer = {{"pi_rise", "0"}, {"pif_base", "0"}, {"pif_rise", "0"}, {"error_bursts", ""}};
const Keys kCleanDualLayerScratchBeforeTheJump = {{"pi_rise", "0"},      {"pif_base", "0"},
                                                  {"pif_rise", "0"},     {"error_bursts", ""},
                                                  {"unreadable", "2080768:64"}};
// An unreadable stretch of one sample on a CD, from 1500.
const Keys kCdScratch = {{"unreadable", "1500:40"}};
// A DVD's or BD's scratch: one ECC block, or one cluster, at 8000.
const Keys kDvdScratch = {{"unreadable", "8000:16"}};
const Keys kBdScratch = {{"unreadable", "8000:32"}};
// Drives as real ones answer: one command in 40 takes 60 ms; seeks land 10 sectors
// early.
const Keys kSlowCommands = {{"slow_every", "40"}, {"slow_ms", "60"}};
const Keys kLandingEarly = {{"measure_seek_offset", "-10"}};

// Answers one reading of the block-error counters (F3) with the sense, once the scan has
// made 50 records: mid-disc, far from the end of the data.
void SenseMidDisc(ScanFaults& t, simdrive::Sense sense) {
  t.AtRecords(50, [&t, sense] { t.InjectSense(0xF3, sense, 1); });
}

INSTANTIATE_TEST_SUITE_P(
    Scans, Faults,
    ::testing::Values(
        // ---- Start-up: the end says why, never the progress text.
        // A writer of another make does not know the measurement commands (05/20/00).
        FaultCase{"CdWriterWithoutTheMeasurementCommands", Kind::kCdWriter, {{"vendor_commands", ""}},
                  [](ScanFaults&) {}, "This drive does not support this test.", 0, 0},
        FaultCase{"CdWriterSpeedRefused", Kind::kCdWriter, {},
                  [](ScanFaults& t) { t.InjectSense(0xBB, {0x05, 0x24, 0x00}); },
                  "052400 INVALID FIELD IN CDB", 0, 0},
        FaultCase{"CdWriterSpinUpFails", Kind::kCdWriter, {},
                  [](ScanFaults& t) { t.InjectSense(0x1B, {0x04, 0x44, 0x00}); },
                  "044400 INTERNAL TARGET FAILURE", 0, 0},
        FaultCase{"CdWriterStoppedInTheWarmUp", Kind::kCdWriter, {},
                  [](ScanFaults& t) {
                    auto reads = std::make_shared<int>(0);
                    HandlerHooks::Install(0xBE, [&t, reads](simdrive::SimDrive&, const simdrive::CommandContext&)
                                                    -> std::optional<simdrive::Reply> {
                      if (++*reads == 10) t.thread->Terminate();
                      return std::nullopt;
                    });
                  },
                  "Cancelled.", 0, 0},
        FaultCase{"CdDvdRomSpeedRefused", Kind::kCdDvdRom, {},
                  [](ScanFaults& t) { t.Inject(FaultKind::kStatusOnly, 0xBB, -1, simdrive::kStatusCheckCondition); },
                  "Check condition without sense", 0, 0},
        FaultCase{"DvdSpeedRefused", Kind::kDvd, {},
                  [](ScanFaults& t) { t.Inject(FaultKind::kStatusOnly, 0xBB, -1, simdrive::kStatusBusy); },
                  "Drive busy", 0, 0},
        // A DVD writer without the block-error counters: its first reading is refused.
        FaultCase{"DvdWriterWithoutTheBlockErrorCounters", Kind::kDvd, {{"vendor_commands", "df"}},
                  [](ScanFaults&) {}, "This drive does not support this test.", 0, 0},

        // ---- In the middle: one transient answer is waited out, the scan goes on to the
        // end of the range. The disc turns on meanwhile (100 ms): the counters of the CD
        // writer's next sample took in the wait, so that sample is marked unreadable where
        // it was read, and the scan seeks there and measures on. A reading of the DVD-ROM
        // drive and of a DVD reports its own sectors: the stretch passed meanwhile is not
        // sampled, and nothing is unreadable. The BD clusters passed over are marked
        // unreadable, without an error.
        FaultCase{"CdWriterBusyOnce", Kind::kCdWriter, {},
                  [](ScanFaults& t) { t.InjectAtRecords(3, FaultKind::kBusy, 0xDF, 1); }, "Done.", 39, 1},
        FaultCase{"CdWriterBecomingReadyOnce", Kind::kCdWriter, {},
                  [](ScanFaults& t) { t.InjectAtRecords(3, FaultKind::kNotReady, 0xDF, 1); }, "Done.", 39, 1},
        // Three BUSY answers to a counter reading, after its position was read and
        // passed the jump check: the 300 ms let the pickup run 360 sectors on.
        FaultCase{"CdWriterBusyThreeTimesOnTheCounters", Kind::kCdWriter, {},
                  [](ScanFaults& t) {
                    t.BusyAtRecords(3, 3, [](const simdrive::CommandContext& c) {
                      return c.cdb[1] == 0x82 && c.cdb[2] == 5;
                    });
                  },
                  "Done.", 40, 1},
        FaultCase{"CdDvdRomBusyOnce", Kind::kCdDvdRom, {},
                  [](ScanFaults& t) { t.InjectAtRecords(3, FaultKind::kBusy, 0xF3, 1); }, "Done.", 40, 0},
        // Three in a row: the pickup runs 177 sectors on. The reading measures its own 75
        // sectors; the stretch before them is not sampled.
        FaultCase{"CdDvdRomBusyThreeTimes", Kind::kCdDvdRom, {},
                  [](ScanFaults& t) { t.InjectAtRecords(3, FaultKind::kBusy, 0xF3, 3); }, "Done.", 38, 0,
                  nullptr, {}, 0, 0, 0, /*longestGap=*/180},
        // 100 ms at 16X pass 1,082 sectors: 8 windows fewer.
        FaultCase{"DvdBusyOnce", Kind::kDvd, {},
                  [](ScanFaults& t) { t.InjectAtRecords(3, FaultKind::kBusy, 0xF3, 1); }, "Done.", 118, 0,
                  nullptr, {}, 0, 0, 0, /*longestGap=*/1100},
        FaultCase{"BdBecomingReadyOnce", Kind::kBd, {},
                  [](ScanFaults& t) { t.InjectAtRecords(3, FaultKind::kNotReady, 0xF3, 1); }, "Done.", 499, 54},
        // A drive that stays busy past the wait: the reading is given up and the seeks of
        // the skip fail the same way.
        FaultCase{"CdWriterBusyBeyondTheWait", Kind::kCdWriter, {},
                  [](ScanFaults& t) { t.InjectAtRecords(3, FaultKind::kBusy, 0xDF, -1); }, "Drive busy", 3, 0},
        FaultCase{"CdWriterStoppedWhileBusy", Kind::kCdWriter, {},
                  [](ScanFaults& t) {
                    t.AtRecords(3, [&t] {
                      t.Inject(FaultKind::kBusy, 0xDF, -1);
                      t.thread->Terminate();
                    });
                  },
                  "Cancelled.", 3, 0},
        // A unit attention: the disc changed or the drive was reset; its own sense ends it.
        FaultCase{"CdWriterUnitAttention", Kind::kCdWriter, {},
                  [](ScanFaults& t) { t.InjectAtRecords(3, FaultKind::kUnitAttention, 0xDF, 1); },
                  "062900 POWER ON, RESET, OR BUS DEVICE RESET OCCURRED", 3, 0},
        FaultCase{"CdDvdRomUnitAttention", Kind::kCdDvdRom, {},
                  [](ScanFaults& t) { t.InjectAtRecords(3, FaultKind::kUnitAttention, 0xF3, 1); },
                  "062900 POWER ON, RESET, OR BUS DEVICE RESET OCCURRED", 3, 0},
        FaultCase{"CdWriterStatusWithoutSense", Kind::kCdWriter, {},
                  [](ScanFaults& t) {
                    t.InjectAtRecords(3, FaultKind::kStatusOnly, 0xDF, -1, simdrive::kStatusCheckCondition);
                  },
                  "Check condition without sense", 3, 0},
        // The user opens the tray: every medium command, the measurement's too, reports it.
        FaultCase{"CdWriterTrayOpened", Kind::kCdWriter, {},
                  [](ScanFaults& t) { t.AtRecords(3, [&t] { t.sim->OpenTray(); }); },
                  "023A02 MEDIUM NOT PRESENT - TRAY OPEN", 3, 0},
        FaultCase{"CdDvdRomTrayOpened", Kind::kCdDvdRom, {},
                  [](ScanFaults& t) { t.AtRecords(3, [&t] { t.sim->OpenTray(); }); },
                  "023A02 MEDIUM NOT PRESENT - TRAY OPEN", 3, 0},
        // The DVD's labels, and so the tray, come at the sixth record.
        FaultCase{"DvdTrayOpened", Kind::kDvd, {},
                  [](ScanFaults& t) { t.AtRecords(3, [&t] { t.sim->OpenTray(); }); },
                  "023A02 MEDIUM NOT PRESENT - TRAY OPEN", 6, 0},

        // ---- At the end: every command fails from a reading between the last two
        // samples on. The last sample is missing, so the scan is not done.
        FaultCase{"CdWriterFailingAtTheLastSample", Kind::kCdWriter, {},
                  [](ScanFaults& t) {
                    t.AtRecords(39, [&t] {
                      // After the 39th record: the probe, one reading, then the failures.
                      Fault f;
                      f.kind = FaultKind::kTransportFailure;
                      f.atCommand = t.sim->CommandCount() + 3;
                      f.times = -1;
                      t.sim->InjectFault(f);
                    });
                  },
                  "Transport failure", 39, 0},

        // ---- The readings stop moving on.
        // A disc left open: the range runs on past its data, up to the next writable
        // address. The pickup stops at the data's last sector: the scan ends there.
        FaultCase{"CdWriterOpenDiscPastItsData", Kind::kCdWriter, {}, [](ScanFaults&) {}, "Done.", 40, 0,
                  "cdrw-disc", kAppendable3000, 0, kNextWritable3000, 3000},
        FaultCase{"CdDvdRomOpenDiscPastItsData", Kind::kCdDvdRom, {}, [](ScanFaults&) {}, "Done.", 40, 0,
                  "cdrw-disc", kAppendable3000, 0, kNextWritable3000, 3000},
        // The position freezes in the middle of the data (at 00:06:00, LBA 300). The
        // scan seeks one sample on, every 5 s, and gives up after 30 s; the sample it
        // sought first is given up.
        FaultCase{"CdWriterPositionFreezes", Kind::kCdWriter, {},
                  [](ScanFaults& t) {
                    auto frozen = std::make_shared<std::atomic<bool>>(false);
                    t.AtRecords(3, [frozen] { *frozen = true; });
                    HandlerHooks::Install(0xDF, [frozen](simdrive::SimDrive&, const simdrive::CommandContext& c)
                                                    -> std::optional<simdrive::Reply> {
                      if (!*frozen || c.cdb[1] != 0x82 || c.cdb[2] != 9 || !c.data) return std::nullopt;
                      std::fill(c.data, c.data + c.length, 0);
                      const uint8_t msf[] = {0x00, 0x06, 0x00};
                      std::copy(msf, msf + std::min<uint32_t>(3, c.length), c.data);
                      return simdrive::Reply::Good(c.length);
                    });
                  },
                  "The readings stopped at LBA 12Ch before the end of the data.", 5, 1},

        // ---- Past the end of a DVD's or BD's data: the drive answers the reading there
        // as a read, as the drive's make does. The scan ends at its last record.
        FaultCase{"DvdPastItsDataOutOfRange", Kind::kDvd, {}, [](ScanFaults&) {}, "Done.", 94, 0, nullptr,
                  kRecorded12000, 0, 20000, 12000},
        FaultCase{"DvdPastItsDataBlankCheck", Kind::kDvd, {{"past_data_sense", "blank-check"}},
                  [](ScanFaults&) {}, "Done.", 94, 0, nullptr, kRecorded12000, 0, 20000, 12000},
        FaultCase{"BdPastItsDataOutOfRange", Kind::kBd, {}, [](ScanFaults&) {}, "Done.", 374, 0, nullptr,
                  kRecorded12000, 0, 20000, 12000},
        FaultCase{"BdPastItsDataIllegalMode", Kind::kBd, {{"past_data_sense", "illegal-mode"}},
                  [](ScanFaults&) {}, "Done.", 374, 0, nullptr, kRecorded12000, 0, 20000, 12000},

        // ---- Counters that read 208 for a while after the measurement starts (2 s, at
        // 16X on a DVD 1 s: 10,800 sectors): the stretch is measured again once they
        // measure.
        FaultCase{"CdDvdRomCountersWarmingUp", Kind::kCdDvdRom, {{"measure_warmup_ms", "2000"}},
                  [](ScanFaults&) {}, "Done.", 40, 0},
        FaultCase{"DvdCountersWarmingUp", Kind::kDvd, {{"measure_warmup_ms", "1000"}}, [](ScanFaults&) {},
                  "Done.", 125, 0},
        // ... and again after the layer jump, which starts the measurement afresh. The
        // blocks the jump skips are not sampled: the window open at the jump holds the
        // blocks read on either side.
        FaultCase{"DvdDualLayerCountersWarmingUpAfterTheJump", Kind::kDvd, {{"measure_warmup_ms", "500"}},
                  [](ScanFaults&) {}, "Done.", 186, 0, "dvdplusr-dl", {}, 2086912 - 12000, 2086912 + 12000,
                  0, /*longestGap=*/400},
        // Counters warming up for 2 s, at 16X longer than the range takes to read, on a
        // DVD+R DL with a scratch: across the scratch, and across a scratch and the layer
        // jump. The blocks read while they warm up are measured again once they measure,
        // also those past the scratch: only the scratch's windows are unreadable (the
        // second scratch lies across two windows).
        FaultCase{"DvdDualLayerScratchWhileTheCountersWarmUp", Kind::kDvd,
                  {{"measure_warmup_ms", "2000"}}, [](ScanFaults&) {}, "Done.", 156, 1,
                  "dvdplusr-dl-errors-disc", kCleanDualLayer, 3590000, 3610000},
        FaultCase{"DvdDualLayerScratchAndLayerJumpWhileTheCountersWarmUp", Kind::kDvd,
                  {{"measure_warmup_ms", "2000"}}, [](ScanFaults&) {}, "Done.", 186, 2,
                  "dvdplusr-dl-errors-disc", kCleanDualLayerScratchBeforeTheJump, 2086912 - 12000,
                  2086912 + 12000, 0, /*longestGap=*/400},
        // Counters that never measure: the range is read twice, then marked, and the
        // scan says it measured nothing.
        FaultCase{"CdWriterCountersNeverMeasuring", Kind::kCdWriter, {{"measure_warmup_ms", "3600000"}},
                  [](ScanFaults&) {}, kNoSampleText, 40, 40},
        FaultCase{"DvdCountersNeverMeasuring", Kind::kDvd, {{"measure_warmup_ms", "3600000"}},
                  [](ScanFaults&) {}, kNoSampleText, 125, 125},

        // ---- The pickup slips forward 324 sectors at LBA 4000: the blocks it passes
        // over are marked, in the windows that hold them.
        FaultCase{"DvdForwardSlip", Kind::kDvd, {}, [](ScanFaults&) {}, "Done.", 125, 3, nullptr,
                  {{"track_slips", "4000:324"}}},

        // ---- One command in 40 takes 60 ms: with the polls of a fast host, several a
        // sample. The CD writer's counters take in what passes meanwhile (up to 72 sectors
        // at 16X) and its samples lie further apart; the other drives' readings report
        // their own sectors, and the stretches passed meanwhile are not sampled. Nothing
        // is unreadable but the BD's clusters passed over, which count no error.
        FaultCase{"CdWriterSlowCommands", Kind::kCdWriter, kSlowCommands, [](ScanFaults&) {}, "Done.", 30, 0,
                  nullptr, {}, 0, 0, 0, 0, /*mostCounted=*/36 * 150 / 75},
        FaultCase{"CdDvdRomSlowCommands", Kind::kCdDvdRom, kSlowCommands, [](ScanFaults&) {}, "Done.", 35, 0},
        FaultCase{"DvdSlowCommands", Kind::kDvd, kSlowCommands, [](ScanFaults&) {}, "Done.", 64, 0,
                  nullptr, {}, 0, 0, 0, /*longestGap=*/800},
        FaultCase{"BdSlowCommands", Kind::kBd, kSlowCommands, [](ScanFaults&) {}, "Done.", 499, 224},

        // ---- Seeks land 10 sectors early: the re-seek after a medium error is a landing,
        // and the error costs the one sample or block. The BD re-seeks land in the
        // cluster's scratch twice more, and give up a cluster each time.
        FaultCase{"CdWriterLandingEarlyAfterAMediumError", Kind::kCdWriter, kLandingEarly, [](ScanFaults&) {},
                  "Done.", 40, 1, nullptr, kCdScratch},
        FaultCase{"CdDvdRomLandingEarlyAfterAMediumError", Kind::kCdDvdRom, kLandingEarly, [](ScanFaults&) {},
                  "Done.", 40, 1, nullptr, kCdScratch},
        FaultCase{"DvdLandingEarlyAfterAMediumError", Kind::kDvd, kLandingEarly, [](ScanFaults&) {}, "Done.",
                  125, 1, nullptr, kDvdScratch},
        FaultCase{"BdLandingEarlyAfterAMediumError", Kind::kBd, kLandingEarly, [](ScanFaults&) {}, "Done.", 499,
                  3, nullptr, kBdScratch},

        // ---- The drive stops for 5.2 s at LBA 1500 (CD) or 8000 (DVD, BD), recalibrating.
        // A CD scan seeks one sample on after 5 s, giving that sample up; a DVD's or BD's
        // reading waits the pause out.
        FaultCase{"CdWriterPause", Kind::kCdWriter, {}, [](ScanFaults&) {}, "Done.", 39, 1, nullptr,
                  {{"pauses", "1500:5200"}}},
        FaultCase{"CdDvdRomPause", Kind::kCdDvdRom, {}, [](ScanFaults&) {}, "Done.", 39, 1, nullptr,
                  {{"pauses", "1500:5200"}}},
        FaultCase{"DvdPause", Kind::kDvd, {}, [](ScanFaults&) {}, "Done.", 125, 0, nullptr,
                  {{"pauses", "8000:5200"}}},
        FaultCase{"BdPause", Kind::kBd, {}, [](ScanFaults&) {}, "Done.", 499, 0, nullptr,
                  {{"pauses", "8000:5200"}}},

        // ---- An answer that would mean the end of the data, mid-disc: an error like any
        // other. A DVD's, a BD's and the DVD-ROM drive's reading end the scan with it; the
        // CD writer's re-seek counts it and seeks again.
        FaultCase{"DvdOutOfRangeMidDisc", Kind::kDvd, {},
                  [](ScanFaults& t) { SenseMidDisc(t, {0x05, 0x21, 0x00}); },
                  "052100 LOGICAL BLOCK ADDRESS OUT OF RANGE", 52, 0},
        FaultCase{"DvdBlankCheckMidDisc", Kind::kDvd, {}, [](ScanFaults& t) { SenseMidDisc(t, {0x08, 0x00, 0x00}); },
                  "080000 ", 52, 0},
        FaultCase{"BdIllegalModeMidDisc", Kind::kBd, {},
                  [](ScanFaults& t) { SenseMidDisc(t, {0x05, 0x64, 0x00}); },
                  "056400 ILLEGAL MODE FOR THIS TRACK", 54, 0},
        FaultCase{"CdDvdRomOutOfRangeMidDisc", Kind::kCdDvdRom, {},
                  [](ScanFaults& t) { t.AtRecords(20, [&t] { t.InjectSense(0xF3, {0x05, 0x21, 0x00}, 1); }); },
                  "052100 LOGICAL BLOCK ADDRESS OUT OF RANGE", 20, 0},
        FaultCase{"CdWriterOutOfRangeOnAReseekMidDisc", Kind::kCdWriter, {},
                  [](ScanFaults&) {
                    auto refused = std::make_shared<std::atomic<bool>>(false);
                    HandlerHooks::Install(0xDF, [refused](simdrive::SimDrive&, const simdrive::CommandContext& c)
                                                    -> std::optional<simdrive::Reply> {
                      // The first seek of the skip past the scratch.
                      if (c.cdb[1] != 0xA0 || c.cdb[4] != 0x22 || *refused) return std::nullopt;
                      *refused = true;
                      return simdrive::Reply::Check(0x05, 0x21, 0x00);
                    });
                  },
                  "Done.", 40, 1, nullptr, kCdScratch}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// Stop inside a wait: at the start, in the queries every scan begins with, and in the
// middle, while a measurement command is answered BUSY or "becoming ready" for good (the
// measurement's own commands: DF on the CD writer, F3 elsewhere; from the third record
// on). Every scan kind, every wait: the scan ends "Cancelled." within a second of
// modelled time, with the records made before the Stop and none after it.

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::kCdWriter: return "CdWriter";
    case Kind::kCdDvdRom: return "CdDvdRom";
    case Kind::kDvd: return "Dvd";
    case Kind::kDvdDualLayer: return "DvdDualLayer";
    case Kind::kBd: return "Bd";
  }
  return "?";
}

class StopInsideAWait : public ScanFaults,
                        public ::testing::WithParamInterface<std::tuple<Kind, Wait>> {
 protected:
  StopInWait stopper;
};

TEST_P(StopInsideAWait, EndsCancelledWithinASecondWithTheRecordsMadeBefore) {
  const auto [kind, wait] = GetParam();
  ASSERT_NO_FATAL_FAILURE(Use(kind, {}, nullptr, DiscKeysFor(wait), TransportFor(wait)));
  size_t statusesAtPress = 0;
  stopper.Arm(
      wait, kind == Kind::kCdWriter ? 0xDF : 0xF3,
      [this, &statusesAtPress] {
        statusesAtPress = faultView.statuses.size();
        thread->Terminate();
      },
      [this] { return Records().size(); });
  if (!AtStart(wait)) AtRecords(3, [this] { stopper.Begin(); });
  RunScan();

  ASSERT_TRUE(ended);
  ASSERT_TRUE(stopper.Pressed()) << "the scan never waited";
  EXPECT_LT(stopper.SecondsSincePress(), kStopBoundSeconds);
  // After the Stop: at most the DVD and BD scans' spindle stop, then "Cancelled.".
  ExpectCancelledAfterTheStop(faultView.statuses, statusesAtPress, "Cancelled.", {"Stoping drive ..."});
  for (const auto& s : faultView.statuses) EXPECT_NE(s, "Done.");
  EXPECT_EQ(Records().size(), stopper.CountAtPress()) << "recorded after the Stop";
  EXPECT_EQ(UnreadableRecords(), 0u);
  if (AtStart(wait)) {
    EXPECT_EQ(Records().size(), 0u);
    EXPECT_TRUE(Sent(0xDF).empty() && Sent(0xF3).empty()) << "the measurement started";
  } else {
    EXPECT_GE(Records().size(), 3u);
  }
  bool entered = false;
  for (const auto& e : Sent(0xDF, 0x01)) entered = entered || e.cdb[2] == 0;
  EXPECT_EQ(LeftMeasurementModeLast(), entered);
}

INSTANTIATE_TEST_SUITE_P(Scans, StopInsideAWait,
                         ::testing::Combine(::testing::Values(Kind::kCdWriter, Kind::kCdDvdRom, Kind::kDvd,
                                                              Kind::kDvdDualLayer, Kind::kBd),
                                            ::testing::ValuesIn(kAllWaits)),
                         [](const auto& info) {
                           return std::string(KindName(std::get<0>(info.param))) + "_" +
                                  WaitName(std::get<1>(info.param));
                         });

// ---------------------------------------------------------------------------------------
// Stop while the drive pauses: a CD scan polls a drive that stands still, less often after
// a while; a Stop 2 s into a 20 s pause ends it "Cancelled." within a fraction of a second
// of the drive's time, with the records made before the pause.

class StopWhileTheDrivePauses : public ScanFaults, public ::testing::WithParamInterface<Kind> {};

TEST_P(StopWhileTheDrivePauses, EndsCancelledWithinASecond) {
  const Kind kind = GetParam();
  ASSERT_NO_FATAL_FAILURE(Use(kind, {}, nullptr, {{"pauses", "1500:20000"}}));
  // The pickup reaches the pause just after the 20th sample (at 1499).
  auto pressAtNs = std::make_shared<std::atomic<int64_t>>(INT64_MAX);
  auto pressedNs = std::make_shared<std::atomic<int64_t>>(0);
  size_t recordsAtPress = 0;
  AtRecords(20, [pressAtNs] { *pressAtNs = platform::SimulatedNow() + 2'000'000'000; });
  HandlerHooks::Install(kind == Kind::kCdWriter ? 0xDF : 0xF3,
                        [this, pressAtNs, pressedNs, &recordsAtPress](simdrive::SimDrive&,
                                                                      const simdrive::CommandContext&)
                            -> std::optional<simdrive::Reply> {
                          const int64_t now = platform::SimulatedNow();
                          if (*pressedNs == 0 && now >= *pressAtNs) {
                            *pressedNs = now;
                            recordsAtPress = Records().size();
                            thread->Terminate();
                          }
                          return std::nullopt;
                        });
  int64_t endNs = 0;
  faultView.onStatus = [&endNs](const std::string& text) {
    if (text == "Cancelled.") endNs = platform::SimulatedNow();
  };
  RunScan();

  ASSERT_TRUE(ended);
  ASSERT_NE(*pressedNs, 0) << "the scan never reached the pause";
  EXPECT_EQ(faultView.statuses.back(), "Cancelled.");
  ASSERT_NE(endNs, 0);
  EXPECT_LT((endNs - *pressedNs) / 1e9, kStopBoundSeconds);
  EXPECT_EQ(Records().size(), recordsAtPress);
  EXPECT_EQ(recordsAtPress, 20u);
  EXPECT_EQ(UnreadableRecords(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Scans, StopWhileTheDrivePauses, ::testing::Values(Kind::kCdWriter, Kind::kCdDvdRom),
                         [](const auto& info) { return std::string(KindName(info.param)); });

}  // namespace scan_faults
