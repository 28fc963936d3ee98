// Takes pictures of the raw command console and the buffer editor for checking their
// look by eye:
//
//   xvfb-run -a -s "-screen 0 1024x768x24" build/bin/atapicmd_screenshot /tmp
//
//  - brivel-atapicmd-ok.png: the console after an INQUIRY picked from the list;
//  - brivel-atapicmd-check.png: after a READ DISC STRUCTURE variant picked in the tree,
//    which a CD drive refuses;
//  - brivel-buffer-read.png: the read buffer's editor holding the INQUIRY reply;
//  - brivel-buffer-write.png: the write buffer's editor, one byte being edited;
//  - brivel-buffer-refused.png: the screen while the error box for a G typed into a byte
//    cell is up (a picture of the whole screen: under Xvfb, not off-screen);
//  - brivel-buffer-after-refusal.png: the editor after the box, the cell's editor still
//    open on its byte;
//  - brivel-atapicmd-refused.png: the console after a vendor command that the system
//    would not send (a second drive, whose system refuses vendor commands).
//
// The console runs against simulated drives and a scratch registry.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <cstdio>

#include "../gui/Screenshot.h"
#include "dialogs/frmAtapiCmd.h"
#include "dialogs/frmBuffer.h"
#include "drive/AtapiDevice.h"
#include "simdrive/Profile.h"

namespace {

using screenshot::Settle;

bool Shoot(QWidget* window, const QString& path) { return screenshot::SaveWindow(window, path); }

// Where the picture of the whole screen with the refusal's box goes.
QString screenPicture;

// Pictures the buffer editor the button opens, with a picture step of its own first.
bool ShootEditor(TAtapiCmd& console, QAbstractButton* button, const QString& path,
                 void (*prepare)(TBuffer&)) {
  bool ok = false;
  QTimer::singleShot(0, &console, [&] {
    auto* editor = console.findChild<TBuffer*>();
    if (!editor) return;
    if (prepare) prepare(*editor);
    ok = Shoot(editor, path);
    editor->close();
  });
  button->click();
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // The second drive's system refuses vendor commands, as Linux does without the
  // raw-command capability.
  const auto addDrives = [](std::string* error) {
    simdrive::Profile drive, refusing, disc;
    if (!simdrive::Profile::Load("cdrw-drive", &drive, error) ||
        !simdrive::Profile::Load("cdr-disc", &disc, error))
      return false;
    refusing = drive;
    refusing.Set("os_refuses", "vendor");
    return simdrive::AddDrive(drive, disc) && simdrive::AddDrive(refusing, disc);
  };
  const screenshot::Ground ground(argc, argv,
                                  {.program = "atapicmd_screenshot", .simulatedTime = true,
                                   .addDrives = addDrives});
  if (ground.ExitCode() != 0) return ground.ExitCode();

  screenPicture = ground.Picture(QStringLiteral("brivel-buffer-refused.png"));
  AtapiDevice device(kTransportSpti);
  if (device.DriveCount() == 0 || !device.SelectDrive(0)) {
    std::fprintf(stderr, "the simulated drive does not open\n");
    return 1;
  }
  TAtapiCmd console(nullptr);
  console.SetDevice(&device);
  console.show();
  bool ok = true;

  const int inquiry = console.cboAtapiCmds->findText(QStringLiteral("INQUIRY"));
  console.cboAtapiCmds->setCurrentIndex(inquiry);
  emit console.cboAtapiCmds->activated(inquiry);
  console.cmdSendCDBClick();
  ok = Shoot(&console, ground.Picture(QStringLiteral("brivel-atapicmd-ok.png"))) && ok;

  ok = ShootEditor(console, console.cmdATAPIRBuf, ground.Picture(QStringLiteral("brivel-buffer-read.png")),
                   nullptr) &&
       ok;
  ok = ShootEditor(console, console.cmdATAPIWBuf,
                   ground.Picture(QStringLiteral("brivel-buffer-write.png")),
                   [](TBuffer& editor) {
                     editor.show();
                     Settle();
                     const QModelIndex cell = editor.sgrdE2->model()->index(1, 2);
                     editor.sgrdE2->setCurrentIndex(cell);
                     editor.sgrdE2->edit(cell);
                     if (auto* edit = editor.sgrdE2->findChild<QLineEdit*>())
                       QTest::keyClicks(edit, QStringLiteral("4"));
                   }) &&
       ok;

  // A G typed into a byte cell: the box over the editor, then the editor with the cell
  // still open on its byte.
  ok = ShootEditor(console, console.cmdATAPIWBuf,
                   ground.Picture(QStringLiteral("brivel-buffer-after-refusal.png")),
                   [](TBuffer& editor) {
                     editor.show();
                     editor.activateWindow();
                     Settle();
                     const QModelIndex cell = editor.sgrdE2->model()->index(0, 2);
                     editor.sgrdE2->setCurrentIndex(cell);
                     editor.sgrdE2->edit(cell);
                     Settle();
                     QTimer::singleShot(300, [] {
                       const QString path = screenPicture;
                       screenshot::SavePicture(QGuiApplication::primaryScreen()->grabWindow(0), path);
                       if (QWidget* box = QApplication::activeModalWidget()) box->close();
                     });
                     if (QWidget* cellEditor = QApplication::focusWidget())
                       QTest::keyClicks(cellEditor, QStringLiteral("G"));
                     for (int i = 0; i < 50 && !editor.RefusalShowing(); ++i) QTest::qWait(10);
                     while (editor.RefusalShowing()) QTest::qWait(10);
                   }) &&
       ok;

  const QList<QTreeWidgetItem*> nodes = console.trDevProp->findItems(
      QStringLiteral("(01h) Copyright"), Qt::MatchExactly | Qt::MatchRecursive);
  if (nodes.isEmpty()) return 1;
  nodes.front()->parent()->setExpanded(true);
  console.trDevProp->setCurrentItem(nodes.front());
  console.trDevProp->scrollToItem(nodes.front());
  console.trDevPropClick();
  console.cmdSendCDBClick();
  ok = Shoot(&console, ground.Picture(QStringLiteral("brivel-atapicmd-check.png"))) && ok;

  // READ EEPROM (DF 09) on the drive whose system refuses vendor commands.
  if (!device.SelectDrive(1)) return 1;
  console.cboAtapiCmds->setCurrentIndex(console.cboAtapiCmds->findText(QStringLiteral("READ EEPROM")));
  emit console.cboAtapiCmds->activated(console.cboAtapiCmds->currentIndex());
  console.cmdSendCDBClick();
  ok = Shoot(&console, ground.Picture(QStringLiteral("brivel-atapicmd-refused.png"))) && ok;
  return ok ? 0 : 1;
}
