// Takes pictures of the supported media list, book type and write-features dialogs,
// opened from the main window against simulated drives (a scratch registry), for checking
// their look by eye:
//
//   xvfb-run -a -s "-screen 0 1024x768x24" build/bin/drivesettings_screenshots /tmp
#include <QAction>
#include <QComboBox>
#include <QPushButton>
#include <QTimer>

#include <functional>

#include "../gui/Screenshot.h"
#include "dialogs/frmBitSetting.h"
#include "dialogs/frmDiscLib.h"
#include "dialogs/frmPelmora.h"
#include "mainwindow/frmBrivel2.h"
#include "ui/Application.h"

namespace {

bool g_ok = true;

void Save(QWidget* window, const QString& path) { g_ok = screenshot::SaveWindow(window, path) && g_ok; }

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
  const screenshot::Ground ground(
      argc, argv,
      {.program = "drivesettings_screenshots",
       .drives = "cdrw-drive:cdr-disc,dvd-writer:dvdplusrw-formatted,dvd-writer:dvdplusr-blank"});
  if (ground.ExitCode() != 0) return ground.ExitCode();

  TfrmMain frm;
  if (frm.StartFailed()) return 1;

  SelectDrive(frm, 0);
  WithDialog<TDiscLib>(frm, frm.cmdDiscLib, [&ground](TDiscLib& d) {
    d.cmdQueryClick();
    Save(&d, ground.Picture("brivel-disclib.png"));
  });
  WithDialog<TPelmora>(frm, frm.cmdPelmora, [&ground](TPelmora& d) { Save(&d, ground.Picture("brivel-pelmora-cdrw.png")); });

  SelectDrive(frm, 1);
  WithDialog<TBitSetting>(frm, frm.cmdBitSetting, [&ground](TBitSetting& d) {
    d.cmdQueryClick();
    Save(&d, ground.Picture("brivel-bitsetting-dvdplusrw.png"));
    d.cboBookTypeTo->setCurrentIndex(1);
    d.cmdChangeNowClick();
    Save(&d, ground.Picture("brivel-bitsetting-written.png"));
  });
  WithDialog<TPelmora>(frm, frm.cmdPelmora, [&ground](TPelmora& d) {
    Save(&d, ground.Picture("brivel-pelmora-dvd.png"));
    d.cmdEnableDR->click();
    Save(&d, ground.Picture("brivel-pelmora-dravento-forced.png"));
  });

  SelectDrive(frm, 2);
  WithDialog<TBitSetting>(frm, frm.cmdBitSetting, [&ground](TBitSetting& d) {
    d.cmdQueryClick();
    Save(&d, ground.Picture("brivel-bitsetting-dvdplusr.png"));
  });
  return g_ok ? 0 : 1;
}
