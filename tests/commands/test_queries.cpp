// Queries of the drive object that the simulated drive's core already serves.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "SelectedDrive.h"

namespace {

using Queries = SelectedDrive;

// SetSpeedX turns a multiple of a family's base speed into KB/s. Examples are family 1 at 48x
// giving 8467, and families 3 and 4 at 2x both giving 8990. Maximum gives 0xFFFF. Family 3 at 16x
// would be 71920, which is clamped rather than wrapped.
TEST_F(Queries, SetSpeedXSendsKilobytesPerSecondOfTheFamily) {
  const struct {
    bool maximum;
    int family;
    float x;
    uint16_t kbs;
  } cases[] = {
      {false, 1, 1, 176},   {false, 1, 2, 353},    {false, 1, 48, 8467},
      {false, 2, 16, 22160}, {false, 3, 2, 8990},  {false, 4, 2, 8990},
      {true, 1, 0, 0xFFFF},
      {false, 3, 16, 0xFFFF},  // 71920 KB/s does not fit the field: the maximum, not a wrap
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.family << " " << c.x);
    drive->ClearLog();
    device->SetSpeedX(c.maximum, c.family, c.x, c.x);
    const auto log = drive->Log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].cdb[0], 0xBB);
    EXPECT_EQ(log[0].cdb[1], 0) << "CLV";
    // Read speed at CDB bytes 2-3 and write speed at bytes 4-5, both big-endian; the same x is
    // passed for both.
    EXPECT_EQ(log[0].cdb[2] << 8 | log[0].cdb[3], c.kbs);
    EXPECT_EQ(log[0].cdb[4] << 8 | log[0].cdb[5], c.kbs);
  }
  drive->ClearLog();
  // Family 5 is refused before a command is built.
  EXPECT_FALSE(device->SetSpeedX(false, 5, 1, 1));
  EXPECT_TRUE(drive->Log().empty());
}

// With three injected unit attentions, the wait sends three failing TEST UNIT READYs and a fourth
// that succeeds, so four entries are logged. A not-ready sense stops it after the first.
TEST_F(Queries, WaitWhileUnitAttentionRetriesOnlyWhileTheDriveReportsIt) {
  simdrive::Fault attention;
  attention.kind = simdrive::FaultKind::kUnitAttention;
  attention.times = 3;
  drive->InjectFault(attention);
  device->WaitWhileUnitAttention();
  EXPECT_EQ(drive->Log().size(), 4u) << "three unit attentions, then ready";

  drive->ClearLog();
  simdrive::Fault notReady;
  notReady.kind = simdrive::FaultKind::kNotReady;
  drive->InjectFault(notReady);
  device->WaitWhileUnitAttention();
  EXPECT_EQ(drive->Log().size(), 1u) << "any other sense ends the wait";
}

// A unit attention left in the last status must not start polling once the drive is closed; the
// simulated clock shows less than 1,000,000 elapsed.
TEST_F(Queries, WaitWhileUnitAttentionEndsWithoutADriveAndOnAStaleSense) {
  simdrive::Fault attention;
  attention.kind = simdrive::FaultKind::kUnitAttention;
  drive->InjectFault(attention);
  EXPECT_FALSE(device->TestUnitReady());
  ASSERT_TRUE(device->SenseKeyIs(6));
  device->CloseDrive();  // the unit attention stays in lastStatus, but nothing can be sent
  drive->ClearLog();
  const int64_t before = platform::SimulatedNow();
  device->WaitWhileUnitAttention();
  EXPECT_TRUE(drive->Log().empty()) << "nothing to send to";
  EXPECT_LT(platform::SimulatedNow() - before, 1'000'000) << "no waiting, not even a poll";
}

// times = -1 never clears, so this test ends only if the wait gives up on its own after more than
// one attempt.
TEST_F(Queries, WaitWhileUnitAttentionIsBounded) {
  simdrive::Fault attention;
  attention.kind = simdrive::FaultKind::kUnitAttention;
  attention.times = -1;  // a drive that never gets over it
  drive->InjectFault(attention);
  device->WaitWhileUnitAttention();
  EXPECT_GT(drive->Log().size(), 1u);
}

// Media names are space-padded to exactly 21 characters for every code 0 to 31; drive kind names
// have no common width.
TEST(MediaTypeNames, PaddedTo21AndBounded) {
  EXPECT_STREQ(MediaTypeNameOf(0), "NO MEDIA             ");
  EXPECT_STREQ(MediaTypeNameOf(15), "ULTRA SPEED CD-RW 32X");
  EXPECT_STREQ(MediaTypeNameOf(24), "DVD+R DL             ");
  for (int code = 0; code < 32; ++code) EXPECT_EQ(std::strlen(MediaTypeNameOf(code)), 21u);
  EXPECT_STREQ(AtapiDevice::DriveKindName(4), "COMBO    ");
  EXPECT_STREQ(AtapiDevice::DriveKindName(12), "SUPER ALLWRITE");
  EXPECT_STREQ(AtapiDevice::DriveKindName(13), "BLU-RAY");
  EXPECT_STREQ(AtapiDevice::DriveKindName(14), "HD-DVD");
}

}  // namespace
