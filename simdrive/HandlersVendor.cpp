#include "simdrive/Handlers.h"

namespace simdrive {

std::span<const HandlerRow> VendorHandlers() { return {}; }

}  // namespace simdrive
