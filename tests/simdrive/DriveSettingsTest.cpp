// The simulated drive's own settings and tables: the media list its firmware knows, the
// book types it records on DVD+ discs (three query generations, the setting commands of
// each, writing a book type onto a DVD+RW), the write features of mode page 30h, and the
// firmware tag. Each setting is kept across commands.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "RawCommand.h"
#include "platform/Clock.h"
#include "simdrive/SimDrive.h"

namespace {

using simdrive::Profile;
using simdrive::SimDrive;
using Bytes = std::vector<uint8_t>;
using Keys = ProfileKeys;

Bytes MediaList(uint16_t allocation, uint8_t selector = 0) {
  return {0xDF, 0x00, 0x03, 0x00, 0, 0, selector, static_cast<uint8_t>(allocation >> 8),
          static_cast<uint8_t>(allocation)};
}
Bytes QueryBookType(uint8_t generation) { return {0xDF, 0x00, 0x0F, generation}; }
Bytes SetBookType(uint8_t operation, uint8_t value, uint8_t persist = 0) {
  return {0xDF, 0x00, 0x0F, operation, value, persist};
}
Bytes ModeSense30(uint8_t control) { return {0x5A, 0x08, static_cast<uint8_t>(control << 6 | 0x30), 0, 0, 0, 0, 0x10, 0}; }
Bytes ModeSelect(uint16_t length) { return {0x55, 0x10, 0, 0, 0, 0, 0, 0, static_cast<uint8_t>(length)}; }
const Bytes kPhysicalFormat = {0xAD, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x10};

class DriveSettings : public SimClockTest {
 protected:
  void Make(const std::string& driveName, const std::string& discName, const Keys& driveKeys = {}) {
    sim = std::make_unique<SimDrive>(LoadProfile(driveName, driveKeys), LoadProfile(discName));
    Send(*sim, {0x00});  // takes the unit attention of the new disc
  }
  Answer Run(const Bytes& cdb, uint32_t length = 16) { return Send(*sim, cdb, length); }
  Answer Select(const Bytes& list) {
    return Send(*sim, ModeSelect(static_cast<uint16_t>(list.size())), 0, 0, 30, list);
  }
  // The drive's book-type settings through its 12-byte query: DVD+R, DVD+RW, DVD+R DL.
  Bytes Settings12() {
    const Answer a = Run(QueryBookType(0x20), 12);
    return a.Good() ? Bytes(a.data.begin() + 2, a.data.begin() + 5) : Bytes{};
  }

