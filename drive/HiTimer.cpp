#include "drive/HiTimer.h"

#include "platform/Clock.h"
#include "platform/UiHooks.h"

namespace {

int64_t ReadCounter() {
  int64_t ticks = 0;
  platform::QueryPerformanceCounter(&ticks);
  return ticks;
}

}  // namespace

HiTimer::HiTimer() {
  if (!platform::QueryPerformanceFrequency(&frequency) || frequency <= 0) {
    noCounter = 1;
    frequency = 0;
    return;
  }
  // Calibrate: what one start/stop pair costs by itself is taken off every measurement.
  // The cheapest of several pairs: a single pair can be stretched by milliseconds when the
  // thread is preempted between its two reads, and that cost taken off every later
  // measurement would make a short one read as no time at all, or less.
  int64_t cheapest = 0;
  for (int pair = 0; pair < kCalibrationPairs; ++pair) {
    accumulated = 0;
    Mark();
    Stop();
    if (pair == 0 || accumulated < cheapest) cheapest = accumulated;
  }
  overhead = cheapest;
  start = 0;
  stop = 0;
  accumulated = 0;
}

HiTimer::~HiTimer() {
  if (start != 0) Stop();
}

void HiTimer::Mark() {
  if (noCounter) return;
  start = ReadCounter();
}

void HiTimer::Start(bool clear) {
  if (noCounter) return;
  if (clear) Reset();
  start = ReadCounter();
}

void HiTimer::Stop() {
  if (noCounter) return;
  stop = ReadCounter();
  accumulated += stop - start - overhead;
  start = 0;
}

void HiTimer::Reset() {
  if (noCounter) return;
  if (start != 0) Stop();
  accumulated = 0;
}

long double HiTimer::Elapsed() {
  if (noCounter || start == 0) return 0;
  stop = ReadCounter();
  return static_cast<long double>(stop - start - overhead) / frequency;
}

long double HiTimer::Total() const {
  if (noCounter) return 0;
  return static_cast<long double>(accumulated) / frequency;
}

void HiTimer::Delay(double milliseconds) {
  if (noCounter) {
    // Without a counter the elapsed time never grows; wait by the clock's sleep instead,
    // in small steps so that window messages still run.
    for (double left = milliseconds; left > 0; left -= 10) {
      platform::ProcessMessages();
      platform::Sleep(static_cast<uint32_t>(left < 10 ? left : 10));
    }
    return;
  }
  Start(true);
  while (Elapsed() * 1000 < milliseconds) platform::ProcessMessages();
  Stop();
}
