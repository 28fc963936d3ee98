// The ground of the main window's tests: a registry file, a language folder and a
// current folder of their own, the machine's drives hidden, no simulated drives, and
// the GUI services replaced by test doubles. A QtTest class derives from it and calls SetUpWorld from
// init() and TearDownWorld from cleanup().
#pragma once

#include <QDir>
#include <QObject>
#include <QTemporaryDir>

#include <memory>
#include <string>

#include "ui/FakeServices.h"
#include "ui/LanguageAppliers.h"
#include "platform/Clock.h"
#include "platform/Devices.h"
#include "platform/Registry.h"
#include "simdrive/SimDrives.h"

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
