// The contract between the main window and the test threads: the parameter blocks the
// window fills for one test, and the result records a test produces.
#pragma once

#include <cstdint>
#include <vector>

class AtapiDevice;
class TestView;

// A sample without a measurement carries this in its value fields.
inline constexpr int32_t SAMPLE_UNREADABLE = 2147483647;

// C1/C2 of a CD, PI/PIF of a DVD, LDC/BIS of a BD.
struct ErrorSample {
  int32_t Lba = 0;
  int32_t Value1 = 0;
  int32_t Value2 = 0;
};

// PI or PIF of a DVD scan whose PI and PIF windows differ.
struct SplitErrorSample {
  int32_t Lba = 0;
  int32_t Value = 0;
};

// One ATIP/ADIP error reading.
struct AtipSample {
  int32_t Lba = 0;
  int32_t Errors = 0;
  int32_t Continuous = 0;
  int32_t Total = 0;
};

// Result lists; the main window owns them, a test appends on the main thread.
using ErrorSampleList = std::vector<ErrorSample>;
using SplitErrorSampleList = std::vector<SplitErrorSample>;
using AtipSampleList = std::vector<AtipSample>;

// Which performance tests a run contains.
enum PerfTestMode : int32_t {
  ptmStartTest = 0,  // transfer rate, then full-stroke, 1/3-stroke and random seeks
  ptm13Seek = 2,
  ptmRandSeek = 4,
  ptmFullSeek = 6,
  ptmLTLSeek = 8,
  ptmTxRate = 9,
  ptmSeekTest = 11,  // full-stroke, 1/3-stroke, random and layer-to-layer seeks
};

// Error-rate scan (BLER page). The labels and series a scan writes are fixed per page
// (see TestView), so the block carries the view instead of the controls.
struct BlerScanParams {
  AtapiDevice* Device = nullptr;
  uint8_t IsDvd = 0;          // MediaType above 15; read back for export
  uint8_t RealtimeChart = 0;  // always 0: error-rate scans draw after the run
  uint32_t StartLba = 0;
  uint32_t EndLba = 0;
  int32_t* pSamplingCount = nullptr;  // advanced per valid reading
  int32_t* pErrorCount = nullptr;     // advanced per skipped reading
  float Speed = 0;                    // in multiples of 1X; 0 = maximum
  int16_t PiSum = 0;
  int16_t PiSum2 = 0;
  int16_t PifSum = 0;
  ErrorSampleList* lstCD = nullptr;
  ErrorSampleList* lstDvdPiPif = nullptr;
  SplitErrorSampleList* lstDvdPi = nullptr;
  SplitErrorSampleList* lstDvdPif = nullptr;
  ErrorSampleList* lstBD = nullptr;
  uint32_t Bler1Color = 0;
  uint32_t Bler2Color = 0;
  uint32_t BlerErrorColor = 0;
  TestView* View = nullptr;  // status bar, labels and chart points
  uint8_t MediaType = 0;     // read at Start; read back after the test
};

// ATIP/ADIP error scan (ATER/ADER page).
struct AtipScanParams {
  AtapiDevice* Device = nullptr;
  uint8_t IsDvd = 0;
  uint8_t RealtimeChart = 0;
  uint8_t WriteScan = 0;
  uint32_t StartLba = 0;
  uint32_t EndLba = 0;
  float Speed = 0;
  AtipSampleList* lstAtip = nullptr;
  uint32_t Atip1Color = 0;
  uint32_t Atip2Color = 0;
  uint32_t AtipErrorColor = 0;
  TestView* View = nullptr;
};

// Transfer-rate and seek tests (Performance page).
struct PerfTestParams {
  AtapiDevice* Device = nullptr;
  uint8_t IsDvd = 0;
  uint8_t WriteTest = 0;
  uint8_t Simulation = 0;
  int32_t Mode = ptmStartTest;  // PerfTestMode
  uint32_t StartLba = 0;
  uint32_t EndLba = 0;          // already lowered to a multiple of 32, minus 32
  uint32_t PerfColor = 0xFF0000;
  TestView* View = nullptr;
};
