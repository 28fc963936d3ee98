// The drive object's command members: each sends one CDB built in Commands.cpp.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "drive/AtapiDevice.h"
#include "drive/Commands.h"
#include "drive/SenseTables.h"

bool AtapiDevice::Send(const Command& c) {
  return SendCdb(c.cdb.data(), static_cast<DataDirection>(c.direction), c.length);
}

bool AtapiDevice::CloseTrackSession(bool immediate, bool closeTrack, bool closeSession,
                                    uint16_t track) {
  return Send(cmd::CloseTrackSession(immediate, closeTrack, closeSession, track));
}
bool AtapiDevice::FormatUnit(bool completeList, uint32_t parameterLength) {
  return Send(cmd::FormatUnit(completeList, parameterLength));
}
bool AtapiDevice::GetConfiguration(uint8_t requestType, uint16_t startingFeature,
                                   uint16_t allocation) {
  return Send(cmd::GetConfiguration(requestType, startingFeature, allocation));
}
bool AtapiDevice::GetEventStatus(bool polled, uint8_t classRequest, uint16_t allocation) {
  return Send(cmd::GetEventStatus(polled, classRequest, allocation));
}
bool AtapiDevice::GetPerformance(uint8_t dataType, uint32_t startLba, uint16_t maxDescriptors,
                                 uint8_t type, uint32_t transferLength) {
  return Send(cmd::GetPerformance(dataType, startLba, maxDescriptors, type, transferLength));
}
bool AtapiDevice::Inquiry(bool cmdDt, bool evpd, uint8_t page, uint8_t allocation) {
  return Send(cmd::Inquiry(cmdDt, evpd, page, allocation));
}
bool AtapiDevice::ModeSelect10(bool savePages, uint16_t parameterLength) {
  return Send(cmd::ModeSelect10(savePages, parameterLength));
}
bool AtapiDevice::ModeSense10(bool disableBlockDescriptors, uint8_t pageControl, uint8_t page,
                              uint16_t allocation) {
  return Send(cmd::ModeSense10(disableBlockDescriptors, pageControl, page, allocation));
}
bool AtapiDevice::Read10(bool fua, uint32_t lba, uint16_t blocks) {
  const Command c = cmd::Read10(fua, lba, blocks);
  if (readLen < c.length && !EnsureReadBuf(c.length)) return false;
  return Send(c);
}
bool AtapiDevice::ReadCapacity() { return Send(cmd::ReadCapacity()); }
bool AtapiDevice::ReadCd(uint8_t sectorType, uint32_t lba, uint32_t blocks,
                         uint8_t fieldSelection, uint8_t c2Selection, uint8_t subChannel) {
  const int size = ReadCdSectorSize(sectorType, fieldSelection & 0xF8, c2Selection);
  if (size < 0) return false;  // a selection no drive can return
  // A transfer whose length does not fit the 32-bit length is never sent with a wrapped one.
  if (static_cast<uint64_t>(blocks & 0xFFFFFF) * static_cast<uint64_t>(size) > UINT32_MAX) return false;
  const Command c = cmd::ReadCd(sectorType, lba, blocks, fieldSelection, c2Selection, subChannel,
                                static_cast<uint32_t>(size));
  if (readLen < c.length && !EnsureReadBuf(c.length)) return false;
  return Send(c);
}
bool AtapiDevice::ReadDiscInfo(uint16_t allocation) { return Send(cmd::ReadDiscInfo(allocation)); }
bool AtapiDevice::ReadDiscStructure(uint8_t mediaType, uint32_t address, uint8_t layer,
                                    uint8_t format, uint16_t allocation, uint8_t agid) {
  return Send(cmd::ReadDiscStructure(mediaType, address, layer, format, allocation, agid));
}
bool AtapiDevice::ReadFormatCapacities(uint16_t allocation) {
  return Send(cmd::ReadFormatCapacities(allocation));
}
bool AtapiDevice::ReadToc(bool msf, uint8_t format, uint8_t trackOrSession, uint16_t allocation) {
  if (!Send(cmd::ReadToc(msf, format, trackOrSession, allocation))) return false;
  if (TocReplyAnswers(format & 0x0F)) return true;
  // Drives that take the format from byte 9 alone answer a full TOC asked in byte 2 with
  // the format-0 TOC: asked once more with it in both places, they send the full TOC.
  if ((format & 0x0F) != 2) return false;
  return Send(cmd::ReadTocOlderForm(msf, format & 0x0F, trackOrSession, allocation)) &&
         TocReplyAnswers(2);
}

