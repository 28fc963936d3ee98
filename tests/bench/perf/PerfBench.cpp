// Whole runs of the Performance page on the simulated drive, in modelled time, through
// the headless dispatcher: the full run (transfer rate, spin-up, full-stroke, one-third
// stroke and random seeks) reading a CD-R and a DVD+R DL, the full run writing a blank
// CD-R and the rest of the DVD+R DL, and the layer jump on the DVD+R DL. For each it
// prints the figures the page shows, the modelled time and the wall time. The random
// targets come from a fixed seed.
//
//   perf_bench
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "../SimBench.h"
#include "engine/PerfThread.h"
#include "engine/TestView.h"

namespace {

class FigureView : public TestView {
 public:
  void SetStatusText(const std::string& text) override { statuses.push_back(text); }
  void SetLabelText(LabelId label, const std::string& text) override { labels[label] = text; }
  void AddChartPoint(SeriesId, double value, const std::string& label, uint32_t) override {
    points.push_back(value);
    lastLabel = label;
  }
  std::vector<std::string> statuses;
  std::map<LabelId, std::string> labels;
  std::vector<double> points;
  std::string lastLabel;
};

struct Run {
  const char* title;
  const char* drive;
  const char* disc;
  int32_t mode;
  bool write;
};

std::string Joined(const std::vector<std::string>& texts) {
  std::string out;
  for (const auto& t : texts) out += (out.empty() ? "" : " | ") + t;
  return out;
}

// One run on the drive object, and its figures.
void RunAndShow(const Run& r, AtapiDevice& device) {
  // The range the page would test: the recorded track, or what a blank disc holds;
  // lowered to a multiple of 32 and by 32 more, as the window passes it.
  const bool dvd = device.GetMediaType() > 15;
  uint32_t end = r.write ? (dvd ? device.DiscCapacity() : device.CdCapacity())
                         : device.TrackStart(1) + device.TrackSize(1);
  end = end - end % 32 - 32;
  FigureView view;
  PerfTestParams p;
  p.Device = &device;
  p.IsDvd = dvd;
  p.WriteTest = r.write;
  p.Mode = r.mode;
  p.StartLba = 0;
  p.EndLba = end;
  p.View = &view;
  const bench::RunTimes times = bench::RunToEnd<PerfThread>(p);

  auto label = [&](LabelId id) {
    auto it = view.labels.find(id);
    return it == view.labels.end() ? std::string("-") : it->second;
  };
  std::printf("%s: drive %s, disc %s, mode %d%s, EndLba %u\n", r.title, r.drive, r.disc, r.mode,
              r.write ? ", write" : "", end);
  std::printf("  status texts    : %s\n", Joined(view.statuses).c_str());
  if (!view.points.empty()) {
    const auto [lo, hi] = std::minmax_element(view.points.begin(), view.points.end());
    std::printf("  transfer rate   : start %s X, end %s X, avg %s X; %zu points (last \"%s\"), "
                "%.1f-%.1f X\n",
                label(LabelId::lblTxStart).c_str(), label(LabelId::lblTxEnd).c_str(),
                label(LabelId::lblTxAvg).c_str(), view.points.size(), view.lastLabel.c_str(),
                *lo, *hi);
  }
  const std::pair<const char*, std::pair<LabelId, LabelId>> seeks[] = {
      {"full stroke", {LabelId::lblFullMax, LabelId::lblFullAvg}},
      {"1/3 stroke", {LabelId::lbl13Max, LabelId::lbl13Avg}},
      {"random", {LabelId::lblRandMax, LabelId::lblRandAvg}},
      {"layer jump", {LabelId::lblLTLMax, LabelId::lblLTLAvg}},
  };
  for (const auto& [name, ids] : seeks) {
    if (!view.labels.count(ids.first) || label(ids.first) == "0.0") continue;
    std::printf("  %-16s: max %s ms, avg %s ms\n", name, label(ids.first).c_str(),
                label(ids.second).c_str());
  }
  std::printf("  modelled time   : %.1f s\n", times.model);
  std::printf("  wall time       : %.3f s\n", times.wall);
}

// One run in a fresh simulated drive. False when the drive cannot be set up.
bool RunOne(const Run& r) {
  return bench::WithSimulatedDrive(
      r.drive, r.disc, [&r](AtapiDevice& device, const simdrive::SimDrive&) { RunAndShow(r, device); });
}

}  // namespace

int main() {
  const bench::SimulatedDrivesOnly simulated;
  // The random and layer-jump seeks draw from a generator seeded with the calendar time:
  // a fixed one gives the same figures on every run.
  platform::SetCalendarTimeForTesting(1'700'000'000);

  const Run runs[] = {
      {"CD-R full run", "cdrw-drive", "cdr-disc", ptmStartTest, false},
      {"DVD+R DL full run", "dvd-writer", "dvdplusr-dl", ptmStartTest, false},
      {"DVD+R DL layer jump", "dvd-writer", "dvdplusr-dl", ptmLTLSeek, false},
      {"CD-R full run, writing", "cdrw-drive", "cdr-blank", ptmStartTest, true},
      {"DVD+R DL full run, writing", "dvd-writer", "dvdplusr-dl", ptmStartTest, true},
  };
  const auto wallStart = std::chrono::steady_clock::now();
  bool ok = true;
  for (const Run& r : runs) ok = ok && RunOne(r);
  std::printf("all runs: %.3f s wall\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count());
  return ok ? 0 : 1;
}
