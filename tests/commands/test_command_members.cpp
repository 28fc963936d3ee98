// The drive object's command members against the simulated drive: what reaches the
// drive, and how the buffers are prepared for it.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

#include "SelectedDrive.h"

namespace {

using CommandMembers = SelectedDrive;

// Every member here has no payload yet must still go out as one 12-byte CDB logged with direction
// 1 and a 16-byte length.
TEST_F(CommandMembers, CommandsWithoutDataGoOutAsSixteenBytesIn) {
  const struct {
    const char* name;
    std::function<bool(AtapiDevice&)> send;
    uint8_t opcode;
  } cases[] = {
      {"TEST UNIT READY", [](AtapiDevice& d) { return d.TestUnitReady(); }, 0x00},
      {"SEEK(10)", [](AtapiDevice& d) { return d.Seek10(1000); }, 0x2B},
      {"SET CD SPEED", [](AtapiDevice& d) { return d.SetCdSpeed(0, 0xFFFF, 0xFFFF); }, 0xBB},
      {"START STOP UNIT", [](AtapiDevice& d) { return d.StartStopUnit(false, 0, false, true); }, 0x1B},
      {"SYNCHRONIZE CACHE", [](AtapiDevice& d) { return d.SynchronizeCache(false, 0, 0); }, 0x35},
      {"CLOSE TRACK", [](AtapiDevice& d) { return d.CloseTrackSession(false, true, false, 1); }, 0x5B},
      {"measure probe", [](AtapiDevice& d) { return d.VendorMeasureProbe(0, 0); }, 0xDF},
      {"block errors", [](AtapiDevice& d) { return d.VendorReadBlockErrors(0, 16); }, 0xF3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared per case so the log holds only the command this case sent, making the size-one check
    // meaningful.
    drive->ClearLog();
    c.send(*device);
    const auto log = drive->Log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].cdb[0], c.opcode);
    EXPECT_EQ(log[0].cdbLength, 12);
    EXPECT_EQ(log[0].direction, 1);
    EXPECT_EQ(log[0].length, 16u);
  }
}

// EnsureReadBuf(16) leaves a small used length. Read10 of 32 blocks must then raise it to 32 ×
// 2048 = 65536 before sending, and the drive must see that length.
TEST_F(CommandMembers, ReadsGrowTheReadBufferFirst) {
  ASSERT_TRUE(device->EnsureReadBuf(16));  // used length 16, capacity unchanged
  device->Read10(false, 0, 32);
  EXPECT_EQ(device->ReadBufLen(), 65536u);
  ASSERT_EQ(drive->Log().size(), 1u);
  EXPECT_EQ(drive->Log()[0].length, 65536u);

  drive->ClearLog();
  // 64 blocks need 131072 bytes, more than the buffer held after the first read, so the capacity
  // must grow before the send.
  EXPECT_TRUE(device->Read10(false, 0, 64)) << "beyond the first capacity the buffer grows";
  EXPECT_GE(device->readCap, 131072u);
  EXPECT_EQ(drive->Log()[0].length, 131072u);
}

// Sector type 5 with selection 0x30 has no known size; the call must fail before anything reaches
// the drive.
TEST_F(CommandMembers, ReadCdRejectsASelectionWithoutASize) {
  EXPECT_FALSE(device->ReadCd(5, 0, 1, 0x30, 0, 0));  // Form 2 with header and user data only
  EXPECT_TRUE(drive->Log().empty());
}

// Unknown presets fail before any mode page is read or written, so the log stays empty.
TEST_F(CommandMembers, AnUnknownPresetSendsNothing) {
  EXPECT_FALSE(device->SetWriteMode(14, false, 32, 150));
  EXPECT_FALSE(device->SetWriteMode(-1, false, 32, 150));
  EXPECT_TRUE(drive->Log().empty());
}

TEST_F(CommandMembers, SenseMembersDescribeTheLastCommand) {
  EXPECT_FALSE(device->VendorReadFirmwareTag());  // a drive without the vendor command
  // Sense of the failed vendor command is key 5, ASC 0x20, ASCQ 0; the checks differ in how many
  // of the three they compare.
  EXPECT_TRUE(device->SenseIs(5, 0x20, 0));
  EXPECT_TRUE(device->SenseKeyAscIs(5, 0x20));
  EXPECT_TRUE(device->SenseKeyIs(5));
  EXPECT_FALSE(device->SenseIs(5, 0x20, 1));
  // Key, ASC and ASCQ as two uppercase hex digits each: 05, 20, 00.
  EXPECT_EQ(device->SenseCodeText(), "052000");
  EXPECT_EQ(device->SenseMessage(), "INVALID COMMAND OPERATION CODE");
  EXPECT_EQ(device->SenseCodeAndMessage(), "052000 INVALID COMMAND OPERATION CODE");
}

}  // namespace