bool AtapiDevice::TocReplyAnswers(uint8_t format) const {
  if (format != 2 && format != 4) return true;
  const uint32_t returned = lastStatus.transferLength;
  const uint8_t* r = readBuf;
  if (r == nullptr || returned < 4) return false;
  const uint32_t dataLength = GetBe16(0);
  if (format == 4) {
    // ATIP: MMC fixes bit 7 of bytes 4 and 6 at 1 (a conforming drive sends data length
    // 001Ah). In a format-0 TOC byte 4 is the first descriptor's reserved byte, 0, and
    // byte 6 its track number (01h-63h), whatever the number of tracks. The data length
    // must also reach the lead-out field (bytes 12-14).
    return returned >= 7 && dataLength >= 13 && (r[4] & 0x80) && (r[6] & 0x80);
  }
  // Full TOC: 11-byte descriptors after the first and last session numbers, the first of
  // them naming a session (1 or more) where a format-0 TOC has its reserved 0. A format-0
  // TOC of 8n + 2 bytes passes the length test alone whenever n is a multiple of 11.
  if (dataLength < 2 || (dataLength - 2) % 11 != 0) return false;
  return dataLength == 2 || (returned >= 5 && r[4] != 0);
}
bool AtapiDevice::ReadTrackInfo(uint8_t addressType, uint32_t address, uint16_t allocation) {
  return Send(cmd::ReadTrackInfo(addressType, address, allocation));
}
bool AtapiDevice::Seek10(uint32_t lba) { return Send(cmd::Seek10(lba)); }
bool AtapiDevice::SetCdSpeed(uint8_t rotationControl, uint16_t readKBs, uint16_t writeKBs) {
  return Send(cmd::SetCdSpeed(rotationControl, readKBs, writeKBs));
}
bool AtapiDevice::StartStopUnit(bool immediate, uint8_t powerCondition, bool loadEject,
                                bool start) {
  return Send(cmd::StartStopUnit(immediate, powerCondition, loadEject, start));
}
bool AtapiDevice::SynchronizeCache(bool immediate, uint32_t lba, uint16_t blocks) {
  return Send(cmd::SynchronizeCache(immediate, lba, blocks));
}
bool AtapiDevice::TestUnitReady() { return Send(cmd::TestUnitReady()); }
bool AtapiDevice::Write10(bool fua, uint32_t lba, uint16_t blocks, uint32_t blockSize) {
  if (static_cast<uint64_t>(blocks) * blockSize > UINT32_MAX) return false;  // see ReadCd
  const Command c = cmd::Write10(fua, lba, blocks, blockSize);
  if (writeLen < c.length && !EnsureWriteBuf(c.length)) return false;
  return Send(c);
}
bool AtapiDevice::ReadBuffer(uint32_t offset, uint32_t allocation) {
  return Send(cmd::ReadBuffer(offset, allocation));
}

