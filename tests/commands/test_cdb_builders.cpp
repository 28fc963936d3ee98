/*
 * Checks the command builders and the write-parameters page editor against expected bytes. Each
 * Golden row pairs a built Command with its expected 12-byte CDB, data direction and transfer
 * length, and one test walks the whole table. Two further tests fill a mode page buffer through
 * WriteModePreset and then ApplyWriteParameters. The first proves that only the named bytes
 * change. The second checks five bytes per preset and that presets outside the table are refused.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "drive/Commands.h"

namespace {

using Bytes = std::array<uint8_t, 12>;

// One expected builder result; a row only passes if all three of CDB, direction and length match.
struct Golden {
  // Label pushed through SCOPED_TRACE, so a failure names the command rather than a table index.
  const char* name;
  Command command;
  // Expected CDB, zero-padded to 12 bytes; trailing zeros are checked too, so a builder writing
  // past its field's end fails.
  Bytes cdb;
  uint8_t direction;
  // Transfer length in bytes. For block transfers it is blocks times block size, e.g. READ(10) of
  // 32 blocks gives 32 × 2048 = 65536 and WRITE(10) of 16 × 2048 gives 32768. READ CD multiplies
  // its count by the sector size given, 0x040506 × 2352. Commands with no payload still carry 16.
  uint32_t length;
};

// Every builder, byte for byte. Arguments use values whose bytes differ, so a field
// written at the wrong offset, truncated or in the wrong byte order shows.
const Golden kGolden[] = {
    {"CLOSE TRACK/SESSION", cmd::CloseTrackSession(true, false, true, 0x1234),
     {0x5B, 0x01, 0x02, 0, 0x12, 0x34, 0, 0, 0, 0, 0, 0}, kDataIn, 16},
    {"CLOSE TRACK", cmd::CloseTrackSession(false, true, false, 1),
     {0x5B, 0, 0x01, 0, 0, 1, 0, 0, 0, 0, 0, 0}, kDataIn, 16},
    {"FORMAT UNIT", cmd::FormatUnit(false, 12), {0x04, 0x11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
     kDataOut, 12},
    {"FORMAT UNIT complete list", cmd::FormatUnit(true, 12),
     {0x04, 0x19, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, kDataOut, 12},
    {"GET CONFIGURATION", cmd::GetConfiguration(0x06, 0x012A, 0x0304),
     {0x46, 0x02, 0x01, 0x2A, 0, 0, 0, 0x03, 0x04, 0, 0, 0}, kDataIn, 0x0304},
    {"GET EVENT STATUS", cmd::GetEventStatus(true, 0x10, 8),
     {0x4A, 0x01, 0, 0, 0x10, 0, 0, 0, 8, 0, 0, 0}, kDataIn, 8},
    {"GET PERFORMANCE", cmd::GetPerformance(0x23, 0x01020304, 0x0506, 0x03, 2048),
     {0xAC, 0x03, 1, 2, 3, 4, 0, 0, 5, 6, 3, 0}, kDataIn, 2048},
    {"INQUIRY", cmd::Inquiry(false, false, 0, 96), {0x12, 0, 0, 0, 96, 0, 0, 0, 0, 0, 0, 0},
     kDataIn, 96},
    {"INQUIRY EVPD", cmd::Inquiry(true, true, 0x80, 255),
     {0x12, 0x03, 0x80, 0, 255, 0, 0, 0, 0, 0, 0, 0}, kDataIn, 255},
    {"MODE SELECT(10)", cmd::ModeSelect10(false, 60),
     {0x55, 0x10, 0, 0, 0, 0, 0, 0, 60, 0, 0, 0}, kDataOut, 60},
    {"MODE SELECT(10) save", cmd::ModeSelect10(true, 0x0102),
     {0x55, 0x11, 0, 0, 0, 0, 0, 0x01, 0x02, 0, 0, 0}, kDataOut, 0x0102},
    {"MODE SENSE(10)", cmd::ModeSense10(true, 0x07, 0xEA, 0x0146),
     {0x5A, 0x08, 0xEA, 0, 0, 0, 0, 0x01, 0x46, 0, 0, 0}, kDataIn, 0x0146},
    {"READ(10)", cmd::Read10(true, 0x89ABCDEF, 32),
     {0x28, 0x08, 0x89, 0xAB, 0xCD, 0xEF, 0, 0, 32, 0, 0, 0}, kDataIn, 65536},
    {"READ CAPACITY", cmd::ReadCapacity(), {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, kDataIn, 8},
    {"READ CD", cmd::ReadCd(2, 0x00010203, 0x040506, 0xF8, 1, 0x0A, 2352),
     {0xBE, 0x08, 0, 1, 2, 3, 4, 5, 6, 0xFA, 0x02, 0}, kDataIn, 0x040506u * 2352},
    {"READ DISC INFORMATION", cmd::ReadDiscInfo(34), {0x51, 0, 0, 0, 0, 0, 0, 0, 34, 0, 0, 0},
     kDataIn, 34},
    {"READ DISC STRUCTURE", cmd::ReadDiscStructure(0x11, 0x01020304, 1, 0x0E, 0x1030, 0x07),
     {0xAD, 0x01, 1, 2, 3, 4, 1, 0x0E, 0x10, 0x30, 0xC0, 0}, kDataIn, 0x1030},
    {"READ FORMAT CAPACITIES", cmd::ReadFormatCapacities(0x0FFC),
     {0x23, 0, 0, 0, 0, 0, 0, 0x0F, 0xFC, 0, 0, 0}, kDataIn, 0x0FFC},
    {"READ TOC full MSF", cmd::ReadToc(true, 0x12, 1, 0x0800),
     {0x43, 0x02, 0x02, 0, 0, 0, 1, 0x08, 0x00, 0, 0, 0}, kDataIn, 0x0800},
    {"READ TRACK INFORMATION", cmd::ReadTrackInfo(0x05, 0xFF000102, 40),
     {0x52, 0x01, 0xFF, 0, 1, 2, 0, 0, 40, 0, 0, 0}, kDataIn, 40},
    {"SEEK(10)", cmd::Seek10(0x12345678), {0x2B, 0, 0x12, 0x34, 0x56, 0x78, 0, 0, 0, 0, 0, 0},
     kDataIn, 16},
    {"SET CD SPEED", cmd::SetCdSpeed(0x05, 0x0160, 0xFFFF),
     {0xBB, 0x01, 0x01, 0x60, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0}, kDataIn, 16},
    {"START STOP UNIT eject", cmd::StartStopUnit(true, 0x1F, true, false),
     {0x1B, 0x01, 0, 0, 0xF2, 0, 0, 0, 0, 0, 0, 0}, kDataIn, 16},
    {"START STOP UNIT start", cmd::StartStopUnit(false, 0, false, true),
     {0x1B, 0, 0, 0, 0x01, 0, 0, 0, 0, 0, 0, 0}, kDataIn, 16},
    {"SYNCHRONIZE CACHE", cmd::SynchronizeCache(true, 0x01020304, 0x0506),
     {0x35, 0x02, 1, 2, 3, 4, 0, 5, 6, 0, 0, 0}, kDataIn, 16},
    {"TEST UNIT READY", cmd::TestUnitReady(), {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, kDataIn, 16},
    {"WRITE(10)", cmd::Write10(false, 0x00FEDCBA, 16, 2048),
     {0x2A, 0, 0x00, 0xFE, 0xDC, 0xBA, 0, 0, 16, 0, 0, 0}, kDataOut, 32768},
    {"READ BUFFER", cmd::ReadBuffer(0x010203, 0x040506),
     {0x3C, 0x01, 0x01, 1, 2, 3, 4, 5, 6, 0, 0, 0}, kDataIn, 0x040506},
    {"vendor ADIP info", cmd::VendorReadAdipInfo(), {0xDF, 0, 3, 1, 0, 0, 0, 0, 0, 0, 0, 0},
     kDataIn, 12},
    {"vendor flash ID", cmd::VendorReadFlashId(), {0xDF, 0x11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
     kDataIn, 128},
    {"vendor memory", cmd::VendorReadMemory(0xFF, 0x0F, 0x1F80),
     {0xDF, 0x83, 0, 0, 0xFF, 0, 0x0F, 0x1F, 0x80, 0, 0, 0}, kDataIn, 128},
    {"vendor measure setup", cmd::VendorMeasureSetup(kMeasureSetupCode, 0),
     {0xDF, 0x90, kMeasureSetupCode, 0, 0, 0, 0, 0, 0, 0, 0, 0}, kDataIn, 16},
    {"vendor seek MSF", cmd::VendorSeekMsf(0x79, 0x59, 0x74),
     {0xDF, 0xA0, 0, 0x79, 0x59, 0x74, 0, 0, 0, 0, 0, 0}, kDataIn, 16},
    {"vendor measure mode", cmd::VendorSetMeasureMode(1),
     {0xDF, 0x07, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, kDataIn, 16},
    {"vendor leave measurement", cmd::VendorMeasureControl(1),
     {0xDF, 0x01, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, kDataIn, 16},
    {"vendor probe", cmd::VendorMeasureProbe(0, 0), {0xDF, 0x97, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
     kDataIn, 16},
    {"vendor ATIP mode", cmd::VendorAtipMode(1), {0xDF, 0x98, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0},
     kDataIn, 16},
    {"vendor measure page 9", cmd::VendorReadMeasurePage(9),
     {0xDF, 0x82, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0}, kDataIn, 128},
    {"vendor block errors BD", cmd::VendorReadBlockErrors(1, 32),
     {0xF3, 0x0E, 1, 0, 0, 0, 0, 0, 32, 0, 0, 0}, kDataIn, 16},
    {"vendor firmware tag", cmd::VendorReadFirmwareTag(),
     {0xF3, 0x0E, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0}, kDataIn, 16},
    {"vendor set book type", cmd::VendorSetBookType(0x12, 2, true),
     {0xDF, 0, 0x0F, 0x12, 2, 1, 0, 0, 0, 0, 0, 0}, kDataIn, 16},
    {"vendor book type 128", cmd::VendorQueryBookType128(),
     {0xDF, 0, 0x0F, 0, 0, 0, 0, 0, 0, 0, 0, 0}, kDataIn, 128},
    {"vendor book type 4", cmd::VendorQueryBookType4(),
     {0xDF, 0, 0x0F, 0x10, 0, 0, 0, 0, 0, 0, 0, 0}, kDataIn, 4},
    {"vendor book type 12", cmd::VendorQueryBookType12(),
     {0xDF, 0, 0x0F, 0x20, 0, 0, 0, 0, 0, 0, 0, 0}, kDataIn, 12},
    {"vendor media list", cmd::VendorReadMediaList(0, 65534),
     {0xDF, 0, 0x03, 0, 0, 0, 0, 0xFF, 0xFE, 0, 0, 0}, kDataIn, 65534},
};

// Whole-array comparison, so a byte set at any offset of the 12 is caught, not just the fields a
// builder means to fill.
TEST(CdbBuilders, GoldenBytesDirectionAndLength) {
  for (const Golden& g : kGolden) {
    SCOPED_TRACE(g.name);
    EXPECT_EQ(g.command.cdb, g.cdb);
    EXPECT_EQ(g.command.direction, g.direction);
    EXPECT_EQ(g.command.length, g.length);
    // Even TEST UNIT READY is expected as kDataIn with 16 bytes, so kNoData must never come out of
    // any builder in the table.
    EXPECT_NE(g.command.direction, kNoData) << "no command goes out without a data phase";
  }
}

// Fills the page with distinct bytes 0xA0 + i before applying preset 12, so any byte touched
// outside the named offsets no longer equals its original.
TEST(WriteParameters, EditsOnlyTheNamedBytes) {
  std::vector<uint8_t> mode(kWriteParametersLength);
  for (size_t i = 0; i < mode.size(); ++i) mode[i] = static_cast<uint8_t>(0xA0 + i);
  const std::vector<uint8_t> before = mode;
  WriteParameters p;
  // ASSERT rather than EXPECT: if the preset is refused, p holds nothing meaningful to apply.
  ASSERT_TRUE(WriteModePreset(12, true, 32, 150, &p));
  ApplyWriteParameters(mode.data(), p);

  // Offsets ApplyWriteParameters may write; 14, 15 and 17 inside that range must keep their old
  // values.
  const std::vector<int> named = {10, 11, 12, 13, 16, 18, 19, 20, 21, 22, 23};
  for (size_t i = 0; i < mode.size(); ++i) {
    if (std::find(named.begin(), named.end(), static_cast<int>(i)) != named.end()) continue;
    EXPECT_EQ(mode[i], before[i]) << "byte " << i;
  }
  // With test write requested, byte 10 is expected as 0x70.
  EXPECT_EQ(mode[10], 0x40 | 0x20 | 0x10 | 0x00);  // BUFE, LS_V, test write, incremental
  EXPECT_EQ(mode[11], 0xC0 | 0x05);               // multi-session 3, track mode 5
  EXPECT_EQ(mode[12], 8);
  EXPECT_EQ(mode[13], 16);
  EXPECT_EQ(mode[16], 0);
  // The last two preset arguments, 32 and 150, are expected as the low bytes at offsets 21 and 23,
  // with the bytes before each zeroed.
  EXPECT_EQ((std::vector<uint8_t>(mode.begin() + 18, mode.begin() + 24)),
            (std::vector<uint8_t>{0, 0, 0, 32, 0, 150}));
}

// Each listed preset is applied with test write off and zero link and packet arguments, and five
// page bytes are compared against the row.
TEST(WriteParameters, PresetTable) {
  // preset, byte 10, byte 11, data block type, link size, session format (no test write)
  const struct {
    int preset;
    uint8_t b10, b11, dbt, link, format;
  } rows[] = {
      {0, 0x40, 0x27, 10, 0, 0x20}, {1, 0x41, 0xC4, 8, 0, 0},  {3, 0x41, 0xC4, 9, 0, 0},
      {6, 0x41, 0xC4, 13, 0, 0},    {7, 0x41, 0xC4, 10, 0, 0}, {8, 0x61, 0xC0, 0, 7, 0},
      {9, 0x42, 0x04, 8, 0, 0},     {11, 0x42, 0xC4, 8, 0, 0}, {13, 0x61, 0xC4, 8, 16, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.preset);
    WriteParameters p;
    ASSERT_TRUE(WriteModePreset(r.preset, false, 0, 0, &p));
    // A zeroed page means the checked bytes equal exactly what ApplyWriteParameters writes, with
    // no leftover bits.
    std::vector<uint8_t> mode(kWriteParametersLength, 0);
    ApplyWriteParameters(mode.data(), p);
    EXPECT_EQ(mode[10], r.b10);
    EXPECT_EQ(mode[11], r.b11);
    EXPECT_EQ(mode[12], r.dbt);
    EXPECT_EQ(mode[13], r.link);
    EXPECT_EQ(mode[16], r.format);
  }
  // Presets just above and below the table, 14 and -1, must both be refused.
  WriteParameters p;
  EXPECT_FALSE(WriteModePreset(14, false, 0, 0, &p));
  EXPECT_FALSE(WriteModePreset(-1, false, 0, 0, &p));
}

}  // namespace
