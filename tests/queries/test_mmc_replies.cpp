// The simulated drive's MMC replies at the byte level: fields the queries do not read but
// a drive must get right, the identification codes the profiles carry, and the errors.
#include <gtest/gtest.h>

#include <string>

#include "QueryWorld.h"
#include "drive/MakerTables.h"

namespace {

using Replies = QueryWorld;

// Text copies exactly n raw bytes, zeros and padding included, so fixed-width identifier fields
// compare byte for byte.
std::string Text(const uint8_t* p, size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

TEST_F(Replies, ProfilesCarryMakersTheTablesKnow) {
  // CD-R/RW: the ATIP lead-in start names a maker.
  for (const char* disc : {"cdr-blank", "cdr-disc", "cdr-2sessions", "cdrw-disc"}) {
    SCOPED_TRACE(disc);
    ASSERT_TRUE(Use("cdrw-drive", disc));
    // AtipTime(1) gives the ATIP lead-in start. It must map to a maker in the table, not to the
    // unknown-maker value.
    EXPECT_NE(AtipManufacturerOf(device->AtipTime(1)), kUnknownAtipMaker);
  }
  // DVD-R/-RW: the pre-recorded lead-in, bytes 21-26 and 29-34.
  const struct {
    const char* disc;
    const char* maker;
  } minus[] = {{"dvdr-disc", "Mitsubishi Chemical Corporation"}, {"dvdrw-formatted", "TDK Corporation"}};
  for (const auto& c : minus) {
    SCOPED_TRACE(c.disc);
    ASSERT_TRUE(Use("dvd-writer", c.disc));
    // Format 0Eh reads the pre-recorded lead-in. The two 6-byte fields at 21 and 29 are joined
    // into one 12-character identifier.
    ASSERT_TRUE(device->ReadDiscStructure(0, 0, 0, 0x0E, 48, 0));
    const std::string id = Text(device->ReadBuf() + 21, 6) + Text(device->ReadBuf() + 29, 6);
    EXPECT_EQ(MediaMakerSubstring(id), c.maker) << id;
  }
  // DVD+R/+RW: the physical format, bytes 23-30 and 31-33; BD: the disc information,
  // bytes 104-109 and 110-112.
  const struct {
    const char* drive;
    const char* disc;
    uint8_t mediaType;
    uint32_t idAt, typeAt;
    const char* id;
    const char* type;
    const char* maker;
  } plus[] = {
      {"dvd-writer", "dvdplusr-disc", 0, 23, 31, "RICOHJPN", "R02", "Ricoh Company Limited"},
      {"dvd-writer", "dvdplusrw-formatted", 0, 23, 31, "RICOHJPN", "W11", "Ricoh Company Limited"},
      {"dvd-writer", "dvdplusr-dl", 0, 23, 31, "MKM     ", "001", "Mitsubishi Chemical Corporation"},
      {"bd-writer", "bdr-disc", 1, 104, 110, "MEI   ", "T02", "Matsushita"},
      {"bd-writer", "bdre-disc", 1, 104, 110, "SONY  ", "NS1", "Sony Corporation"},
  };
  for (const auto& c : plus) {
    SCOPED_TRACE(c.disc);
    ASSERT_TRUE(Use(c.drive, c.disc));
    // Format 0 reads the physical format for media type 0 (DVD) and the disc information for media
    // type 1 (BD). 4096 bytes is enough to cover offsets up to 112.
    ASSERT_TRUE(device->ReadDiscStructure(c.mediaType, 0, 0, 0, 4096, 0));
    // The expected identifier's length sets the width: 8 bytes for DVD+R/+RW and 6 for BD,
    // trailing spaces included.
    const std::string id = Text(device->ReadBuf() + c.idAt, std::strlen(c.id));
    EXPECT_EQ(id, c.id);
    EXPECT_EQ(Text(device->ReadBuf() + c.typeAt, 3), c.type);
    EXPECT_EQ(MediaMakerOfId(id), c.maker);
  }
  // The label side: MODE SENSE page 32h, bytes 16-30.
  ASSERT_TRUE(Use("dvd-writer", "lightscribe-label"));
  // Page 32h is read on a disc whose label side faces the drive. The 15 bytes from offset 16 feed
  // the maker lookup.
  ASSERT_TRUE(device->ModeSense10(false, 0, 0x32, 70));
  EXPECT_EQ(device->ReadBuf()[15], 0x07);
  EXPECT_EQ(LightScribeMakerOf(std::span<const uint8_t, 15>(device->ReadBuf() + 16, 15)),
            "Mitsubishi Chemical Corporation");
}

// Every row must fail with the given sense. The codes are invalid command opcode (20h),
// incompatible format (30h/02h), invalid field in CDB (24h), and medium not present with tray
// closed (3Ah/01h).
TEST_F(Replies, DiscStructureErrors) {
  const struct {
    const char* name;
    const char* drive;
    const char* disc;
    uint8_t mediaType, format, layer;
    uint8_t key, asc, ascq;
  } cases[] = {
      {"a CD-only drive has no such command", "cdrw-drive", "cdr-disc", 0, 0, 0, 5, 0x20, 0},
      {"a DVD structure of a CD", "dvd-writer", "cdr-disc", 0, 0, 0, 5, 0x30, 2},
      {"BD in a drive without BD", "dvd-writer", "dvdplusr-disc", 1, 0, 0, 5, 0x24, 0},
      {"a BD structure of a DVD", "bd-writer", "dvdplusr-disc", 1, 0, 0, 5, 0x30, 2},
      {"layer 1 of a single-layer DVD", "dvd-writer", "dvdplusr-disc", 0, 0, 1, 5, 0x24, 0},
      {"pre-recorded lead-in of a DVD+R", "dvd-writer", "dvdplusr-disc", 0, 0x0E, 0, 5, 0x24, 0},
      {"no disc", "dvd-writer", "no-disc", 0, 0, 0, 2, 0x3A, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Use(c.drive, c.disc));
    // 2052 bytes is the 4-byte header plus a 2048-byte structure.
    EXPECT_FALSE(device->ReadDiscStructure(c.mediaType, 0, c.layer, c.format, 2052, 0));
    EXPECT_TRUE(device->SenseIs(c.key, c.asc, c.ascq)) << device->SenseCodeText();
  }
  ASSERT_TRUE(Use("dvd-writer", "dvdplusr-dl"));
  EXPECT_TRUE(device->ReadDiscStructure(0, 0, 1, 0, 2052, 0)) << "a dual-layer disc has layer 1";
  ASSERT_TRUE(Use("dvd-writer", "dvdrom-disc"));
  ASSERT_TRUE(device->ReadDiscStructure(0, 0, 0, 0x01, 8, 0));
  EXPECT_EQ(device->ReadBuf()[4], 1) << "CSS";
  EXPECT_EQ(device->ReadBuf()[5], 0xFE) << "region 1 only";
}

TEST_F(Replies, TocFormsOfATwoSessionCd) {
  ASSERT_TRUE(Use("cdrw-drive", "cdr-2sessions"));
  ASSERT_TRUE(device->ReadToc(true, 0, 0, 100));
  const uint8_t* r = device->ReadBuf();
  // Data length 26 is 2 header bytes after the length field plus three 8-byte descriptors: track
  // 1, track 2 and the lead-out.
  EXPECT_EQ(r[0] << 8 | r[1], 2 + 3 * 8);
  EXPECT_EQ(r[2], 1);
  EXPECT_EQ(r[3], 2);
  EXPECT_EQ(r[4 + 8 + 2], 2);
  // MSF of LBA 211400: adding 150 gives 211550 frames, which is 2820 s and 50 frames, or 47:00:50.
  // It is preceded by a reserved zero byte.
  EXPECT_EQ(Text(r + 4 + 8 + 4, 4), std::string("\x00\x2F\x00\x32", 4)) << "211400 is 47:00:50";
  EXPECT_EQ(r[4 + 16 + 2], 0xAA);
  // Asking from track AAh returns the lead-out descriptor alone. With the MSF flag clear, its
  // address reads as the LBA 311400.
  ASSERT_TRUE(device->ReadToc(false, 0, 0xAA, 100));
  EXPECT_EQ(device->GetBe32(8), 311400u) << "lead-out only, LBA form";

  // Format 1 (session information) returns byte 3 as the last complete session, byte 6 as that
  // session's first track, and bytes 8-11 as its start.
  ASSERT_TRUE(device->ReadToc(false, 1, 0, 12));
  EXPECT_EQ(r[3], 2) << "last complete session";
  EXPECT_EQ(r[6], 2) << "its first track";
  EXPECT_EQ(device->GetBe32(8), 211400u);

  ASSERT_TRUE(device->ReadToc(true, 2, 0, 0x7FFF));
  // A full TOC (format 2) has 11-byte descriptors after the 4-byte header: byte 0 is the session
  // and byte 3 the POINT.
  const int descriptors = ((r[0] << 8 | r[1]) - 2) / 11;
  std::string points;
  for (int d = 0; d < descriptors; ++d) {
    char text[8];
    std::snprintf(text, sizeof text, "%d:%02X ", r[4 + 11 * d], r[4 + 11 * d + 3]);
    points += text;
  }
  // The open first session carries B0h and C0h; the finalised second session ends with its A2h
  // lead-out and has no B0h.
  EXPECT_EQ(points, "1:A0 1:A1 1:A2 1:01 1:B0 1:C0 2:A0 2:A1 2:A2 2:02 ") << "no B0h in the finalised session";

  EXPECT_FALSE(device->ReadToc(false, 3, 0, 100)) << "no PMA";
  ASSERT_TRUE(Use("dvd-writer", "dvdplusr-disc"));
  // A DVD refuses the CD-only TOC forms (full TOC and ATIP) but answers format 0 with a made-up
  // TOC.
  EXPECT_FALSE(device->ReadToc(true, 2, 0, 100)) << "full TOC of a DVD";
  EXPECT_FALSE(device->ReadToc(true, 4, 0, 100)) << "ATIP of a DVD";
  EXPECT_TRUE(device->ReadToc(false, 0, 0, 100)) << "a DVD's TOC is made up";
  ASSERT_TRUE(Use("cdrw-drive", "cdr-blank"));
  EXPECT_FALSE(device->ReadToc(false, 0, 0, 100)) << "a blank disc has no TOC";
}

TEST_F(Replies, TrackInformationByAddressNumberAndSession) {
  ASSERT_TRUE(Use("cdrw-drive", "cdrw-disc"));
  const struct {
    uint8_t type;
    uint32_t address;
    int track;
  } cases[] = {{0, 49999, 1}, {0, 61400, 2}, {1, 0xFF, 2}, {2, 1, 1}, {2, 2, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.type) << " " << c.address);
    ASSERT_TRUE(device->ReadTrackInfo(c.type, c.address, 48));
    EXPECT_EQ(device->ReadBuf()[2], c.track);
  }
  ASSERT_TRUE(device->ReadTrackInfo(1, 2, 48));
  const uint8_t* r = device->ReadBuf();
  EXPECT_EQ(r[3], 2) << "session";
  // Bit 6 of byte 6 marks the track blank and bit 0 of byte 7 a valid next writable address. That
  // address equals the track start of 61400, as nothing is written yet.
  EXPECT_EQ(r[6] & 0x40, 0x40) << "blank";
  EXPECT_EQ(r[7] & 0x01, 0x01) << "next writable address valid";
  EXPECT_EQ(device->GetBe32(12), 61400u);
  // There is no track 3, so the request fails with ILLEGAL REQUEST, invalid field in CDB.
  EXPECT_FALSE(device->ReadTrackInfo(1, 3, 48));
  EXPECT_TRUE(device->SenseIs(5, 0x24, 0));
  ASSERT_TRUE(Use("dvd-writer", "dvdrw-formatted"));
  ASSERT_TRUE(device->ReadTrackInfo(1, 1, 48));
  // On the formatted DVD-RW, bit 4 of byte 6 marks fixed packets, and bytes 20-23 give a packet
  // size of 16 blocks.
  EXPECT_EQ(device->ReadBuf()[6] & 0x10, 0x10) << "fixed packet";
  EXPECT_EQ(device->GetBe32(20), 16u) << "packet size";
}

TEST_F(Replies, ReadCdBuildsMode1Sectors) {
  ASSERT_TRUE(Use("cdrw-drive", "cdr-disc"));
  // Sector type 2 is Mode 1. Flags F8h ask for sync, all headers, user data and EDC/ECC, 2352
  // bytes per sector, and C2 field 2 adds 296 bytes, so each block is 2648.
  ASSERT_TRUE(device->ReadCd(2, 100, 2, 0xF8, 2, 0));
  const uint8_t* s = device->ReadBuf();
  EXPECT_EQ(device->LastStatus()->transferLength, 2u * 2648);
  EXPECT_EQ(Text(s, 12), std::string("\x00\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x00", 12)) << "sync";
  // LBA 100 plus 150 gives 250 frames, which is 3 s and 25 frames, or 00:03:25 in BCD, followed by
  // mode byte 01h.
  EXPECT_EQ(Text(s + 12, 4), std::string("\x00\x03\x25\x01", 4)) << "LBA 100 is 00:03:25 in BCD, Mode 1";
  const std::vector<uint8_t> user(s + 16, s + 16 + 2048);
  const std::vector<uint8_t> second(s + 2648 + 16, s + 2648 + 16 + 2048);
  ASSERT_TRUE(device->Read10(false, 100, 2));
  EXPECT_TRUE(std::equal(user.begin(), user.end(), device->ReadBuf())) << "the same data as READ(10)";
  EXPECT_TRUE(std::equal(second.begin(), second.end(), device->ReadBuf() + 2048));

  // User data alone (flag 10h) with formatted Q subchannel (value 2) gives 2048 + 16 bytes. The Q
  // starts with control/ADR 41h, and LBA 0 sits at absolute 00:02:00.
  ASSERT_TRUE(device->ReadCd(0, 0, 1, 0x10, 0, 2));
  EXPECT_EQ(device->LastStatus()->transferLength, 2048u + 16);
  EXPECT_EQ(device->ReadBuf()[2048], 0x41) << "Q: data track, ADR 1";
  EXPECT_EQ(device->ReadBuf()[2048 + 9], 0x00) << "absolute frame of LBA 0 (00:02:00)";
  EXPECT_EQ(device->ReadBuf()[2048 + 8], 0x02);

  const struct {
    const char* name;
    uint8_t sectorType;
    uint32_t lba;
    uint8_t key, asc;
  } errors[] = {
      {"audio asked of a data track", 1, 0, 5, 0x64},
      {"beyond the last block", 0, 359849, 5, 0x21},
  };
  for (const auto& e : errors) {
    SCOPED_TRACE(e.name);
    // The two errors are illegal mode for this track (64h) and LBA out of range (21h). The row
    // comment marks LBA 359849 as beyond the last block.
    EXPECT_FALSE(device->ReadCd(e.sectorType, e.lba, 1, 0x10, 0, 0));
    EXPECT_TRUE(device->SenseKeyAscIs(e.key, e.asc)) << device->SenseCodeText();
  }
  ASSERT_TRUE(Use("dvd-writer", "dvdrom-disc"));
  EXPECT_FALSE(device->ReadCd(0, 0, 1, 0x10, 0, 0));
  EXPECT_TRUE(device->SenseKeyAscIs(5, 0x64)) << "no CD sectors on a DVD";
}

TEST_F(Replies, ModeSelectTakesOnlyWhatCanChange) {
  ASSERT_TRUE(Use("dvd-writer", "no-disc"));
  ASSERT_TRUE(device->ModeSense10(false, 0, 0x05, 60));
  // Current page 05h values go back unchanged except the mode data length, which is reserved in
  // MODE SELECT and so is zeroed.
  std::memcpy(device->WriteBuf(), device->ReadBuf(), 60);
  device->WriteBuf()[0] = device->WriteBuf()[1] = 0;
  const struct {
    const char* name;
    uint32_t at;
    uint8_t value;
    bool taken;
  } cases[] = {
      {"session at once", 10, 0x02, true},
      {"PS bit", 8, 0x85, false},
      {"mode data length", 1, 0x3A, false},
      {"write type 5", 10, 0x05, false},
      {"data block type 5", 12, 0x05, false},
      {"page length", 9, 0x30, false},
  };
  // Each row changes one byte, expects acceptance or ILLEGAL REQUEST, and then restores it. Only
  // the accepted write type (byte 10 = 02h) is left in the drive's state.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const uint8_t old = device->WriteBuf()[c.at];
    device->WriteBuf()[c.at] = c.value;
    EXPECT_EQ(device->ModeSelect10(false, 60), c.taken);
    if (!c.taken) {
      EXPECT_TRUE(device->SenseKeyIs(5)) << device->SenseCodeText();
    }
    device->WriteBuf()[c.at] = old;
  }
  // Setting the save-pages bit is refused, because the drive keeps no saved values.
  EXPECT_FALSE(device->ModeSelect10(true, 60)) << "nothing can be saved";
  ASSERT_TRUE(device->ModeSense10(false, 0, 0x05, 60));
  EXPECT_EQ(device->ReadBuf()[10], 0x02) << "the accepted setting stayed";

