#include <gtest/gtest.h>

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
