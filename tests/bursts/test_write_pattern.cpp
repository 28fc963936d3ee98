// The write-test sectors: their two layouts, the check word and the renumbering.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "BurstFixture.h"

namespace {

// The 16-bit sum of the 1023 little-endian words at bytes 0-2045 of a sector.
int SumOfWords(const uint8_t* s) {
  // The sum is kept in 32 bits and masked once at the end. For example, words 0xFFFF and 0x0002
  // add to 0x10001, which gives 0x0001.
  uint32_t sum = 0;
  for (int i = 0; i < 2046; i += 2) sum += static_cast<uint32_t>(s[i] | s[i + 1] << 8);
  return static_cast<int>(sum & 0xFFFF);
}
int CheckWord(const uint8_t* s) { return s[2046] | s[2047] << 8; }
// Reads a big-endian 32-bit sector number. For example, bytes 00 07 00 05 give 0x70005.
uint32_t NumberAt(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// An odd count ignores its last byte, so 61 62 63 sums only 0x6261. A count below two, including a
// negative one, sums to zero.
TEST(WordSum16, SumsLittleEndianWordsModulo65536) {
  const std::vector<uint8_t> zeros(2048, 0);
  const uint8_t twoWords[] = {0x01, 0x00, 0x02, 0x00};
  const uint8_t odd[] = {0x61, 0x62, 0x63};
  const uint8_t wraps[] = {0xFF, 0xFF, 0x02, 0x00};
  struct {
    const char* name;
    const uint8_t* bytes;
    int n;
    int sum;
  } cases[] = {
      {"2048 zero bytes", zeros.data(), 2048, 0},
      {"01 00 02 00", twoWords, 4, 3},
      {"an odd count drops the last byte", odd, 3, 0x6261},
      {"the sum wraps", wraps, 4, 0x0001},
      {"one byte is no word", odd, 1, 0},
      {"a negative count", odd, -3, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(WordSum16(c.bytes, c.n), c.sum) << c.name;
}

// Each test runs on a writer with a blank DVD+R. Sector(i) is the 2048-byte slot i of the device's
// write buffer.
class WritePattern : public BurstWorld {
 protected:
  void SetUp() override {
    BurstWorld::SetUp();
    AddWith("dvd-writer", "dvdplusr-blank");
    device = Open();
  }
  uint8_t* Sector(int i) { return device->WriteBuf() + i * 2048; }
  std::unique_ptr<AtapiDevice> device;
};

struct LayoutCase {
  const char* name;
  PatternLayout layout;
  int numberAt;   // offset of the sector number
  int headBytes;  // the body follows the head
};
// In the CD layout the number sits at bytes 6-9 and the body starts at byte 10. In the DVD layout
// the number sits at bytes 0-3 and the body starts at byte 4.
const LayoutCase kLayouts[] = {{"CD", kPatternCd, 6, 10}, {"DVD", kPatternDvd, 0, 4}};

TEST_F(WritePattern, GeneratedSectorsCarryTagNumberAndCheckWord) {
  for (const LayoutCase& c : kLayouts) {
    SCOPED_TRACE(c.name);
    // DVD runs are numbered from 1 and CD runs from 0, which the last checks of this test repeat.
    const int first = c.layout == kPatternDvd ? 1 : 0;
    const int sum = device->FillWritePattern(c.layout, -1, 32, first, true, true);
    // The value returned is the word sum of sector 0's body, from the head's end to byte 2045.
    EXPECT_EQ(sum, WordSum16(Sector(0) + c.headBytes, 2046 - c.headBytes));
    for (int i = 0; i < 32; ++i) {
      const uint8_t* s = Sector(i);
      EXPECT_EQ(NumberAt(s + c.numberAt), static_cast<uint32_t>(first + i));
      // Bytes 4, 5, 10 and 11 are spaces in both layouts. In the DVD layout they fall inside the
      // body.
      EXPECT_EQ(s[4], ' ');
      EXPECT_EQ(s[5], ' ');
      EXPECT_EQ(s[10], ' ');
      EXPECT_EQ(s[11], ' ');
      EXPECT_EQ(std::memcmp(s + 16, "QUARDEN", 7), 0);
      // The check word at bytes 2046-2047 is the sum of the 1023 words before it, sector number
      // included.
      EXPECT_EQ(CheckWord(s), SumOfWords(s)) << "sector " << i;
      // Every sector repeats the body of the first.
      EXPECT_EQ(std::memcmp(s + c.headBytes, Sector(0) + c.headBytes, 2046 - c.headBytes), 0);
    }
  }
  // The first sectors as generated: CD number 0 at bytes 6-9, DVD number 1 at bytes 0-3.
  device->FillWritePattern(kPatternCd, -1, 1, 0, true, true);
  EXPECT_EQ(NumberAt(Sector(0) + 6), 0u);
  device->FillWritePattern(kPatternDvd, -1, 1, 1, true, true);
  const uint8_t one[] = {0, 0, 0, 1};
  EXPECT_EQ(std::memcmp(Sector(0), one, 4), 0);
}

TEST_F(WritePattern, SectorsGeneratedOneByOneAreEachConsistent) {
  // In this mode the returned sum matches the body of the last sector written, sector 7, numbered
  // 507.
  const int sum = device->FillWritePattern(kPatternCd, -1, 8, 500, true, false);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(CheckWord(Sector(i)), SumOfWords(Sector(i))) << i;
  EXPECT_EQ(sum, WordSum16(Sector(7) + 10, 2036));
}

TEST_F(WritePattern, RenumberingKeepsTheBodiesAndRenewsTheCheckWords) {
  for (const LayoutCase& c : kLayouts) {
    SCOPED_TRACE(c.name);
    const int sum = device->FillWritePattern(c.layout, -1, 32, 0, true, true);
    const std::vector<uint8_t> before(Sector(0), Sector(32));
    // Renumbering takes the earlier sum and returns it unchanged. Numbers start at 0x70000, so
    // sector i gets 00 07 00 i.
    EXPECT_EQ(device->FillWritePattern(c.layout, sum, 32, 0x70000, false, false), sum);
    for (int i = 0; i < 32; ++i) {
      const uint8_t* s = Sector(i);
      const uint8_t number[] = {0x00, 0x07, 0x00, static_cast<uint8_t>(i)};
      EXPECT_EQ(std::memcmp(s + c.numberAt, number, 4), 0) << "sector " << i;
      EXPECT_EQ(CheckWord(s), SumOfWords(s)) << "sector " << i;
      for (int b = 0; b < 2046; ++b) {
        // Only the four number bytes may differ. Bytes 2046-2047 are not compared, because the
        // check word is expected to change.
        if (b >= c.numberAt && b < c.numberAt + 4) continue;
        ASSERT_EQ(s[b], before[i * 2048 + b]) << "sector " << i << " byte " << b;
      }
    }
  }
}

TEST_F(WritePattern, CountOfZeroOrLessChangesNothing) {
  device->FillWritePattern(kPatternDvd, -1, 32, 0, true, true);
  // The snapshot takes 48 sectors, including 16 past the 32 filled, so a stray write beyond the
  // run would also show.
  const std::vector<uint8_t> before(Sector(0), Sector(48));
  for (int count : {0, -1, -32}) {
    EXPECT_EQ(device->FillWritePattern(kPatternDvd, 1234, count, 99, true, true), 1234) << count;
    EXPECT_EQ(device->FillWritePattern(kPatternCd, 1234, count, 99, false, false), 1234) << count;
  }
  EXPECT_EQ(std::vector<uint8_t>(Sector(0), Sector(48)), before);
}

TEST_F(WritePattern, RunBeyondTheWriteBufferIsRefused) {
  // fits is the number of whole 2048-byte sectors the write buffer holds. A run of one more is
  // refused with -1 and leaves the buffer as it was, both when generating and when renumbering.
  const int fits = static_cast<int>(device->writeCap / 2048);
  device->FillWritePattern(kPatternDvd, -1, fits, 0, true, true);
  const std::vector<uint8_t> before(Sector(0), Sector(fits));
  EXPECT_EQ(device->FillWritePattern(kPatternDvd, -1, fits + 1, 0, true, true), -1);
  EXPECT_EQ(device->FillWritePattern(kPatternDvd, 7, fits + 1, 0, false, false), -1);
  EXPECT_EQ(std::vector<uint8_t>(Sector(0), Sector(fits)), before);
}

}  // namespace
