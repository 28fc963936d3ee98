// What kind of disc and what kind of drive: the disc-type decision and the drive-kind
// matrix over the shipped profiles, and the drive's tray, spindle and speed queries.
#include <gtest/gtest.h>

#include "QueryWorld.h"

namespace {

using MediaType = QueryWorld;
using DriveKind = QueryWorld;
using TrayAndSpeed = QueryWorld;

// With no disc, GetMediaType answers 0 after one command only, opcode 00h (TEST UNIT READY), so no
// disc query follows a failed readiness check. The name comes back padded with trailing spaces to
// a fixed width, and BookType also reports 0.
TEST_F(MediaType, NoDiscGivesZeroAfterTheFirstTestUnitReady) {
  ASSERT_TRUE(Use("cdrw-drive", "no-disc"));
  EXPECT_EQ(device->GetMediaType(), 0);
  EXPECT_EQ(Opcodes(), std::vector<uint8_t>{0x00}) << "nothing but the TEST UNIT READY";
  EXPECT_STREQ(device->MediaTypeName(), "NO MEDIA             ");
  EXPECT_EQ(device->BookType(), 0);
}

// Each row pairs a shipped drive profile with a shipped disc profile and the number GetMediaType
// must return. The row comments name what decides each case: the ATIP sub-type on CD-R/RW, the
// drive's current profile, the book type, or the label page 32h.
TEST_F(MediaType, DecisionOverTheShippedProfiles) {
  const struct {
    const char* drive;
    const char* disc;
    int expected;
  } cases[] = {
      {"cdrom-drive", "cdr-disc", 3},           // a CD-ROM drive calls every disc a CD-ROM,
      {"cdrom-drive", "dvdrom-disc", 3},        // a DVD too
      {"cdrw-drive", "cdrom-disc", 3},          // no ATIP: the profile 0008h decides
      {"cdrw-drive", "cdr-blank", 4},           // ATIP sub-type 0
      {"cdrw-drive", "cdr-2sessions", 5},       // sub-type 1
      {"cdrw-drive", "cdr-disc", 7},            // sub-type 3, CDR (A+)
      {"combo-drive", "cdr-disc", 7},
      {"cdrw-drive", "cdrw-disc", 13},          // CD-RW sub-type 1, high speed
      {"dvd-writer", "dvdrom-disc", 16},
      {"dvd-writer", "dvdr-disc", 18},
      {"dvd-writer", "dvdrw-formatted", 19},
      {"dvd-writer", "dvdrw-unformatted", 19},
      {"dvd-writer", "dvdplusr-blank", 22},
      {"dvd-writer", "dvdplusr-disc", 22},
      {"dvd-writer", "dvdplusrw-formatted", 23},
      {"dvd-writer", "dvdplusrw-unformatted", 23},
      {"dvd-writer", "dvdplusr-dl", 24},
      {"dvdrom-drive", "dvdplusr-disc", 16},    // its profile is DVD-ROM: the profile wins over the book type
      {"bd-writer", "bdr-disc", 27},
      {"bd-writer", "bdre-disc", 28},
      {"bd-writer", "dvdplusr-dl", 24},
      {"dvd-writer", "lightscribe-label", 2},   // FFFFh and a readable page 32h
      {"cdrw-drive", "lightscribe-label", 1},   // FFFFh, no page 32h: the provisional result
  };
  // SCOPED_TRACE tags any failure with the drive and disc names. ASSERT_TRUE ends the test at the
  // first pair that fails to load, so later rows never run.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.drive) + " + " + c.disc);
    ASSERT_TRUE(Use(c.drive, c.disc));
    EXPECT_EQ(device->GetMediaType(), c.expected);
  }
}

// The decision order matters here: a readable ATIP is consulted before the current profile.
TEST_F(MediaType, TheAtipSubTypeBeatsTheProfile) {
  // A CD-R that its drive reports under the CD-RW profile stays a CD-R of sub-type 3.
  ASSERT_TRUE(Use("cdrw-drive", "cdr-disc", {}, {{"profile", "0x000A"}}));
  EXPECT_EQ(device->GetMediaType(), 7);
  const auto ops = Opcodes();
  // Exactly two GET CONFIGURATION (46h) commands appear. Once the ATIP answers, the media decision
  // sends none of its own beyond GetDriveKind's pair.
  EXPECT_EQ(std::count(ops.begin(), ops.end(), 0x46), 2) << "only GetDriveKind's two feature queries";
}

