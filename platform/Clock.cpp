#include "Clock.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

namespace platform {
namespace {

std::atomic<bool> g_simulated{false};
std::atomic<int64_t> g_simNow{0};
std::atomic<bool> g_counterAvailable{true};
std::atomic<void (*)()> g_counterReadHook{nullptr};
std::atomic<int64_t> g_fixedCalendarTime{0};
// With the real clock followed, the simulated clock reads the real clock plus every
// modelled wait since it was switched on (g_simNow then holds that sum), so it never
// reads earlier than a time taken on the real clock before the switch.
std::atomic<bool> g_followReal{false};

int64_t RealNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int64_t RealPart() { return g_followReal.load() ? RealNs() : 0; }

}  // namespace

bool QueryPerformanceCounter(int64_t* ticks) {
  if (!g_counterAvailable.load()) {
    *ticks = 0;
    return false;
  }
  if (g_simulated.load()) {
    if (auto hook = g_counterReadHook.load()) hook();
    *ticks = g_simNow.fetch_add(kSimulatedReadTick) + RealPart();
    return true;
  }
  *ticks = RealNs();
  return true;
}

bool QueryPerformanceFrequency(int64_t* frequency) {
  if (!g_counterAvailable.load()) {
    *frequency = 0;
    return false;
  }
  *frequency = kCounterFrequency;
  return true;
}

void Sleep(uint32_t milliseconds) {
  if (g_simulated.load()) {
    g_simNow.fetch_add(static_cast<int64_t>(milliseconds) * 1'000'000);
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

int64_t CalendarTimeSeconds() {
  if (const int64_t fixed = g_fixedCalendarTime.load()) return fixed;
  return static_cast<int64_t>(std::time(nullptr));
}

void SetCalendarTimeForTesting(int64_t seconds) { g_fixedCalendarTime.store(seconds); }

void UseSimulatedTime(bool on, bool followRealClock) {
  // Start above 0: a counter reading of 0 means "not running" to a stopwatch.
  if (on && followRealClock)
    g_simNow.store(0);
  else if (on && (!g_simulated.load() || g_followReal.load()))
    g_simNow.store(kCounterFrequency);
  g_followReal.store(on && followRealClock);
  g_simulated.store(on);
}

bool SimulatedTimeActive() { return g_simulated.load(); }

void AdvanceSimulatedTime(int64_t nanoseconds) {
  if (g_simulated.load() && nanoseconds > 0) g_simNow.fetch_add(nanoseconds);
}

int64_t SimulatedNow() { return g_simNow.load() + RealPart(); }

void SetPerformanceCounterAvailable(bool available) { g_counterAvailable.store(available); }

void SetCounterReadHookForTesting(void (*hook)()) { g_counterReadHook.store(hook); }

}  // namespace platform
