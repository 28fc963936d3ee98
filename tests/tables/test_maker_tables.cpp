// The identification tables: flash chips, ATIP lead-in makers, media-ID makers and
// LightScribe media, with their lookups and the order the lookups rely on.
#include "drive/MakerTables.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace {

using Name = std::optional<std::string_view>;

// --- Flash chips -------------------------------------------------------------------------

struct FlashCase {
  // Label handed to SCOPED_TRACE, so a failing row reports which case it was.
  const char* name;
  // The two flash ID bytes in the order FlashChipNameOf takes them; the swapped-bytes case shows
  // the order matters.
  uint8_t id0, id1;
  // nullopt means no row is expected for these bytes, while the closing 0xFF,0xFF row does return
  // a name.
  Name expected;
};

TEST(FlashChip, LookupByTwoIdBytes) {
  // The cases cover both ends of the table, a missing ID and the one repeated ID (0x7F,0xAF),
  // where the earlier row wins. They also check names whose spelling is compared exactly as
  // stored.
  const FlashCase cases[] = {
      {"closing row", 0xFF, 0xFF, "Unknown Flash Memory"},
      {"unknown chip has no name", 0x12, 0x34, std::nullopt},
      {"repeated ID gives the earlier row", 0x7F, 0xAF, "IMT(IM29F004T)(+5.0V)"},
      {"first row", 0x00, 0x01, "SST(SST25VF040)(Serial)"},
      {"row before the closing one", 0xDA, 0xC8, "WINBOND(W29C512A/W29EE512)"},
      {"second MOSEL/SYNCMOS ID", 0x40, 0x02, "MOSEL(V29C51002T)/SYNCMOS(F29C51002T)"},
      {"bytes swapped are another chip", 0x01, 0x00, std::nullopt},
      {"name kept as listed", 0xDA, 0x0B, "WIBOND(W49F002U)"},
      {"doubled parenthesis kept", 0x40, 0x01, "MOSEL(V29C51001T)/SYNCMOS((F29C51001T)"},
      {"all zero", 0x00, 0x00, std::nullopt},
  };
  for (const FlashCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FlashChipNameOf(c.id0, c.id1), c.expected);
  }
}

// Each row's ID finds the first row with that ID, which is the row itself except for the
// one repeated ID.
TEST(FlashChip, EveryIdFindsItsFirstRow) {
  const auto table = FlashChipTable();
  // A count of 114 with 0xFF,0xFF last pins the table's extent before every row is checked below.
  ASSERT_EQ(table.size(), 114u);
  EXPECT_EQ(table.back().id0, 0xFF);
  EXPECT_EQ(table.back().id1, 0xFF);
  for (size_t i = 0; i < table.size(); ++i) {
    size_t first = 0;
    while (table[first].id0 != table[i].id0 || table[first].id1 != table[i].id1) ++first;
    // Row i expects the first row's name, so for the repeated ID the later row's name is never
    // returned.
    EXPECT_EQ(FlashChipNameOf(table[i].id0, table[i].id1), table[first].name) << "row " << i;
  }
}

// --- ATIP lead-in makers -----------------------------------------------------------------

struct AtipCase {
  const char* name;
  // Packed ATIP time. The literals in the cases follow minutes*10000 + seconds*100 + frames, so
  // 96:43:10 is 964310, the first table key.
  uint32_t key;
  std::string_view expected;
};

TEST(AtipMaker, RangeLookupAtTheBoundaries) {
  // Each boundary case sits next to a neighbour. A key equal to a row's key picks that row, and
  // one frame less picks the row before. Keys below the first key, or at and above the closing key
  // 995974, give "Unknown Manufacturer". 2575755 is 255*10000 + 255*100 + 255.
  const AtipCase cases[] = {
      {"inside a range", AtipKey(97, 15, 25), "Mitsubishi Chemical Corporation"},
      {"exactly at a row's key", AtipKey(97, 15, 30), "Nan Ya Plastics Corporation"},
      {"one below that key", AtipKey(97, 15, 29), "Mitsubishi Chemical Corporation"},
      {"last maker's range", AtipKey(97, 51, 60), "Hile Optical Disc Technology Corp."},
      {"last key below the closing row", AtipKey(99, 59, 73), "Hile Optical Disc Technology Corp."},
      {"first key", AtipKey(96, 43, 10), "CMC Magnetics Corporation"},
      {"one below the first key", AtipKey(96, 43, 9), "Unknown Manufacturer"},
      {"closing key", AtipKey(99, 59, 74), "Unknown Manufacturer"},
      {"pressed disc 255:255:255", 2575755, "Unknown Manufacturer"},
      {"zero", 0, "Unknown Manufacturer"},
      {"largest key", std::numeric_limits<uint32_t>::max(), "Unknown Manufacturer"},
      {"one-frame range", AtipKey(97, 25, 0), "TDK Corporation"},
      {"right after it", AtipKey(97, 25, 1), "MPO"},
  };
  for (const AtipCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The result is compared as text, so keys outside every range expect the "Unknown
    // Manufacturer" string rather than an empty value.
    EXPECT_EQ(AtipManufacturerOf(c.key), c.expected);
  }
}

