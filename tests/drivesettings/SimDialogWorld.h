// The ground of the drive-setting dialogs' tests: the main window's scratch world on the
// simulated clock, with one simulated drive (its profiles' keys overridden) opened in a
// drive object, and the drive's command log at hand.
#pragma once

#include <QtGlobal>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../mainwindow/ScratchWindowWorld.h"
#include "../transport/OpenDrive.h"
#include "drive/AtapiDevice.h"
#include "ui/Services.h"

class SimDialogWorld : public ScratchWindowWorld {
 public:
  // Profile keys and their values.
  using Keys = std::vector<std::pair<std::string, std::string>>;

 protected:

  static simdrive::Profile LoadProfile(const std::string& name, const Keys& keys = {}) {
    simdrive::Profile p;
    std::string error;
    if (!simdrive::Profile::Load(name, &p, &error)) qFatal("%s", error.c_str());
    for (const auto& [k, v] : keys) p.Set(k, v);
    return p;
  }

  // From a test's init(): waits of the drive object let window messages run, as in the
  // program.
  bool SetUpSimWorld() {
    ui::InstallPlatformHooks();
    if (!SetUpWorld()) return false;
    platform::UseSimulatedTime(true);
    return true;
  }
  void TearDownSimWorld() {
    device_.reset();
    sim_.reset();
    TearDownWorld();
  }

  // The drive with its disc, opened in a drive object whose first entry is current.
  AtapiDevice* Open(const std::string& drive, const std::string& disc, const Keys& driveKeys = {},
                    const Keys& discKeys = {}) {
    device_.reset();
    simdrive::RemoveAllDrives();
    sim_ = simdrive::AddDrive(LoadProfile(drive, driveKeys), LoadProfile(disc, discKeys));
    device_ = OpenFirstSimulatedDrive();
    if (!device_) qFatal("the simulated drive does not open");
    return device_.get();
  }

  // The CDBs the drive got since the log was last cleared whose first bytes are `head`.
  std::vector<std::vector<uint8_t>> Sent(const std::vector<uint8_t>& head) const {
    std::vector<std::vector<uint8_t>> found;
    for (const simdrive::LogEntry& e : sim_->Log())
      if (std::equal(head.begin(), head.end(), e.cdb.begin()))
        found.emplace_back(e.cdb.begin(), e.cdb.begin() + 12);
    return found;
  }

  std::shared_ptr<simdrive::SimDrive> sim_;
  std::unique_ptr<AtapiDevice> device_;
};