// With the ATIP unreadable, the current profile alone picks the number: 0009h gives 6, 000Ah gives
// 12, and 0002h is not a CD profile, so UNKNOWN (1) stays.
TEST_F(MediaType, UnreadableAtipLeavesItToTheProfile) {
  const struct {
    const char* name;
    const char* profile;
    int expected;
  } cases[] = {
      {"CD-R profile gives CDR (A-)", "0x0009", 6},
      {"CD-RW profile", "0x000A", 12},
      {"unknown profile keeps UNKNOWN", "0x0002", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The third argument overrides drive keys. The drive lists all four profiles so that each
    // row's current profile is one it claims to support.
    ASSERT_TRUE(Use("cdrw-drive", "cdr-disc", {{"profiles", "0x0008 0x0009 0x000A 0x0002"}},
                    {{"profile", c.profile}}));
    // The fault makes READ TOC/PMA/ATIP (43h) fail with times set to -1. Its sense is ILLEGAL
    // REQUEST, invalid field in CDB (05h/24h/00h).
    simdrive::Fault atip;
    atip.opcode = 0x43;
    atip.times = -1;
    atip.sense = {0x05, 0x24, 0x00};
    drive->InjectFault(atip);
    EXPECT_EQ(device->GetMediaType(), c.expected);
  }
}

// With GET CONFIGURATION switched off there is no profile to ask. DVDs fall back on their book
// type, the CD-R still reaches 7 through its ATIP, and a pressed CD, having neither, ends at 1.
TEST_F(MediaType, WithoutGetConfigurationTheBookTypeStands) {
  const struct {
    const char* disc;
    int expected;
  } cases[] = {{"dvdplusr-disc", 22}, {"dvdrom-disc", 16}, {"dvdplusrw-formatted", 23}, {"cdr-disc", 7},
               {"dvdplusr-dl", 24}, {"cdrom-disc", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.disc);
    ASSERT_TRUE(Use("dvd-writer", c.disc, {{"get_configuration", "0"}}));
    EXPECT_EQ(device->GetMediaType(), c.expected);
  }
}

// Several profiles share a number: 0013h and 0014h both give 19, 0015h and 0016h give 20, and
// 0041h and 0042h give 27.
TEST_F(MediaType, EveryCurrentProfileOfTheTable) {
  const struct {
    uint16_t profile;
    const char* family;
    int expected;
  } cases[] = {
      {0x0008, "cd", 3},   {0x000A, "cd", 12},  {0x0010, "dvd", 16}, {0x0011, "dvd", 18},
      {0x0012, "dvd", 17}, {0x0013, "dvd", 19}, {0x0014, "dvd", 19}, {0x0015, "dvd", 20},
      {0x0016, "dvd", 20}, {0x001A, "dvd", 23}, {0x001B, "dvd", 22}, {0x002A, "dvd", 25},
      {0x002B, "dvd", 24}, {0x0040, "bd", 26},  {0x0041, "bd", 27},  {0x0042, "bd", 27},
      {0x0043, "bd", 28},  {0x0050, "dvd", 29}, {0x0051, "dvd", 30}, {0x0052, "dvd", 31},
  };
  for (const auto& c : cases) {
    // std::to_string writes decimal, so profile 0x0010 goes into the keys as "16". Other tests in
    // this file pass hex text such as "0x000A" to the same key.
    const std::string profile = std::to_string(c.profile);
    SCOPED_TRACE(profile);
    // A disc without ATIP or readable physical format: only the profile can tell.
    ASSERT_TRUE(Use("bd-writer", "cdrom-disc", {{"profiles", profile}},
                    {{"family", c.family}, {"profile", profile}, {"physical_format", "0"}}));
    EXPECT_EQ(device->GetMediaType(), c.expected);
  }
}

// BookType maps the book type of the physical format structure: 4 gives 29, 5 gives 31, 6 gives
// 30, and 7 gives UNKNOWN (1). Discs whose structure reads no book type also give 1.
TEST_F(MediaType, BookTypeReadsOnlyThePhysicalFormat) {
  const struct {
    const char* disc;
    Keys keys;
    int expected;
  } cases[] = {
      {"dvdplusr-disc", {}, 22},
      {"dvdrw-formatted", {}, 19},
      {"dvdplusr-dl", {}, 24},
      {"dvdrom-disc", {{"book_type", "0x4"}}, 29},
      {"dvdrom-disc", {{"book_type", "0x5"}}, 31},  // HD DVD-RW, not HD DVD-R
      {"dvdrom-disc", {{"book_type", "0x6"}}, 30},
      {"dvdrom-disc", {{"book_type", "0x7"}}, 1},
      {"bdr-disc", {}, 1},   // a BD has no book type (its "DI" would read as 4, HD DVD-ROM)
      {"cdr-disc", {}, 1},   // neither structure reads
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.disc);
    ASSERT_TRUE(Use("bd-writer", c.disc, {}, c.keys));
    EXPECT_EQ(device->BookType(), c.expected);
  }
}

