/*
 * Turns the status of the device's last command into an end text, and decides whether a failed
 * read or write reached the end of the data or of the writable space.
 */
#include "engine/FailureText.h"

#include <cstdio>

#include "drive/AtapiDevice.h"

namespace {

// SCSI status bytes (SAM) a command may end with, other than GOOD.
constexpr uint8_t kStatusCheckCondition = 0x02;
constexpr uint8_t kStatusBusy = 0x08;
constexpr uint8_t kStatusReservationConflict = 0x18;
constexpr uint8_t kStatusTaskSetFull = 0x28;

// Matches the outcome, key and ASC. Callers that need a particular ASCQ test it themselves.
bool CheckCondition(const CommandStatus& s, uint8_t key, uint8_t asc) {
  return s.outcome == kOutcomeCheckCondition && s.senseKey == key && s.asc == asc;
}

}  // namespace

std::string CommandFailureText(const AtapiDevice& device) {
  const CommandStatus& s = *device.LastStatus();
  // The outcome first: a sense left over from an earlier command means nothing here.
  const bool withSense =
      s.outcome == kOutcomeCheckCondition && (s.senseKey != 0 || s.asc != 0 || s.ascq != 0);
  if (withSense) return device.SenseCodeAndMessage();
  if (s.RefusedByOs()) return OsRefusalText();
  if (s.timedOut) return "Command timed out";
  // This outcome is caught before the switch, so the status byte's own case applies only when the
  // outcome says otherwise.
  if (s.outcome == kOutcomeCheckCondition) return "Check condition without sense";
  switch (s.scsiStatus) {
    // A zero status that reaches this point means the drive gave no usable answer.
    case 0x00: return "Transport failure";
    case kStatusBusy: return "Drive busy";
    case kStatusCheckCondition: return "Check condition without sense";
    case kStatusReservationConflict: return "Reservation conflict";
    case kStatusTaskSetFull: return "Task set full";
    default: {
      char text[32];
      std::snprintf(text, sizeof text, "Drive status %02Xh", s.scsiStatus);
      return text;
    }
  }
}

std::string TestFailureText(const AtapiDevice& device) {
  const CommandStatus& s = *device.LastStatus();
  // Only opcodes of C0h and above, with ASCQ 00, count as an unknown vendor command.
  if (s.cdb[0] >= 0xC0 && CheckCondition(s, 0x05, 0x20) && s.ascq == 0x00)
    return "This drive does not support this test.";
  return CommandFailureText(device);
}

std::string NoWritableAddressText(const AtapiDevice& device) {
  // A good outcome means the query worked but yielded no address.
  if (device.LastStatus()->outcome != kOutcomeGood) return TestFailureText(device);
  return "No writable space left on the disc.";
}

bool EndOfReadableData(const AtapiDevice& device) {
  const CommandStatus& s = *device.LastStatus();
  if (s.outcome != kOutcomeCheckCondition) return false;
  // Key 08 counts with any ASC; key 05 counts only with these three ASCs, each with any ASCQ.
  if (s.senseKey == 0x08) return true;
  return s.senseKey == 0x05 && (s.asc == 0x21 || s.asc == 0x63 || s.asc == 0x64);
}

bool EndOfWritableSpace(const AtapiDevice& device) {
  const CommandStatus& s = *device.LastStatus();
  // Stricter than EndOfReadableData: 05/63 counts only with ASCQ 00, and neither 05/64 nor BLANK
  // CHECK counts.
  return CheckCondition(s, 0x05, 0x21) || (CheckCondition(s, 0x05, 0x63) && s.ascq == 0x00);
}