  std::unique_ptr<SimDrive> sim;
};

// ---- The media list

TEST_F(DriveSettings, MediaListHoldsTheProfilesRecordsThenZeros) {
  Make("cdrw-drive", "cdr-disc",
       {{"media_list",
         "1 48 97:24:00/79:59:71; 2 10 97:26:60; 12 16 MCC 03RG20; "
         "hex 0A 08 41 42 00 43 44 00 00 00 00 00 00 00 00 FF; "
         "1 48 97:24; 12 16 TWELVE_CHARS; x 1 2;; 0 0 end"}});
  const Answer a = Run(MediaList(65534), 65534);
  ASSERT_TRUE(a.Good()) << a.Status();
  ASSERT_EQ(a.Moved(), 65534u);
  const Bytes expected = {
      0x01, 48, 0x97, 0x24, 0x00, 0x79, 0x59, 0x71, 0, 0, 0, 0, 0, 0, 0, 0,  // CD-R, two BCD times
      0x02, 10, 0x97, 0x26, 0x60, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,            // CD-RW, one time
      0x0C, 16, 'M', 'C', 'C', ' ', '0', '3', 'R', 'G', '2', '0', 0, 0, 0, 0,  // DVD-R, its ID
      0x0A, 8, 'A', 'B', 0, 'C', 'D', 0, 0, 0, 0, 0, 0, 0, 0, 0xFF,          // as written
      0x00, 0, 'e', 'n', 'd', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,               // items that parse
  };
  EXPECT_EQ(Bytes(a.data.begin(), a.data.begin() + expected.size()), expected);
  EXPECT_EQ(Bytes(a.data.begin() + expected.size(), a.data.end()),
            Bytes(65534 - expected.size(), 0));

  EXPECT_EQ(Run(MediaList(32), 32).Moved(), 32u);  // as much as the allocation asks
  EXPECT_EQ(Run(MediaList(16, 1), 16).Status(), "05/24/00");  // selector 0 is the only list
}

TEST_F(DriveSettings, DrivesWithoutAMediaList) {
  Make("dvd-writer", "no-disc", {{"media_list", ""}});
  const Answer empty = Run(MediaList(32), 32);  // no disc needed; an empty list is zeros
  ASSERT_TRUE(empty.Good()) << empty.Status();
  EXPECT_EQ(MovedBytes(empty), Bytes(32, 0));
  Profile bare;
  bare.Set("vendor_commands", "df");
  sim = std::make_unique<SimDrive>(bare, Profile());
  EXPECT_EQ(Run(MediaList(16), 16).Status(), "05/24/00");  // no list at all
  Make("combo-drive", "no-disc");
  EXPECT_EQ(Run(MediaList(16), 16).Status(), "05/20/00");  // not a DF drive
}

// ---- Book type

struct Generation {
  const char* name;
  const char* queries;           // book_type_queries
  std::vector<uint8_t> answered; // query bytes 3 that answer
  std::vector<uint8_t> setters;  // setting operation codes it takes
};

class BookTypeGenerations : public DriveSettings, public ::testing::WithParamInterface<Generation> {};

TEST_P(BookTypeGenerations, QueriesAndSettingCommands) {
  const Generation& g = GetParam();
  Make("dvd-writer", "no-disc", {{"book_type_queries", g.queries}});
  const std::pair<uint8_t, uint32_t> queries[] = {{0x20, 12}, {0x10, 4}, {0x00, 128}};
  for (const auto& [code, length] : queries) {
    const bool answers = std::find(g.answered.begin(), g.answered.end(), code) != g.answered.end();
    const Answer a = Run(QueryBookType(code), length);
    EXPECT_EQ(a.Good(), answers) << std::hex << int(code) << " " << a.Status();
    if (answers) {
      EXPECT_EQ(a.Moved(), length);
    }
  }
  for (uint8_t operation : {0x01, 0x11, 0x12, 0x14}) {
    const bool takes = std::find(g.setters.begin(), g.setters.end(), operation) != g.setters.end();
    EXPECT_EQ(Run(SetBookType(operation, 1)).Status(), takes ? "GOOD" : "05/24/00")
        << std::hex << int(operation);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sim, BookTypeGenerations,
    ::testing::Values(Generation{"TwelveByte", "12", {0x20}, {0x11, 0x12, 0x14}},
                      Generation{"FourByte", "4", {0x10}, {0x11, 0x12}},
                      Generation{"OnlyTheOldest", "128", {0x00}, {0x01}},
                      Generation{"AllThree", "128, 4, 12", {0x20, 0x10, 0x00}, {0x01, 0x11, 0x12, 0x14}},
                      Generation{"None", "", {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DriveSettings, BookTypeSettingsAreKept) {
  Make("dvd-writer", "no-disc", {{"book_type_queries", "12, 128"}, {"book_type_dvdplusrw", "2"}});
  EXPECT_EQ(Settings12(), (Bytes{0, 2, 0}));  // the profile's
  ASSERT_TRUE(Run(SetBookType(0x11, 1, 1)).Good());
  ASSERT_TRUE(Run(SetBookType(0x14, 2, 1)).Good());
  EXPECT_EQ(Run(SetBookType(0x12, 3)).Status(), "05/24/00");  // no such book type
  EXPECT_EQ(Settings12(), (Bytes{1, 2, 2}));
  EXPECT_EQ(Run(QueryBookType(0x00), 128).data[0], 1);  // the 128-byte query: the DVD+R one

  // The 4-byte generation keeps one setting for DVD+R and DVD+R DL.
  Make("dvd-writer", "no-disc", {{"book_type_queries", "4"}, {"book_type_dvdplusr_dl", "2"}});
  ASSERT_TRUE(Run(SetBookType(0x11, 1)).Good());
  const Answer four = Run(QueryBookType(0x10), 4);
  EXPECT_EQ(Bytes(four.data.begin() + 2, four.data.end()), (Bytes{1, 0}));
  ASSERT_TRUE(Run(SetBookType(0x12, 2)).Good());
  EXPECT_EQ(Run(QueryBookType(0x10), 4).data[3], 2);
}

struct WriteNowCase {
  const char* name;
  const char* disc;
  uint8_t value;
  const char* status;
  int bookType;  // the disc's book type afterwards; -1: not read
};

class WriteNow : public DriveSettings, public ::testing::WithParamInterface<WriteNowCase> {};

TEST_P(WriteNow, WritesOntoAFormattedDvdPlusRwOnly) {
  const WriteNowCase& w = GetParam();
  Make("dvd-writer", w.disc);
  EXPECT_EQ(Run(SetBookType(0x02, w.value)).Status(), w.status);
  if (w.bookType >= 0) {
    const Answer a = Run(kPhysicalFormat, 16);
    ASSERT_TRUE(a.Good()) << a.Status();
    EXPECT_EQ(a.data[4] >> 4, w.bookType);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sim, WriteNow,
    ::testing::Values(WriteNowCase{"DvdRom", "dvdplusrw-formatted", 1, "GOOD", 0x0},
                      WriteNowCase{"Normal", "dvdplusrw-formatted", 0, "GOOD", 0x9},
                      WriteNowCase{"DvdPlusRw", "dvdplusrw-formatted", 2, "GOOD", 0x9},
                      WriteNowCase{"NoSuchBookType", "dvdplusrw-formatted", 3, "05/24/00", 0x9},
                      WriteNowCase{"Unformatted", "dvdplusrw-unformatted", 1, "05/30/05", 0x9},
                      WriteNowCase{"DvdPlusR", "dvdplusr-blank", 1, "05/30/00", 0xA},
                      WriteNowCase{"NoDisc", "no-disc", 1, "02/3A/01", -1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DriveSettings, TheWrittenBookTypeStaysWithTheDisc) {
  Make("dvd-writer", "dvdplusrw-formatted");
  ASSERT_TRUE(Run(SetBookType(0x02, 1)).Good());
  sim->OpenTray();
  sim->CloseTray();
  platform::AdvanceSimulatedTime(5'000'000'000);
  Run({0x00});
  EXPECT_EQ(Run(kPhysicalFormat, 16).data[4] >> 4, 0x0);  // the same disc again
  Profile disc;
  std::string error;
  ASSERT_TRUE(Profile::Load("dvdplusrw-formatted", &disc, &error));
  sim->LoadDisc(disc);
  Run({0x00});
  EXPECT_EQ(Run(kPhysicalFormat, 16).data[4] >> 4, 0x9);  // another disc
}

// ---- Write features: mode page 30h

TEST_F(DriveSettings, WriteFeaturePageReportsAndKeepsItsSwitches) {
  Make("dvd-writer", "no-disc", {{"write_features", "0x26"}, {"write_features_on", "0x22"}});
  const Bytes header = {0, 22, 0, 0, 0, 0, 0, 0};
  auto page = [&header](uint8_t support, uint8_t state) {
    Bytes b = header;
    const Bytes p = {0x30, 14, support, state, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    b.insert(b.end(), p.begin(), p.end());
    return b;
  };
  EXPECT_EQ(MovedBytes(Run(ModeSense30(0), 4096)), page(0x26, 0x22));
  EXPECT_EQ(MovedBytes(Run(ModeSense30(1), 4096)), page(0x00, 0x26));  // changeable
  EXPECT_EQ(MovedBytes(Run(ModeSense30(2), 4096)), page(0x26, 0x22));  // default

  Bytes list = page(0x26, 0x04);
  list[1] = 0;  // the mode data length is reserved in MODE SELECT
  ASSERT_TRUE(Select(list).Good());
  EXPECT_EQ(MovedBytes(Run(ModeSense30(0), 4096)), page(0x26, 0x04));
  EXPECT_EQ(MovedBytes(Run(ModeSense30(2), 4096)), page(0x26, 0x22));

  Bytes unsupported = list;
  unsupported[11] = 0x01;  // a feature the drive does not have
  Bytes support = list;
  support[10] = 0x27;      // what the drive supports cannot be changed
  Bytes shorter = list;
  shorter[9] = 13;
  shorter.pop_back();
  for (const Bytes& refused : {unsupported, support, shorter})
    EXPECT_EQ(Select(refused).Status(), "05/26/00");
  EXPECT_EQ(MovedBytes(Run(ModeSense30(0), 4096)), page(0x26, 0x04));  // kept as it was

  Make("cdrom-drive", "no-disc");
  EXPECT_EQ(Run(ModeSense30(0), 4096).Status(), "05/24/00");  // no such page
  EXPECT_EQ(Select(list).Status(), "05/26/00");
}

TEST_F(DriveSettings, FirmwareTag) {
  Make("dvd-writer", "no-disc", {{"firmware_tag", "ABCDE7"}});
  const Answer a = Run({0xF3, 0x0E, 0x02}, 16);
  ASSERT_TRUE(a.Good());
  EXPECT_EQ(MovedBytes(a), (Bytes{'A', 'B', 'C', 'D', 'E', '7', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  Make("bd-writer", "no-disc");
  EXPECT_EQ(Run({0xF3, 0x0E, 0x02}, 16).Status(), "05/24/00");
}

}  // namespace
