// The simulated drive on its own: profiles, the first commands, faults, the log and the
// modelled time.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "RawCommand.h"
#include "platform/Clock.h"
#include "simdrive/Handlers.h"
#include "simdrive/SimDrives.h"

namespace {

using simdrive::Fault;
using simdrive::FaultKind;
using simdrive::LogOutcome;
using simdrive::Profile;
using simdrive::SimDrive;

// Fixture for tests of one drive on the simulated clock. Make builds a drive from two shipped
// profiles, and a profile that cannot be read fails the test inside LoadProfile. TearDown also
// clears the drives installed through InstallFromText.
class SimDriveTest : public SimClockTest {
 protected:
  // Installed drives live in a list kept by simdrive, not in the test, so they are removed here
  // before the base class switches the clock back to real time. Without this, the next test's
  // check of Drives().size() would also count this test's drives.
  void TearDown() override {
    simdrive::RemoveAllDrives();
    SimClockTest::TearDown();
  }
  // Returns the drive by value, so SimDrive has to be movable. The default pair is a CD-RW drive
  // holding a CD-R.
  static SimDrive Make(const char* drive = "cdrw-drive", const char* disc = "cdr-disc") {
    return SimDrive(LoadProfile(drive), LoadProfile(disc));
  }
};

// ---------------------------------------------------------------------------------------
// Profiles

TEST(Profiles, ParseKeyValueText) {
  Profile p;
  std::string error;
  // Covers a comment line, a blank line, spaces around the key and the value, a hex value, a
  // repeated key, an empty value and an indented comment, all in one parse.
  ASSERT_TRUE(Profile::Parse("# comment\n\n  vendor =  SIM DRV \nlatency_us=0x10\nvendor=X\n"
                             "empty=\n  # indented comment\n",
                             &p, &error));
  EXPECT_EQ(p.Get("vendor"), "X");  // a later line wins
  EXPECT_EQ(p.GetInt("latency_us", 0), 16);
  EXPECT_TRUE(p.Has("empty"));
  // The key exists, but its empty value is not a number, so GetInt falls back to the default.
  EXPECT_EQ(p.GetInt("empty", 7), 7);
  EXPECT_EQ(p.GetInt("vendor", 7), 7);  // not a number
  EXPECT_EQ(p.Get("missing", "dflt"), "dflt");
  EXPECT_FALSE(Profile::Parse("a=1\nno equals here\n", &p, &error));
  EXPECT_EQ(error, "line 2: expected key=value");
  // An empty key is refused even though the line has an '='.
  EXPECT_FALSE(Profile::Parse("=value\n", &p, &error));
}

TEST(Profiles, NamesCannotReachOtherFiles) {
  // Accepted names use letters, digits, '-', '_' and an inner '.'. Refused names are empty, start
  // with a dot, hold a path separator or a space, or are absolute.
  for (const char* good : {"cdrw-drive", "dvd_writer.v2", "A1"})
    EXPECT_TRUE(Profile::ValidName(good)) << good;
  for (const char* bad : {"", ".hidden", "../cdrw-drive", "a/b", "a\\b", "x y", "/etc/passwd"})
    EXPECT_FALSE(Profile::ValidName(bad)) << bad;
  Profile p;
  std::string error;
  // Load refuses a name that carries a path, so a caller cannot get around ValidName by skipping
  // it.
  EXPECT_FALSE(Profile::Load("../profiles/cdrw-drive", &p, &error));
  EXPECT_FALSE(Profile::Load("no-such-profile", &p, &error));
  EXPECT_EQ(error, "no profile \"no-such-profile\"");
}

TEST(Profiles, ShippedProfilesLoad) {
  // Every shipped drive profile declares kind=drive and a vendor, and every shipped disc profile
  // declares kind=disc.
  for (const char* name : {"cdrw-drive", "dvd-writer", "bd-writer"}) {
    Profile p;
    std::string error;
    ASSERT_TRUE(Profile::Load(name, &p, &error)) << error;
    EXPECT_EQ(p.Get("kind"), "drive") << name;
    EXPECT_FALSE(p.Get("vendor").empty()) << name;
  }
  for (const char* name : {"cdr-disc", "dvdplusr-disc", "no-disc"}) {
    Profile p;
    std::string error;
    ASSERT_TRUE(Profile::Load(name, &p, &error)) << error;
    EXPECT_EQ(p.Get("kind"), "disc") << name;
  }
}

// A folder of profiles of the test's own, named by BRIVEL_SIMDRIVE_PROFILES.
class OwnProfiles : public SimDriveTest {
 protected:
  // mkdtemp replaces the XXXXXX in place to make a folder with a unique name. The environment
  // variable then makes Profile::Load look for "<name>.profile" in that folder.
  void SetUp() override {
    SimDriveTest::SetUp();
    std::string pattern = (std::filesystem::temp_directory_path() / "brivel-profiles-XXXXXX").string();
    // pattern.data() gives a writable buffer, so mkdtemp's change lands in the string itself.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    ::setenv("BRIVEL_SIMDRIVE_PROFILES", folder_.c_str(), 1);
  }
  // The variable is unset before the folder is deleted, so no later Load is sent to a folder that
  // no longer exists.
  void TearDown() override {
    ::unsetenv("BRIVEL_SIMDRIVE_PROFILES");
    std::filesystem::remove_all(folder_);
    SimDriveTest::TearDown();
  }
  // Writes <name>.profile and returns its path.
  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = folder_ + "/" + name + ".profile";
    // The temporary ofstream is flushed and closed at the end of this statement, so the whole text
    // is on disk before Load reads it.
    std::ofstream(path) << text;
    return path;
  }
  std::string folder_;
};

