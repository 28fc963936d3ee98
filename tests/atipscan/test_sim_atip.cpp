// The simulated drive's side of the ATIP/ADIP scans: the measurement's set-up, count and
// position commands, the count while writing, and the write path's parameters, formats
// and closing as the write scans use them. Sent through the drive object's commands.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "AtipFixture.h"
#include "drive/Commands.h"
#include "drive/Support.h"
#include "engine/DvdFormat.h"
#include "platform/Clock.h"

namespace {

// The three bytes a failed command leaves: sense key, additional sense code and its qualifier, all
// compared through Text so a mismatch prints readably.
struct Sense {
  uint8_t key, asc, ascq;
};
constexpr Sense kGood{0, 0, 0};

class SimAtip : public AtipScan {
 protected:
  // Takes the disc before the keys, and the disc keys before the drive keys, the reverse of
  // UseDrive's order; callers that only set disc keys leave the drive keys empty.
  void Make(const std::string& drive, const std::string& disc, const Keys& discKeys = {},
            const Keys& driveKeys = {}) {
    UseDrive(drive, driveKeys, disc, discKeys);
  }
  // The outcome of the last command as a sense (all zero when it was good).
  Sense Last() const {
    const CommandStatus* s = device->LastStatus();
    return s->outcome == kOutcomeGood ? kGood : Sense{s->senseKey, s->asc, s->ascq};
  }
  static std::string Text(Sense s) {
    char t[16];
    // Two hex digits per byte, slash separated: {0x05, 0x24, 0x00} gives "05/24/00", eight
    // characters and the terminator within the 16.
    std::snprintf(t, sizeof t, "%02X/%02X/%02X", s.key, s.asc, s.ascq);
    return t;
  }
  // The ATIP/ADIP measurement at 1X from lba, with a new count started there.
  void MeasureFrom(bool dvd, uint32_t lba) {
    // The steps run in this order: speed, measurement mode 1, control 0, the seek, and only then
    // the new count, so the count starts at the seek target.
    ASSERT_TRUE(device->SetSpeedX(false, dvd ? 2 : 1, 1, 1));
    ASSERT_TRUE(device->VendorSetMeasureMode(1));
    ASSERT_TRUE(device->VendorMeasureControl(0));
    // A DVD seek passes the address's three low bytes as they are, 0x12345 as 01 23 45; a CD seek
    // passes minutes, seconds and frames, each through ToBcd.
    if (dvd)
      ASSERT_TRUE(device->VendorSeekMsf(static_cast<uint8_t>(lba >> 16), static_cast<uint8_t>(lba >> 8),
                                        static_cast<uint8_t>(lba)));
    else
      ASSERT_TRUE(device->VendorSeekMsf(static_cast<uint8_t>(ToBcd(LbaToMin(lba))),
                                        static_cast<uint8_t>(ToBcd(LbaToSec(lba))),
                                        static_cast<uint8_t>(ToBcd(LbaToFrame(lba)))));
    ASSERT_TRUE(device->VendorAtipMode(1));
  }
  int64_t Position(bool dvd) {
    EXPECT_TRUE(device->VendorReadPosition()) << Text(Last());
    const uint8_t* r = device->ReadBuf();
    auto bin = [](uint8_t b) { return (b >> 4) * 10 + (b & 0x0F); };
    // A DVD position is the 24-bit big-endian value at the start of the read buffer.
    if (dvd) return device->GetBe24(0);
    // A CD position is three BCD bytes, 4500 frames a minute and 75 a second, less 150: 00 42 00
    // gives 42 * 75 - 150 = 3000, and 00 01 25 gives 75 + 25 - 150 = -50, so a landing before LBA
    // 0 reads as negative.
    return bin(r[0]) * 4500 + bin(r[1]) * 75 + bin(r[2]) - 150;
  }
  struct Counts {
    int errors, continuous, units;
  };
  Counts ReadCounts() {
    EXPECT_TRUE(device->VendorReadErrorCounts()) << Text(Last());
    const uint8_t* r = device->ReadBuf();
    // Errors and continuous errors are single bytes at offsets 5 and 12, so neither can pass 255;
    // units are the big-endian 16-bit value at offsets 6 and 7.
    return {r[5], r[12], device->GetBe16(6)};
  }
  // Test sectors written at the next writable address; false when the drive refused them.
  bool WriteAtNext(int blocks) {
    // The write's address comes from the drive's own next writable address, narrowed to 32 bits,
    // and the pattern is filled for that same address; blocks are 2048 bytes.
    const int64_t nwa = device->NextWritableAddressLast();
    device->FillWritePattern(kPatternCd, 0, blocks, static_cast<int>(nwa), true, false);
    return device->Write10(false, static_cast<uint32_t>(nwa), static_cast<uint16_t>(blocks), 2048);
  }
};

// ---- Set-up and the count

struct CommandCase {
  const char* name;
  const char* disc;
  // Empty when the case needs no earlier command.
  std::function<bool(AtapiDevice&)> before;  // commands that must succeed first
  std::function<bool(AtapiDevice&)> command;
  // The command must return true exactly when this key is zero.
  Sense expected;
};

class AtipCommands : public SimAtip, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(AtipCommands, AnswerAsTheMeasurementStands) {
  const CommandCase& c = GetParam();
  Make("cdrw-drive", c.disc);
  if (c.before) {
    // A failing set-up command reports its own sense, so it is not mistaken for the command under
    // test.
    ASSERT_TRUE(c.before(*device)) << Text(Last());
  }
  EXPECT_EQ(c.command(*device), c.expected.key == 0);
  EXPECT_EQ(Text(Last()), Text(c.expected));
}

// Measurement mode 0 with control 0; the NewCountInTheC1C2Measurement case expects a new ATIP
// count in this mode to be refused with 05/2C/00.
bool C1Measurement(AtapiDevice& d) { return d.VendorSetMeasureMode(0) && d.VendorMeasureControl(0); }

// Set-up takes only the arguments (1, 0), others 05/24/00; without a disc 02/3A/01; counts are
// refused until a new count has begun, and the position is refused outside measurement mode even
// once counting.
INSTANTIATE_TEST_SUITE_P(
    Sim, AtipCommands,
    ::testing::Values(
        CommandCase{"SetupWithItsCode", "cdr-blank", {}, [](AtapiDevice& d) { return d.VendorMeasureSetup(1, 0); }, kGood},
        CommandCase{"SetupWithAnotherCode", "cdr-blank", {}, [](AtapiDevice& d) { return d.VendorMeasureSetup(2, 0); },
                    {0x05, 0x24, 0x00}},
        CommandCase{"SetupWithASecondParameter", "cdr-blank", {},
                    [](AtapiDevice& d) { return d.VendorMeasureSetup(1, 1); }, {0x05, 0x24, 0x00}},
        CommandCase{"SetupWithoutADisc", "no-disc", {}, [](AtapiDevice& d) { return d.VendorMeasureSetup(1, 0); },
                    {0x02, 0x3A, 0x01}},
        CommandCase{"NewCount", "cdr-blank", {}, [](AtapiDevice& d) { return d.VendorAtipMode(1); }, kGood},
        CommandCase{"NewCountOfAnotherKind", "cdr-blank", {}, [](AtapiDevice& d) { return d.VendorAtipMode(0); },
                    {0x05, 0x24, 0x00}},
        CommandCase{"NewCountInTheC1C2Measurement", "cdr-disc", C1Measurement,
                    [](AtapiDevice& d) { return d.VendorAtipMode(1); }, {0x05, 0x2C, 0x00}},
        CommandCase{"NewCountWithoutADisc", "no-disc", {}, [](AtapiDevice& d) { return d.VendorAtipMode(1); },
                    {0x02, 0x3A, 0x01}},
        CommandCase{"CountsWithoutACount", "cdr-blank", {},
                    [](AtapiDevice& d) { return d.VendorReadErrorCounts(); }, {0x05, 0x2C, 0x00}},
        CommandCase{"CountsOutsideMeasurementOnceCounting", "cdr-blank",
                    [](AtapiDevice& d) { return d.VendorAtipMode(1); },
                    [](AtapiDevice& d) { return d.VendorReadErrorCounts(); }, kGood},
        CommandCase{"PositionOutsideMeasurement", "cdr-blank", [](AtapiDevice& d) { return d.VendorAtipMode(1); },
                    [](AtapiDevice& d) { return d.VendorReadPosition(); }, {0x05, 0x2C, 0x00}}),
    CaseName{});

struct CountCase {
  const char* name;
  bool dvd;
  Keys discKeys;
  uint32_t from;
  double seconds;  // of following the track at 1X
  // Only the DVD bounds use it; CD cases pass 1.
  int unitsPerSector;
  double errorShare, continuousShare;  // of the units
};

class CountReadings : public SimAtip, public ::testing::WithParamInterface<CountCase> {};

TEST_P(CountReadings, CountTheUnitsAndErrorsTheMeasurementPassedSinceTheNewCount) {
  const CountCase& c = GetParam();
  if (c.dvd)
    Make("dvd-writer", "dvdplusr-blank", c.discKeys);
  else
    Make("cdrw-drive", "cdr-blank", c.discKeys);
  MeasureFrom(c.dvd, c.from);
  // Modelled seconds become nanoseconds: 0.05 s is 50,000,000.
  platform::AdvanceSimulatedTime(static_cast<int64_t>(c.seconds * 1e9));
  const int64_t position = Position(c.dvd);
  const Counts n = ReadCounts();

  // The count covers the sectors from the seek up to the position, or one more.
  const int64_t sectors = position - c.from;
  // At 1X a CD passes 75 sectors a second and a DVD 1,385,000 bytes over 2048-byte sectors, about
  // 676.3: 2 s of CD gives 150 sectors, 0.05 s of DVD about 34, each within 2.
  EXPECT_NEAR(sectors, c.seconds * (c.dvd ? 1385000.0 / 2048 : 75), 2);
  // A CD reading has no unit count, so its error shares are taken over the sectors themselves.
  const int units = c.dvd ? n.units : static_cast<int>(sectors);
  if (c.dvd) {
    // Units lie between the sectors passed and one more sector: 34 sectors at 13 gives 442 to 455.
    EXPECT_GE(n.units, sectors * c.unitsPerSector);
    EXPECT_LE(n.units, (sectors + 1) * c.unitsPerSector);
  } else {
    EXPECT_EQ(n.units, 0) << "a CD reading carries no unit count";
  }
  // The expectation stops at 255 as the byte does: CdCountsStopAt255 passes 300 sectors at share
  // 1, expecting 255. A DVD may be off by one sector's share plus one, a CD by 2.
  EXPECT_NEAR(n.errors, std::min(255.0, units * c.errorShare), c.dvd ? c.unitsPerSector * c.errorShare + 1 : 2);
  EXPECT_NEAR(n.continuous, std::min(255.0, units * c.continuousShare),
              c.dvd ? c.unitsPerSector * c.continuousShare + 1 : 2);

  // A new count starts from nothing.
  ASSERT_TRUE(device->VendorAtipMode(1));
  const Counts fresh = ReadCounts();
  EXPECT_EQ(fresh.errors, 0);
  EXPECT_EQ(fresh.continuous, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Sim, CountReadings,
    ::testing::Values(
        CountCase{"CdLevels", false, {{"atip_base", "8"}, {"atip_cont_base", "4"}}, 1000, 2, 1, 0.08, 0.04},
        // A burst of 40 % errors and 20 % continuous ones over the sectors counted.
        CountCase{"CdBurst", false, {{"atip_bursts", "900:1000:40:20"}}, 1000, 2, 1, 0.4, 0.2},
        // 300 sectors with every ATIP frame wrong: the count stops at 255.
        CountCase{"CdCountsStopAt255", false, {{"atip_base", "100"}}, 1000, 4, 1, 1, 0},
        CountCase{"DvdLevels", true, {{"atip_base", "2"}, {"atip_cont_base", "1"}}, 0x10000, 0.05, 13, 0.02, 0.01},
        CountCase{"DvdUnitsPerSector", true, {{"atip_base", "10"}, {"adip_units_per_sector", "4"}}, 0x10000, 0.05,
                  4, 0.1, 0}),
    CaseName{});

TEST_F(SimAtip, TheShippedErrorDiscsReadWorseInTheirBurstThanAtTheirStart) {
  struct {
    const char* drive;
    const char* disc;
    bool dvd;
    uint32_t burst;
  } cases[] = {{"cdrw-drive", "cdr-atip-errors-blank", false, 180000},
               {"dvd-writer", "dvdplusr-adip-errors-blank", true, 1150000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.disc);
    // Each case starts on a fresh simulated drive, so the previous disc and measurement state do
    // not carry over.
    simdrive::RemoveAllDrives();
    Make(c.drive, c.disc);
    int errors[2];
    // The first window starts at LBA 0, the second at the disc's burst address; control 1 ends
    // each window before the next MeasureFrom sends control 0 again.
    for (int i = 0; i < 2; ++i) {
      MeasureFrom(c.dvd, i == 0 ? 0 : c.burst);
      platform::AdvanceSimulatedTime(c.dvd ? 20'000'000 : 1'000'000'000);  // about 13 and 75 sectors
      errors[i] = ReadCounts().errors;
      ASSERT_TRUE(device->VendorMeasureControl(1));
    }
    EXPECT_GT(errors[1], errors[0]);
    EXPECT_GT(errors[1], 0);
  }
}

TEST_F(SimAtip, TheSeekLandsWhereTheProfileSaysAndAnAdipPositionIsItsAddress) {
  struct {
    bool dvd;
    const char* offset;
    uint32_t target;
    // The landing is the target plus the drive's measure_seek_offset: 3000 - 50 = 2950, and 0 - 50
    // = -50 before the start of the disc.
    int64_t landing;
  } cases[] = {{false, "0", 3000, 3000}, {false, "-50", 3000, 2950}, {false, "-50", 0, -50},
               {true, "0", 0x12345, 0x12345}, {true, "-16", 0x12345, 0x12335}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.target) + " " + c.offset);
    simdrive::RemoveAllDrives();
    Make(c.dvd ? "dvd-writer" : "cdrw-drive", c.dvd ? "dvdplusr-blank" : "cdr-blank", {},
         {{"measure_seek_offset", c.offset}});
    MeasureFrom(c.dvd, c.target);
    EXPECT_EQ(Position(c.dvd), c.landing);
  }
}

TEST_F(SimAtip, TheMeasurementReachesTheWholeRecordableArea) {
  // Nothing is recorded on a blank DVD+R, yet the ADIP measurement's seek reaches the
  // last block of its recordable area, and no further.
  Make("dvd-writer", "dvdplusr-blank");
  ASSERT_TRUE(device->VendorSetMeasureMode(1));
  // The test takes 2295104 as the blank DVD+R's recordable block count.
  const uint32_t last = 2295104 - 1;
  EXPECT_TRUE(device->VendorSeekMsf(static_cast<uint8_t>(last >> 16), static_cast<uint8_t>(last >> 8),
                                    static_cast<uint8_t>(last)));
  EXPECT_FALSE(device->VendorSeekMsf(static_cast<uint8_t>((last + 1) >> 16),
                                     static_cast<uint8_t>((last + 1) >> 8), static_cast<uint8_t>(last + 1)));
  // The seek one block past the end is refused with this sense.
  EXPECT_EQ(Text(Last()), "05/21/00");
}

TEST_F(SimAtip, TheCountRunsOverTheSectorsTheDriveWrites) {
  // Outside measurement mode a new count takes the sectors written after it, 96: at
  // 12.5 % and 6.25 % 12 and 6 errors on the CD-R, 156 and 78 of the DVD+R's 13 units
  // a sector.
  for (const bool dvd : {false, true}) {
    SCOPED_TRACE(dvd ? "DVD" : "CD");
    simdrive::RemoveAllDrives();
    Make(dvd ? "dvd-writer" : "cdrw-drive", dvd ? "dvdplusr-blank" : "cdr-blank",
         {{"atip_base", "12.5"}, {"atip_cont_base", "6.25"}});
    // These 32 blocks precede the new count and must not appear in it; the three writes after it
    // make the 96.
    ASSERT_TRUE(WriteAtNext(32)) << "written before the count";
    ASSERT_TRUE(device->VendorAtipMode(1));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(WriteAtNext(32)) << Text(Last());
    const Counts n = ReadCounts();
    // A CD count carries no units, as in the measurement readings.
    EXPECT_EQ(n.units, dvd ? 96 * 13 : 0);
    EXPECT_EQ(n.errors, dvd ? 156 : 12);
    EXPECT_EQ(n.continuous, dvd ? 78 : 6);
    // A second new count restarts the errors at zero even after written sectors.
    ASSERT_TRUE(device->VendorAtipMode(1));
    EXPECT_EQ(ReadCounts().errors, 0);
  }
}

// ---- The write path

struct ParametersCase {
  const char* name;
  const char* disc;
  int preset;
  Sense expected;
};

class WriteParameterChecks : public SimAtip, public ::testing::WithParamInterface<ParametersCase> {};

// Every case uses the DVD writer, CD discs included; the write's outcome and sense depend on the
// write mode preset and the disc.
TEST_P(WriteParameterChecks, ASequentialWriteNeedsParametersTheDiscTakes) {
  const ParametersCase& c = GetParam();
  Make("dvd-writer", c.disc);
  const int64_t nwa = device->NextWritableAddressLast();
  ASSERT_TRUE(device->SetWriteMode(c.preset, false, 32, 150));
  EXPECT_EQ(WriteAtNext(32), c.expected.key == 0);
  EXPECT_EQ(Text(Last()), Text(c.expected));
  // The next writable address moves on by the 32 blocks only when the write succeeded, and stays
  // where it was on a refusal.
  EXPECT_EQ(device->NextWritableAddressLast(), c.expected.key == 0 ? nwa + 32 : nwa);
}

INSTANTIATE_TEST_SUITE_P(
    Sim, WriteParameterChecks,
    ::testing::Values(
        ParametersCase{"CdTrackAtOnceMode2Form1", "cdr-blank", 7, kGood},
        ParametersCase{"CdTrackAtOnceMode1", "cdr-blank", 1, kGood},
        ParametersCase{"CdFixedPackets", "cdr-blank", 0, kGood},
        ParametersCase{"CdSessionAtOnceWithoutCueSheet", "cdr-blank", 9, {0x05, 0x2C, 0x00}},
        ParametersCase{"CdMode2Blocks", "cdr-blank", 3, {0x05, 0x64, 0x00}},
        ParametersCase{"CdRawBlocks", "cdr-blank", 8, {0x05, 0x64, 0x00}},
        ParametersCase{"DvdMinusRIncremental", "dvdr-blank", 12, kGood},
        ParametersCase{"DvdMinusRTrackAtOnce", "dvdr-blank", 7, {0x05, 0x64, 0x00}},
        ParametersCase{"DvdMinusRDiscAtOnceWithoutReservation", "dvdr-blank", 9, {0x05, 0x2C, 0x00}},
        ParametersCase{"DvdPlusRAnyWriteType", "dvdplusr-blank", 7, kGood}),
    CaseName{});

TEST_F(SimAtip, AFormatThatFailsReportsItOnceAndLeavesTheDiscAsItWas) {
  // format_fails is a disc key and format_quick_ms a drive key, so the format takes 2 s of
  // modelled time and then fails.
  Make("dvd-writer", "dvdplusrw-unformatted", {{"format_fails", "1"}}, {{"format_quick_ms", "2000"}});
  auto list = [this](bool immediate) {
    uint8_t* w = device->WriteBuf();
    std::memset(w, 0, 12);
    // FORMAT UNIT's list header: 0x80 sets the FOV bit and 0x82 adds the immediate bit; byte 3 is
    // the descriptor length 8, and the format type sits in the upper six bits of byte 8, hence the
    // shift of 26h.
    w[1] = immediate ? 0x82 : 0x80;
    w[3] = 8;
    w[8] = 0x26 << 2;
    return device->FormatUnit(false, 12);
  };
  ASSERT_TRUE(list(true));
  // While the immediate format runs, TEST UNIT READY reports 02/04/04.
  EXPECT_FALSE(device->TestUnitReady());
  EXPECT_EQ(Text(Last()), "02/04/04");
  platform::AdvanceSimulatedTime(2'000'000'000);
  EXPECT_FALSE(device->TestUnitReady());
  // After the format's 2 s the failure is reported as 03/31/01.
  EXPECT_EQ(Text(Last()), "03/31/01");
  EXPECT_TRUE(device->TestUnitReady()) << "reported once";
  // The failed format does not make the disc randomly writable.
  EXPECT_FALSE(sim->data.RandomWritable());

  // Not immediate: the command itself takes the time and fails.
  const double before = Now();
  EXPECT_FALSE(list(false));
  EXPECT_EQ(Text(Last()), "03/31/01");
  // Without the immediate bit the command itself lasts the full 2 s of modelled time.
  EXPECT_GE(Now() - before, 2.0);
  EXPECT_FALSE(sim->data.RandomWritable());
}

TEST_F(SimAtip, TheQuickFormatsOfADvdMinusRwLeaveItWritableAtItsStart) {
  struct {
    const char* disc;
    std::function<bool(AtapiDevice&)> format;
    // The next writable address after the format; -1 where the full format leaves no writable
    // address.
    int64_t nwa;
    bool complete;
  } cases[] = {
      {"dvdrw-unformatted", [](AtapiDevice& d) { return FormatDvdRw(d, {}, {}); }, 0, false},
      {"dvdrw-formatted", [](AtapiDevice& d) { return d.QuickFormatDvdRw(); }, 0, false},
      // A full format (type 10h) leaves a complete disc.
      {"dvdrw-unformatted",
       [](AtapiDevice& d) {
         uint8_t* w = d.WriteBuf();
         std::memset(w, 0, 12);
         w[1] = 0x80;
         w[3] = 8;
         w[8] = 0x10 << 2;
         return d.FormatUnit(false, 12);
       },
       -1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.disc);
    simdrive::RemoveAllDrives();
    // Quick and full formats each take 1 s of modelled time here.
    Make("dvd-writer", c.disc, {}, {{"format_quick_ms", "1000"}, {"format_full_ms", "1000"}});
    ASSERT_TRUE(c.format(*device)) << Text(Last());
    // Only the full format, type 10h, leaves a complete disc; both quick formats leave it writable
    // from block 0.
    EXPECT_EQ(device->DiscIsComplete(), c.complete);
    EXPECT_EQ(device->NextWritableAddressLast(), c.nwa);
  }
}

}  // namespace