TEST(AtipMaker, TableAscendsAndEndsWithTheClosingRow) {
  const auto table = AtipMakerTable();
  ASSERT_EQ(table.size(), 129u);
  for (size_t i = 1; i < table.size(); ++i) {
    // Strict order is checked because, with two equal keys, EveryRangeStartsAtItsKey could not get
    // both rows back from the same key.
    EXPECT_LT(table[i - 1].key, table[i].key) << "row " << i;
  }
  EXPECT_EQ(table.front().key, 964310u);
  // The closing key 995974 is 99:59:74 and carries the unknown name, so keys at or past it report
  // no maker.
  EXPECT_EQ(table.back().key, 995974u);
  EXPECT_EQ(table.back().name, "Unknown Manufacturer");
}

// The ranges join up: each key starts its own row's range and the key below it still
// belongs to the row before.
TEST(AtipMaker, EveryRangeStartsAtItsKey) {
  const auto table = AtipMakerTable();
  for (size_t i = 0; i < table.size(); ++i) {
    // Looking up a row's own key must return that row, the closing row included.
    EXPECT_EQ(AtipManufacturerOf(table[i].key), table[i].name) << "row " << i;
    const std::string_view before = i == 0 ? "Unknown Manufacturer" : table[i - 1].name;
    // For row 0 the key below is 964309, which lies under every range and so expects the unknown
    // name. The keys are far above zero, so the subtraction cannot wrap.
    EXPECT_EQ(AtipManufacturerOf(table[i].key - 1), before) << "row " << i;
  }
}

// --- DVD/BD media-ID makers --------------------------------------------------------------

struct MediaCase {
  const char* name;
  // ID text as read from the disc. The sv literal in the cases keeps any bytes after an embedded
  // NUL inside the view.
  std::string_view id;
  Name expected;
};

TEST(MediaMaker, ExactThenSubstringSearchOfAnId) {
  using namespace std::string_view_literals;
  // The cases separate the two passes. An exact row wins even when an earlier row would match as a
  // substring: VDSPMS gives SAST, while VDSPMSX falls through to the VDSP row. The substring pass
  // accepts lower-case text and the exact pass does not.
  const MediaCase cases[] = {
      {"no exact row, found by substring", "RICOHJPN", "Ricoh Company Limited"},
      {"exact row", "MCC", "Mitsubishi Chemical Corporation"},
      {"any ID containing 4M is the first row", "TDK4MX", "4M"},
      {"exact beats an earlier substring row", "VDSPMS", "SAST Digital Optical Discs Co.,Ltd."},
      {"substring takes the earlier row", "VDSPMSX", "Vanguard Disc Inc."},
      {"lower case found through upper case", "ricohjpn", "Ricoh Company Limited"},
      {"ID with a blank", "DATA DSC", "EDD Gmdh"},
      {"text ends at its NUL", "MCC\0TDK"sv, "Mitsubishi Chemical Corporation"},
      {"nothing after the NUL is searched", "XX\0TDK"sv, std::nullopt},
      {"no row", "QQQQQQ", std::nullopt},
      {"empty ID", "", std::nullopt},
  };
  for (const MediaCase& c : cases) {
    SCOPED_TRACE(c.name);
    // For "XX\0TDK" only XX is searched, so the bytes after the NUL cannot produce a maker.
    EXPECT_EQ(MediaMakerOfId(c.id), c.expected);
  }
}