TEST_F(OwnProfiles, AProfileThatContradictsItselfOrHoldsNumbersOutOfRangeIsRefused) {
  const struct {
    std::string text;
    std::string error;  // after "<file>:"
  } cases[] = {
      // Recorded, but without a readable track.
      {"kind = disc\nfamily = cd\nprofile = 0x0009\ntracks = :0:359849\n",
       "4: tracks: \":0:359849\" is not session:start:size"},
      {"kind = disc\n# nothing recorded\ndisc_status = complete\n",
       "3: disc_status: a disc marked complete needs a recorded track (tracks, or blocks above 0)"},
      {"blocks = 0\ndisc_status = other\n",
       "2: disc_status: a disc marked other needs a recorded track (tracks, or blocks above 0)"},
      {"tracks = 1:0:100\ndisc_status = blank\n", "2: disc_status: a blank disc has no recorded track"},
      {"tracks = 1:0:100\nlast_session = open\n",
       "2: last_session: an open last session needs an appendable disc with a recorded track"},
      {"tracks = 1:0:100, 3:200:100\n", "1: tracks: \"3:200:100\": sessions count up from 1 without a gap"},
      {"tracks = 0:0:100\n", "1: tracks: \"0:0:100\": session 0 is out of range (1 to 99)"},
      {"tracks = 1:0:100, 1:50:100\n", "1: tracks: \"1:50:100\": the track begins inside the one before it"},
      {"tracks = 1:0:0\n", "1: tracks: \"1:0:0\": a recorded track holds at least one block"},
      {"tracks = 1:4294967000:1000\n", "1: tracks: \"1:4294967000:1000\": the track ends beyond the last address"},
      {"family = cd\nprofile = 0x001B\n", "2: profile: 0x001B is a dvd profile, not one of family cd"},
      {"layers = 2\ncapacity = 1000\nlayer0_blocks = 1000\n",
       "3: layer0_blocks: layer 0 holds the whole disc (capacity 1000)"},
      // Numbers the model cannot carry.
      {"error_bursts = 100:10:5:5, 1:1e300:1:1\n",
       "1: error_bursts: \"1:1e300:1:1\" is not lba:length:first level:second level"},
      {"error_bursts = 1:10:1e300:1\n",
       "1: error_bursts: \"1:10:1e300:1\": first level 1e300 is out of range (0 to 1000000000)"},
      {"unreadable = 100:99999999999999999999\n", "1: unreadable: \"100:99999999999999999999\" is not lba:length"},
      {"track_slips = 10:-9000000000000000000\n",
       "1: track_slips: \"10:-9000000000000000000\": offset -9000000000000000000 is out of range "
       "(-4294967296 to 4294967296)"},
      {"pauses = 3000:2000, 4000\n", "1: pauses: \"4000\" is not lba:ms"},
      {"pauses = 3000:600001\n", "1: pauses: \"3000:600001\": ms 600001 is out of range (0 to 600000)"},
      {"c1_base = nan\n", "1: c1_base: \"nan\" is not a number"},
      {"blocks = -1\n", "1: blocks: -1 is out of range (0 to 4294967295)"},
      {"atip_leadin = 97:60:00\n", "1: atip_leadin: 97:60:00 is out of range (00:00:00 to 99:59:74)"},
      {"formats = 0x10:2297888:16, 0x99:1\n", "1: formats: \"0x99:1\": type 0x99 is out of range (0 to 63)"},
      // Drive profiles.
      {"kind = drive\nlatency_us = fast\n", "2: latency_us: \"fast\" is not a whole number"},
      {"measure_warmup_ms = 99999999999999\n", "1: measure_warmup_ms: 99999999999999 is out of range (0 to 3600000)"},
      {"rate_kib_s = 0\n", "1: rate_kib_s: 0 is out of range (1 to 10000000)"},
      {"slow_every = 50\nslow_ms = 1.5\n", "2: slow_ms: \"1.5\" is not a whole number"},
      {"bus = firewire\n", "1: bus: \"firewire\" is none of: atapi sata ata usb scsi 1394"},
      {"vendor_commands = df, e3\n", "1: vendor_commands: \"e3\" is none of: df f3"},
      {"profiles = 0x0008, 0x10000\n", "1: profiles: 0x10000 is out of range (0 to 65535)"},
      {"identify_w300 = 1\n", "1: identify_w300: no such identify word (identify_w0 to identify_w255)"},
      {"identify_w10 = 0x10000\n", "1: identify_w10: 0x10000 is out of range (0 to 65535)"},
      {"vendor = X\nmeasure_seek_offset = 1\nread_mode_cd = fast\n",
       "3: read_mode_cd: \"fast\" is none of: clv cav zclv"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string file = Write("bad", c.text);
    Profile p;
    std::string error;
    EXPECT_FALSE(Profile::Load("bad", &p, &error));
    // Example: for "kind = disc\n# nothing recorded\ndisc_status = complete\n" the comment line
    // still counts, so the message reads "<path>:3: disc_status: ...".
    EXPECT_EQ(error, file + ":" + c.error);
  }
  // What may stand there: the shipped profiles, and a disc recorded by its blocks alone.
  for (const auto& entry : std::filesystem::directory_iterator(BRIVEL_TEST_PROFILES)) {
    Profile p;
    std::string error;
    // Each file in the profile folder is loaded by its stem, meaning its name without ".profile".
    const std::string name = entry.path().stem().string();
    EXPECT_TRUE(Profile::Load(name, &p, &error)) << name << ": " << error;
  }
  // With no tracks line, blocks above 0 count as a recorded track, so the states complete and
  // closed pass the checks.
  Write("good", "kind = disc\nblocks = 1000\ndisc_status = complete\nlast_session = closed\n");
  Profile p;
  std::string error;
  EXPECT_TRUE(Profile::Load("good", &p, &error)) << error;
}

TEST_F(OwnProfiles, TheProgramStartsWithoutTheDriveWhoseProfileIsRefused) {
  // This disc says complete but has neither tracks nor blocks, so it fails the same check as in
  // the table above.
  const std::string file = Write("recorded-nothing", "kind = disc\nfamily = cd\ndisc_status = complete\n");
  std::string error;
  // The call fails overall, yet each entry is judged on its own. The error lists one line for each
  // refused entry, in order, each starting with the entry in quotes.
  EXPECT_FALSE(simdrive::InstallFromText(
      "cdrw-drive:recorded-nothing, dvd-writer:dvdplusr-disc, cdrw-drive:missing", &error));
  EXPECT_EQ(error, "\"cdrw-drive:recorded-nothing\": " + file +
                       ":3: disc_status: a disc marked complete needs a recorded track (tracks, or blocks above 0)\n"
                       "\"cdrw-drive:missing\": no profile \"missing\"");
  // Only dvd-writer:dvdplusr-disc loads. The refused disc and the missing one add no drive.
  ASSERT_EQ(simdrive::Drives().size(), 1u) << "the drives that load are there";
  EXPECT_EQ(simdrive::Drives()[0]->DriveProfile().Name(), "dvd-writer");
}

// Profiles changed through Set in code skip the load-time checks. This lets a malformed tracks
// value reach the command handlers, which must still answer.
TEST_F(SimDriveTest, ADiscMadeInCodeWithoutATrackIsAnsweredWithoutFailing) {
  // Profiles made in code are not checked: the replies still hold without a track.
  for (const char* status : {"complete", "other", "appendable"}) {
    SCOPED_TRACE(status);
    SimDrive drive(LoadProfile("cdrw-drive", {{"serial", ""}, {"features", "0x0108"}}),
                   LoadProfile("cdr-disc", {{"tracks", ":0:359849"}, {"disc_status", status}}));
    // READ TOC format 2 (full TOC). Good and "invalid field" (05/24/00) are both accepted here.
    const Answer fullToc = Send(drive, {0x43, 0x02, 0x02, 0, 0, 0, 0, 0x04, 0x00}, 1024);
    EXPECT_TRUE(fullToc.Good() || fullToc.Status() == "05/24/00") << fullToc.Status();
    // READ DISC INFORMATION with its 34-byte standard length must succeed even without a track.
    EXPECT_TRUE(Send(drive, {0x51, 0, 0, 0, 0, 0, 0, 0, 34}, 34).Good());
    // TOC formats 0 and 1 are sent only to show they do not break the drive. Their answers are not
    // checked.
    for (uint8_t format : {0x00, 0x01})
      Send(drive, {0x43, 0x00, format, 0, 0, 0, 0, 0x04, 0x00}, 1024);
    // The serial-number feature of a drive without a serial: a descriptor without a body.
    const Answer serial = Send(drive, {0x46, 0x02, 0x01, 0x08, 0, 0, 0, 0, 16}, 16);
    ASSERT_TRUE(serial.Good());
    EXPECT_EQ(serial.data[9], 0x08);
    EXPECT_EQ(serial.data[11], 0) << "additional length";
  }
}

TEST_F(SimDriveTest, DrivesNamedInTheEnvironmentFormat) {
  std::string error;
  // Spaces around entries and around the colon are ignored, and so is a trailing comma. Drives are
  // kept in the order they are named.
  EXPECT_TRUE(simdrive::InstallFromText(" cdrw-drive:cdr-disc , dvd-writer : dvdplusr-disc,", &error));
  ASSERT_EQ(simdrive::Drives().size(), 2u);
  EXPECT_EQ(simdrive::Drives()[1]->DriveProfile().Name(), "dvd-writer");

  struct {
    const char* text;
    const char* error;
  } bad[] = {
      {"cdrw-drive", "\"cdrw-drive\": expected drive-profile:disc-profile"},
      {"cdrw-drive:nothing", "\"cdrw-drive:nothing\": no profile \"nothing\""},
      {"../../etc/passwd:cdr-disc", "\"../../etc/passwd:cdr-disc\": bad profile name \"../../etc/passwd\""},
  };
  for (const auto& b : bad) {
    // The list is cleared before each attempt, so the empty check afterwards judges only that one
    // call.
    simdrive::RemoveAllDrives();
    EXPECT_FALSE(simdrive::InstallFromText(b.text, &error)) << b.text;
    EXPECT_EQ(error, b.error);
    EXPECT_TRUE(simdrive::Drives().empty());
  }
  ::setenv("BRIVEL_SIMDRIVES", "bd-writer:no-disc", 1);
  EXPECT_TRUE(simdrive::InstallFromEnvironment(&error));
  ::unsetenv("BRIVEL_SIMDRIVES");
  ASSERT_EQ(simdrive::Drives().size(), 1u);
  EXPECT_FALSE(simdrive::Drives()[0]->DiscPresent());
}

// ---------------------------------------------------------------------------------------
// Commands

TEST_F(SimDriveTest, InquiryStandardData) {
  SimDrive drive = Make();
  Answer r = Send(drive, {0x12, 0, 0, 0, 96}, 200);
  ASSERT_EQ(r.result.status, 0);
  // The reply is 96 bytes, as the CDB asks, in a 200-byte buffer, so 200 - 96 = 104 bytes are left
  // unmoved.
  EXPECT_EQ(r.result.residue, 104u);  // 96 of 200 bytes
  const uint8_t* d = r.data.data();
  EXPECT_EQ(d[0], 0x05);  // CD/DVD device
  EXPECT_EQ(d[1], 0x80);  // removable
  EXPECT_EQ(d[4], 91);    // additional length
  // Bytes 8 to 35 hold the vendor (8 bytes), the product (16) and the revision (4), each padded
  // with spaces.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(d) + 8, 28), "SIMDRV  CDRW SIM 52X    1.00");
  // Send fills the buffer with CCh first, so a byte still holding CCh was not written by the
  // drive.
  EXPECT_EQ(d[96], 0xCC);  // nothing written behind the reply

  // 36 bytes are asked for in a 96-byte buffer, so the residue is 96 - 36 = 60.
  r = Send(drive, {0x12, 0, 0, 0, 36}, 96);  // the allocation length bounds the reply
  EXPECT_EQ(r.result.residue, 60u);
  // The buffer is smaller than the 96 bytes asked for, so the reply is cut to 20 bytes and nothing
  // is left as residue.
  r = Send(drive, {0x12, 0, 0, 0, 96}, 20);  // and so does the buffer
  EXPECT_EQ(r.result.residue, 0u);
  EXPECT_EQ(r.data.size(), 20u);
}

TEST_F(SimDriveTest, InquiryPagesAndInvalidFields) {
  SimDrive drive = Make();
  // EVPD page 80h: byte 3 gives the length of the serial number that follows from byte 4.
  Answer r = Send(drive, {0x12, 0x01, 0x80, 0, 64}, 64);
  ASSERT_EQ(r.result.status, 0);
  EXPECT_EQ(r.data[1], 0x80);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.data.data()) + 4, r.data[3]), "SIM0000CDRW01");
  // Page 00h lists the supported pages, two of them.
  r = Send(drive, {0x12, 0x01, 0x00, 0, 64}, 64);
  EXPECT_EQ(r.data[3], 2);  // pages 00h and 80h
  // Each of these is refused with 05/24/00: an unsupported page 83h, a CDB with byte 1 set to 02h,
  // and a page code given with EVPD clear.
  for (std::vector<uint8_t> cdb : {std::vector<uint8_t>{0x12, 0x01, 0x83, 0, 64},
                                   std::vector<uint8_t>{0x12, 0x02, 0x00, 0, 64},
                                   std::vector<uint8_t>{0x12, 0x00, 0x80, 0, 64}}) {
    r = Send(drive, cdb, 64);
    EXPECT_EQ(r.result.status, 2);
    EXPECT_EQ(Key(r), 5);
    EXPECT_EQ(r.result.sense[12], 0x24);  // invalid field in CDB
  }
}

