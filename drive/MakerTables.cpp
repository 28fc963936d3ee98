// The identification tables and their lookups.
#include "drive/MakerTables.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <string>

namespace {

// Texts end at their first NUL, as the fixed-width fields they are read from do.
std::string_view UpToNul(std::string_view text) {
  // find returns npos when the text has no NUL, and substr(0, npos) then keeps the whole text. So
  // "CMC\0\0\0" becomes "CMC", and a text starting with NUL becomes empty.
  return text.substr(0, text.find('\0'));
}

// --- Flash chips -------------------------------------------------------------------------

// The serial and parallel flash chips found on optical drive boards, keyed by the two ID
// bytes that the drive's flash-ID command reports (JEDEC manufacturer, then device).
// Order matters only where an ID repeats: 7F AF is both an IMT and a MOSEL/SYNCMOS part,
// and the earlier row is the one reported. Names stand as the list has them.
constexpr std::array<FlashChipRow, 114> kFlashChips = {{
    {0x00, 0x01, "SST(SST25VF040)(Serial)"},
    {0x00, 0x02, "ST (M25P40V6)(Serial)"},
    {0x11, 0x11, "ST(M25P020)"},
    {0x1F, 0x63, "ATMEL(AT25F2048)"},
    {0x10, 0x10, "SPANSION(S25FL001D)"},
    {0x6A, 0xBF, "SST(25LF020A)"},
    {0xBF, 0x43, "SST(25LF020A)"},
    {0xBF, 0x44, "SST(25LF040)(3.0~3.3V)/SST(25VF040)(2.7~3.3V)"},
    {0x12, 0x12, "ST(M25P040)/NEXFLASH(NX25P40)/SAIFUN(SA25F040)"},
    {0x62, 0x07, "SANYO(LE25FW406)"},
    {0x9D, 0x7E, "PMC(PM25LV040)"},
    {0x1F, 0x64, "ATMEL(AT25F4096)"},
    {0x1F, 0x44, "ATMEL(AT26DF041)"},
    {0xC2, 0x20, "MX25L4005"},
    {0xC2, 0x12, "MX25L4005"},
    {0x20, 0x13, "ST(M25PE40)"},
    {0x13, 0x13, "ST(M25P080)"},
    {0xBF, 0x40, "SST(25VF080)"},
    {0xBF, 0x80, "SST(25LF080A)"},
    {0xC2, 0x13, "MX25L8005"},
    {0x01, 0x14, "SPANSION(S25FL016A)"},
    {0xBF, 0x41, "SST(25VF016B)"},
    {0x00, 0xFF, "ST(M45PE80)"},
    {0xEF, 0x14, "NEX(NX25P16)"},
    {0xC2, 0x14, "MXIC(MX25L1605)"},
    {0x9D, 0x7C, "PMC(M25PLV011)"},
    {0xBF, 0x49, "SST(25LF010)"},
    {0xEF, 0x32, "NEX(NX25B40)"},
    {0xEF, 0x42, "NEX(NX25B40-top)"},
    {0xBF, 0xD8, "SST(SST39LF/VF080)(+3.3V)"},
    {0xC2, 0x38, "MXIC(MX29LV081)(+3.3V)"},
    {0xC2, 0x3E, "MXIC(MX29LV008T)(+3.3V)"},
    {0xC2, 0x37, "MXIC(MX29LV008B)(+3.3V)"},
    {0x01, 0x3E, "AMD(AM29LV008BT)(+3.3V)"},
    {0x01, 0x37, "AMD(AM29LV008BB)(+3.3V)"},
    {0x04, 0x5B, "FUJI(MBM29LV800BA)(+3.3V)"},
    {0xAD, 0xA4, "HYNIX(HY29F040)(+5.0V)"},
    {0x37, 0x34, "AMIC(A29L004T)(+3.3V)"},
    {0x37, 0xB5, "AMIC(A29L004U)(+3.3V)"},
    {0x37, 0x86, "AMIC(AM29040A)(+5.0V)"},
    {0x1F, 0x13, "ATMEL(AT49F040)(+5.0V)"},
    {0x1F, 0x12, "ATMEL(AT49BV/LV040T)(+3.3V)"},
    {0x1C, 0x04, "EON(EN29F040)(+5.0V)"},
    {0x7F, 0xAE, "IMT(IM29F004B)(+5.0V)"},
    {0x7F, 0xAF, "IMT(IM29F004T)(+5.0V)"},
    {0x8C, 0x4F, "EFST(F49L040A)(+3.0V)"},
    {0xC2, 0xB6, "MXIC(MX29LV004B)(+3.3V)"},
    {0xC2, 0xB5, "MXIC(MX29LV004T)(+3.3V)"},
    {0xC2, 0x4F, "MXIC(MX29LV040)(+3.3V)"},
    {0xC2, 0xA4, "MXIC(MX29F040)(+5.0V)"},
    {0xC2, 0x46, "MXIC(MX29F004B)(+5.0V)"},
    {0xC2, 0xB9, "MXIC(MX29LV400T)(+3.3V)"},
    {0xC2, 0xBA, "MXIC(MX29LV400B)(+3.3V)"},
    {0xBF, 0xD7, "SST(SST39LV/VF040)(+3.3V)"},
    {0xBF, 0xB7, "SST(SST39SF040)(+5.0V)"},
    {0xBF, 0x87, "SST(SST39VF040)(+3.3V)"},
    {0x20, 0xEF, "ST(M29W400BB)(+3.3V)"},
    {0x9D, 0x3E, "PMC(PM39LV040)(+3.3V)"},
    {0xDA, 0x46, "WINBOND(W29C040)(+5.0V)"},
    {0x37, 0x8C, "AMIC(A29002L)"},
    {0x37, 0x0D, "AMIC(A29002U)"},
    {0x1F, 0x07, "ATMEL(AT49F002(N))"},
    {0x1F, 0x08, "ATMEL(AT49F002(N)T)"},
    {0x8C, 0x00, "EFST(F49B002UA)"},
    {0x1C, 0x92, "EON(EN29F002/EN29F002NT)"},
    {0x1C, 0x97, "EON(EN29F002/EN29F002NB)"},
    {0xAD, 0xB0, "HYUNDAI(HY29F002T)"},
    {0x7F, 0xA1, "IMT(IM29002T)"},
    {0x7F, 0xA2, "IMT(IM29002B)"},
    {0x7F, 0xAF, "MOSEL(V29C51002T)/SYNCMOS(F29C51002T)"},
    {0x40, 0x02, "MOSEL(V29C51002T)/SYNCMOS(F29C51002T)"},
    {0x40, 0xA2, "MOSEL(V29C51002B)/SYNCMOS(F29C51002B)"},
    {0xC2, 0xB0, "MXIC(MX29F002T)"},
    {0xC2, 0x34, "MXIC(MX29F002B)"},
    {0x9D, 0x1D, "PMC(PM29F002T)"},
    {0xBF, 0xB6, "SST(SST39SF020)"},
    {0xBF, 0xD6, "SST(SST39VF020)"},
    {0xDA, 0x0B, "WIBOND(W49F002U)"},
    {0xDA, 0x45, "WINBOND(W29C020CP)"},
    {0xDA, 0xB5, "WINBOND(W39L020)"},
    {0x01, 0x34, "AMD(AM29F002BB)"},
    {0x01, 0x6E, "AMD(AM29LV010)"},
    {0x01, 0x20, "AMD(AM29F010)/NEX(NX29F010)"},
    {0x01, 0xED, "AMD(AM29LV001BT)"},
    {0x01, 0x6D, "AMD(AM29LV001BB)"},
    {0x9D, 0x1C, "PMC(PM39LV010R)"},
    {0x37, 0xA1, "AMIC(A29001/290011)"},
    {0x37, 0x4C, "AMIC(A29001/290011U)"},
    {0x1F, 0xD5, "ATMEL(AT29C010A)"},
    {0x1F, 0x05, "ATMEL(AT49F001N)"},
    {0x1F, 0x04, "ATMEL(AT49F001NT)"},
    {0x40, 0x01, "MOSEL(V29C51001T)/SYNCMOS((F29C51001T)"},
    {0x40, 0xA1, "MOSEL(V29C51001B)/SYNCMOS((F29C51001B)"},
    {0xC2, 0x18, "MXIC(MX29F001T)"},
    {0xC2, 0x19, "MXIC(MX29F001B)"},
    {0xBF, 0x01, "SST(SST27SF010)"},
    {0xBF, 0x07, "SST(SST29EE010)"},
    {0xBF, 0xD5, "SST(SST39VF010)"},
    {0xBF, 0xB5, "SST(SST39SF010)"},
    {0x7F, 0xA0, "IMT(IM29001T)"},
    {0x7F, 0xA3, "IMT(IM29001B)"},
    {0xDA, 0xC1, "WINBOND(W29C011A)"},
    {0xDA, 0x06, "WINBOND(W29EE011P)"},
    {0xDA, 0xA1, "WINBOND(W39F010)"},
    {0x20, 0x20, "ST (M29F010B)"},
    {0x1F, 0x03, "ATMEL(AT49F512)"},
    {0x1F, 0x5D, "ATMEL(AT29C512)"},
    {0x1F, 0x3D, "ATMEL(AT29LV512)"},
    {0xC2, 0x17, "MXIC(MX29F512T)"},
    {0xBF, 0x5D, "SST(SST29EE512)"},
    {0xBF, 0xB4, "SST(SST39SF512)"},
    {0xBF, 0xD4, "SST(SST39VF512)"},
    {0xDA, 0xC8, "WINBOND(W29C512A/W29EE512)"},
    {0xFF, 0xFF, "Unknown Flash Memory"},
}};

// Keeps the catch-all row last and holding exactly ID FF FF and this name. A lookup of FF FF
// returns that name, while any other ID missing from the table gets std::nullopt.
static_assert(kFlashChips.back().id0 == 0xFF && kFlashChips.back().id1 == 0xFF &&
              kFlashChips.back().name == "Unknown Flash Memory");

// Packs the two ID bytes into one number for sorting and searching: 7F AF becomes 0x7FAF. The
// manufacturer byte therefore orders first, and the device byte orders within it.
constexpr uint16_t FlashId(const FlashChipRow& row) {
  return static_cast<uint16_t>(row.id0 << 8 | row.id1);
}

// Row numbers ordered by ID and, within one ID, by row, so that the binary search lands on
// the earliest row of a repeated ID.
constexpr std::array<uint8_t, kFlashChips.size()> kFlashById = [] {
  // Row numbers are stored as uint8_t, which works only while the table has at most 256 rows. With
  // 114 rows the indices run from 0 to 113.
  std::array<uint8_t, kFlashChips.size()> order{};
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<uint8_t>(i);
  // std::sort is not stable, so the tie-break on row number is what keeps a repeated ID in table
  // order. The two 7F AF rows, 44 and 69, sort as 44 then 69.
  std::sort(order.begin(), order.end(), [](uint8_t a, uint8_t b) {
    uint16_t ia = FlashId(kFlashChips[a]);
    uint16_t ib = FlashId(kFlashChips[b]);
    return ia != ib ? ia < ib : a < b;
  });
  // The order is built once at compile time. kFlashChips itself keeps its listed order, which is
  // what FlashChipTable hands out.
  return order;
}();

// --- ATIP lead-in makers -----------------------------------------------------------------

// Lead-in start times (ATIP) assigned to disc manufacturers by the Orange Book licensing
// list. Ascending keys; each row covers up to the next row's key.
constexpr std::array<AtipMakerRow, 129> kAtipMakers = {{
    {AtipKey(96, 43, 10), "CMC Magnetics Corporation"},
    {AtipKey(96, 43, 20), "Prodisc Technology Inc."},
    {AtipKey(96, 43, 30), "RiTEK Corporation"},
    {AtipKey(97, 0, 0), "Moser Baer India Limited"},
    {AtipKey(97, 0, 10), "TDK Corporation"},
    {AtipKey(97, 3, 10), "Sony Corporation"},
    {AtipKey(97, 10, 0), "RiTEK Corporation"},
    {AtipKey(97, 15, 0), "TDK Corporation"},
    {AtipKey(97, 15, 10), "RiTEK Corporation"},
    {AtipKey(97, 15, 20), "Mitsubishi Chemical Corporation"},
    {AtipKey(97, 15, 30), "Nan Ya Plastics Corporation"},
    {AtipKey(97, 16, 0), "RiTEK,PNY,MB India,Gigastorage"},
    {AtipKey(97, 16, 20), "SHENZHEN SG&SAST DIGITAL OPTICAL DISCS CO.,LTD."},
    {AtipKey(97, 16, 30), "Grand Advance Technology Ltd."},
    {AtipKey(97, 17, 0), "Moser Baer India Limited"},
    {AtipKey(97, 17, 10), "Sky Media Manufacturing SA"},
    {AtipKey(97, 18, 0), "RiTEK,PNY,MB India,Gigastorage"},
    {AtipKey(97, 18, 10), "Wealth Fair Investment Limited"},
    {AtipKey(97, 18, 60), "Taroko International Co., Ltd."},
    {AtipKey(97, 21, 0), "Intersonic SA"},
    {AtipKey(97, 21, 10), "CONDOR CD"},
    {AtipKey(97, 21, 20), "E-Top Navigator Techonolgy Inc."},
    {AtipKey(97, 21, 30), "Bestdisc Technology Corporation"},
    {AtipKey(97, 21, 40), "Optical Disc Manufacturing Equipment"},
    {AtipKey(97, 21, 50), "Sound Sound Multi-Media Development Limited"},
    {AtipKey(97, 22, 0), "Woongjin Media corp."},
    {AtipKey(97, 22, 10), "Seantram Technology Inc."},
    {AtipKey(97, 22, 20), "Advanced Digital Media S.r.l."},
    {AtipKey(97, 22, 30), "Eximpo"},
    {AtipKey(97, 22, 40), "CIS Technology Inc."},
    {AtipKey(97, 22, 50), "Hong Kong Digital Technology Co., Ltd."},
    {AtipKey(97, 22, 60), "Daxon Inc."},
    {AtipKey(97, 23, 0), "Matsushita Electric Industrial Co., Ltd."},
    {AtipKey(97, 23, 10), "Doremi Media Co.,Ltd."},
    {AtipKey(97, 23, 20), "Nacar Media srl"},
    {AtipKey(97, 23, 30), "Audio Distributors Co., Ltd."},
    {AtipKey(97, 23, 40), "Victor Company of Japan, Limited"},
    {AtipKey(97, 23, 50), "OPTROM.INC."},
    {AtipKey(97, 23, 60), "Customer Pressing Oosterhout"},
    {AtipKey(97, 24, 0), "Taiyo Yuden Company Limited"},
    {AtipKey(97, 24, 10), "SONY Corporation"},
    {AtipKey(97, 24, 20), "Computer Support Italcard s.r.l."},
    {AtipKey(97, 24, 30), "Unitech Japan Inc."},
    {AtipKey(97, 24, 39), "Ramedia"},
    {AtipKey(97, 24, 40), "kdg mediatech AG"},
    {AtipKey(97, 24, 50), "Guann Yinn Co.,Ltd."},
    {AtipKey(97, 24, 60), "Harmonic Hall Optical Disc Ltd."},
    {AtipKey(97, 25, 0), "TDK Corporation"},
    {AtipKey(97, 25, 1), "MPO"},
    {AtipKey(97, 25, 20), "Hitachi Maxell, Ltd."},
    {AtipKey(97, 25, 30), "Infodisc Technology Co., Ltd."},
    {AtipKey(97, 25, 40), "Vivastar AG."},
    {AtipKey(97, 25, 50), "AMS Technology Inc."},
    {AtipKey(97, 25, 60), "Xcitek Inc."},
    {AtipKey(97, 26, 0), "Fornet International Pte. Ltd."},
    {AtipKey(97, 26, 10), "Postech Corporation"},
    {AtipKey(97, 26, 20), "SKC Co., Ltd."},
    {AtipKey(97, 26, 30), "Optical Disc Corporation"},
    {AtipKey(97, 26, 40), "FUJI Photo Film Co., Ltd."},
    {AtipKey(97, 26, 50), "Lead Data Inc."},
    {AtipKey(97, 26, 60), "CMC Magnetics Corporation"},
    {AtipKey(97, 27, 0), "Ricoh Company Limited"},
    {AtipKey(97, 27, 1), "Digital Storage Technology Co., Ltd."},
    {AtipKey(97, 27, 10), "Plasmon Data Systems Ltd."},
    {AtipKey(97, 27, 20), "Princo Corporation"},
    {AtipKey(97, 27, 30), "Pioneer Video Corporation"},
    {AtipKey(97, 27, 40), "Eastman Kodak Company"},
    {AtipKey(97, 27, 50), "Mitsui Chemicals, Inc."},
    {AtipKey(97, 27, 60), "Ricoh Company Limited"},
    {AtipKey(97, 28, 0), "Opti.Me.S. S.p.A."},
    {AtipKey(97, 28, 10), "Gigastorage Corporation"},
    {AtipKey(97, 28, 20), "Multi Media Masters & Machinary SA"},
    {AtipKey(97, 28, 30), "Auvistar Industry Co.,Ltd."},
    {AtipKey(97, 28, 40), "King Pro Mediatek Inc."},
    {AtipKey(97, 28, 50), "DELPHI TECHNOLOGY INC."},
    {AtipKey(97, 28, 60), "Friendly CD-Tek Co."},
    {AtipKey(97, 29, 0), "Taeil Media Co.,Ltd."},
    {AtipKey(97, 29, 10), "Vanguard Disc Inc."},
    {AtipKey(97, 29, 20), "Unidisc Technology Co., Ltd."},
    {AtipKey(97, 29, 30), "Hile Optical Disc Technology Corp."},
    {AtipKey(97, 29, 40), "Viva Magnetics Limited"},
    {AtipKey(97, 29, 50), "General Magnetics Ld"},
    {AtipKey(97, 30, 10), "CDA Datentrager Albrechts GmbH"},
    {AtipKey(97, 31, 0), "RiTEK Corporation"},
    {AtipKey(97, 31, 30), "Grand Advance Technology Ltd."},
    {AtipKey(97, 32, 0), "TDK Corporation"},
    {AtipKey(97, 32, 10), "Prodisc Technology Inc."},
    {AtipKey(97, 34, 20), "Mitsubishi Chemicals Corporation"},
    {AtipKey(97, 42, 20), "Advanced Digital Media S.r.l."},
    {AtipKey(97, 45, 0), "Fornet International Pte. Ltd."},
    {AtipKey(97, 45, 10), "Unitech Japan Inc."},
    {AtipKey(97, 45, 20), "Daxon Technology, Inc."},
    {AtipKey(97, 45, 40), "CIS Technology Inc."},
    {AtipKey(97, 45, 50), "Guann Yinn Co.,Ltd."},
    {AtipKey(97, 45, 60), "Xcitek Inc."},
    {AtipKey(97, 46, 0), "Taiyo Yuden Company Limited"},
    {AtipKey(97, 46, 10), "Hong Kong Digital Technology Co., Ltd."},
    {AtipKey(97, 46, 20), "Multi Media Masters & Machinary SA"},
    {AtipKey(97, 46, 30), "Computer Support Italcard s.r.l."},
    {AtipKey(97, 46, 40), "FUJI Photo Film Co., Ltd."},
    {AtipKey(97, 46, 50), "Auvistar Industry Co.,Ltd."},
    {AtipKey(97, 46, 60), "CMC Magnetics Corporation"},
    {AtipKey(97, 47, 10), "Hitachi Maxell, Ltd."},
    {AtipKey(97, 47, 20), "Princo Corporation"},
    {AtipKey(97, 47, 40), "Postech Corporation"},
    {AtipKey(97, 47, 50), "RiTEK Corporation"},
    {AtipKey(97, 47, 60), "Prodisc Technology Inc."},
    {AtipKey(97, 48, 0), "Ricoh Company Limited"},
    {AtipKey(97, 48, 10), "Eastman Kodak Company"},
    {AtipKey(97, 48, 20), "Plasmon Data Systems Ltd."},
    {AtipKey(97, 48, 30), "Pioneer Video Corporation"},
    {AtipKey(97, 48, 40), "Digital Storage Technology Co., Ltd."},
    {AtipKey(97, 48, 50), "Mitsubishi Chemicals Corporation"},
    {AtipKey(97, 48, 60), "Lead Data Inc."},
    {AtipKey(97, 49, 0), "TDK Corporation"},
    {AtipKey(97, 49, 10), "Gigastorage Corporation"},
    {AtipKey(97, 49, 20), "King Pro Mediatek Inc."},
    {AtipKey(97, 49, 30), "Opti.Me.S. S.p.A."},
    {AtipKey(97, 49, 40), "Victor Company of Japan, Limited"},
    {AtipKey(97, 49, 50), "Sky Media Manufacturing SA"},
    {AtipKey(97, 49, 60), "Matsushita Electric Industrial Co., Ltd."},
    {AtipKey(97, 50, 0), "CONDOR CD"},
    {AtipKey(97, 50, 10), "Vanguard Disc Inc."},
    {AtipKey(97, 50, 20), "Mitsubishi Chemicals Corporation"},
    {AtipKey(97, 50, 30), "CDA Datentrager Albrechts GmbH"},
    {AtipKey(97, 51, 10), "Grand Advance Technology Ltd."},
    {AtipKey(97, 51, 20), "Infodisc Technology Co., Ltd."},
    {AtipKey(97, 51, 50), "Hile Optical Disc Technology Corp."},
    // Closing row: 99:59:74 and above belong to no maker.
    {AtipKey(99, 59, 74), kUnknownAtipMaker},
}};

// Runs at compile time, so an edit that breaks the ordering or a key fails the build instead of
// silently misdirecting the binary search in AtipManufacturerOf.
constexpr bool AtipKeysAscendingAndValid() {
  for (size_t i = 0; i < kAtipMakers.size(); ++i) {
    uint32_t key = kAtipMakers[i].key;
    // A key packs mm:ss:ff as mm*10000 + ss*100 + ff, so 97:27:01 is 972701 and the closing
    // 99:59:74 is 995974. The frame part must stay below 75 and the seconds below 60; minutes are
    // not checked.
    if (key % 100 >= 75 || key / 100 % 100 >= 60) return false;  // ff 0-74, ss 0-59
    // Keys must strictly ascend, so none repeats. upper_bound needs them sorted, and a repeated
    // key would leave only one of its rows reachable.
    if (i > 0 && !(kAtipMakers[i - 1].key < key)) return false;
    // Every name must be non-empty and at most 47 characters long.
    if (kAtipMakers[i].name.empty() || kAtipMakers[i].name.size() > 47) return false;
  }
  return true;
}
static_assert(AtipKeysAscendingAndValid(), "ATIP maker keys must ascend and be valid mm:ss:ff");
// The closing row must stay the largest key and carry the unknown-maker name, so every lead-in
// from 99:59:74 upward maps to that name.
static_assert(kAtipMakers.back().key == 995974 && kAtipMakers.back().name == "Unknown Manufacturer");

// --- DVD/BD media-ID makers --------------------------------------------------------------

// Manufacturer IDs recorded in the pre-pit/ADIP/disc information of DVD-R/RW, DVD+R/RW and
// BD media. The substring search takes the first row whose ID occurs in the disc's text,
// so the order decides: "4M" is found before any other ID, "VDSP" before "VDSPMS".
constexpr std::array<MediaMakerRow, 77> kMediaMakers = {{
    {"4M", "4M"},  // 1
    {"AML", "ProMedia Technology"},  // 2
    {"AN3", "SAST Digital Optical Discs Co.,Ltd."},  // 3
    {"AUVI", "Auvistar Industry Co., Ltd."},  // 4
    {"BEALL", "BeAll"},  // 5
    {"CMC", "CMC Magnetics Corporation"},  // 6
    {"DAXON", "Daxon Inc."},  // 7
    {"EDM", "E-Top Navigator Technology Inc."},  // 8
    {"FORNEX", "Fornet International Pte. Ltd."},  // 9
    {"FUJI", "FUJI Photo Film Co., Ltd."},  // 10
    {"DATA D", "EDD Gmdh"},  // 11
    {"DDT", "DDT"},  // 12
    {"DKM", "KingPro Mediatek Inc"},  // 13
    {"DVSN", "Digital Storage Technology Co., Ltd."},  // 14
    {"DT-D", "EDD Gmdh"},  // 15
    {"FUJIFI", "FUJI Photo Film Co., Ltd."},  // 16
    {"GSC", "Gigastorage Corporation"},  // 17
    {"IFILM", "IFILM"},  // 18
    {"IMC", "InterMedia"},  // 19
    {"INFODI", "Infodisc Technology Co., Ltd."},  // 20
    {"INFOME", "InfoMedia"},  // 21
    {"INFOSM", "InfoSmart"},  // 22
    {"IS0", "InfoSmart"},  // 23
    {"ISSM", "Info Source Multi Media Ltd."},  // 24
    {"JVC", "Victor Company of Japan, Ltd."},  // 25
    {"KDT", "KDT"},  // 26
    {"KIC", "Advanced Media Corporation"},  // 27
    {"LD", "Lead Data Inc."},  // 28
    {"LG", "LG"},  // 29
    {"LEAD", "Lead Data Inc."},  // 30
    {"LONG", "Longten Tech. Co., Ltd."},  // 31
    {"MAM", "MAM-E Inc."},  // 32
    {"MATSUSHITA", "Matsushita Electric Industrial CO.,LTD."},  // 33
    {"MAX", "Maxell"},  // 34
    {"MBI", "Moser Baer India Limited"},  // 35
    {"MCI", "Nashua"},  // 36
    {"MCC", "Mitsubishi Chemical Corporation"},  // 37
    {"ME 153", "MJC"},  // 38
    {"MEI", "Matsushita"},  // 39
    {"MJC", "MJC(Singapore) Pte Ltd"},  // 40
    {"MKM", "Mitsubishi Chemical Corporation"},  // 41
    {"MPO", "MPO"},  // 42
    {"MXL", "Maxell"},  // 43
    {"MUST", "Longten Tech. Co., Ltd."},  // 44
    {"NANYA", "Nan Ya Plastics Corporation"},  // 45
    {"ONID", "UL Tran Technology and Service Co."},  // 46
    {"OPTO", "Opto Disc"},  // 47
    {"PHILIP", "Philips Electronics"},  // 48
    {"PLASMON", "Plasmon Data Limited"},  // 49
    {"POS", "Postech Corporation"},  // 50
    {"PRINCO", "Princo Corporation"},  // 51
    {"PRODI", "Prodisc Technology Inc."},  // 52
    {"PVC", "Pioneer Video Corporation"},  // 53
    {"RICOH", "Ricoh Company Limited"},  // 54
    {"RITEK", "RiTEK Corporation"},  // 55
    {"SAT", "SAST Digital Optical Discs Co.,Ltd."},  // 56
    {"SENTIN", "Sentinel Technologies"},  // 57
    {"SKC", "SKC Co., Ltd."},  // 58
    {"SKYMED", "Sky Media Manufacturing SA"},  // 59
    {"SONY", "Sony Corporation"},  // 60
    {"TAROKO", "Taroko International Co., Ltd."},  // 61
    {"TAIYO", "Taiyo Yuden Company Limited"},  // 62
    {"TCLD", "TCL Storage Media"},  // 63
    {"TDK", "TDK Corporation"},  // 64
    {"TTG", "TDK Corporation"},  // 65
    {"TY", "Taiyo Yuden Company Limited"},  // 66
    {"UME", "UME Disc Ltd."},  // 67
    {"ULTRAN", "UL TRAN Technology & Service Corp."},  // 68
    {"VANGUN", "Vanguard Disc Inc."},  // 69
    {"VDSP", "Vanguard Disc Inc."},  // 70
    {"VDSP.S", "Vanguard Disc Inc."},  // 71
    {"VDSPMS", "SAST Digital Optical Discs Co.,Ltd."},  // 72
    {"WFK", "Wealth Fair Investment Ltd."},  // 73
    {"WINGSHIN", "Wing Shing"},  // 74
    {"YI JHA", "Yi Jhan Company Limited"},  // 75
    {"YIJHAN", "Yi Jhan Company Limited"},  // 76
    {"YUDEN", "Taiyo Yuden Company Limited"},  // 77
}};

// The same compile-time guard for the media table, covering ID length, maker length and letter
// case.
constexpr bool MediaRowsFit() {
  for (const MediaMakerRow& row : kMediaMakers) {
    if (row.id.empty() || row.id.size() > 15 || row.maker.size() > 47) return false;
    for (char c : row.id) {
      // MediaMakerSubstring upper-cases the disc's text before searching, so an ID with a
      // lower-case letter could never be found there.
      if (c >= 'a' && c <= 'z') return false;  // the substring search works on upper case
    }
  }
  return true;
}
static_assert(MediaRowsFit(), "media IDs are 1..15 upper-case characters, makers at most 47");

// --- LightScribe media -------------------------------------------------------------------

// Media IDs of LightScribe label sides as the drive reports them in mode page 32h.
constexpr std::array<LightScribeRow, 6> kLightScribe = {{
    {0x07, {0x8A, 0x1C, 0x9B, 0x8E, 0x6D, 0x1E, 0x65, 0x27, 0x26, 0x0D, 0x0F, 0x23, 0x79, 0x2B, 0x94}, "Mitsubishi Chemical Corporation"},
    {0x16, {0x36, 0x1D, 0x9B, 0x7C, 0x1C, 0x1B, 0x65, 0x27, 0x25, 0x0D, 0x0F, 0x1F, 0x17, 0x69, 0x32}, "Mitsubishi Chemical Corporation"},
    {0x07, {0x4C, 0x1D, 0x97, 0x68, 0x1F, 0x1F, 0x65, 0x27, 0x26, 0x15, 0x0F, 0xA4, 0x51, 0x1E, 0x99}, "CMC Magnetics Corporation"},
    {0x16, {0x70, 0x1D, 0xA5, 0x8A, 0x1C, 0x1B, 0x65, 0x27, 0x25, 0x15, 0x0F, 0x15, 0x67, 0x2A, 0x1E}, "CMC Magnetics Corporation"},
    {0x07, {0x07, 0x1D, 0x6B, 0x61, 0x1D, 0x1B, 0x65, 0x27, 0x25, 0x0F, 0x0F, 0x66, 0x2A, 0x07, 0x27}, "Moser Baer India Limited"},
    {0x16, {0x9B, 0xAC, 0x54, 0x4E, 0x19, 0x19, 0x65, 0x27, 0x26, 0x0F, 0x0F, 0x9A, 0x9A, 0x29, 0x55}, "Moser Baer India Limited"},
}};

}  // namespace

