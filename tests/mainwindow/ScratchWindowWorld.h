// The ground of the main window's tests: a registry file, a language folder and a
// current folder of their own, the machine's drives hidden, no simulated drives, and
// the GUI services replaced by test doubles. A QtTest class derives from it and calls SetUpWorld from
// init() and TearDownWorld from cleanup(). Beside it: the simulated drives' profiles and
// the window as it opens on such drives.
#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QObject>
#include <QTemporaryDir>
#include <QtGlobal>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "mainwindow/frmBrivel2.h"
#include "ui/FakeServices.h"
#include "ui/LanguageAppliers.h"
#include "platform/Clock.h"
#include "platform/Devices.h"
#include "platform/Registry.h"
#include "simdrive/Profile.h"
#include "simdrive/SimDrives.h"

// Lets window messages run until the condition holds. No time limit: a hang shows as a
// test that never ends (ctest's time-out fails it).
template <typename Condition>
void RunEventsUntil(Condition done) {
  while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

// Profile keys and their values.
using ProfileKeys = std::vector<std::pair<std::string, std::string>>;

// A shipped profile with some keys changed; a profile that cannot be read ends the program.
inline simdrive::Profile LoadProfile(const std::string& name, const ProfileKeys& keys = {}) {
  simdrive::Profile p;
  std::string error;
  if (!simdrive::Profile::Load(name, &p, &error)) qFatal("%s", error.c_str());
  for (const auto& [key, value] : keys) p.Set(key, value);
  return p;
}

// The main window (Window: it or a window made from it) as it opens with the simulated
// drives of the text ("drive-profile:disc-profile,...") added; null when it found no
// drive. A text that does not load ends the program.
template <class Window = TfrmMain>
std::unique_ptr<Window> WindowOn(const char* drives) {
  std::string error;
  if (!simdrive::InstallFromText(drives, &error)) qFatal("%s", error.c_str());
  auto window = std::make_unique<Window>();
  if (window->StartFailed()) return nullptr;
  return window;
}

// The main window as it opens with the drive and its disc added, for tests that cannot
// go on without it: a drive that cannot be added, or a window that finds no drive, ends
// the program.
template <class Window = TfrmMain>
std::unique_ptr<Window> RequiredWindowOn(const simdrive::Profile& drive, const simdrive::Profile& disc) {
  if (!simdrive::AddDrive(drive, disc)) qFatal("the simulated drive cannot be added");
  auto window = std::make_unique<Window>();
  if (window->StartFailed()) qFatal("the window found no simulated drive");
  return window;
}

class ScratchWindowWorld : public QObject {
 protected:
  // False when the scratch folders cannot be made.
  bool SetUpWorld() {
    dir_ = std::make_unique<QTemporaryDir>();
    emptyDevices_ = std::make_unique<QTemporaryDir>();
    if (!dir_->isValid() || !emptyDevices_->isValid()) return false;
    // The summary report is written into the current folder after every test.
    previousFolder_ = QDir::currentPath();
    QDir::setCurrent(dir_->path());
    platform::registry::SetRegistryFile(dir_->filePath("registry").toStdString());
    ui::SetLanguageFolderForTesting(dir_->path());
    const std::string none = emptyDevices_->path().toStdString();
    platform::SetDeviceFoldersForTesting(none, none);
    simdrive::RemoveAllDrives();
    fakes_ = {};
    installed_ = fakes_.Install();
    return true;
  }
  // SetUpWorld on the simulated clock, a second on from its start, for tests that run
  // the window's tests in modelled time.
  bool SetUpWorldInModelledTime() {
    if (!SetUpWorld()) return false;
    platform::UseSimulatedTime(true);
    platform::AdvanceSimulatedTime(1'000'000);
    return true;
  }

  void TearDownWorld() {
    installed_.reset();
    simdrive::RemoveAllDrives();
    platform::UseSimulatedTime(false);
    platform::SetModuleFolderForTesting("");
    platform::SetDeviceFoldersForTesting("", "");
    ui::SetLanguageFolderForTesting(QString());
    platform::registry::SetRegistryFile("");
    if (!previousFolder_.isEmpty()) QDir::setCurrent(previousFolder_);
    dir_.reset();
    emptyDevices_.reset();
  }

  QString previousFolder_;
  std::unique_ptr<QTemporaryDir> dir_;
  std::unique_ptr<QTemporaryDir> emptyDevices_;
  ui::FakeServices fakes_;
  std::unique_ptr<ui::ScopedServices> installed_;
};
