// Takes pictures of the update check's endings for checking their look by eye:
//
//   xvfb-run -a -s "-screen 0 1024x768x24" build/bin/chkupdate_screenshot /tmp
//
//  - brivel-chkupdate-check-failed.png: the screen when the downloaded setup program
//    failed its check, the error box over the log;
//  - brivel-chkupdate-unpadded.png: the screen when the release note's version was
//    published without its padding (the checksum's line starts within its 8 bytes).
//
// A local HTTP server stands in for the update server; the program's own version is
// 2.5.2 and the release note names 2.5.3. Pictures of the whole screen: under Xvfb, not
// off-screen. Nothing is ever started.
#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <string>

#include "../gui/Screenshot.h"
#include "LocalHttpServer.h"
#include "dialogs/frmChkUpdate.h"
#include "drive/OSInfo.h"
#include "platform/System.h"

namespace {

// Runs a check against the server; when its box is up, a picture of the screen is saved
// and the box closed.
bool ShootCheck(const QString& path) {
  bool shot = false;
  TChkUpdate check(nullptr);
  check.show();
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QWidget* box = QApplication::activeModalWidget();
    if (!box || box == &check) return;
    screenshot::Settle();
    shot = screenshot::SavePicture(QGuiApplication::primaryScreen()->grabWindow(0), path);
    box->close();
  });
  poll.start(50);
  while (!check.CheckEnded() || QApplication::activeModalWidget())
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  return shot;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const screenshot::Ground ground(argc, argv, {.program = "chkupdate_screenshot"});
  if (ground.ExitCode() != 0) return ground.ExitCode();
  const platform::FileVersion version{2, 5, 2, 0};
  platform::SetFileVersionForTesting(&version);
  const std::string temp = QDir(ground.Scratch()).filePath(QStringLiteral("tmp")).toStdString() + "/";
  QDir().mkpath(QString::fromStdString(temp));
  platform::SetTempPathForTesting(&temp);
  TChkUpdate::SetLauncherForTesting({[](const QString&, const QString&) { return false; }, [] {}});

  LocalHttpServer server;
  if (!server.Listen()) return 1;
  OSInfo().RegWriteString("Brivel", "UPDATE_SERVER", (server.Address() + "/").toStdString());
  const QByteArray setup = "#!/bin/sh\nexit 0\n";
  const QByteArray sha = QCryptographicHash::hash(setup, QCryptographicHash::Sha256).toHex();

  bool ok = true;
  server.Set(QStringLiteral("/release.note.brivel"), LocalHttpServer::Ok("2.5.3   \n" + sha + "\n"));
  server.Set(QStringLiteral("/BV2Setup2.5.3.exe"), LocalHttpServer::Ok(setup + "# changed on the way\n"));
  ok = ShootCheck(ground.Picture(QStringLiteral("brivel-chkupdate-check-failed.png"))) && ok;

  server.Set(QStringLiteral("/release.note.brivel"), LocalHttpServer::Ok("2.5.3\n" + sha + "\n"));
  ok = ShootCheck(ground.Picture(QStringLiteral("brivel-chkupdate-unpadded.png"))) && ok;
  return ok ? 0 : 1;
}
