// A test world with one simulated drive, selected in a drive object through the
// pass-through transport, its command log cleared.
#pragma once

#include <cstring>
#include <memory>

#include "../transport/OpenDrive.h"
#include "../transport/SimFixture.h"
#include "drive/AtapiDevice.h"

class SelectedDrive : public SimWorld {
 protected:
  void SetUp() override {
    SimWorld::SetUp();
    drive = Add();
    device = OpenFirstSimulatedDrive();
    ASSERT_TRUE(device);
    drive->ClearLog();
  }

  std::shared_ptr<simdrive::SimDrive> drive;
  std::unique_ptr<AtapiDevice> device;
};
