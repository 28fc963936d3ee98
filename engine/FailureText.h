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
//   - else (it failed in the transport, was never sent, or came back with an empty
//     sense): "Transport failure".
std::string CommandFailureText(const AtapiDevice& device);

// Whether the device's last command, a read, failed because there is no more data to read
// where it asked: CHECK CONDITION with "logical block address out of range" (05/21),
// "end of user area encountered on this track" (05/63), "illegal mode for this track"
// (05/64, the lead-out and the gaps between a CD's sessions) or BLANK CHECK (8). A medium
// or hardware error, a time-out or a transport failure is not the end of the data.
bool EndOfReadableData(const AtapiDevice& device);
