// Whole error-rate scans on the simulated drive, in modelled time, through the headless
// dispatcher: an 80-minute CD (C1/C2), a full DVD+R DL (PI/PIF per ECC block, with the
// layer jump) and a full BD-50 (LDC/BIS per cluster). For each it prints the wall time,
// the samples and the wall time per sample, and the modelled time the scan took.
//
//   cdscan_bench [cd-drive-profile [cd-disc-profile]]
#include <cstdio>
#include <string>

#include "../SimBench.h"
#include "engine/BlerThread.h"

namespace {

enum class Family { kCd, kDvd, kBd };

// One whole scan of the disc on the drive object, and its figures.
void ScanAndShow(const char* title, const std::string& driveProfile, const std::string& discProfile,
                 Family family, AtapiDevice& device) {
  const uint32_t endLba = family == Family::kCd ? device.CdCapacity() : device.DiscCapacity();
  bench::EndTextView view;
  bench::WholeDiscBlerScan scan(device, family != Family::kCd, endLba, view);

  const bench::RunTimes times = bench::RunToEnd<BlerThread>(scan.params);

  const double samples = scan.Samples();
  std::printf("%s: drive %s, disc %s, LBA 0 to %u at maximum speed\n", title,
              driveProfile.c_str(), discProfile.c_str(), endLba);
  std::printf("  end text        : %s\n", view.last.c_str());
  switch (family) {
    case Family::kCd:
      std::printf("  records         : %zu (samples %d, errors %d)\n", scan.cd.size(), scan.sampling,
                  scan.errors);
      break;
    case Family::kDvd:
      std::printf("  records         : PI %zu, PIF %zu (samples %d, errors %d)\n", scan.pi.size(),
                  scan.pif.size(), scan.sampling, scan.errors);
      break;
    case Family::kBd:
      std::printf("  records         : %zu (samples %d, errors %d)\n", scan.bd.size(), scan.sampling,
                  scan.errors);
      break;
  }
  std::printf("  modelled time   : %.1f s\n", times.model);
  std::printf("  wall time       : %.3f s\n", times.wall);
  std::printf("  wall per sample : %.2f us\n", samples > 0 ? times.wall * 1e6 / samples : 0.0);
}

// One whole scan of the disc in a fresh simulated drive. False when the drive cannot be set up.
bool RunScan(const char* title, const std::string& driveProfile, const std::string& discProfile,
             Family family) {
  return bench::WithSimulatedDrive(driveProfile, discProfile, [&](AtapiDevice& device) {
    ScanAndShow(title, driveProfile, discProfile, family, device);
  });
}

}  // namespace

int main(int argc, char** argv) {
  const std::string cdDrive = argc > 1 ? argv[1] : "cdrw-drive";
  const std::string cdDisc = argc > 2 ? argv[2] : "cdr-errors-disc";

  const bench::SimulatedDrivesOnly simulated;

  const bool ok = RunScan("CD", cdDrive, cdDisc, Family::kCd) &&
                  RunScan("DVD+R DL", "dvd-writer", "dvdplusr-dl-errors-disc", Family::kDvd) &&
                  RunScan("BD-50", "bd-writer", "bdr-dl-errors-disc", Family::kBd);
  return ok ? 0 : 1;
}
