// The worker thread of the BLER page: error-rate scans of CDs, DVDs and BDs.
//
// Execute asks the drive for the loaded disc and the drive kind and runs one scan:
//   BD disc                          ScanBd
//   DVD disc, one layer              ScanDvdSingleLayer
//   DVD disc, other layer counts     ScanDvdDualLayer
//   CD in a DVD-ROM drive            ScanCdOnDvdRom (the drive's block-error counters)
//   CD in any other drive            ScanCd (the drive's C1/C2 measurement mode)
//
// A CD scan makes one record per 75-sector sample in the list lstCD: {LBA, C1, C2},
// SAMPLE_UNREADABLE in both values for a sample that could not be measured, and 0/0
// for the sectors of a gap between sessions. Each record is appended on the main
// thread in the same hand-back that shows the figures it changes.
//
// The DVD scans read PI and PIF per 16-sector ECC block and sum them over windows of
// PiSum (PI) and PifSum (PIF) blocks: one list {LBA, PI, PIF} when the two windows are
// equal, else a PI list and a PIF list. The BD scan records LDC and BIS per 32-sector
// cluster. Their labels refresh less often as the drive reads faster.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "drive/HiTimer.h"
#include "engine/TestParams.h"
#include "engine/TestThread.h"

// One session of a multi-session disc. Minutes, seconds and frames are those of the
// LBA plus 150 frames.
struct SessionEntry {
  int32_t StartMin = 0;
  int32_t StartSec = 0;
  int32_t StartFrame = 0;
  int32_t StartLba = 0;
  int32_t EndMin = 0;
  int32_t EndSec = 0;
  int32_t EndFrame = 0;
  int32_t EndLba = 0;
};

// The figures of the running scan.
struct ScanStats {
  int32_t CurLdc = 0, CurBis = 0;
  float AvgLdc = 0, AvgBis = 0;
  int32_t TotLdc = 0, TotBis = 0;
  int32_t CurC1 = 0, CurC2 = 0;
  float AvgC1 = 0, AvgC2 = 0;
  int32_t TotC1 = 0, TotC2 = 0;
  int32_t CurPi = 0, CurPif = 0;
  float AvgPi = 0, AvgPif = 0;
  int32_t TotPi = 0, TotPif = 0;
  float Speed = 0;     // KB/s over the last speed period
  float Progress = 0;  // per cent of the range
  int32_t Position = 0;
  int32_t Minute = 0, Second = 0, Frame = 0;  // of Position + 150 frames
  // Label refresh of the DVD and BD figures: combined, PI, PIF.
  std::array<int32_t, 3> RefreshCount{};
  std::array<int32_t, 3> RefreshInterval{};
};

class BlerThread : public DriveTestThread<BlerScanParams> {
 public:
  static constexpr int kMaxSessions = 100;
  // How often the skip of a CD sample tries a seek that keeps failing before the scan
  // gives up with what became of that seek.
  static constexpr int kSkipSeekTries = 10;

  // Created suspended with a copy of *params; the owner sets the end handler and then
  // calls Resume. The object deletes itself after the end handler has run.
  BlerThread(Dispatcher& dispatcher, const BlerScanParams* params);

 protected:
  void RunTest() override;

 private:
  // kDone: the pass reached the end of the range at a reading; kSkippedToEnd: at a skip
  // or re-seek, which also ends the scan when the pass made no record (running the
  // pass again would only skip the same unreadable sectors); kDataEnd: the readings
  // reached the end of the disc's data before the end of the range (the range then ends
  // at the last record, and the pass is not run again).
  enum class ScanEnd { kDone, kSkippedToEnd, kDataEnd, kStopped, kFailed };
  // Passes a CD scan runs while none of them makes a record.
  static constexpr int kMaxPasses = 3;

  // ---- The scans
  void ScanCd();
  void ScanCdOnDvdRom();
  void ScanDvdSingleLayer();
  void ScanDvdDualLayer();
  void ScanBd();

  // The start-up of ScanCd up to the measurement mode. False when it ended the scan,
  // with *end: kStopped after a stop, kFailed (the failure kept) when a command failed;
  // *measuring tells whether the drive entered the measurement mode.
  bool StartCdMeasurement(bool* measuring, ScanEnd* end);
  // One pass of each CD scan: from the seek to the start up to the end of the range.
  // kDone means the pass reached its end at a reading (it is run again while no record
  // exists).
  ScanEnd CdMeasurePass();
  ScanEnd CdBlockErrorPass();

