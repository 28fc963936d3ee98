// An ATIP/ADIP error scan on one simulated drive, run to its end through the headless
// dispatcher, with a view that records what the scan shows.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "../cdscan/ScanFixture.h"
#include "engine/AtipThread.h"

// Records the status texts in order, the latest text of every label, every chart bar,
// and for every sample the figures shown with it.
class AtipView : public StatusRecorder {
 public:
  explicit AtipView(const AtipSampleList* list) : list_(list) {}

  void SetLabelText(LabelId label, const std::string& text) override {
    labels[label] = text;
    // The progress label is the last one a sample's figures write.
    if (label == LabelId::lblProgress1) {
      shown.push_back(labels);
      if (onSample) onSample();
    }
  }
  void AddChartPoint(SeriesId series, double value, const std::string& label,
                     uint32_t colour) override {
    bars.push_back({series, value, label, colour, list_ ? list_->size() : 0});
  }

  struct Bar {
    SeriesId series;
    double value;
    std::string label;
    uint32_t colour;
    size_t records;  // in the list when the bar was drawn
  };
  std::map<LabelId, std::string> labels;
  std::vector<std::map<LabelId, std::string>> shown;  // the labels after each sample
  std::vector<Bar> bars;
  std::function<void()> onSample;  // main thread, after each sample

 private:
  const AtipSampleList* list_;
};

class AtipScan : public CdScan {
 protected:
  // A scan of the range into the ATIP list, shown in the recording view.
  AtipScanParams AtipParams(uint32_t startLba, uint32_t endLba, float speed, bool write = false) {
    AtipScanParams p;
    p.Device = device.get();
    p.WriteScan = write ? 1 : 0;
    p.StartLba = startLba;
    p.EndLba = endLba;
    p.Speed = speed;
    p.lstAtip = &samples;
    p.Atip1Color = 0x0000FF;
    p.Atip2Color = 0x00FF00;
    p.AtipErrorColor = 0xFF0000;
    p.View = &atipView;
    return p;
  }

  // Starts the scan and runs the hand-backs until its end handler has run.
  void RunAtip(AtipScanParams p) { RunThread(atip, p); }
  void RunAtip(uint32_t startLba, uint32_t endLba, float speed, bool write = false) {
    RunAtip(AtipParams(startLba, endLba, speed, write));
  }

  // The DF sub-commands with their first parameter, in the order sent.
  std::vector<std::pair<uint8_t, uint8_t>> DfCommands() const {
    std::vector<std::pair<uint8_t, uint8_t>> out;
    for (const auto& e : Sent(0xDF)) out.push_back({e.cdb[1], e.cdb[2]});
    return out;
  }

  AtipSampleList samples;
  AtipView atipView{&samples};
  AtipThread* atip = nullptr;  // valid while RunAtip runs
};
