// What the bench programs of whole test runs share: only simulated drives seen, in
// modelled time; a run on a fresh simulated drive opened in a drive object; and a test
// thread run to its end through the headless dispatcher, with the wall and modelled time
// it took.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "../transport/OpenDrive.h"
#include "drive/AtapiDevice.h"
#include "engine/Dispatcher.h"
#include "engine/TestThread.h"
#include "platform/Clock.h"
#include "platform/Devices.h"
#include "simdrive/SimDrives.h"

namespace bench {

// While it lives the machine's device folders point at an empty folder of its own, so
// only simulated drives are seen, and their time is modelled (or, with modelledTime
// false, they answer on the real clock, as when a user tries the program without a drive).
class SimulatedDrivesOnly {
 public:
  explicit SimulatedDrivesOnly(bool modelledTime = true)
      : empty_(std::filesystem::temp_directory_path() / ("brivel-bench-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(empty_);
    platform::SetDeviceFoldersForTesting(empty_.string(), empty_.string());
    platform::UseSimulatedTime(modelledTime);
  }
  ~SimulatedDrivesOnly() {
    platform::SetDeviceFoldersForTesting("", "");
    std::filesystem::remove_all(empty_);
  }
  SimulatedDrivesOnly(const SimulatedDrivesOnly&) = delete;
  SimulatedDrivesOnly& operator=(const SimulatedDrivesOnly&) = delete;

 private:
  std::filesystem::path empty_;
};

// Runs body(device, drive) on a fresh simulated drive with the disc, opened in a drive
// object over the pass-through or, with kTransportAspi, enumerated through the ASPI
// manager as the program does by default; then the drive object is closed and the
// simulated drives removed. False, saying why on the error output, when the drive cannot
// be made or selected: body does not run.
template <class Body>
bool WithSimulatedDrive(const std::string& drive, const std::string& disc, Body&& body,
                        TransportMode mode = kTransportSpti) {
  std::string error;
  const std::shared_ptr<simdrive::SimDrive> simulated = simdrive::AddDrive(drive, disc, &error);
  if (!simulated) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return false;
  }
  bool ok = true;
  std::unique_ptr<AtapiDevice> device;
  if (mode == kTransportAspi) {
    device = std::make_unique<AtapiDevice>(kTransportAspi);
    if (!device->useAspi) {
      std::fprintf(stderr, "the ASPI manager did not load\n");
      device.reset();
    } else if (device->DriveCount() != 1 || !device->SelectDrive(0)) {
      device.reset();
    }
  } else {
    device = OpenFirstSimulatedDrive();
  }
  if (device) {
    body(*device, *simulated);
  } else {
    std::fprintf(stderr, "cannot select the simulated drive\n");
    ok = false;
  }
  device.reset();
  simdrive::RemoveAllDrives();
  return ok;
}

// Seconds a run took: on the wall clock and on the modelled one.
struct RunTimes {
  double wall = 0;
  double model = 0;
};

// Makes the test thread with the parameter block, starts it and serves its hand-backs
// until its end handler has run.
template <class Thread, class Params>
RunTimes RunToEnd(const Params& params) {
  Dispatcher dispatcher;
  bool ended = false;
  const int64_t modelStart = platform::SimulatedNow();
  const auto wallStart = std::chrono::steady_clock::now();
  auto* thread = new Thread(dispatcher, &params);
  thread->SetOnTerminate([&](TestThread*) { ended = true; });
  thread->Resume();
  dispatcher.RunUntil([&] { return ended; });
  RunTimes times;
  times.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  times.model = (platform::SimulatedNow() - modelStart) / 1e9;
  return times;
}

}  // namespace bench
