// What a running test may reach of the main window. Every call happens on the main
// thread, inside a hand-back of the test thread; the engine formats every figure
// itself, so the view only shows text.
#pragma once

#include <cstdint>
#include <string>

// The status labels that tests write, named after the window's controls. The digit at
// the end is the page: 0 BLER, 1 ATER/ADER, 2 Performance.
enum class LabelId {
  // BLER page
  lblCurC10, lblCurC20, lblAvgC10, lblAvgC20, lblTotC10, lblTotC20,
  lblCurPos0, lblCurSpeedX0, lblCurSpeedKB0, lblProgress0, lblSampling0, lblErrors0,
  // ATER/ADER page
  lblCurC11, lblCurC21, lblAvgC11, lblAvgC21, lblTotC11, lblTotC21,
  lblCurPos1, lblCurSpeedX1, lblCurSpeedKB1, lblProgress1,
  // Performance page
  lblProgress2, lblTxStart, lblTxCur, lblTxEnd, lblTxAvg, lblRandMax, lblRandAvg,
  lbl13Max, lbl13Avg, lblFullMax, lblFullAvg, lblLTLMax, lblLTLAvg,
};

// The chart series that tests draw into while they run.
enum class SeriesId { BLERSeries1, BLERSeries2, ATIPSeries1, ATIPSeries2, PERFSeries };

class TestView {
 public:
  virtual ~TestView() = default;
  // Panel 0 of the status bar: the test's activity text.
  virtual void SetStatusText(const std::string& text) = 0;
  virtual void SetLabelText(LabelId label, const std::string& text) = 0;
  // One point of a series: its value, its bottom-axis label and its colour (0x00BBGGRR).
  virtual void AddChartPoint(SeriesId series, double value, const std::string& label,
                             uint32_t colour) = 0;
};
