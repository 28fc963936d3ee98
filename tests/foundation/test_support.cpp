/*
 * Tests small helpers. These are the conversions between block addresses and minute, second and
 * frame times (the free functions and AtapiDevice::MsfAddressToLba), BCD and absolute value,
 * padding, ReplaceAll, shell quoting, FormatFixed rounding, and the seeded 31-bit random
 * generator.
 */
#include <gtest/gtest.h>

#include <set>

#include "drive/AtapiDevice.h"
#include "drive/Support.h"
#include "platform/Random.h"

namespace {

TEST(MsfConversions, KnownAddresses) {
  // 75 frames a second and a 150-frame offset: 1:00:00 is 60 × 75 = 4500 frames, minus 150, giving
  // LBA 4350. LBA 0 is 0:02:00, and LBA -150 is 0:00:00.
  const struct {
    int lba, m, s, f;
  } cases[] = {
      {0, 0, 2, 0},        {4349, 0, 59, 74}, {4350, 1, 0, 0},
      {-150, 0, 0, 0},     {-1, 0, 1, 74},    {359849, 79, 59, 74},
      {449849, 99, 59, 74}, {450000, 100, 2, 0},  // minutes are not reduced
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lba);
    EXPECT_EQ(LbaToMin(c.lba), c.m);
    EXPECT_EQ(LbaToSec(c.lba), c.s);
    EXPECT_EQ(LbaToFrame(c.lba), c.f);
    EXPECT_EQ(MsfToLba(c.m, c.s, c.f), c.lba);
    // The drive object's own form, for the minutes, seconds and frames a drive returns.
    EXPECT_EQ(AtapiDevice::MsfAddressToLba(static_cast<uint8_t>(c.m), static_cast<uint8_t>(c.s),
                                           static_cast<uint8_t>(c.f)),
              c.lba);
  }
  // Bytes as a drive may send them, beyond the ranges of a time: taken as they stand.
  EXPECT_EQ(AtapiDevice::MsfAddressToLba(0, 60, 0), 4350);
  EXPECT_EQ(AtapiDevice::MsfAddressToLba(255, 255, 255), 255 * 4500 + 255 * 75 + 255 - 150);
}

TEST(BcdAndAbs, Values) {
  EXPECT_EQ(ToBcd(59), 0x59);
  // The sign is dropped, so -7 gives 0x07.
  EXPECT_EQ(ToBcd(-7), 0x07);
  EXPECT_EQ(ToBcd(0), 0x00);
  EXPECT_EQ(ToBcd(99), 0x99);
  EXPECT_EQ(FromBcd(0x59), 59);
  EXPECT_EQ(FromBcd(0x99), 99);
  EXPECT_EQ(FromBcd(0x00), 0);
  EXPECT_EQ(AbsInt(-42), 42);
  EXPECT_EQ(AbsInt(42), 42);
}

TEST(PadText, WidthsAndSides) {
  EXPECT_EQ(PadText("Model", 24, ' ', false), "Model" + std::string(19, ' '));
  EXPECT_EQ(PadText("12", 5, '0', true), "00012");
  const std::string thirty(30, 'x');
  EXPECT_EQ(PadText(thirty, 24, ' ', false), thirty);
  EXPECT_EQ(PadText("abc", 0, ' ', false), "abc");
  EXPECT_EQ(PadText("abc", -5, ' ', false), "abc");
  // The result never grows past 256 characters, and a text already longer, like the 300 below,
  // comes back unchanged.
  EXPECT_EQ(PadText("abc", 100000, '.', false).size(), 256u) << "the pad stops at 256 characters";
  const std::string long300(300, 'y');
  EXPECT_EQ(PadText(long300, 400, '.', false), long300);
}

TEST(ReplaceAll, Cases) {
  const struct {
    const char *text, *from, *to, *expected;
  } cases[] = {
      {"a.b.c", ".", "::", "a::b::c"},
      {"aaa", "aa", "b", "ba"},              // left to right, no overlap
      {"abc", "b", "bb", "abbc"},            // replaced parts are not searched again
      {"Abc", "a", "x", "Abc"},              // case-sensitive
      {"abc", "", "x", "abc"},               // empty pattern changes nothing
      {"", "a", "b", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ReplaceAll(c.text, c.from, c.to), c.expected) << c.text;
}

// Words with a space, quote, $ or ; are wrapped in single quotes, an embedded quote becomes '\'',
// and the empty word becomes ''.
TEST(ShellWord, QuotesWhatAShellWouldSplitOrExpand) {
  const struct {
    std::string text, word;
  } cases[] = {
      {"/usr/local/bin/brivel", "/usr/local/bin/brivel"},
      {"/home/me/My Tools/brivel", "'/home/me/My Tools/brivel'"},
      {"/opt/it's/brivel", "'/opt/it'\\''s/brivel'"},
      {"/tmp/$HOME;rm", "'/tmp/$HOME;rm'"},
      {"", "''"},
  };
  for (const auto& c : cases) EXPECT_EQ(ShellWord(c.text), c.word) << c.text;
}

TEST(FormatFixed, RoundsToTheCoarserOfPrecisionAndDecimals) {
  const struct {
    double value;
    int precision, digits;
    const char* expected;
  } cases[] = {
      {702.834, 4, 2, "702.80"},
      {4.3776, 4, 2, "4.38"},
      {123.456, 4, 2, "123.50"},
      {0, 4, 2, "0.00"},
      {99.96, 3, 1, "100.0"},
      {123.45, 3, 1, "123.0"},
      {2.675, 4, 2, "2.68"},     // a half rounds away from zero
      {-2.675, 4, 2, "-2.68"},
      {0.125, 4, 2, "0.13"},
      {-0.125, 4, 2, "-0.13"},
      {-702.834, 4, 2, "-702.80"},
      {-0.001, 4, 2, "0.00"},    // no sign on a value that rounds to zero
      {0.005, 4, 2, "0.01"},
      {0.0049, 4, 2, "0.00"},
      {99.5, 3, 1, "99.5"},
      {999.96, 3, 1, "1.00E+03"},  // the carry gives a fourth integer digit
      {12345.6, 4, 2, "1.235E+04"},
      {-12345.6, 4, 2, "-1.235E+04"},
      {1.0, 3, 0, "1"},
      {0.5, 3, 0, "1"},
      {2147483647.0, 15, 2, "2147483647.00"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FormatFixed(c.value, c.precision, c.digits), c.expected)
        << c.value << " (" << c.precision << ", " << c.digits << ")";
}

// The same seed repeats 1000 draws, all non-negative and more than 990 distinct; another seed
// gives a different first draw.
TEST(Random, SeededDrawsRepeatAndStayWithin31Bits) {
  platform::SeedRandom(12345);
  std::vector<int32_t> first;
  for (int i = 0; i < 1000; ++i) first.push_back(platform::Random31());
  platform::SeedRandom(12345);
  std::set<int32_t> distinct;
  for (int i = 0; i < 1000; ++i) {
    const int32_t draw = platform::Random31();
    EXPECT_EQ(draw, first[i]);
    EXPECT_GE(draw, 0);
    distinct.insert(draw);
  }
  EXPECT_GT(distinct.size(), 990u);
  platform::SeedRandom(54321);
  EXPECT_NE(platform::Random31(), first[0]);
}

}  // namespace
