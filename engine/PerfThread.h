// The worker thread of the Performance page: transfer-rate and seek tests.
//
// Execute spins the disc up (unless a write test was chosen), then runs the tests of the
// run that Mode names:
//   transfer rate   reads (or, with WriteTest, writes test sectors) across the disc, and
//                   every minute of CD or 25 MiB of DVD or BD times a burst of commands:
//                   one point of the speed line, in multiples of the family's 1X (CD
//                   150 KB/s, DVD 1350 KB/s, BD 4495 KB/s, as the BLER page's BD speed);
//   seeks           100 timed SEEK(10)s each: full stroke, one-third stroke, random and
//                   layer jump (dual-layer discs), shown as the longest and the average
//                   access time in milliseconds.
// Every seek is timed by the drive object's own time of that one command, and a burst by
// the drive object's timer around the burst, so no hand-back to the main thread falls
// inside a measured interval.
//
// Each test ends on its own: a failed or stopped test does not keep the next one of the
// run from starting, and after a Stop each later test quits at its first stop check. A
// run of several tests ends with the text of its first failure, if one failed. A Stop
// ends a read or seek test "Cancelled" (a write test "Cancelled."), also when it comes
// while a command waits for a busy drive: the command given up is no failure.
// The write tests end "Done." when a WRITE finds the end of the recordable area; any
// other failing WRITE ends them with its failure, after the closing.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>

#include "engine/TestParams.h"
#include "engine/TestThread.h"
#include "engine/TestView.h"

class PerfThread : public DriveTestThread<PerfTestParams> {
 public:
  // Created suspended with a copy of *params; the owner sets the end handler and then
  // calls Resume. The object deletes itself after the end handler has run.
  PerfThread(Dispatcher& dispatcher, const PerfTestParams* params);

 protected:
  void RunTest() override;

 private:
  enum class Seek { kFull, kThird, kRandom, kLayerJump };

  // What the transfer-rate tests of the two disc families differ in.
  struct Transfer {
    bool dvd;
    uint8_t sectors;            // per READ(10) or WRITE(10)
    uint32_t readWarmUps;       // READs from kWarmUpLba before the read test
    uint32_t writeWarmUps;      // WRITEs before the write test's first burst
    uint32_t burstCommands;     // commands of one timed burst
    uint32_t between;           // commands between two bursts
    uint32_t firstWriteCounter; // the write test's counter after its first burst
    double kbPerX;              // KB/s of 1X: CD 150, DVD 1350, BD 4495
  };
  static const Transfer kCd;
  static const Transfer kDvd;
  static const Transfer kBd;
  // kBd for a BD, else kDvd: the transfer of a disc above the CDs.
  const Transfer& DvdTransfer() const;

  // ---- The tests
  void SpinUp();
  void TestTransferRate();
  void ReadRate(const Transfer& t);
  void WriteRateCd();
  void WriteRateDvd();
  // The write test from its start address on: warm-up, bursts, closing.
  void WriteRate(const Transfer& t, int64_t start);
  void SeekTest(Seek kind);
  // A run of the one seek test: the figures cleared and shown, then the test.
  void SeekRun(Seek kind);

  // ---- Steps
  void ResetStats();
  // The far end of a seek test, rounded down to a multiple of 32: the last sector of
  // track 1 (EndLba on a DVD+RW), on a dual-layer disc at most the last of layer 0
  // (not for the layer jump), a third of that for the one-third stroke.
  uint32_t FarEnd(Seek kind);
  // One WRITE of the run at pos: the pattern renumbered for pos; on a DVD sent again
  // while the drive is busy, until the command time-out or a stop.
  bool WriteAt(const Transfer& t, int64_t pos, int bodySum);
  // Shows a speed point from a burst's KB/s. False, showing nothing, for a later point of
  // 0: the test's loop ends there.
  bool SpeedPoint(const Transfer& t, long double kbs, bool first);
  // progress := pos x 100 / EndLba in whole per cent, at most 100; then its hand-back.
  void ShowProgress(int64_t pos);
  // The closing of a write test: end speed, flush, close the tracks of the last session
  // and the session, and the end text: "Cancelled." after a stop, else failure when it is
  // not empty (a WRITE that failed before the disc was full), else "Done.".
  void CloseWrite(const std::string& failure = {});
  // The failure exit of a write test: flush and show why the command failed
  // ("Cancelled." after a stop).
  void FailWrite();
  // The timed bursts. A read burst is measured again, whole, while the drive answers BUSY
  // or "becoming ready" (AtapiDevice::RetryTransient); a write burst sends again only the
  // WRITE that got such an answer, since the drive took the ones before it. 0 as the
  // bursts give it; BurstFailed then tells whether a command of it failed (lastStatus
  // holds why).
  long double ReadBurst(uint32_t lba, const Transfer& t);
  long double WriteBurst(int64_t lba, const Transfer& t, int bodySum);
  bool BurstFailed() const;

  // ---- End texts. Each test ends with one; a failure's text is kept as the run's first
  // failure, which a run of several tests shows again at its end.
  void ShowEnd(const std::string& text);
  void ShowFailure(const std::string& text);
  // ShowFailure with TestFailureText of the last command.
  void ShowCommandFailure();

  // ---- Hand-backs to the main thread (each label in the fixed format, 3 and 1)
  void SyncLabels(std::initializer_list<std::pair<LabelId, float>> labels);
  void SyncProgress();
  void SyncStartSpeed();
  void SyncEndSpeed();
  void SyncFullSeek();
  void SyncThirdSeek();
  void SyncRandomSeek();
  void SyncLayerJump();
  // The seek test's two labels: one of the four above.
  void SyncSeek(Seek kind);
  void SyncSpeedPoint();

  // The figures (ResetStats clears all but progress).
  float startSpeed_ = 0, endSpeed_ = 0;
  float randomMax_ = 0, randomAvg_ = 0;  // the layer jump shows these too
  float thirdMax_ = 0, thirdAvg_ = 0;
  float fullMax_ = 0, fullAvg_ = 0;
  float progress_ = 0;
  uint32_t seekTarget_ = 0;
  float currentSpeed_ = 0;
  uint32_t pointCount_ = 0;
  float speedSum_ = 0, avgSpeed_ = 0;
  float positionGb_ = 0;
  float startGb_ = 0;  // where the write test starts, in GB; 0 for the read test
  std::string firstFailure_;  // the run's first failure text
  std::string lastEnd_;       // the latest end text shown
};
