// The drive object against a drive that answers as MMC has it: no write speeds from a
// reader, a tray the host has locked, a format running in the background, and the full
// feature list, whole or cut short by the drive.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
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

// What MMC's profile definitions ask of a drive for each profile it writes, beyond the
// features every drive has (0000h-0003h, 0010h, 0100h, 0105h, 0107h).
const std::map<uint16_t, std::vector<uint16_t>> kWriteProfileFeatures = {
    {0x0009, {0x001D, 0x001E, 0x0021, 0x002D, 0x002E}},                          // CD-R
    {0x000A, {0x001D, 0x001E, 0x0021, 0x0023, 0x0026, 0x002D, 0x002E, 0x0037}},  // CD-RW
    {0x0011, {0x001F, 0x0021, 0x002F}},          // DVD-R sequential
    {0x0013, {0x001F, 0x0023, 0x002C}},          // DVD-RW restricted overwrite
    {0x0014, {0x001F, 0x0021, 0x0023, 0x002F}},  // DVD-RW sequential
    {0x0015, {0x001F, 0x0021, 0x002F}},          // DVD-R DL sequential
    {0x001A, {0x001F, 0x0023, 0x002A}},          // DVD+RW
    {0x001B, {0x001F, 0x002B}},                  // DVD+R
    {0x002B, {0x001F, 0x003B}},                  // DVD+R DL
    {0x0041, {0x0023, 0x0040, 0x0041}},          // BD-R SRM
    {0x0042, {0x0020, 0x0023, 0x0040, 0x0041}},  // BD-R RRM
    {0x0043, {0x0020, 0x0023, 0x0024, 0x0040, 0x0041}},  // BD-RE
};

// Each feature's MMC version and additional length.
const std::map<uint16_t, std::pair<int, int>> kFeatureForm = {
    {0x001D, {0, 0}},  {0x001E, {2, 4}}, {0x001F, {1, 4}}, {0x0020, {1, 12}}, {0x0021, {1, 8}},
    {0x0023, {0, 8}},  {0x0024, {1, 4}}, {0x0026, {0, 0}}, {0x002A, {1, 4}},  {0x002B, {0, 4}},
    {0x002C, {1, 4}},  {0x002D, {2, 4}}, {0x002E, {1, 4}}, {0x002F, {2, 4}},  {0x0037, {0, 4}},
    {0x003B, {0, 4}},  {0x0040, {1, 28}}, {0x0041, {1, 20}},
};

// A disc of each profile that writes: a shipped one, or one with its profile changed.
const std::map<uint16_t, std::pair<const char*, Keys>> kDiscOf = {
    {0x0009, {"cdr-blank", {}}},           {0x000A, {"cdrw-disc", {}}},
    {0x0011, {"dvdr-blank", {}}},          {0x0013, {"dvdrw-formatted", {}}},
    {0x0014, {"dvdrw-unformatted", {}}},   {0x0015, {"dvdr-blank", {{"profile", "0x0015"}}}},
    {0x001A, {"dvdplusrw-formatted", {}}}, {0x001B, {"dvdplusr-blank", {}}},
    {0x002B, {"dvdplusr-dl", {}}},         {0x0041, {"bdr-disc", {}}},
    {0x0042, {"bdr-disc", {{"profile", "0x0042"}}}}, {0x0043, {"bdre-disc", {}}},
};

