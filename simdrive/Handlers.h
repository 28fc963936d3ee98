// The simulated drive's command table: operation code -> handler.
//
// Handlers are grouped by topic, each group a table of rows; the dispatch table is
// built from all groups. A new command family adds a group (a function returning its
// rows) and lists it in Handlers.cpp.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "simdrive/SimDrive.h"

namespace simdrive {

using Handler = Reply (*)(SimDrive& drive, const CommandContext& command);

struct HandlerRow {
  uint8_t opcode;
  Handler handler;
  bool reportsUnitAttention;  // false for INQUIRY and REQUEST SENSE (SPC)
};

// TEST UNIT READY, REQUEST SENSE, INQUIRY, READ(10).
std::span<const HandlerRow> CoreHandlers();
// The standard MMC commands about the disc and the drive (HandlersMmc.cpp).
std::span<const HandlerRow> MmcHandlers();
// Reading, writing, formatting and their timing (HandlersData.cpp).
std::span<const HandlerRow> DataHandlers();
// The vendor families DFh and F3h (HandlersVendor.cpp), which dispatch further on their
// sub-command bytes.
std::span<const HandlerRow> VendorHandlers();
// DF 83: reading the drive's memory (HandlersData.cpp); the DFh dispatcher calls it.
Reply ReadDriveMemory(SimDrive& drive, const CommandContext& command);
// DF 11: the flash chip's ID (HandlersData.cpp); the DFh dispatcher calls it.
Reply ReadFlashId(SimDrive& drive, const CommandContext& command);
// A WRITE the drive took (HandlersData.cpp calls it): while a DF 98 ATIP/ADIP error count
// runs outside measurement mode, the written sectors are counted (HandlersVendor.cpp).
void CountWrittenAtip(SimDrive& drive, uint32_t lba, uint32_t blocks);

// The drive's settings and tables (HandlersSettings.cpp). DF 00 03 00, the media list, and
// DF 00 0F, the book-type queries and settings; the DFh dispatcher calls it for DF 00.
Reply DriveSettingsCommand(SimDrive& drive, const CommandContext& command);
// F3 0E 02, the firmware tag; the F3h dispatcher calls it.
Reply FirmwareTag(SimDrive& drive, const CommandContext& command);
// The vendor write-feature mode page 30h for a page control (0 current, 1 changeable,
// 2 default); empty when the drive has none.
std::vector<uint8_t> WriteFeaturePage(const SimDrive& drive, uint8_t control);
// A page 30h of a MODE SELECT (from its first byte) that the drive takes: the page as it
// stands but for feature bits it supports.
bool WriteFeaturesAcceptable(const SimDrive& drive, const uint8_t* page, uint32_t size);
// The book type of the loaded disc (physical format byte 4, bits 7-4): what the drive
// last wrote onto it, else the disc profile's.
uint8_t DiscBookType(const SimDrive& drive);

// The answer of a read or a measurement past the disc's recorded data, as the drive's
// profile gives it ("past_data_sense"): LOGICAL BLOCK ADDRESS OUT OF RANGE (05/21/00),
// BLANK CHECK (08/00/00) or ILLEGAL MODE FOR THIS TRACK (05/64/00).
Reply PastRecordedData(const SimDrive& drive);

// The answer of a command that needs the medium while the drive is not ready for it
// (SimDrive::MediumNotReady); false when the medium is ready. Every handler group asks
// this one state first, so all medium commands agree.
bool NotReady(const SimDrive& drive, Reply* reply);

// The answers every handler group gives a CDB it cannot take: INVALID FIELD IN CDB
// (05/24/00) and INVALID COMMAND OPERATION CODE (05/20/00).
inline Reply InvalidField() { return Reply::Check(0x05, 0x24, 0x00); }
inline Reply InvalidOpcode() { return Reply::Check(0x05, 0x20, 0x00); }

// A text field padded with blanks (INQUIRY's and the features' ASCII fields).
void PutText(uint8_t* field, size_t width, const std::string& text);

// The handler row of an opcode; null when the drive does not know the command.
const HandlerRow* FindHandler(uint8_t opcode);

// Replaces (or adds) the handler of an opcode, for tests that need a command the
// table does not have yet.
void SetHandler(const HandlerRow& row);

}  // namespace simdrive
