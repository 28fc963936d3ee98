// The quick formats of rewritable DVDs that the write tests run before writing, the
// wait for the drive to finish one, the write parameters of a DVD+RW and the closing
// of the written session. Shared by the test threads: each passes its drive object, its stop flag and its status text.
//
//   FormatDvdPlusRw(*device, [this] { return Terminated(); },
//                   [this](const std::string& text) { SetStatus(text); });
#pragma once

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

// Closes every track of the last session, then the session: CLOSE TRACK/SESSION from
// the first track of the last session to the last track, then the session close with
// the track number after it. The results are not tested.
void CloseLastSession(AtapiDevice& device);
