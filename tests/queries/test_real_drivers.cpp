// Replies as real drivers and drives send them on Linux, where the plain reading goes
// wrong: a good command's residue of the whole buffer, and READ TOC replies that ignore
// the format asked in byte 2. The simulated drive mimics each (its "residue" and "toc_format" keys).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "QueryWorld.h"
#include "simdrive/Handlers.h"

namespace {

// ---------------------------------------------------------------------------------------
// A good command whose residue is the whole buffer

struct ResidueCase {
  const char* name;
  const char* drive;
  const char* disc;
  std::function<int64_t(AtapiDevice&)> query;
  int64_t expected;  // what every drive reports, whatever residue its driver gives
  Keys driveKeys = {};
};

void PrintTo(const ResidueCase& c, std::ostream* os) { *os << c.name; }

class WholeBufferResidue : public QueryWorld,
                           public ::testing::WithParamInterface<std::tuple<ResidueCase, bool>> {};

TEST_P(WholeBufferResidue, RepliesAreReadAsFarAsTheirOwnLengthFields) {
  const auto& [c, whole] = GetParam();
  Keys keys = c.driveKeys;
  if (whole) keys.emplace_back("residue", "whole");
  ASSERT_TRUE(Use(c.drive, c.disc, keys));
  EXPECT_EQ(c.query(*device), c.expected);
}

const ResidueCase kResidueCases[] = {
    {"BdWriterHasTheBdReadFeature", "bd-writer", "bdr-disc",
     [](AtapiDevice& d) -> int64_t { return d.HasFeature(0x0041); }, 1},
    {"BdWriterIsNamedABluRayDrive", "bd-writer", "bdr-disc",
     [](AtapiDevice& d) -> int64_t { return d.GetDriveKind(); }, 13},
    {"MaxReadSpeed", "bd-writer", "bdr-disc",
     [](AtapiDevice& d) -> int64_t { return static_cast<int64_t>(d.MaxReadSpeed()); }, 35960},
    {"SecondSessionStart", "cdrw-drive", "cdr-2sessions",
     [](AtapiDevice& d) -> int64_t { return d.SessionStartLba(2); }, 211400},
    {"FirstSessionLength", "cdrw-drive", "cdr-2sessions",
     [](AtapiDevice& d) -> int64_t { return d.SessionLength(1); }, 200000},
    {"TocEntries", "cdrw-drive", "cdr-2sessions",
     [](AtapiDevice& d) -> int64_t { return d.TocEntryCount(); }, 2},
    // Without GET CONFIGURATION the book type of the physical format names the disc.
    {"DvdPlusRIsNamedByItsBookType", "dvd-writer", "dvdplusr-disc",
     [](AtapiDevice& d) -> int64_t { return d.GetMediaType(); }, 22, {{"get_configuration", "0"}}},
};

INSTANTIATE_TEST_SUITE_P(Queries, WholeBufferResidue,
                         ::testing::Combine(::testing::ValuesIn(kResidueCases), ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "_WholeBuffer" : "_Exact");
                         });

// ---------------------------------------------------------------------------------------
// READ TOC answered with the format-0 TOC whatever format was asked

using TocIgnoringFormat = QueryWorld;

constexpr uint32_t kNoAtip = 255 * 10000 + 255 * 100 + 255;  // disc information FF FF FF

TEST_F(TocIgnoringFormat, APressedCdIsNoCdRAndHasNoAtip) {
  ASSERT_TRUE(Use("cdrw-drive", "cdrom-disc", {{"toc_format", "ignored"}}));
  EXPECT_FALSE(device->ReadToc(true, 4, 0, 256)) << "a TOC is no ATIP";
  EXPECT_TRUE(device->LastStatus()->outcome == kOutcomeGood) << "the command itself ended good";
  EXPECT_EQ(device->GetMediaType(), 3) << "CD-ROM, from the current profile";
  EXPECT_EQ(device->AtipTime(1), kNoAtip) << "the disc information's lead-in";
  EXPECT_EQ(device->CdCapacity(), 0u);
}