// Hands out the rows in listed order, catch-all row included, for callers that walk the whole
// table.
std::span<const FlashChipRow> FlashChipTable() { return kFlashChips; }

// Searches the sorted index kFlashById instead of kFlashChips, whose rows are in no ID order.
std::optional<std::string_view> FlashChipNameOf(uint8_t id0, uint8_t id1) {
  const uint16_t wanted = static_cast<uint16_t>(id0 << 8 | id1);
  // lower_bound gives the first sorted entry whose ID is not below the wanted one. For a repeated
  // ID this is its earliest row, so asking for 7F AF returns row 44's name rather than row 69's.
  auto it = std::lower_bound(kFlashById.begin(), kFlashById.end(), wanted,
                             [](uint8_t row, uint16_t id) { return FlashId(kFlashChips[row]) < id; });
  // Reaching the end, or landing on a larger ID, means the pair is not listed. For example, 00 03
  // lands on row 22 (00 FF) and yields std::nullopt.
  if (it == kFlashById.end() || FlashId(kFlashChips[*it]) != wanted) return std::nullopt;
  return kFlashChips[*it].name;
}

// Rows in ascending key order, closing row included.
std::span<const AtipMakerRow> AtipMakerTable() { return kAtipMakers; }

// leadInKey uses the same mm*10000 + ss*100 + ff packing as the table. A lead-in of 97:27:05
// (972705) falls between the rows keyed 97:27:01 and 97:27:10, so it takes the name of the
// 97:27:01 row.
std::string_view AtipManufacturerOf(uint32_t leadInKey) {
  // The last row whose key is not above leadInKey; the closing row names no maker.
  auto it = std::upper_bound(kAtipMakers.begin(), kAtipMakers.end(), leadInKey,
                             [](uint32_t key, const AtipMakerRow& row) { return key < row.key; });
  // A key below the first row, 96:43:10, has no row at or below it and is reported as the unknown
  // maker. Keys at 99:59:74 or above reach the closing row and get the same name.
  if (it == kAtipMakers.begin()) return kUnknownAtipMaker;
  // it is past begin here, so stepping back one row stays inside the table.
  return std::prev(it)->name;
}