// Each row needs only the drive. The keys override its capability or feature data to reach one
// branch of the kind decision.
TEST_F(DriveKind, MatrixOverTheDriveProfiles) {
  const struct {
    const char* name;
    const char* drive;
    Keys keys;
    int expected;
  } cases[] = {
      {"CD-ROM", "cdrom-drive", {}, 1},
      {"DVD-ROM", "dvdrom-drive", {}, 2},
      {"CD-RW", "cdrw-drive", {}, 3},
      {"COMBO", "combo-drive", {}, 4},
      {"DVD writer, DVD+RW write bit", "dvd-writer", {}, 11},
      {"DVD writer, DVD+RW feature without its write bit", "dvd-writer", {{"dvdplusrw_write", "0"}}, 10},
      {"DVD writer without DVD+RW", "dvd-writer", {{"features", "0x001E 0x001F 0x002F"}}, 10},
      {"DVD-RAM reading and writing", "dvd-writer", {{"caps_write", "0x37"}}, 12},
      {"BD writer", "bd-writer", {}, 13},
      {"HD DVD writer", "dvd-writer", {{"features", "0x002F 0x0051"}}, 14},
      {"BD and HD DVD: BD first", "dvd-writer", {{"features", "0x0051 0x0041"}}, 13},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Loading no disc keeps any current profile out of the drive-kind decision.
    ASSERT_TRUE(Use(c.drive, "no-disc", c.keys));
    EXPECT_EQ(device->GetDriveKind(), c.expected);
    // StoreDriveKind(0) writes both the number and its name into drives[0]. The name must be the
    // same string DriveKindName gives for that number.
    device->StoreDriveKind(0);
    EXPECT_EQ(device->drives[0].kind, c.expected);
    EXPECT_STREQ(device->drives[0].kindName, AtapiDevice::DriveKindName(c.expected));
  }
}

// When MODE SENSE (10) (5Ah) fails with ILLEGAL REQUEST, the kind falls back to 0 rather than
// being guessed from other data.
TEST_F(DriveKind, UnknownWhenTheCapabilitiesPageFails) {
  ASSERT_TRUE(Use("dvd-writer", "no-disc"));
  simdrive::Fault page;
  page.opcode = 0x5A;
  page.sense = {0x05, 0x24, 0x00};
  drive->InjectFault(page);
  EXPECT_EQ(device->GetDriveKind(), 0);
}

// CD-R writing is reported only for the writer profiles: the CD-RW and BD writers, not the two
// readers.
TEST_F(DriveKind, CdRWriting) {
  const struct {
    const char* drive;
    bool writes;
  } cases[] = {{"cdrom-drive", false}, {"dvdrom-drive", false}, {"cdrw-drive", true}, {"bd-writer", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.drive);
    ASSERT_TRUE(Use(c.drive, "no-disc"));
    EXPECT_EQ(device->CanWriteCdR(), c.writes);
  }
}

// HasFeature is true only when the reply holds the asked descriptor. The DVD writer lacks feature
// 0041h, and with GET CONFIGURATION switched off even feature 0000h reads false.
TEST_F(DriveKind, HasFeatureNeedsTheAskedDescriptor) {
  ASSERT_TRUE(Use("dvd-writer", "no-disc"));
  EXPECT_TRUE(device->HasFeature(0x002F));
  EXPECT_TRUE(device->HasFeature(0x0108));
  EXPECT_FALSE(device->HasFeature(0x0041));
  // A second Use in the same test reloads the device with a new drive and disc.
  ASSERT_TRUE(Use("cdrom-drive", "no-disc", {{"get_configuration", "0"}}));
  EXPECT_FALSE(device->HasFeature(0x0000));
}

