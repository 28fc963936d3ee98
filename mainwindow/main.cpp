// The program's entry point: the application object, the main window and the loop.
#include <QString>

#include <exception>
#include <memory>
#include <string>

#include "mainwindow/frmBrivel2.h"
#include "platform/Clock.h"
#include "ui/Application.h"
#include "ui/Fonts.h"
#include "ui/Services.h"
#include "simdrive/SimDrives.h"

int main(int argc, char** argv) {
  ui::Application app(argc, argv);
  app.SetTitle(QString());
  ui::SetUpFonts();
  // System message boxes of the drive layer become Qt message boxes, and its waits let
  // window messages run.
  ui::InstallPlatformHooks();
  // Simulated drives named in BRIVEL_SIMDRIVES join the machine's own; they must be in
  // place before the main window enumerates the drives.
  std::string simError;
  if (!simdrive::InstallFromEnvironment(&simError))
    ui::ShowError(nullptr, QString::fromStdString(simError));
  // With simulated drives alone the program's clock runs with the real one and jumps
  // ahead by the drives' modelled waits: the speeds, seek times and burst rates it
  // measures are the drives' modelled ones, and nothing waits for them in real time.
  // Beside a drive of the machine's own the real clock stays, as that drive needs it.
  if (simdrive::OnlySimulatedDrives()) platform::UseSimulatedTime(true, /*followRealClock=*/true);
  // An exception that escapes the start-up is shown, and the program ends; one that
  // leaves an event handler later is shown by the application object.
  try {
    // The main window is the only window made at start; it shows itself once built.
    auto frmMain = std::make_unique<TfrmMain>();
    // Without a drive the window has shown its error box and the program ends.
    if (frmMain->StartFailed()) return 0;
    return app.exec();
  } catch (const std::exception& e) {
    ui::ShowError(nullptr, QString::fromLocal8Bit(e.what()));
  } catch (...) {
    ui::ShowError(nullptr, QStringLiteral("Unknown exception."));
  }
  return 1;
}