TEST_F(SimDriveTest, UnknownCommandIsAnIllegalRequest) {
  SimDrive drive = Make();
  // An opcode without a handler gets fixed-format sense (70h), 18 bytes long.
  Answer r = Send(drive, {0xE7}, 16);
  EXPECT_EQ(r.result.status, 2);
  EXPECT_EQ(r.result.senseLength, 18);
  EXPECT_EQ(r.result.sense[0], 0x70);
  EXPECT_EQ(Key(r), 5);
  EXPECT_EQ(r.result.sense[12], 0x20);  // invalid command operation code
}

TEST_F(SimDriveTest, ReadinessAndRequestSense) {
  Profile d, slow;
  slow.Set("spinup_ms", "500");
  slow.Set("blocks", "100");
  // A drive profile with no keys and a disc that needs 500 ms to spin up after the drive is made.
  SimDrive drive(d, slow);
  Answer r = Send(drive, {0x00});
  EXPECT_EQ(Key(r), 2);
  EXPECT_EQ(r.result.sense[12], 0x04);  // becoming ready
  // REQUEST SENSE returns the pending sense as data with GOOD status: key 2, and ASC 04h ASCQ 01h
  // (becoming ready).
  r = Send(drive, {0x03, 0, 0, 0, 18}, 18);
  EXPECT_EQ(r.result.status, 0);
  EXPECT_EQ(r.data[2], 2);
  EXPECT_EQ(r.data[13], 0x01);
  // Once the full spin-up time has passed, the unit is ready.
  platform::AdvanceSimulatedTime(500'000'000);
  EXPECT_EQ(Send(drive, {0x00}).result.status, 0);

  Profile empty;
  empty.Set("present", "0");
  // Removing the disc raises a unit attention. INQUIRY does not consume it, the next TEST UNIT
  // READY reports it once, and after that the missing disc is reported.
  drive.LoadDisc(empty);
  EXPECT_EQ(Send(drive, {0x12, 0, 0, 0, 36}, 36).result.status, 0);  // INQUIRY keeps the attention
  r = Send(drive, {0x00});
  EXPECT_EQ(Key(r), 6);  // medium may have changed, once
  EXPECT_EQ(r.result.sense[12], 0x28);
  r = Send(drive, {0x00});
  EXPECT_EQ(Key(r), 2);
  EXPECT_EQ(r.result.sense[12], 0x3A);  // medium not present
  // An 8-byte allocation in a 32-byte buffer leaves a residue of 24. Those 8 bytes still reach
  // byte 2, which holds the not-ready key.
  r = Send(drive, {0x03, 0, 0, 0, 8}, 32);
  EXPECT_EQ(r.result.residue, 24u);  // 8 bytes asked for
  EXPECT_EQ(r.data[2], 2);
}

