// Takes pictures of the supported media list, book type and write-features dialogs,
// opened from the main window against simulated drives (a scratch registry), for checking
// their look by eye:
//
//   xvfb-run -a -s "-screen 0 1024x768x24" build/bin/drivesettings_screenshots /tmp
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QPixmap>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <string>

#include "dialogs/frmBitSetting.h"
#include "dialogs/frmDiscLib.h"
#include "dialogs/frmPelmora.h"
#include "mainwindow/frmBrivel2.h"
#include "platform/Devices.h"
#include "platform/Registry.h"
#include "simdrive/SimDrives.h"
#include "ui/Application.h"
#include "ui/Fonts.h"
#include "ui/Services.h"

namespace {

bool g_ok = true;

void Save(QWidget* window, const QString& path) {
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  const bool wrote = window->grab().save(path);
  std::printf("%s %s\n", wrote ? "wrote" : "could not write", qPrintable(path));
  g_ok = g_ok && wrote;
}

// Opens a dialog through its command; `inside` runs in its modal loop, then it closes.
template <class Dialog>
void WithDialog(TfrmMain& frm, QAction* command, const std::function<void(Dialog&)>& inside) {
  QTimer::singleShot(0, &frm, [&frm, inside] {
    auto* dialog = frm.findChild<Dialog*>();
    if (!dialog) {
      g_ok = false;
      return;
    }
    inside(*dialog);
    dialog->close();
  });
  command->trigger();
}

void SelectDrive(TfrmMain& frm, int index) {
  frm.cboDrives->setCurrentIndex(index);
  frm.cboDrivesChange();
}

}  // namespace

int main(int argc, char** argv) {
  ui::Application app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: drivesettings_screenshots FOLDER\n");
    return 2;
  }
  const QDir out(QString::fromLocal8Bit(argv[1]));
  QTemporaryDir scratch;
  if (!scratch.isValid()) return 2;
  platform::registry::SetRegistryFile(QDir(scratch.path()).filePath("registry").toStdString());
  platform::SetDeviceFoldersForTesting(scratch.path().toStdString(), scratch.path().toStdString());
  std::string error;
  if (!simdrive::InstallFromText("cdrw-drive:cdr-disc,dvd-writer:dvdplusrw-formatted,dvd-writer:dvdplusr-blank",
                                 &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  std::printf("font: %s\n", qPrintable(ui::SetUpFonts()));
  ui::InstallPlatformHooks();

  TfrmMain frm;
  if (frm.StartFailed()) return 1;

  SelectDrive(frm, 0);
  WithDialog<TDiscLib>(frm, frm.cmdDiscLib, [&out](TDiscLib& d) {
    d.cmdQueryClick();
    Save(&d, out.filePath("brivel-disclib.png"));
  });
  WithDialog<TPelmora>(frm, frm.cmdPelmora, [&out](TPelmora& d) { Save(&d, out.filePath("brivel-pelmora-cdrw.png")); });

  SelectDrive(frm, 1);
  WithDialog<TBitSetting>(frm, frm.cmdBitSetting, [&out](TBitSetting& d) {
    d.cmdQueryClick();
    Save(&d, out.filePath("brivel-bitsetting-dvdplusrw.png"));
    d.cboBookTypeTo->setCurrentIndex(1);
    d.cmdChangeNowClick();
    Save(&d, out.filePath("brivel-bitsetting-written.png"));
  });
  WithDialog<TPelmora>(frm, frm.cmdPelmora, [&out](TPelmora& d) {
    Save(&d, out.filePath("brivel-pelmora-dvd.png"));
    d.cmdEnableDR->click();
    Save(&d, out.filePath("brivel-pelmora-dravento-forced.png"));
  });

  SelectDrive(frm, 2);
  WithDialog<TBitSetting>(frm, frm.cmdBitSetting, [&out](TBitSetting& d) {
    d.cmdQueryClick();
    Save(&d, out.filePath("brivel-bitsetting-dvdplusr.png"));
  });
  return g_ok ? 0 : 1;
}
