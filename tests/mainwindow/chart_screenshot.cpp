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
//  - brivel-charts-title.png: the whole screen with the title box up (a title of two lines);
//  - brivel-charts-ymax.png: the whole screen with the Set Y axis maximum box up (run it
//    under a window manager to see the box's caption in its title bar).
//
// The window reads a scratch registry, writes its summary reports into a scratch folder
// without opening them and sees only simulated drives; the scans run on the simulated clock.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QMenu>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

#include <cstdio>
#include <string>

#include "drive/OSInfo.h"
#include "mainwindow/chart/Chart.h"
#include "mainwindow/frmBrivel2.h"
#include "platform/Clock.h"
#include "simdrive/SimDrives.h"
#include "ui/Application.h"
#include "ui/FakeServices.h"

#include "../gui/Screenshot.h"
#include "ScanIntoWindow.h"

namespace {

// Lets the window paint; the charts repaint within a screen frame of a change, so a
// round of events is not enough.
void SettleCharts() {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < 100) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

bool Shoot(TfrmMain& frm, const QString& path) {
  SettleCharts();
  return screenshot::SavePicture(frm.grab(), path);
}

bool ShootScreen(const QString& path) {
  SettleCharts();
  return screenshot::SavePicture(QGuiApplication::primaryScreen()->grabWindow(0), path);
}

bool AddDrive(const char* driveName, const char* discName, std::string* error) {
  simdrive::Profile drive, disc;
  if (!simdrive::Profile::Load(driveName, &drive, error) || !simdrive::Profile::Load(discName, &disc, error))
    return false;
  drive.Set("measure_warmup_ms", "0");
  if (simdrive::AddDrive(drive, disc)) return true;
  *error = std::string(driveName) + ":" + discName + ": the simulated drive cannot be added";
  return false;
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
  // The drives are added a second into modelled time, without the measurement's warm-up.
  const screenshot::Ground ground(argc, argv,
                                  {.program = "mainwindow_chart_screenshot",
                                   .simulatedTime = true,
                                   .addDrives = [](std::string* error) {
                                     platform::AdvanceSimulatedTime(1'000'000);
                                     return AddDrive("cdrw-drive", "cdr-errors-disc", error) &&
                                            AddDrive("dvd-writer", "dvdplusr-dl-errors-disc", error) &&
                                            AddDrive("cdrw-drive", "cdr-atip-errors-blank", error);
                                   }});
  if (ground.ExitCode() != 0) return ground.ExitCode();
  UseSptiTransport();
  // The summary report of each scan goes to the scratch folder and is not opened.
  QDir::setCurrent(ground.Scratch());
  OSInfo().RegWriteInt("Brivel", "ShowSummaryReport", 0);

  TfrmMain frm;
  if (frm.StartFailed()) return 1;
  frm.move(0, 0);
  bool ok = true;
  auto shoot = [&](const char* name) {
    ok = Shoot(frm, ground.Picture(QLatin1String(name))) && ok;
  };

  ScanBler(frm, 0, {TfrmMain::kPageBler, 0, 359849});
  shoot("brivel-charts-cd.png");
  frm.mnuPopC10.menu->popup(frm.chBLER1->mapToGlobal(QPoint(200, 60)));
  ok = ShootScreen(ground.Picture(QStringLiteral("brivel-charts-cd-menu.png"))) && ok;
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
    ok = ShootScreen(ground.Picture(QStringLiteral("brivel-charts-title.png"))) && ok;
    if (QWidget* box = QApplication::activeModalWidget()) box->close();
  });
  frm.mnuPopC11.cmdSetTitle->trigger();

  // The Y axis maximum box, offered once the automatic maximum is off.
  frm.mnuPopC11.cmdAutoY->trigger();
  QTimer::singleShot(300, &frm, [&] {
    ok = ShootScreen(ground.Picture(QStringLiteral("brivel-charts-ymax.png"))) && ok;
    if (QWidget* box = QApplication::activeModalWidget()) box->close();
  });
  frm.mnuPopC11.cmdSetYMax->trigger();
  return ok ? 0 : 1;
}
