// CDB builders: one function per drive command, each returning the 12-byte CDB with the
// data direction and transfer length it is sent with. The drive object's command
// members send these; keeping the bytes here lets every command be checked byte for byte.
//
// Conventions: fields wider than a byte are big-endian; bit fields are masked to their
// width; every byte not named is zero. Commands without a data phase still go out as a
// 16-byte data-in transfer (some host adapters mishandle a transfer of no data).
#pragma once

#include <array>
#include <cstdint>

// Data direction of a transfer, numbered as the pass-through interface numbers it.
enum DataDirection : uint8_t {
  kDataOut = 0,  // from the write buffer
  kDataIn = 1,   // into the read buffer
  kNoData = 2,
};

struct Command {
  std::array<uint8_t, 12> cdb{};
  uint8_t direction = kDataIn;
  uint32_t length = 16;
};

// The setup code the ATIP/ADIP scans pass as the first parameter of the measure-setup command.
inline constexpr uint8_t kMeasureSetupCode = 0x01;

namespace cmd {

// Standard MMC/SPC commands.
Command CloseTrackSession(bool immediate, bool closeTrack, bool closeSession, uint16_t track);
Command FormatUnit(bool completeList, uint32_t parameterLength);
Command GetConfiguration(uint8_t requestType, uint16_t startingFeature, uint16_t allocation);
Command GetEventStatus(bool polled, uint8_t classRequest, uint16_t allocation);
Command GetPerformance(uint8_t dataType, uint32_t startLba, uint16_t maxDescriptors, uint8_t type,
                       uint32_t transferLength);
Command Inquiry(bool cmdDt, bool evpd, uint8_t page, uint8_t allocation);
Command ModeSelect10(bool savePages, uint16_t parameterLength);
Command ModeSense10(bool disableBlockDescriptors, uint8_t pageControl, uint8_t page,
                    uint16_t allocation);
Command Read10(bool fua, uint32_t lba, uint16_t blocks);
Command ReadCapacity();
// sectorSize: the bytes per sector for this selection (ReadCdSectorSize); the caller rejects -1.
Command ReadCd(uint8_t sectorType, uint32_t lba, uint32_t blocks, uint8_t fieldSelection,
               uint8_t c2Selection, uint8_t subChannel, uint32_t sectorSize);
Command ReadDiscInfo(uint16_t allocation);
Command ReadDiscStructure(uint8_t mediaType, uint32_t address, uint8_t layer, uint8_t format,
                          uint16_t allocation, uint8_t agid);
Command ReadFormatCapacities(uint16_t allocation);
Command ReadToc(bool msf, uint8_t format, uint8_t trackOrSession, uint16_t allocation);
// READ TOC with the format (0 to 2) also in byte 9 bits 7-6, the older ATAPI place of it,
// where some drives take it from alone.
Command ReadTocOlderForm(bool msf, uint8_t format, uint8_t trackOrSession, uint16_t allocation);
Command ReadTrackInfo(uint8_t addressType, uint32_t address, uint16_t allocation);
Command Seek10(uint32_t lba);
Command SetCdSpeed(uint8_t rotationControl, uint16_t readKBs, uint16_t writeKBs);
Command StartStopUnit(bool immediate, uint8_t powerCondition, bool loadEject, bool start);
Command SynchronizeCache(bool immediate, uint32_t lba, uint16_t blocks);
Command TestUnitReady();
Command Write10(bool fua, uint32_t lba, uint16_t blocks, uint32_t blockSize);
Command ReadBuffer(uint32_t offset, uint32_t allocation);

// Vendor diagnostic commands (DFh and F3h families); all data in.
Command VendorReadAdipInfo();
Command VendorReadFlashId();
Command VendorReadMemory(uint8_t selector, uint8_t bank, uint16_t offset);
Command VendorMeasureSetup(uint8_t first, uint8_t second);
Command VendorSeekMsf(uint8_t a0, uint8_t a1, uint8_t a2);
Command VendorSetMeasureMode(uint8_t mode);
Command VendorMeasureControl(uint8_t leave);  // 0 enter, 1 leave the measurement mode
Command VendorMeasureProbe(uint8_t p1, uint8_t p2);
Command VendorAtipMode(uint8_t p);
Command VendorReadMeasurePage(uint8_t page);
Command VendorReadBlockErrors(uint8_t family, uint8_t groupSize);
Command VendorReadFirmwareTag();
Command VendorSetBookType(uint8_t operation, uint8_t value, bool persist);
Command VendorQueryBookType128();
Command VendorQueryBookType4();
Command VendorQueryBookType12();
Command VendorReadMediaList(uint8_t selector, uint16_t allocation);

}  // namespace cmd

// The fields of the write-parameters mode page (05h) that the write tests set.
struct WriteParameters {
  uint8_t bufe = 1;
  uint8_t lsV = 0;
  uint8_t testWrite = 0;
  uint8_t writeType = 0;
  uint8_t multiSession = 0;
  uint8_t fp = 0;
  uint8_t copy = 0;
  uint8_t trackMode = 0;
  uint8_t dataBlockType = 0;
  uint8_t linkSize = 0;
  uint8_t sessionFormat = 0;
  uint32_t packetSize = 0;
  uint16_t audioPauseLength = 0;
};

// Length of the page 05h mode data with the usual page length of 32h: header (8), page
// header (2) and 50 page bytes. The least the write-parameter editor sends back.
inline constexpr uint16_t kWriteParametersLength = 60;
// What the editor asks MODE SENSE for: room for the header and the longest page a page
// length byte can announce (MMC allows 32h and 36h).
inline constexpr uint16_t kWriteParametersRoom = 8 + 2 + 255;

// Writes the fields into mode data read with MODE SENSE(10) (8-byte header, page at byte
// 8); every other byte stays as the drive returned it.
void ApplyWriteParameters(uint8_t* modeData, const WriteParameters& p);

// The fourteen write-mode presets (0 to 13); false for any other number.
bool WriteModePreset(int preset, bool testWrite, uint32_t packetSize, uint16_t pauseLength,
                     WriteParameters* out);

// Big-endian field helpers for CDBs and replies.
inline void PutBe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
inline void PutBe24(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 16);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v);
}
inline void PutBe32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}
inline uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
inline uint32_t Be24(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
}
inline uint32_t Be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}
