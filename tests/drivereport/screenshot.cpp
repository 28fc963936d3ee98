// Takes pictures of the drive information dialog for checking its look by eye:
//
//   xvfb-run -a -s "-screen 0 1024x768x24" build/bin/drivereport_screenshot /tmp
//
//  - brivel-driveinfo-dvd-writer-running.png: the DVD writer's report while the memory
//    search runs, its status text showing;
//  - brivel-driveinfo-{dvd-writer,bd-writer,cdrw-drive}.png: the whole report of a SATA
//    DVD writer, a USB BD writer and an ATAPI CD-RW writer, scrolled to its end;
//  - brivel-driveinfo-small.png: the DVD writer's report in a narrow window.
//
// The dialog is opened from the main window, which reads a scratch registry and sees
// only simulated drives, so neither the user's settings nor the machine's drives play a
// part.
#include <QAction>
#include <QComboBox>
#include <QTimer>

#include <functional>

#include "../gui/Screenshot.h"
#include "dialogs/frmDriveInfo.h"
#include "drive/OSInfo.h"
#include "mainwindow/frmBrivel2.h"
#include "ui/Application.h"
#include "ui/Dialogs.h"
#include "ui/Settings.h"

namespace {

using screenshot::SaveWindow;

// Opens the dialog for the drive at this place of the drive box and runs `whileOpen` on
// it every 5 ms until it answers true; then the dialog is closed.
void WithDialog(TfrmMain& frm, int drive, std::function<bool(TDriveInfo&)> whileOpen) {
  frm.cboDrives->setCurrentIndex(drive);
  frm.cboDrivesChange();
  auto* poll = new QTimer(&frm);
  QObject::connect(poll, &QTimer::timeout, &frm, [&frm, poll, whileOpen] {
    auto* dialog = frm.findChild<TDriveInfo*>();
    if (!dialog || !whileOpen(*dialog)) return;
    poll->stop();
    poll->deleteLater();
    dialog->close();
  });
  poll->start(5);
  frm.cmdDriveInfo->trigger();
}

}  // namespace

int main(int argc, char** argv) {
  ui::Application app(argc, argv);
  // The drives' time is modelled: the burst rate is the profile's, whatever the machine.
  const screenshot::Ground ground(
      argc, argv,
      {.program = "drivereport_screenshot",
       .drives = "dvd-writer:dvdplusr-disc,bd-writer:bdr-disc,cdrw-drive:cdr-disc",
       .simulatedTime = true});
  if (ground.ExitCode() != 0) return ground.ExitCode();
  // Through the pass-through, which tells the bus type.
  OSInfo().RegWriteInt(ui::kRegistrySection, "SPTI", 1);

  TfrmMain frm;
  if (frm.StartFailed()) return 1;
  bool ok = true;

  // While the memory search runs: the rows so far and the status text.
  WithDialog(frm, 0, [&](TDriveInfo& dialog) {
    if (!dialog.Querying() || dialog.StatusText().isEmpty()) return false;
    ok = SaveWindow(&dialog, ground.Picture(QStringLiteral("brivel-driveinfo-dvd-writer-running.png"))) && ok;
    return true;
  });

  const char* names[] = {"dvd-writer", "bd-writer", "cdrw-drive"};
  for (int drive = 0; drive < 3; ++drive) {
    WithDialog(frm, drive, [&](TDriveInfo& dialog) {
      if (dialog.Querying() || dialog.RowCount() == 0) return false;
      dialog.grdInfo->scrollToBottom();
      const QString name = QString::fromLatin1(names[drive]);
      ok = SaveWindow(&dialog, ground.Picture(QStringLiteral("brivel-driveinfo-%1.png").arg(name))) && ok;
      return true;
    });
  }

  WithDialog(frm, 0, [&](TDriveInfo& dialog) {
    if (dialog.Querying() || dialog.RowCount() == 0) return false;
    dialog.resize(330, 260);
    ok = SaveWindow(&dialog, ground.Picture(QStringLiteral("brivel-driveinfo-small.png"))) && ok;
    dialog.resize(TDriveInfo::kDesignWidth, TDriveInfo::kDesignHeight);
    return true;
  });
  return ok ? 0 : 1;
}
