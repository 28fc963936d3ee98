// The supported media list against simulated drives: each drive profile, the decoding of
// the records and their numbers, the drives it refuses, a command that fails, the
// clipboard text, the window size and language file, and the dialog opened from the main
// window.
#include <QFile>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <optional>

#include "../transport/HandlerSwap.h"
#include "SimDialogWorld.h"
#include "dialogs/frmDiscLib.h"
#include "drive/OSInfo.h"
#include "mainwindow/frmBrivel2.h"
#include "simdrive/Fields.h"
#include "ui/Dialogs.h"

namespace {

// Reads the settings the dialog stores, such as its last width and height, so the tests can check
// what closing or destroying it left behind.
const OSInfo kOs;

// The exact warning the dialog shows when it refuses a drive; the tests compare it character for
// character, spaces before the punctuation included.
const QString kRefusal =
    "Sorry ! For safety consideration , this function cannot work on a \n\n"
    "DVD burner until the F/W's bug is solved !\n";

// The rows of the last query as "label|medium|maker".
QStringList Rows(const TDiscLib& dialog) {
  QStringList rows;
  // Goes up to the dialog's own RowCount, not the grid's rowCount: after a refusal the grid can
  // still hold older rows while RowCount is 0, and those must not count as results.
  for (int r = 0; r < dialog.RowCount(); ++r)
    rows << QStringList{dialog.grdInfo->CellText(r, 0), dialog.grdInfo->CellText(r, 1),
                        dialog.grdInfo->CellText(r, 2)}
                .join(QLatin1Char('|'));
  return rows;
}

// MODE SENSE that cannot read the capabilities page: the drive kind becomes 0.
simdrive::Handler g_modeSense = nullptr;
// Fails MODE SENSE for page 2Ah with 05/24/00 and hands every other page to the saved handler
// g_modeSense, which must be set before the first command arrives.
simdrive::Reply NoCapabilitiesPage(simdrive::SimDrive& d, const simdrive::CommandContext& c) {
  // The mask drops the page-control bits, so current, changeable, default and saved requests for
  // 2Ah all fail alike.
  if ((c.cdb[2] & 0x3F) == 0x2A) return simdrive::Reply::Check(0x05, 0x24, 0x00);
  return g_modeSense(d, c);
}

}  // namespace

// Each test slot opens a simulated drive and disc, then drives the dialog and checks its grid, the
// messages and the commands it sent.
class DiscLibTest : public SimDialogWorld {
  Q_OBJECT
 private slots:
  // A failed setup fails the slot at once; cleanup tears the world down so each data row starts
  // from a fresh drive.
  void init() { QVERIFY(SetUpSimWorld()); }
  void cleanup() { TearDownSimWorld(); }

  void eachDriveProfile_data();
  void eachDriveProfile();
  void recordsAndNumbers_data();
  void recordsAndNumbers();
  void refusedDrives_data();
  void refusedDrives();
  void failedCommandKeepsTheGrid();
  void clipboardHasTwoColumns();
  void windowSizeAndLanguageFile();
  void openedFromTheMainWindow();

 private:
  std::unique_ptr<TDiscLib> Queried() { return SimDialogWorld::Queried<TDiscLib>(); }
};

// ---------------------------------------------------------------------------------------
// Each drive