TEST_F(TrayAndSpeed, TrayOpensAndClosesAndTheDiscComesBack) {
  ASSERT_TRUE(Use("dvd-writer", "dvdplusr-disc"));
  EXPECT_TRUE(device->TrayClosed());
  EXPECT_FALSE(device->TrayOpen());

  // Now() reads the simulation's modelled clock, so the tray's travel time can be measured.
  const double before = Now();
  EXPECT_TRUE(device->EjectTray());
  EXPECT_GE(Now() - before, 1.0) << "the tray takes its modelled time";
  EXPECT_TRUE(device->TrayOpen());
  // Once the tray is open the drive reports no medium, and the media type drops to 0.
  EXPECT_EQ(device->GetMediaType(), 0) << "an open tray holds no medium for the drive";

  EXPECT_TRUE(device->LoadTray());
  EXPECT_TRUE(device->TrayClosed());
  // The drive reports a unit attention and spins up; the disc-type wait rides it out.
  EXPECT_EQ(device->GetMediaType(), 22);
}

TEST_F(TrayAndSpeed, EventsReportTheNewDiscOnce) {
  ASSERT_TRUE(Use("cdrw-drive", "cdr-disc"));
  ASSERT_TRUE(device->EjectTray());
  // GET EVENT STATUS NOTIFICATION, polled, class mask 10h (media events), 8 bytes. Byte 4 holds
  // the event code and byte 5 the media status bits.
  ASSERT_TRUE(device->GetEventStatus(true, 0x10, 8));
  EXPECT_EQ(device->ReadBuf()[4], 3) << "media removal";
  EXPECT_EQ(device->ReadBuf()[5], 0x01) << "tray open, no medium";
  ASSERT_TRUE(device->LoadTray());
  ASSERT_TRUE(device->GetEventStatus(true, 0x10, 8));
  EXPECT_EQ(device->ReadBuf()[4], 2) << "new media";
  EXPECT_EQ(device->ReadBuf()[5], 0x02) << "medium present, tray closed";
  ASSERT_TRUE(device->GetEventStatus(true, 0x10, 8));
  EXPECT_EQ(device->ReadBuf()[4], 0) << "reported once";
  // The asynchronous form (polled false) is refused.
  EXPECT_FALSE(device->GetEventStatus(false, 0x10, 8)) << "only polled";
}

TEST_F(TrayAndSpeed, SpindleStopsAndSpinsUpInModelledTime) {
  ASSERT_TRUE(Use("cdrw-drive", "cdr-disc"));
  EXPECT_TRUE(device->StopSpin());
  const double before = Now();
  EXPECT_TRUE(device->StartSpin());
  // The spin-up takes at least 0.8 modelled seconds after a stop.
  EXPECT_GE(Now() - before, 0.8);
  const double spinning = Now();
  EXPECT_TRUE(device->StartSpin());
  EXPECT_LT(Now() - spinning, 0.1) << "a spinning disc needs no spin-up";
  // With no disc, START fails with NOT READY, medium not present (02h/3Ah).
  ASSERT_TRUE(Use("cdrw-drive", "no-disc"));
  EXPECT_FALSE(device->StartSpin());
  EXPECT_TRUE(device->SenseKeyAscIs(2, 0x3A));
}

// The speeds compare as exact floats, so the simulated performance descriptors must yield these
// values unrounded. A 0 means no descriptor was found or no GET PERFORMANCE was answered.
TEST_F(TrayAndSpeed, MaximumSpeedsFromThePerformanceDescriptors) {
  const struct {
    const char* drive;
    const char* disc;
    float read, write;
  } cases[] = {
      {"dvd-writer", "dvdplusr-blank", 22160, 27700},
      {"dvd-writer", "dvdplusr-disc", 22160, 0},   // a finalised disc takes no more data
      {"cdrw-drive", "cdr-blank", 8467, 9173},
      {"bd-writer", "bdr-disc", 35960, 53940},
      {"dvdrom-drive", "dvdrom-disc", 0, 0},       // a reader has no write speed descriptors
      {"cdrom-drive", "cdrom-disc", 0, 0},         // no GET PERFORMANCE
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.drive) + " + " + c.disc);
    ASSERT_TRUE(Use(c.drive, c.disc));
    EXPECT_EQ(device->MaxReadSpeed(), c.read);
    EXPECT_EQ(device->MaxWriteSpeed(), c.write);
  }
}

}  // namespace
