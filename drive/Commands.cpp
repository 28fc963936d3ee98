/*
 * Builds each drive command as a Command value: a zeroed 12-byte CDB with the opcode in byte 0,
 * plus the direction and byte count the transfer is sent with. The local helpers In and Out set
 * those three things, and Bit places a single flag. Each builder in cmd then fills its own fields
 * with masks and the big-endian Put helpers; no builder sends anything itself.
 * ApplyWriteParameters patches the write-parameters page inside mode data already read with MODE
 * SENSE(10), for sending back with MODE SELECT(10). WriteModePreset turns a preset number into the
 * WriteParameters used for that patch.
 */
#include "drive/Commands.h"

#include <cstring>

namespace {

// Every builder starts here. The CDB array is value-initialised, so every byte a builder does not
// set stays zero. Commands with no data phase keep the default length of 16 and go out as a
// data-in transfer.
Command In(uint8_t opcode, uint32_t length = 16) {
  Command c;
  c.cdb[0] = opcode;
  c.direction = kDataIn;
  c.length = length;
  return c;
}

// Only the direction differs from In. The length has no default here because a data-out transfer
// sends exactly that many bytes from the write buffer.
Command Out(uint8_t opcode, uint32_t length) {
  Command c = In(opcode, length);
  c.direction = kDataOut;
  return c;
}

// Gives the mask of one flag bit, or 0 when the flag is off. Bit(true, 3) is 0x08, so several
// flags can be combined with | into one CDB byte.
uint8_t Bit(bool on, int bit) { return on ? static_cast<uint8_t>(1u << bit) : 0; }

}  // namespace

