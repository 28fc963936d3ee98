// The quick format of DVD-RW media and the search of drive memory for the identify data.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "BurstFixture.h"
#include "platform/UiHooks.h"

namespace {

using simdrive::Fault;
using simdrive::FaultKind;

class QuickFormat : public BurstWorld {};

TEST_F(QuickFormat, SendsTheType13hListAndTakesTheModelledTime) {
  AddWith("dvd-writer", "dvdrw-unformatted", {{"format_quick_ms", "45000"}});
  auto device = Open();
  // Filling the whole buffer with 0xEE first lets the check below prove that QuickFormatDvdRw
  // clears every byte past the 12-byte parameter list, not just leaves old zeros.
  std::memset(device->WriteBuf(), 0xEE, device->WriteBufLen());
  const double before = Now();
  EXPECT_TRUE(device->QuickFormatDvdRw());
  const double took = Now() - before;

  // One command, no wait of its own: it returns when the drive has formatted.
  const auto log = sim->Log();
  ASSERT_EQ(log.size(), 1u);
  // FORMAT UNIT with byte 1 = 0x11: the FmtData bit plus format code 1, so a parameter list
  // follows as data out (direction 0, 12 bytes).
  const uint8_t cdb[12] = {0x04, 0x11};
  EXPECT_EQ(std::memcmp(log[0].cdb.data(), cdb, 12), 0);
  EXPECT_EQ(log[0].direction, 0);
  EXPECT_EQ(log[0].length, 12u);
  // The disc's format_quick_ms of 45000 means at least 45 s, and under 45.1 s shows no extra
  // polling or wait after the command.
  EXPECT_GE(took, 45.0);
  EXPECT_LT(took, 45.1);
  // Header byte 1 is 0x80 without the 0x02 immediate bit, length 8; byte 8 holds the format type
  // shifted left two: 0x13 << 2 = 0x4C.
  const uint8_t list[12] = {0x00, 0x80, 0x00, 0x08, 0, 0, 0, 0, 0x4C, 0x00, 0x00, 0x10};
  EXPECT_EQ(std::memcmp(device->WriteBuf(), list, 12), 0);
  for (uint32_t i = 12; i < device->WriteBufLen(); ++i)
    ASSERT_EQ(device->WriteBuf()[i], 0) << "the rest of the buffer is cleared, byte " << i;

  EXPECT_TRUE(device->TestUnitReady());
  EXPECT_TRUE(sim->data.RandomWritable());
  EXPECT_EQ(sim->data.Layout().profile, 0x13);  // restricted overwrite
  EXPECT_EQ(sim->data.NextWritableAddress(), 0);
}

TEST_F(QuickFormat, DiscThatCannotBeFormattedFails) {
  AddWith("dvd-writer", "dvdplusr-blank");
  auto device = Open();
  EXPECT_FALSE(device->QuickFormatDvdRw());
  // A blank write-once DVD+R cannot be formatted and gets the same sense the simulated drive gives
  // any write-once disc.
  EXPECT_TRUE(device->SenseIs(0x05, 0x30, 0x06));
}

class IdentifySearch : public BurstWorld {};

TEST_F(IdentifySearch, FindsTheBlockWhereverTheMemoryAllows) {
  struct {
    const char* name;
    Keys drive;
    bool found;
    size_t reads;      // memory reads sent, the failed one included
    int leadingZeros;  // identify bytes missing before the area
  } cases[] = {
      {"found", {}, true, 8192, 0},
      {"at the very start", {{"identify_at", "0"}}, true, 8192, 0},
      {"match below position 46", {{"identify_at", "-20"}}, true, 8192, 20},
      {"not found", {{"identify", "0"}}, false, 8192, 0},
      {"found before a read fails", {{"memory_banks", "4"}}, true, 4 * 512 + 1, 0},
      {"a read failing before it", {{"memory_banks", "3"}}, false, 3 * 512 + 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    simdrive::RemoveAllDrives();
    AddWith("cdrw-drive", "cdr-disc", c.drive);
    auto device = Open();
    // Pre-filling with 0xEE shows that the zeros checked below were written by FindIdentifyData.
    std::memset(device->ReadBuf(), 0xEE, 512);
    int pumped = 0;
    platform::SetProcessMessagesHandler([&pumped] { ++pumped; });
    EXPECT_EQ(device->FindIdentifyData(), c.found);
    // The handler captures the local counter, so it is reset before that counter goes out of
    // scope.
    platform::SetProcessMessagesHandler({});
    const auto reads = Logged(0xDF);
    EXPECT_EQ(reads.size(), c.reads);
    // Window messages ran after every window read.
    const size_t good = c.reads == 8192 ? 8192 : c.reads - 1;
    EXPECT_EQ(pumped, static_cast<int>(good));
    if (!c.found) continue;
    const uint8_t* r = device->ReadBuf();
    for (int i = 0; i < c.leadingZeros; ++i) ASSERT_EQ(r[i], 0) << i;
    if (c.leadingZeros == 0) {
      EXPECT_EQ(r[0] | r[1] << 8, 0x85C0);  // word 0: ATAPI device
    }
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r) + 46, 8), ".100    ");  // "1.00"
    EXPECT_EQ(r[98] | r[99] << 8, 0x0F00);   // word 49
    EXPECT_EQ(r[176] | r[177] << 8, 0x0407);  // word 88 (Ultra DMA 2), the last one copied
    // Everything after word 88 (bytes 178 to 511) must be zero.
    for (int i = 178; i < 512; ++i) ASSERT_EQ(r[i], 0) << i;
  }
}

TEST_F(IdentifySearch, FirstReadFailingFindsNothing) {
  AddWith("cdrw-drive", "cdr-disc");
  auto device = Open();
  // The first drive-memory read fails, so the search stops after exactly one read.
  sim->InjectFault(Fault{FaultKind::kCheckCondition, {0x05, 0x20, 0x00}, 0, 0xDF, 1});
  EXPECT_FALSE(device->FindIdentifyData());
  EXPECT_EQ(Logged(0xDF).size(), 1u);
}

}  // namespace
