// The set of simulated drives that the platform offers beside the machine's own.
//
// Drives are named by a drive profile and a disc profile, either in code (tests) or in
// the environment variable BRIVEL_SIMDRIVES (see simdrive/README.md):
//
//   BRIVEL_SIMDRIVES="cdrw-drive:cdr-disc,dvd-writer:dvdplusr-disc"
//
// The simulated drives follow the machine's drives in the root list and sit on one host
// adapter of their own (the port one above the machine's highest), at targets 0, 1, ...
// Drive profile keys that shape the platform view: address=none (the SCSI address query
// fails), address=zero-length (the query succeeds with a Length of 0), open=denied
// (opening the device fails with access denied), os_refuses=vendor (every vendor-specific
// command, opcodes C0h-FFh, fails with access denied before it reaches the drive, as
// Linux refuses them to a process without CAP_SYS_RAWIO), residue=whole (a good command
// reports the whole buffer as its residue, as some Linux drivers do), bus=<atapi, sata, usb, scsi, 1394> (the
// storage descriptor's bus type; atapi when missing), port/path/target/lun (the drive's
// SCSI address, instead of the shared adapter and its place in the list), device_type
// (the peripheral device type; 5 when missing).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "simdrive/SimDrive.h"

namespace simdrive {

// Adds a drive behind the others. Null with *error when a profile cannot be loaded.
std::shared_ptr<SimDrive> AddDrive(const std::string& driveProfile, const std::string& discProfile,
                                   std::string* error);
std::shared_ptr<SimDrive> AddDrive(Profile drive, Profile disc);
// The drives in root order.
std::vector<std::shared_ptr<SimDrive>> Drives();
// Removes every simulated drive (handles that are open keep their drive until closed).
void RemoveAllDrives();
// True when drives are offered and every one of them is simulated: the machine has no
// optical drive of its own (or none that can be seen).
bool OnlySimulatedDrives();

// Adds the drives that BRIVEL_SIMDRIVES names ("drive:disc" pairs, comma-separated;
// blanks around names are ignored). True when the variable is unset or empty or every
// pair was added; false with *error naming each pair that failed and why, one a line
// (a profile refused by Profile::Check names its file and line). Every other pair is
// added: the program starts without the drives that failed.
bool InstallFromEnvironment(std::string* error);
// The same for a text in that format.
bool InstallFromText(const std::string& text, std::string* error);

}  // namespace simdrive
