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