namespace cmd {

Command CloseTrackSession(bool immediate, bool closeTrack, bool closeSession, uint16_t track) {
  Command c = In(0x5B);  // CLOSE TRACK/SESSION
  c.cdb[1] = Bit(immediate, 0);
  // Both close flags share byte 2: closing only the session gives 0x02, closing only the track
  // gives 0x01, and both give 0x03.
  c.cdb[2] = static_cast<uint8_t>(Bit(closeTrack, 0) | Bit(closeSession, 1));
  PutBe16(&c.cdb[4], track);  // cdb[4..5] = track number
  return c;
}

Command FormatUnit(bool completeList, uint32_t parameterLength) {
  Command c = Out(0x04, parameterLength);  // FORMAT UNIT
  // The two values differ only in bit 3 (0x19 against 0x11), the complete-list flag. The parameter
  // list of parameterLength bytes goes out from the write buffer.
  c.cdb[1] = completeList ? 0x19 : 0x11;   // FmtData, (CmpList), format code 1
  return c;
}

Command GetConfiguration(uint8_t requestType, uint16_t startingFeature, uint16_t allocation) {
  // The allocation is both the transfer length and the CDB field, so the drive is never asked for
  // more than the host will take. Only the two low bits of requestType are kept.
  Command c = In(0x46, allocation);  // GET CONFIGURATION
  c.cdb[1] = requestType & 0x03;
  PutBe16(&c.cdb[2], startingFeature);  // cdb[2..3] = starting feature number
  PutBe16(&c.cdb[7], allocation);       // cdb[7..8] = allocation length
  return c;
}

Command GetEventStatus(bool polled, uint8_t classRequest, uint16_t allocation) {
  Command c = In(0x4A, allocation);  // GET EVENT STATUS NOTIFICATION
  c.cdb[1] = Bit(polled, 0);
  c.cdb[4] = classRequest;         // notification class request
  PutBe16(&c.cdb[7], allocation);  // cdb[7..8] = allocation length
  return c;
}

Command GetPerformance(uint8_t dataType, uint32_t startLba, uint16_t maxDescriptors, uint8_t type,
                       uint32_t transferLength) {
  // The transfer length is passed separately from the descriptor count. The caller must size it to
  // hold the reply header plus maxDescriptors descriptors.
  Command c = In(0xAC, transferLength);  // GET PERFORMANCE
  c.cdb[1] = dataType & 0x1F;
  PutBe32(&c.cdb[2], startLba);        // cdb[2..5] = starting LBA
  PutBe16(&c.cdb[8], maxDescriptors);  // cdb[8..9] = maximum number of descriptors
  c.cdb[10] = type;
  return c;
}

Command Inquiry(bool cmdDt, bool evpd, uint8_t page, uint8_t allocation) {
  // INQUIRY carries an 8-bit allocation length in byte 4, so the reply can be at most 255 bytes.
  Command c = In(0x12, allocation);  // INQUIRY
  c.cdb[1] = static_cast<uint8_t>(Bit(cmdDt, 1) | Bit(evpd, 0));
  c.cdb[2] = page;
  c.cdb[4] = allocation;  // 8-bit allocation length
  return c;
}

Command ModeSelect10(bool savePages, uint16_t parameterLength) {
  Command c = Out(0x55, parameterLength);  // MODE SELECT(10)
  // The page-format bit (0x10) is always set, and savePages adds bit 0: with savePages set, byte 1
  // is 0x11.
  c.cdb[1] = static_cast<uint8_t>(0x10 | Bit(savePages, 0));  // PF, SP
  PutBe16(&c.cdb[7], parameterLength);  // cdb[7..8] = parameter list length
  return c;
}

Command ModeSense10(bool disableBlockDescriptors, uint8_t pageControl, uint8_t page,
                    uint16_t allocation) {
  Command c = In(0x5A, allocation);  // MODE SENSE(10)
  c.cdb[1] = Bit(disableBlockDescriptors, 3);
  // Page control takes bits 7-6 and the page code bits 5-0. Page control 0 with page 05h gives
  // 0x05; page control 3 with page 2Ah gives 0xEA.
  c.cdb[2] = static_cast<uint8_t>((pageControl & 0x03) << 6 | (page & 0x3F));
  PutBe16(&c.cdb[7], allocation);  // cdb[7..8] = allocation length
  return c;
}

Command Read10(bool fua, uint32_t lba, uint16_t blocks) {
  // The length assumes 2048-byte blocks, so 32 blocks ask for 65536 bytes. A 16-bit block count
  // times 2048 cannot overflow 32 bits.
  Command c = In(0x28, static_cast<uint32_t>(blocks) * 2048);  // READ(10)
  c.cdb[1] = Bit(fua, 3);
  PutBe32(&c.cdb[2], lba);     // cdb[2..5] = LBA
  PutBe16(&c.cdb[7], blocks);  // cdb[7..8] = transfer length in blocks
  return c;
}

// READ CAPACITY needs nothing beyond its opcode, and its reply is 8 bytes.
Command ReadCapacity() { return In(0x25, 8); }  // READ CAPACITY

Command ReadCd(uint8_t sectorType, uint32_t lba, uint32_t blocks, uint8_t fieldSelection,
               uint8_t c2Selection, uint8_t subChannel, uint32_t sectorSize) {
  // The block count is cut to its low 24 bits both here and in the CDB, so the byte count matches
  // what the drive is asked for. For example, 10 blocks of 2352 bytes ask for 23520 bytes.
  Command c = In(0xBE, (blocks & 0xFFFFFF) * sectorSize);  // READ CD
  c.cdb[1] = static_cast<uint8_t>((sectorType & 0x07) << 2);
  PutBe32(&c.cdb[2], lba);                  // cdb[2..5] = starting LBA
  PutBe24(&c.cdb[6], blocks & 0xFFFFFF);    // cdb[6..8] = transfer length in blocks
  // Field selection keeps its bits 7-3, and the C2 choice goes in bits 2-1. Field selection 0xF8
  // with C2 choice 1 gives 0xFA.
  c.cdb[9] = static_cast<uint8_t>((fieldSelection & 0xF8) | (c2Selection & 0x03) << 1);
  c.cdb[10] = subChannel & 0x07;
  return c;
}

Command ReadDiscInfo(uint16_t allocation) {
  Command c = In(0x51, allocation);  // READ DISC INFORMATION
  PutBe16(&c.cdb[7], allocation);
  return c;
}

Command ReadDiscStructure(uint8_t mediaType, uint32_t address, uint8_t layer, uint8_t format,
                          uint16_t allocation, uint8_t agid) {
  Command c = In(0xAD, allocation);  // READ DISC STRUCTURE
  c.cdb[1] = mediaType & 0x0F;
  PutBe32(&c.cdb[2], address);  // cdb[2..5] = address
  c.cdb[6] = layer;
  c.cdb[7] = format;
  PutBe16(&c.cdb[8], allocation);  // cdb[8..9] = allocation length
  // The AGID takes the two top bits of byte 10, so AGID 2 gives 0x80.
  c.cdb[10] = static_cast<uint8_t>((agid & 0x03) << 6);
  return c;
}

Command ReadFormatCapacities(uint16_t allocation) {
  Command c = In(0x23, allocation);  // READ FORMAT CAPACITIES
  PutBe16(&c.cdb[7], allocation);
  return c;
}

Command ReadToc(bool msf, uint8_t format, uint8_t trackOrSession, uint16_t allocation) {
  Command c = In(0x43, allocation);  // READ TOC/PMA/ATIP
  c.cdb[1] = Bit(msf, 1);
  c.cdb[2] = format & 0x0F;
  c.cdb[6] = trackOrSession;
  PutBe16(&c.cdb[7], allocation);
  return c;
}

Command ReadTocOlderForm(bool msf, uint8_t format, uint8_t trackOrSession, uint16_t allocation) {
  Command c = ReadToc(msf, format, trackOrSession, allocation);
  // Only formats 0 to 3 fit the two bits. Format 2 puts 0x80 in byte 9, while byte 2 keeps the
  // full format as ReadToc set it.
  c.cdb[9] = static_cast<uint8_t>((format & 0x03) << 6);
  return c;
}

Command ReadTrackInfo(uint8_t addressType, uint32_t address, uint16_t allocation) {
  Command c = In(0x52, allocation);  // READ TRACK INFORMATION
  c.cdb[1] = addressType & 0x03;
  PutBe32(&c.cdb[2], address);  // cdb[2..5] = LBA, track or session number
  PutBe16(&c.cdb[7], allocation);
  return c;
}

Command Seek10(uint32_t lba) {
  // SEEK(10) moves no data but, like every no-data command here, goes out as a 16-byte data-in
  // transfer.
  Command c = In(0x2B);  // SEEK(10)
  PutBe32(&c.cdb[2], lba);
  return c;
}

Command SetCdSpeed(uint8_t rotationControl, uint16_t readKBs, uint16_t writeKBs) {
  Command c = In(0xBB);  // SET CD SPEED
  c.cdb[1] = rotationControl & 0x03;
  PutBe16(&c.cdb[2], readKBs);   // cdb[2..3] = read speed, KB/s (FFFFh = maximum)
  PutBe16(&c.cdb[4], writeKBs);  // cdb[4..5] = write speed, KB/s
  return c;
}

Command StartStopUnit(bool immediate, uint8_t powerCondition, bool loadEject, bool start) {
  Command c = In(0x1B);  // START STOP UNIT
  c.cdb[1] = Bit(immediate, 0);
  // Power condition takes bits 7-4 of byte 4, load/eject bit 1 and start bit 0. With loadEject set
  // and start clear the byte is 0x02, which is the eject request in MMC.
  c.cdb[4] = static_cast<uint8_t>((powerCondition & 0x0F) << 4 | Bit(loadEject, 1) | Bit(start, 0));
  return c;
}

Command SynchronizeCache(bool immediate, uint32_t lba, uint16_t blocks) {
  Command c = In(0x35);  // SYNCHRONIZE CACHE
  // Here the immediate flag is bit 1, not bit 0 as in CloseTrackSession and StartStopUnit.
  c.cdb[1] = Bit(immediate, 1);
  PutBe32(&c.cdb[2], lba);
  PutBe16(&c.cdb[7], blocks);
  return c;
}

Command TestUnitReady() { return In(0x00); }  // TEST UNIT READY

Command Write10(bool fua, uint32_t lba, uint16_t blocks, uint32_t blockSize) {
  // Unlike Read10, the block size comes from the caller, and the byte count sent is blocks times
  // blockSize.
  Command c = Out(0x2A, static_cast<uint32_t>(blocks) * blockSize);  // WRITE(10)
  c.cdb[1] = Bit(fua, 3);
  PutBe32(&c.cdb[2], lba);
  PutBe16(&c.cdb[7], blocks);
  return c;
}

Command ReadBuffer(uint32_t offset, uint32_t allocation) {
  // READ BUFFER has a 24-bit allocation field. Masking the transfer length as well keeps it equal
  // to the field when a larger value is passed.
  Command c = In(0x3C, allocation & 0xFFFFFF);  // READ BUFFER
  c.cdb[1] = 0x01;  // mode: vendor specific
  c.cdb[2] = 0x01;  // buffer ID
  PutBe24(&c.cdb[3], offset);      // cdb[3..5] = buffer offset
  PutBe24(&c.cdb[6], allocation);  // cdb[6..8] = allocation length
  return c;
}

Command VendorReadAdipInfo() {
  // The Vendor builders below only place fixed sub-code bytes and the caller's parameters. Each
  // one reads into the read buffer, taking 16 bytes when no reply length is given.
  Command c = In(0xDF, 12);
  c.cdb[2] = 0x03;
  c.cdb[3] = 0x01;
  return c;
}

Command VendorReadFlashId() {
  Command c = In(0xDF, 128);
  c.cdb[1] = 0x11;
  return c;
}

Command VendorReadMemory(uint8_t selector, uint8_t bank, uint16_t offset) {
  Command c = In(0xDF, 128);
  c.cdb[1] = 0x83;
  c.cdb[4] = selector;
  c.cdb[6] = bank;
  PutBe16(&c.cdb[7], offset);  // cdb[7..8] = offset in the bank
  return c;
}

Command VendorMeasureSetup(uint8_t first, uint8_t second) {
  Command c = In(0xDF);
  c.cdb[1] = 0x90;
  c.cdb[2] = first;
  c.cdb[3] = second;
  return c;
}

Command VendorSeekMsf(uint8_t a0, uint8_t a1, uint8_t a2) {
  Command c = In(0xDF);
  c.cdb[1] = 0xA0;
  c.cdb[3] = a0;
  c.cdb[4] = a1;
  c.cdb[5] = a2;
  return c;
}

Command VendorSetMeasureMode(uint8_t mode) {
  Command c = In(0xDF);
  c.cdb[1] = 0x07;
  c.cdb[2] = mode;
  return c;
}

Command VendorMeasureControl(uint8_t leave) {
  Command c = In(0xDF);
  c.cdb[1] = 0x01;
  c.cdb[2] = leave;
  return c;
}

Command VendorMeasureProbe(uint8_t p1, uint8_t p2) {
  Command c = In(0xDF);
  c.cdb[1] = 0x97;
  c.cdb[2] = p1;
  c.cdb[3] = p2;
  return c;
}

Command VendorAtipMode(uint8_t p) {
  Command c = In(0xDF);
  c.cdb[1] = 0x98;
  c.cdb[2] = p;
  return c;
}

Command VendorReadMeasurePage(uint8_t page) {
  Command c = In(0xDF, 128);
  c.cdb[1] = 0x82;
  c.cdb[2] = page;
  return c;
}

Command VendorReadBlockErrors(uint8_t family, uint8_t groupSize) {
  Command c = In(0xF3);
  c.cdb[1] = 0x0E;
  c.cdb[2] = family;
  c.cdb[8] = groupSize;
  return c;
}

// Sends exactly the bytes VendorReadBlockErrors(0x02, 0) would send.
Command VendorReadFirmwareTag() {
  Command c = In(0xF3);
  c.cdb[1] = 0x0E;
  c.cdb[2] = 0x02;
  return c;
}

// The book-type builders all put 0x0F in byte 2. Setting a book type adds the operation, the value
// and the persist flag in bytes 3 to 5.
Command VendorSetBookType(uint8_t operation, uint8_t value, bool persist) {
  Command c = In(0xDF);
  c.cdb[2] = 0x0F;
  c.cdb[3] = operation;
  c.cdb[4] = value;
  c.cdb[5] = Bit(persist, 0);
  return c;
}

// The three queries differ only in byte 3 and reply length: 0 with 128 bytes, 0x10 with 4 bytes,
// and 0x20 with 12 bytes.
Command VendorQueryBookType128() {
  Command c = In(0xDF, 128);
  c.cdb[2] = 0x0F;
  return c;
}

Command VendorQueryBookType4() {
  Command c = In(0xDF, 4);
  c.cdb[2] = 0x0F;
  c.cdb[3] = 0x10;
  return c;
}

Command VendorQueryBookType12() {
  Command c = In(0xDF, 12);
  c.cdb[2] = 0x0F;
  c.cdb[3] = 0x20;
  return c;
}

Command VendorReadMediaList(uint8_t selector, uint16_t allocation) {
  // As with the standard reads, the allocation is both the transfer length and the field in bytes
  // 7-8.
  Command c = In(0xDF, allocation);
  c.cdb[2] = 0x03;
  c.cdb[6] = selector;
  PutBe16(&c.cdb[7], allocation);
  return c;
}

}  // namespace cmd

