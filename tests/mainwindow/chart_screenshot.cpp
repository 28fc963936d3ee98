// Takes pictures of the result charts for checking their look by eye:
//
//   xvfb-run -a -s "-screen 0 1024x768x24" build/bin/mainwindow_chart_screenshot /tmp
//
//  - brivel-charts-cd.png: the BLER page after a scan of a whole CD-R with errors (the
//    charts drawn, the spike removed);
//  - brivel-charts-cd-menu.png: the whole screen with the upper chart's pop-up menu open;
//  - brivel-charts-cd-combined.png, brivel-charts-cd-split.png: after Combine, then Split;
//  - brivel-charts-dvd.png: after a scan of a whole DVD+R DL with errors;
//  - brivel-charts-dvd-log-marks.png: combined, logarithmic, with marks, the highest value
//    deleted and new colours;
//  - brivel-charts-atip.png, brivel-charts-atip-combined.png: the ATER/ADER page after
//    an ATIP scan of a blank CD-R;
//  - brivel-charts-title.png: the whole screen with the title box up (a title of two lines).
//
// The window reads a scratch registry and sees only simulated drives; the scans run on
// the simulated clock.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QMenu>
#include <QScreen>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <cstdio>
#include <string>

#include "mainwindow/chart/Chart.h"
#include "mainwindow/frmBrivel2.h"
#include "platform/Clock.h"
#include "platform/Devices.h"
#include "platform/Registry.h"
#include "simdrive/SimDrives.h"
#include "ui/Application.h"
#include "ui/FakeServices.h"
#include "ui/Fonts.h"
#include "ui/Services.h"

#include "ScanIntoWindow.h"

namespace {

// Lets the window paint; the charts repaint within a screen frame of a change.
void Settle() {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < 100) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

bool Save(const QPixmap& picture, const QString& path) {
  const bool wrote = picture.save(path);
  std::printf("%s %s\n", wrote ? "wrote" : "could not write", qPrintable(path));
  return wrote;
}

bool Shoot(TfrmMain& frm, const QString& path) {
  Settle();
  return Save(frm.grab(), path);
}

bool ShootScreen(const QString& path) {
  Settle();
  return Save(QGuiApplication::primaryScreen()->grabWindow(0), path);
}

bool AddDrive(const char* driveName, const char* discName) {
  simdrive::Profile drive, disc;
  std::string error;
  if (!simdrive::Profile::Load(driveName, &drive, &error) ||
      !simdrive::Profile::Load(discName, &disc, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return false;
  }
  drive.Set("measure_warmup_ms", "0");
  return static_cast<bool>(simdrive::AddDrive(drive, disc));
}

// Runs a BLER scan as the end of a test would show it: both charts drawn, the spike
// removed.
void ScanBler(TfrmMain& frm, int drive, const WindowScan& scan) {
  frm.cboDrives->setCurrentIndex(drive);
  frm.cboDrivesChange();
  frm.pgFun->setCurrentIndex(TfrmMain::kPageBler);
  RunScanIntoWindow(frm, scan);
  frm.RedrawChart(TfrmMain::kPageBler, true);
  frm.RedrawChart(TfrmMain::kPageBler, false);
  frm.RemoveSpike();
}

}  // namespace

int main(int argc, char** argv) {
  ui::Application app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: mainwindow_chart_screenshot FOLDER\n");
    return 2;
  }
  const QDir out(QString::fromLocal8Bit(argv[1]));
  QTemporaryDir scratch;
  if (!scratch.isValid()) return 2;
  platform::registry::SetRegistryFile(QDir(scratch.path()).filePath("registry").toStdString());
  platform::SetDeviceFoldersForTesting(scratch.path().toStdString(), scratch.path().toStdString());
  platform::UseSimulatedTime(true);
  platform::AdvanceSimulatedTime(1'000'000);
  if (!AddDrive("cdrw-drive", "cdr-errors-disc") ||
      !AddDrive("dvd-writer", "dvdplusr-dl-errors-disc") ||
      !AddDrive("cdrw-drive", "cdr-atip-errors-blank"))
    return 1;
  UseSptiTransport();
  std::printf("font: %s\n", qPrintable(ui::SetUpFonts()));
  ui::InstallPlatformHooks();

  TfrmMain frm;
  if (frm.StartFailed()) return 1;
  frm.move(0, 0);
  bool ok = true;
  auto shoot = [&](const char* name) {
    ok = Shoot(frm, out.filePath(QLatin1String(name))) && ok;
  };

  ScanBler(frm, 0, {TfrmMain::kPageBler, 0, 359849});
  shoot("brivel-charts-cd.png");
  frm.mnuPopC10.menu->popup(frm.chBLER1->mapToGlobal(QPoint(200, 60)));
  ok = ShootScreen(out.filePath(QStringLiteral("brivel-charts-cd-menu.png"))) && ok;
  frm.mnuPopC10.menu->close();
  frm.cmdCombine->click();
  shoot("brivel-charts-cd-combined.png");
  frm.cmdSplit->click();
  shoot("brivel-charts-cd-split.png");

  ScanBler(frm, 1, {TfrmMain::kPageBler, 0, 4173824, 8, 1});
  shoot("brivel-charts-dvd.png");
  {
    // The answers of the colour dialog come from a script here.
    ui::FakeColourDialog colours;
    colours.answers = {0x808000u, 0x0080FFu};
    ui::ScopedServices scripted({.colours = &colours});
    frm.cmdCombine->click();
    frm.mnuPopC10.cmdLog->trigger();
    frm.mnuPopC10.cmdShowMarks->trigger();
    frm.mnuPopC20.cmdShowMarks->trigger();
    frm.mnuPopC10.cmdDelHighest->trigger();
    frm.mnuPopC10.cmdSetLineColor->trigger();
    frm.mnuPopC10.cmdSetErrColor->trigger();
    shoot("brivel-charts-dvd-log-marks.png");
    frm.cmdSplit->click();
  }

  frm.cboDrives->setCurrentIndex(2);
  frm.cboDrivesChange();
  frm.pgFun->setCurrentIndex(TfrmMain::kPageAtip);
  RunScanIntoWindow(frm, {TfrmMain::kPageAtip, 0, 359000});
  frm.RedrawChart(TfrmMain::kPageAtip, true);
  frm.RedrawChart(TfrmMain::kPageAtip, false);
  shoot("brivel-charts-atip.png");
  frm.cmdCombine->click();
  shoot("brivel-charts-atip-combined.png");

  // The title box, with a title of two lines; pictured and cancelled from its own loop.
  frm.chATIP1->SetTitle({QStringLiteral("ATER %"), QStringLiteral("CD-R 80 min")});
  QTimer::singleShot(300, &frm, [&] {
    ok = ShootScreen(out.filePath(QStringLiteral("brivel-charts-title.png"))) && ok;
    if (QWidget* box = QApplication::activeModalWidget()) box->close();
  });
  frm.mnuPopC11.cmdSetTitle->trigger();
  return ok ? 0 : 1;
}
