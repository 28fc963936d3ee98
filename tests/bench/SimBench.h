// What the bench programs of whole test runs share: only simulated drives seen, in
// modelled time; a run on a fresh simulated drive opened in a drive object; a test
// thread run to its end through the headless dispatcher, with the wall, processor and
// modelled time it took; a view that keeps only the end text; and the lists of a
// whole-disc error-rate scan.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "../transport/OpenDrive.h"
#include "drive/AtapiDevice.h"
#include "engine/Dispatcher.h"
#include "engine/TestParams.h"
#include "engine/TestThread.h"
#include "engine/TestView.h"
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

// Seconds of the process's threads on the processor so far, user and system.
inline double ProcessCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Seconds a run took: on the wall clock, of the process's threads on the processor, and
// on the modelled clock.
struct RunTimes {
  double wall = 0;
  double cpu = 0;
  double model = 0;
};

// Makes the test thread with the parameter block, starts it and serves its hand-backs
// until its end handler has run.
template <class Thread, class Params>
RunTimes RunToEnd(const Params& params) {
  Dispatcher dispatcher;
  bool ended = false;
  const int64_t modelStart = platform::SimulatedNow();
  const double cpuStart = ProcessCpuSeconds();
  const auto wallStart = std::chrono::steady_clock::now();
  auto* thread = new Thread(dispatcher, &params);
  thread->SetOnTerminate([&](TestThread*) { ended = true; });
  thread->Resume();
  dispatcher.RunUntil([&] { return ended; });
  RunTimes times;
  times.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  times.cpu = ProcessCpuSeconds() - cpuStart;
  times.model = (platform::SimulatedNow() - modelStart) / 1e9;
  return times;
}

// A view that keeps the last status text, the end text once the run is over.
class EndTextView : public TestView {
 public:
  void SetStatusText(const std::string& text) override { last = text; }
  void SetLabelText(LabelId, const std::string&) override {}
  void AddChartPoint(SeriesId, double, const std::string&, uint32_t) override {}
  std::string last;
};

// The lists and counters of an error-rate scan from LBA 0 to the end of the range at
// maximum speed, and its parameter block with the window's sums (PI 8, PIF 1: split
// PI/PIF lists), shown in view.
struct WholeDiscBlerScan {
  WholeDiscBlerScan(AtapiDevice& device, bool dvd, uint32_t endLba, TestView& view) {
    params.Device = &device;
    params.IsDvd = dvd;
    params.StartLba = 0;
    params.EndLba = endLba;
    params.Speed = 0;  // maximum
    params.PiSum = params.PiSum2 = 8;
    params.PifSum = 1;
    params.pSamplingCount = &sampling;
    params.pErrorCount = &errors;
    params.lstCD = &cd;
    params.lstDvdPiPif = &combined;
    params.lstDvdPi = &pi;
    params.lstDvdPif = &pif;
    params.lstBD = &bd;
    params.View = &view;
  }
  // The parameters point into the object.
  WholeDiscBlerScan(const WholeDiscBlerScan&) = delete;
  WholeDiscBlerScan& operator=(const WholeDiscBlerScan&) = delete;

  // A CD sample is a 75-sector record; a DVD or BD sample a measured ECC block or cluster.
  double Samples() const { return params.IsDvd ? sampling : static_cast<double>(cd.size()); }

  ErrorSampleList cd, combined, bd;
  SplitErrorSampleList pi, pif;
  int32_t sampling = 0, errors = 0;
  BlerScanParams params;
};

}  // namespace bench
