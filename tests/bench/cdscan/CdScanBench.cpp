// Whole error-rate scans on the simulated drive, in modelled time, through the headless
// dispatcher: an 80-minute CD (C1/C2), a full DVD+R DL (PI/PIF per ECC block, with the
// layer jump) and a full BD-50 (LDC/BIS per cluster). For each it prints the wall time,
// the samples and the wall time per sample, and the modelled time the scan took.
//
//   cdscan_bench [--aspi] [--real-clock] [cd-drive-profile [cd-disc-profile]]
//
// --aspi sends the commands through the ASPI manager module (the program's default
// transport) instead of SPTI; --real-clock runs the simulated drive on the real clock,
// as the program does when a user tries it without hardware (the drive answers at once
// then, so the modelled time is not shown).
#include <cstdio>
#include <string>
#include <vector>

#include "../SimBench.h"
#include "engine/BlerThread.h"

namespace {

enum class Family { kCd, kDvd, kBd };

// One whole scan of the disc on the drive object, and its figures.
void ScanAndShow(const char* title, const std::string& driveProfile, const std::string& discProfile,
                 Family family, TransportMode mode, AtapiDevice& device,
                 const simdrive::SimDrive& drive) {
  const uint32_t endLba = family == Family::kCd ? device.CdCapacity() : device.DiscCapacity();
  bench::EndTextView view;
  bench::WholeDiscBlerScan scan(device, family != Family::kCd, endLba, view);

  const uint32_t commandsBefore = drive.CommandCount();
  const bench::RunTimes times = bench::RunToEnd<BlerThread>(scan.params);
  const uint32_t commands = drive.CommandCount() - commandsBefore;
  const bool modelled = platform::SimulatedTimeActive();

  const double samples = scan.Samples();
  std::printf("%s: drive %s, disc %s, LBA 0 to %u at maximum speed, %s, %s clock\n", title,
              driveProfile.c_str(), discProfile.c_str(), endLba,
              mode == kTransportAspi ? "ASPI" : "SPTI", modelled ? "simulated" : "real");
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
  if (modelled) std::printf("  modelled time   : %.1f s\n", times.model);
  std::printf("  wall time       : %.3f s\n", times.wall);
  std::printf("  wall per sample : %.2f us\n", samples > 0 ? times.wall * 1e6 / samples : 0.0);
  std::printf("  commands        : %u, %.2f us wall each\n", commands,
              commands > 0 ? times.wall * 1e6 / commands : 0.0);
}

// One whole scan of the disc in a fresh simulated drive. False when the drive cannot be set up.
bool RunScan(const char* title, const std::string& driveProfile, const std::string& discProfile,
             Family family, TransportMode mode) {
  return bench::WithSimulatedDrive(
      driveProfile, discProfile,
      [&](AtapiDevice& device, const simdrive::SimDrive& drive) {
        ScanAndShow(title, driveProfile, discProfile, family, mode, device, drive);
      },
      mode);
}

}  // namespace

int main(int argc, char** argv) {
  TransportMode mode = kTransportSpti;
  bool realClock = false;
  std::vector<std::string> profiles;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--aspi")
      mode = kTransportAspi;
    else if (arg == "--real-clock")
      realClock = true;
    else
      profiles.push_back(arg);
  }
  const std::string cdDrive = profiles.size() > 0 ? profiles[0] : "cdrw-drive";
  const std::string cdDisc = profiles.size() > 1 ? profiles[1] : "cdr-errors-disc";

  const bench::SimulatedDrivesOnly simulated(!realClock);

  const bool ok = RunScan("CD", cdDrive, cdDisc, Family::kCd, mode) &&
                  RunScan("DVD+R DL", "dvd-writer", "dvdplusr-dl-errors-disc", Family::kDvd, mode) &&
                  RunScan("BD-50", "bd-writer", "bdr-dl-errors-disc", Family::kBd, mode);
  return ok ? 0 : 1;
}
