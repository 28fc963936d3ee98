#include "simdrive/Handlers.h"

namespace simdrive {

std::span<const HandlerRow> DataHandlers() { return {}; }

}  // namespace simdrive

namespace simdrive {

Reply ReadDriveMemory(SimDrive&, const CommandContext&) {
  return Reply::Check(0x05, 0x20, 0x00);  // invalid command operation code
}

}  // namespace simdrive
