#include <gtest/gtest.h>

#include <string>

#include "drive/HiTimer.h"
#include "platform/Clock.h"
#include "platform/UiHooks.h"

namespace {

// Runs a test in simulated time and restores real time afterwards.
class SimulatedTime : public ::testing::Test {
 protected:
  void SetUp() override { platform::UseSimulatedTime(true); }
  void TearDown() override {
    platform::UseSimulatedTime(false);
    platform::SetPerformanceCounterAvailable(true);
    platform::SetCounterReadHookForTesting(nullptr);
    platform::SetProcessMessagesHandler({});
  }
};

TEST_F(SimulatedTime, MeasuresTheModelledTimeWithoutItsOwnCost) {
  HiTimer timer;
  EXPECT_EQ(timer.Elapsed(), 0) << "not running";
  timer.Start(true);
  platform::AdvanceSimulatedTime(2'500'000);  // 2.5 ms of modelled work
  timer.Stop();
  EXPECT_DOUBLE_EQ(static_cast<double>(timer.Total()), 0.0025);

  timer.Start(false);
  platform::AdvanceSimulatedTime(500'000);
  timer.Stop();
  EXPECT_DOUBLE_EQ(static_cast<double>(timer.Total()), 0.003) << "start without clear accumulates";
  timer.Reset();
  EXPECT_EQ(timer.Total(), 0);
}

// Seen on a loaded machine: the thread lost the processor between the two reads of the
// calibration, and every shorter measurement after it came out negative.
int g_reads = 0;
int g_lateRead = 0;
void LateRead() {
  if (++g_reads == g_lateRead) platform::AdvanceSimulatedTime(5'000'000);
}

TEST_F(SimulatedTime, ACalibrationPairStretchedByAPreemptionIsNotTakenOffMeasurements) {
  // Reads 1 and 2 are the first calibration pair, 2 * kCalibrationPairs the last one.
  for (int late : {2, 8, 2 * HiTimer::kCalibrationPairs}) {
    SCOPED_TRACE("late read " + std::to_string(late));
    g_reads = 0;
    g_lateRead = late;
    platform::SetCounterReadHookForTesting(LateRead);
    HiTimer timer;
    platform::SetCounterReadHookForTesting(nullptr);
    timer.Start(true);
    platform::AdvanceSimulatedTime(300'000);  // a 0.3 ms read burst
    timer.Stop();
    EXPECT_DOUBLE_EQ(static_cast<double>(timer.Total()), 0.0003);
  }
}

TEST_F(SimulatedTime, ElapsedReadsARunningTimerAndKeepsItRunning) {
  HiTimer timer;
  timer.Start(true);
  platform::AdvanceSimulatedTime(1'000'000'000);
  EXPECT_NEAR(static_cast<double>(timer.Elapsed()), 1.0, 1e-5);
  platform::AdvanceSimulatedTime(1'000'000'000);
  EXPECT_NEAR(static_cast<double>(timer.Elapsed()), 2.0, 1e-5);
}

TEST_F(SimulatedTime, DelayEndsAndLetsMessagesRun) {
  int messages = 0;
  platform::SetProcessMessagesHandler([&] { ++messages; });
  HiTimer timer;
  const int64_t before = platform::SimulatedNow();
  timer.Delay(100);
  EXPECT_GE(platform::SimulatedNow() - before, 100'000'000);
  EXPECT_GT(messages, 0);
}

TEST_F(SimulatedTime, WithoutACounterEverythingReadsZeroAndDelayStillEnds) {
  platform::SetPerformanceCounterAvailable(false);
  HiTimer timer;
  EXPECT_FALSE(timer.HasCounter());
  timer.Start(true);
  platform::AdvanceSimulatedTime(1'000'000);
  EXPECT_EQ(timer.Elapsed(), 0);
  timer.Stop();
  EXPECT_EQ(timer.Total(), 0);
  // The delay still takes its time, by the clock's sleep, letting messages run between.
  int messages = 0;
  platform::SetProcessMessagesHandler([&] { ++messages; });
  const int64_t before = platform::SimulatedNow();
  timer.Delay(50);
  EXPECT_EQ(platform::SimulatedNow() - before, 50'000'000);
  EXPECT_EQ(messages, 5) << "in steps of 10 ms";
}

}  // namespace
