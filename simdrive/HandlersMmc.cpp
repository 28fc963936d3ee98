#include "simdrive/Handlers.h"

namespace simdrive {

std::span<const HandlerRow> MmcHandlers() { return {}; }

}  // namespace simdrive
