// A simulated drive set up to answer as real drives do: now and then a command that takes
// far longer, a pickup that stops for a while mid-disc, seeks that land a few sectors
// early.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "RawCommand.h"
#include "platform/Clock.h"
#include "simdrive/SimDrive.h"

namespace {

using simdrive::Fault;
using simdrive::FaultKind;
using simdrive::SimDrive;

constexpr int64_t kMs = 1'000'000;

std::vector<uint8_t> Be32Cdb(uint8_t opcode, uint32_t lba, uint8_t blocks = 0) {
  return {opcode, 0, static_cast<uint8_t>(lba >> 24), static_cast<uint8_t>(lba >> 16),
          static_cast<uint8_t>(lba >> 8), static_cast<uint8_t>(lba), 0, 0, blocks};
}
std::vector<uint8_t> Seek10(uint32_t lba) { return Be32Cdb(0x2B, lba); }
std::vector<uint8_t> Read10(uint32_t lba) { return Be32Cdb(0x28, lba, 1); }
// SET CD SPEED, read speed in kB/s.
std::vector<uint8_t> SetSpeed(uint16_t kbs) {
  return {0xBB, 0, static_cast<uint8_t>(kbs >> 8), static_cast<uint8_t>(kbs), 0xFF, 0xFF};
}
uint8_t Bcd(int v) { return static_cast<uint8_t>((v / 10) << 4 | (v % 10)); }
int FromBcd(uint8_t b) { return (b >> 4) * 10 + (b & 0x0F); }
// DF A0 to a CD's LBA, as BCD minutes, seconds and frames.
std::vector<uint8_t> SeekMsf(int lba) {
  const int a = lba + 150;
  return {0xDF, 0xA0, 0, Bcd(a / 4500), Bcd(a / 75 % 60), Bcd(a % 75)};
}
const std::vector<uint8_t> kEnterMeasurement = {0xDF, 0x01, 0x00};
const std::vector<uint8_t> kDvdGroup = {0xF3, 0x0E, 0x00, 0, 0, 0, 0, 0, 16};

// DF 82 page 9: the pickup's position on a CD.
int Position(SimDrive& drive) {
  const Answer a = Send(drive, {0xDF, 0x82, 0x09}, 128);
  EXPECT_TRUE(a.Good()) << a.Status();
  return FromBcd(a.data[0]) * 4500 + FromBcd(a.data[1]) * 75 + FromBcd(a.data[2]) - 150;
}
// DF 82 page 5: C1 of the sectors passed since the last reading.
int C1(SimDrive& drive) {
  const Answer a = Send(drive, {0xDF, 0x82, 0x05}, 128);
  EXPECT_TRUE(a.Good()) << a.Status();
  return a.data[0] << 8 | a.data[1];
}
// F3 0E on a CD: the position as binary minutes, seconds and frames.
int BlockErrorPosition(const Answer& a) { return a.data[1] * 4500 + a.data[2] * 75 + a.data[3] - 150; }
// F3 0E on a DVD: the group's LBA.
uint32_t GroupLba(const Answer& a) {
  return static_cast<uint32_t>(a.data[0]) << 24 | a.data[1] << 16 | a.data[2] << 8 | a.data[3];
}

void Wait(double seconds) { platform::AdvanceSimulatedTime(static_cast<int64_t>(seconds * 1e9)); }

class RealDriveTiming : public SimClockTest {};

// ---------------------------------------------------------------------------------------
// slow_every, slow_ms

struct SlowCase {
  const char* name;
  ProfileKeys keys;
  std::vector<uint8_t> opcodes;  // TEST UNIT READY (00h), or E7h, which no drive knows
  uint32_t busyAt;               // the command an injected BUSY answers; 0 none
  std::vector<size_t> slow;      // the commands (from 1) that take slow_ms longer
  int64_t slowNs;
};

TEST_F(RealDriveTiming, EveryNthCommandAHandlerAnswersTakesSlowMsLonger) {
  const SlowCase cases[] = {
      {"unset", {}, {0, 0, 0, 0, 0, 0}, 0, {}, 0},
      {"every third, 60 ms by default", {{"slow_every", "3"}}, {0, 0, 0, 0, 0, 0, 0}, 0, {3, 6}, 60 * kMs},
      {"every one", {{"slow_every", "1"}, {"slow_ms", "5"}}, {0, 0, 0}, 0, {1, 2, 3}, 5 * kMs},
      // A fault answers in the handler's place and an unknown opcode finds none: neither
      // counts, so the second and fourth answered are the third and sixth sent.
      {"faults and unknown opcodes do not count",
       {{"slow_every", "2"}, {"slow_ms", "250"}},
       {0, 0, 0, 0xE7, 0, 0},
       2,
       {3, 6},
       250 * kMs},
  };
  for (const SlowCase& c : cases) {
    SCOPED_TRACE(c.name);
    SimDrive drive(LoadProfile("cdrw-drive", c.keys), LoadProfile("cdr-disc"));  // 300 us a command
    if (c.busyAt) drive.InjectFault(Fault{FaultKind::kBusy, {}, c.busyAt, -1, 1});
    const int64_t start = platform::SimulatedNow();
    int64_t expectedTotal = 0;
    for (size_t i = 0; i < c.opcodes.size(); ++i) {
      const Answer a = Send(drive, {c.opcodes[i]});
      const bool slow = std::find(c.slow.begin(), c.slow.end(), i + 1) != c.slow.end();
      const int64_t expected = 300'000 + (slow ? c.slowNs : 0);
      EXPECT_EQ(a.result.durationNs, expected) << "command " << i + 1;
      expectedTotal += expected;
    }
    const std::vector<simdrive::LogEntry> log = drive.Log();
    ASSERT_EQ(log.size(), c.opcodes.size());
    for (size_t i = 0; i < log.size(); ++i) {
      const bool slow = std::find(c.slow.begin(), c.slow.end(), i + 1) != c.slow.end();
      EXPECT_EQ(log[i].durationNs, 300'000 + (slow ? c.slowNs : 0)) << "log entry " << i + 1;
    }
    EXPECT_EQ(platform::SimulatedNow() - start, expectedTotal);
  }
}

TEST_F(RealDriveTiming, TheDiscTurnsOnUnderTheMeasurementWhileASlowCommandRuns) {
  // The third command, the seek, takes a second more: at 10X (750 sectors a second) the
  // pickup is some 750 sectors on by the next command.
  SimDrive drive(
      LoadProfile("cdrw-drive", {{"slow_every", "3"}, {"slow_ms", "1000"}, {"measure_warmup_ms", "0"}}),
      LoadProfile("cdr-disc"));
  ASSERT_TRUE(Send(drive, SetSpeed(1764)).Good());
  ASSERT_TRUE(Send(drive, kEnterMeasurement).Good());
  const Answer seek = Send(drive, SeekMsf(2900));
  ASSERT_TRUE(seek.Good()) << seek.Status();
  EXPECT_GE(seek.result.durationNs, 1000 * kMs);
  EXPECT_NEAR(Position(drive), 3650, 2);
}

// ---------------------------------------------------------------------------------------
// pauses

TEST_F(RealDriveTiming, ThePickupHoldsStillAtAPauseForItsTimeOncePerMeasurement) {
  // At 10X (750 sectors a second) from 2900 the pickup reaches 3000 after 0.133 s and
  // holds there until 2.133 s. One C1 per sector, so C1 counts the sectors passed.
  SimDrive drive(LoadProfile("cdrw-drive", {{"measure_warmup_ms", "0"}, {"read_mode_cd", "clv"}}),
                 LoadProfile("cdr-disc", {{"c1_base", "75"}, {"pauses", "3000:2000"}}));
  ASSERT_TRUE(Send(drive, SetSpeed(1764)).Good());
  ASSERT_TRUE(Send(drive, kEnterMeasurement).Good());
  enum Action { kSeek, kWait, kReload, kRestart };
  const struct {
    const char* what;
    Action action;
    double seconds;  // kWait
    int position;    // DF 82 page 9 afterwards
    int c1;          // DF 82 page 5 afterwards; -1 not read
  } steps[] = {
      {"seek to 2900", kSeek, 0, 2900, 0},
      {"before the pause", kWait, 0.1, 2975, 75},
      {"the pause begins", kWait, 0.5, 3000, 25},
      {"still holding: no sectors counted", kWait, 1.0, 3000, 0},
      {"on again from 2.133 s", kWait, 1.0, 3350, 350},
      {"a seek back: no second pause", kSeek, 0, 2900, -1},
      {"past the pause at once", kWait, 0.5, 3275, -1},
      {"the measurement started again", kRestart, 0, 2900, -1},
      {"it pauses again", kWait, 0.5, 3000, -1},
      {"the disc loaded again", kReload, 0, 2900, -1},
      {"and again", kWait, 0.5, 3000, -1},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    switch (s.action) {
      case kRestart:
        ASSERT_TRUE(Send(drive, {0xDF, 0x01, 0x01}).Good());
        ASSERT_TRUE(Send(drive, kEnterMeasurement).Good());
        ASSERT_TRUE(Send(drive, SeekMsf(2900)).Good());
        break;
      case kReload:
        drive.LoadDisc(LoadProfile("cdr-disc", {{"c1_base", "75"}, {"pauses", "3000:2000"}}));
        EXPECT_EQ(Send(drive, {0x00}).Status(), "06/28/00");
        ASSERT_TRUE(Send(drive, SetSpeed(1764)).Good());  // a disc change drops the setting
        [[fallthrough]];
      case kSeek:
        ASSERT_TRUE(Send(drive, SeekMsf(2900)).Good());
        break;
      case kWait:
        Wait(s.seconds);
        break;
    }
    EXPECT_NEAR(Position(drive), s.position, 2);
    if (s.c1 >= 0) {
      EXPECT_NEAR(C1(drive), s.c1, 2);
    }
  }
}

TEST_F(RealDriveTiming, ADvdGroupReadingWaitsOutAPauseOnItsWay) {
  // 4X CLV: an ECC block passes in 16 / (4 x 1385000 / 2048) s. The pickup pauses for
  // 1.5 s at 32040, inside the block from 32032.
  SimDrive drive(LoadProfile("dvd-writer", {{"measure_warmup_ms", "0"}, {"read_mode_dvd", "clv"}}),
                 LoadProfile("dvdplusr-disc", {{"pauses", "32040:1500"}}));
  ASSERT_TRUE(Send(drive, SetSpeed(5540)).Good());
  const double blockNs = 16 / (4 * 1385000.0 / 2048) * 1e9;
  const struct {
    int64_t seekTo;  // SEEK(10) first; -1 none
    uint32_t lba;
    int64_t pauseNs;  // the reading takes a block's time and this
  } readings[] = {
      {32000, 32000, 0}, {-1, 32016, 0}, {-1, 32032, 1500 * kMs}, {-1, 32048, 0}, {-1, 32064, 0},
      // A seek back: the drive has recalibrated and goes on.
      {32000, 32000, 0}, {-1, 32016, 0}, {-1, 32032, 0},
  };
  for (const auto& r : readings) {
    SCOPED_TRACE(r.lba);
    if (r.seekTo >= 0) {
      ASSERT_TRUE(Send(drive, Seek10(static_cast<uint32_t>(r.seekTo))).Good());
    }
    const Answer a = Send(drive, kDvdGroup, 16);
    ASSERT_TRUE(a.Good()) << a.Status();
    EXPECT_EQ(GroupLba(a), r.lba);
    EXPECT_NEAR(static_cast<double>(a.result.durationNs), blockNs + static_cast<double>(r.pauseNs), 0.5e6);
  }
}

// ---------------------------------------------------------------------------------------
// measure_seek_offset

struct LandingCase {
  const char* name;
  const char* drive;
  const char* disc;
  std::vector<uint8_t> seek;  // the seek, after SET CD SPEED (and on a DF drive DF 01 00)
  int64_t landing;            // where the measurement finds the pickup afterwards
};

TEST_F(RealDriveTiming, SeeksLandMeasureSeekOffsetSectorsFromTheirTargetForTheMeasurement) {
  const LandingCase cases[] = {
      {"DVD, SEEK(10): the groups start there", "dvd-writer", "dvdplusr-disc", Seek10(32000), 31990},
      {"DVD, SEEK(10) near the start: kept on the disc", "dvd-writer", "dvdplusr-disc", Seek10(5), 0},
      {"CD, F3 drive, SEEK(10)", "dvdrom-drive", "cdr-disc", Seek10(4500), 4490},
      {"CD, DF drive, SEEK(10)", "cdrw-drive", "cdr-disc", Seek10(4500), 4490},
      {"CD, DF drive, DF A0: lands as before, early once", "cdrw-drive", "cdr-disc", SeekMsf(4500), 4490},
  };
  for (const LandingCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The same drive landing on target, for the seek's own time.
    int64_t onTargetNs = 0;
    for (const char* offset : {"0", "-10"}) {
      SimDrive drive(LoadProfile(c.drive, {{"measure_seek_offset", offset}, {"measure_warmup_ms", "0"}}),
                     LoadProfile(c.disc));
      ASSERT_TRUE(Send(drive, SetSpeed(0xFFFF)).Good());
      const bool df = drive.DriveProfile().Get("vendor_commands") == "df";
      if (df) {
        ASSERT_TRUE(Send(drive, kEnterMeasurement).Good());
      }
      const Answer seek = Send(drive, c.seek);
      ASSERT_TRUE(seek.Good()) << seek.Status();
      if (std::string(offset) == "0") {
        onTargetNs = seek.result.durationNs;
        continue;
      }
      EXPECT_EQ(seek.result.durationNs, onTargetNs) << "the modelled seek stays as it is";
      if (df) {
        EXPECT_NEAR(Position(drive), c.landing, 2);  // it follows the track from there
      } else {
        const Answer a = Send(drive, drive.data.Family() == simdrive::DiscFamily::kCd
                                         ? std::vector<uint8_t>{0xF3, 0x0E, 0x00, 0, 0, 0, 0, 0, 16}
                                         : kDvdGroup,
                              16);
        ASSERT_TRUE(a.Good()) << a.Status();
        if (drive.data.Family() == simdrive::DiscFamily::kCd)
          EXPECT_EQ(BlockErrorPosition(a), c.landing);
        else
          EXPECT_EQ(GroupLba(a), static_cast<uint32_t>(c.landing));
      }
    }
  }
}

TEST_F(RealDriveTiming, AReadAfterASeekThatLandsEarlyReadsItsTargetWithoutSeekingAgain) {
  for (const auto& [drive, disc] :
       {std::pair{"dvd-writer", "dvdplusr-disc"}, std::pair{"cdrw-drive", "cdr-disc"}}) {
    SCOPED_TRACE(drive);
    std::vector<int64_t> readNs;
    for (const char* offset : {"0", "-10"}) {
      SimDrive sim(LoadProfile(drive, {{"measure_seek_offset", offset}}), LoadProfile(disc));
      ASSERT_TRUE(Send(sim, Seek10(32000)).Good());
      const Answer a = Send(sim, Read10(32000), 2048);
      ASSERT_TRUE(a.Good()) << a.Status();
      EXPECT_EQ(a.data[1] << 16 | a.data[2] << 8 | a.data[3], 32000) << "the block asked for";
      readNs.push_back(a.result.durationNs);
    }
    EXPECT_EQ(readNs[0], readNs[1]) << "the read goes on from the seek";
  }
}

}  // namespace
