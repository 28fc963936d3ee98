// The worker thread of the BLER page: error-rate scans of CDs, DVDs and BDs.
//
// Execute asks the drive for the loaded disc and the drive kind and runs one scan:
//   BD disc                          ScanBd                (BlerThreadBd.cpp)
//   DVD disc, one layer              ScanDvdSingleLayer    (BlerThreadDvd.cpp)
//   DVD disc, other layer counts     ScanDvdDualLayer      (BlerThreadDvd.cpp)
//   CD in a DVD-ROM drive            ScanCdOnDvdRom        (BlerThreadCd.cpp; the drive's
//                                                          block-error counters)
//   CD in any other drive            ScanCd                (BlerThreadCd.cpp; the drive's
//                                                          C1/C2 measurement mode)
// BlerThread.cpp holds what they share: the dispatch, the session table, the seeks, the
// end texts, and the pace and the held readings below.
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
//
// The drive reads on while the host polls. What passes between two readings is simply
// not sampled: a slow host, a busy window or one slow command never makes a stretch
// unreadable. A stretch is unreadable where the drive refused it, where the pickup
// jumped further than the time since the last reading explains (a slip), or where the
// counters still gave no sample after the scan went back to it twice.
#pragma once

#include <array>
#include <cstdint>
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

// Readings that gave no sample: the counters read 208 (still warming up, at the start or
// after the layer jump, or a stretch they cannot measure), and what the scan met after
// them before they were measured (failed readings, stretches given up). Nothing behind
// the first of them is recorded until the scan has gone back over them, so that the
// records stay in the order of the disc.
// A refused reading met meanwhile counts as an error only once it is marked: the scan
// meets it again when it goes back.
struct HeldReadings {
  std::vector<int64_t> positions;  // in the order of the disc
  // Where the scan seeks to measure them again: a DVD's first held block; on a CD the
  // last sample before them, -1 for the start of the range.
  int64_t goBackTo = 0;

  bool empty() const { return positions.empty(); }
};

// Where the scan went back over held readings while the counters measured, and how
// often: a reading of 208 where it went back twice already is a stretch the counters
// cannot measure.
class GoBackLedger {
 public:
  // The scan goes back over [from, to) after a reading that gave a sample.
  void Note(int64_t from, int64_t to);
  int TimesAt(int64_t position) const;

 private:
  struct Zone {
    int64_t from, to;
    int times;
  };
  std::vector<Zone> zones_;
};

class BlerThread : public DriveTestThread<BlerScanParams> {
 public:
  static constexpr int kMaxSessions = 100;
  // How often the skip of a CD sample tries a seek that keeps failing before the scan
  // gives up with what became of that seek.
  static constexpr int kSkipSeekTries = 10;
  // Times the scan goes back over held readings after a reading that gave a sample
  // before a reading of 208 there is marked unreadable.
  static constexpr int kGoBacksBeforeMarking = 2;
  // Times the scan goes back over held readings without the counters having given a
  // sample since (at the end of the range, before the layer jump) before it marks them.
  static constexpr int kBlindGoBacks = 2;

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

  // ---- Shared steps (BlerThread.cpp)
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
  void CountSample();
  void CountError();

  // Where the disc's data ends: one past READ CAPACITY's last block, or, on a disc left
  // open after a recorded track, that track's end. Asked once, when first needed (the
  // scan asks only where a reading says the data may have ended); 0 when the drive tells
  // neither.
  int64_t DataEnd();
  // The last command's sense says the reading lay past the recorded data (out of range,
  // blank, an illegal mode) and position lies within span sectors of where the data
  // ends: the end of the disc, not a fault of it. Elsewhere such a sense is an error
  // like any other.
  bool AtEndOfData(int64_t position, int64_t span);

