// Performance counter, sleep and calendar time.
//
// Two modes. Real mode reads the monotonic clock. Simulated mode keeps a modelled
// clock that only moves when somebody moves it: the simulated drive advances it by
// the modelled duration of each command, Sleep advances it by the time asked for,
// and every counter read advances it by one tick so that a loop that polls the
// counter always ends. Simulated mode is process-wide and deterministic.
#pragma once

#include <cstdint>

namespace platform {

// Counter ticks per second (nanoseconds in both modes).
inline constexpr int64_t kCounterFrequency = 1'000'000'000;
// How far one counter read moves the simulated clock.
inline constexpr int64_t kSimulatedReadTick = 1'000;

// Reads the performance counter. False when no counter is available (then *ticks is 0).
bool QueryPerformanceCounter(int64_t* ticks);
// Counter frequency. False when no counter is available (then *frequency is 0).
bool QueryPerformanceFrequency(int64_t* frequency);

// Waits the given milliseconds (simulated mode: advances the modelled clock instead).
void Sleep(uint32_t milliseconds);

// Seconds since the epoch (calendar time).
int64_t CalendarTimeSeconds();
// For tests: a fixed calendar time in seconds, so that what is seeded from it (the
// pseudo-random generator) repeats; 0 goes back to the real time.
void SetCalendarTimeForTesting(int64_t seconds);

// Simulated mode. The clock moves only by the modelled waits (AdvanceSimulatedTime,
// Sleep), or, with followRealClock, runs with the real clock and jumps ahead by them: an
// interactive program on simulated drives, whose user waits in real time while the
// drives' own times are modelled.
void UseSimulatedTime(bool on, bool followRealClock = false);
bool SimulatedTimeActive();
// Moves the simulated clock forward; ignored in real mode.
void AdvanceSimulatedTime(int64_t nanoseconds);
// The simulated clock's reading in nanoseconds (one second at the start of simulated mode;
// the real clock's reading when it follows the real clock).
int64_t SimulatedNow();

// For tests of the code paths that run on a machine without a counter.
void SetPerformanceCounterAvailable(bool available);
// For tests: in simulated mode, hook runs before every counter read (it may move the
// clock, as a preemption between two reads would). Null removes it.
void SetCounterReadHookForTesting(void (*hook)());

}  // namespace platform
