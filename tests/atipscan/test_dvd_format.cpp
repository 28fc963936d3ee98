// The wait for a format that the DVD write tests share: it polls TEST UNIT READY every
// 300 ms while the drive reports the format (or a unit attention) and ends on anything
// else or on a stop request.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "AtipFixture.h"
#include "engine/DvdFormat.h"
#include "platform/Clock.h"

namespace {

using simdrive::Fault;
using simdrive::FaultKind;

struct WaitCase {
  const char* name;
  Keys discKeys;
  std::function<void(AtapiDevice&, simdrive::SimDrive&)> arm;
  int stopAfterPolls;  // -1: never
  bool ready;
  size_t polls;        // TEST UNIT READYs sent
  double seconds;      // modelled time the wait took, at least
};

class FormatWait : public AtipScan, public ::testing::WithParamInterface<WaitCase> {};

// FORMAT UNIT of the DVD+RW, immediate, type 26h.
void StartFormat(AtapiDevice& d, simdrive::SimDrive&) {
  uint8_t* w = d.WriteBuf();
  std::fill(w, w + 12, 0);
  w[1] = 0x82;
  w[3] = 8;
  w[8] = 0x26 << 2;
  ASSERT_TRUE(d.FormatUnit(false, 12));
}

TEST_P(FormatWait, PollsWhileTheFormatRunsAndEndsOnAnythingElse) {
  const WaitCase& c = GetParam();
  UseDrive("dvd-writer", {{"format_quick_ms", "1000"}}, "dvdplusrw-unformatted", c.discKeys);
  if (c.arm) c.arm(*device, *sim);
  sim->ClearLog();
  int asked = 0;
  const StopRequested stop = [&] { return c.stopAfterPolls >= 0 && asked++ >= c.stopAfterPolls; };
  const double before = Now();
  EXPECT_EQ(WaitForFormat(*device, stop), c.ready);
  EXPECT_EQ(Sent(0x00).size(), c.polls);
  EXPECT_GE(Now() - before, c.seconds);
}

INSTANTIATE_TEST_SUITE_P(
    Atip, FormatWait,
    ::testing::Values(
        WaitCase{"ReadyAtOnce", {}, {}, -1, true, 1, 0},
        // 1 s of format: polls at 0, 0.3, 0.6 and 0.9 s see it, the one at 1.2 s does not.
        WaitCase{"FormatRunning", {}, StartFormat, -1, true, 5, 1.0},
        WaitCase{"UnitAttention",
                 {},
                 [](AtapiDevice&, simdrive::SimDrive& s) {
                   s.InjectFault(Fault{FaultKind::kUnitAttention, {}, 0, 0x00, 2});
                 },
                 -1, true, 3, 0.6},
        WaitCase{"BecomingReady",
                 {},
                 [](AtapiDevice&, simdrive::SimDrive& s) {
                   s.InjectFault(Fault{FaultKind::kNotReady, {}, 0, 0x00, 2});
                 },
                 -1, true, 3, 0.6},
        WaitCase{"NoMedium",
                 {},
                 [](AtapiDevice&, simdrive::SimDrive& s) {
                   s.InjectFault(Fault{FaultKind::kCheckCondition, {0x02, 0x3A, 0x00}, 0, 0x00, 1});
                 },
                 -1, false, 1, 0},
        WaitCase{"FormatFails", {{"format_fails", "1"}}, StartFormat, -1, false, 5, 1.0},
        WaitCase{"StopBeforeTheFirstPoll", {}, StartFormat, 0, false, 0, 0},
        WaitCase{"StopWhileTheFormatRuns", {}, StartFormat, 2, false, 2, 0.6}),
    CaseName{});

}  // namespace
