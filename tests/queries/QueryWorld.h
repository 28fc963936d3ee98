// A test world with one simulated drive built from a drive and a disc profile (with keys
// overridden where a case needs it), selected in a drive object through the pass-through.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../transport/OpenDrive.h"
#include "../transport/SimFixture.h"
#include "drive/AtapiDevice.h"
#include "simdrive/Handlers.h"
#include "simdrive/Profile.h"

using Keys = std::vector<std::pair<std::string, std::string>>;

// Replaces one opcode's handler of the simulated drive for the life of the object.
class HandlerSwap {
 public:
  HandlerSwap(uint8_t opcode, simdrive::Handler handler) : opcode_(opcode) {
    if (const simdrive::HandlerRow* row = simdrive::FindHandler(opcode)) saved_ = *row;
    simdrive::SetHandler({opcode, handler, true});
  }
  ~HandlerSwap() {
    simdrive::HandlerRow row = saved_;
    row.opcode = opcode_;
    simdrive::SetHandler(row);
  }

 private:
  uint8_t opcode_;
  simdrive::HandlerRow saved_{};
};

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
