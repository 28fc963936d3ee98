// A stopwatch on the performance counter, reporting seconds.
#pragma once

#include <cstdint>

class HiTimer {
 public:
  // Reads the counter frequency and measures what one start/stop pair costs (the cheapest
  // of kCalibrationPairs pairs).
  HiTimer();
  ~HiTimer();

  HiTimer(const HiTimer&) = delete;
  HiTimer& operator=(const HiTimer&) = delete;

  // Reads the counter into the start mark.
  void Mark();
  // Starts a measurement; with clear set the accumulated total is reset first.
  void Start(bool clear);
  // Ends the running measurement and adds it to the total.
  void Stop();
  // Stops a running measurement, then clears the total.
  void Reset();
  // Seconds of the running measurement so far; 0 when not running. The timer keeps running.
  long double Elapsed();
  // Seconds of all completed measurements since the last reset.
  long double Total() const;
  // Waits the given milliseconds, letting pending window messages run meanwhile.
  void Delay(double milliseconds);

  bool HasCounter() const { return noCounter == 0; }

  static constexpr int kCalibrationPairs = 8;

 private:
  int64_t frequency = 0;    // counter ticks per second
  int64_t start = 0;        // counter at the start of the running measurement; 0 = not running
  int64_t stop = 0;         // counter last read by Stop or Elapsed
  int64_t accumulated = 0;  // ticks of all completed start/stop pairs since the last reset
  int64_t overhead = 0;     // ticks one start/stop pair costs by itself
  uint8_t noCounter = 0;    // no performance counter: every operation does nothing
};