bool AtapiDevice::VendorReadAdipInfo() { return Send(cmd::VendorReadAdipInfo()); }
bool AtapiDevice::VendorReadFlashId() {
  // Bytes of an earlier reply must not pass for a flash ID when this reply is short.
  ClearReply(128);
  if (!Send(cmd::VendorReadFlashId()) || readCap < 128) return false;
  for (uint32_t i = 0; i < 128; ++i)
    if (readBuf[i] != 0) return true;
  return false;  // a drive that answers with nothing has no flash ID to show
}
bool AtapiDevice::VendorReadMemory(uint8_t selector, uint8_t bank, uint16_t offset) {
  return Send(cmd::VendorReadMemory(selector, bank, offset));
}
bool AtapiDevice::VendorMeasureSetup(uint8_t first, uint8_t second) {
  return Send(cmd::VendorMeasureSetup(first, second));
}
bool AtapiDevice::VendorSeekMsf(uint8_t a0, uint8_t a1, uint8_t a2) {
  return Send(cmd::VendorSeekMsf(a0, a1, a2));
}
bool AtapiDevice::VendorSetMeasureMode(uint8_t mode) { return Send(cmd::VendorSetMeasureMode(mode)); }
bool AtapiDevice::VendorMeasureControl(uint8_t leave) {
  return Send(cmd::VendorMeasureControl(leave));
}
bool AtapiDevice::VendorMeasureProbe(uint8_t p1, uint8_t p2) {
  return Send(cmd::VendorMeasureProbe(p1, p2));
}
bool AtapiDevice::VendorAtipMode(uint8_t p) { return Send(cmd::VendorAtipMode(p)); }
bool AtapiDevice::VendorReadMeasurePage(uint8_t page) {
  return Send(cmd::VendorReadMeasurePage(page));
}
bool AtapiDevice::VendorReadErrorCounts() { return VendorReadMeasurePage(5); }
bool AtapiDevice::VendorReadPosition() { return VendorReadMeasurePage(9); }
bool AtapiDevice::VendorReadBlockErrors(uint8_t family, uint8_t groupSize) {
  return Send(cmd::VendorReadBlockErrors(family, groupSize));
}
bool AtapiDevice::VendorReadFirmwareTag() { return Send(cmd::VendorReadFirmwareTag()); }
bool AtapiDevice::VendorSetBookType(uint8_t operation, uint8_t value, bool persist) {
  return Send(cmd::VendorSetBookType(operation, value, persist));
}
bool AtapiDevice::VendorQueryBookType128() { return Send(cmd::VendorQueryBookType128()); }
bool AtapiDevice::VendorQueryBookType4() { return Send(cmd::VendorQueryBookType4()); }
bool AtapiDevice::VendorQueryBookType12() { return Send(cmd::VendorQueryBookType12()); }
bool AtapiDevice::VendorReadMediaList(uint8_t selector, uint16_t allocation) {
  return Send(cmd::VendorReadMediaList(selector, allocation));
}

bool AtapiDevice::BookTypeSupported() {
  return VendorQueryBookType12() || VendorQueryBookType4() || VendorQueryBookType128();
}

bool AtapiDevice::SetWriteParameters(const WriteParameters& p) {
  if (readCap < kWriteParametersRoom || writeCap < kWriteParametersRoom) return false;
  // A short reply must not leave stale bytes in what goes back to the drive.
  std::memset(readBuf, 0, kWriteParametersRoom);
  if (!ModeSense10(false, 0, 0x05, kWriteParametersRoom)) return false;
  // The page goes back whole, as long as the drive reported it (a drive may refuse a page
  // cut short): header, page header and page length.
  const uint16_t length = std::max<uint16_t>(kWriteParametersLength, 8 + 2 + readBuf[9]);
  std::memcpy(writeBuf, readBuf, length);
  // In MODE SELECT the mode data length and the page's PS bit are reserved.
  writeBuf[0] = 0;
  writeBuf[1] = 0;
  writeBuf[8] &= 0x7F;
  ApplyWriteParameters(writeBuf, p);
  return ModeSelect10(false, length);
}

bool AtapiDevice::SetWriteMode(int preset, bool testWrite, uint32_t packetSize,
                               uint16_t pauseLength) {
  WriteParameters p;
  if (!WriteModePreset(preset, testWrite, packetSize, pauseLength, &p)) return false;
  return SetWriteParameters(p);
}

bool AtapiDevice::SenseIs(uint8_t key, uint8_t asc, uint8_t ascq) const {
  return lastStatus.senseKey == key && lastStatus.asc == asc && lastStatus.ascq == ascq;
}

bool AtapiDevice::SenseKeyAscIs(uint8_t key, uint8_t asc) const {
  return lastStatus.senseKey == key && lastStatus.asc == asc;
}

bool AtapiDevice::SenseKeyIs(uint8_t key) const { return lastStatus.senseKey == key; }

std::string AtapiDevice::SenseCodeText() const {
  return SenseCodeOf(lastStatus.senseKey, lastStatus.asc, lastStatus.ascq);
}

std::string AtapiDevice::SenseMessage() const {
  return std::string(SenseMessageOf(lastStatus.senseKey, lastStatus.asc, lastStatus.ascq));
}

std::string AtapiDevice::SenseCodeAndMessage() const {
  return SenseCodeAndMessageOf(lastStatus.senseKey, lastStatus.asc, lastStatus.ascq);
}