  // ---- The pace of the drive (BlerThread.cpp)
  // The scan's read rate in sectors a second: the speed it was set to (sectorsPerX
  // sectors a second per X), or the fastest speed figure it has measured, or, with
  // neither, topRate (the fastest such drives read the family's discs).
  double ReadRate(double sectorsPerX, double topRate) const;
  // Whether the drive, reading at that rate, could have moved `sectors` on in `seconds`
  // (with slack sectors to spare): a host that polled late, not a pickup that slipped.
  bool ExplainedByTime(int64_t sectors, double seconds, double sectorsPerX, double topRate,
                       int64_t slack) const;
  // The scan's pace clock, in seconds. A reading reports where the drive stood at some
  // moment between the start and the end of its command: the time the drive had to move
  // on between two readings is at most that from the start of the one before to the end
  // of this one (ReadingSpan, given this one's start). A seek starts the next span.
  double PaceClock();
  double ReadingSpan(double started);
  void NoteLanding();
  void NoteSpeed(float kbPerSecond);

  // ---- Session table (read by the scans only)
  void BuildSessionTable();
  bool InSession(uint32_t lba) const;
  uint32_t NextSessionStart(uint32_t lba) const;
  uint32_t SessionOfLba(uint32_t lba) const;
  uint32_t SessionStart(uint32_t n) const;

  // ---- CD (BlerThreadCd.cpp)
  // The start-up of ScanCd up to the measurement mode. False when it ended the scan,
  // with *end: kStopped after a stop, kFailed (the failure kept) when a command failed;
  // *measuring tells whether the drive entered the measurement mode.
  bool StartCdMeasurement(bool* measuring, ScanEnd* end);
  // One pass of each CD scan: from the seek to the start up to the end of the range.
  // kDone means the pass reached its end at a reading (it is run again while no record
  // exists).
  ScanEnd CdMeasurePass();
  ScanEnd CdBlockErrorPass();

