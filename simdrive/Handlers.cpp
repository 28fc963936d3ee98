/*
 * Builds the 256-entry opcode dispatch table once from the four handler groups, and serves lookups
 * and replacements under one mutex. Groups are copied in order, so a later group's row replaces an
 * earlier one with the same opcode, and opcodes no group lists stay zeroed, with no handler.
 */
#include "simdrive/Handlers.h"

#include <array>
#include <mutex>
#include <vector>

namespace simdrive {
namespace {

std::mutex g_tableLock;

std::array<HandlerRow, 256>& Table() {
  static std::array<HandlerRow, 256> table = [] {
    std::array<HandlerRow, 256> t{};
    for (std::span<const HandlerRow> group : {CoreHandlers(), MmcHandlers(), DataHandlers(), VendorHandlers()})
      for (const HandlerRow& row : group) t[row.opcode] = row;
    return t;
  }();
  return table;
}

}  // namespace

bool NotReady(const SimDrive& drive, Reply* reply) {
  Sense s;
  // A ready medium returns false before reply is written, so the caller's reply stays untouched.
  if (!drive.MediumNotReady(&s)) return false;
  *reply = Reply::Check(s.key, s.asc, s.ascq);
  return true;
}

const HandlerRow* FindHandler(uint8_t opcode) {
  std::lock_guard<std::mutex> hold(g_tableLock);
  const HandlerRow& row = Table()[opcode];
  return row.handler ? &row : nullptr;
}

void SetHandler(const HandlerRow& row) {
  std::lock_guard<std::mutex> hold(g_tableLock);
  Table()[row.opcode] = row;
}

}  // namespace simdrive
