#include "engine/FailureText.h"

#include "drive/AtapiDevice.h"

std::string CommandFailureText(const AtapiDevice& device) {
  const CommandStatus& s = *device.LastStatus();
  // The outcome first: a sense left over from an earlier command means nothing here.
  const bool withSense =
      s.outcome == kOutcomeCheckCondition && (s.senseKey != 0 || s.asc != 0 || s.ascq != 0);
  if (withSense) return device.SenseCodeAndMessage();
  if (s.RefusedByOs()) return OsRefusalText();
  if (s.timedOut) return "Command timed out";
  return "Transport failure";
}

bool EndOfReadableData(const AtapiDevice& device) {
  const CommandStatus& s = *device.LastStatus();
  if (s.outcome != kOutcomeCheckCondition) return false;
  if (s.senseKey == 0x08) return true;
  return s.senseKey == 0x05 && (s.asc == 0x21 || s.asc == 0x63 || s.asc == 0x64);
}
