// A test world with one simulated drive built from a drive and a disc profile (with keys
// overridden where a case needs it), selected in a drive object through the pass-through.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../transport/HandlerSwap.h"
#include "../transport/OpenDrive.h"
#include "../transport/SimFixture.h"
#include "drive/AtapiDevice.h"
#include "simdrive/Handlers.h"
#include "simdrive/Profile.h"

using Keys = std::vector<std::pair<std::string, std::string>>;

// A good reply of the bytes, cut to the command's allocation (none without a data buffer).
inline simdrive::Reply Give(const simdrive::CommandContext& c, const std::vector<uint8_t>& bytes) {
  const uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(bytes.size()), c.data ? c.length : 0);
  if (n) std::memcpy(c.data, bytes.data(), n);
  return simdrive::Reply::Good(n);
}

class QueryWorld : public SimWorld {
 protected:
  // Puts the drive in place of any earlier one; false (with a test failure) when a profile
  // does not load or the drive cannot be selected.
  bool Use(const std::string& driveName, const std::string& discName, const Keys& driveKeys = {},
           const Keys& discKeys = {}) {
    simdrive::Profile driveProfile, discProfile;
    std::string error;
    if (!simdrive::Profile::Load(driveName, &driveProfile, &error) ||
        !simdrive::Profile::Load(discName, &discProfile, &error)) {
      ADD_FAILURE() << error;
      return false;
    }
    for (const auto& [k, v] : driveKeys) driveProfile.Set(k, v);
    for (const auto& [k, v] : discKeys) discProfile.Set(k, v);
    device.reset();
    simdrive::RemoveAllDrives();
    drive = simdrive::AddDrive(driveProfile, discProfile);
    device = OpenFirstSimulatedDrive();
    if (!device) {
      ADD_FAILURE() << "the drive does not open";
      return false;
    }
    drive->ClearLog();
    return true;
  }

  // Operation codes of the commands sent since the log was cleared.
  std::vector<uint8_t> Opcodes() const {
    std::vector<uint8_t> out;
    for (const auto& entry : drive->Log()) out.push_back(entry.cdb[0]);
    return out;
  }

  std::shared_ptr<simdrive::SimDrive> drive;
  std::unique_ptr<AtapiDevice> device;
};
