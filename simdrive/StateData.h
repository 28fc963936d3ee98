// State of the simulated drive kept by the data command group.
#pragma once

namespace simdrive {

struct DataState {};

}  // namespace simdrive