TEST_F(SimDriveTest, Read10DataAndRange) {
  SimDrive drive = Make();
  // LBA 0x0102 = 258. Bytes 2 and 3 of each 2048-byte block echo the low bytes of its LBA, so the
  // second block holds 259.
  Answer r = Send(drive, {0x28, 0, 0, 0, 0x01, 0x02, 0, 0, 2}, 4096);  // LBA 258, 2 blocks
  ASSERT_EQ(r.result.status, 0);
  EXPECT_EQ(r.result.residue, 0u);
  EXPECT_EQ(r.data[3], 0x02);
  EXPECT_EQ(r.data[2], 0x01);
  EXPECT_EQ(r.data[2048 + 3], 0x03);  // LBA 259
  // LBA 0x057DA8 = 359848. Two blocks from there end past the disc's 359849 blocks, giving
  // 05/21/00 (LBA out of range).
  r = Send(drive, {0x28, 0, 0, 0x05, 0x7D, 0xA8, 0, 0, 2}, 4096);  // 359848 + 2 > 359849
  EXPECT_EQ(Key(r), 5);
  EXPECT_EQ(r.result.sense[12], 0x21);
}

// ---------------------------------------------------------------------------------------
// Faults, log, time

TEST_F(SimDriveTest, FaultsActOnTheNthCommandOrAnOpcode) {
  SimDrive drive = Make();
  // Fault fields in order: kind, sense, the command number it fires on (counted from 1, 0 for
  // any), the opcode (-1 for any), and how many times it fires (-1 for no limit).
  drive.InjectFault(Fault{FaultKind::kBusy, {}, 3, -1, 1});                // third command
  drive.InjectFault(Fault{FaultKind::kCheckCondition, {3, 0x11, 0}, 0, 0x12, 2});  // two INQUIRYs
  drive.InjectFault(Fault{FaultKind::kTransportFailure, {}, 0, 0x28, -1});  // every READ(10)
  // Trace: the first INQUIRY uses the first of the two INQUIRY faults. The third command is a TEST
  // UNIT READY and gets BUSY. The fourth uses the second INQUIRY fault. The fifth finds that fault
  // used up and runs normally. Both READs fail at transport.
  struct {
    std::vector<uint8_t> cdb;
    LogOutcome outcome;
  } steps[] = {
      {{0x12, 0, 0, 0, 36}, LogOutcome::kCheckCondition}, {{0x00}, LogOutcome::kGood},
      {{0x00}, LogOutcome::kBusy},                        {{0x12, 0, 0, 0, 36}, LogOutcome::kCheckCondition},
      {{0x12, 0, 0, 0, 36}, LogOutcome::kGood},           {{0x28, 0, 0, 0, 0, 0, 0, 0, 1}, LogOutcome::kTransportFailure},
      {{0x28, 0, 0, 0, 0, 0, 0, 0, 1}, LogOutcome::kTransportFailure},
  };
  for (const auto& s : steps) Send(drive, s.cdb, 2048);
  std::vector<simdrive::LogEntry> log = drive.Log();
  ASSERT_EQ(log.size(), std::size(steps));
  for (size_t i = 0; i < log.size(); ++i) {
    EXPECT_EQ(log[i].outcome, steps[i].outcome) << "command " << i + 1;
    EXPECT_EQ(log[i].cdb[0], steps[i].cdb[0]);
    // The log keeps the requested length and direction even for commands a fault answered.
    EXPECT_EQ(log[i].length, 2048u);
    EXPECT_EQ(log[i].direction, 1);
  }
  // The sense injected for the INQUIRY fault, key 3, appears in the log entry.
  EXPECT_EQ(log[0].sense.key, 3);
  // faulted marks commands an injected fault answered. Entry 4 is a real INQUIRY that moved its
  // full 36 bytes.
  EXPECT_TRUE(log[2].faulted);
  EXPECT_FALSE(log[4].faulted);
  EXPECT_EQ(log[4].transferred, 36u);
  // Faulted commands count as well: all seven commands sent.
  EXPECT_EQ(drive.CommandCount(), 7u);
}