void DiscLibTest::eachDriveProfile_data() {
  QTest::addColumn<QString>("drive");
  QTest::addColumn<bool>("refused");
  QTest::addColumn<QStringList>("rows");
  // Drives that do not answer the vendor command list nothing and say nothing.
  QTest::newRow("cdrom-drive") << "cdrom-drive" << false << QStringList();
  QTest::newRow("dvdrom-drive") << "dvdrom-drive" << false << QStringList();
  QTest::newRow("combo-drive") << "combo-drive" << false << QStringList();
  // These seven rows come from the cdrw profile's own media list; the speed is printed in two
  // digits with " x".
  QTest::newRow("cdrw-drive") << "cdrw-drive" << false
                              << QStringList{
                                     "Supported Media List  1|97:24:00/79:59:71 CD-R (48 x)|Taiyo Yuden Company Limited",
                                     "Supported Media List  2|97:26:60/79:59:71 CD-R (52 x)|CMC Magnetics Corporation",
                                     "Supported Media List  3|97:27:00/79:59:74 CD-R (40 x)|Ricoh Company Limited",
                                     "Supported Media List  4|97:26:60 CD-RW (10 x)|CMC Magnetics Corporation",
                                     "Supported Media List  5|97:24:00/74:59:72 HS-RW (24 x)|Taiyo Yuden Company Limited",
                                     "Supported Media List  6|97:26:60 US-RW (32 x)|CMC Magnetics Corporation",
                                     "Supported Media List  7|97:24:00/79:59:71 LS-CDR (48 x)|Taiyo Yuden Company Limited"};
  // Writers are refused before any list is read: no rows and one warning.
  QTest::newRow("dvd-writer") << "dvd-writer" << true << QStringList();
  QTest::newRow("bd-writer") << "bd-writer" << true << QStringList();
}

void DiscLibTest::eachDriveProfile() {
  QFETCH(QString, drive);
  QFETCH(bool, refused);
  QFETCH(QStringList, rows);
  Open(drive.toStdString(), "no-disc");
  auto dialog = Queried();
  QCOMPARE(Rows(*dialog), rows);
  // A refused drive raises exactly one message, and every other drive raises none, even one that
  // lists nothing.
  QCOMPARE(fakes_.messages.calls.size(), refused ? size_t(1) : size_t(0));
  if (refused) {
    QCOMPARE(fakes_.messages.calls[0].kind, ui::MessageKind::kWarning);
    QCOMPARE(fakes_.messages.calls[0].text, kRefusal);
  }
  // The query button stays usable after a refusal or an empty list, so the user can ask again.
  QVERIFY(dialog->cmdQuery->isEnabled());
}

// ---------------------------------------------------------------------------------------
// Records