  // ---- Shared steps
  void ResetStats();
  // Maximum when Speed is 0, else the truncated multiple for the family (1 CD, 2 DVD).
  bool SetScanSpeed(int family);
  // SEEK(10) on DVD/BD discs and in DVD-ROM drives; else the vendor MSF seek series.
  // False at the first seek that fails, except that the seek from beyond the target
  // may be refused as out of range (the disc ends there).
  bool SeekLba(uint32_t lba);
  // Keeps what became of the failing command (TestFailureText: its sense, a time-out,
  // a status, a transport failure, a measurement the drive does not know) for the end
  // of the scan.
  ScanEnd Fail();
  // Keeps text as the failure the scan ends with.
  ScanEnd FailWith(const std::string& text);
  // The last command found the drive not ready (the tray opened) or reported a unit
  // attention (the disc changed, the drive was reset): the scan cannot go on.
  bool MediumGone() const;
  // The end text: "Cancelled." after a stop, the kept failure text after a failure,
  // "Done." when the scan reached its end, kNoSampleText when it did so without one
  // reading that gave a sample.
  void ShowEndText(ScanEnd end);

  // The end hand-over of the CD scans: the counters as they stand, whatever record
  // showed them last.
  void ShowFinalCounters();

  // ---- Session table (read by the scans only)
  void BuildSessionTable();
  bool InSession(uint32_t lba) const;
  uint32_t NextSessionStart(uint32_t lba) const;
  uint32_t SessionOfLba(uint32_t lba) const;
  uint32_t SessionStart(uint32_t n) const;

  // ---- Reading-loop helpers shared by the two CD scans
  struct Trackers {
    int32_t position = 0;
    int32_t lastPosition = -1;
    int32_t lastSample = -1;
    // Where the drive's counters started counting for the next reading (the previous
    // reading, or a seek), and whether a command since then made the drive wait.
    int32_t countedFrom = 0;
    bool waited = false;
    // The furthest position read in this pass, and since when it has not moved on.
    int32_t furthest = INT32_MIN;
    uint32_t readingsSinceMove = 0;
  };
  // Readings whose counters read 208 (the measurement still warming up, or a stretch it
  // cannot measure) are held back: once the counters carry a sample, or at the end of
  // the range, the scan seeks back to where they began and measures the stretch again.
  // A reading of 208 in a stretch measured again is recorded as unreadable.
  struct WarmRun {
    std::vector<int32_t> positions;  // readings held back, in order
    int32_t fromSample = -1;         // the last-sample tracker before the first of them
    int64_t remeasuredTo = INT64_MIN;
  };
  // Seeks to target, where the next reading's counters start, after a skip or a reading
  // given up; a failed seek is counted and tried again, kSkipSeekTries times at most.
  // Nothing when sought, else how the pass ends (the end of the data, a failure, a stop).
  std::optional<ScanEnd> SeekOnward(Trackers& t, int32_t target);
  // Runs a reading command, noting in t when it took long enough for the disc to turn on
  // under the pickup (the drive object waited out a busy drive, say).
  bool TimedCommand(Trackers& t, bool (AtapiDevice::*command)());
  bool TimedCommand(Trackers& t, const std::function<bool(AtapiDevice&)>& command);
  // A reading that read position; false when the readings have stopped moving on.
  bool NoteProgress(Trackers& t);
  // The readings stopped moving on: at the end of the disc's data (within one sample of
  // the last block READ CAPACITY reports) the pass ends there; elsewhere the scan fails.
  ScanEnd ReadingsStopped(const Trackers& t);
  // A reading of 208 at t.position: held back, or recorded unreadable when its stretch
  // was measured again already.
  void HoldWarmReading(const Trackers& t);
  // Seeks back to where the held readings began and measures them again; readings of
  // 208 below upTo are then recorded as unreadable. False when the seek failed.
  bool GoBackOverWarmRun(Trackers& t, int64_t upTo, bool blockErrors);
  // Records the held readings as unreadable (at a skip, a gap or an end).
  void MarkWarmRun();
  // The pass reached the end of the range (end): with readings held back the scan goes
  // back over them first (true; the pass goes on), else the pass ends (false).
  bool GoBackBeforeTheEnd(Trackers& t, bool blockErrors);
  enum class GapResult { kInSession, kJumped, kPassEnd, kFailed };
  // The session-gap step for a reading that did not go backwards.
  GapResult CheckSessionGap(Trackers& t);
  // The speed figure for an accepted position.
  void UpdateSpeed(int32_t position);
  // A tracker still at -1 stands for the sector before the start of the range.
  int32_t TrackerOrStart(int32_t tracker) const;
  // The sample at position is the last of the range: position + 75 >= EndLba, compared
  // unsigned as the reading loop compares.
  bool LastSampleOfRange(int32_t position) const;
  // The position lies at or past EndLba: nothing is sought or recorded there.
  bool PastRange(int32_t position) const;
  void CountSample();
  void CountError();
  // The F3 reading at t.position reports the 75 sectors before it: the stretch between
  // the last record and those (the pickup ran on while the drive was waited for, say) is
  // recorded as unreadable, a sample at a time.
  void MarkPassedSamples(Trackers& t);
  // Appends {lba, v1, v2} on the main thread and shows the figures. An unreadable or
  // gap record carries current values of 0.
  void AddCdRecord(int32_t lba, int32_t v1, int32_t v2);
  // Main thread: totals, averages, progress and the label texts of a CD scan.
  void SyncCdStats();

