/*
 * Formats rewritable DVDs, waits for the drive to finish, builds the DVD+RW write parameters,
 * sends one test write and closes the last session. Each format function sends an immediate FORMAT
 * UNIT and then leaves the waiting to WaitForFormat, which polls the drive until it is ready.
 */
#include "engine/DvdFormat.h"

#include "drive/AtapiDevice.h"
#include "platform/Clock.h"

bool WaitForFormat(AtapiDevice& device, const StopRequested& stopRequested) {
  for (;;) {
    // The stop flag is checked before every poll, so a stop ends the wait even while the drive is
    // still formatting. The caller gets false, just as it would for a failure.
    if (stopRequested && stopRequested()) return false;
    if (device.TestUnitReady()) return true;
    // The outcome is tested first, so a sense left over from an earlier command never counts as a
    // format in progress.
    const bool inProgress = device.LastStatus()->outcome == kOutcomeCheckCondition &&
                            (device.SenseKeyAscIs(0x02, 0x04) || device.SenseKeyIs(0x06));
    if (!inProgress) return false;
    platform::Sleep(kFormatPollMs);
  }
}

bool FormatDvdPlusRw(AtapiDevice& device, const StopRequested& stopRequested,
                     const ShowStatus& showStatus) {
  if (showStatus) showStatus("Formatting ...");
  // Both steps must succeed; a failure returns false without any wait.
  if (!device.SetWriteParameters(DvdPlusRwFormatParameters())) return false;
  if (!device.FormatUnitOneDescriptor(0x26 << 2, 0, true)) return false;
  return WaitForFormat(device, stopRequested);
}

bool FormatDvdRw(AtapiDevice& device, const StopRequested& stopRequested,
                 const ShowStatus& showStatus) {
  if (showStatus) showStatus("Formatting ...");
  if (!device.FormatUnitOneDescriptor(0x15 << 2, 16, true)) return false;
  return WaitForFormat(device, stopRequested);
}

// Fixed packets of 32 blocks.
WriteParameters DvdPlusRwWriteParameters(bool testWrite) {
  return {.bufe = 1, .lsV = 0, .testWrite = static_cast<uint8_t>(testWrite ? 1 : 0), .writeType = 0,
          .multiSession = 0, .fp = 1, .copy = 0, .trackMode = 7, .dataBlockType = 10, .linkSize = 0,
          .sessionFormat = 0x20, .packetSize = 32, .audioPauseLength = 150};
}

// Track at once, Mode 1.
WriteParameters DvdPlusRwFormatParameters() {
  return {.bufe = 1, .lsV = 0, .testWrite = 0, .writeType = 1, .multiSession = 3, .fp = 0, .copy = 0,
          .trackMode = 4, .dataBlockType = 8, .linkSize = 0, .sessionFormat = 0, .packetSize = 0,
          .audioPauseLength = 150};
}

bool WriteTestSectors(AtapiDevice& device, bool dvd, int64_t lba, uint8_t count, int bodySum,
                      const StopRequested& stopRequested) {
  constexpr uint32_t kBlockBytes = 2048;
  // The measured rate is dropped. Only the last status decides the result.
  if (dvd) {
    // The burst waits out transient answers itself.
    device.MeasureWriteRate(kPatternDvd, static_cast<int>(lba), 1, count, true, bodySum,
                            stopRequested);
    return device.LastStatus()->outcome == kOutcomeGood;
  }
  // The same sectors are renumbered for lba before WRITE(10) sends count blocks of 2048 bytes.
  device.FillWritePattern(kPatternCd, bodySum, count, static_cast<int>(lba), false, false);
  return device.Write10(false, static_cast<uint32_t>(lba), count, kBlockBytes);
}

void CloseLastSession(AtapiDevice& device) {
  int track = device.FirstTrackInLastSession();
  // Once the loop ends, track is last + 1. With first 3 and last 5, tracks 3, 4 and 5 are closed
  // and the session close gets 6. When the first exceeds the last, no track is closed.
  for (const int last = device.LastTrackNumber(); track <= last; ++track)
    device.CloseTrackSession(false, true, false, static_cast<uint16_t>(track));
  device.CloseTrackSession(false, false, true, static_cast<uint16_t>(track));
}