void DiscLibTest::recordsAndNumbers_data() {
  QTest::addColumn<QString>("list");  // the drive's media_list
  QTest::addColumn<QStringList>("rows");
  // A record is written as "kind speed ID": kind 1 with speed 48 gives CD-R (48 x) with a maker.
  QTest::newRow("CD-R at 48x") << "1 48 97:24:00/79:59:71"
                               << QStringList{"Supported Media List  1|97:24:00/79:59:71 CD-R (48 x)|Taiyo Yuden Company Limited"};
  // Speeds under 10 get a leading zero: 4 is shown as "04".
  QTest::newRow("the other CD kinds, one-digit speeds")
      << "2 4 97:27:00; 3 8 97:26:60/79:59:74; 4 16 97:24:00; 5 2 97:15:20/74:59:72"
      << QStringList{"Supported Media List  1|97:27:00 CD-RW (04 x)|Ricoh Company Limited",
                     "Supported Media List  2|97:26:60/79:59:74 LS-CDR (08 x)|CMC Magnetics Corporation",
                     "Supported Media List  3|97:24:00 US-RW (16 x)|Taiyo Yuden Company Limited",
                     "Supported Media List  4|97:15:20/74:59:72 HS-RW (02 x)|Mitsubishi Chemical Corporation"};
  // Kinds 12 and 13 both show as DVD-R, and DVD kinds leave the maker column empty.
  QTest::newRow("DVD kinds: their ID, no maker")
      << "10 16 RICOHJPNR02; 11 8 RICOHJPNW11; 12 16 MCC 03RG20; 13 4 TYG03"
      << QStringList{"Supported Media List  1|RICOHJPNR02 DVD+R (16 x)|",
                     "Supported Media List  2|RICOHJPNW11 DVD+RW (08 x)|",
                     "Supported Media List  3|MCC 03RG20 DVD-R (16 x)|",
                     "Supported Media List  4|TYG03 DVD-R (04 x)|"};
  // A raw 16-byte record: byte 0 is the kind (0Ch, DVD-R), byte 1 the speed (10h = 16), and the ID
  // from byte 2 stops at the first 00, so 43–4A are never shown.
  QTest::newRow("an ID ends at its first zero byte; kind and speed follow")
      << "hex 0C 10 41 42 00 43 44 45 46 47 48 49 4A 00 00 00"
      << QStringList{"Supported Media List  1|AB DVD-R (16 x)|"};
  // The middle record is kind 1 with byte 2 zero. It lists nothing, yet the next row is numbered
  // 3, so the numbers count records, not rows.
  QTest::newRow("byte 2 = 0 adds no row but uses up its number")
      << "1 48 97:24:00/79:59:71; hex 01 30 00 24 00 79 59 71 00 00 00 00 00 00 00 00; 2 10 97:26:60"
      << QStringList{"Supported Media List  1|97:24:00/79:59:71 CD-R (48 x)|Taiyo Yuden Company Limited",
                     "Supported Media List  3|97:26:60 CD-RW (10 x)|CMC Magnetics Corporation"};
  QTest::newRow("unknown kinds are skipped, numbered")
      << "7 8 97:24:00; 2 10 97:26:60"
      << QStringList{"Supported Media List  2|97:26:60 CD-RW (10 x)|CMC Magnetics Corporation"};
  // Record 1 (all zero) is skipped. Record 3, "0 0 X", ends the scan, so the CD-R after it never
  // appears.
  QTest::newRow("an all-zero record is skipped; kind 0 with byte 2 set ends the list")
      << "hex 00000000000000000000000000000000; 2 10 97:26:60; 0 0 X; 1 48 97:24:00/79:59:71"
      << QStringList{"Supported Media List  2|97:26:60 CD-RW (10 x)|CMC Magnetics Corporation"};
  // An empty list marks this row; the test body builds the list, whose record 4096 still shows up.
  QTest::newRow("4096 records: the last is read") << QString()  // filled below
                                                  << QStringList{"Supported Media List  4096|97:26:60 CD-RW (10 x)|CMC Magnetics Corporation"};
}

void DiscLibTest::recordsAndNumbers() {
  QFETCH(QString, list);
  QFETCH(QStringList, rows);
  // Builds 4095 skipped records and then a CD-RW one, so the only row shown is number 4096.
  if (list.isEmpty()) {  // 4095 all-zero records, then one
    for (int i = 0; i < 4095; ++i) list += "hex 00000000000000000000000000000000;";
    list += "2 10 97:26:60";
  }
  // The media_list key replaces the cdrw profile's own list.
  Open("cdrw-drive", "no-disc", {{"media_list", list.toStdString()}});
  auto dialog = Queried();
  QCOMPARE(Rows(*dialog), rows);
  // One command beyond the drive-kind query: the list, 65534 bytes from selector 0.
  const auto sent = Sent({0xDF});
  QCOMPARE(sent.size(), size_t(1));
  // Bytes 7–8 hold the length, big-endian: FF FE = 65534, so a single command fetches the whole
  // list.
  QCOMPARE(sent[0], (std::vector<uint8_t>{0xDF, 0x00, 0x03, 0x00, 0, 0, 0, 0xFF, 0xFE, 0, 0, 0}));
}

// ---------------------------------------------------------------------------------------
// Refusals and failures

void DiscLibTest::refusedDrives_data() {
  QTest::addColumn<QString>("drive");
  QTest::addColumn<bool>("noCapabilities");
  QTest::newRow("DVD writer (DVD DUAL)") << "dvd-writer" << false;
  QTest::newRow("BD writer") << "bd-writer" << false;
  // This drive would list media, but with its capabilities page unreadable its kind is 0, and that
  // is refused like a writer.
  QTest::newRow("abilities unreadable (kind 0)") << "cdrw-drive" << true;
}