// Hands out the rows in the order both searches try them.
std::span<const MediaMakerRow> MediaMakerTable() { return kMediaMakers; }

// Compares the NUL-trimmed ID with each row in order, case-sensitively and without trimming
// spaces, and returns the first equal row. An empty ID never matches, because the compile-time
// check keeps every row ID non-empty.
std::optional<std::string_view> MediaMakerExact(std::string_view id) {
  id = UpToNul(id);
  for (const MediaMakerRow& row : kMediaMakers) {
    // Row IDs are all upper case, so a lower-case ID finds nothing here and is left to the
    // substring search.
    if (row.id == id) return row.maker;
  }
  return std::nullopt;
}

std::optional<std::string_view> MediaMakerSubstring(std::string_view text) {
  // The copy lets the text be upper-cased in place. std::toupper is given an unsigned char value,
  // because a byte above 0x7F held in a signed char would be a negative argument, which it does
  // not accept.
  std::string upper(UpToNul(text));
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The first row whose ID occurs anywhere in the text wins, so an earlier short ID shadows later
  // rows that contain it. Any text containing "VDSP" stops at that row or an earlier one and never
  // reaches "VDSP.S" or "VDSPMS".
  for (const MediaMakerRow& row : kMediaMakers) {
    // A text that is empty after trimming matches nothing, since every row ID has at least one
    // character.
    if (upper.find(row.id) != std::string::npos) return row.maker;
  }
  // No row ID occurs in the text, so no maker is named.
  return std::nullopt;
}

// The exact comparison runs first so that IDs shadowed in the substring search still reach their
// own row: "VDSPMS" matches its row exactly instead of stopping at "VDSP".
std::optional<std::string_view> MediaMakerOfId(std::string_view id) {
  if (auto maker = MediaMakerExact(id)) return maker;
  // Only reached when no row equals the ID. The text is then upper-cased and searched, so a
  // lower-case ID can still match a row.
  return MediaMakerSubstring(id);
}

// Hands out the rows in the order LightScribeMakerOf tries them.
std::span<const LightScribeRow> LightScribeTable() { return kLightScribe; }

// The span's fixed extent of 15 guarantees the caller supplies exactly 15 ID bytes. Rows are tried
// in order, and the leading byte of each row takes no part in the match.
std::optional<std::string_view> LightScribeMakerOf(std::span<const uint8_t, 15> id) {
  for (const LightScribeRow& row : kLightScribe) {
    // The first row whose ID bytes all equal the drive's bytes names the maker.
    if (std::equal(row.id.begin(), row.id.end(), id.begin())) return row.maker;
  }
  // No row matched, so no maker is named.
  return std::nullopt;
}
