// Wall time per command through each transport against the simulated drive: the cost
// of the drive object, the platform's pass-through and the ASPI manager's worker
// thread, without any drive time (the simulated drive answers at once on the real clock).
//
// Usage: transport_bench [iterations]   (default 20000)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "drive/AtapiDevice.h"
#include "simdrive/SimDrives.h"

namespace {

std::unique_ptr<AtapiDevice> Open(TransportMode mode) {
  auto device = std::make_unique<AtapiDevice>(mode);
  DriveEntry& e = device->drives[0];
  e.present = 1;
  e.viaAspi = device->useAspi;
  std::memcpy(e.rootPath, "D:\\", 4);
  device->driveCount = 1;
  if (!device->SelectDrive(0)) return nullptr;
  return device;
}

double MicrosecondsPerCommand(AtapiDevice& device, const uint8_t cdb[12], uint32_t length,
                              int iterations) {
  for (int i = 0; i < iterations / 10; ++i) device.SendCdb(cdb, kDataIn, length);  // warm up
  auto begin = std::chrono::steady_clock::now();
  for (int i = 0; i < iterations; ++i) {
    if (!device.SendCdb(cdb, kDataIn, length)) {
      std::fprintf(stderr, "command failed\n");
      std::exit(1);
    }
  }
  auto end = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::micro>(end - begin).count() / iterations;
}

}  // namespace

int main(int argc, char** argv) {
  const int iterations = argc > 1 ? std::atoi(argv[1]) : 20000;
  std::string error;
  if (!simdrive::AddDrive("cdrw-drive", "cdr-disc", &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  const uint8_t testUnitReady[12] = {0x00};
  const uint8_t read10[12] = {0x28, 0, 0, 0, 0, 0, 0, 0, 32};  // READ(10), 32 blocks = 64 KiB
  std::printf("%-6s %22s %22s\n", "", "TEST UNIT READY", "READ(10) 64 KiB");
  for (TransportMode mode : {kTransportSpti, kTransportAspi}) {
    auto device = Open(mode);
    if (!device || (mode == kTransportAspi && !device->useAspi)) {
      std::fprintf(stderr, "transport %d not available\n", mode);
      return 1;
    }
    const double tur = MicrosecondsPerCommand(*device, testUnitReady, 16, iterations);
    const double read = MicrosecondsPerCommand(*device, read10, 65536, iterations / 4);
    std::printf("%-6s %19.2f us %19.2f us\n", mode == kTransportAspi ? "ASPI" : "SPTI", tur, read);
  }
  return 0;
}