void DiscLibTest::refusedDrives() {
  QFETCH(QString, drive);
  QFETCH(bool, noCapabilities);
  Open(drive.toStdString(), "cdr-disc", {{"media_list", "2 10 97:26:60"}});
  // The dialog is built by hand, not queried, so that rows can be put in the grid before the
  // click.
  auto dialog = std::make_unique<TDiscLib>(nullptr);
  dialog->SetDevice(device_.get());
  dialog->grdInfo->AddRow({"kept", "from", "before"});
  dialog->grdInfo->AddRow({"kept", "too", ""});

  // The handler is swapped only for the kind-0 row and lasts until the end of the test.
  std::optional<HandlerSwap> swap;
  if (noCapabilities) {
    swap.emplace(0x5A, NoCapabilitiesPage);
    // Other MODE SENSE pages must still reach the drive's normal handler.
    g_modeSense = swap->Replaced().handler;
  }
  // Clears the log so that Sent sees only what this click sent.
  sim_->ClearLog();
  dialog->cmdQueryClick();
  QCOMPARE(fakes_.messages.calls.size(), size_t(1));
  QCOMPARE(fakes_.messages.calls[0].text, kRefusal);
  QVERIFY(Sent({0xDF}).empty());  // nothing but the drive-kind query reached the drive
  QCOMPARE(dialog->grdInfo->rowCount(), 2);
  QCOMPARE(dialog->grdInfo->CellText(1, 1), QString("too"));
  // The refusal resets the dialog's count but leaves the two rows added earlier in the grid.
  QCOMPARE(dialog->RowCount(), 0);
}

void DiscLibTest::failedCommandKeepsTheGrid() {
  Open("cdrw-drive", "no-disc");
  auto dialog = Queried();
  const QStringList before = Rows(*dialog);
  QCOMPARE(before.size(), 7);

  // Rejected by the drive: nothing said, the rows stay.
  sim_->InjectFault({.sense = {0x05, 0x24, 0x00}, .opcode = 0xDF});
  dialog->cmdQueryClick();
  QVERIFY(fakes_.messages.calls.empty());
  QCOMPARE(dialog->grdInfo->rowCount(), 7);
  // The last row's medium column still holds its earlier text.
  QCOMPARE(dialog->grdInfo->CellText(6, 1), before[6].section('|', 1, 1));

  // Refused by the system: the user is told how to allow it.
  Open("cdrw-drive", "no-disc", {{"os_refuses", "vendor"}});
  dialog->SetDevice(device_.get());
  dialog->cmdQueryClick();
  QCOMPARE(fakes_.messages.calls.size(), size_t(1));
  QCOMPARE(fakes_.messages.calls[0].text, QString::fromLocal8Bit(OsRefusalText().c_str()));
  // Even when the user is told about the refusal, the earlier seven rows stay.
  QCOMPARE(dialog->grdInfo->rowCount(), 7);
}

// ---------------------------------------------------------------------------------------
// Clipboard, window size, language file

void DiscLibTest::clipboardHasTwoColumns() {
  Open("cdrw-drive", "no-disc", {{"media_list", "1 48 97:24:00/79:59:71; 12 16 MCC 03RG20"}});
  auto dialog = Queried();
  dialog->cmdCopyClick();
  // Each label is padded to 36 characters, a tab follows, and then the medium. The maker column is
  // left out, and each line ends in CRLF.
  QCOMPARE(fakes_.clipboard.text,
           QString("Supported Media List  1             \t97:24:00/79:59:71 CD-R (48 x)\r\n"
                   "Supported Media List  2             \tMCC 03RG20 DVD-R (16 x)\r\n"));
}

