// The disc's maker and media ID, read from canned drive replies: the ID reads of DVD and
// BD media, the choice between the searches, and the LightScribe and ATIP routes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../commands/SelectedDrive.h"
#include "simdrive/Handlers.h"

namespace {

using simdrive::Reply;

// What the canned drive answers. An empty reply means the command fails.
struct Canned {
  std::vector<uint8_t> bdInfo;         // READ DISC STRUCTURE, BD, format 00h
  std::vector<uint8_t> dvdPhysical;    // READ DISC STRUCTURE, DVD, format 00h
  std::vector<uint8_t> dvdPrerecorded; // READ DISC STRUCTURE, DVD, format 0Eh
  std::vector<uint8_t> adip;           // vendor ADIP read (DF .. 03 01)
  std::vector<uint8_t> page32;         // MODE SENSE page 32h
  std::vector<uint8_t> atip;           // READ TOC format 4
  uint16_t profile = 0;                // GET CONFIGURATION current profile; 0 = fails
};
Canned g_canned;

Reply Answer(const simdrive::CommandContext& c, const std::vector<uint8_t>& reply,
             uint32_t allocation) {
  if (reply.empty()) return Reply::Check(5, 0x24, 0);  // invalid field in CDB
  const uint32_t n = std::min<uint32_t>({static_cast<uint32_t>(reply.size()), allocation,
                                         c.data ? c.length : 0u});
  if (n > 0) std::memcpy(c.data, reply.data(), n);
  return Reply::Good(n);
}

uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

Reply DiscStructure(simdrive::SimDrive&, const simdrive::CommandContext& c) {
  const uint8_t mediaType = c.cdb[1] & 0x0F, format = c.cdb[7];
  const uint16_t allocation = Be16(c.cdb + 8);
  if (mediaType == 1 && format == 0x00) return Answer(c, g_canned.bdInfo, allocation);
  if (mediaType == 0 && format == 0x00) return Answer(c, g_canned.dvdPhysical, allocation);
  if (mediaType == 0 && format == 0x0E) return Answer(c, g_canned.dvdPrerecorded, allocation);
  return Reply::Check(5, 0x24, 0);
}

Reply Vendor(simdrive::SimDrive&, const simdrive::CommandContext& c) {
  if (c.cdb[2] == 0x03 && c.cdb[3] == 0x01) return Answer(c, g_canned.adip, 12);
  return Reply::Check(5, 0x20, 0);
}

Reply ModeSense(simdrive::SimDrive&, const simdrive::CommandContext& c) {
  if ((c.cdb[2] & 0x3F) == 0x32) return Answer(c, g_canned.page32, Be16(c.cdb + 7));
  return Reply::Check(5, 0x24, 0);
}

Reply ReadToc(simdrive::SimDrive&, const simdrive::CommandContext& c) {
  if ((c.cdb[2] & 0x0F) == 4) return Answer(c, g_canned.atip, Be16(c.cdb + 7));
  return Reply::Check(5, 0x24, 0);
}

Reply Configuration(simdrive::SimDrive&, const simdrive::CommandContext& c) {
  if (g_canned.profile == 0) return Reply::Check(5, 0x20, 0);
  // The header alone: data length 4 (no feature descriptor), the current profile.
  std::vector<uint8_t> header = {0, 0, 0, 4, 0, 0, static_cast<uint8_t>(g_canned.profile >> 8),
                                 static_cast<uint8_t>(g_canned.profile)};
  return Answer(c, header, Be16(c.cdb + 7));
}

// A reply of n zero bytes with text at offset.
std::vector<uint8_t> ReplyWith(size_t n, std::initializer_list<std::pair<size_t, std::string>> parts) {
  std::vector<uint8_t> r(n, 0);
  for (const auto& [at, text] : parts) std::memcpy(r.data() + at, text.data(), text.size());
  return r;
}

// The Part's example of a DVD-R media ID: MCC, a blank, a control byte, and 03RG20 after
// two bytes the ID does not use.
std::vector<uint8_t> DvdMinusReply(const std::string& first6, const std::string& second6) {
  return ReplyWith(48, {{21, first6}, {27, "??"}, {29, second6}});
}

class Identify : public SelectedDrive {
 protected:
  void SetUp() override {
    SelectedDrive::SetUp();
    g_canned = Canned{};
    for (uint8_t op : {0xAD, 0xDF, 0x5A, 0x43, 0x46}) {
      const simdrive::HandlerRow* row = simdrive::FindHandler(op);
      saved_.push_back(row ? *row : simdrive::HandlerRow{op, nullptr, false});
    }
    simdrive::SetHandler({0xAD, DiscStructure, true});  // READ DISC STRUCTURE
    simdrive::SetHandler({0xDF, Vendor, true});         // vendor family DFh
    simdrive::SetHandler({0x5A, ModeSense, true});      // MODE SENSE(10)
    simdrive::SetHandler({0x43, ReadToc, true});        // READ TOC/PMA/ATIP
    simdrive::SetHandler({0x46, Configuration, true});  // GET CONFIGURATION
  }
  void TearDown() override {
    for (const simdrive::HandlerRow& row : saved_) simdrive::SetHandler(row);
    SelectedDrive::TearDown();
  }

