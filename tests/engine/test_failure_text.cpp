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
  uint8_t scsiStatus = 0;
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
  device.lastStatus.scsiStatus = c.scsiStatus;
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
        // A status without sense names itself, under either transport: the pass-through
        // reports it as a failed call, ASPI as a check condition without sense.
        FailureCase{"CheckConditionWithoutSense", kOutcomeCheckCondition, 0, 0, 0, 0,
                    "Check condition without sense", 0, 0x02},
        FailureCase{"CheckConditionWithoutSenseFailedCall", kOutcomeTransportFailure, 0, 0, 0, 0,
                    "Check condition without sense", platform::ERROR_IO_DEVICE, 0x02},
        FailureCase{"Busy", kOutcomeTransportFailure, 0, 0, 0, 0, "Drive busy", platform::ERROR_BUSY, 0x08},
        FailureCase{"BusyUnderAspi", kOutcomeTransportFailure, 0, 0, 0, 0, "Drive busy", 0, 0x08},
        FailureCase{"ReservationConflict", kOutcomeTransportFailure, 0, 0, 0, 0, "Reservation conflict",
                    platform::ERROR_IO_DEVICE, 0x18},
        FailureCase{"TaskSetFull", kOutcomeTransportFailure, 0, 0, 0, 0, "Task set full",
                    platform::ERROR_IO_DEVICE, 0x28},
        FailureCase{"OtherStatus", kOutcomeTransportFailure, 0, 0, 0, 0, "Drive status 22h",
                    platform::ERROR_IO_DEVICE, 0x22},
        // A time-out says so whatever status the record still holds.
        FailureCase{"TimedOutAfterBusy", kOutcomeTransportFailure, 0, 0, 0, 1, "Command timed out",
                    platform::ERROR_SEM_TIMEOUT, 0x08},
        // The operating system refused to send it: the text says how to allow it.
        FailureCase{"RefusedByTheSystem", kOutcomeTransportFailure, 0, 0, 0, 0,
                    OsRefusalTextForTest(), platform::ERROR_ACCESS_DENIED},
        // Another system error is a plain transport failure.
        FailureCase{"OtherSystemError", kOutcomeTransportFailure, 0, 0, 0, 0, "Transport failure",
                    platform::ERROR_IO_DEVICE},
        // The command never reached the drive: the record still says good.
        FailureCase{"NeverSent", kOutcomeGood, 0, 0, 0, 0, "Transport failure"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- What a test thread shows, and which write failures are the end of the disc

struct CommandCase {
  const char* name;
  uint8_t opcode;
  uint8_t outcome;
  uint8_t key, asc, ascq;
  const char* testText;  // TestFailureText
  bool endOfSpace;       // EndOfWritableSpace
};

void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

class LastCommand : public SimWorld, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(LastCommand, SaysWhatATestShowsAndWhetherTheDiscIsFull) {
  const CommandCase& c = GetParam();
  AtapiDevice device(kTransportSpti);
  device.lastStatus.cdb[0] = c.opcode;
  device.lastStatus.outcome = c.outcome;
  device.lastStatus.senseKey = c.key;
  device.lastStatus.asc = c.asc;
  device.lastStatus.ascq = c.ascq;
  EXPECT_EQ(TestFailureText(device), c.testText);
  EXPECT_EQ(EndOfWritableSpace(device), c.endOfSpace);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, LastCommand,
    ::testing::Values(
        // A drive of another make does not know the measurement commands.
        CommandCase{"MeasurementUnknown", 0xDF, kOutcomeCheckCondition, 0x05, 0x20, 0x00,
                    "This drive does not support this test.", false},
        CommandCase{"BlockErrorCountersUnknown", 0xF3, kOutcomeCheckCondition, 0x05, 0x20, 0x00,
                    "This drive does not support this test.", false},
        // A standard command it does not know keeps its sense.
        CommandCase{"StandardCommandUnknown", 0xBB, kOutcomeCheckCondition, 0x05, 0x20, 0x00,
                    "052000 INVALID COMMAND OPERATION CODE", false},
        CommandCase{"MeasurementRefusedOtherwise", 0xDF, kOutcomeCheckCondition, 0x05, 0x24, 0x00,
                    "052400 INVALID FIELD IN CDB", false},
        // The end of the recordable area.
        CommandCase{"WriteOutOfRange", 0x2A, kOutcomeCheckCondition, 0x05, 0x21, 0x00,
                    "052100 LOGICAL BLOCK ADDRESS OUT OF RANGE", true},
        CommandCase{"WriteInvalidAddress", 0x2A, kOutcomeCheckCondition, 0x05, 0x21, 0x02,
                    "052102 INVALID ADDRESS FOR WRITE", true},
        CommandCase{"WriteEndOfUserArea", 0x2A, kOutcomeCheckCondition, 0x05, 0x63, 0x00,
                    "056300 END OF USER AREA ENCOUNTERED ON THIS TRACK", true},
        // Anything else is a failure of the write.
        CommandCase{"WriteError", 0x2A, kOutcomeCheckCondition, 0x03, 0x0C, 0x00, "030C00 WRITE ERROR", false},
        CommandCase{"WriteUnitAttention", 0x2A, kOutcomeCheckCondition, 0x06, 0x29, 0x00,
                    "062900 POWER ON, RESET, OR BUS DEVICE RESET OCCURRED", false},
        CommandCase{"WriteTrayOpen", 0x2A, kOutcomeCheckCondition, 0x02, 0x3A, 0x02,
                    "023A02 MEDIUM NOT PRESENT - TRAY OPEN", false},
        CommandCase{"WriteTransportFailure", 0x2A, kOutcomeTransportFailure, 0x05, 0x21, 0x00,
                    "Transport failure", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
