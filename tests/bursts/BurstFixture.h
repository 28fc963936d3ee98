// A simulated world for the bursts, the write pattern and the data path: one simulated
// drive made from shipped profiles with keys changed, and a drive object that has it
// selected through either transport.
#pragma once

#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../transport/SimFixture.h"
#include "drive/AtapiDevice.h"
#include "simdrive/SimDrive.h"

using Keys = std::initializer_list<std::pair<const char*, std::string>>;

class BurstWorld : public SimWorld {
 protected:
  // A drive from the named profiles with the given keys set on top.
  std::shared_ptr<simdrive::SimDrive> AddWith(const char* driveName, const char* discName,
                                              Keys driveKeys = {}, Keys discKeys = {}) {
    simdrive::Profile drive, disc;
    std::string error;
    EXPECT_TRUE(simdrive::Profile::Load(driveName, &drive, &error)) << error;
    EXPECT_TRUE(simdrive::Profile::Load(discName, &disc, &error)) << error;
    for (const auto& [k, v] : driveKeys) drive.Set(k, v);
    for (const auto& [k, v] : discKeys) disc.Set(k, v);
    sim = simdrive::AddDrive(drive, disc);
    return sim;
  }

  // A drive object with the first simulated drive selected; the drive's log cleared.
  std::unique_ptr<AtapiDevice> Open(TransportMode mode = kTransportSpti) {
    auto device = std::make_unique<AtapiDevice>(mode);
    EXPECT_EQ(device->useAspi, mode == kTransportAspi ? 1 : 0) << "ASPI manager did not load";
    DriveEntry& e = device->drives[0];
    std::memset(&e, 0, sizeof e);
    e.present = 1;
    e.viaAspi = device->useAspi;
    std::memcpy(e.rootPath, "D:\\", 4);
    std::memcpy(e.revision, sim->DriveProfile().Get("revision").c_str(),
                std::min<size_t>(4, sim->DriveProfile().Get("revision").size()));
    device->driveCount = 1;
    EXPECT_TRUE(device->SelectDrive(0));
    sim->ClearLog();
    return device;
  }

  // The logged commands with this opcode.
  std::vector<simdrive::LogEntry> Logged(uint8_t opcode) const {
    std::vector<simdrive::LogEntry> out;
    for (const auto& e : sim->Log())
      if (e.cdb[0] == opcode) out.push_back(e);
    return out;
  }

  static uint32_t LbaOf(const simdrive::LogEntry& e) {
    return static_cast<uint32_t>(e.cdb[2]) << 24 | static_cast<uint32_t>(e.cdb[3]) << 16 |
           static_cast<uint32_t>(e.cdb[4]) << 8 | e.cdb[5];
  }

  std::shared_ptr<simdrive::SimDrive> sim;
};