TEST_F(SimDriveTest, FaultKindsAnswerAsDrivesDo) {
  struct {
    FaultKind kind;
    uint32_t osError;
    uint8_t status, key, asc, ascq;
  } cases[] = {
      {FaultKind::kNotReady, 0, 2, 2, 0x04, 0x01},
      {FaultKind::kUnitAttention, 0, 2, 6, 0x29, 0x00},
      {FaultKind::kBusy, 0, 8, 0, 0, 0},
      {FaultKind::kTimeOut, platform::ERROR_SEM_TIMEOUT, 0, 0, 0, 0},
      {FaultKind::kTransportFailure, platform::ERROR_IO_DEVICE, 0, 0, 0, 0},
      // A status alone, even a check condition, brings no sense bytes.
      {FaultKind::kStatusOnly, 0, simdrive::kStatusCheckCondition, 0, 0, 0},
      {FaultKind::kStatusOnly, 0, simdrive::kStatusReservationConflict, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SimDrive drive = Make();
    // Fires once, on the next command of any opcode. For status-only faults the status is set
    // separately below.
    Fault f{c.kind, {}, 0, -1, 1};
    f.status = c.status;
    drive.InjectFault(f);
    Answer r = Send(drive, {0x12, 0, 0, 0, 36}, 36);
    EXPECT_EQ(r.result.osError, c.osError);
    EXPECT_EQ(r.result.status, c.status);
    // A status-only fault sends no sense at all and is logged as kOtherStatus, even for a check
    // condition.
    if (c.kind == FaultKind::kStatusOnly) {
      EXPECT_EQ(r.result.senseLength, 0);
      EXPECT_EQ(drive.Log().back().outcome, LogOutcome::kOtherStatus);
    }
    // Busy, time-out, transport and status-only faults leave the sense zeroed, so key, ASC and
    // ASCQ read 0.
    EXPECT_EQ(Key(r), c.key);
    EXPECT_EQ(r.result.sense[12], c.asc);
    EXPECT_EQ(r.result.sense[13], c.ascq);
    // Whenever the OS or the status reports a failure, none of the 36 bytes move.
    if (c.osError || c.status) {
      EXPECT_EQ(r.result.residue, 36u);  // nothing moved
    }
    // The count of 1 is used up, so the next INQUIRY succeeds.
    EXPECT_EQ(Send(drive, {0x12, 0, 0, 0, 36}, 36).result.status, 0);  // once only
  }
}

TEST_F(SimDriveTest, TimeIsModelled) {
  // The constants below come from this profile: 300 us of latency for each command and an
  // interface rate of 7800 KiB/s.
  SimDrive drive = Make("cdrw-drive");  // 300 us a command, 7800 KiB/s
  int64_t before = platform::SimulatedNow();
  Answer r = Send(drive, {0x00});
  EXPECT_EQ(r.result.durationNs, 300'000);
  EXPECT_EQ(platform::SimulatedNow() - before, 300'000);
  before = platform::SimulatedNow();
  // READ BUFFER: drive memory, no disc access, so only the interface's rate counts.
  r = Send(drive, {0x3C, 0x02, 0, 0, 0, 0, 0x01, 0x00, 0x00}, 65536);
  // 65536 bytes at 7800 x 1024 B/s take 8,205,128 ns after integer division, so the total is
  // 8,505,128 ns.
  const int64_t expected = 300'000 + int64_t{65536} * 1'000'000'000 / (7800 * 1024);
  EXPECT_EQ(r.result.durationNs, expected);
  EXPECT_EQ(platform::SimulatedNow() - before, expected);
  EXPECT_EQ(drive.Log().back().durationNs, expected);
  // A time-out fault moves the clock forward by the request's timeout, not by the modelled time.
  drive.InjectFault(Fault{FaultKind::kTimeOut, {}, 0, -1, 1});
  before = platform::SimulatedNow();
  // Direction 2 with no data and a 45 s timeout, so the clock moves forward 45 s.
  Send(drive, {0x00}, 0, 2, 45);
  EXPECT_EQ(platform::SimulatedNow() - before, int64_t{45} * 1'000'000'000);
}

TEST_F(SimDriveTest, DispatchTableTakesNewCommands) {
  SimDrive drive = Make();
  // FindHandler is a free function over a single dispatch table, so a handler set here also serves
  // drives that already exist.
  EXPECT_EQ(simdrive::FindHandler(0xE5), nullptr);  // no command of any standard
  // Registering E5h makes the existing drive answer it with GOOD.
  simdrive::SetHandler({0xE5, [](SimDrive&, const simdrive::CommandContext&) {
                          return simdrive::Reply::Good();
                        },
                        true});
  EXPECT_EQ(Send(drive, {0xE5}).result.status, 0);
  // A null handler removes E5h again, so it is an illegal request once more and no later test sees
  // it.
  simdrive::SetHandler({0xE5, nullptr, true});
  EXPECT_EQ(Send(drive, {0xE5}).result.status, 2);
}

}  // namespace