void ApplyWriteParameters(uint8_t* modeData, const WriteParameters& p) {
  // page[0] and page[1], the page code and page length, are not touched, and neither is any byte
  // not named below. The last byte written is page[15], so modeData must hold at least 24 bytes.
  uint8_t* page = modeData + 8;  // after the mode parameter header
  // Each field is masked to its width before shifting: bufe 1, lsV 0, testWrite 1 and writeType 1
  // give 0x40 | 0x10 | 0x01 = 0x51.
  page[2] = static_cast<uint8_t>((p.bufe & 1) << 6 | (p.lsV & 1) << 5 | (p.testWrite & 1) << 4 |
                                 (p.writeType & 0x0F));
  page[3] = static_cast<uint8_t>((p.multiSession & 3) << 6 | (p.fp & 1) << 5 | (p.copy & 1) << 4 |
                                 (p.trackMode & 0x0F));
  page[4] = p.dataBlockType;
  page[5] = p.linkSize;
  page[8] = p.sessionFormat;
  PutBe32(&page[10], p.packetSize);
  PutBe16(&page[14], p.audioPauseLength);
}

bool WriteModePreset(int preset, bool testWrite, uint32_t packetSize, uint16_t pauseLength,
                     WriteParameters* out) {
  // One preset's values for the page fields that vary between presets; the remaining fields are
  // set below in the same way for every preset.
  struct Row {
    uint8_t writeType, trackMode, dataBlockType, sessionFormat, multiSession, fp, lsV, linkSize;
  };
  static constexpr Row kPresets[14] = {
      {0, 7, 10, 0x20, 0, 1, 0, 0},  // 0: packet, fixed packets
      {1, 4, 8, 0, 3, 0, 0, 0},      // 1-7: track at once
      {1, 4, 8, 0, 3, 0, 0, 0},   {1, 4, 9, 0, 3, 0, 0, 0},  {1, 4, 10, 0, 3, 0, 0, 0},
      {1, 4, 12, 0, 3, 0, 0, 0},  {1, 4, 13, 0, 3, 0, 0, 0}, {1, 4, 10, 0, 3, 0, 0, 0},
      {1, 0, 0, 0, 3, 0, 1, 7},      // 8: track at once with a link size
      {2, 4, 8, 0, 0, 0, 0, 0},      // 9-11: session at once
      {2, 4, 8, 0, 0, 0, 0, 0},   {2, 4, 8, 0, 3, 0, 0, 0},
      {0, 5, 8, 0, 3, 0, 1, 16},     // 12: incremental, link size 16
      {1, 4, 8, 0, 3, 0, 1, 16},     // 13
  };
  // Out of range returns false and leaves *out untouched, so the caller keeps whatever it already
  // held.
  if (preset < 0 || preset > 13) return false;
  const Row& r = kPresets[preset];
  WriteParameters p;
  // Every preset gets bufe 1 and copy 0, and takes test write, packet size and pause length from
  // the caller; only the Row fields come from the table. Preset 8, for example, yields writeType
  // 1, trackMode 0, dataBlockType 0, lsV 1 and link size 7.
  p.bufe = 1;
  p.copy = 0;
  p.testWrite = testWrite ? 1 : 0;
  p.writeType = r.writeType;
  p.trackMode = r.trackMode;
  p.dataBlockType = r.dataBlockType;
  p.sessionFormat = r.sessionFormat;
  p.multiSession = r.multiSession;
  p.fp = r.fp;
  p.lsV = r.lsV;
  p.linkSize = r.linkSize;
  p.packetSize = packetSize;
  p.audioPauseLength = pauseLength;
  *out = p;
  return true;
}