 private:
  std::vector<simdrive::HandlerRow> saved_;
};

// ---------------------------------------------------------------------------------------
// The six ID reads

struct IdReadCase {
  const char* name;
  char* (AtapiDevice::*read)(char*);
  size_t size;                    // buffer size the read promises to fill, NUL included
  std::vector<uint8_t> Canned::*source;
  uint8_t mediaType, format;      // READ DISC STRUCTURE bytes 1 and 7
  uint16_t allocation;            // bytes 8-9
  std::vector<uint8_t> reply;
  const char* text;               // the text read
};

void PrintTo(const IdReadCase& c, std::ostream* os) { *os << c.name; }

const IdReadCase kIdReads[] = {
    {"bd_manufacturer", &AtapiDevice::BdManufacturerId, AtapiDevice::kBdManufacturerIdSize,
     &Canned::bdInfo, 1, 0x00, 4096, ReplyWith(200, {{104, "CMCMAG"}, {110, "BA5"}}), "CMCMAG"},
    {"bd_media_type", &AtapiDevice::BdMediaTypeId, AtapiDevice::kBdMediaTypeIdSize,
     &Canned::bdInfo, 1, 0x00, 4096, ReplyWith(200, {{104, "CMCMAG"}, {110, "BA5"}}), "BA5"},
    {"dvd_plus_manufacturer", &AtapiDevice::DvdPlusManufacturerId,
     AtapiDevice::kDvdPlusManufacturerIdSize, &Canned::dvdPhysical, 0, 0x00, 34,
     ReplyWith(40, {{23, "RICOHJPN"}, {31, "R04\x02"}}), "RICOHJPN"},
    {"dvd_plus_media_type", &AtapiDevice::DvdPlusMediaTypeId, AtapiDevice::kDvdPlusMediaTypeIdSize,
     &Canned::dvdPhysical, 0, 0x00, 35, ReplyWith(40, {{23, "RICOHJPN"}, {31, "R04\x02"}}),
     "R04\x02"},
    {"dvd_minus_manufacturer", &AtapiDevice::DvdMinusManufacturerId,
     AtapiDevice::kDvdMinusManufacturerIdSize, &Canned::dvdPrerecorded, 0, 0x0E, 48,
     DvdMinusReply("MCC \x05 ", "03RG20"), "MCC \x05 03RG20"},
    {"dvd_ram_media", &AtapiDevice::DvdRamMediaId, AtapiDevice::kDvdRamMediaIdSize,
     &Canned::dvdPhysical, 0, 0x00, 4096,
     ReplyWith(700, {{553, std::string("Matsushita Electric DVD-RAM ") + std::string(36, '*')}}),
     "Matsushita Electric DVD-RAM ************************************"},
};

class IdRead : public Identify, public ::testing::WithParamInterface<IdReadCase> {};

INSTANTIATE_TEST_SUITE_P(Six, IdRead, ::testing::ValuesIn(kIdReads),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(IdRead, ReadsItsBytesFromItsStructure) {
  const IdReadCase& c = GetParam();
  g_canned.*c.source = c.reply;
  std::vector<char> buffer(c.size + 4, 'X');  // four bytes behind the promised size
  EXPECT_EQ(((*device).*c.read)(buffer.data()), buffer.data());
  EXPECT_EQ(std::string(buffer.data()), c.text);
  EXPECT_EQ(buffer[c.size - 1], '\0');
  EXPECT_EQ(std::string(buffer.data() + c.size, 4), "XXXX");  // nothing written past it

  const std::vector<simdrive::LogEntry> log = drive->Log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].cdb[0], 0xAD);
  EXPECT_EQ(log[0].cdb[1], c.mediaType);
  EXPECT_EQ(log[0].cdb[7], c.format);
  EXPECT_EQ(Be16(&log[0].cdb[8]), c.allocation);
}