// Such a drive answers the full TOC asked in byte 2 with the format-0 TOC, which is never
// read as session data; asked once more with the format also in byte 9 (the older ATAPI
// form), it sends the full TOC, and the sessions read as on any drive.
TEST_F(TocIgnoringFormat, FullTocIsAskedOnceMoreInTheOlderForm) {
  struct {
    const char* name;
    const char* tracks;
    int start2, length1, length2;
  } cases[] = {
      {"two sessions", "1:0:200000, 2:211400:100000", 211400, 200000, 100000},
      // Ten tracks and the lead-out: 88 bytes of descriptors, a multiple of 11.
      {"ten tracks", "1:0:1000, 1:1000:1000, 1:2000:1000, 1:3000:1000, 1:4000:1000, "
                     "1:5000:1000, 1:6000:1000, 1:7000:1000, 1:8000:1000, 1:9000:1000",
       0, 10000, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Use("cdrw-drive", "cdr-2sessions", {{"toc_format", "ignored"}}, {{"tracks", c.tracks}}));
    EXPECT_TRUE(device->ReadToc(true, 2, 0, 0x7FFF));
    ASSERT_EQ(drive->Log().size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(drive->Log()[i].cdb[0], 0x43);
      EXPECT_EQ(drive->Log()[i].cdb[2], 0x02) << i;
    }
    EXPECT_EQ(drive->Log()[0].cdb[9], 0x00);
    EXPECT_EQ(drive->Log()[1].cdb[9], 0x80) << "format 10b in bits 7-6";
    EXPECT_EQ(device->SessionStartLba(1), 0);
    EXPECT_EQ(device->SessionStartLba(2), c.start2);
    EXPECT_EQ(device->SessionLength(1), c.length1);
    EXPECT_EQ(device->SessionLength(2), c.length2);
  }
}

// A drive that reads the format in byte 2 is asked once; the ATIP and the format-0 TOC
// are never asked again.
TEST_F(TocIgnoringFormat, OnlyARefusedFullTocIsAskedAgain) {
  ASSERT_TRUE(Use("cdrw-drive", "cdr-2sessions"));
  EXPECT_TRUE(device->ReadToc(true, 2, 0, 0x7FFF));
  EXPECT_EQ(drive->Log().size(), 1u);
  EXPECT_EQ(device->SessionLength(2), 100000);

  ASSERT_TRUE(Use("cdrw-drive", "cdrom-disc", {{"toc_format", "ignored"}}));
  EXPECT_FALSE(device->ReadToc(true, 4, 0, 256));
  EXPECT_TRUE(device->ReadToc(true, 0, 0, 256));
  EXPECT_EQ(drive->Log().size(), 2u);
}

// ---------------------------------------------------------------------------------------
// The checks on canned replies

std::vector<uint8_t> g_reply;

simdrive::Reply Canned(simdrive::SimDrive&, const simdrive::CommandContext& c) { return Give(c, g_reply); }

// A format-0 TOC in MSF form: tracks of 1000 blocks from 00:02:00, and the lead-out.
std::vector<uint8_t> FormatZeroToc(int tracks) {
  std::vector<uint8_t> r = {0, 0, 1, static_cast<uint8_t>(tracks)};
  for (int t = 1; t <= tracks + 1; ++t) {
    const int lba = 150 + 1000 * (t - 1);
    const uint8_t number = t > tracks ? 0xAA : static_cast<uint8_t>(t);
    const uint8_t e[8] = {0, 0x14, number, 0, 0, static_cast<uint8_t>(lba / 4500),
                          static_cast<uint8_t>(lba / 75 % 60), static_cast<uint8_t>(lba % 75)};
    r.insert(r.end(), e, e + 8);
  }
  const size_t dataLength = r.size() - 2;
  r[0] = static_cast<uint8_t>(dataLength >> 8);
  r[1] = static_cast<uint8_t>(dataLength);
  return r;
}

