// The worker thread of the ATER/ADER page: ATIP (CD) and ADIP (DVD) error scans.
//
// Execute asks the drive for the loaded disc and runs one scan:
//   CD                    ScanCdAtip    (the drive reads on; the scan follows its position)
//   DVD and later         ScanDvdAdip   (the same with 24-bit ADIP addresses)
//   CD, "Write" ticked    WriteScanCd   (writes test sectors and samples while writing)
//   DVD, "Write" ticked   WriteScanDvd  (the same; a DVD+RW or DVD-RW is formatted first)
//
// Each sample of a stretch of the disc becomes one record {position, errors, continuous
// errors, units counted} in lstAtip, appended on the main thread in the same hand-back
// that draws its realtime bars and shows its figures. A CD stretch counts 75 units (one
// second); a DVD reading says how many ADIP units it counted.
#pragma once

#include <cstdint>
#include <string>

#include "drive/HiTimer.h"
#include "engine/TestParams.h"
#include "engine/TestThread.h"

// The error percentage of an ATIP/ADIP reading: errors per 100 units counted; 0 for a
// reading that counted no units. The live figures, the realtime bars and the charts
// drawn after the scan all use it.
float AtipPercent(int32_t errors, int32_t total);

class AtipThread : public DriveTestThread<AtipScanParams> {
 public:
  // Created suspended with a copy of *params; the owner sets the end handler and then
  // calls Resume. The object deletes itself after the end handler has run.
  AtipThread(Dispatcher& dispatcher, const AtipScanParams* params);

 protected:
  void RunTest() override;

 private:
  // What the read and write scans of the two disc families differ in.
  struct Variant {
    bool dvd;
    int speedFamily;       // of SetSpeedX: 1 CD, 2 DVD
    int64_t readStep;      // sectors (ADIP addresses) between two read samples
    int64_t skipWindow;    // a reading this far past the last sample, or behind it, is a skip
    int64_t writeMax;      // a write sample is taken up to this far past the last one
    int64_t writeEndMargin;
  };
  static const Variant kCd;
  static const Variant kDvd;

  // How a scan ends: kDone at the end of the range ("Cancelled." after a stop), kFailed
  // with the failure kept, kUnformatted with "Disc is unformatted!".
  enum class ScanEnd { kDone, kFailed, kUnformatted };
  enum class PassEnd { kEnd, kNewPass, kFailed, kStopped };

  // ---- The scans
  void ScanCdAtip();
  void ScanDvdAdip();
  void WriteScanCd();
  void WriteScanDvd();
  // The skeleton the two read scans share.
  void ReadScan(const Variant& v);
  // The read scans' start-up up to the measurement mode. False when it ended the scan,
  // with *end.
  bool StartMeasurement(const Variant& v, ScanEnd* end);
  // The DVD write scan's start-up up to its first WRITE: spin-up, speed, the format a
  // rewritable disc needs, the start address and the write parameters. False when it
  // ended the scan, with *end; else *start is where writing begins.
  bool PrepareDvdWrite(int64_t* start, ScanEnd* end);
  // One pass of a read scan, from its first reading to the end of the range. last is the
  // position of the previous sample; it is kept across passes.
  PassEnd SamplePass(const Variant& v, int64_t& last);
  // The write loop both write scans share, from the first WRITE at start to the end of
  // the range, then the closing commands and the end text.
  void WriteAndSample(const Variant& v, int64_t start, int bodySum);

  // ---- Formatting (the shared quick formats of DvdFormat.h with this thread's stop
  // flag and status text)
  bool FormatDvdPlusRw();
  bool FormatDvdRw();

  // ---- Steps
  void ResetStats();
  // Maximum when Speed is 0, else the truncated multiple for the family.
  bool SetScanSpeed(int family);
  // DF A0 to an LBA: BCD minute, second and frame on a CD, the 24-bit address on a DVD.
  bool SeekAddress(const Variant& v, int64_t lba);
  // DF 82 page 9: the position, and on a CD its minute, second and frame.
  bool ReadPosition(const Variant& v, int64_t* position);
  // The CD scan's first readings: until the reported second is 2 or more, a read fails
  // or the scan is stopped.
  void WaitForStartPosition();
  // The speed figure, before each sample.
  void UpdateSpeed(int64_t position);
  // DF 82 page 5 into errors, continuous and sampleTotal, then DF 98 for the next one.
  bool ReadCounts(const Variant& v);
  // Appends the sample at position on the main thread, with its realtime bars (labelled
  // label) and its figures.
  void AddSample(const std::string& label);
  // The end of the range is reached at position: EndLba <= position + margin, unsigned.
  bool ReachesEnd(int64_t position, int64_t margin) const;
  // Keeps what became of the failing command (TestFailureText) for the end of the scan.
  ScanEnd Fail();
  // Keeps text as the failure the scan ends with.
  ScanEnd FailWith(const std::string& text);
  // A write scan's start address could not be had: the query's failure, else "No
  // writable space left on the disc." (a finalised or full disc).
  ScanEnd NoWritableAddress();
  // "Cancelled." after a stop (also one that ended the format), the kept failure text
  // after a failure, "Done." at the end of the range, "Disc is unformatted!" for
  // kUnformatted.
  void ShowEndText(ScanEnd end);
  // Main thread, after each sample: totals, averages, progress and the labels.
  void SyncStats();

  // The figures of the running scan (ResetStats clears them all).
  int32_t errors_ = 0;
  int32_t continuous_ = 0;
  float avgErrors_ = 0, avgContinuous_ = 0;
  int32_t totalErrors_ = 0, totalContinuous_ = 0;
  float percent_ = 0;
  int32_t sampleTotal_ = 0;
  float speedKBs_ = 0;
  float progress_ = 0;
  int32_t position_ = 0;
  int32_t minute_ = 0, second_ = 0, frame_ = 0;

  HiTimer watch_;             // since the speed reference was taken
  int64_t reference_ = 0;     // position of the last speed figure
  bool listHoldsSample_ = false;  // read on the main thread in each hand-back
  std::string failure_;       // text of the command that ended the scan
};
