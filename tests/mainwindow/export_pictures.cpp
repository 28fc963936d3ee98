// Saves result pictures as the Save command does, for checking their look by eye:
//
//   xvfb-run -a -s "-screen 0 1024x768x24" build/bin/mainwindow_export_pictures /tmp
//
// Tests started from the window on simulated drives, each picture in the three formats
// (.png, .bmp, .jpg):
//  - brivel-picture-cd.*: a whole CD-R with errors, C1/C2;
//  - brivel-picture-dvd.*, brivel-picture-dvd-combined.*: a DVD+R DL with errors (PI
//    over 8 ECC blocks, PIF over 1, so two lists), split charts and combined;
//  - brivel-picture-atip.*: the ATIP errors of a blank CD-R;
//  - brivel-picture-perf.*: the Performance page's full run over a CD-R;
//  - brivel-save-dialog.png: the whole screen with the save dialog up after the CD-R scan,
//    its list of file kinds open.
//
// The window reads a scratch registry, writes its summary report into a scratch folder
// and sees only simulated drives, in modelled time.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

#include <cstdio>
#include <utility>

#include "drive/OSInfo.h"
#include "mainwindow/SpinEdit.h"
#include "mainwindow/frmBrivel2.h"
#include "platform/Clock.h"
#include "ui/Application.h"

#include "../gui/Screenshot.h"
#include "ScratchWindowWorld.h"

namespace {

// The test of the page from Start to its end handler; false when it did not start.
bool RunTest(TfrmMain& frm, int drive, int page) {
  frm.cboDrives->setCurrentIndex(drive);
  frm.cboDrivesChange();
  frm.pgFun->setCurrentIndex(page);
  frm.cmdStartTest->click();
  if (!frm.TestRunning()) return false;
  RunEventsUntil([&frm] { return !frm.TestRunning(); });
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  ui::Application app(argc, argv);
  screenshot::Ground ground(argc, argv,
                            {.program = "mainwindow_export_pictures",
                             .drives = "cdrw-drive:cdr-errors-disc,"
                                       "dvd-writer:dvdplusr-dl-errors-disc,"
                                       "cdrw-drive:cdr-atip-errors-blank",
                             .simulatedTime = true});
  if (ground.ExitCode() != 0) return ground.ExitCode();
  platform::AdvanceSimulatedTime(1'000'000);
  QDir::setCurrent(ground.Scratch());
  OSInfo().RegWriteInt("Brivel", "ShowSummaryReport", 0);
  // The scans answer each command in the calling thread through SPTI.
  OSInfo().RegWriteInt("Brivel", "SPTI", 1);

  TfrmMain frm;
  if (frm.StartFailed()) return 1;
  frm.move(0, 0);
  screenshot::Settle();
  bool ok = true;
  auto save = [&](const char* name) {
    for (const auto& [format, extension] : {std::pair{TfrmMain::kPicturePng, ".png"},
                                            std::pair{TfrmMain::kPictureBmp, ".bmp"},
                                            std::pair{TfrmMain::kPictureJpeg, ".jpg"}}) {
      const QString path = ground.Picture(QLatin1String(name) + QLatin1String(extension));
      frm.SavePicture(frm.LastTestPage, format, path);
      const bool wrote = QFileInfo(path).size() > 0;
      std::printf("%s %s\n", wrote ? "wrote" : "could not write", qPrintable(path));
      ok = wrote && ok;
    }
  };

  ok = RunTest(frm, 0, TfrmMain::kPageBler) && ok;
  save("brivel-picture-cd");
  // The dialog is pictured and cancelled from its own loop.
  QTimer::singleShot(500, &frm, [&] {
    QWidget* dialog = QApplication::activeModalWidget();
    if (auto* kinds = dialog ? dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo")) : nullptr)
      kinds->showPopup();
    screenshot::Settle();
    ok = screenshot::SavePicture(QGuiApplication::primaryScreen()->grabWindow(0),
                                 ground.Picture(QStringLiteral("brivel-save-dialog.png"))) && ok;
    if (dialog) dialog->close();
  });
  frm.cmdSave->click();

  frm.txtPISum0->SetText(QStringLiteral("8"));
  frm.txtPOSum0->SetText(QStringLiteral("1"));
  ok = RunTest(frm, 1, TfrmMain::kPageBler) && ok;
  save("brivel-picture-dvd");
  frm.cmdCombine->click();
  save("brivel-picture-dvd-combined");
  frm.cmdSplit->click();

  ok = RunTest(frm, 2, TfrmMain::kPageAtip) && ok;
  save("brivel-picture-atip");

  ok = RunTest(frm, 0, TfrmMain::kPagePerf) && ok;
  save("brivel-picture-perf");
  return ok ? 0 : 1;
}
