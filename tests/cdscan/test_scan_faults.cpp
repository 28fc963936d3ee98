// How every error-rate scan ends when the drive fails it: at start-up, in the middle
// or at the end of the range. Each case names the fault, where it comes, the end text
// the scan shows and the records it keeps. A scan never ends on a progress text, and
// never says "Done." after a failure.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "ScanFixture.h"
#include "StopInWait.h"

namespace {

using simdrive::Fault;
using simdrive::FaultKind;

enum class Kind { kCdWriter, kCdDvdRom, kDvd, kDvdDualLayer, kBd };

// Calls onRecords on each label write (main thread), so that a fault can come once the
// scan has made some records.
class FaultView : public StatusRecorder {
 public:
  void SetLabelText(LabelId, const std::string&) override {
    if (onRecords) onRecords();
  }
  void AddChartPoint(SeriesId, double, const std::string&, uint32_t) override {}

  std::function<void()> onRecords;
};

class ScanFaults : public CdScan {
 public:
  // What the case table reaches.
  using CdScan::Inject;
  using CdScan::InjectSense;
  using CdScan::sim;
  using CdScan::thread;

  // The drives: the CD-RW writer (C1/C2 measurement mode, 16X), the DVD-ROM drive (block-
  // error counters, 1X in the DVD unit), the DVD writer and the BD writer (block-error
  // counters, flat speed); the shipped discs, with some keys changed.
  void Use(Kind kind, const Keys& driveKeys, const Keys& discKeys = {},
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
    const char* disc = kind == Kind::kDvd            ? "dvdplusr-disc"
                       : kind == Kind::kDvdDualLayer ? "dvdplusr-dl"
                       : kind == Kind::kBd           ? "bdr-disc"
                                                     : "cdr-disc";
    UseDrive(drive, keys, disc, discKeys, transport);
  }

  // A CD scan of 0-3000 (40 samples); a DVD scan of 0-16000 in windows of 8 blocks (125
  // records); a BD scan of 0-16000 (499 clusters).
  void RunScan() {
    const bool cd = Cd();
    const float speed = kind_ == Kind::kCdWriter ? 16 : kind_ == Kind::kCdDvdRom ? 1 : 0;
    BlerScanParams p = Params(0, cd ? 3000 : 16000, speed, 8, 8);
    p.IsDvd = cd ? 0 : 1;
    p.lstDvdPiPif = &combined;
    p.lstBD = &bd;
    p.View = &faultView;
    RunWith(p);
  }

  bool Cd() const { return kind_ == Kind::kCdWriter || kind_ == Kind::kCdDvdRom; }
  size_t Records() const { return list.size() + combined.size() + bd.size(); }
  size_t UnreadableRecords() const {
    size_t n = 0;
    for (const auto* l : {&list, &combined, &bd})
      for (const auto& r : *l) n += r.Value1 == SAMPLE_UNREADABLE;
    return n;
  }

  // Runs what once the scan holds n records (on the main thread, between two commands).
  void AtRecords(size_t n, std::function<void()> what) {
    faultView.onRecords = Once([this, n] { return Records() >= n; }, std::move(what));
  }
  void InjectAtRecords(size_t n, FaultKind kind, int opcode, int times,
                       uint8_t status = simdrive::kStatusCheckCondition) {
    AtRecords(n, [this, kind, opcode, times, status] { Inject(kind, opcode, times, status); });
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
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class Faults : public ScanFaults, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(Faults, EndWithWhatHappenedAndKeepTheRecordsMade) {
  const FaultCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Use(c.kind, c.driveKeys));
  c.arm(*this);
  RunScan();

  ASSERT_TRUE(ended);
  ASSERT_FALSE(faultView.statuses.empty());
  EXPECT_EQ(faultView.statuses.back(), c.endText);
  if (std::string(c.endText) != "Done.") {
    for (const auto& s : faultView.statuses) EXPECT_NE(s, "Done.");
  }
  EXPECT_EQ(Records(), c.records);
  EXPECT_EQ(UnreadableRecords(), c.unreadable);
  // A drive that entered the measurement mode is told to leave it at every end.
  bool entered = false;
  for (const auto& e : Sent(0xDF, 0x01))
    entered = entered || (e.cdb[2] == 0 && e.outcome == simdrive::LogOutcome::kGood);
  EXPECT_EQ(LeftMeasurementModeLast(), entered);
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
        // end of the range. The disc turns on meanwhile (100 ms): the CD writer's next
        // sample covers 130 sectors, one sample fewer; the DVD's next reading is the
        // block the drive reached, its window closes on it; the BD clusters passed over
        // are recorded unreadable.
        FaultCase{"CdWriterBusyOnce", Kind::kCdWriter, {},
                  [](ScanFaults& t) { t.InjectAtRecords(3, FaultKind::kBusy, 0xDF, 1); }, "Done.", 39, 0},
        FaultCase{"CdWriterBecomingReadyOnce", Kind::kCdWriter, {},
                  [](ScanFaults& t) { t.InjectAtRecords(3, FaultKind::kNotReady, 0xDF, 1); }, "Done.", 39, 0},
        FaultCase{"CdDvdRomBusyOnce", Kind::kCdDvdRom, {},
                  [](ScanFaults& t) { t.InjectAtRecords(3, FaultKind::kBusy, 0xF3, 1); }, "Done.", 40, 0},
        FaultCase{"DvdBusyOnce", Kind::kDvd, {},
                  [](ScanFaults& t) { t.InjectAtRecords(3, FaultKind::kBusy, 0xF3, 1); }, "Done.", 118, 0},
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
                  "Transport failure", 39, 0}),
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
  ASSERT_NO_FATAL_FAILURE(Use(kind, {}, DiscKeysFor(wait), TransportFor(wait)));
  size_t statusesAtPress = 0;
  stopper.Arm(
      wait, kind == Kind::kCdWriter ? 0xDF : 0xF3,
      [this, &statusesAtPress] {
        statusesAtPress = faultView.statuses.size();
        thread->Terminate();
      },
      [this] { return Records(); });
  if (!AtStart(wait)) AtRecords(3, [this] { stopper.Begin(); });
  RunScan();

  ASSERT_TRUE(ended);
  ASSERT_TRUE(stopper.Pressed()) << "the scan never waited";
  EXPECT_LT(stopper.SecondsSincePress(), kStopBoundSeconds);
  // After the Stop: at most the DVD and BD scans' spindle stop, then "Cancelled.".
  ASSERT_GT(faultView.statuses.size(), statusesAtPress);
  for (size_t i = statusesAtPress; i < faultView.statuses.size(); ++i) {
    const std::string& shown = faultView.statuses[i];
    EXPECT_TRUE(shown == "Cancelled." || shown == "Stoping drive ...") << shown;
  }
  EXPECT_EQ(faultView.statuses.back(), "Cancelled.");
  for (const auto& s : faultView.statuses) EXPECT_NE(s, "Done.");
  EXPECT_EQ(Records(), stopper.CountAtPress()) << "recorded after the Stop";
  EXPECT_EQ(UnreadableRecords(), 0u);
  if (AtStart(wait)) {
    EXPECT_EQ(Records(), 0u);
    EXPECT_TRUE(Sent(0xDF).empty() && Sent(0xF3).empty()) << "the measurement started";
  } else {
    EXPECT_GE(Records(), 3u);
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

}  // namespace
