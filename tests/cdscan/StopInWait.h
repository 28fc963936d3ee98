// Stop pressed inside each wait a test can reach, on the simulated drive.
//
// The wait is armed on the drive before the test starts. The Stop is pressed from inside
// the wait itself: on the worker, while the drive answers one of the commands the test
// waits on. The modelled time from the press to the end of the test is then how long
// the test went on after the Stop (its waits and what it sends before it ends).
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "ScanFixture.h"
#include "platform/Clock.h"

// The waits.
enum class Wait {
  kSpinUp,         // at the start, the media-type query: a disc spinning up for 100 s
  kUnitAttention,  // at the start, the drive-kind query: a unit attention that never clears
  kBusy,           // in the middle: a command the test waits on answered BUSY for good
  kBecomingReady,  // ... answered 2/04/01 (becoming ready) for good
  kAspiBusy,       // ... answered BUSY for good over ASPI: the manager resends it itself
  kFormat,         // a write test's wait for the quick format of a DVD+RW or DVD-RW
};

inline constexpr Wait kAllWaits[] = {Wait::kSpinUp, Wait::kUnitAttention, Wait::kBusy,
                                     Wait::kBecomingReady, Wait::kAspiBusy};

inline const char* WaitName(Wait wait) {
  switch (wait) {
    case Wait::kSpinUp: return "SpinUp";
    case Wait::kUnitAttention: return "UnitAttention";
    case Wait::kBusy: return "Busy";
    case Wait::kBecomingReady: return "BecomingReady";
    case Wait::kAspiBusy: return "AspiBusy";
    case Wait::kFormat: return "Format";
  }
  return "?";
}

inline void PrintTo(Wait wait, std::ostream* os) { *os << WaitName(wait); }

// The wait comes in the queries every test begins with, before the test itself.
inline bool AtStart(Wait wait) { return wait == Wait::kSpinUp || wait == Wait::kUnitAttention; }

// What the drive needs for the wait: its disc's keys, and the transport.
inline Keys DiscKeysFor(Wait wait) {
  return wait == Wait::kSpinUp ? Keys{{"spinup_ms", "100000"}} : Keys{};
}
inline TransportMode TransportFor(Wait wait) {
  return wait == Wait::kAspiBusy ? kTransportAspi : kTransportSpti;
}

// The longest a test may go on after a Stop, in modelled seconds: a fraction of a second.
inline constexpr double kStopBoundSeconds = 0.5;

// What a test showed from the Stop on (statuses[from] onwards): nothing but its closing
// texts, ending on its cancelled text.
inline void ExpectCancelledAfterTheStop(const std::vector<std::string>& statuses, size_t from,
                                        const std::string& cancelled,
                                        std::initializer_list<std::string> closing) {
  ASSERT_GT(statuses.size(), from) << "nothing shown after the Stop";
  for (size_t i = from; i < statuses.size(); ++i) {
    const std::string& shown = statuses[i];
    const bool closingText = std::find(closing.begin(), closing.end(), shown) != closing.end();
    EXPECT_TRUE(shown == cancelled || closingText) << shown;
  }
  EXPECT_EQ(statuses.back(), cancelled);
}

// Arms a wait on the simulated drive and presses Stop inside it.
class StopInWait {
 public:
  // press presses Stop (on the worker, inside a command of the wait); count tells the
  // records (or points) the test holds, taken when Stop is pressed. A wait in the middle
  // starts at Begin: from then on every command of the opcode gets the wait's answer (the
  // format wait: the drive's own, while it formats; Begin when the format starts).
  void Arm(Wait wait, uint8_t opcode, std::function<void()> press, std::function<size_t()> count) {
    press_ = std::move(press);
    count_ = std::move(count);
    constexpr uint8_t kTestUnitReady = 0x00;
    switch (wait) {
      case Wait::kSpinUp:
        // The drive answers "becoming ready" itself; the third poll is well inside the wait.
        HandlerHooks::Install(kTestUnitReady, [this](simdrive::SimDrive&, const simdrive::CommandContext&)
                                                  -> std::optional<simdrive::Reply> {
          if (++answers_ == 3) Press();
          return std::nullopt;
        });
        return;
      case Wait::kUnitAttention:
        // Ready at the first poll (the media-type query goes on to the drive kind), then
        // a unit attention at every poll after it.
        HandlerHooks::Install(kTestUnitReady, [this](simdrive::SimDrive&, const simdrive::CommandContext&)
                                                  -> std::optional<simdrive::Reply> {
          const int n = ++answers_;
          if (n == 1) return std::nullopt;
          if (n == 4) Press();
          return simdrive::Reply::Check(0x06, 0x29, 0x00);
        });
        return;
      case Wait::kFormat:
        HandlerHooks::Install(kTestUnitReady, [this](simdrive::SimDrive&, const simdrive::CommandContext&)
                                                  -> std::optional<simdrive::Reply> {
          if (answering_ && ++answers_ == 3) Press();
          return std::nullopt;
        });
        return;
      case Wait::kBusy:
      case Wait::kBecomingReady:
      case Wait::kAspiBusy: {
        // The retry wait sends again every 100 ms: pressed 0.4 s into it. The ASPI
        // manager sends a BUSY command again every second itself: pressed 1 s into it.
        const int pressAt = wait == Wait::kAspiBusy ? 2 : 5;
        const bool busy = wait != Wait::kBecomingReady;
        HandlerHooks::Install(opcode, [this, pressAt, busy](simdrive::SimDrive&, const simdrive::CommandContext&)
                                          -> std::optional<simdrive::Reply> {
          if (!answering_) return std::nullopt;
          if (++answers_ == pressAt) Press();
          if (!busy) return simdrive::Reply::Check(0x02, 0x04, 0x01);
          simdrive::Reply r;
          r.status = simdrive::kStatusBusy;
          return r;
        });
        return;
      }
    }
  }
  void Begin() { answering_ = true; }

  bool Pressed() const { return pressedAt_ >= 0; }
  // Modelled seconds from the press until now.
  double SecondsSincePress() const { return platform::SimulatedNow() / 1e9 - pressedAt_; }
  size_t CountAtPress() const { return countAtPress_; }

 private:
  void Press() {
    countAtPress_ = count_ ? count_() : 0;
    pressedAt_ = platform::SimulatedNow() / 1e9;
    press_();
  }

  std::function<void()> press_;
  std::function<size_t()> count_;
  std::atomic<bool> answering_{false};
  std::atomic<int> answers_{0};
  std::atomic<double> pressedAt_{-1};
  size_t countAtPress_ = 0;
};
