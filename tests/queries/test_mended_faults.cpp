// The queries and command members where the plain reading of a reply goes wrong on some
// drive: each case shows the drive that would trip it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "QueryWorld.h"

namespace {

using Mended = QueryWorld;

// The write parameters the drive holds, read back with MODE SENSE.
std::vector<uint8_t> Page05(AtapiDevice& device) {
  EXPECT_TRUE(device.ModeSense10(true, 0, 0x05, 60));
  return std::vector<uint8_t>(device.ReadBuf() + 8, device.ReadBuf() + 60);
}

TEST_F(Mended, ModeSelectSendsTheReservedHeaderAndPsBitAsZero) {
  // This drive reports page 05h as savable (PS set) and, like every drive, a mode data
  // length; it refuses both in MODE SELECT, where they are reserved.
  ASSERT_TRUE(Use("dvd-writer", "dvdplusr-blank", {{"page05_ps", "1"}}));
  ASSERT_TRUE(device->SetWriteMode(7, true, 32, 150)) << device->SenseCodeText();
  EXPECT_EQ(device->WriteBuf()[0], 0);
  EXPECT_EQ(device->WriteBuf()[1], 0);
  EXPECT_EQ(device->WriteBuf()[8], 0x05);
  const auto page = Page05(*device);
  EXPECT_EQ(page[2], 0x40 | 0x10 | 0x01) << "BUFE, test write, track at once";
  EXPECT_EQ(page[3], 0xC0 | 0x04) << "multi-session 3, track mode 4";
  EXPECT_EQ(page[4], 10) << "data block type";
  EXPECT_EQ(page[10] << 24 | page[11] << 16 | page[12] << 8 | page[13], 32);
  EXPECT_EQ(page[14] << 8 | page[15], 150);

  ASSERT_TRUE(device->SetWriteMode(12, false, 32, 150));
  EXPECT_EQ(Page05(*device)[5], 16) << "link size of preset 12";
}

TEST_F(Mended, TheWriteParametersPageGoesBackAsLongAsTheDriveReportedIt) {
  // MMC allows page 05h with a page length of 32h or 36h; a drive may refuse the page
  // cut short.
  for (const int pageLength : {0x32, 0x36}) {
    SCOPED_TRACE(pageLength);
    ASSERT_TRUE(Use("dvd-writer", "dvdplusr-blank", {{"page05_length", pageLength == 0x32 ? "0x32" : "0x36"}}));
    ASSERT_TRUE(device->SetWriteMode(12, true, 32, 150)) << device->SenseCodeText();
    const simdrive::LogEntry select = drive->Log().back();
    ASSERT_EQ(select.cdb[0], 0x55);
    EXPECT_EQ(select.cdb[7] << 8 | select.cdb[8], 8 + 2 + pageLength) << "parameter list length";
    EXPECT_EQ(select.transferred, 8u + 2 + pageLength);
    ASSERT_TRUE(device->ModeSense10(true, 0, 0x05, 8 + 2 + pageLength));
    const uint8_t* page = device->ReadBuf() + 8;
    EXPECT_EQ(page[1], pageLength);
    EXPECT_EQ(page[2], 0x40 | 0x20 | 0x10 | 0x00) << "BUFE, LS_V, test write, packet";
    EXPECT_EQ(page[5], 16) << "link size of preset 12";
  }
}

TEST_F(Mended, AShortModeSenseLeavesNoStaleBytesInWhatGoesBack) {
  ASSERT_TRUE(Use("dvd-writer", "dvdplusr-blank"));
  HandlerSwap shortSense(0x5A, [](simdrive::SimDrive&, const simdrive::CommandContext& c) {
    // Header and the first eight page bytes only.
    return Give(c, {0x00, 0x0E, 0, 0, 0, 0, 0, 0, 0x05, 0x32, 0x01, 0x04, 0x08, 0, 0, 0});
  });
  std::memset(device->ReadBuf(), 0xEE, 60);  // a longer reply of an earlier command
  device->SetWriteMode(7, false, 32, 150);
  const uint8_t* sent = device->WriteBuf();
  EXPECT_TRUE(std::all_of(sent + 24, sent + 60, [](uint8_t b) { return b == 0; }))
      << "bytes the drive did not send go back as zero";
  EXPECT_EQ(sent[16], 0) << "session format of preset 7, not a stale byte";
}

TEST_F(Mended, SessionLengthSpansTheWholeSession) {
  // Two tracks in the first session: its length runs from the first one.
  ASSERT_TRUE(Use("cdrw-drive", "cdr-2sessions", {},
                  {{"tracks", "1:0:100000, 1:100000:50000, 2:161400:1000"}, {"blocks", "162400"}}));
  EXPECT_EQ(device->SessionLength(1), 150000);
  // The finalised last session has no B0h: it ends at its lead-out (A2h).
  EXPECT_EQ(device->SessionLength(2), 1000);
  ASSERT_TRUE(Use("cdrw-drive", "cdr-disc"));
  EXPECT_EQ(device->SessionLength(1), 359849);
}

TEST_F(Mended, LayerZeroSizeIsNeverNegative) {
  // Single-layer DVDs leave the layer-0 end sector 0, below the start sector 030000h.
  ASSERT_TRUE(Use("dvd-writer", "dvdrom-disc"));
  EXPECT_EQ(device->LayerZeroSize(), 0u);
  // A BD's disc information has no sector numbers at those places.
  ASSERT_TRUE(Use("bd-writer", "bdre-disc"));
  EXPECT_EQ(device->LayerZeroSize(), 0u);
  EXPECT_EQ(device->LayerCount(), 1);
  ASSERT_TRUE(Use("bd-writer", "dvdplusr-dl", {}, {{"layer0_blocks", "2000000"}}));
  EXPECT_EQ(device->LayerZeroSize(), 2000000u);
}

TEST_F(Mended, CountsAreBoundedByWhatTheDriveReturned) {
  ASSERT_TRUE(Use("dvd-writer", "dvdrw-formatted"));
  {
    // The list length claims 31 descriptors; the drive sends the current one only.
    HandlerSwap lying(0x23, [](simdrive::SimDrive&, const simdrive::CommandContext& c) {
      return Give(c, {0, 0, 0, 0xF8, 0x00, 0x01, 0x00, 0x00, 0x02, 0x00, 0x08, 0x00});
    });
    std::memset(device->ReadBuf(), 0, 96);
    EXPECT_EQ(device->FormattableCapacity(), 0x10000u) << "no format type 00h read from beyond the reply";
  }
  {
    // A full TOC whose data length claims more descriptors than were sent.
    HandlerSwap lying(0x43, [](simdrive::SimDrive&, const simdrive::CommandContext& c) {
      return Give(c, {0x7F, 0xFD, 1, 1});
    });
    EXPECT_EQ(device->SessionStartLba(0), 0) << "no zero descriptor of session 0 taken from beyond the reply";
    EXPECT_EQ(device->SessionLength(0), 0);
  }
  {
    // Feature data length 8 with the descriptor missing.
    HandlerSwap lying(0x46, [](simdrive::SimDrive&, const simdrive::CommandContext& c) {
      return Give(c, {0, 0, 0, 8, 0, 0, 0, 0});
    });
    EXPECT_FALSE(device->HasFeature(0x0000));
  }
}

TEST_F(Mended, ReadCdNeverSendsAWrappedOrUnsizedTransfer) {
  ASSERT_TRUE(Use("cdrw-drive", "cdr-disc"));
  const uint32_t capacity = device->readCap;
  // 16777215 blocks of 2648 bytes do not fit a 32-bit length.
  EXPECT_FALSE(device->ReadCd(0, 0, 0xFFFFFF, 0xF8, 2, 0));
  EXPECT_FALSE(device->ReadCd(5, 0, 1000, 0x30, 0, 0)) << "a selection without a size";
  EXPECT_FALSE(device->Write10(false, 0, 0xFFFF, 0x20000));
  EXPECT_TRUE(drive->Log().empty());
  EXPECT_EQ(device->readCap, capacity) << "nothing allocated";
}

TEST_F(Mended, AFlashIdReplyOfNothingIsNoFlashId) {
  ASSERT_TRUE(Use("dvd-writer", "no-disc"));
  HandlerSwap empty(0xDF, [](simdrive::SimDrive&, const simdrive::CommandContext&) {
    return simdrive::Reply::Good(0);
  });
  std::memset(device->ReadBuf(), 0x5A, 128);  // bytes of an earlier reply
  EXPECT_FALSE(device->VendorReadFlashId());
}

TEST_F(Mended, ADvdPlusRwWithoutRoomHasNoFreeBlocks) {
  // Formatted, no capacity left to format, and a physical format whose data area ends
  // before it starts: 0, not a wrapped count.
  ASSERT_TRUE(Use("dvd-writer", "dvdplusrw-formatted", {},
                  {{"capacity", "0"}, {"format_blocks", "0"}, {"formats", ""}}));
  EXPECT_EQ(device->FreeCapacity(), 0u);
}

TEST_F(Mended, APressedCdHasNoCdCapacity) {
  ASSERT_TRUE(Use("cdrw-drive", "cdrom-disc"));
  EXPECT_EQ(device->AtipTime(0), 2575755u);
  EXPECT_EQ(device->CdCapacity(), 0u);
}

TEST_F(Mended, ABdHasNoBookType) {
  ASSERT_TRUE(Use("bd-writer", "bdr-disc"));
  EXPECT_EQ(device->BookType(), 1);
}

}  // namespace