  // ---- DVD and BD
  // The start-up shared by the three scans: spin-up, speed, the 10 s warm-up and the
  // seek to the start. kSpeedRefused: the thread ends with the failure of the speed
  // setting, the spindle left as it is; kEnded: the scan ends with its end texts (*end
  // says how in both).
  enum class StartUp { kScan, kSpeedRefused, kEnded };
  StartUp DvdBdStartUp(int speedFamily, bool dualLayer, uint32_t* jumpPoint, ScanEnd* end);
  // One loop for both DVD scans; their differences hang on dualLayer.
  void ScanDvd(bool dualLayer);
  // "Stoping drive ...", the spindle stopped, then the end text.
  void StopDriveAndShowEnd(ScanEnd end);
  // The speed figure of the DVD and BD scans: true when the speed mark moved.
  bool UpdateDvdBdSpeed(int64_t position);

  // Records, appended on the main thread together with their stats call. cur1 and cur2
  // are the values the totals receive.
  void AddDvdCombinedRecord(int64_t lba, int32_t pi, int32_t pif, int32_t cur1, int32_t cur2);
  void AddDvdPiRecord(int64_t lba, int32_t pi, int32_t cur);
  void AddDvdPifRecord(int64_t lba, int32_t pif, int32_t cur);
  void AddBdRecord(int64_t lba, int32_t ldc, int32_t bis, int32_t cur1, int32_t cur2);
  // Main thread. The progress targets show progress, speed, position and the counters
  // and set the refresh intervals from the speed; the stats targets add the current
  // values to the totals (unless add is false) and write their labels every
  // (interval + 1)-th call, or at once with force.
  void SyncDvdProgress();
  void SyncDvdProgressSplit();
  void SyncBdProgress();
  void SyncDvdStats(bool add, bool force);
  void SyncDvdPiStats(bool add, bool force);
  void SyncDvdPifStats(bool add, bool force);
  void SyncBdStats(bool add, bool force);
  // Progress, position, counters and the speed over the family's 1X.
  // Per cent of the range done at the current position (stats_.Position).
  float RangeProgress() const;
  void ShowProgressLabels(double kbPerX);
  // The label refresh factor for the current speed.
  int RefreshFactor() const;

  uint8_t driveKind_ = 0;
  std::array<SessionEntry, kMaxSessions> sessions_{};
  uint32_t sessionCount_ = 0;
  ScanStats stats_;

  HiTimer watch_;             // the scan's stopwatch
  int32_t speedMark_ = 0;     // kept across passes
  uint32_t recordCount_ = 0;  // records this scan has appended
  std::string failure_;       // what became of the command that ended the scan
  int32_t measured_ = 0;      // readings that gave a sample
  HiTimer commandWatch_;      // times one reading command
  HiTimer stallWatch_;        // since the readings last moved on
  WarmRun warm_;
  // Records this scan has appended to the combined, PI, PIF and BD lists.
  size_t combinedCount_ = 0, piCount_ = 0, pifCount_ = 0, bdCount_ = 0;
};
