// A test world with one simulated drive, selected in a drive object through the
// pass-through transport, its command log cleared.
#pragma once

#include <cstring>
#include <memory>

#include "../transport/SimFixture.h"
#include "drive/AtapiDevice.h"

class SelectedDrive : public SimWorld {
 protected:
  void SetUp() override {
    SimWorld::SetUp();
    drive = Add();
    device = std::make_unique<AtapiDevice>(kTransportSpti);
    DriveEntry& e = device->drives[0];
    e.present = 1;
    std::memcpy(e.rootPath, "D:\\", 4);
    device->driveCount = 1;
    ASSERT_TRUE(device->SelectDrive(0));
    drive->ClearLog();
  }

  std::shared_ptr<simdrive::SimDrive> drive;
  std::unique_ptr<AtapiDevice> device;
};
