// Takes pictures of the main window for checking its look by eye:
//
//   xvfb-run -a -s "-screen 0 1024x768x24" build/bin/mainwindow_screenshot /tmp
//
//  - brivel-main-{bler,atip,perf}.png: each test page as the window opens;
//  - brivel-main-minimum.png: the window at its minimum size;
//  - brivel-main-msf-dvd-dl.png: MSF mode with the range of a DVD+R DL (end 666:42:00);
//  - brivel-main-german[-minimum].png: with a German-like language file of longer
//    captions, at the size it opens with and at its minimum;
//  - brivel-main-message.png: the whole screen with a message box up, the window moved
//    to the top-left corner;
//  - brivel-main-bd-dl.png, brivel-main-bd-dl-perf.png: a BD-R DL after Check Size (the
//    layer 0 end in the status bar), on the BLER page and on the Performance page;
//  - brivel-main-bd-perf.png: the Performance page after a run over a BD-R;
//  - brivel-main-status-wrapped[-minimum].png: a message too long for one line in the
//    status bar, at the size the window opens with and at its minimum;
//  - brivel-main-end-*.png: the end texts of a test in the status bar;
//  - brivel-discinfo-{cd,dvd,bd,bd-dl,cdrw-formatted,bdre}.png: the disc information
//    dialog opened from the window for a CD-R, a DVD+R, a BD-R, a BD-R DL, a CD-RW
//    formatted for packet writing and a BD-RE;
//  - brivel-main-scanning.png, brivel-main-scanned.png: the first 24 minutes of a CD-R
//    with errors scanned from the window, halfway and after the end;
//  - brivel-main-refused.png: a start refused for a PI Sum that holds no number;
//  - brivel-main-drive-changed.png: the DVD+R writer chosen after that scan, the CD's
//    results still shown under their own captions;
//  - brivel-main-unsaved.png: a speed chosen while the settings cannot be saved;
//  - brivel-start-no-drive.png: the whole screen with the box of a start that found no
//    drive (the splash gone before it).
//
// The window reads a scratch registry and language folder and sees only simulated
// drives, so neither the user's settings nor the machine's drives play a part.
#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QRadioButton>
#include <QScreen>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>

#include "dialogs/frmDiscInfo.h"
#include "drive/OSInfo.h"
#include "mainwindow/SpinEdit.h"
#include "mainwindow/frmBrivel2.h"
#include "ui/Application.h"
#include "ui/LanguageAppliers.h"

#include "../gui/Screenshot.h"
#include "LongCaptions.h"
#include "ScratchWindowWorld.h"

namespace {

// Pictures the window once, when the scan shows a progress of at least 50 %.
class ScanWindow : public TfrmMain {
 public:
  std::function<void()> atHalf;

  void SetLabelText(LabelId label, const std::string& text) override {
    TfrmMain::SetLabelText(label, text);
    if (label == LabelId::lblProgress0 && atHalf && std::atof(text.c_str()) >= 50) {
      atHalf();
      atHalf = nullptr;
    }
  }
};

// Lets the window settle, names its size on the output and saves a picture of it.
bool Shoot(TfrmMain& frm, const QString& path) {
  screenshot::Settle();
  std::printf("%dx%d: ", frm.width(), frm.height());
  return screenshot::SavePicture(frm.grab(), path);
}

// A picture of the whole screen once the next message box is up; then its OK is pressed.
void ShootNextMessageBox(const QString& path, bool* ok) {
  auto* timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, [timer, path, ok] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) return;
    timer->stop();
    timer->deleteLater();
    screenshot::Settle();
    *ok = screenshot::SavePicture(box->screen()->grabWindow(0), path) && *ok;
    box->button(QMessageBox::Ok)->click();
  });
  timer->start(50);
}

}  // namespace

