// The drive object against a drive that answers as MMC has it: no write speeds from a
// reader, a tray the host has locked, a format running in the background, and the full
// feature list, whole or cut short by the drive.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "QueryWorld.h"

namespace {

using Conformance = QueryWorld;

TEST_F(Conformance, AReaderShowsNoMaximumReadSpeed) {
  // The maximum read speed comes from the first write speed descriptor, which only a
  // drive that writes has.
  const struct {
    const char* drive;
    const char* disc;
    float read;
    uint8_t key, asc;
  } cases[] = {
      {"dvdrom-drive", "dvdrom-disc", 0, 5, 0x24},  // write speeds of a reader: invalid field
      {"dvdrom-drive", "cdrom-disc", 0, 5, 0x24},
      {"cdrom-drive", "cdrom-disc", 0, 5, 0x20},    // no GET PERFORMANCE at all
      {"combo-drive", "dvdrom-disc", 11080, 0, 0},  // writes CDs, so it reports DVD reading too
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.drive) + " + " + c.disc);
    ASSERT_TRUE(Use(c.drive, c.disc));
    EXPECT_EQ(device->MaxReadSpeed(), c.read);
    if (c.key) {
      EXPECT_TRUE(device->SenseIs(c.key, c.asc, 0)) << device->SenseCodeText();
    }
  }
}

TEST_F(Conformance, TrayCommandsAgainstALockedTray) {
  ASSERT_TRUE(Use("dvd-writer", "dvdplusr-disc"));
  auto preventAllow = [this](bool prevent) {
    const uint8_t cdb[12] = {0x1E, 0, 0, 0, static_cast<uint8_t>(prevent ? 0x01 : 0x00)};
    return device->SendCdb(cdb, kNoData, 0);
  };
  ASSERT_TRUE(preventAllow(true));
  EXPECT_FALSE(device->EjectTray());
  EXPECT_EQ(device->SenseCodeAndMessage(), "055302 MEDIUM REMOVAL PREVENTED");
  EXPECT_TRUE(device->TrayClosed());
  EXPECT_FALSE(device->TrayOpen());
  drive->OpenTray();  // the eject button does nothing either
  EXPECT_FALSE(device->TrayOpen());
  EXPECT_TRUE(device->StopSpin());
  EXPECT_TRUE(device->StartSpin());
  EXPECT_EQ(device->GetMediaType(), 22) << "the disc is still there";

  ASSERT_TRUE(preventAllow(false));
  EXPECT_TRUE(device->EjectTray());
  EXPECT_TRUE(device->TrayOpen());
  EXPECT_EQ(device->GetMediaType(), 0);
  // Locking an open tray keeps nothing out: loading goes ahead.
  ASSERT_TRUE(preventAllow(true));
  EXPECT_TRUE(device->LoadTray());
  EXPECT_TRUE(device->TrayClosed());
  EXPECT_EQ(device->GetMediaType(), 22);
}

TEST_F(Conformance, QueriesMeetABackgroundFormatAndTheDiscTypeWaitsItOut) {
  ASSERT_TRUE(Use("dvd-writer", "dvdplusrw-formatted"));
  // FORMAT UNIT with Immed: one DVD+RW descriptor of 2295104 blocks, type 26h.
  const uint8_t list[12] = {0x00, 0x82, 0x00, 0x08, 0x00, 0x23, 0x05, 0x40, 0x26 << 2, 0, 0, 0};
  std::memcpy(device->WriteBuf(), list, sizeof list);
  ASSERT_TRUE(device->FormatUnit(false, sizeof list)) << device->SenseCodeText();
  EXPECT_EQ(device->FormattedCapacity(), 0u);
  EXPECT_EQ(device->SenseCodeAndMessage(), "020404 LOGICAL UNIT NOT READY, FORMAT IN PROGRESS");
  EXPECT_FALSE(device->DiscIsComplete());
  EXPECT_TRUE(device->SenseIs(2, 0x04, 0x04));
  const double before = Now();
  EXPECT_EQ(device->GetMediaType(), 23);
  EXPECT_GE(Now() - before, 29.0) << "the disc-type wait rode the format out";
  EXPECT_EQ(device->FormattedCapacity(), 2295104u);
}

TEST_F(Conformance, FeatureQueriesFindTheFeaturesEveryDriveHas) {
  for (const char* name : {"cdrom-drive", "cdrw-drive", "dvdrom-drive", "combo-drive", "dvd-writer", "bd-writer"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(Use(name, "no-disc"));
    for (uint16_t code : {0x0000, 0x0001, 0x0002, 0x0003, 0x0010, 0x0100, 0x0105, 0x0107}) {
      EXPECT_TRUE(device->HasFeature(code)) << code;
    }
    EXPECT_FALSE(device->HasFeature(0x0004)) << "write protect: none of them";
  }
}

// GET CONFIGURATION as the drive answers it, but moving no more than g_cut bytes: a drive
// whose transfer stops short of the reply.
uint32_t g_cut = 0;
simdrive::Handler g_configuration = nullptr;
simdrive::Reply CutConfiguration(simdrive::SimDrive& d, const simdrive::CommandContext& c) {
  simdrive::CommandContext cut = c;
  cut.length = std::min(c.length, g_cut);
  if (cut.length == 0) cut.data = nullptr;
  return g_configuration(d, cut);
}

TEST_F(Conformance, FeatureQueriesOnAListCutShortAtEvery4ByteStep) {
  HandlerSwap swap(0x46, CutConfiguration);
  g_configuration = swap.Replaced().handler;
  ASSERT_NE(g_configuration, nullptr);
  const struct {
    const char* drive;
    uint16_t feature;
    // Drive kind from a cut of at least so many bytes on: the descriptor's code needs
    // bytes 8-9, the DVD+RW write bit byte 12.
    std::vector<std::pair<uint32_t, int>> kinds;
  } cases[] = {
      {"dvd-writer", 0x002F, {{0, 4}, {12, 10}, {16, 11}}},
      {"bd-writer", 0x0041, {{0, 4}, {12, 13}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.drive);
    ASSERT_TRUE(Use(c.drive, "no-disc"));
    g_cut = 0xFFFF;
    ASSERT_TRUE(device->GetConfiguration(2, c.feature, 1024));
    const std::vector<uint8_t> whole(device->ReadBuf(), device->ReadBuf() + 1024);
    for (g_cut = 0; g_cut <= 48; g_cut += 4) {
      SCOPED_TRACE(g_cut);
      // The whole reply of an earlier command still lies in the buffer.
      std::copy(whole.begin(), whole.end(), device->ReadBuf());
      EXPECT_EQ(device->HasFeature(c.feature), g_cut >= 12);
      int kind = 0;
      for (const auto& [from, k] : c.kinds)
        if (g_cut >= from) kind = k;
      std::copy(whole.begin(), whole.end(), device->ReadBuf());
      EXPECT_EQ(device->GetDriveKind(), kind);
    }
  }
  // The disc type takes the current profile (bytes 6-7) only from a reply that holds
  // it; else the book type stands (DVD+R, where the reader's profile says DVD-ROM).
  ASSERT_TRUE(Use("dvdrom-drive", "dvdplusr-disc"));
  for (g_cut = 0; g_cut <= 16; g_cut += 4) {
    SCOPED_TRACE(g_cut);
    EXPECT_EQ(device->GetMediaType(), g_cut >= 8 ? 16 : 22);
  }
}

}  // namespace
