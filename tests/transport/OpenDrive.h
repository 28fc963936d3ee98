// A drive object over the pass-through (or the ASPI manager) with the first simulated
// drive ("D:") current. Entry 0 is filled by hand, so a test does not hang on what
// enumeration made of it.
#pragma once

#include <cstring>
#include <memory>

#include "drive/AtapiDevice.h"

// Null when the drive cannot be selected.
inline std::unique_ptr<AtapiDevice> OpenFirstSimulatedDrive(TransportMode mode = kTransportSpti) {
  auto device = std::make_unique<AtapiDevice>(mode);
  DriveEntry& e = device->drives[0];
  e.present = 1;
  e.viaAspi = device->useAspi;
  std::memcpy(e.rootPath, "D:\\", 4);
  device->driveCount = 1;
  if (!device->SelectDrive(0)) return nullptr;
  return device;
}