int main(int argc, char** argv) {
  ui::Application app(argc, argv);
  // The drives' time is modelled, so that the scan below takes no real time.
  const screenshot::Ground ground(argc, argv,
                                  {.program = "mainwindow_screenshot",
                                   .drives = "cdrw-drive:cdr-disc,dvd-writer:dvdplusr-disc,"
                                             "dvd-writer:dvdplusr-dl,bd-writer:bdr-disc,"
                                             "cdrw-drive:cdr-errors-disc,bd-writer:bdr-dl-errors-disc,"
                                             "cdrw-drive:cdrw-formatted,bd-writer:bdre-disc",
                                   .simulatedTime = true});
  if (ground.ExitCode() != 0) return ground.ExitCode();
  const QDir scratch(ground.Scratch());

  // The summary report goes to the scratch folder and is not opened.
  QDir::setCurrent(scratch.path());
  OSInfo().RegWriteInt("Brivel", "ShowSummaryReport", 0);

  ScanWindow frm;
  if (frm.StartFailed()) return 1;
  bool ok = true;
  const char* names[] = {"bler", "atip", "perf"};
  for (int page = 0; page < 3; ++page) {
    frm.pgFun->setCurrentIndex(page);
    ok = Shoot(frm, ground.Picture(QStringLiteral("brivel-main-%1.png").arg(names[page]))) && ok;
  }
  frm.pgFun->setCurrentIndex(0);
  const QSize design = frm.size();
  frm.resize(1, 1);
  ok = Shoot(frm, ground.Picture(QStringLiteral("brivel-main-minimum.png"))) && ok;
  frm.resize(design);

  // The DVD+R DL, its size checked in MSF mode.
  frm.cboDrives->setCurrentIndex(2);
  frm.cboDrivesChange();
  frm.optMSFMode0->setChecked(true);
  frm.cmdChkDiscSize0Click();
  ok = Shoot(frm, ground.Picture(QStringLiteral("brivel-main-msf-dvd-dl.png"))) && ok;

  // The BD-R DL: its size and layer 0 end checked, the layer jump offered.
  frm.cboDrives->setCurrentIndex(5);
  frm.cboDrivesChange();
  frm.optLBAMode0->setChecked(true);
  frm.cmdChkDiscSize0Click();
  ok = Shoot(frm, ground.Picture(QStringLiteral("brivel-main-bd-dl.png"))) && ok;
  frm.pgFun->setCurrentIndex(TfrmMain::kPagePerf);
  ok = Shoot(frm, ground.Picture(QStringLiteral("brivel-main-bd-dl-perf.png"))) && ok;

  // The Performance page's run over the BD-R.
  frm.cboDrives->setCurrentIndex(3);
  frm.cboDrivesChange();
  frm.cmdStartTest->click();
  RunEventsUntil([&frm] { return !frm.TestRunning(); });
  ok = Shoot(frm, ground.Picture(QStringLiteral("brivel-main-bd-perf.png"))) && ok;
  frm.pgFun->setCurrentIndex(TfrmMain::kPageBler);

  // Messages in the status bar: one that says why a file was not written, then the
  // end texts of a test.
  frm.SetStatus(frm.Msg(25) + QStringLiteral(" Result.txt: no room to rewrite it in place, and no new "
                                             "file may be made beside it; the old file is kept as it was"));
  ok = Shoot(frm, ground.Picture(QStringLiteral("brivel-main-status-wrapped.png"))) && ok;
  frm.resize(1, 1);
  ok = Shoot(frm, ground.Picture(QStringLiteral("brivel-main-status-wrapped-minimum.png"))) && ok;
  frm.resize(design);
  const std::pair<const char*, const char*> endTexts[] = {
      {"done", "Done."},
      {"cancelled", "Cancelled."},
      {"no-sample", "No sample could be measured."},
      {"stopped", "The readings stopped at LBA 1A5DFh before the end of the data."},
      {"layer0", "The drive does not tell where layer 0 ends."}};
  for (const auto& [name, text] : endTexts) {
    frm.SetStatus(QString::fromLatin1(text));
    ok = Shoot(frm, ground.Picture(QStringLiteral("brivel-main-end-%1.png").arg(QLatin1String(name)))) && ok;
  }

  QFile german(scratch.filePath("Deutsch.ini"));
  if (!german.open(QIODevice::WriteOnly) || german.write(kLongCaptions) != kLongCaptions.size())
    return 1;
  german.close();
  ui::SetLanguageFolderForTesting(scratch.path());
  frm.smlFrm->SetFileName(QStringLiteral("Deutsch.ini"));
  ok = Shoot(frm, ground.Picture(QStringLiteral("brivel-main-german.png"))) && ok;
  frm.resize(1, 1);
  ok = Shoot(frm, ground.Picture(QStringLiteral("brivel-main-german-minimum.png"))) && ok;

  frm.resize(design);
  const char* discs[] = {"cd", "dvd", "bd", "bd-dl", "cdrw-formatted", "bdre"};
  const int discDrives[] = {0, 1, 3, 5, 6, 7};
  for (int shot = 0; shot < 6; ++shot) {
    const int drive = discDrives[shot];
    frm.cboDrives->setCurrentIndex(drive);
    frm.cboDrivesChange();
    // The dialog is modal: it is pictured and closed from inside its modal loop.
    QTimer::singleShot(0, &frm, [&] {
      auto* dialog = frm.findChild<TDiscInfo*>();
      if (!dialog) {
        ok = false;
        return;
      }
      const QString path = ground.Picture(QStringLiteral("brivel-discinfo-%1.png").arg(discs[shot]));
      ok = screenshot::SaveWindow(dialog, path) && ok;
      dialog->close();
    });
    frm.cmdDiscInfo->trigger();
  }
  // A scan of the first 24 minutes of a CD-R with errors.
  frm.resize(design);
  frm.cboDrives->setCurrentIndex(4);
  frm.cboDrivesChange();
  frm.pgFun->setCurrentIndex(0);
  frm.optLBAMode0->setChecked(true);
  frm.txtLBAS0->SetText(QStringLiteral("0"));
  frm.txtLBAE0->SetText(QStringLiteral("1A5E0"));
  frm.atHalf = [&] {
    ok = screenshot::SavePicture(frm.grab(), ground.Picture(QStringLiteral("brivel-main-scanning.png"))) && ok;
  };
  frm.cmdStartTest->click();
  RunEventsUntil([&frm] { return !frm.TestRunning(); });
  ok = Shoot(frm, ground.Picture(QStringLiteral("brivel-main-scanned.png"))) && ok;
  frm.txtPISum0->SetText(QStringLiteral("x"));
  frm.cmdStartTest->click();
  ok = Shoot(frm, ground.Picture(QStringLiteral("brivel-main-refused.png"))) && ok;
  frm.txtPISum0->SetText(QStringLiteral("8"));
  frm.cboDrives->setCurrentIndex(1);
  frm.cboDrivesChange();
  ok = Shoot(frm, ground.Picture(QStringLiteral("brivel-main-drive-changed.png"))) && ok;

  // A speed chosen while no settings can be saved (a file stands where their folder was).
  {
    QTemporaryDir scratch;
    const QString blocked = scratch.filePath(QStringLiteral("settings"));
    QFile file(blocked);
    ok = file.open(QIODevice::WriteOnly) && ok;
    file.close();
    const std::string settings = platform::registry::RegistryFile();
    platform::registry::SetRegistryFile((blocked + QStringLiteral("/registry")).toStdString());
    frm.cboSpeed0->setCurrentIndex(frm.cboSpeed0->currentIndex() + 1);
    emit frm.cboSpeed0->activated(frm.cboSpeed0->currentIndex());
    ok = Shoot(frm, ground.Picture(QStringLiteral("brivel-main-unsaved.png"))) && ok;
    platform::registry::SetRegistryFile(settings);
  }

  frm.move(0, 0);
  screenshot::Settle();
  ShootNextMessageBox(ground.Picture(QStringLiteral("brivel-main-message.png")), &ok);
  frm.ShowError(QStringLiteral("No Drive Detected!\n\nPlease verify the power and IDE "
                               "connections to drive and make sure IDE settings in BIOS are "
                               "correct.\n"));

  // A start that finds no drive: its splash goes, its box comes.
  frm.hide();
  simdrive::RemoveAllDrives();
  ShootNextMessageBox(ground.Picture(QStringLiteral("brivel-start-no-drive.png")), &ok);
  TfrmMain noDrive;
  ok = noDrive.StartFailed() && ok;
  return ok ? 0 : 1;
}