  ASSERT_TRUE(device->ModeSense10(false, 0, 0x2A, 42));
  // The first 42-byte sense only learns page 2Ah's length from byte 9. The full reply is 8 header
  // bytes, 2 page header bytes and that length.
  const uint16_t length = static_cast<uint16_t>(8 + 2 + device->ReadBuf()[9]);
  ASSERT_TRUE(device->ModeSense10(false, 0, 0x2A, length));
  std::memcpy(device->WriteBuf(), device->ReadBuf(), length);
  device->WriteBuf()[0] = device->WriteBuf()[1] = 0;
  EXPECT_TRUE(device->ModeSelect10(false, length)) << "the capabilities unchanged";
  // Flipping bit 0 of page byte 3 changes a capability, which MODE SELECT must refuse.
  device->WriteBuf()[11] ^= 0x01;
  EXPECT_FALSE(device->ModeSelect10(false, length)) << "capabilities cannot be changed";

  ASSERT_TRUE(Use("cdrom-drive", "no-disc"));
  EXPECT_FALSE(device->ModeSense10(false, 0, 0x05, 60)) << "a reader has no write parameters";
  EXPECT_FALSE(device->ModeSense10(false, 0, 0x32, 70)) << "nor a LightScribe page";
  EXPECT_TRUE(device->ModeSense10(false, 0, 0x2A, 42));
  // Page control 3 asks for saved values, which this drive does not keep.
  EXPECT_FALSE(device->ModeSense10(false, 3, 0x2A, 42)) << "no saved values";
}