TEST(MediaMaker, ExactSearchComparesTheWholeTextAsItIs) {
  // The exact search takes the text unchanged. "MCC0" has an extra character and "mcc" differs in
  // case, so neither matches, and RICOHJPN has no row of its own.
  EXPECT_EQ(MediaMakerExact("MCC"), "Mitsubishi Chemical Corporation");
  EXPECT_EQ(MediaMakerExact("VDSP"), "Vanguard Disc Inc.");
  EXPECT_EQ(MediaMakerExact("MCC0"), std::nullopt);
  EXPECT_EQ(MediaMakerExact("mcc"), std::nullopt);
  EXPECT_EQ(MediaMakerExact("RICOHJPN"), std::nullopt);
}

// The text of a DVD-R/RW or DVD-RAM disc is searched by substring only.
TEST(MediaMaker, SubstringSearchOfADiscText) {
  // Each disc text holds a maker ID inside longer text; "cmc mag. ae1" shows that lower case still
  // matches.
  EXPECT_EQ(MediaMakerSubstring("MCC 03RG20"), "Mitsubishi Chemical Corporation");
  EXPECT_EQ(MediaMakerSubstring("cmc mag. ae1"), "CMC Magnetics Corporation");
  EXPECT_EQ(MediaMakerSubstring("TYG03"), "Taiyo Yuden Company Limited");
  EXPECT_EQ(MediaMakerSubstring("NO MAKER HERE"), std::nullopt);
}

TEST(MediaMaker, TableKeepsItsOrder) {
  const auto table = MediaMakerTable();
  // The size and the spot-checked positions fix the row order that the first-match substring
  // search depends on.
  ASSERT_EQ(table.size(), 77u);
  EXPECT_EQ(table.front().id, "4M");
  EXPECT_EQ(table[10].id, "DATA D");
  EXPECT_EQ(table[37].id, "ME 153");
  EXPECT_EQ(table[74].id, "YI JHA");
  EXPECT_EQ(table.back().id, "YUDEN");
  // The substring search depends on these rows coming first.
  auto row = [&](std::string_view id) {
    for (size_t i = 0; i < table.size(); ++i) {
      if (table[i].id == id) return i;
    }
    // An absent ID maps to table.size(), so a missing earlier row makes the comparison below fail.
    return table.size();
  };
  // These orders decide which row wins for a text that contains both IDs. VDSPMSX is reported as
  // the VDSP row because that row comes first.
  EXPECT_LT(row("VDSP"), row("VDSPMS"));
  EXPECT_LT(row("FUJI"), row("FUJIFI"));
  EXPECT_LT(row("LD"), row("LEAD"));
}

// --- LightScribe media -------------------------------------------------------------------

TEST(LightScribe, EveryRowIsFoundByItsFifteenBytes) {
  const auto table = LightScribeTable();
  ASSERT_EQ(table.size(), 6u);
  for (const LightScribeRow& row : table) {
    // The whole 15-byte array is looked up, so the test fails unless each row gets its own maker
    // back.
    EXPECT_EQ(LightScribeMakerOf(row.id), row.maker);
  }
}

TEST(LightScribe, AnyByteDifferentFindsNothing) {
  for (size_t i = 0; i < 15; ++i) {
    // A fresh copy of row 0 each pass, so exactly one byte differs from the stored ID.
    std::array<uint8_t, 15> id = LightScribeTable()[0].id;
    // Flipping the low bit changes byte i only, and no row may match the result.
    id[i] ^= 0x01;
    EXPECT_EQ(LightScribeMakerOf(id), std::nullopt) << "byte " << i;
  }
}

// A mode page 32h reply: the kind byte at 15, the 15 ID bytes at 16-30. Row 5's ID starts
// with the same 07h as its kind byte, so reading one byte early must not match.
TEST(LightScribe, IdIsTakenFromReplyBytes16To30) {
  std::array<uint8_t, 70> reply{};
  // Index 4 is the fifth row, whose ID begins with 07h.
  const LightScribeRow& row = LightScribeTable()[4];
  ASSERT_EQ(row.kind, 0x07);
  reply[15] = row.kind;
  std::copy(row.id.begin(), row.id.end(), reply.begin() + 16);

  EXPECT_EQ(LightScribeMakerOf(std::span<const uint8_t, 15>(reply.data() + 16, 15)),
            "Moser Baer India Limited");
  // Starting at byte 15 puts the kind byte first and shifts the ID by one. This must not match
  // even though the first byte agrees.
  EXPECT_EQ(LightScribeMakerOf(std::span<const uint8_t, 15>(reply.data() + 15, 15)), std::nullopt);
}

}  // namespace
