// The simulated drive's measurement commands, byte by byte (DFh and F3h families).
#include <gtest/gtest.h>

#include <array>
#include <initializer_list>
#include <string>
#include <vector>

#include "../transport/SimFixture.h"
#include "platform/Clock.h"
#include "simdrive/SimDrive.h"

// The file's own names, apart from the other files of its program (built as one unit).
namespace measure_commands {

struct Answer {
  uint8_t status = 0;
  uint8_t key = 0, asc = 0, ascq = 0;
  std::array<uint8_t, 128> data{};
  bool Good() const { return status == 0; }
  std::string Sense() const {
    char text[16];
    std::snprintf(text, sizeof text, "%02X/%02X/%02X", key, asc, ascq);
    return text;
  }
};

class MeasureCommands : public SimWorld {
 protected:
  void Make(const std::vector<std::pair<const char*, const char*>>& driveKeys,
            const std::vector<std::pair<const char*, const char*>>& discKeys = {}) {
    simdrive::Profile drive, disc;
    std::string error;
    ASSERT_TRUE(simdrive::Profile::Load("cdrw-drive", &drive, &error)) << error;
    ASSERT_TRUE(simdrive::Profile::Load("cdr-disc", &disc, &error)) << error;
    for (auto [k, v] : driveKeys) drive.Set(k, v);
    for (auto [k, v] : discKeys) disc.Set(k, v);
    sim = simdrive::AddDrive(drive, disc);
    ASSERT_TRUE(sim);
  }

  Answer Send(std::initializer_list<uint8_t> bytes, uint32_t length = 16) {
    uint8_t cdb[12] = {};
    size_t i = 0;
    for (uint8_t b : bytes) cdb[i++] = b;
    Answer a;
    platform::PassThroughRequest r;
    r.cdb = cdb;
    r.cdbLength = 12;
    r.direction = 1;
    r.data = a.data.data();
    r.length = length;
    const platform::PassThroughResult result = sim->Execute(r);
    a.status = result.status;
    if (result.senseLength >= 14) {
      a.key = result.sense[2] & 0x0F;
      a.asc = result.sense[12];
      a.ascq = result.sense[13];
    }
    return a;
  }

  // SET CD SPEED (BBh) with a read speed in kB/s.
  void SetSpeed(uint16_t kbs) {
    ASSERT_TRUE(Send({0xBB, 0x00, static_cast<uint8_t>(kbs >> 8), static_cast<uint8_t>(kbs), 0xFF, 0xFF}).Good());
  }
  // DF A0 to an LBA, as BCD minutes, seconds and frames.
  Answer SeekTo(int lba) {
    const int a = lba + 150;
    auto bcd = [](int v) { return static_cast<uint8_t>((v / 10) << 4 | (v % 10)); };
    return Send({0xDF, 0xA0, 0x00, bcd(a / 4500), bcd(a / 75 % 60), bcd(a % 75)});
  }
  int Position() {
    const Answer a = Send({0xDF, 0x82, 0x09}, 128);
    EXPECT_TRUE(a.Good()) << a.Sense();
    auto bin = [](uint8_t b) { return (b >> 4) * 10 + (b & 0x0F); };
    return bin(a.data[0]) * 4500 + bin(a.data[1]) * 75 + bin(a.data[2]) - 150;
  }
  std::pair<int, int> Counters() {
    const Answer a = Send({0xDF, 0x82, 0x05}, 128);
    EXPECT_TRUE(a.Good()) << a.Sense();
    return {a.data[0] << 8 | a.data[1], a.data[2] << 8 | a.data[3]};
  }
  void Wait(double seconds) { platform::AdvanceSimulatedTime(static_cast<int64_t>(seconds * 1e9)); }