TEST_F(Conformance, EveryWriterHasTheFeaturesMmcAsksOfEachProfileItWrites) {
  const struct {
    const char* drive;
    int kind;
  } writers[] = {{"cdrw-drive", 3}, {"combo-drive", 4}, {"dvd-writer", 11}, {"bd-writer", 13}};
  for (const auto& w : writers) {
    SCOPED_TRACE(w.drive);
    ASSERT_TRUE(Use(w.drive, "no-disc"));
    EXPECT_EQ(device->GetDriveKind(), w.kind);
    // The profiles the drive lists (feature 0000h), and what MMC asks for them.
    ASSERT_TRUE(device->GetConfiguration(2, 0x0000, 1024));
    std::vector<uint16_t> writes;
    for (int at = 12; at < 12 + device->ReadBuf()[11]; at += 4) {
      const uint16_t profile = static_cast<uint16_t>(device->GetBe16(at));
      if (kWriteProfileFeatures.count(profile)) writes.push_back(profile);
    }
    ASSERT_FALSE(writes.empty());
    std::set<uint16_t> needed;
    for (uint16_t profile : writes)
      needed.insert(kWriteProfileFeatures.at(profile).begin(), kWriteProfileFeatures.at(profile).end());
    // Each is there in its MMC form, and without a disc none is current.
    for (uint16_t code : needed) {
      SCOPED_TRACE(code);
      EXPECT_TRUE(device->HasFeature(code));
      const uint8_t* d = device->ReadBuf() + 8;
      EXPECT_EQ(d[2] >> 2 & 0x0F, kFeatureForm.at(code).first) << "version";
      EXPECT_EQ(d[3], kFeatureForm.at(code).second) << "additional length";
      EXPECT_EQ(d[2] & 0x01, 0) << "current without a disc";
    }
    // With a disc of each profile the drive writes, that profile's features are current
    // and the others of these are not (DVD-R/-RW write is no feature of a DVD-RW in
    // restricted overwrite).
    for (uint16_t profile : writes) {
      SCOPED_TRACE(profile);
      const auto& [disc, keys] = kDiscOf.at(profile);
      ASSERT_TRUE(Use(w.drive, disc, {}, keys));
      const std::vector<uint16_t>& own = kWriteProfileFeatures.at(profile);
      for (uint16_t code : needed) {
        SCOPED_TRACE(code);
        ASSERT_TRUE(device->HasFeature(code));
        EXPECT_EQ(device->GetBe16(6), profile) << "the current profile";
        const bool current = device->ReadBuf()[10] & 0x01;
        EXPECT_EQ(current, std::find(own.begin(), own.end(), code) != own.end());
      }
      // Feature 0107h tells that GET PERFORMANCE gives the write speeds (WSPD).
      ASSERT_TRUE(device->HasFeature(0x0107));
      EXPECT_EQ(device->ReadBuf()[12] & 0x02, 0x02);
    }
  }
  // Readers have none of the write features, and no write speeds to give.
  for (const char* reader : {"cdrom-drive", "dvdrom-drive"}) {
    SCOPED_TRACE(reader);
    ASSERT_TRUE(Use(reader, "cdrom-disc"));
    for (uint16_t code : {0x0021, 0x0023, 0x002D, 0x002E, 0x002F}) {
      EXPECT_FALSE(device->HasFeature(code)) << code;
    }
    ASSERT_TRUE(device->HasFeature(0x0107));
    EXPECT_EQ(device->ReadBuf()[12] & 0x02, 0);
  }
}

TEST_F(Conformance, FeatureBodiesAreLaidOutAsMmcHasThem) {
  // Bytes of the one feature descriptor, by descriptor byte (the descriptor starts at
  // reply byte 8).
  const struct {
    const char* name;
    const char* drive;
    Keys driveKeys;
    uint16_t feature;
    std::vector<std::pair<int, uint8_t>> bytes;
  } cases[] = {
      // BD read: class 0 of BD-RE (bytes 8-9), BD-R (16-17) and BD-ROM (24-25); classes 1-3
      // (10-15, 18-23, 26-31) none.
      {"BD read", "bd-writer", {}, 0x0040,
       {{3, 28}, {8, 0x00}, {9, 0x0E}, {12, 0}, {13, 0}, {16, 0x00}, {17, 0x0E}, {20, 0}, {21, 0},
        {24, 0x00}, {25, 0x0E}, {28, 0}, {29, 0}}},
      // BD write: class 0 of BD-RE (8-9) and BD-R (16-17).
      {"BD write", "bd-writer", {}, 0x0041,
       {{3, 20}, {8, 0x00}, {9, 0x0E}, {12, 0}, {13, 0}, {16, 0x00}, {17, 0x0E}, {20, 0}, {21, 0}}},
      // DVD-R/-RW write: BUF, RDL for a drive that writes DVD-R DL, test write, DVD-RW.
      {"DVD-R/-RW write with DVD-R DL", "dvd-writer", {}, 0x002F, {{4, 0x4E}}},
      {"DVD-R/-RW write without", "dvd-writer",
       {{"profiles", "0x0008, 0x0009, 0x000A, 0x0010, 0x0011, 0x0013, 0x0014"}}, 0x002F, {{4, 0x46}}},
      {"DVD-R write only", "dvd-writer", {{"profiles", "0x0008, 0x0010, 0x0011, 0x0015"}}, 0x002F,
       {{4, 0x4C}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Use(c.drive, "no-disc", c.driveKeys));
    ASSERT_TRUE(device->HasFeature(c.feature));
    for (const auto& [at, value] : c.bytes) {
      EXPECT_EQ(device->ReadBuf()[8 + at], value) << "descriptor byte " << at;
    }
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