  struct Trackers {
    int32_t position = 0;
    int32_t lastPosition = -1;
    int32_t lastSample = -1;
    // A position below this goes backwards: the last record, or, just after a seek, one
    // sample before the seek's target (a drive may land a little early).
    int64_t floor = INT32_MIN;
    // The furthest position read, when it was read (the stall watch), and since when no
    // re-seek after a stall has moved the readings on.
    int32_t furthest = INT32_MIN;
    uint32_t readingsSinceMove = 0;
    int stallSeeks = 0;
    // ResendCount of the drive object when the counters last started counting (their
    // last reading, or a seek): a resend since then had the drive waited for, and the
    // counters took in what passed meanwhile.
    uint32_t resendsAtCount = 0;
  };
  // The counters c1 and c2 of a reading at t.position (none for a late one, which is no
  // sample): recorded, held or marked (208), or, with readings held, the scan goes back
  // over those (kReadAgain). Then the trackers move on to the reading, and the last
  // sample of the range ends the pass (kEnded, *end kDone) unless held readings are gone
  // back over first. kNext: read on.
  enum class Counted { kNext, kReadAgain, kEnded };
  Counted TakeCounters(Trackers& t, bool late, int32_t c1, int32_t c2, bool blockErrors,
                       ScanEnd* end);
  // The start of the reading loop of a pass, the drive at the start of the range:
  // "Scanning ...", the trackers and watches afresh, nothing held.
  Trackers BeginCdPass();
  enum class Stall { kMoving, kSought, kEnded };
  // Notes a reading at t.position. kMoving: it moved on, or has not stood still long;
  // kSought: the readings stood still for kStallSeconds and the scan sought one sample
  // on (the stretch where they stood is recorded unreadable, once); kEnded: they stand
  // at the end of the disc's data (end kDataEnd), or no re-seek moved them on for
  // kStallGiveUpSeconds (end kFailed, the text says where), or the seek failed.
  Stall NoteProgress(Trackers& t, bool blockErrors, ScanEnd* end);
  // Seeks to target, where the next reading's counters start, after a skip, a stall or a
  // reading given up; a failed seek is counted and tried again, kSkipSeekTries times at
  // most. Nothing when sought, else how the pass ends (the end of the data, a failure, a
  // stop).
  std::optional<ScanEnd> SeekOnward(Trackers& t, int32_t target);
  // The tracker state right after a seek to target: the readings start there, and a
  // landing up to one sample early is a landing.
  void Landed(Trackers& t, int32_t target);
  // A reading of 208 at t.position: held, or marked unreadable where the scan went back
  // over it twice with the counters measuring.
  void HoldOrMarkCd(Trackers& t);
  // A failed reading or a stretch given up at position while readings are held: held
  // too, for the scan goes back over it.
  void HoldFailedCd(int32_t position);
  // Goes back over the held readings: seeks to where they began and measures them
  // again. measuring: a reading just gave a sample. False when the seek failed.
  bool GoBackOverHeldCd(Trackers& t, int64_t upTo, bool measuring, bool blockErrors);
  // Records the held readings as unreadable (at a gap or an end).
  void MarkHeldCd();
  // The pass reached the end of the range (or a gap, or the end of the data): with
  // readings held the scan goes back over them first, while it may (true; the pass goes
  // on), else marks them and the pass ends (false).
  bool GoBackBeforeTheEnd(Trackers& t, bool blockErrors);
  enum class GapResult { kInSession, kJumped, kPassEnd, kFailed };
  // The session-gap step for a reading that did not go backwards.
  GapResult CheckSessionGap(Trackers& t, bool blockErrors);
  // A reading at t.position that did not go backwards, sinceReading seconds after the
  // reading before it, at a speed of sectorsPerX sectors a second per X: the session
  // gap, then whether it completes a sample, the speed figure, and whether a jump of
  // kJumpLimit sectors or more past the last reading came of a host that polled late
  // (kLate) or of a slip (kSlipped). kReadAgain: the sample is not complete, or the scan
  // went on elsewhere; kEnded: the pass ends (*end says how).
  enum class Reading { kSample, kLate, kSlipped, kReadAgain, kEnded };
  Reading TakeReading(Trackers& t, bool blockErrors, double sinceReading, double sectorsPerX,
                      ScanEnd* end);
  // The speed figure for an accepted position; paced: the figure tells the drive's pace
  // (no slip lies in its period).
  void UpdateSpeed(int32_t position, bool paced);
  // A tracker still at -1 stands for the sector before the start of the range.
  int32_t TrackerOrStart(int32_t tracker) const;
  // The sample at position is the last of the range: position + 75 >= EndLba, compared
  // unsigned as the reading loop compares.
  bool LastSampleOfRange(int32_t position) const;
  // The position lies at or past EndLba: nothing is sought or recorded there.
  bool PastRange(int32_t position) const;
  // Appends {lba, v1, v2} on the main thread and shows the figures. An unreadable or
  // gap record carries current values of 0.
  void AddCdRecord(int32_t lba, int32_t v1, int32_t v2);
  // An unreadable record at lba, one more error.
  void MarkCdSample(int32_t lba);
  // Main thread: totals, averages, progress and the label texts of a CD scan.
  void SyncCdStats();
  // The end hand-over of the CD scans: the counters as they stand, whatever record
  // showed them last.
  void ShowFinalCounters();

  // ---- DVD and BD (BlerThreadDvd.cpp, BlerThreadBd.cpp)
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
  // The speed figure of the DVD and BD scans: true when the speed mark moved. paced as
  // for UpdateSpeed.
  bool UpdateDvdBdSpeed(int64_t position, bool paced = true);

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
  HiTimer paceWatch_;         // the pace clock, from the start of the scan
  double lastReadingStart_ = 0;
  float fastestSpeed_ = 0;    // the highest speed figure of the scan, KB/s
  HiTimer stallWatch_;        // since the readings last moved on
  HiTimer stuckWatch_;        // since a re-seek after a stall last moved them on
  std::optional<int64_t> dataEnd_;
  HeldReadings held_;
  GoBackLedger goBacks_;
  int blindGoBacks_ = 0;      // go-backs since the counters last gave a sample
  // Records this scan has appended to the combined, PI, PIF and BD lists.
  size_t combinedCount_ = 0, piCount_ = 0, pifCount_ = 0, bdCount_ = 0;
};
