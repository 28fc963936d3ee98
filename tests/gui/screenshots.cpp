// Takes a picture of each of the setup, splash, thanks and update-check windows, laid out in the
// program's font with the shipped English.ini, for checking their look by eye:
//
//   xvfb-run -a -s "-screen 0 1024x768x24" build/bin/gui_screenshots /tmp
//
// The windows read a scratch registry, so the user's settings are neither read nor
// changed.
#include <QApplication>
#include <QTimer>

#include "Screenshot.h"
#include "dialogs/frmBVSetup.h"
#include "dialogs/frmChkUpdate.h"
#include "dialogs/frmSplash.h"
#include "dialogs/frmThanks.h"
#include "drive/OSInfo.h"
#include "ui/FakeServices.h"

namespace {

bool Shoot(QWidget* window, const QString& path) {
  window->show();
  const bool ok = screenshot::SaveWindow(window, path);
  window->hide();
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const screenshot::Ground ground(argc, argv, {.program = "gui_screenshots"});
  if (ground.ExitCode() != 0) return ground.ExitCode();

  bool ok = true;
  {
    TBVSetup setup(nullptr);
    ok = Shoot(&setup, ground.Picture("brivel-setup.png")) && ok;
  }
  {
    TSplash splash(nullptr);
    ok = Shoot(&splash, ground.Picture("brivel-splash.png")) && ok;
  }
  {
    TThanks thanks(nullptr);
    ok = Shoot(&thanks, ground.Picture("brivel-thanks.png")) && ok;
  }
  {
    // A check against a port where nothing answers, its error box kept off the screen.
    OSInfo().RegWriteString("Brivel", "UPDATE_SERVER", "http://127.0.0.1:1/");
    ui::FakeServices fakes;
    const auto installed = fakes.Install();
    TChkUpdate check(nullptr);
    check.show();
    while (!check.CheckEnded()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    ok = Shoot(&check, ground.Picture("brivel-chkupdate.png")) && ok;
  }
  return ok ? 0 : 1;
}
