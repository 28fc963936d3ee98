// A whole 80-minute CD scanned for C1/C2 on the simulated drive, in modelled time,
// through the headless dispatcher. Prints the wall time, the samples and the wall
// time per sample, and the modelled time the scan took.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "drive/AtapiDevice.h"
#include "engine/BlerThread.h"
#include "engine/Dispatcher.h"
#include "engine/TestView.h"
#include "platform/Clock.h"
#include "platform/Devices.h"
#include "simdrive/SimDrives.h"

namespace {

class CountingView : public TestView {
 public:
  void SetStatusText(const std::string& text) override { last = text; }
  void SetLabelText(LabelId, const std::string&) override { ++labels; }
  void AddChartPoint(SeriesId, double, const std::string&, uint32_t) override {}
  std::string last;
  long labels = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const std::string driveProfile = argc > 1 ? argv[1] : "cdrw-drive";
  const std::string discProfile = argc > 2 ? argv[2] : "cdr-errors-disc";

  // Only the simulated drive: the machine's device folders point at an empty folder.
  const auto empty = std::filesystem::temp_directory_path() /
                     ("brivel-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(empty);
  platform::SetDeviceFoldersForTesting(empty.string(), empty.string());
  platform::UseSimulatedTime(true);
  std::string error;
  if (!simdrive::AddDrive(driveProfile, discProfile, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  int status = 0;
  {
    AtapiDevice device(kTransportSpti);
    DriveEntry& e = device.drives[0];
    e.present = 1;
    std::memcpy(e.rootPath, "D:\\", 4);
    device.driveCount = 1;
    if (!device.SelectDrive(0)) {
      std::fprintf(stderr, "cannot select the simulated drive\n");
      status = 1;
    } else {
      const uint32_t endLba = device.CdCapacity();
      Dispatcher dispatcher;
      CountingView view;
      ErrorSampleList list;
      int32_t sampling = 0, errors = 0;
      BlerScanParams p;
      p.Device = &device;
      p.StartLba = 0;
      p.EndLba = endLba;
      p.Speed = 0;  // maximum
      p.pSamplingCount = &sampling;
      p.pErrorCount = &errors;
      p.lstCD = &list;
      p.View = &view;

      bool ended = false;
      const int64_t modelStart = platform::SimulatedNow();
      const auto wallStart = std::chrono::steady_clock::now();
      auto* thread = new BlerThread(dispatcher, &p);
      thread->SetOnTerminate([&](TestThread*) { ended = true; });
      thread->Resume();
      dispatcher.RunUntil([&] { return ended; });
      const double wall =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
      const double model = (platform::SimulatedNow() - modelStart) / 1e9;

      std::printf("drive %s, disc %s, LBA 0 to %u at maximum speed\n", driveProfile.c_str(),
                  discProfile.c_str(), endLba);
      std::printf("end text        : %s\n", view.last.c_str());
      std::printf("records         : %zu (samples %d, errors %d)\n", list.size(), sampling, errors);
      std::printf("modelled time   : %.1f s\n", model);
      std::printf("wall time       : %.3f s\n", wall);
      std::printf("wall per sample : %.1f us\n", list.empty() ? 0.0 : wall * 1e6 / list.size());
    }
  }
  simdrive::RemoveAllDrives();
  platform::SetDeviceFoldersForTesting("", "");
  std::filesystem::remove_all(empty);
  return status;
}
