// State of the simulated drive kept by the measure command group.
#pragma once

namespace simdrive {

struct MeasureState {};

}  // namespace simdrive
