// Transfer-rate burst series over whole discs against the simulated drive, on the
// simulated clock: the read series on a recorded CD-R and DVD+R, the write series on
// blank ones, laid out as the transfer-rate tests lay them (a burst every minute of CD
// or every 25 MiB of DVD, plain transfers in between). Prints the figures of each series
// and the wall time it took.
//
// Usage: bursts_bench [drive profile]   (default dvd-writer)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "drive/AtapiDevice.h"
#include "platform/Clock.h"
#include "simdrive/SimDrives.h"

namespace {

struct Point {
  uint32_t lba;
  double kbs;
};

struct Family {
  const char* name;
  int k;             // sectors per command
  uint32_t n;        // commands per burst
  int between;       // plain commands between bursts
  double oneX;       // KB/s at 1X
  PatternLayout layout;
};
const Family kCd{"CD", 25, 30, 150, 150.0, kPatternCd};
const Family kDvd{"DVD", 32, 60, 340, 1385000.0 / 1024, kPatternDvd};

std::unique_ptr<AtapiDevice> Open(const std::string& drive, const std::string& disc) {
  simdrive::RemoveAllDrives();
  std::string error;
  if (!simdrive::AddDrive(drive, disc, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return nullptr;
  }
  auto device = std::make_unique<AtapiDevice>(kTransportSpti);
  DriveEntry& e = device->drives[0];
  std::memset(&e, 0, sizeof e);
  e.present = 1;
  std::memcpy(e.rootPath, "D:\\", 4);
  device->driveCount = 1;
  if (!device->SelectDrive(0)) return nullptr;
  device->SetCdSpeed(0, 0xFFFF, 0xFFFF);
  return device;
}

// The read series: plain reads from LBA 0, a burst after every `between` of them, until
// a read fails at the end of the disc.
std::vector<Point> ReadSeries(AtapiDevice& d, const Family& f) {
  std::vector<Point> points;
  const uint16_t k = static_cast<uint16_t>(f.k);
  points.push_back({static_cast<uint32_t>(k), static_cast<double>(d.MeasureReadRate(k, f.n, k))});
  uint32_t pos = 0;
  for (int i = 0;;) {
    if (!d.Read10(false, pos, k)) break;
    pos += k;
    if (++i == f.between) {
      const double rate = static_cast<double>(d.MeasureReadRate(pos, f.n, k));
      if (rate == 0) break;
      points.push_back({pos, rate});
      pos += f.n * k;
      i = 0;
    }
  }
  return points;
}

// The write series: the pattern renumbered before every write, a burst after every
// `between` plain writes, until the disc is full. Busy refusals are sent again.
std::vector<Point> WriteSeries(AtapiDevice& d, const Family& f) {
  std::vector<Point> points;
  const int k = f.k;
  const int sum = d.FillWritePattern(f.layout, -1, k, 0, true, true);
  int pos = 0;
  auto write = [&] {
    d.FillWritePattern(f.layout, sum, k, pos, false, false);
    while (!d.Write10(false, static_cast<uint32_t>(pos), static_cast<uint16_t>(k), 2048))
      if (!d.SenseIs(0x02, 0x04, 0x08) && !d.SenseIs(0x02, 0x04, 0x07)) return false;
    pos += k;
    return true;
  };
  for (int i = 0; i < f.between / 5; ++i)
    if (!write()) return points;  // warm-up
  for (int i = f.between / 5 * 2;;) {
    if (i == f.between) {
      const double rate = static_cast<double>(d.MeasureWriteRate(f.layout, pos, f.n, static_cast<uint8_t>(k), true, sum));
      if (rate == 0) break;
      points.push_back({static_cast<uint32_t>(pos), rate});
      pos += static_cast<int>(f.n) * k;
      i = 0;
    }
    if (!write()) break;
    ++i;
  }
  return points;
}

void Print(const char* what, const Family& f, const std::vector<Point>& points, double simSeconds,
           double wallSeconds) {
  double lo = 1e300, hi = 0, sum = 0;
  for (const Point& p : points) {
    lo = std::min(lo, p.kbs);
    hi = std::max(hi, p.kbs);
    sum += p.kbs;
  }
  const double avg = points.empty() ? 0 : sum / points.size();
  std::printf("%-16s %4zu bursts  KB/s min %8.1f avg %8.1f max %8.1f  (%5.2fX .. %5.2fX)"
              "  simulated %7.1f s  wall %6.2f s\n",
              what, points.size(), points.empty() ? 0 : lo, avg, hi,
              points.empty() ? 0 : lo / f.oneX, hi / f.oneX, simSeconds, wallSeconds);
  const size_t step = std::max<size_t>(1, points.size() / 8);
  for (size_t i = 0; i < points.size(); i += step)
    std::printf("    LBA %8u  %8.1f KB/s  %5.2fX\n", points[i].lba, points[i].kbs,
                points[i].kbs / f.oneX);
}

bool Run(const std::string& drive, const char* what, const char* disc, const Family& f, bool write) {
  auto device = Open(drive, disc);
  if (!device) return false;
  const int64_t simStart = platform::SimulatedNow();
  const auto wallStart = std::chrono::steady_clock::now();
  const std::vector<Point> points = write ? WriteSeries(*device, f) : ReadSeries(*device, f);
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  Print(what, f, points, (platform::SimulatedNow() - simStart) / 1e9, wall);
  return !points.empty();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string drive = argc > 1 ? argv[1] : "dvd-writer";
  platform::UseSimulatedTime(true);
  platform::AdvanceSimulatedTime(1'000'000);
  const auto start = std::chrono::steady_clock::now();
  std::printf("drive profile %s\n", drive.c_str());
  bool ok = Run(drive, "CD-R read", "cdr-disc", kCd, false);
  ok = Run(drive, "CD-R write", "cdr-blank", kCd, true) && ok;
  ok = Run(drive, "DVD+R read", "dvdplusr-disc", kDvd, false) && ok;
  ok = Run(drive, "DVD+R write", "dvdplusr-blank", kDvd, true) && ok;
  std::printf("wall time in all: %.2f s\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  simdrive::RemoveAllDrives();
  return ok ? 0 : 1;
}
