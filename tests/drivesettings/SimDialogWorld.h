// The ground of the dialogs' tests against simulated drives: the main window's scratch
// world on the simulated clock, with one simulated drive (its profiles' keys overridden)
// opened in a drive object, the drive's command log at hand, dialogs lent that drive
// object, and the checks of a dialog opened from the main window.
#pragma once

#include <QAction>
#include <QByteArray>
#include <QFile>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QtGlobal>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../mainwindow/ScratchWindowWorld.h"
#include "../transport/OpenDrive.h"
#include "drive/AtapiDevice.h"
#include "drive/OSInfo.h"
#include "mainwindow/frmBrivel2.h"
#include "simdrive/Profile.h"
#include "ui/Services.h"

// The main window's command that opens a dialog is enabled while the window is idle and
// disabled while a test runs.
inline bool EnabledOnlyWhenIdle(TfrmMain& frm, QAction* command) {
  const bool idle = command->isEnabled();
  frm.EnterBusyState();
  const bool busy = command->isEnabled();
  frm.EnterIdleState();
  return idle && !busy;
}

// The dialog is shown, modal, with the window as its owner.
inline bool ShownModalOver(const QWidget* dialog, const QWidget* owner) {
  return dialog->isModal() && dialog->isVisible() && dialog->parentWidget() == owner;
}

// How a dialog opened through the window's command stood as it opened: shown modal over
// the window, and the window's disc polling on or off. All false when none was opened.
struct Opening {
  bool modal = false;
  bool polling = false;
};

// Triggers the window's command; inside runs on the dialog of type Dialog that the command
// opens, from within the dialog's modal loop, once how it opened is noted. seen follows
// that dialog: null when none was opened, and again once it has been deleted.
template <class Dialog, class Inside>
Opening OpenThrough(TfrmMain& frm, QAction* command, QPointer<Dialog>& seen, Inside inside) {
  auto opening = std::make_shared<Opening>();
  QTimer::singleShot(0, &frm, [&frm, &seen, opening, inside] {
    seen = frm.findChild<Dialog*>();
    if (!seen) return;
    opening->modal = ShownModalOver(seen, &frm);
    opening->polling = frm.tmrCheckDisc->isActive();
    inside(*seen);
  });
  command->trigger();
  return *opening;
}

class SimDialogWorld : public ScratchWindowWorld {
 public:
  // Profile keys and their values.
  using Keys = ProfileKeys;

  // "key=value" items of a test row as profile keys.
  static Keys KeysOf(const QStringList& items) {
    Keys keys;
    for (const QString& k : items)
      keys.emplace_back(k.section('=', 0, 0).toStdString(), k.section('=', 1).toStdString());
    return keys;
  }

 protected:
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

  // Writes "Deutsch.ini" with the text into the scratch language folder and stores
  // setting as the "LanguageFile" value. False when the file cannot be written.
  bool UseLanguageFile(const QByteArray& text, const char* setting = "Deutsch.ini") {
    QFile file(dir_->filePath("Deutsch.ini"));
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size()) return false;
    file.close();
    OSInfo().RegWriteString("Brivel", "LanguageFile", setting);
    return true;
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

  // A dialog lent the drive object.
  template <class Dialog>
  std::unique_ptr<Dialog> Lent() {
    auto dialog = std::make_unique<Dialog>(nullptr);
    dialog->SetDevice(device_.get());
    return dialog;
  }
  // A dialog lent the drive object, after its first query.
  template <class Dialog>
  std::unique_ptr<Dialog> Queried() {
    auto dialog = Lent<Dialog>();
    dialog->cmdQueryClick();
    return dialog;
  }

  // The CDBs the drive got since the log was last cleared whose first bytes are `head`.
  std::vector<std::vector<uint8_t>> Sent(const std::vector<uint8_t>& head) const {
    std::vector<std::vector<uint8_t>> found;
    for (const simdrive::LogEntry& e : sim_->Log())
      if (std::equal(head.begin(), head.end(), e.cdb.begin()))
        found.emplace_back(e.cdb.begin(), e.cdb.begin() + 12);
    return found;
  }
  // The commands of the log with this opcode (and sub-command byte 1 when given).
  int Logged(uint8_t opcode, int sub = -1) const {
    int n = 0;
    for (const simdrive::LogEntry& e : sim_->Log())
      if (e.cdb[0] == opcode && (sub < 0 || e.cdb[1] == sub)) ++n;
    return n;
  }

  std::shared_ptr<simdrive::SimDrive> sim_;
  std::unique_ptr<AtapiDevice> device_;
};
