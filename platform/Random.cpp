#include "Random.h"

#include <mutex>

namespace platform {
namespace {

std::mutex g_randomLock;
uint64_t g_state = 0x853c49e6748fea9bULL;

}  // namespace

void SeedRandom(uint32_t seed) {
  std::lock_guard<std::mutex> hold(g_randomLock);
  g_state = 0x853c49e6748fea9bULL ^ (static_cast<uint64_t>(seed) * 0x9e3779b97f4a7c15ULL);
}

int32_t Random31() {
  std::lock_guard<std::mutex> hold(g_randomLock);
  // 64-bit linear congruential step (Knuth's MMIX constants); the high bits are the good ones.
  g_state = g_state * 6364136223846793005ULL + 1442695040888963407ULL;
  return static_cast<int32_t>(g_state >> 33);
}

}  // namespace platform
