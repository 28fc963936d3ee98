// The raw command console's table of 192 commands: its shape (top-level commands, the
// eight families and their variants in order), spot records, and the rule that a
// variant's CDB carries the code its name shows in parentheses.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "dialogs/AtapiCommandTable.h"

namespace {

// One family of the table: where its parent command sits among the top-level commands, the name it
// must carry, and how many variants follow for it.
struct Family {
  int position;
  const char* name;
  int children;
};

// Listed in position order, which is also the order the test expects their variant blocks to
// follow one another. The child counts add up to 138, so the test passes only if the top-level
// count plus 138 equals the table size.
constexpr Family kFamilies[] = {
    {16, "READ SUBCHANNEL", 3},
    {17, "READ TOC/PMA/ATIP", 6},
    {20, "GET CONFIGURATION", 55},
    {22, "GET EVENT/STATUS NOTIFICATION", 6},
    {31, "MODE SENSE(10)", 16},
    {43, "GET PERFORMANCE", 5},
    {44, "READ BD STRUCTURE", 7},
    {45, "READ DISC STRUCTURE", 40},
};

// Renders the first 12 CDB bytes as two-digit uppercase hex separated by single spaces, e.g. "00
// 00 ... 00" for TEST UNIT READY, so that spot rows can be written as readable strings.
std::string CdbText(const AtapiCommandEntry& e) {
  std::string text;
  char byte[4];
  for (int i = 0; i < 12; ++i) {
    // Only byte 0 has no leading space; "byte" holds at most " XX" plus its terminator, so four
    // chars suffice.
    std::snprintf(byte, sizeof byte, i ? " %02X" : "%02X", e.cdb[i]);
    text += byte;
  }
  return text;
}

TEST(CommandTable, TopLevelCommandsComeFirstWithTheirPositionsAsIds) {
  // Fatal, because the loops below and the later tests index the table by position.
  ASSERT_EQ(AtapiCommandTable.size(), 192u);
  // Top-level ids must equal positions; the final test relies on this when it indexes the table
  // with a variant's parentId.
  for (int p = 0; p < kTopLevelCommandCount; ++p) {
    SCOPED_TRACE(p);
    EXPECT_EQ(AtapiCommandTable[p].parentId, 0);
    EXPECT_EQ(AtapiCommandTable[p].id, p);
  }
  // Variants are one level deep: none of them may have children of its own.
  for (int p = kTopLevelCommandCount; p < kAtapiCommandCount; ++p) {
    SCOPED_TRACE(p);
    EXPECT_NE(AtapiCommandTable[p].parentId, 0);
    EXPECT_EQ(AtapiCommandTable[p].hasChildren, 0);
  }
}

TEST(CommandTable, EightFamiliesWithTheirVariantsGroupedInFamilyOrder) {
  std::set<int> familyPositions;
  for (const Family& f : kFamilies) familyPositions.insert(f.position);
  // hasChildren must be set at exactly the eight family positions and nowhere else among the
  // top-level commands.
  for (int p = 0; p < kTopLevelCommandCount; ++p)
    EXPECT_EQ(AtapiCommandTable[p].hasChildren != 0, familyPositions.count(p) == 1) << p;

  // Variants start right after the top-level commands and are consumed family by family, so each
  // family's block must be contiguous and in kFamilies order.
  int next = kTopLevelCommandCount;
  for (const Family& f : kFamilies) {
    SCOPED_TRACE(f.name);
    const AtapiCommandEntry& family = AtapiCommandTable[f.position];
    EXPECT_STREQ(family.name, f.name);
    for (int k = 0; k < f.children; ++k, ++next) {
      // Stops before indexing past the table if the counts in kFamilies exceed what it holds.
      ASSERT_LT(next, kAtapiCommandCount);
      EXPECT_EQ(AtapiCommandTable[next].parentId, family.id) << "position " << next;
    }
  }
  // No stray variants may remain after the last family.
  EXPECT_EQ(next, kAtapiCommandCount);
}

TEST(CommandTable, DirectionsAndLengthsAreUsable) {
  for (const AtapiCommandEntry& e : AtapiCommandTable) {
    SCOPED_TRACE(e.name);
    // In the spot rows, 0 goes with commands that send data (FORMAT UNIT, SEND KEY) and 1 with
    // reads; 2 is the no-data case checked below.
    EXPECT_GE(e.direction, 0);
    EXPECT_LE(e.direction, 2);
    // The console's length field holds five hexadecimal digits.
    EXPECT_GE(e.length, 0);
    EXPECT_LE(e.length, 0xFFFFF);
    // A command without a data phase moves nothing.
    if (e.direction == 2) {
      EXPECT_EQ(e.length, 0);
    }
  }
}

struct Spot {
  int position;
  const char* name;
  const char* cdb;
  int direction;
  int length;
};

class SpotRecords : public testing::TestWithParam<Spot> {};

// Each row pins one entry's name, full CDB, direction and length at a fixed position, so any shift
// of the table shows up here.
TEST_P(SpotRecords, HoldNameCdbDirectionAndLength) {
  const Spot& s = GetParam();
  const AtapiCommandEntry& e = AtapiCommandTable[s.position];
  EXPECT_STREQ(e.name, s.name);
  EXPECT_EQ(CdbText(e), s.cdb);
  EXPECT_EQ(e.direction, s.direction);
  EXPECT_EQ(e.length, s.length);
}

INSTANTIATE_TEST_SUITE_P(
    CommandTable, SpotRecords,
    testing::Values(
        Spot{0, "TEST UNIT READY", "00 00 00 00 00 00 00 00 00 00 00 00", 2, 0},
        Spot{2, "FORMAT UNIT", "04 17 00 00 00 00 00 00 00 00 00 00", 0, 0xC},
        Spot{8, "READ(10)", "28 00 00 00 00 10 00 00 01 00 00 00", 1, 0xFFFE},
        Spot{14, "WRITE BUFFER", "3B 05 01 00 00 00 00 08 00 00 00 00", 0, 0x800},
        Spot{16, "READ SUBCHANNEL", "42 02 40 01 00 00 00 80 00 00 00 00", 1, 0x8000},
        Spot{20, "GET CONFIGURATION", "46 00 00 00 00 00 00 FF FE 00 00 00", 1, 0xFFFE},
        Spot{31, "MODE SENSE(10)", "5A 00 0E 00 00 00 00 80 00 00 00 00", 1, 0x8000},
        Spot{37, "SEND KEY", "A3 00 00 00 00 00 00 00 80 00 01 00", 0, 0x8000},
        Spot{45, "READ DISC STRUCTURE", "AD 00 00 00 00 00 00 00 80 00 00 00", 1, 0x8000},
        Spot{47, "READ CD MSF", "B9 00 00 00 02 10 00 02 11 10 00 00", 1, 0xFFFE},
        Spot{49, "SET CD SPEED", "BB 00 FF FF FF FF 00 00 00 00 00 00", 2, 0},
        Spot{52, "SEND DVD STRUCTURE", "BF 00 00 00 00 00 00 04 04 00 00 00", 0, 0x400},
        Spot{53, "READ EEPROM", "DF 09 00 00 00 00 00 00 00 00 00 00", 1, 0x400},
        Spot{54, "CD Current Position", "42 02 40 01 00 00 00 00 10 00 00 00", 1, 0x10},
        Spot{56, "Track ISRC", "42 00 40 03 00 00 01 00 18 00 00 00", 1, 0x18},
        Spot{59, "Read Full TOC", "43 02 02 00 00 00 01 10 00 00 00 00", 1, 0x1000},
        Spot{63, "(0000h) Profile List", "46 00 00 00 00 00 00 10 00 00 00 00", 1, 0x1000},
        Spot{64, "(0001h) Core", "46 02 00 01 00 00 00 10 00 00 00 00", 1, 0x1000},
        Spot{117, "(0120h) BD Copy Protection System", "46 02 01 20 00 00 00 10 00 00 00 00", 1,
             0x1000},
        Spot{123, "Device Busy", "4A 01 00 00 40 00 00 00 80 00 00 00", 1, 0x80},
        Spot{128, "(1903h) Negotiated Settings mode subpage", "5A 08 19 03 00 00 00 00 F0 00 00 00",
             1, 0xF0},
        Spot{130, "(3Fh) Return All Page", "5A 08 3F 00 00 00 00 80 00 00 00 00", 1, 0x8000},
        Spot{139, "(2Ah) CD/DVD Capabilities & Mechanical Status",
             "5A 08 2A 00 00 00 00 00 28 00 00 00", 1, 0x28},
        Spot{142, "Unusable Area", "AC 00 00 00 00 00 00 00 00 10 01 00", 1, 0x1000},
        Spot{145, "(00h) Disc Info from PIC in pre-recorded area",
             "AD 01 00 00 00 00 00 00 10 00 00 00", 1, 0x1000},
        Spot{152, "(00h) Physical Format Information", "AD 00 00 00 00 00 00 00 10 00 00 00", 1,
             0x1000},
        Spot{153, "(01h) Copyright", "AD 00 00 00 00 00 00 01 10 00 00 00", 1, 0x1000},
        Spot{179, "(30h) Disc Control Blocks", "AD 00 00 00 00 00 00 30 10 00 00 00", 1, 0x1000},
        Spot{180, "(30h) Disc Control Blocks - Formatting DCB", "AD 00 46 44 43 00 00 30 80 04 00 00",
             1, 0x8004},
        Spot{182, "(30h) Disc Control Blocks - Write Inhibit DCB",
             "AD 00 57 44 43 00 00 30 00 64 00 00", 1, 0x64},
        Spot{183, "(30h) Disc Control Blocks - DCB List", "AD 00 FF FF FF FF 00 30 10 00 00 00", 1,
             0x1000},
        Spot{184, "(31h) Read MTA ECC Block from DVD+MRW disc", "AD 00 00 00 00 00 00 31 10 00 00 00",
             1, 0x1000},
        Spot{191, "(FFh) Structure List", "AD 00 00 00 00 00 00 FF 10 00 00 00", 1, 0x1000}),
    // Named by the row, so that each case keeps its name from build to build.
    [](const testing::TestParamInfo<Spot>& info) { return "Row" + std::to_string(info.param.position); });

// The hexadecimal code between "(" and "h)" at the start of a name.
uint32_t NameCode(const char* name, size_t* digits) {
  // Example: "(1903h) Negotiated Settings mode subpage" gives end = 5, digits = 4 and code 0x1903.
  const std::string s(name);
  const size_t end = s.find("h)");
  // Names without a leading "(" or without "h)" report zero digits, which fails the digit-count
  // assertions for the checked families.
  if (s.empty() || s[0] != '(' || end == std::string::npos) {
    *digits = 0;
    return 0;
  }
  *digits = end - 1;
  // Parses everything between "(" and "h" as hex; the caller decides whether the digit count fits
  // its family.
  return static_cast<uint32_t>(std::stoul(s.substr(1, end - 1), nullptr, 16));
}

// Each variant of the configuration, mode page and structure families asks for the
// feature, page or format its name shows.
TEST(CommandTable, VariantsAskForTheCodeTheirNamesShow) {
  int checked = 0;
  for (const AtapiCommandEntry& e : AtapiCommandTable) {
    // Top-level commands are not variants and are skipped.
    if (e.parentId == 0) continue;
    SCOPED_TRACE(e.name);
    size_t digits = 0;
    const uint32_t code = NameCode(e.name, &digits);
    // The family positions double as parent ids, since top-level ids equal positions.
    switch (e.parentId) {
      case 20:  // GET CONFIGURATION: starting feature, bytes 2-3; the profile list asks for all
        ASSERT_EQ(digits, 4u);
        EXPECT_EQ(e.cdb[2] << 8 | e.cdb[3], static_cast<int>(code));
        // Code 0 (the profile list) expects byte 1 to be 00 and every other feature 02, as rows 63
        // and 64 show.
        EXPECT_EQ(e.cdb[1], code == 0 ? 0x00 : 0x02);
        EXPECT_EQ(e.length, 0x1000);
        break;
      case 31:  // MODE SENSE(10): page code (and subpage) from byte 2
        ASSERT_TRUE(digits == 2 || digits == 4);
        // A four-digit code is page and subpage: "(1903h)" needs byte 2 = 19 and byte 3 = 03, as
        // row 128 shows.
        if (digits == 2) EXPECT_EQ(e.cdb[2], code);
        else EXPECT_EQ(e.cdb[2] << 8 | e.cdb[3], static_cast<int>(code));
        // The allocation length in bytes 7-8 is the transfer length.
        EXPECT_EQ(e.cdb[7] << 8 | e.cdb[8], e.length);
        break;
      case 44:  // READ BD STRUCTURE: media type 1, format in byte 7
      case 45:  // READ DISC STRUCTURE: media type 0, format in byte 7
        ASSERT_EQ(digits, 2u);
        // Both structure families share the checks below and differ only in byte 1.
        EXPECT_EQ(e.cdb[1], e.parentId == 44 ? 0x01 : 0x00);
        EXPECT_EQ(e.cdb[7], code);
        // The length in bytes 8-9 is the transfer length: "00 64" gives 0x64 in row 182.
        EXPECT_EQ(e.cdb[8] << 8 | e.cdb[9], e.length);
        break;
      default:
        // Variants of the other families skip the shared checks and are not counted.
        continue;
    }
    // A variant sends the same opcode as its family command.
    EXPECT_EQ(e.cdb[0], AtapiCommandTable[e.parentId].cdb[0]);
    EXPECT_EQ(e.direction, 1);
    ++checked;
  }
  // 118 is the sum of the four checked families' child counts, so every one of their variants must
  // have passed through a case above.
  EXPECT_EQ(checked, 55 + 16 + 7 + 40);
}

}  // namespace
