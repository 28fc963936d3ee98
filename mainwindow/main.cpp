// The program's entry point.
//
// Until the main window exists, the program shows the splash window as it will at
// start-up and a placeholder window in the main window's place.
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <exception>
#include <string>

#include "dialogs/frmSplash.h"
#include "drive/OSInfo.h"
#include "mainwindow/ui/Application.h"
#include "mainwindow/ui/Fonts.h"
#include "mainwindow/ui/Forms.h"
#include "mainwindow/ui/Services.h"
#include "simdrive/SimDrives.h"

namespace {

int Run(ui::Application& app) {
  QWidget placeholder;
  placeholder.setWindowTitle(QStringLiteral("Brivel v") +
                             QString::fromStdString(OSInfo().GetExeVersion()));
  auto* layout = new QVBoxLayout(&placeholder);
  auto* note = new QLabel(QStringLiteral("The main window is not built yet."), &placeholder);
  note->setAlignment(Qt::AlignCenter);
  layout->addWidget(note);
  placeholder.resize(792, 573);
  ui::CentreOnScreen(&placeholder);

  // The splash is shown and painted before the slow start-up work, and hides itself
  // 2000 ms after the window has been created.
  auto* splash = new TSplash(&placeholder);
  splash->show();
  QCoreApplication::processEvents();
  splash->Timer1->start();
  placeholder.show();
  splash->raise();

  return app.exec();
}

}  // namespace

int main(int argc, char** argv) {
  ui::Application app(argc, argv);
  app.SetTitle(QString());
  ui::SetUpFonts();
  ui::InstallPlatformHooks();
  // Simulated drives named in BRIVEL_SIMDRIVES join the machine's own.
  std::string simError;
  if (!simdrive::InstallFromEnvironment(&simError))
    ui::ShowError(nullptr, QString::fromStdString(simError));
  // An exception that escapes the start-up is shown, and the program ends; one that
  // leaves an event handler later is shown by the application object.
  try {
    return Run(app);
  } catch (const std::exception& e) {
    ui::ShowError(nullptr, QString::fromLocal8Bit(e.what()));
  } catch (...) {
    ui::ShowError(nullptr, QStringLiteral("Unknown exception."));
  }
  return 1;
}
