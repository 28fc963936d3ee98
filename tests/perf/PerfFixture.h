// A run of the Performance page on one simulated drive, through the headless dispatcher,
// with a view that records what the run shows, on a fixed calendar time so that the
// random seek targets repeat.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "../cdscan/ScanFixture.h"
#include "engine/PerfThread.h"
#include "platform/Clock.h"
#include "platform/Random.h"

// The Performance page's labels by name, as the events list them.
inline std::string PerfLabelName(LabelId label) {
  switch (label) {
    case LabelId::lblProgress2: return "progress";
    case LabelId::lblTxStart: return "start";
    case LabelId::lblTxCur: return "cur";
    case LabelId::lblTxEnd: return "end";
    case LabelId::lblTxAvg: return "avg";
    case LabelId::lblRandMax: return "randMax";
    case LabelId::lblRandAvg: return "randAvg";
    case LabelId::lbl13Max: return "thirdMax";
    case LabelId::lbl13Avg: return "thirdAvg";
    case LabelId::lblFullMax: return "fullMax";
    case LabelId::lblFullAvg: return "fullAvg";
    case LabelId::lblLTLMax: return "ltlMax";
    case LabelId::lblLTLAvg: return "ltlAvg";
    default: return "other page";
  }
}

// Records every status text, label text and chart point in the order shown.
class PerfView : public StatusRecorder {
 public:
  void SetStatusText(const std::string& text) override {
    events.push_back("S:" + text);
    StatusRecorder::SetStatusText(text);
  }
  void SetLabelText(LabelId label, const std::string& text) override {
    labels[label] = text;
    history[label].push_back(text);
    events.push_back(PerfLabelName(label));
    if (onLabel) onLabel(label, text);
  }
  void AddChartPoint(SeriesId series, double value, const std::string& label,
                     uint32_t colour) override {
    points.push_back({series, value, label, colour, labels[LabelId::lblTxAvg]});
    events.push_back("point");
    if (onPoint) onPoint();
  }

  // The events with each run of progress texts as one "progress".
  std::vector<std::string> Collapsed() const {
    std::vector<std::string> out;
    for (const auto& e : events)
      if (e != "progress" || out.empty() || out.back() != "progress") out.push_back(e);
    return out;
  }
  // The texts a label was given, in order; empty when never written.
  std::vector<std::string> Texts(LabelId label) const {
    auto it = history.find(label);
    return it == history.end() ? std::vector<std::string>{} : it->second;
  }

  struct Point {
    SeriesId series;
    double value;
    std::string label;
    uint32_t colour;
    std::string avgShown;  // lblTxAvg as it stood when the point was added
  };
  std::vector<std::string> events;
  std::map<LabelId, std::string> labels;
  std::map<LabelId, std::vector<std::string>> history;
  std::vector<Point> points;
  // Main thread, inside the hand-back (onStatus too).
  std::function<void(LabelId, const std::string&)> onLabel;
  std::function<void()> onPoint;
};

class PerfRun : public CdScan {
 protected:
  // The calendar time the random seek targets are seeded from.
  static constexpr int64_t kSeedTime = 1'700'000'000;

  void SetUp() override {
    CdScan::SetUp();
    platform::SetCalendarTimeForTesting(kSeedTime);
  }
  void TearDown() override {
    platform::SetCalendarTimeForTesting(0);
    CdScan::TearDown();
  }

  PerfTestParams PerfParams(int32_t mode, uint32_t startLba, uint32_t endLba, bool write = false) {
    PerfTestParams p;
    p.Device = device.get();
    p.WriteTest = write ? 1 : 0;
    p.Mode = mode;
    p.StartLba = startLba;
    p.EndLba = endLba;
    p.PerfColor = 0xFF0000;
    p.View = &perfView;
    return p;
  }

  // Starts the run and serves the hand-backs until its end handler has run.
  void RunPerf(PerfTestParams p) { RunThread(perf, p); }
  void RunPerf(int32_t mode, uint32_t startLba, uint32_t endLba, bool write = false) {
    RunPerf(PerfParams(mode, startLba, endLba, write));
  }

  // The LBA of the latest logged command of an opcode.
  uint32_t LastLba(uint8_t opcode) const {
    const auto lbas = Lbas(opcode);
    return lbas.empty() ? 0 : lbas.back();
  }

  PerfView perfView;
  PerfThread* perf = nullptr;  // valid while RunPerf runs
};

// Prints a table case as its name in a failure message. A test file's namespace takes
// it in with `using perfcases::PrintTo;`.
namespace perfcases {
template <typename Case>
  requires requires(const Case& c) { c.name; }
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}
}  // namespace perfcases

