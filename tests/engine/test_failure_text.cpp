// The end text of a test that a failing drive command ended.
#include <gtest/gtest.h>

#include <string>

#include "../transport/SimFixture.h"
#include "drive/AtapiDevice.h"
#include "engine/FailureText.h"

namespace {

struct FailureCase {
  const char* name;
  uint8_t outcome;
  uint8_t key, asc, ascq;
  uint8_t timedOut;
  const char* text;
  uint32_t osError = 0;
};

// The refusal text, kept for the table (a test of the text itself is in the drive tests).
const char* OsRefusalTextForTest() {
  static const std::string text = OsRefusalText();
  return text.c_str();
}

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class FailureText : public SimWorld, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailureText, SaysWhyTheLastCommandFailed) {
  const FailureCase& c = GetParam();
  AtapiDevice device(kTransportSpti);  // no drive: only its last status is read
  device.lastStatus.outcome = c.outcome;
  device.lastStatus.senseKey = c.key;
  device.lastStatus.asc = c.asc;
  device.lastStatus.ascq = c.ascq;
  device.lastStatus.timedOut = c.timedOut;
  device.lastStatus.osError = c.osError;
  EXPECT_EQ(CommandFailureText(device), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, FailureText,
    ::testing::Values(
        // A sense: its six-digit code and its description.
        FailureCase{"ReadError", kOutcomeCheckCondition, 0x03, 0x11, 0x00, 0, "031100 UNRECOVERED READ ERROR"},
        FailureCase{"OutOfRange", kOutcomeCheckCondition, 0x05, 0x21, 0x00, 0,
                    "052100 LOGICAL BLOCK ADDRESS OUT OF RANGE"},
        // A code the table does not describe keeps the code and the blank.
        FailureCase{"UnknownSense", kOutcomeCheckCondition, 0x0B, 0xFE, 0x77, 0, "0BFE77 "},
        // A sense the drive gave even though the transport reported a time-out.
        FailureCase{"SenseWithTimeOut", kOutcomeCheckCondition, 0x02, 0x3A, 0x00, 1, "023A00 MEDIUM NOT PRESENT"},
        // No sense.
        FailureCase{"TransportFailure", kOutcomeTransportFailure, 0, 0, 0, 0, "Transport failure"},
        FailureCase{"TimedOut", kOutcomeTransportFailure, 0, 0, 0, 1, "Command timed out"},
        // A sense left in the record by the transport is not the command's.
        FailureCase{"TransportFailureWithStaleSense", kOutcomeTransportFailure, 0x03, 0x11, 0x00, 0,
                    "Transport failure"},
        // CHECK CONDITION with an empty sense: nothing to describe.
        FailureCase{"CheckConditionWithoutSense", kOutcomeCheckCondition, 0, 0, 0, 0, "Transport failure"},
        // The operating system refused to send it: the text says how to allow it.
        FailureCase{"RefusedByTheSystem", kOutcomeTransportFailure, 0, 0, 0, 0,
                    OsRefusalTextForTest(), platform::ERROR_ACCESS_DENIED},
        // Another system error is a plain transport failure.
        FailureCase{"OtherSystemError", kOutcomeTransportFailure, 0, 0, 0, 0, "Transport failure",
                    platform::ERROR_IO_DEVICE},
        // The command never reached the drive: the record still says good.
        FailureCase{"NeverSent", kOutcomeGood, 0, 0, 0, 0, "Transport failure"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
