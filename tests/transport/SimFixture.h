// A test world of simulated drives only, on the simulated clock.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/Clock.h"
#include "platform/Devices.h"
#include "simdrive/SimDrives.h"

class SimWorld : public ::testing::Test {
 protected:
  void SetUp() override {
    // No machine drives: point the device folders at an empty folder of our own.
    emptyDir_ = std::filesystem::temp_directory_path() /
                ("brivel-empty-" + std::to_string(::getpid()));
    std::filesystem::create_directories(emptyDir_);
    platform::SetDeviceFoldersForTesting(emptyDir_.string(), emptyDir_.string());
    platform::UseSimulatedTime(true);
    platform::AdvanceSimulatedTime(1'000'000);  // a counter reading of 0 means "not running"
    simdrive::RemoveAllDrives();
  }
  void TearDown() override {
    simdrive::RemoveAllDrives();
    platform::SetEventCreationFailsForTesting(false);
    platform::SetModuleFolderForTesting("");
    platform::SetDeviceFoldersForTesting("", "");
    platform::UseSimulatedTime(false);
    std::filesystem::remove_all(emptyDir_);
  }

  static std::shared_ptr<simdrive::SimDrive> Add(const std::string& drive = "cdrw-drive",
                                                 const std::string& disc = "cdr-disc") {
    std::string error;
    auto d = simdrive::AddDrive(drive, disc, &error);
    EXPECT_TRUE(d) << error;
    return d;
  }
  static std::shared_ptr<simdrive::SimDrive> Add(std::initializer_list<std::pair<const char*, const char*>> driveKeys,
                                                 std::initializer_list<std::pair<const char*, const char*>> discKeys) {
    simdrive::Profile drive, disc;
    for (auto [k, v] : driveKeys) drive.Set(k, v);
    for (auto [k, v] : discKeys) disc.Set(k, v);
    return simdrive::AddDrive(drive, disc);
  }
  // Seconds on the simulated clock.
  static double Now() { return platform::SimulatedNow() / 1e9; }

  std::filesystem::path emptyDir_;
};
