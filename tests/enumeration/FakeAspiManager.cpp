// A broken ASPI manager for the tests of loading it. Built several times, each build
// missing an entry point or reporting another status (FAKE_* definitions, see
// CMakeLists.txt), and placed as libwnaspi32.so in a folder of its own.
#include <cstdint>

extern "C" {

#if FAKE_EXPORT_SUPPORT_INFO
// Bits 8-15: the status this build reports; bits 0-7: one adapter.
__attribute__((visibility("default"))) uint32_t GetASPI32SupportInfo() {
  return (static_cast<uint32_t>(FAKE_STATUS) << 8) | 1u;
}
#endif

#if FAKE_EXPORT_SEND
// Refuses every request: none should ever reach it.
__attribute__((visibility("default"))) uint32_t SendASPI32Command(void* srb) {
  if (srb != nullptr) static_cast<uint8_t*>(srb)[1] = 0x80;  // SS_INVALID_CMD
  return 0x80;
}
#endif

}  // extern "C"
