// The raw command console's vocabulary: 192 predefined 12-byte commands with their
// direction and transfer length.
//
// Positions 0 to 53 are the top-level commands, in the order of the console's command
// list (parentId 0, id equal to the position). Eight of them are families whose variants
// hang under them in the command tree: READ SUBCHANNEL (16), READ TOC/PMA/ATIP (17),
// GET CONFIGURATION (20), GET EVENT/STATUS NOTIFICATION (22), MODE SENSE(10) (31),
// GET PERFORMANCE (43), READ BD STRUCTURE (44) and READ DISC STRUCTURE (45). Positions
// 54 to 191 are those variants, grouped by family in the same order, each with parentId
// set to its family's id. A variant's id is its position too; only family ids are ever
// matched.
#pragma once

#include <array>
#include <cstdint>

struct AtapiCommandEntry {
  int32_t parentId;     // id of the family record; 0 for a top-level command
  int32_t id;
  uint8_t hasChildren;  // 1 for a family record
  const char* name;     // at most 47 characters
  uint8_t cdb[12];
  int16_t direction;    // DataDirection: 0 out, 1 in, 2 no data; the direction list's index
  int32_t length;       // transfer length in bytes
};

inline constexpr int kAtapiCommandCount = 192;
inline constexpr int kTopLevelCommandCount = 54;

extern const std::array<AtapiCommandEntry, kAtapiCommandCount> AtapiCommandTable;
