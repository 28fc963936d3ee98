// Takes pictures of the main window, one per test page, as it opens with simulated
// drives, and of the disc information dialog opened from it for the disc of each drive
// (a CD-R, a DVD+R and a BD-R), for checking their look by eye:
//
//   xvfb-run -a -s "-screen 0 1024x768x24" build/bin/mainwindow_screenshot /tmp
//
// The window reads a scratch registry and sees only the simulated drives, so neither
// the user's settings nor the machine's drives play a part.
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QPixmap>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <string>

#include "dialogs/frmDiscInfo.h"
#include "mainwindow/frmBrivel2.h"
#include "ui/Application.h"
#include "ui/Fonts.h"
#include "ui/Services.h"
#include "platform/Devices.h"
#include "platform/Registry.h"
#include "simdrive/SimDrives.h"

int main(int argc, char** argv) {
  ui::Application app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: mainwindow_screenshot FOLDER\n");
    return 2;
  }
  const QDir out(QString::fromLocal8Bit(argv[1]));
  QTemporaryDir scratch;
  if (!scratch.isValid()) return 2;
  platform::registry::SetRegistryFile(QDir(scratch.path()).filePath("registry").toStdString());
  platform::SetDeviceFoldersForTesting(scratch.path().toStdString(), scratch.path().toStdString());
  std::string error;
  if (!simdrive::InstallFromText("cdrw-drive:cdr-disc,dvd-writer:dvdplusr-disc,bd-writer:bdr-disc", &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  std::printf("font: %s\n", qPrintable(ui::SetUpFonts()));
  ui::InstallPlatformHooks();

  TfrmMain frm;
  if (frm.StartFailed()) return 1;
  bool ok = true;
  const char* names[] = {"bler", "atip", "perf"};
  for (int page = 0; page < 3; ++page) {
    frm.pgFun->setCurrentIndex(page);
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    const QString path = out.filePath(QStringLiteral("brivel-main-%1.png").arg(names[page]));
    const bool wrote = frm.grab().save(path);
    std::printf("%s %s\n", wrote ? "wrote" : "could not write", qPrintable(path));
    ok = ok && wrote;
  }
  const char* discs[] = {"cd", "dvd", "bd"};
  for (int drive = 0; drive < 3; ++drive) {
    frm.cboDrives->setCurrentIndex(drive);
    frm.cboDrivesChange();
    // The dialog is modal: it is pictured and closed from inside its modal loop.
    QTimer::singleShot(0, &frm, [&] {
      auto* dialog = frm.findChild<TDiscInfo*>();
      if (!dialog) {
        ok = false;
        return;
      }
      for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
      const QString path = out.filePath(QStringLiteral("brivel-discinfo-%1.png").arg(discs[drive]));
      const bool wrote = dialog->grab().save(path);
      std::printf("%s %s\n", wrote ? "wrote" : "could not write", qPrintable(path));
      ok = ok && wrote;
      dialog->close();
    });
    frm.cmdDiscInfo->trigger();
  }
  return ok ? 0 : 1;
}