// ATIP as MMC gives it: data length 001Ah, bit 7 of bytes 4 and 6 set.
std::vector<uint8_t> Atip(uint8_t byte4, uint8_t byte6, uint8_t dataLength = 0x1A) {
  std::vector<uint8_t> r(28, 0);
  r[1] = dataLength;
  r[4] = byte4;
  r[6] = byte6;
  const uint8_t leadIn[3] = {97, 27, 18}, leadOut[3] = {79, 59, 71};
  std::memcpy(&r[8], leadIn, 3);    // lead-in start
  std::memcpy(&r[12], leadOut, 3);  // last possible lead-out start
  return r;
}

// A full TOC of one session: A0h, A1h, A2h and track 1.
std::vector<uint8_t> FullToc() {
  std::vector<uint8_t> r = {0, 46, 1, 1};
  for (uint8_t point : {0xA0, 0xA1, 0xA2, 0x01}) {
    const uint8_t d[11] = {1, 0x14, 0, point, 0, 0, 0, 0, 0, 2, 0};
    r.insert(r.end(), d, d + 11);
  }
  return r;
}

TEST_F(TocIgnoringFormat, OnlyRepliesOfTheFormatAskedAreTaken) {
  ASSERT_TRUE(Use("cdrw-drive", "cdr-disc"));
  const uint8_t qemu[20] = {0x00, 0x12, 0x01, 0x01, 0x00, 0x14, 0x01, 0x00, 0x00, 0x00,
                            0x02, 0x00, 0x00, 0x16, 0xAA, 0x00, 0x00, 0x00, 0x09, 0x1C};
  struct {
    const char* name;
    uint8_t format;
    std::vector<uint8_t> reply;
    bool taken;
  } cases[] = {
      {"ATIP", 4, Atip(0xD2, 0xA4), true},
      {"ATIP of a CD-RW", 4, Atip(0xB4, 0xC0), true},
      {"ATIP with the S4 values", 4, Atip(0x80, 0x80, 0x1E), true},
      {"ATIP header only", 4, {0x00, 0x02, 0x00, 0x00}, false},
      {"captured format-0 TOC for ATIP", 4, std::vector<uint8_t>(qemu, qemu + 20), false},
      {"TOC of 1 track for ATIP", 4, FormatZeroToc(1), false},
      // Two tracks and the lead-out: data length 001Ah, as an ATIP's.
      {"TOC of 2 tracks for ATIP", 4, FormatZeroToc(2), false},
      {"TOC of 99 tracks for ATIP", 4, FormatZeroToc(99), false},
      {"ATIP without its fixed bit in byte 4", 4, Atip(0x52, 0xA4), false},
      {"ATIP without its fixed bit in byte 6", 4, Atip(0xD2, 0x24), false},
      {"full TOC", 2, FullToc(), true},
      {"captured format-0 TOC for full TOC", 2, std::vector<uint8_t>(qemu, qemu + 20), false},
      {"TOC of 10 tracks for full TOC", 2, FormatZeroToc(10), false},
      {"TOC of 21 tracks for full TOC", 2, FormatZeroToc(21), false},
      {"format-0 TOC asked", 0, FormatZeroToc(2), true},
  };
  HandlerSwap swap(0x43, Canned);
  for (const auto& c : cases) {
    g_reply = c.reply;
    drive->ClearLog();
    EXPECT_EQ(device->ReadToc(true, c.format, 0, 256), c.taken) << c.name;
    // A full TOC refused is asked once more, and only once; nothing else is.
    const size_t asked = c.format == 2 && !c.taken ? 2 : 1;
    EXPECT_EQ(drive->Log().size(), asked) << c.name;
  }
}

}  // namespace
