// State of the simulated drive kept by the mmc command group.
#pragma once

namespace simdrive {

struct MmcState {};

}  // namespace simdrive
