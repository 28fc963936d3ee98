// The simulated drive against the bytes MMC and SPC give: GET PERFORMANCE of both types,
// the one not-ready state of the medium commands, the tray lock of PREVENT ALLOW MEDIUM
// REMOVAL and the features every drive reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "RawCommand.h"
#include "platform/Clock.h"
#include "simdrive/SimDrive.h"

namespace {

using simdrive::SimDrive;
using Bytes = std::vector<uint8_t>;
using Keys = ProfileKeys;

// Takes the byte that sits `shift` bits up in v, keeping only its low 8 bits; for example, B(5540,
// 8) is 21 and B(5540, 0) is 164.
uint8_t B(uint32_t v, int shift) { return static_cast<uint8_t>(v >> shift); }
// Appends v most significant byte first, as the big-endian fields of MMC replies are laid out.
void PutBe32(Bytes& out, uint32_t v) {
  for (int shift : {24, 16, 8, 0}) out.push_back(B(v, shift));
}
uint32_t Be32(const Bytes& b, size_t at) {
  // The first byte is widened to uint32_t before its shift of 24, so a value of 80h or more does
  // not land in the sign bit of a promoted int. The caller must make sure that bytes at to at + 3
  // exist.
  return static_cast<uint32_t>(b[at]) << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3];
}

// GET PERFORMANCE: data type (cdb[1]), starting LBA, maximum number of descriptors, type.
Bytes Performance(uint8_t dataType, uint32_t lba, uint16_t max, uint8_t type) {
  // Byte 1 carries the data type (tolerance, Write and Except), bytes 2-5 the starting LBA, bytes
  // 8-9 the maximum descriptor count and byte 10 the type; bytes 6-7 stay zero.
  return {0xAC, dataType, B(lba, 24), B(lba, 16), B(lba, 8), B(lba, 0), 0, 0, B(max, 8), B(max, 0), type};
}
// GET CONFIGURATION: request type, starting feature, allocation length.
Bytes Configuration(uint8_t rt, uint16_t feature, uint16_t allocation) {
  // The request type goes in byte 1 (0 all, 1 current, 2 one feature), the starting feature in
  // bytes 2-3 and the allocation length in bytes 7-8.
  return {0x46, rt, B(feature, 8), B(feature, 0), 0, 0, 0, B(allocation, 8), B(allocation, 0)};
}
// Byte 4 holds Start in bit 0 and LoEj in bit 1, so the tests use 00h to stop, 01h to spin up, 02h
// to eject and 03h to load.
Bytes StartStop(uint8_t byte4) { return {0x1B, 0, 0, 0, byte4}; }
// The low two bits of byte 4 pick the lock: 00h allow, 01h prevent, 02h clear the persistent
// prevent, 03h persistent prevent.
Bytes PreventAllow(uint8_t byte4) { return {0x1E, 0, 0, 0, byte4}; }
// Polled (byte 1 bit 0) and a class request of 10h (bit 4, the media class), with an allocation of
// 8: a 4-byte header and one 4-byte media event.
const Bytes kGesnMedia = {0x4A, 0x01, 0, 0, 0x10, 0, 0, 0, 8};

// Built on the simulated clock, so the tests can end background states by calling
// platform::AdvanceSimulatedTime and never wait in real time.
class Conforming : public SimClockTest {
 protected:
  static std::unique_ptr<SimDrive> Make(const std::string& driveName, const std::string& discName,
                                        const Keys& driveKeys = {}, const Keys& discKeys = {}) {
    // The drive profile comes first and the disc profile second; each key list overrides entries
    // of its own profile only.
    return std::make_unique<SimDrive>(LoadProfile(driveName, driveKeys), LoadProfile(discName, discKeys));
  }
};

// ---------------------------------------------------------------------------------------
// GET PERFORMANCE

// Type 00h, nominal performance: an 8-byte header (data length, byte 4 Write and Except)
// and 16-byte descriptors of start LBA, start performance, end LBA, end performance.
struct Nominal {
  uint32_t startLba, startKBs, endLba, endKBs;
};
Bytes PerformanceReply(uint8_t byte4, const std::vector<Nominal>& descriptors) {
  Bytes r;
  // The data length counts the bytes after itself: the 4 remaining header bytes plus 16 per
  // descriptor, so two descriptors give 36.
  PutBe32(r, static_cast<uint32_t>(4 + 16 * descriptors.size()));
  // Byte 4 echoes the request: 02h when the Write bit was set (data type 14h), 01h for Except 01b
  // (data type 11h), otherwise 00h.
  r.insert(r.end(), {byte4, 0, 0, 0});
  for (const Nominal& d : descriptors)
    for (uint32_t v : {d.startLba, d.startKBs, d.endLba, d.endKBs}) PutBe32(r, v);
  return r;
}