  std::shared_ptr<simdrive::SimDrive> sim;
};

// ---- Which drives answer which family

struct FamilyCase {
  const char* name;
  const char* families;  // the drive profile's vendor_commands
  bool df, f3;
};

class Families : public MeasureCommands, public ::testing::WithParamInterface<FamilyCase> {};

TEST_P(Families, OnlyTheListedFamiliesAreKnown) {
  Make({{"vendor_commands", GetParam().families}, {"measure_warmup_ms", "0"}});
  const Answer df = Send({0xDF, 0x07, 0x00});
  const Answer f3 = Send({0xF3, 0x0E, 0x00, 0, 0, 0, 0, 0, 16});
  EXPECT_EQ(df.Good(), GetParam().df) << df.Sense();
  EXPECT_EQ(f3.Good(), GetParam().f3) << f3.Sense();
  if (!GetParam().df) {
    EXPECT_EQ(df.Sense(), "05/20/00");  // invalid command operation code
  }
  if (!GetParam().f3) {
    EXPECT_EQ(f3.Sense(), "05/20/00");
  }
}

INSTANTIATE_TEST_SUITE_P(Vendor, Families,
                         ::testing::Values(FamilyCase{"None", "", false, false},
                                           FamilyCase{"DfOnly", "df", true, false},
                                           FamilyCase{"F3Only", "f3", false, true},
                                           FamilyCase{"Both", "df, f3", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Sub-commands and their order

struct SubCase {
  const char* name;
  std::vector<uint8_t> cdb;
  const char* sense;  // "" = good
};

class SubCommands : public MeasureCommands, public ::testing::WithParamInterface<SubCase> {};

TEST_P(SubCommands, OutsideMeasurementMode) {
  Make({{"vendor_commands", "df, f3"}});
  const auto& c = GetParam().cdb;
  uint8_t cdb[12] = {};
  std::copy(c.begin(), c.end(), cdb);
  Answer a;
  platform::PassThroughRequest r{cdb, 12, 1, a.data.data(), 128, 0};
  const auto result = sim->Execute(r);
  a.status = result.status;
  a.key = result.sense[2] & 0x0F;
  a.asc = result.sense[12];
  a.ascq = result.sense[13];
  EXPECT_EQ(a.Good() ? std::string() : a.Sense(), GetParam().sense);
}

INSTANTIATE_TEST_SUITE_P(
    Vendor, SubCommands,
    ::testing::Values(
        // Probe and pages need the measurement running: command sequence error.
        SubCase{"ProbeNeedsMeasurement", {0xDF, 0x97, 0, 0}, "05/2C/00"},
        SubCase{"PositionNeedsMeasurement", {0xDF, 0x82, 0x09}, "05/2C/00"},
        SubCase{"CountersNeedMeasurement", {0xDF, 0x82, 0x05}, "05/2C/00"},
        SubCase{"UnknownPage", {0xDF, 0x82, 0x06}, "05/24/00"},
        SubCase{"SelectErrorRate", {0xDF, 0x07, 0x00}, ""},
        SubCase{"SelectAtip", {0xDF, 0x07, 0x01}, ""},
        SubCase{"SelectUnknownMeasurement", {0xDF, 0x07, 0x02}, "05/24/00"},
        SubCase{"LeaveWhenNotMeasuring", {0xDF, 0x01, 0x01}, ""},
        SubCase{"UnknownControl", {0xDF, 0x01, 0x02}, "05/24/00"},
        SubCase{"SeekBcd", {0xDF, 0xA0, 0, 0x12, 0x34, 0x56}, ""},
        SubCase{"SeekNotBcd", {0xDF, 0xA0, 0, 0x12, 0x3A, 0x56}, "05/24/00"},
        SubCase{"SeekSecondsOutOfRange", {0xDF, 0xA0, 0, 0x12, 0x60, 0x00}, "05/24/00"},
        SubCase{"SeekPastTheDisc", {0xDF, 0xA0, 0, 0x85, 0x00, 0x00}, "05/21/00"},
        // Not measurement commands: the flash chip's ID answers outside the measurement;
        // this drive has a media list, but neither book-type queries nor a firmware tag.
        SubCase{"FlashId", {0xDF, 0x11}, ""},
        SubCase{"BookType", {0xDF, 0x00, 0x0F, 0x00}, "05/24/00"},
        SubCase{"MediaList", {0xDF, 0x00, 0x03, 0x00}, ""},
        SubCase{"FirmwareTag", {0xF3, 0x0E, 0x02}, "05/24/00"},
        SubCase{"BdBlockErrors", {0xF3, 0x0E, 0x01, 0, 0, 0, 0, 0, 32}, "05/24/00"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MeasureCommands, ProbeAnswersWheneverMeasurementRuns) {
  Make({{"vendor_commands", "df"}});
  EXPECT_FALSE(Send({0xDF, 0x97}).Good());
  ASSERT_TRUE(Send({0xDF, 0x07, 0x00}).Good());
  ASSERT_TRUE(Send({0xDF, 0x01, 0x00}).Good());
  EXPECT_EQ(Send({0xDF, 0x07, 0x01}).Sense(), "05/2C/00");  // no change of measurement while it runs
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(Send({0xDF, 0x97}).Good());  // at once, also while warming up
  ASSERT_TRUE(Send({0xDF, 0x01, 0x01}).Good());
  EXPECT_EQ(Send({0xDF, 0x97}).Sense(), "05/2C/00");
}

TEST_F(MeasureCommands, EnteringNeedsADisc) {
  simdrive::Profile drive, disc;
  std::string error;
  ASSERT_TRUE(simdrive::Profile::Load("cdrw-drive", &drive, &error));
  disc.Set("present", "0");
  sim = simdrive::AddDrive(drive, disc);
  EXPECT_EQ(Send({0xDF, 0x01, 0x00}).Sense(), "02/3A/01");  // no disc, tray closed
  EXPECT_EQ(Send({0xF3, 0x0E, 0x00, 0, 0, 0, 0, 0, 16}).Sense(), "05/20/00");  // not an F3 drive
}

// ---- The pickup and the counters in measurement mode

TEST_F(MeasureCommands, ThePickupFollowsTheTrackAtTheSetSpeedOnlyInMeasurementMode) {
  Make({{"vendor_commands", "df"}, {"measure_warmup_ms", "0"}});
  SetSpeed(2822);  // 16X: 1200 sectors a second
  ASSERT_TRUE(Send({0xDF, 0x07, 0x00}).Good());
  ASSERT_TRUE(Send({0xDF, 0x01, 0x00}).Good());
  ASSERT_TRUE(SeekTo(45000).Good());
  EXPECT_NEAR(Position(), 45000, 1);
  Wait(2.0);
  EXPECT_NEAR(Position(), 45000 + 2400, 2);
  // Leaving measurement mode stops the pickup where it is.
  ASSERT_TRUE(Send({0xDF, 0x01, 0x01}).Good());
  const int stopped = sim->data.PickupLba();
  Wait(2.0);
  EXPECT_EQ(static_cast<int>(sim->data.PickupLba()), stopped);
  EXPECT_NEAR(stopped, 47400, 3);
}

TEST_F(MeasureCommands, ThePickupStopsAtTheEndOfTheDisc) {
  Make({{"vendor_commands", "df"}, {"measure_warmup_ms", "0"}}, {{"blocks", "3000"}, {"tracks", "1:0:3000"}});
  SetSpeed(2822);
  ASSERT_TRUE(Send({0xDF, 0x01, 0x00}).Good());
  ASSERT_TRUE(SeekTo(2000).Good());
  Wait(10.0);
  EXPECT_EQ(Position(), 2999);
}

TEST_F(MeasureCommands, CountersReportTheSectorsPassedSinceTheLastReading) {
  // 75 C1 and 15 C2 a sample: one C1 a sector, one C2 every fifth; plus a burst of
  // 150 C1 a sample over sectors 3000-3149 (300 more C1).
  Make({{"vendor_commands", "df"}, {"measure_warmup_ms", "500"}},
       {{"c1_base", "75"}, {"c2_base", "15"}, {"error_bursts", "3000:150:150:0"}});
  SetSpeed(2822);
  ASSERT_TRUE(Send({0xDF, 0x07, 0x00}).Good());
  ASSERT_TRUE(Send({0xDF, 0x01, 0x00}).Good());
  // Warming up: 208 in both counters, whatever passed.
  EXPECT_EQ(Counters(), std::make_pair(208, 208));
  Wait(0.6);
  ASSERT_TRUE(SeekTo(2000).Good());  // a seek starts the counting afresh
  const int from = Position();
  Wait(1.0);
  const int to = Position();
  const auto [c1, c2] = Counters();
  const int passed = to - from;
  EXPECT_NEAR(passed, 1200, 2);
  EXPECT_NEAR(c1, passed + 300, 2);  // the burst lies inside
  EXPECT_NEAR(c2, passed / 5, 2);
  // At once again: only the few sectors passed since.
  const auto [again1, again2] = Counters();
  EXPECT_LE(again1, 2);
  EXPECT_LE(again2, 1);
}

TEST_F(MeasureCommands, TheErrorLevelRisesTowardsTheEdge) {
  Make({{"vendor_commands", "df"}, {"measure_warmup_ms", "0"}},
       {{"c1_base", "10"}, {"c1_rise", "60"}, {"blocks", "360000"}});
  SetSpeed(2822);
  ASSERT_TRUE(Send({0xDF, 0x01, 0x00}).Good());
  auto sampleAt = [&](int lba) {
    EXPECT_TRUE(SeekTo(lba).Good());
    Counters();
    const int from = Position();
    Wait(1.0);  // 1200 sectors = 16 samples
    const int passed = Position() - from;
    return Counters().first * 75.0 / passed;
  };
  EXPECT_NEAR(sampleAt(0), 10.0, 0.5);
  EXPECT_NEAR(sampleAt(180000), 10 + 60 * 0.25, 0.5);
  EXPECT_NEAR(sampleAt(357000), 10 + 60 * 0.98, 0.8);
}

TEST_F(MeasureCommands, UnreadableRegionsFailThePagesWithAReadError) {
  Make({{"vendor_commands", "df"}, {"measure_warmup_ms", "0"}}, {{"unreadable", "5000:300"}});
  SetSpeed(2822);
  ASSERT_TRUE(Send({0xDF, 0x01, 0x00}).Good());
  ASSERT_TRUE(SeekTo(5100).Good());  // seeking there works
  EXPECT_EQ(Send({0xDF, 0x82, 0x09}, 128).Sense(), "03/11/00");
  EXPECT_EQ(Send({0xDF, 0x82, 0x05}, 128).Sense(), "03/11/00");
  ASSERT_TRUE(SeekTo(5300).Good());
  EXPECT_TRUE(Send({0xDF, 0x82, 0x09}, 128).Good());
}

TEST_F(MeasureCommands, ATrackSlipMovesThePickupOnceUntilTheNextSeek) {
  Make({{"vendor_commands", "df"}, {"measure_warmup_ms", "0"}}, {{"track_slips", "3000:-400"}});
  SetSpeed(2822);
  ASSERT_TRUE(Send({0xDF, 0x01, 0x00}).Good());
  ASSERT_TRUE(SeekTo(2900).Good());
  Wait(0.5);  // 600 sectors: passes 3000 and lands 400 back
  EXPECT_NEAR(Position(), 3100, 2);
  Wait(0.5);  // passes 3000 again without slipping
  EXPECT_NEAR(Position(), 3700, 2);
  ASSERT_TRUE(SeekTo(2900).Good());  // after a seek it slips again
  Wait(0.5);
  EXPECT_NEAR(Position(), 3100, 2);
}

// ---- Block-error counters of a DVD-ROM drive reading a CD

TEST_F(MeasureCommands, BlockErrorsGiveTheBinaryPositionAndTheCounters) {
  Make({{"vendor_commands", "f3"}, {"measure_warmup_ms", "1000"}}, {{"c1_base", "75"}, {"c2_base", "150"}});
  SetSpeed(2822);
  ASSERT_TRUE(Send({0x2B, 0, 0, 0, 0x11, 0x94}).Good());  // SEEK(10) to LBA 4500 (01:02:00)
  Answer a = Send({0xF3, 0x0E, 0x00, 0, 0, 0, 0, 0, 16});
  ASSERT_TRUE(a.Good()) << a.Sense();
  EXPECT_EQ(a.data[1], 1);  // minutes, seconds, frames as binary numbers
  EXPECT_EQ(a.data[2], 2);
  EXPECT_LE(a.data[3], 2);
  EXPECT_EQ(a.data[4] << 8 | a.data[5], 208);  // warming up
  EXPECT_EQ(a.data[6] << 8 | a.data[7], 208);
  Wait(1.0);
  a = Send({0xF3, 0x0E, 0x00, 0, 0, 0, 0, 0, 16});
  ASSERT_TRUE(a.Good());
  const int lba = a.data[1] * 4500 + a.data[2] * 75 + a.data[3] - 150;
  EXPECT_NEAR(lba, 4500 + 1200, 3);
  // The errors of the group just measured: the 75 sectors up to the position.
  EXPECT_EQ(a.data[4] << 8 | a.data[5], 75);
  EXPECT_EQ(a.data[6] << 8 | a.data[7], 150);
}

TEST_F(MeasureCommands, BlockErrorsInAnUnreadableRegionAreAReadError) {
  Make({{"vendor_commands", "f3"}, {"measure_warmup_ms", "0"}}, {{"unreadable", "4500:100"}});
  ASSERT_TRUE(Send({0x2B, 0, 0, 0, 0x11, 0x94}).Good());
  EXPECT_EQ(Send({0xF3, 0x0E, 0x00, 0, 0, 0, 0, 0, 16}).Sense(), "03/11/00");
}

TEST_F(MeasureCommands, BlockErrorsOfADvdAskedForAsABdAreRefused) {
  // The DVD and BD counters themselves are tested with the DVD and BD scans.
  simdrive::Profile drive, disc;
  std::string error;
  ASSERT_TRUE(simdrive::Profile::Load("dvdrom-drive", &drive, &error)) << error;
  ASSERT_TRUE(simdrive::Profile::Load("dvdplusr-disc", &disc, &error)) << error;
  sim = simdrive::AddDrive(drive, disc);
  EXPECT_EQ(Send({0xF3, 0x0E, 0x01, 0, 0, 0, 0, 0, 32}).Sense(), "05/24/00");
}

}  // namespace measure_commands
