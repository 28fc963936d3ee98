// The process-wide pseudo-random generator. The write-test pattern takes the low
// 8 bits of each draw; the seek tests use whole draws of 31 bits.
#pragma once

#include <cstdint>

namespace platform {

void SeedRandom(uint32_t seed);
// A draw from 0 to 2147483647.
int32_t Random31();

}  // namespace platform