TEST_F(Replies, ConfigurationListsProfilesAndFeatures) {
  ASSERT_TRUE(Use("dvd-writer", "dvdplusr-blank"));
  const uint8_t* r = device->ReadBuf();
  // The features of a reply as "code:current" texts.
  auto features = [&] {
    std::string out;
    // The data length at byte 0 counts the bytes after itself, so the reply ends at 4 plus that
    // value. Descriptors start at 8, each a 4-byte header plus the additional length in byte 3.
    const uint32_t end = 4 + device->GetBe32(0);
    for (uint32_t at = 8; at + 4 <= end; at += 4 + r[at + 3]) {
      char text[12];
      std::snprintf(text, sizeof text, "%04X:%d ", r[at] << 8 | r[at + 1], r[at + 2] & 1);
      out += text;
    }
    return out;
  };
  ASSERT_TRUE(device->GetConfiguration(0, 0, 1024));
  // Bytes 6-7 carry the current profile, 001Bh (DVD+R).
  EXPECT_EQ(device->GetBe16(6), 0x001B);
  // Random readable is not current on a blank disc: there is nothing to read yet.
  EXPECT_EQ(features(), "0000:1 0001:1 0002:1 0003:1 0010:0 001D:0 001E:0 001F:1 0021:0 0023:0 0026:0 "
                        "002A:0 002B:1 002C:0 002D:0 002E:0 002F:0 0037:0 003B:0 0100:1 0105:1 0107:1 "
                        "0108:1 ");
  // The profile list: 001Bh among them, marked current.
  bool currentFound = false;
  // The profile list feature sits at offset 8, its additional length at 11, and 4-byte profile
  // descriptors follow from 12. Bit 0 of byte 2 marks the current one.
  for (uint32_t at = 12; at < 12u + r[11]; at += 4)
    if ((r[at] << 8 | r[at + 1]) == 0x001B) currentFound = r[at + 2] & 1;
  EXPECT_TRUE(currentFound);

  // RT 1 lists only current features from the starting code on, RT 2 the one named feature, and RT
  // 3 is refused.
  ASSERT_TRUE(device->GetConfiguration(1, 0x0010, 1024));
  EXPECT_EQ(features(), "001F:1 002B:1 0100:1 0105:1 0107:1 0108:1 ") << "current ones from 0010h on";
  ASSERT_TRUE(device->GetConfiguration(2, 0x002F, 1024));
  EXPECT_EQ(features(), "002F:0 ") << "the one feature";
  // The feature data of 002Fh begins at byte 12; bit 1 marks DVD-RW writing.
  EXPECT_EQ(r[12] & 0x02, 0x02) << "DVD-RW writing";
  ASSERT_TRUE(device->GetConfiguration(2, 0x0108, 1024));
  EXPECT_EQ(Text(r + 12, 14), "SIM0000DVDRW02");
  EXPECT_FALSE(device->GetConfiguration(3, 0, 1024));

  ASSERT_TRUE(Use("dvd-writer", "no-disc"));
  ASSERT_TRUE(device->GetConfiguration(0, 0, 8));
  // With no disc, the current profile field reads 0.
  EXPECT_EQ(device->GetBe16(6), 0) << "no current profile without a disc";
}

}  // namespace