TEST_P(IdRead, FailedReadLeavesAnEmptyTerminatedText) {
  const IdReadCase& c = GetParam();
  // A first good read, then one that fails: nothing of the first may stay.
  g_canned.*c.source = c.reply;
  std::vector<char> buffer(c.size, 'X');
  ((*device).*c.read)(buffer.data());
  g_canned.*c.source = {};
  ((*device).*c.read)(buffer.data());
  EXPECT_EQ(std::count(buffer.begin(), buffer.end(), '\0'), static_cast<long>(c.size));
}

TEST_P(IdRead, ShortReplyShowsNoStaleBytes) {
  const IdReadCase& c = GetParam();
  // The reply ends before the ID; the read buffer still holds an earlier reply's bytes.
  g_canned.*c.source = std::vector<uint8_t>(20, 0x41);
  std::memset(device->ReadBuf(), 'S', 4096);
  std::vector<char> buffer(c.size, 'X');
  ((*device).*c.read)(buffer.data());
  EXPECT_EQ(std::string(buffer.data()), "");
}

TEST_P(IdRead, NullBufferSendsNothing) {
  EXPECT_EQ(((*device).*GetParam().read)(nullptr), nullptr);
  EXPECT_TRUE(drive->Log().empty());
}

// DVD+ and later discs in a drive above COMBO: the ADIP comes from the vendor command.
TEST_F(Identify, DvdPlusIdsComeFromTheAdipReadWhenTheDriveHasIt) {
  g_canned.dvdPhysical = ReplyWith(40, {{23, "PHYSICAL"}, {31, "P01"}});
  g_canned.adip = ReplyWith(12, {{0, "ADIPMAKR"}, {8, "A02"}});
  g_canned.profile = 0x001B;  // DVD+R
  struct Case {
    const char* name;
    uint8_t kind;
    uint16_t profile;
    bool adipAnswers;
    const char* maker;
    const char* type;
  };
  const Case cases[] = {
      {"dvd_writer_dvd_plus_r", 6, 0x001B, true, "ADIPMAKR", "A02"},
      {"combo_drive", 4, 0x001B, true, "PHYSICAL", "P01"},
      {"dvd_minus_disc", 6, 0x0011, true, "PHYSICAL", "P01"},
      {"adip_read_fails", 6, 0x001B, false, "PHYSICAL", "P01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    device->currentKind = c.kind;
    g_canned.profile = c.profile;
    g_canned.adip = c.adipAnswers ? ReplyWith(12, {{0, "ADIPMAKR"}, {8, "A02"}})
                                  : std::vector<uint8_t>{};
    char maker[AtapiDevice::kDvdPlusManufacturerIdSize];
    char type[AtapiDevice::kDvdPlusMediaTypeIdSize];
    EXPECT_STREQ(device->DvdPlusManufacturerId(maker), c.maker);
    EXPECT_STREQ(device->DvdPlusMediaTypeId(type), c.type);
  }
}

// ---------------------------------------------------------------------------------------
// The disc's maker

struct MakerCase {
  const char* name;
  int mediaType;
  Canned canned;
  std::optional<std::string_view> maker;
};

void PrintTo(const MakerCase& c, std::ostream* os) { *os << c.name; }

// ATIP reply (READ TOC format 4) with the lead-in start mm:ss:ff at bytes 8-10.
std::vector<uint8_t> AtipReply(uint8_t mm, uint8_t ss, uint8_t ff) {
  std::vector<uint8_t> r(28, 0);
  r[1] = 26;    // data length
  r[4] = 0x80;  // bit 7 of bytes 4 and 6 is always 1
  r[6] = 0x80;
  r[8] = mm;
  r[9] = ss;
  r[10] = ff;
  r[12] = 79;  // lead-out start 79:59:71
  r[13] = 59;
  r[14] = 71;
  return r;
}

Canned With(std::vector<uint8_t> Canned::*field, std::vector<uint8_t> reply) {
  Canned c;
  c.*field = std::move(reply);
  return c;
}

// Media type 3 bytes: an ID padded with NULs to its width.
std::vector<uint8_t> DvdPlusId(const std::string& id) { return ReplyWith(40, {{23, id}}); }
std::vector<uint8_t> BdId(const std::string& id) { return ReplyWith(120, {{104, id}}); }

const uint8_t kCmcLightScribe[15] = {0x4C, 0x1D, 0x97, 0x68, 0x1F, 0x1F, 0x65, 0x27,
                                     0x26, 0x15, 0x0F, 0xA4, 0x51, 0x1E, 0x99};

std::vector<uint8_t> Page32(const uint8_t id[15]) {
  std::vector<uint8_t> r(70, 0);
  r[8] = 0x32;
  std::memcpy(r.data() + 16, id, 15);
  return r;
}

const MakerCase kMakers[] = {
    {"no_media", 0, With(&Canned::dvdPhysical, DvdPlusId("MCC")), std::nullopt},
    {"unknown_media", 1, With(&Canned::dvdPhysical, DvdPlusId("MCC")), std::nullopt},
    {"lightscribe", 2, With(&Canned::page32, Page32(kCmcLightScribe)), "CMC Magnetics Corporation"},
    {"lightscribe_unknown", 2, With(&Canned::page32, std::vector<uint8_t>(70, 0)), std::nullopt},
    {"cd_r_by_atip", 5, With(&Canned::atip, AtipReply(97, 15, 25)), "Mitsubishi Chemical Corporation"},
    {"cd_rw_unknown_atip", 12, With(&Canned::atip, AtipReply(96, 43, 9)), "Unknown Manufacturer"},
    // DVD+: exact first, so VDSPMS is its own row and not the earlier VDSP it contains.
    {"dvd_plus_exact", 22, With(&Canned::dvdPhysical, DvdPlusId("VDSPMS")),
     "SAST Digital Optical Discs Co.,Ltd."},
    {"dvd_plus_exact_mcc", 23, With(&Canned::dvdPhysical, DvdPlusId("MCC")),
     "Mitsubishi Chemical Corporation"},
    {"dvd_plus_substring", 22, With(&Canned::dvdPhysical, DvdPlusId("RICOHJPN")),
     "Ricoh Company Limited"},
    {"dvd_plus_substring_lower_case", 24, With(&Canned::dvdPhysical, DvdPlusId("ricohjpn")),
     "Ricoh Company Limited"},
    {"any_id_holding_4m_is_4m", 25, With(&Canned::dvdPhysical, DvdPlusId("XX4MCCYY")), "4M"},
    {"dvd_plus_unknown", 22, With(&Canned::dvdPhysical, DvdPlusId("QQQQQQQQ")), std::nullopt},
    {"dvd_plus_read_fails", 22, Canned{}, std::nullopt},
    {"hd_dvd_reads_like_dvd_plus", 30, With(&Canned::dvdPhysical, DvdPlusId("MCC")),
     "Mitsubishi Chemical Corporation"},
    // DVD-R: substring only, so VDSPMS finds VDSP first.
    {"dvd_minus_substring_only", 18, With(&Canned::dvdPrerecorded, DvdMinusReply("VDSPMS", "")),
     "Vanguard Disc Inc."},
    {"dvd_minus_mcc", 21, With(&Canned::dvdPrerecorded, DvdMinusReply("MCC \x05 ", "03RG20")),
     "Mitsubishi Chemical Corporation"},
    {"dvd_ram", 17,
     With(&Canned::dvdPhysical, ReplyWith(700, {{553, "panasonic / matsushita electric"}})),
     "Matsushita Electric Industrial CO.,LTD."},
    {"bd_exact", 26, With(&Canned::bdInfo, BdId("VDSPMS")), "SAST Digital Optical Discs Co.,Ltd."},
    {"bd_substring", 27, With(&Canned::bdInfo, BdId("ritek")), "RiTEK Corporation"},
    {"bd_read_fails", 28, Canned{}, std::nullopt},
    {"beyond_the_codes", 32, With(&Canned::dvdPhysical, DvdPlusId("MCC")), std::nullopt},
};

class Maker : public Identify, public ::testing::WithParamInterface<MakerCase> {};

INSTANTIATE_TEST_SUITE_P(ByMediaType, Maker, ::testing::ValuesIn(kMakers),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(Maker, MediaManufacturerFindsTheMaker) {
  g_canned = GetParam().canned;
  EXPECT_EQ(device->MediaManufacturer(GetParam().mediaType), GetParam().maker);
}

// A pressed DVD: pre-recorded information makes it read like a DVD-R, else like a DVD+.
TEST_F(Identify, DvdRomReadsLikeDvdMinusWhenItHasPrerecordedInformation) {
  g_canned.dvdPrerecorded = DvdMinusReply("VDSPMS", "");
  g_canned.dvdPhysical = DvdPlusId("VDSPMS");
  EXPECT_EQ(device->MediaManufacturer(16), "Vanguard Disc Inc.");  // substring only
  g_canned.dvdPrerecorded = {};
  EXPECT_EQ(device->MediaManufacturer(16), "SAST Digital Optical Discs Co.,Ltd.");  // exact
}

// ---------------------------------------------------------------------------------------
// The media ID text

TEST_F(Identify, MediaIdTextByMediaType) {
  g_canned.dvdPrerecorded = DvdMinusReply("MCC \x05 ", "03RG20");
  g_canned.dvdPhysical = ReplyWith(700, {{23, " RICOHJP"}, {31, "R04\x02"}, {553, "DVD-RAM ID TEXT"}});
  g_canned.bdInfo = ReplyWith(120, {{104, "CMC   "}, {110, "BA5"}});
  struct Case {
    int mediaType;
    const char* text;
  };
  const Case cases[] = {
      {17, "DVD-RAM ID TEXT"},
      {18, "MCC03RG20"},     // control bytes and blanks dropped
      {21, "MCC03RG20"},
      {22, "RICOHJPR04"},    // trimmed maker, media type, trimmed again
      {25, "RICOHJPR04"},
      {26, "CMCBA5"},
      {28, "CMCBA5"},
      {29, ""},
      {31, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(device->MediaIdText(c.mediaType), c.text) << c.mediaType;

  g_canned = Canned{};  // every read fails
  for (int t : {17, 18, 22, 26}) EXPECT_EQ(device->MediaIdText(t), "") << t;
}

TEST_F(Identify, DvdMinusIdKeepsPrintableBytesUpTo7F) {
  g_canned.dvdPrerecorded = DvdMinusReply("AB\x7F\x80\xFF" "C", "D\x1F" "E   ");
  EXPECT_EQ(device->MediaIdText(18), "AB\x7F" "CDE");
}

// ---------------------------------------------------------------------------------------
// LightScribe

TEST_F(Identify, LightScribeLookupComparesBytes1To15) {
  EXPECT_EQ(device->LightScribeLookup(kCmcLightScribe), "CMC Magnetics Corporation");
  uint8_t other[15];
  std::memcpy(other, kCmcLightScribe, 15);
  other[14] ^= 1;
  EXPECT_EQ(device->LightScribeLookup(other), std::nullopt);
  EXPECT_EQ(device->LightScribeLookup(nullptr), std::nullopt);
}

TEST_F(Identify, LightScribeMakerReadsPage32) {
  g_canned.page32 = Page32(kCmcLightScribe);
  EXPECT_EQ(device->LightScribeMaker(), "CMC Magnetics Corporation");
  const simdrive::LogEntry last = drive->Log().back();
  EXPECT_EQ(last.cdb[0], 0x5A);
  EXPECT_EQ(last.cdb[2], 0x32);  // current values, page 32h
  EXPECT_EQ(Be16(&last.cdb[7]), 70);
  g_canned.page32 = {};
  EXPECT_EQ(device->LightScribeMaker(), std::nullopt);
}

// ---------------------------------------------------------------------------------------
// Flash chips: an unknown ID has no name

TEST_F(Identify, FlashChipNameOnlyForKnownIds) {
  EXPECT_EQ(device->FlashChipName(0xFF, 0xFF), "Unknown Flash Memory");
  EXPECT_EQ(device->FlashChipName(0x7F, 0xAF), "IMT(IM29F004T)(+5.0V)");
  EXPECT_FALSE(device->FlashChipName(0x12, 0x34).has_value());
  EXPECT_EQ(device->AtipManufacturer(2575755), "Unknown Manufacturer");
}

}  // namespace
