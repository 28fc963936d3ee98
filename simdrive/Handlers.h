// The simulated drive's command table: operation code -> handler.
//
// Handlers are grouped by topic, each group a table of rows; the dispatch table is
// built from all groups. A new command family adds a group (a function returning its
// rows) and lists it in Handlers.cpp.
#pragma once

#include <cstdint>
#include <span>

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

// The answer of a command that needs the medium while the drive is not ready for it
// (SimDrive::MediumNotReady); false when the medium is ready. Every handler group asks
// this one state first, so all medium commands agree.
bool NotReady(const SimDrive& drive, Reply* reply);

// The handler row of an opcode; null when the drive does not know the command.
const HandlerRow* FindHandler(uint8_t opcode);

// Replaces (or adds) the handler of an opcode, for tests that need a command the
// table does not have yet.
void SetHandler(const HandlerRow& row);

}  // namespace simdrive