// With the CLV keys the start and end speeds match, 22160 kB/s being 16 × 1385. Without them the
// drive reads at constant angular velocity, and the first block gets 22160 × 24 / 58 ≈ 9170.
TEST_F(Conforming, PerformanceDataOfTheLoadedDisc) {
  const Keys clv = {{"read_mode_dvd", "clv"}, {"write_mode_dvd", "clv"}};
  const struct {
    const char* name;
    const char* disc;
    Keys driveKeys;
    Bytes cdb;
    Bytes reply;
  } cases[] = {
      {"reading a single layer", "dvdrom-disc", clv, Performance(0x10, 0, 16, 0),
       PerformanceReply(0x00, {{0, 22160, 2298495, 22160}})},
      {"the tolerance field is not checked", "dvdrom-disc", clv, Performance(0x00, 0, 16, 0),
       PerformanceReply(0x00, {{0, 22160, 2298495, 22160}})},
      // CAV: the inner edge (24 mm) turns at 24/58 of the outer edge's 16X.
      {"reading at constant angular velocity", "dvdrom-disc", {}, Performance(0x10, 0, 16, 0),
       PerformanceReply(0x00, {{0, 9170, 2298495, 22160}})},
      {"reading two layers", "dvdplusr-dl", clv, Performance(0x10, 0, 16, 0),
       PerformanceReply(0x00, {{0, 22160, 2086911, 22160}, {2086912, 22160, 2999999, 22160}})},
      {"one descriptor asked for", "dvdplusr-dl", clv, Performance(0x10, 0, 1, 0),
       PerformanceReply(0x00, {{0, 22160, 2086911, 22160}})},
      {"from a starting LBA", "dvdplusr-dl", clv, Performance(0x10, 1000000, 16, 0),
       PerformanceReply(0x00, {{1000000, 22160, 2086911, 22160}, {2086912, 22160, 2999999, 22160}})},
      {"starting behind the recorded blocks", "dvdplusr-dl", clv, Performance(0x10, 3000000, 16, 0),
       PerformanceReply(0x00, {})},
      {"exceptions: the drive has none", "dvdplusr-dl", clv, Performance(0x11, 0, 16, 0),
       PerformanceReply(0x01, {})},
      {"writing behind the recorded blocks", "dvdplusr-dl", clv, Performance(0x14, 0, 16, 0),
       PerformanceReply(0x02, {{3000000, 27700, 4173823, 27700}})},
      {"writing a blank disc", "dvdplusr-blank", clv, Performance(0x14, 0, 16, 0),
       PerformanceReply(0x02, {{0, 27700, 2295103, 27700}})},
      {"writing a pressed disc: nothing", "dvdrom-disc", clv, Performance(0x14, 0, 16, 0),
       PerformanceReply(0x02, {})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto drive = Make("dvd-writer", c.disc, c.driveKeys);
    // Each case gets a fresh drive, so no speed or state carries over from the case before; 1024
    // bytes hold a header and up to 63 descriptors.
    const Answer a = Send(*drive, c.cdb, 1024);
    ASSERT_EQ(a.Status(), "GOOD");
    // MovedBytes yields only the bytes the drive transferred, so a reply that is too long or too
    // short fails here even when its leading bytes match.
    EXPECT_EQ(MovedBytes(a), c.reply);
  }

  // The performance follows the speed SET CD SPEED chose.
  auto drive = Make("dvd-writer", "dvdrom-disc", clv);
  // SET CD SPEED: read speed 5540 kB/s (4 × 1385) in bytes 2-3, and FFFFh in bytes 4-5 to leave
  // the write speed at its maximum.
  ASSERT_TRUE(Send(*drive, {0xBB, 0, B(5540, 8), B(5540, 0), 0xFF, 0xFF}).Good());
  EXPECT_EQ(MovedBytes(Send(*drive, Performance(0x10, 0, 16, 0), 1024)),
            PerformanceReply(0x00, {{0, 5540, 2298495, 5540}}));
}

// A status is either GOOD or the sense key, ASC and ASCQ in hex: 05/24/00 is an invalid field in
// the CDB, 05/20/00 an invalid opcode, 02/3A/01 no medium with the tray closed.
TEST_F(Conforming, PerformanceTypesADriveAnswers) {
  const struct {
    const char* name;
    const char* drive;
    const char* disc;
    Bytes cdb;
    const char* status;
  } cases[] = {
      {"performance of a reader", "dvdrom-drive", "dvdrom-disc", Performance(0x10, 0, 16, 0x00), "GOOD"},
      {"write speeds of a writer", "dvd-writer", "dvdrom-disc", Performance(0x00, 0, 16, 0x03), "GOOD"},
      {"write speeds of a reader", "dvdrom-drive", "dvdrom-disc", Performance(0x00, 0, 16, 0x03), "05/24/00"},
      {"write performance of a reader", "dvdrom-drive", "dvdrom-disc", Performance(0x14, 0, 16, 0x00), "05/24/00"},
      {"reserved Except value", "dvd-writer", "dvdrom-disc", Performance(0x13, 0, 16, 0x00), "05/24/00"},
      {"defect status is not modelled", "dvd-writer", "dvdrom-disc", Performance(0x00, 0, 16, 0x02), "05/24/00"},
      {"a drive without the command", "cdrom-drive", "cdrom-disc", Performance(0x10, 0, 16, 0x00), "05/20/00"},
      {"performance without a disc", "dvd-writer", "no-disc", Performance(0x10, 0, 16, 0x00), "02/3A/01"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto drive = Make(c.drive, c.disc);
    EXPECT_EQ(Send(*drive, c.cdb, 1024).Status(), c.status);
  }
}

// ---------------------------------------------------------------------------------------
// Not ready

TEST_F(Conforming, EveryMediumCommandReportsTheOneNotReadyState) {
  // FORMAT UNIT with Immed: FOV and Immed, one descriptor of type 26h (DVD+RW, quick).
  const Bytes formatList = {0x00, 0x82, 0x00, 0x08, 0x00, 0x23, 0x05, 0x40, 0x26 << 2, 0, 0, 0};
  const struct {
    const char* name;
    const char* disc;
    Keys discKeys;
    // The function brings a fresh drive into the state; only the formatting state uses the
    // parameter list.
    void (*enter)(SimDrive&, const Bytes& formatList);
    const char* sense;
    // The test advances the simulated clock by this much and then expects the drive to be ready;
    // states whose value is 0 are not checked for an end.
    double endsAfter;  // seconds until the drive is ready by itself; 0: never
  } states[] = {
      {"tray open", "dvdplusrw-formatted", {},
       [](SimDrive& d, const Bytes&) { ASSERT_TRUE(Send(d, StartStop(0x02)).Good()); }, "02/3A/02", 0},
      {"no disc, tray closed", "no-disc", {}, [](SimDrive&, const Bytes&) {}, "02/3A/01", 0},
      {"spinning up", "dvdplusrw-formatted", {{"spinup_ms", "60000"}}, [](SimDrive&, const Bytes&) {},
       "02/04/01", 61},
      {"formatting in the background", "dvdplusrw-formatted", {},
       [](SimDrive& d, const Bytes& list) {
         // FORMAT UNIT with FmtData (bit 4) and format code 001b; the list goes out as the data
         // phase. Its Immed bit lets the command end GOOD while the drive keeps formatting.
         ASSERT_TRUE(Send(d, {0x04, 0x11}, 0, 0, 30, list).Good());
       },
       "02/04/04", 31},
      {"closing a track in the background", "dvdplusr-blank", {},
       [](SimDrive& d, const Bytes&) {
         // Writes 16 blocks from LBA 0 of the blank disc, so that there is a track to close.
         ASSERT_TRUE(Send(d, {0x2A, 0, 0, 0, 0, 0, 0, 0, 16}, 0, 0, 30, Bytes(16 * 2048, 0x5A)).Good());
         // CLOSE TRACK SESSION with Immed in byte 1, close function 001b (track) in byte 2 and
         // track number 1 in bytes 4-5; the close then runs in the background.
         ASSERT_TRUE(Send(d, {0x5B, 0x01, 0x01, 0, 0, 0x01}).Good());
       },
       "02/04/07", 5},
  };
  const struct {
    const char* name;
    Bytes cdb;
    uint32_t length;
    // When out is set, the command sends `length` bytes to the drive rather than asking for them.
    bool out;
  } mediumCommands[] = {
      {"TEST UNIT READY", {0x00}, 0, false},
      {"READ(10)", {0x28, 0, 0, 0, 0, 0x10, 0, 0, 1}, 2048, false},
      {"WRITE(10)", {0x2A, 0, 0, 0, 0, 0x10, 0, 0, 1}, 2048, true},
      {"SEEK(10)", {0x2B, 0, 0, 0, 0, 0x10}, 0, false},
      {"READ CD", {0xBE, 0, 0, 0, 0, 0x10, 0, 0, 1, 0x10}, 2048, false},
      {"READ CAPACITY", {0x25}, 8, false},
      {"READ TOC", {0x43, 0, 0, 0, 0, 0, 0, 0, 100}, 100, false},
      {"READ DISC INFORMATION", {0x51, 0, 0, 0, 0, 0, 0, 0, 34}, 34, false},
      {"READ TRACK INFORMATION", {0x52, 0x01, 0, 0, 0, 1, 0, 0, 36}, 36, false},
      {"READ FORMAT CAPACITIES", {0x23, 0, 0, 0, 0, 0, 0, 0, 252}, 252, false},
      {"READ DISC STRUCTURE", {0xAD, 0, 0, 0, 0, 0, 0, 0, 0x08, 0x04}, 2052, false},
      {"GET PERFORMANCE", Performance(0x10, 0, 16, 0), 1024, false},
      {"SYNCHRONIZE CACHE", {0x35}, 0, false},
      {"START STOP UNIT, spin up", StartStop(0x01), 0, false},
      // The vendor measurement commands need the medium too.
      {"DF 01 00, enter measurement", {0xDF, 0x01, 0x00}, 16, false},
      {"DF 90, ATIP/ADIP set-up", {0xDF, 0x90, 0x01, 0x00}, 16, false},
      {"DF 97, measurement probe", {0xDF, 0x97, 0x00, 0x00}, 16, false},
      {"DF 98, new ATIP/ADIP count", {0xDF, 0x98, 0x01}, 16, false},
      {"DF A0, seek", {0xDF, 0xA0, 0x00, 0x00, 0x00, 0x10}, 16, false},
      {"DF 82 page 9, position", {0xDF, 0x82, 0x09}, 128, false},
      {"DF 82 page 5, counters", {0xDF, 0x82, 0x05}, 128, false},
      {"F3 0E 00, block errors", {0xF3, 0x0E, 0x00, 0, 0, 0, 0, 0, 16}, 16, false},
  };
  const struct {
    const char* name;
    Bytes cdb;
    uint32_t length;
  } answeringCommands[] = {
      {"INQUIRY", {0x12, 0, 0, 0, 36}, 36},
      {"GET CONFIGURATION", Configuration(0, 0, 8), 8},
      {"MODE SENSE(10) 2Ah", {0x5A, 0, 0x2A, 0, 0, 0, 0, 0, 40}, 40},
      {"GET EVENT STATUS NOTIFICATION", kGesnMedia, 8},
      {"PREVENT ALLOW MEDIUM REMOVAL", PreventAllow(0x00), 0},
  };
  // Each state gets a fresh drive, so one state's leftovers never mask the next one's sense.
  for (const auto& state : states) {
    SCOPED_TRACE(state.name);
    auto drive = Make("dvd-writer", state.disc, {}, state.discKeys);
    state.enter(*drive, formatList);
    for (const auto& c : mediumCommands) {
      SCOPED_TRACE(c.name);
      // The data-out commands send zero-filled bytes so that a command parsing its data phase gets
      // a buffer of the length it expects.
      const Answer a = c.out ? Send(*drive, c.cdb, 0, 0, 30, Bytes(c.length, 0))
                             : Send(*drive, c.cdb, c.length);
      EXPECT_EQ(a.Status(), state.sense);
    }
    // These commands must still answer GOOD in the same state, since they report on the drive
    // rather than on the medium.
    for (const auto& c : answeringCommands) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(Send(*drive, c.cdb, c.length).Status(), "GOOD");
    }
    // REQUEST SENSE answers, with the same state as its sense data.
    const Answer sense = Send(*drive, {0x03, 0, 0, 0, 18}, 18);
    ASSERT_EQ(sense.Status(), "GOOD");
    char text[16];
    // Fixed-format sense: the sense key in the low nibble of byte 2, the ASC in byte 12 and the
    // ASCQ in byte 13, printed the way Status() prints them.
    std::snprintf(text, sizeof text, "%02X/%02X/%02X", sense.data[2] & 0x0F, sense.data[12], sense.data[13]);
    EXPECT_EQ(std::string(text), state.sense);

    if (state.endsAfter > 0) {
      // The clock counts nanoseconds; 61 s is one second past the 60000 ms spin-up, and the
      // background states use a margin in the same way.
      platform::AdvanceSimulatedTime(static_cast<int64_t>(state.endsAfter * 1e9));
      EXPECT_EQ(Send(*drive, {0x00}).Status(), "GOOD") << "ready once it is over";
      // READ CAPACITY also has to succeed, so a drive that answers TEST UNIT READY but still
      // refuses medium access fails here.
      EXPECT_EQ(Send(*drive, {0x25}, 8).Status(), "GOOD");
    }
  }
}

TEST_F(Conforming, ABackgroundOperationKeepsTheTrayShut) {
  auto drive = Make("dvd-writer", "dvdplusr-blank");
  ASSERT_TRUE(Send(*drive, {0x2A, 0, 0, 0, 0, 0, 0, 0, 16}, 0, 0, 30, Bytes(16 * 2048, 0x5A)).Good());
  // Close function 010b closes the session; with Immed it ends GOOD and the close continues for
  // less than 25 simulated seconds.
  ASSERT_TRUE(Send(*drive, {0x5B, 0x01, 0x02, 0, 0, 0x01}).Good());  // close the session, Immed
  // During the background close, eject and stop are both refused as an operation in progress, not
  // as a locked tray.
  EXPECT_EQ(Send(*drive, StartStop(0x02)).Status(), "02/04/07");
  EXPECT_EQ(Send(*drive, StartStop(0x00)).Status(), "02/04/07");
  platform::AdvanceSimulatedTime(int64_t{25} * 1'000'000'000);
  EXPECT_EQ(Send(*drive, StartStop(0x02)).Status(), "GOOD");
}

// ---------------------------------------------------------------------------------------
// PREVENT ALLOW MEDIUM REMOVAL

// GET EVENT STATUS NOTIFICATION, media class: {event code, media status}.
std::pair<int, int> MediaEvent(SimDrive& d) {
  // Bytes 0-3 are the event header, so byte 4 holds the event code in its low nibble and byte 5
  // the media status (bit 0 tray open, bit 1 media present).
  const Answer a = Send(d, kGesnMedia, 8);
  EXPECT_TRUE(a.Good());
  return {a.data[4] & 0x0F, a.data[5]};
}
// Page 2Ah byte 6 bit 1: the lock state.
bool LockState(SimDrive& d) {
  const Answer a = Send(d, {0x5A, 0, 0x2A, 0, 0, 0, 0, 0, 40}, 40);
  EXPECT_TRUE(a.Good());
  // The mode parameter header takes 8 bytes ahead of page 2Ah, so the page's byte 6 is at index
  // 14; bit 1 there is the lock state.
  return a.data[8 + 6] & 0x02;
}

TEST_F(Conforming, PreventAllowLocksAndUnlocksTheTray) {
  auto drive = Make("dvd-writer", "dvdplusr-disc");
  (void)MediaEvent(*drive);
  ASSERT_TRUE(Send(*drive, PreventAllow(0x01)).Good());
  EXPECT_TRUE(LockState(*drive));
  // 05/53/02 is medium removal prevented; only the eject is refused, and the later stop and
  // spin-up go through.
  EXPECT_EQ(Send(*drive, StartStop(0x02)).Status(), "05/53/02") << "medium removal prevented";
  drive->OpenTray();  // the eject button
  // Event 1 is an eject request; status 02h means the medium is still present and the tray closed.
  EXPECT_EQ(MediaEvent(*drive), std::make_pair(1, 0x02)) << "an eject request; the disc stays in";
  EXPECT_TRUE(Send(*drive, {0x00}).Good());
  EXPECT_TRUE(Send(*drive, StartStop(0x00)).Good()) << "stopping and spinning up stay allowed";
  EXPECT_TRUE(Send(*drive, StartStop(0x01)).Good());

  ASSERT_TRUE(Send(*drive, PreventAllow(0x00)).Good());
  EXPECT_FALSE(LockState(*drive));
  EXPECT_TRUE(Send(*drive, StartStop(0x02)).Good());
  // Event 3 (media removal) with status 01h: the tray is open.
  EXPECT_EQ(MediaEvent(*drive), std::make_pair(3, 0x01)) << "media removal, tray open";

  // Locked with the tray out: loading removes nothing and goes ahead.
  ASSERT_TRUE(Send(*drive, PreventAllow(0x01)).Good());
  // Load and start (03h) while locked: the lock only stops removal, so the disc goes in and event
  // 2 (new media) reports it present.
  EXPECT_TRUE(Send(*drive, StartStop(0x03)).Good());
  EXPECT_EQ(MediaEvent(*drive), std::make_pair(2, 0x02));
}

TEST_F(Conforming, PersistentPreventIsAStateOfItsOwn) {
  const struct {
    const char* name;
    const char* disc;
    // The commands are applied in order; the prevent and the persistent prevent are cleared
    // separately, and the tray stays locked while either one is set.
    std::vector<uint8_t> sent;  // cdb[4] of each PREVENT ALLOW in turn
    bool locked;
  } cases[] = {
      {"prevent", "cdr-disc", {0x01}, true},
      {"persistent prevent", "cdr-disc", {0x03}, true},
      {"allow leaves the persistent prevent", "cdr-disc", {0x03, 0x00}, true},
      {"clearing the persistent prevent leaves the prevent", "cdr-disc", {0x01, 0x02}, true},
      {"both cleared", "cdr-disc", {0x01, 0x03, 0x00, 0x02}, false},
      {"the lock needs no disc", "no-disc", {0x01}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto drive = Make("cdrw-drive", c.disc);
    // Every command in the sequence must succeed, with or without a disc, before the lock state is
    // checked.
    for (uint8_t byte4 : c.sent) ASSERT_TRUE(Send(*drive, PreventAllow(byte4)).Good());
    EXPECT_EQ(LockState(*drive), c.locked);
    // The eject result follows the same state as page 2Ah: refused with 05/53/02 while locked,
    // GOOD otherwise.
    EXPECT_EQ(Send(*drive, StartStop(0x02)).Status(), c.locked ? "05/53/02" : "GOOD");
  }
}

// ---------------------------------------------------------------------------------------
// GET CONFIGURATION

TEST_F(Conforming, FeaturesEveryDriveReports) {
  // Header: code, version << 2 | Persistent << 1 | Current, additional length.
  const Bytes morphing = {0x00, 0x02, 0x07, 0x04, 0x00, 0, 0, 0};  // version 1; Async, OCEvent 0
  // Byte 4 holds 29h: loading mechanism 001b (tray) in bits 7-5, Eject in bit 3 and Lock in bit 0.
  const Bytes removable = {0x00, 0x03, 0x03, 0x04, 0x29, 0, 0, 0};  // tray, eject, lock
  // Version 0, persistent and current, no additional bytes.
  const Bytes power = {0x01, 0x00, 0x03, 0x00};
  const Bytes timeout = {0x01, 0x05, 0x07, 0x04, 0x00, 0, 0, 0};  // version 1, no group 3
  const struct {
    const char* drive;
    const char* disc;
    Bytes randomReadable;  // 2048-byte blocks, the blocking, PP 0
    Bytes streaming;       // version 3; SCS, MP2A where page 2Ah lists write speeds, and
                           // WSPD where GET PERFORMANCE type 03h gives them
  } cases[] = {
      {"cdrom-drive", "cdrom-disc", {0x00, 0x10, 0x01, 0x08, 0, 0, 0x08, 0, 0, 0x01, 0, 0},
       {0x01, 0x07, 0x0D, 0x04, 0x08, 0, 0, 0}},
      {"cdrom-drive", "no-disc", {0x00, 0x10, 0x00, 0x08, 0, 0, 0x08, 0, 0, 0x00, 0, 0},
       {0x01, 0x07, 0x0C, 0x04, 0x08, 0, 0, 0}},
      {"dvd-writer", "dvdrom-disc", {0x00, 0x10, 0x01, 0x08, 0, 0, 0x08, 0, 0, 0x10, 0, 0},
       {0x01, 0x07, 0x0D, 0x04, 0x0E, 0, 0, 0}},
      // A blank disc has nothing to read yet.
      {"dvd-writer", "dvdplusr-blank", {0x00, 0x10, 0x00, 0x08, 0, 0, 0x08, 0, 0, 0x10, 0, 0},
       {0x01, 0x07, 0x0D, 0x04, 0x0E, 0, 0, 0}},
      {"bd-writer", "bdr-disc", {0x00, 0x10, 0x01, 0x08, 0, 0, 0x08, 0, 0, 0x20, 0, 0},
       {0x01, 0x07, 0x0D, 0x04, 0x0E, 0, 0, 0}},
      // The label side of a disc is no medium to read.
      {"dvd-writer", "lightscribe-label", {0x00, 0x10, 0x00, 0x08, 0, 0, 0x08, 0, 0, 0x00, 0, 0},
       {0x01, 0x07, 0x0C, 0x04, 0x0E, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.drive) + " + " + c.disc);
    auto drive = Make(c.drive, c.disc);
    // Each feature is asked alone (request type 2) from its own code, so the reply is the 8-byte
    // header followed by that one descriptor.
    for (const Bytes& expected : {morphing, removable, c.randomReadable, power, timeout, c.streaming}) {
      const uint16_t code = static_cast<uint16_t>(expected[0] << 8 | expected[1]);
      SCOPED_TRACE(code);
      const Answer a = Send(*drive, Configuration(2, code, 1024), 1024);
      ASSERT_EQ(a.Status(), "GOOD");
      const Bytes r = MovedBytes(a);
      ASSERT_EQ(r.size(), 8 + expected.size());
      // The header's data length counts the 4 header bytes that follow it plus the descriptor.
      EXPECT_EQ(Be32(r, 0), 4 + expected.size()) << "data length";
      EXPECT_EQ(Bytes(r.begin() + 8, r.end()), expected);
    }
  }
}

TEST_F(Conforming, CurrentFeaturesWithoutADisc) {
  // Request type 1 lists the current features: without a disc only the persistent ones.
  auto drive = Make("cdrom-drive", "no-disc");
  const Bytes r = MovedBytes(Send(*drive, Configuration(1, 0, 1024), 1024));
  ASSERT_GE(r.size(), 8u);
  std::vector<int> codes;
  // Steps past each descriptor by its 4-byte header plus its additional length in byte 3, and
  // stops once fewer than 4 bytes are left.
  for (size_t at = 8; at + 4 <= r.size(); at += 4 + r[at + 3]) {
    codes.push_back(r[at] << 8 | r[at + 1]);
    EXPECT_EQ(r[at + 2] & 0x03, 0x03) << "persistent and current";
  }
  // Without a disc no profile is current, so only these persistent features are listed.
  EXPECT_EQ(codes, (std::vector<int>{0x0000, 0x0001, 0x0002, 0x0003, 0x0100, 0x0105, 0x0108}));
}

TEST_F(Conforming, TheAllocationLengthCutsTheListButNotItsLength) {
  auto drive = Make("bd-writer", "bdr-disc");
  // An allocation of FFFFh fetches the whole feature list.
  const Bytes full = MovedBytes(Send(*drive, Configuration(0, 0, 0xFFFF), 0xFFFF));
  ASSERT_GT(full.size(), 204u) << "longer than the disc-type query asks for";
  EXPECT_EQ(Be32(full, 0), full.size() - 4);
  // n climbs in steps of 4 from 0 to 4 past the full size, covering an empty reply, every cut
  // inside the list and allocations larger than the list.
  for (uint16_t n = 0; n <= full.size() + 4; n = static_cast<uint16_t>(n + 4)) {
    SCOPED_TRACE(n);
    // The transfer buffer stays at FFFFh, so any cut comes from the allocation length in the CDB
    // alone. For n of 4 or more, the prefix check proves that the data length still counts the
    // whole list.
    const Bytes cut = MovedBytes(Send(*drive, Configuration(0, 0, n), 0xFFFF));
    ASSERT_EQ(cut.size(), std::min<size_t>(n, full.size()));
    EXPECT_TRUE(std::equal(cut.begin(), cut.end(), full.begin()));
  }
}

}  // namespace
