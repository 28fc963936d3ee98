// The simulated drive's block-error counters of DVD and BD media (F3 0E), byte by byte.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "../transport/SimFixture.h"
#include "platform/Clock.h"
#include "simdrive/SimDrive.h"

namespace {

struct Answer {
  uint8_t status = 0;
  uint8_t key = 0, asc = 0, ascq = 0;
  std::array<uint8_t, 16> data{};
  int64_t ns = 0;  // modelled time the command took
  bool Good() const { return status == 0; }
  std::string Sense() const {
    char text[16];
    std::snprintf(text, sizeof text, "%02X/%02X/%02X", key, asc, ascq);
    return text;
  }
  uint32_t Lba() const {
    return static_cast<uint32_t>(data[0]) << 24 | data[1] << 16 | data[2] << 8 | data[3];
  }
  int First() const { return data[4] << 8 | data[5]; }
  int Second() const { return data[6] << 8 | data[7]; }
};

using Keys = std::vector<std::pair<std::string, std::string>>;

class BlockErrorCounters : public SimWorld {
 protected:
  void Make(const std::string& driveName, const std::string& discName, const Keys& discKeys = {},
            const Keys& driveKeys = {{"measure_warmup_ms", "0"}}) {
    simdrive::Profile drive, disc;
    std::string error;
    ASSERT_TRUE(simdrive::Profile::Load(driveName, &drive, &error)) << error;
    ASSERT_TRUE(simdrive::Profile::Load(discName, &disc, &error)) << error;
    for (const auto& [k, v] : driveKeys) drive.Set(k, v);
    for (const auto& [k, v] : discKeys) disc.Set(k, v);
    sim = simdrive::AddDrive(drive, disc);
    ASSERT_TRUE(sim);
  }

  Answer Send(std::initializer_list<uint8_t> bytes) {
    uint8_t cdb[12] = {};
    size_t i = 0;
    for (uint8_t b : bytes) cdb[i++] = b;
    Answer a;
    platform::PassThroughRequest r;
    r.cdb = cdb;
    r.cdbLength = 12;
    r.direction = 1;
    r.data = a.data.data();
    r.length = 16;
    const int64_t before = platform::SimulatedNow();
    const platform::PassThroughResult result = sim->Execute(r);
    a.ns = platform::SimulatedNow() - before;
    a.status = result.status;
    if (result.senseLength >= 14) {
      a.key = result.sense[2] & 0x0F;
      a.asc = result.sense[12];
      a.ascq = result.sense[13];
    }
    return a;
  }
  Answer Dvd() { return Send({0xF3, 0x0E, 0x00, 0, 0, 0, 0, 0, 16}); }
  Answer Bd() { return Send({0xF3, 0x0E, 0x01, 0, 0, 0, 0, 0, 32}); }
  Answer Seek(uint32_t lba) {  // SEEK(10)
    return Send({0x2B, 0, static_cast<uint8_t>(lba >> 24), static_cast<uint8_t>(lba >> 16),
                 static_cast<uint8_t>(lba >> 8), static_cast<uint8_t>(lba)});
  }

