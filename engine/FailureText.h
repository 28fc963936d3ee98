// What the test threads show when a drive command ended a test.
#pragma once

#include <string>

class AtapiDevice;

// The reason the device's last command failed, as an end text:
//   - it ended in CHECK CONDITION with a sense (key, ASC and ASCQ not all zero): the six
//     hexadecimal digits of the sense, a blank and its standard description
//     ("031100 UNRECOVERED READ ERROR"; the code and the blank when the table has no
//     description);
//   - else the operating system refused to send it: OsRefusalText, which says how to
//     allow such commands;
//   - else it timed out: "Command timed out";
//   - else the drive answered with a status but no sense: the status by its name,
//     "Drive busy", "Check condition without sense", "Reservation conflict", "Task set
//     full", or "Drive status" and the status byte in hexadecimal ("Drive status 22h");
//   - else (it failed in the transport, or was never sent): "Transport failure".
std::string CommandFailureText(const AtapiDevice& device);

// The end text of a scan that found the drive object without a read buffer.
inline constexpr const char kNoReadBufferText[] = "No read buffer.";

// The end text of an error-rate scan that reached its end without one reading that gave
// a sample (the counters never measured, or nothing of the range could be read).
inline constexpr const char kNoSampleText[] = "No sample could be measured.";

// What a test thread shows for its last command's failure: "This drive does not support
// this test." when the drive does not know a vendor command (ILLEGAL REQUEST, invalid
// command operation code, to an opcode of C0h or above), as a drive of another make
// answers the measurement commands; else CommandFailureText.
std::string TestFailureText(const AtapiDevice& device);

// The end text of a write test whose start address (the next writable address) could
// not be had: the query's own failure when its last command failed, else "No writable
// space left on the disc." (a finalised or full disc).
std::string NoWritableAddressText(const AtapiDevice& device);

// Whether the device's last command, a read, failed because there is no more data to read
// where it asked: CHECK CONDITION with "logical block address out of range" (05/21),
// "end of user area encountered on this track" (05/63), "illegal mode for this track"
// (05/64, the lead-out and the gaps between a CD's sessions) or BLANK CHECK (8). A medium
// or hardware error, a time-out or a transport failure is not the end of the data.
bool EndOfReadableData(const AtapiDevice& device);

// Whether the device's last command, a write, failed because the disc has no more room
// where it asked: CHECK CONDITION with "logical block address out of range" or "invalid
// address for write" (05/21/xx) or "end of user area encountered on this track"
// (05/63/00). Anything else (a busy drive, a unit attention, a medium or hardware error,
// a time-out, an open tray) is a failure of the write.
bool EndOfWritableSpace(const AtapiDevice& device);
