// The quick formats of rewritable DVDs that the write tests run before writing, the
// wait for the drive to finish one, the write parameters of a DVD+RW, the single test
// WRITE and the closing of the written session. Shared by the test threads: each passes its drive object, its stop flag and its status text.
//
//   FormatDvdPlusRw(*device, [this] { return Terminated(); },
//                   [this](const std::string& text) { SetStatus(text); });
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "drive/Commands.h"

class AtapiDevice;

// Asked before every poll of the format wait: true ends the wait (the test was stopped).
using StopRequested = std::function<bool()>;
// Shows an activity text in the status bar (the test thread's SetStatus).
using ShowStatus = std::function<void(const std::string& text)>;

// How long the format wait waits between two polls.
inline constexpr unsigned kFormatPollMs = 300;

// Polls TEST UNIT READY until it succeeds (true). While the drive reports "not ready,
// in progress" (2/04/xx) or a unit attention it polls on, kFormatPollMs apart; any
// other failure, and a stop request, end the wait with false.
bool WaitForFormat(AtapiDevice& device, const StopRequested& stopRequested);

// "Formatting ...", the DVD+RW formatting write parameters, FORMAT UNIT with one type
// 26h descriptor (immediate), then WaitForFormat. False at the first step that fails.
bool FormatDvdPlusRw(AtapiDevice& device, const StopRequested& stopRequested,
                     const ShowStatus& showStatus);
// "Formatting ...", FORMAT UNIT with one type 15h descriptor (quick, immediate, type
// parameter 16), then WaitForFormat.
bool FormatDvdRw(AtapiDevice& device, const StopRequested& stopRequested,
                 const ShowStatus& showStatus);

// The write parameters a DVD+RW is written with (fixed packets of 32 blocks) and
// formatted with.
WriteParameters DvdPlusRwWriteParameters(bool testWrite);
WriteParameters DvdPlusRwFormatParameters();

// One test WRITE of count write-test sectors of the write buffer at lba, their body sum
// bodySum. On a DVD through MeasureWriteRate (the sectors renumbered for lba), so that
// the WRITE is sent again at once while the drive's buffer is full (2/04/07, 2/04/08),
// until the command time-out has passed or stopRequested answers true, and again while
// the drive answers BUSY or "becoming ready" as the drive object's transient retry
// allows; the rate is not wanted, the last status tells how it went. On a CD the sectors
// are renumbered for lba and sent with WRITE(10). True when the WRITE ended good.
bool WriteTestSectors(AtapiDevice& device, bool dvd, int64_t lba, uint8_t count, int bodySum,
                      const StopRequested& stopRequested);

// Closes every track of the last session, then the session: CLOSE TRACK/SESSION from
// the first track of the last session to the last track, then the session close with
// the track number after it. The results are not tested.
void CloseLastSession(AtapiDevice& device);