void DiscLibTest::windowSizeAndLanguageFile() {
  {
    // The block scope destroys the dialog, so its size has been stored before it is read back.
    TDiscLib dialog(nullptr);
    dialog.show();
    QCOMPARE(dialog.size(), QSize(497, 340));
    // The grid sits at (4,32) and is 8 narrower than the window; its height is 340+24-32-30 = 302.
    QCOMPARE(dialog.grdInfo->geometry(), QRect(4, 32, 489, 340 + 24 - 32 - 30));
    QCOMPARE(dialog.grdInfo->columnWidth(0), 130);
    QCOMPARE(dialog.grdInfo->columnWidth(1), 180);
    QCOMPARE(dialog.grdInfo->columnWidth(2), 300);
    dialog.resize(610, 480);
    // A resize to 480 makes the grid 480+24-32-30 = 442 high.
    QCOMPARE(dialog.grdInfo->height(), 480 + 24 - 32 - 30);
  }
  QCOMPARE(kOs.RegReadInt("Brivel", "DISCLIB_WIDTH", 0), 610u);
  QCOMPARE(kOs.RegReadInt("Brivel", "DISCLIB_HEIGHT", 0), 480u);

  // Str0 and Str1 make up the refusal, and Str2 the row label. The angle brackets keep their
  // trailing spaces.
  QVERIFY(UseLanguageFile("[TDiscLib]\r\n"
                          "cmdQuery_Caption=Abfragen\r\n"
                          "Str0=<Leider nicht auf einem >\r\n"
                          "Str1=DVD-Brenner.\r\n"
                          "Str2=<Medium >\r\n"));
  Open("cdrw-drive", "no-disc", {{"media_list", "2 10 97:26:60"}});
  auto dialog = Queried();
  // A new dialog opens at the 610×480 the earlier one stored.
  QCOMPARE(dialog->size(), QSize(610, 480));
  QCOMPARE(dialog->cmdQuery->text(), QString("Abfragen"));
  QCOMPARE(Rows(*dialog), QStringList{"Medium  1|97:26:60 CD-RW (10 x)|CMC Magnetics Corporation"});
  Open("dvd-writer", "no-disc");
  dialog->SetDevice(device_.get());
  dialog->cmdQueryClick();
  // The warning is built as Str0, "\n\n", Str1, "\n": "Leider nicht auf einem \n\nDVD-Brenner.\n".
  QCOMPARE(fakes_.messages.calls.back().text, QString("Leider nicht auf einem \n\nDVD-Brenner.\n"));
}

// ---------------------------------------------------------------------------------------
// Opened from the main window

void DiscLibTest::openedFromTheMainWindow() {
  // The drive is added directly, so the main window finds it when it starts.
  simdrive::AddDrive(LoadProfile("cdrw-drive"), LoadProfile("cdr-disc"));
  TfrmMain frm;
  QVERIFY(!frm.StartFailed());
  QVERIFY(EnabledOnlyWhenIdle(frm, frm.cmdDiscLib));  // no dialog while a test runs

  QPointer<TDiscLib> seen;
  int rowsAtOpen = -1, rowsQueried = -1;
  // Clicks the main window's button and runs the lambda while the modal dialog is open.
  const Opening opening = OpenThrough(frm, frm.cmdDiscLib, seen, [&](TDiscLib& d) {
    rowsAtOpen = d.RowCount();
    d.cmdQuery->click();  // the list is read when the user asks
    rowsQueried = d.RowCount();
    d.close();
  });
  QVERIFY(opening.modal);
  // Unlike some other dialogs, this one leaves the disc polling running while it is open.
  QVERIFY(opening.polling);
  QCOMPARE(rowsAtOpen, 0);
  // Opening reads nothing: the seven cdrw rows appear only after the query click.
  QCOMPARE(rowsQueried, 7);
  QVERIFY(seen.isNull());  // deleted when it closed
  // Closing stores the unresized default width, 497.
  QCOMPARE(kOs.RegReadInt("Brivel", "DISCLIB_WIDTH", 0), 497u);
}

// Generates a main that runs every private slot, with init and cleanup around each one.
QTEST_MAIN(DiscLibTest)
#include "test_disc_lib.moc"