  std::shared_ptr<simdrive::SimDrive> sim;
};

TEST_F(BlockErrorCounters, DvdReportsEachEccBlockFromTheSeekTargetWithItsLevels) {
  // 3 PI and 1 PIF per block, 40 PI and 2 PIF more over the two blocks from 1600.
  Make("dvd-writer", "dvdplusr-disc",
       {{"pi_base", "3"}, {"pif_base", "1"}, {"error_bursts", "1600:32:40:2"}});
  ASSERT_TRUE(Seek(1504).Good());
  for (uint32_t lba = 1504; lba < 1700; lba += 16) {
    const Answer a = Dvd();
    ASSERT_TRUE(a.Good()) << a.Sense();
    EXPECT_EQ(a.Lba(), lba);
    const bool burst = lba == 1600 || lba == 1616;
    EXPECT_EQ(a.First(), burst ? 43 : 3) << lba;
    EXPECT_EQ(a.Second(), burst ? 3 : 1) << lba;
  }
}

struct FamilyCase {
  const char* name;
  const char* disc;
  std::vector<uint8_t> cdb;
  const char* sense;  // "" = good
};

class Families : public BlockErrorCounters, public ::testing::WithParamInterface<FamilyCase> {};

TEST_P(Families, TheFamilyAndGroupSizeMustMatchTheDisc) {
  Make("bd-writer", GetParam().disc);
  const auto& c = GetParam().cdb;
  const Answer a = Send({c[0], c[1], c[2], 0, 0, 0, 0, 0, c[3]});
  EXPECT_EQ(a.Good() ? std::string() : a.Sense(), GetParam().sense);
}

INSTANTIATE_TEST_SUITE_P(
    Counters, Families,
    ::testing::Values(FamilyCase{"DvdGroupsOf16", "dvdplusr-disc", {0xF3, 0x0E, 0, 16}, ""},
                      FamilyCase{"DvdAskedAsBd", "dvdplusr-disc", {0xF3, 0x0E, 1, 32}, "05/24/00"},
                      FamilyCase{"DvdGroupsOf32", "dvdplusr-disc", {0xF3, 0x0E, 0, 32}, "05/24/00"},
                      FamilyCase{"BdGroupsOf32", "bdr-disc", {0xF3, 0x0E, 1, 32}, ""},
                      FamilyCase{"BdAskedAsDvd", "bdr-disc", {0xF3, 0x0E, 0, 16}, "05/24/00"},
                      FamilyCase{"BdGroupsOf16", "bdr-disc", {0xF3, 0x0E, 1, 16}, "05/24/00"},
                      FamilyCase{"FirmwareTag", "bdr-disc", {0xF3, 0x0E, 2, 0}, "05/24/00"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BlockErrorCounters, AReadingWaitsForTheDiscAndASlowHostMissesGroups) {
  Make("dvd-writer", "dvdplusr-disc", {}, {{"measure_warmup_ms", "0"}, {"read_mode_dvd", "clv"}});
  ASSERT_TRUE(Send({0xBB, 0, 0x15, 0xA4, 0xFF, 0xFF}).Good());  // SET CD SPEED 5540 kB/s: 4X
  ASSERT_TRUE(Seek(32000).Good());
  // At 4X an ECC block passes in 16 / (4 x 1385000 / 2048) s.
  const double blockNs = 16 / (4 * 1385000.0 / 2048) * 1e9;
  int64_t took = 0;
  for (uint32_t lba = 32000; lba < 32000 + 10 * 16; lba += 16) {
    const Answer a = Dvd();
    ASSERT_TRUE(a.Good()) << a.Sense();
    EXPECT_EQ(a.Lba(), lba);
    took += a.ns;
  }
  EXPECT_NEAR(static_cast<double>(took), 10 * blockNs, 0.5e6);
  // 100 ms later the pickup is some 17 blocks on: the reading reports the latest block
  // it has passed, at once.
  platform::AdvanceSimulatedTime(100'000'000);
  const Answer late = Dvd();
  ASSERT_TRUE(late.Good());
  EXPECT_EQ((late.Lba() - 32000) % 16, 0u);
  EXPECT_GE(late.Lba(), 32000 + 9 * 16 + 16 * 16u);
  EXPECT_LT(late.ns, 1'000'000);
}

TEST_F(BlockErrorCounters, ASeekToTheSectorUnderThePickupStartsTheGroupsThere) {
  Make("dvd-writer", "dvdplusr-disc");
  ASSERT_TRUE(Seek(4000).Good());
  ASSERT_EQ(Dvd().Lba(), 4000u);  // the pickup now stands at 4016
  ASSERT_TRUE(Seek(4016).Good());
  EXPECT_EQ(Dvd().Lba(), 4016u);
  ASSERT_TRUE(Seek(4016).Good());
  EXPECT_EQ(Dvd().Lba(), 4016u);  // again, not 4032
}

TEST_F(BlockErrorCounters, UnreadableAndUnmeasuredGroups) {
  // Blocks touching 2000-2009 are unreadable, those touching 2100-2100 read 208.
  Make("bd-writer", "dvdplusr-disc",
       {{"pi_base", "4"}, {"unreadable", "2000:10"}, {"unmeasured", "2100:1"}, {"blocks", "2240"},
        {"tracks", "1:0:2240"}, {"capacity", "2240"}});
  ASSERT_TRUE(Seek(1984).Good());
  EXPECT_EQ(Dvd().First(), 4);                // 1984
  EXPECT_EQ(Dvd().Sense(), "03/11/00");       // 2000
  Answer a = Dvd();                           // 2016: the reading after goes on
  EXPECT_EQ(a.Lba(), 2016u);
  EXPECT_EQ(a.First(), 4);
  ASSERT_TRUE(Seek(2096).Good());
  a = Dvd();
  EXPECT_EQ(a.Lba(), 2096u);
  EXPECT_EQ(a.First(), 208);
  EXPECT_EQ(a.Second(), 208);
  EXPECT_EQ(Dvd().First(), 4);  // 2112
}

// Past the recorded data there is nothing to measure: the drive answers the measurement
// as it answers a read there, with the sense its profile gives (drives differ).
struct PastDataCase {
  const char* name;
  const char* drive;
  const char* disc;
  const char* sense;  // past_data_sense; null: the default
  uint8_t size;       // group size: 16 DVD, 32 BD
  const char* expected;
};

class PastTheData : public BlockErrorCounters, public ::testing::WithParamInterface<PastDataCase> {};

TEST_P(PastTheData, AnswersTheMeasurementAsARead) {
  const PastDataCase& c = GetParam();
  // 12,000 blocks recorded on a disc that holds far more.
  Keys drive = {{"measure_warmup_ms", "0"}};
  if (c.sense) drive.push_back({"past_data_sense", c.sense});
  Make(c.drive, c.disc, {{"blocks", "12000"}, {"tracks", "1:0:12000"}, {"disc_status", "appendable"}},
       drive);
  ASSERT_TRUE(Seek(12000 - 2 * c.size).Good());
  for (uint32_t lba = 12000 - 2 * c.size; lba < 12000; lba += c.size) {
    const Answer a = c.size == 16 ? Dvd() : Bd();
    ASSERT_TRUE(a.Good()) << a.Sense();
    EXPECT_EQ(a.Lba(), lba);
  }
  // The group after the last recorded one, and a read there, answer alike.
  EXPECT_EQ((c.size == 16 ? Dvd() : Bd()).Sense(), c.expected);
  EXPECT_EQ(Send({0x28, 0, 0, 0, 0x2E, 0xE0, 0, 0, 1, 0}).Sense(), c.expected);  // READ(10) of 12000
}

INSTANTIATE_TEST_SUITE_P(
    Sim, PastTheData,
    ::testing::Values(PastDataCase{"DvdOutOfRange", "dvd-writer", "dvdplusr-disc", nullptr, 16, "05/21/00"},
                      PastDataCase{"DvdBlankCheck", "dvd-writer", "dvdplusr-disc", "blank-check", 16, "08/00/00"},
                      PastDataCase{"BdOutOfRange", "bd-writer", "bdr-disc", nullptr, 32, "05/21/00"},
                      PastDataCase{"BdBlankCheck", "bd-writer", "bdr-disc", "blank-check", 32, "08/00/00"},
                      PastDataCase{"BdIllegalMode", "bd-writer", "bdr-disc", "illegal-mode", 32, "05/64/00"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BlockErrorCounters, BdReportsAll32BitsOfTheClusterLba) {
  Make("bd-writer", "bdr-dl-errors-disc");
  ASSERT_TRUE(Seek(16777216 - 64).Good());
  for (uint32_t lba = 16777216 - 64; lba <= 16777216 + 64; lba += 32) {
    const Answer a = Bd();
    ASSERT_TRUE(a.Good()) << a.Sense();
    EXPECT_EQ(a.Lba(), lba);
  }
}

TEST_F(BlockErrorCounters, APickupThatSlipsStartsItsGroupsWhereItLands) {
  // At 3210 the pickup lands 30 sectors on, at 3240: groups go on from there.
  Make("bd-writer", "bdr-disc", {{"ldc_base", "6"}, {"track_slips", "3210:30"}});
  ASSERT_TRUE(Seek(3136).Good());
  EXPECT_EQ(Bd().Lba(), 3136u);
  EXPECT_EQ(Bd().Lba(), 3168u);
  const Answer a = Bd();  // waiting for 3200-3231, the pickup slipped
  EXPECT_EQ(a.Lba(), 3240u);
  EXPECT_EQ(a.First(), 6);
  EXPECT_EQ(Bd().Lba(), 3272u);
}

// The counters warm up for a second of the disc passing under the pickup, whichever
// clock runs. On the real clock nothing waits for a reading's modelled wait, so a host
// that asks at once sees the pickup run ahead: the warm-up must end by the pickup's time
// too, not after a second of the host's, when the whole disc may have passed.
//
// On the real clock a host slower than the disc (a busy machine) misses groups, and how
// many depends on the load. The checks there hold for any host: each group missed is one
// the disc carried past while the host was away, as the host's own clock measured.
class WarmUpClock : public BlockErrorCounters, public ::testing::WithParamInterface<bool> {};

TEST_P(WarmUpClock, TheCountersWarmUpForASecondOfTheDiscPassing) {
  const bool simulated = GetParam();
  platform::UseSimulatedTime(simulated);
  Make("dvd-writer", "dvdplusr-disc", {{"pi_base", "3"}},
       {{"measure_warmup_ms", "1000"}, {"read_mode_dvd", "clv"}});
  ASSERT_TRUE(Send({0xBB, 0, 0x15, 0xA4, 0xFF, 0xFF}).Good());  // SET CD SPEED 5540 kB/s: 4X
  ASSERT_TRUE(Seek(32000).Good());
  // At 4X a second of the disc is 4 x 1385000 / 2048 = 2705 sectors, 169 ECC blocks.
  constexpr double kSectorsPerSecond = 4 * 1385000.0 / 2048;
  constexpr int kBlocksInASecond = 169;
  using HostClock = std::chrono::steady_clock;
  auto seconds = [](HostClock::duration d) { return std::chrono::duration<double>(d).count(); };
  int64_t firstCounted = -1;   // the block of the first reading that counted
  int64_t lastWarming = -1;    // the block of the last reading that warmed up
  int64_t block = -1;          // the block of the last reading, from 32000
  double firstReadingS = 0;    // how long the host took over the first reading
  HostClock::time_point lastAsked;
  for (int i = 0; i < 3000 && (block < 3 * kBlocksInASecond || firstCounted < 0); ++i) {
    const HostClock::time_point asked = HostClock::now();
    const Answer a = Dvd();
    const HostClock::time_point answered = HostClock::now();
    ASSERT_TRUE(a.Good()) << a.Sense() << " at reading " << i;
    ASSERT_GE(a.Lba(), 32000u) << "reading " << i;
    ASSERT_EQ((a.Lba() - 32000u) % 16, 0u) << "reading " << i << ": " << a.Lba();
    const int64_t now = (a.Lba() - 32000) / 16;
    if (i == 0) {
      ASSERT_EQ(now, 0) << "the first reading is the block sought";
      firstReadingS = seconds(answered - asked);
    } else if (simulated) {
      ASSERT_EQ(now, block + 1) << "reading " << i;  // the clock waits for every block
    } else {
      ASSERT_GT(now, block) << "reading " << i;
      // Blocks passed by while the host was away, never more than the disc carried.
      const double away = seconds(answered - lastAsked);
      EXPECT_LT(16.0 * static_cast<double>(now - block - 1), kSectorsPerSecond * away + 1)
          << "reading " << i << " skipped to block " << now << " after " << away << " s";
    }
    block = now;
    lastAsked = asked;
    const bool warming = a.First() == 208 && a.Second() == 208;
    if (warming) lastWarming = block;
    if (firstCounted < 0 && !warming) firstCounted = block;
    if (firstCounted >= 0) {
      EXPECT_FALSE(warming) << "block " << block << " warms up again";
      EXPECT_EQ(a.First(), 3) << "block " << block;
    }
  }
  ASSERT_GE(firstCounted, 0) << "the counters never warmed up";
  // The first reading warms up, and on the simulated clock so does the whole second.
  EXPECT_GE(lastWarming, simulated ? kBlocksInASecond - 2 : 0);
  // Nothing warms up once a second of the disc has passed since the first reading (the
  // host's own time can only end it sooner on the real clock). The pickup started
  // somewhere within the time the first reading took the host, so on the real clock the
  // second may end that much further on.
  EXPECT_LT(16.0 * static_cast<double>(lastWarming),
            kSectorsPerSecond * (1 + (simulated ? 0 : firstReadingS)))
      << "the first reading took " << firstReadingS << " s";
}

INSTANTIATE_TEST_SUITE_P(Counters, WarmUpClock, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Simulated" : "Real"; });

TEST_F(BlockErrorCounters, ADvdWarmsUpWith208WhereABdCountsFromItsFirstReading) {
  // The drives' own warm-up (2 s): the first second of groups, and then some.
  const struct {
    const char* name;
    const char* disc;
    Keys levels;
    bool bd;
  } cases[] = {
      {"DVD", "dvdplusr-disc", {{"pi_base", "3"}, {"pif_base", "1"}}, false},
      {"BD", "bdr-disc", {{"ldc_base", "3"}, {"bis_base", "1"}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Make("bd-writer", c.disc, c.levels, {{"read_mode_dvd", "clv"}, {"read_mode_bd", "clv"}});
    ASSERT_TRUE(Seek(64000).Good());
    int warming = 0;
    for (int i = 0; i < 3000; ++i) {
      const Answer a = c.bd ? Bd() : Dvd();
      ASSERT_TRUE(a.Good()) << a.Sense();
      if (a.First() == 208 && a.Second() == 208) {
        ++warming;
        continue;
      }
      EXPECT_EQ(a.First(), 3) << "group " << i;
      EXPECT_EQ(a.Second(), 1) << "group " << i;
    }
    if (c.bd) {
      EXPECT_EQ(warming, 0) << "BD drives report no warm-up readings";
    } else {
      EXPECT_GT(warming, 100);
      EXPECT_LT(warming, 3000);
    }
    simdrive::RemoveAllDrives();
  }
}

TEST_F(BlockErrorCounters, FractionsOfACountCarryToTheNextReadingUntilTheNextSeek) {
  // Half a PI per ECC block: the readings alternate 0 and 1 as the halves add up.
  Make("dvd-writer", "dvdplusr-disc", {{"pi_base", "0.5"}, {"pif_base", "0.25"}});
  ASSERT_TRUE(Seek(1600).Good());
  std::vector<int> pi, pif;
  for (int i = 0; i < 8; ++i) {
    const Answer a = Dvd();
    ASSERT_TRUE(a.Good()) << a.Sense();
    pi.push_back(a.First());
    pif.push_back(a.Second());
  }
  EXPECT_EQ(pi, (std::vector<int>{0, 1, 0, 1, 0, 1, 0, 1}));
  EXPECT_EQ(pif, (std::vector<int>{0, 0, 0, 1, 0, 0, 0, 1}));
  // A seek starts the fractions afresh: after half a count, a seek, and the next block
  // reads 0 again, where a carried half would make it 1.
  ASSERT_EQ(Dvd().First(), 0);
  ASSERT_TRUE(Seek(3200).Good());
  const Answer afterSeek = Dvd();
  EXPECT_EQ(afterSeek.Lba(), 3200u);
  EXPECT_EQ(afterSeek.First(), 0);
  EXPECT_EQ(Dvd().First(), 1);
}

}  // namespace
