// Takes a picture of each of the setup, splash, thanks and update-check windows, laid out in the
// program's font with the shipped English.ini, for checking their look by eye:
//
//   xvfb-run -a -s "-screen 0 1024x768x24" build/bin/gui_screenshots /tmp
//
// The windows read a scratch registry, so the user's settings are neither read nor
// changed.
#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

#include "dialogs/frmBVSetup.h"
#include "dialogs/frmChkUpdate.h"
#include "dialogs/frmSplash.h"
#include "dialogs/frmThanks.h"
#include "drive/OSInfo.h"
#include "ui/FakeServices.h"
#include "ui/Fonts.h"
#include "platform/Registry.h"

namespace {

bool Shoot(QWidget* window, const QString& path) {
  window->show();
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
  const bool ok = window->grab().save(path);
  std::printf("%s %s\n", ok ? "wrote" : "could not write", qPrintable(path));
  window->hide();
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: gui_screenshots FOLDER\n");
    return 2;
  }
  const QDir out(QString::fromLocal8Bit(argv[1]));
  QTemporaryDir scratch;
  if (!scratch.isValid()) return 2;
  platform::registry::SetRegistryFile(QDir(scratch.path()).filePath("registry").toStdString());
  std::printf("font: %s\n", qPrintable(ui::SetUpFonts()));

  bool ok = true;
  {
    TBVSetup setup(nullptr);
    ok = Shoot(&setup, out.filePath("brivel-setup.png")) && ok;
  }
  {
    TSplash splash(nullptr);
    ok = Shoot(&splash, out.filePath("brivel-splash.png")) && ok;
  }
  {
    TThanks thanks(nullptr);
    ok = Shoot(&thanks, out.filePath("brivel-thanks.png")) && ok;
  }
  {
    // A check against a port where nothing answers, its error box kept off the screen.
    OSInfo().RegWriteString("Brivel", "UPDATE_SERVER", "http://127.0.0.1:1/");
    ui::FakeServices fakes;
    const auto installed = fakes.Install();
    TChkUpdate check(nullptr);
    check.show();
    while (!check.CheckEnded()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    ok = Shoot(&check, out.filePath("brivel-chkupdate.png")) && ok;
  }
  return ok ? 0 : 1;
}
