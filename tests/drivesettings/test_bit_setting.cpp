// The book-type dialog against simulated drives: what a query shows for each drive and
// disc, the three query methods and the listed firmware families, the list's selection,
// " Change" after a disc swap and with its state kept by the drive, " Write Now !" and its
// failures, a next writable address that cannot be read, a drive object without a current
// entry, the system's refusal, the language file and the dialog opened from the main
// window.
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <cstring>

#include "../transport/HandlerSwap.h"
#include "SimDialogWorld.h"
#include "dialogs/frmBitSetting.h"
#include "drive/OSInfo.h"
#include "drive/SenseTables.h"
#include "mainwindow/frmBrivel2.h"

namespace {

using Cdb = std::vector<uint8_t>;

const OSInfo kOs;

// Reads every item's text in order, so a row's expected list checks the items, their order and
// their count together.
QStringList Items(const QComboBox* box) {
  QStringList items;
  for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
  return items;
}

// kThree is the list a query leaves in most rows; kTwo, without DVD+RW, is the list the rows
// expect for a DVD+RW on firmware that is not listed and for a DVD+R DL with the 12-byte method.
const QStringList kThree = {"NORMAL", "DVD-ROM", "DVD+RW"};
const QStringList kTwo = {"NORMAL", "DVD-ROM"};

// A blank DVD+R DL.
const SimDialogWorld::Keys kBlankDl = {{"disc_status", "blank"}, {"tracks", ""}, {"blocks", "0"}};

// The listed families the tests use.
TBitSetting::ListedFamilies TestFamilies() {
  // Each field is set so the methods rows hit an edge. Revision AB05 is at the prefix's limit and
  // listed, while AB06 is past it. XY99 is listed by name. Firmware tag XTAG15 ends inside
  // '0'..'5', while XTAG16 ends past it.
  TBitSetting::ListedFamilies f;
  f.prefix = "AB";
  f.limit = "AB05";
  f.revisions = {"1.23", "XY99"};
  f.tagPrefix = "XTAG1";
  f.tagFirst = '0';
  f.tagLast = '5';
  return f;
}

// DF 00 0F setting commands that fail in the drive (the queries still answer).
simdrive::Handler g_vendor = nullptr;
// Installed as the drive's 0xDF handler through a HandlerSwap. g_vendor must hold the replaced
// handler before the next command, since every 0xDF command that is not a setting goes on to it.
simdrive::Reply SettingsRefused(simdrive::SimDrive& d, const simdrive::CommandContext& c) {
  // The same test that Settings() uses: byte 1 is zero, byte 2 is 0x0F, and byte 3 is none of
  // 0x00, 0x10 or 0x20, so commands carrying those codes still reach the drive.
  const bool setting = c.cdb[1] == 0 && c.cdb[2] == 0x0F && c.cdb[3] != 0x00 && c.cdb[3] != 0x10 && c.cdb[3] != 0x20;
  if (setting) return simdrive::Reply::Check(0x04, 0x44, 0x00);  // internal target failure
  return g_vendor(d, c);
}

}  // namespace

// Lets QTest::addColumn and QFETCH carry the Keys and Cdb columns of the data rows.
Q_DECLARE_METATYPE(SimDialogWorld::Keys)
Q_DECLARE_METATYPE(std::vector<uint8_t>)

class BitSettingTest : public SimDialogWorld {
  Q_OBJECT
 private slots:
  // Each test function, and each data row, starts in a fresh scratch world on simulated time.
  // cleanup() drops the drive object before the simulated drive, then the world.
  void init() { QVERIFY(SetUpSimWorld()); }
  void cleanup() { TearDownSimWorld(); }

  // QTest runs each test once per row of its _data partner, with QFETCH reading that row's
  // columns.
  void discsAndDrives_data();
  void discsAndDrives();
  void methods_data();
  void methods();
  void changeAfterDiscSwap_data();
  void changeAfterDiscSwap();
  void changeIsKeptOrFails();
  void writeNow_data();
  void writeNow();
  void nextWritableAddressUnreadable();
  void withoutDriveOrEntryNothingHappens();
  void systemRefusal();
  void statusWhileWorkingAndLanguageFile();
  void openedFromTheMainWindow();

 private:
  // With the default empty families, no firmware is listed. Only the methods rows pass
  // TestFamilies().
  std::unique_ptr<TBitSetting> Dialog(const TBitSetting::ListedFamilies& families = {}) {
    auto dialog = Lent<TBitSetting>();
    dialog->families = families;
    return dialog;
  }
  // Hides the base class's Queried so that the families are set before the first query. The list
  // and the selection the query builds depend on them, as the listed rows in methods show.
  std::unique_ptr<TBitSetting> Queried(const TBitSetting::ListedFamilies& families = {}) {
    auto dialog = Dialog(families);
    dialog->cmdQueryClick();
    return dialog;
  }
  // The setting commands the drive got (DF 00 0F with an operation code).
  std::vector<Cdb> Settings() const {
    // Sent keeps the first 12 bytes of each logged CDB that begins DF 00 0F. This filter then
    // drops those whose byte 3 is 0x00, 0x10 or 0x20. Comparing the result with a one-element
    // vector therefore checks that exactly one setting command went out.
    std::vector<Cdb> found;
    for (const Cdb& cdb : Sent({0xDF, 0x00, 0x0F}))
      if (cdb[3] != 0x00 && cdb[3] != 0x10 && cdb[3] != 0x20) found.push_back(cdb);
    return found;
  }
};

// ---------------------------------------------------------------------------------------
// What a query shows

void BitSettingTest::discsAndDrives_data() {
  QTest::addColumn<QString>("drive");
  QTest::addColumn<QString>("disc");
  QTest::addColumn<Keys>("discKeys");
  QTest::addColumn<QString>("discType");
  QTest::addColumn<QString>("bookType");
  QTest::addColumn<QString>("status");
  QTest::addColumn<QStringList>("items");
  QTest::addColumn<int>("selected");
  QTest::addColumn<bool>("change");  // " Change" and the list enabled
  QTest::addColumn<bool>("now");     // " Write Now !" enabled

  // Empty keys leave the disc profile as it is.
  const Keys none;
  QTest::newRow("a CD") << "cdrw-drive" << "cdr-disc" << none << "CDR (A+)" << "" << "" << kThree << 0 << false << false;
  QTest::newRow("no disc") << "dvd-writer" << "no-disc" << none << "NO MEDIA" << "" << "" << kThree << 0 << false << false;
  QTest::newRow("CD-ROM drive") << "cdrom-drive" << "cdrom-disc" << none << "CD-ROM" << "" << "" << kThree << 0 << false << false;
  QTest::newRow("DVD-R") << "dvd-writer" << "dvdr-blank" << none << "DVD-R" << "DVD-R"
                         << "It's for DVD+R/+RW disc only." << kThree << 0 << false << false;
  QTest::newRow("DVD-ROM in a DVD-ROM drive") << "dvdrom-drive" << "dvdrom-disc" << none << "DVD-ROM" << "DVD-ROM"
                                              << "It's for DVD+R/+RW disc only." << kThree << 0 << false << false;
  QTest::newRow("DVD-ROM in a COMBO drive") << "combo-drive" << "dvdrom-disc" << none << "DVD-ROM" << "DVD-ROM"
                                            << "It's for DVD+R/+RW disc only." << kThree << 0 << false << false;
  QTest::newRow("a written, finalised DVD+R") << "dvd-writer" << "dvdplusr-disc" << none << "DVD+R" << "DVD+R"
                                              << "Disc is not empty !" << kThree << 0 << false << false;
  QTest::newRow("an appendable DVD+R DL") << "dvd-writer" << "dvdplusr-dl" << none << "DVD+R DL" << "DVD+R DL"
                                          << "Disc is not empty !" << kThree << 0 << false << false;
  // Only this row and the two DVD+RW rows enable the list and " Change". " Write Now !" needs a
  // DVD+RW as well.
  QTest::newRow("a blank DVD+R, the drive's DVD+R setting")
      << "dvd-writer" << "dvdplusr-blank" << none << "DVD+R" << "DVD+R" << "" << kThree << 1 << true << false;
  QTest::newRow("a formatted DVD+RW: never refused as not empty")
      << "dvd-writer" << "dvdplusrw-formatted" << none << "DVD+RW" << "DVD+RW" << "" << kTwo << 1 << true << true;
  // The disc's book type is overridden so that it reads as unknown. The expected columns still
  // match the plain DVD+RW row.
  QTest::newRow("a DVD+RW whose book type reads UNKNOWN")
      << "dvd-writer" << "dvdplusrw-formatted" << Keys{{"book_type", "0x7"}} << "DVD+RW" << "DVD+RW" << ""
      << kTwo << 1 << true << true;
  // A drive that lacks the book-type queries shows "F/W not support !" and leaves every control
  // but " Query" disabled.
  QTest::newRow("a drive without book-type queries")
      << "bd-writer" << "dvdplusr-blank" << none << "DVD+R" << "DVD+R" << "F/W not support !" << kThree << 0 << false << false;
}

void BitSettingTest::discsAndDrives() {
  QFETCH(QString, drive);
  QFETCH(QString, disc);
  QFETCH(Keys, discKeys);
  QFETCH(QString, discType);
  QFETCH(QString, bookType);
  QFETCH(QString, status);
  QFETCH(QStringList, items);
  QFETCH(int, selected);
  QFETCH(bool, change);
  QFETCH(bool, now);
  // Both drive settings are 1, so the rows that enable " Change" expect index 1 to be selected.
  // For example, a blank DVD+R selects DVD-ROM, the second of kThree.
  Open(drive.toStdString(), disc.toStdString(),
       {{"book_type_dvdplusr", "1"}, {"book_type_dvdplusrw", "1"}}, discKeys);
  auto dialog = Queried();
  // The untrimmed text must equal the drive object's media name exactly, padding included. The
  // trimmed text is then checked against the row.
  QCOMPARE(dialog->txtDiscType->text(), QString(MediaTypeNameOf(device_->GetMediaType())));
  QCOMPARE(dialog->txtDiscType->text().trimmed(), discType);
  QCOMPARE(dialog->txtBookType->text().trimmed(), bookType);
  QCOMPARE(dialog->StatusText(), status);
  QCOMPARE(Items(dialog->cboBookTypeTo), items);
  QCOMPARE(dialog->cboBookTypeTo->currentIndex(), selected);
  QCOMPARE(dialog->cboBookTypeTo->isEnabled(), change);
  QCOMPARE(dialog->cmdSave->isEnabled(), change);
  QCOMPARE(dialog->cmdChangeNow->isEnabled(), now);
  QVERIFY(dialog->cmdQuery->isEnabled());
  // No message box was shown. Every outcome is reported through the status text.
  QVERIFY(fakes_.messages.calls.empty());  // the status bar says it all
}

// ---------------------------------------------------------------------------------------
// Methods and listed families

void BitSettingTest::methods_data() {
  QTest::addColumn<QString>("disc");
  QTest::addColumn<Keys>("discKeys");
  QTest::addColumn<Keys>("driveKeys");
  QTest::addColumn<QString>("revision");
  QTest::addColumn<QStringList>("items");
  QTest::addColumn<int>("selected");
  QTest::addColumn<int>("choice");  // chosen before " Change"
  QTest::addColumn<Cdb>("change");  // the setting command it sends

  // No disc keys, so the disc keeps its profile.
  const Keys blank;
  // Settings: DVD+R 2, DVD+RW 1, DVD+R DL 1. A listed family answers the 12-byte query
  // too, yet uses the 128-byte method: the DVD+R setting for any disc, operation code 1.
  const Keys all = {{"book_type_queries", "12, 4, 128"}, {"book_type_dvdplusr", "2"},
                    {"book_type_dvdplusrw", "1"}, {"book_type_dvdplusr_dl", "1"}};
  // Replaces the value of the first key only. It relies on book_type_queries staying first in all.
  auto with = [&all](const char* queries) {
    Keys k = all;
    k[0].second = queries;
    return k;
  };
  // Keeps every setting of all and adds a firmware tag for the drive to report.
  auto tag = [&all](const char* t) {
    Keys k = all;
    k.push_back({"firmware_tag", t});
    return k;
  };
  // Across these rows, byte 4 carries the chosen index and byte 5 is 1 only with the 12-byte
  // method. Byte 3 is 0x11 for a DVD+R, 0x12 for a DVD+RW, 0x14 for a DVD+R DL with the 12-byte
  // method, and 0x01 for the 128-byte method and for listed families. Here DVD+R setting 2 selects
  // index 2, and choosing index 1 sends 0x11, 1, 1.
  QTest::newRow("12-byte, DVD+R") << "dvdplusr-blank" << blank << with("12") << "2.10" << kThree << 2 << 1
                                  << Cdb{0xDF, 0, 0x0F, 0x11, 1, 1, 0, 0, 0, 0, 0, 0};
  QTest::newRow("4-byte, DVD+R") << "dvdplusr-blank" << blank << with("4") << "2.10" << kThree << 2 << 0
                                 << Cdb{0xDF, 0, 0x0F, 0x11, 0, 0, 0, 0, 0, 0, 0, 0};
  QTest::newRow("128-byte, DVD+R: the list keeps its items") << "dvdplusr-blank" << blank << with("128") << "2.10"
                                                             << kThree << 2 << 1
                                                             << Cdb{0xDF, 0, 0x0F, 0x01, 1, 0, 0, 0, 0, 0, 0, 0};
  // The DL setting 1 selects DVD-ROM in a two-item list. Choosing NORMAL sends 0x14 with byte 4 at
  // 0 and byte 5 at 1.
  QTest::newRow("12-byte, DVD+R DL: byte 4, code 20") << "dvdplusr-dl" << kBlankDl << with("12") << "2.10" << kTwo << 1 << 0
                                                      << Cdb{0xDF, 0, 0x0F, 0x14, 0, 1, 0, 0, 0, 0, 0, 0};
  QTest::newRow("4-byte, DVD+R DL: like a DVD+R") << "dvdplusr-dl" << kBlankDl << with("4") << "2.10" << kThree << 2 << 1
                                                  << Cdb{0xDF, 0, 0x0F, 0x11, 1, 0, 0, 0, 0, 0, 0, 0};
  QTest::newRow("12-byte, DVD+RW") << "dvdplusrw-formatted" << blank << with("12") << "2.10" << kTwo << 1 << 1
                                   << Cdb{0xDF, 0, 0x0F, 0x12, 1, 1, 0, 0, 0, 0, 0, 0};
  // A listed family shows three items and selects index 2 from the DVD+R setting, even though the
  // disc is a DVD+RW.
  QTest::newRow("listed by revision") << "dvdplusrw-formatted" << blank << all << "XY99" << kThree << 2 << 0
                                      << Cdb{0xDF, 0, 0x0F, 0x01, 0, 0, 0, 0, 0, 0, 0, 0};
  QTest::newRow("listed by prefix, at its limit") << "dvdplusrw-formatted" << blank << all << "AB05" << kThree << 2 << 0
                                                  << Cdb{0xDF, 0, 0x0F, 0x01, 0, 0, 0, 0, 0, 0, 0, 0};
  QTest::newRow("prefix above its limit: not listed") << "dvdplusrw-formatted" << blank << all << "AB06" << kTwo << 1 << 0
                                                      << Cdb{0xDF, 0, 0x0F, 0x12, 0, 1, 0, 0, 0, 0, 0, 0};
  QTest::newRow("listed by firmware tag") << "dvdplusrw-formatted" << blank << tag("XTAG15") << "2.10" << kThree << 2 << 0
                                          << Cdb{0xDF, 0, 0x0F, 0x01, 0, 0, 0, 0, 0, 0, 0, 0};
  QTest::newRow("tag beyond its range: not listed") << "dvdplusrw-formatted" << blank << tag("XTAG16") << "2.10" << kTwo << 1
                                                    << 0 << Cdb{0xDF, 0, 0x0F, 0x12, 0, 1, 0, 0, 0, 0, 0, 0};
  // A setting the two-item list does not hold selects NORMAL, and NORMAL is sent.
  QTest::newRow("setting 2 on a two-item list") << "dvdplusrw-formatted" << blank
                                                << Keys{{"book_type_queries", "12"}, {"book_type_dvdplusrw", "2"}}
                                                << "2.10" << kTwo << 0 << -1
                                                << Cdb{0xDF, 0, 0x0F, 0x12, 0, 1, 0, 0, 0, 0, 0, 0};
  // Setting 3 has no item in a three-item list, so NORMAL is selected. Choice -1 keeps that
  // selection, and byte 4 goes out as 0.
  QTest::newRow("setting 3 selects NORMAL") << "dvdplusr-blank" << blank
                                            << Keys{{"book_type_queries", "4"}, {"book_type_dvdplusr", "3"}} << "2.10"
                                            << kThree << 0 << -1 << Cdb{0xDF, 0, 0x0F, 0x11, 0, 0, 0, 0, 0, 0, 0, 0};
}

void BitSettingTest::methods() {
  QFETCH(QString, disc);
  QFETCH(Keys, discKeys);
  QFETCH(Keys, driveKeys);
  QFETCH(QString, revision);
  QFETCH(QStringList, items);
  QFETCH(int, selected);
  QFETCH(int, choice);
  QFETCH(Cdb, change);
  Open("dvd-writer", disc.toStdString(), driveKeys, discKeys);
  // Writes the row's revision into the first drive entry before the query reads it, truncated to
  // the field's size and always terminated.
  std::snprintf(device_->drives[0].revision, sizeof device_->drives[0].revision, "%s",
                revision.toLatin1().constData());
  auto dialog = Queried(TestFamilies());
  QCOMPARE(dialog->StatusText(), QString());
  QCOMPARE(Items(dialog->cboBookTypeTo), items);
  QCOMPARE(dialog->cboBookTypeTo->currentIndex(), selected);

  // A choice of -1 keeps whatever the query selected.
  if (choice >= 0) dialog->cboBookTypeTo->setCurrentIndex(choice);
  // The log is cleared after the query, so Settings() sees only what " Change" sends.
  sim_->ClearLog();
  dialog->cmdSaveClick();
  QCOMPARE(dialog->StatusText(), QString("BookType changed successfully !"));
  QCOMPARE(Settings(), std::vector<Cdb>{change});
}

// ---------------------------------------------------------------------------------------
// Change

void BitSettingTest::changeAfterDiscSwap_data() {
  QTest::addColumn<QString>("queries");
  QTest::addColumn<Cdb>("change");
  QTest::newRow("12-byte") << "12" << Cdb{0xDF, 0, 0x0F, 0x12, 0, 1, 0, 0, 0, 0, 0, 0};
  QTest::newRow("4-byte") << "4" << Cdb{0xDF, 0, 0x0F, 0x12, 0, 0, 0, 0, 0, 0, 0, 0};
}

// The disc changes between the query and " Change". The command follows the disc now in the drive:
// 0x12 with byte 4 at 0. Byte 5 still follows the method, 1 for 12-byte and 0 for 4-byte.
void BitSettingTest::changeAfterDiscSwap() {
  QFETCH(QString, queries);
  QFETCH(Cdb, change);
  Open("dvd-writer", "dvdplusr-blank", {{"book_type_queries", queries.toStdString()}});
  auto dialog = Queried();
  dialog->cboBookTypeTo->setCurrentIndex(2);  // DVD+RW, chosen for the DVD+R
  // Swapped after the query, so the dialog's list and selection still describe the blank DVD+R.
  sim_->LoadDisc(LoadProfile("dvdplusrw-formatted"));
  sim_->ClearLog();
  dialog->cmdSaveClick();
  QCOMPARE(Settings(), std::vector<Cdb>{change});  // a DVD+RW gets NORMAL instead
}

void BitSettingTest::changeIsKeptOrFails() {
  // Default profile keys: the drive's DVD+R setting makes the query select NORMAL.
  Open("dvd-writer", "dvdplusr-blank");
  auto dialog = Queried();
  QCOMPARE(dialog->cboBookTypeTo->currentIndex(), 0);
  dialog->cboBookTypeTo->setCurrentIndex(1);
  dialog->cmdSaveClick();
  QCOMPARE(dialog->StatusText(), QString("BookType changed successfully !"));
  // The drive keeps it: a query of another dialog shows it.
  QCOMPARE(Queried()->cboBookTypeTo->currentIndex(), 1);

  // For the scope of swap, the drive's 0xDF handler is replaced. g_vendor is set right after,
  // before any click, so the queries still reach the replaced handler.
  HandlerSwap swap(0xDF, SettingsRefused);
  g_vendor = swap.Replaced().handler;
  dialog->cboBookTypeTo->setCurrentIndex(2);
  dialog->cmdSaveClick();
  QCOMPARE(dialog->StatusText(), QString("Failed to change booktype setting."));
  // A failed setting leaves the drive at the value it kept before, index 1.
  QCOMPARE(Queried()->cboBookTypeTo->currentIndex(), 1);

  // A disc the method has no operation code for.
  Open("dvd-writer", "dvdr-blank");
  // Open destroyed the drive object the dialog was lent, so it must be lent the new one before any
  // click.
  dialog->SetDevice(device_.get());
  sim_->ClearLog();
  // " Change" is clicked without a new query, so the dialog acts on the DVD-R now in the drive and
  // sends nothing.
  dialog->cmdSaveClick();
  QCOMPARE(dialog->StatusText(), QString("F/W not support !"));
  QVERIFY(Settings().empty());
}

// ---------------------------------------------------------------------------------------
// Write Now

void BitSettingTest::writeNow_data() {
  QTest::addColumn<QString>("disc");
  QTest::addColumn<int>("choice");
  QTest::addColumn<QByteArray>("fault");  // key, ASC, ASCQ of a failure; empty: none
  QTest::addColumn<QString>("status");
  QTest::addColumn<QString>("bookType");  // on the disc afterwards

  QTest::newRow("DVD-ROM onto a formatted DVD+RW")
      << "dvdplusrw-formatted" << 1 << QByteArray() << "BookType changed successfully !" << "DVD-ROM";
  QTest::newRow("NORMAL") << "dvdplusrw-formatted" << 0 << QByteArray() << "BookType changed successfully !" << "DVD+RW";
  // No fault is injected in this row. The unformatted disc itself refuses the write, and the
  // drive's 5/30/05 becomes this status.
  QTest::newRow("unformatted: 5/30/05") << "dvdplusrw-unformatted" << 1 << QByteArray()
                                        << "Cannot write to unformatted medium !" << "DVD+RW";
  // An injected 5/24/00 is reported as "F/W not support !". Any other sense, as in the next row,
  // gives the general failure text.
  QTest::newRow("5/24/00") << "dvdplusrw-formatted" << 1 << QByteArray("\x05\x24\x00", 3) << "F/W not support !"
                           << "DVD+RW";
  QTest::newRow("any other failure") << "dvdplusrw-formatted" << 1 << QByteArray("\x03\x0C\x00", 3)
                                     << "Failed to change booktype setting." << "DVD+RW";
}

void BitSettingTest::writeNow() {
  QFETCH(QString, disc);
  QFETCH(int, choice);
  QFETCH(QByteArray, fault);
  QFETCH(QString, status);
  QFETCH(QString, bookType);
  Open("dvd-writer", disc.toStdString());
  auto dialog = Queried();
  QVERIFY(dialog->cmdChangeNow->isEnabled());
  dialog->cboBookTypeTo->setCurrentIndex(choice);
  // The fault is injected after the query, so only commands from " Write Now !" onward meet it.
  if (!fault.isEmpty())
    sim_->InjectFault({.sense = {uint8_t(fault[0]), uint8_t(fault[1]), uint8_t(fault[2])}, .opcode = 0xDF});
  sim_->ClearLog();
  dialog->cmdChangeNowClick();
  QCOMPARE(dialog->StatusText(), status);
  const std::vector<Cdb> sent = Settings();
  QVERIFY(!sent.empty());
  // The first setting command goes out with operation code 0x02 and the chosen index in byte 4,
  // whether or not it fails.
  QCOMPARE(sent[0], (Cdb{0xDF, 0, 0x0F, 0x02, uint8_t(choice), 0, 0, 0, 0, 0, 0, 0}));
  // After a success the dialog shows the disc as queried again; the disc keeps it.
  if (status.startsWith("BookType")) QCOMPARE(dialog->txtBookType->text().trimmed(), bookType);
  // A fresh dialog queries the disc itself: DVD-ROM after writing index 1, DVD+RW after NORMAL or
  // a failure.
  QCOMPARE(Queried()->txtBookType->text().trimmed(), bookType);
}

// ---------------------------------------------------------------------------------------
// Failures of the query

void BitSettingTest::nextWritableAddressUnreadable() {
  Open("dvd-writer", "dvdplusr-blank");
  sim_->InjectFault({.sense = {0x03, 0x02, 0x00}, .opcode = 0x52});  // READ TRACK INFORMATION
  auto dialog = Queried();
  // A failed READ TRACK INFORMATION puts the sense's code and message into the status, and "
  // Change" stays disabled.
  QCOMPARE(dialog->StatusText(), QString::fromStdString(SenseCodeAndMessageOf(0x03, 0x02, 0x00)));
  // The status begins with key, ASC and ASCQ as six hex digits, followed by a space.
  QVERIFY(dialog->StatusText().startsWith("030200 "));
  QVERIFY(!dialog->cmdSave->isEnabled());
  QVERIFY(Settings().empty());
}

void BitSettingTest::withoutDriveOrEntryNothingHappens() {
  // A dialog never lent a drive object: each click returns without touching the fields or the
  // status.
  TBitSetting unlent(nullptr);
  unlent.txtDiscType->setText("before");
  unlent.cmdQueryClick();
  unlent.cmdSaveClick();
  unlent.cmdChangeNowClick();
  QCOMPARE(unlent.txtDiscType->text(), QString("before"));
  QCOMPARE(unlent.StatusText(), QString());

  Open("dvd-writer", "dvdplusrw-formatted");
  // Clears the only drive entry, so the drive object has no current entry.
  device_->drives[0].present = 0;  // no current drive entry
  QVERIFY(!device_->CurrentDriveEntry());
  auto dialog = Dialog();
  dialog->txtDiscType->setText("before");
  dialog->SetStatus("before");
  sim_->ClearLog();
  dialog->cmdQueryClick();
  QCOMPARE(dialog->txtDiscType->text(), QString("before"));
  QCOMPARE(dialog->StatusText(), QString("before"));
  // Not a single command reached the drive, and the earlier texts stay as they were.
  QVERIFY(sim_->Log().empty());
}

void BitSettingTest::systemRefusal() {
  // The system refuses the vendor commands. The status shows the refusal text, converted from the
  // local 8-bit encoding, and " Change" stays disabled.
  Open("dvd-writer", "dvdplusr-blank", {{"os_refuses", "vendor"}});
  auto dialog = Queried();
  QCOMPARE(dialog->StatusText(), QString::fromLocal8Bit(OsRefusalText().c_str()));
  QVERIFY(!dialog->cmdSave->isEnabled());
}

// ---------------------------------------------------------------------------------------
// Status, language file

void BitSettingTest::statusWhileWorkingAndLanguageFile() {
  // Only the caption, the save button and Str0, Str3 and Str6 are given. Every other text keeps
  // its built-in English, as the success status below shows.
  QVERIFY(UseLanguageFile("[TBitSetting]\r\n"
                          "BitSetting_Caption=Buchtyp\r\n"
                          "cmdSave_Caption=< Aendern>\r\n"
                          "Str0=Abfrage ...\r\n"
                          "Str3=Nur DVD+R/+RW.\r\n"
                          "Str6=Bitte warten ...\r\n"));
  Open("dvd-writer", "dvdplusrw-formatted");
  auto dialog = Dialog();
  QCOMPARE(dialog->windowTitle(), QString("Buchtyp"));
  // The stored "< Aendern>" is shown without its angle brackets and keeps its leading space.
  QCOMPARE(dialog->cmdSave->text(), QString(" Aendern"));
  QCOMPARE(Items(dialog->cboBookTypeTo), kThree);  // book types are the drive's names

  // Each step's text shows while it works: the first status panel change is seen by a
  // timer that runs when the text is put up.
  QString seen;
  // A zero-delay timer fires at the first wait that lets window messages run during the query. It
  // therefore catches the status put up at the start of the step, not the final one.
  QTimer::singleShot(0, dialog.get(), [&] { seen = dialog->StatusText(); });
  dialog->cmdQueryClick();
  QCOMPARE(seen, QString("Abfrage ..."));
  QTimer::singleShot(0, dialog.get(), [&] { seen = dialog->StatusText(); });
  dialog->cmdChangeNowClick();
  QCOMPARE(seen, QString("Bitte warten ..."));
  QCOMPARE(dialog->StatusText(), QString("BookType changed successfully !"));

  // Open replaced the drive object, so the dialog is lent the new one before it queries.
  Open("dvd-writer", "dvdr-blank");
  dialog->SetDevice(device_.get());
  dialog->cmdQueryClick();
  // Str3 replaces "It's for DVD+R/+RW disc only." for a DVD-R.
  QCOMPARE(dialog->StatusText(), QString("Nur DVD+R/+RW."));
}

// ---------------------------------------------------------------------------------------
// Opened from the main window

void BitSettingTest::openedFromTheMainWindow() {
  // The main window finds the simulated drive on its own, so no drive object of this world is
  // opened.
  simdrive::AddDrive(LoadProfile("dvd-writer"), LoadProfile("dvdplusr-blank"));
  TfrmMain frm;
  QVERIFY(!frm.StartFailed());
  QVERIFY(EnabledOnlyWhenIdle(frm, frm.cmdBitSetting));  // no dialog while a test runs

  QPointer<TBitSetting> seen;
  // Starts true, so the check below also fails when the dialog never opened and inside never ran.
  bool queriedAtOpen = true;
  QString discType;
  const Opening opening = OpenThrough(frm, frm.cmdBitSetting, seen, [&](TBitSetting& d) {
    queriedAtOpen = !d.txtDiscType->text().isEmpty();
    d.cmdQuery->click();
    discType = d.txtDiscType->text().trimmed();
    // Closing through " Exit" ends the modal loop, so trigger() returns to the test.
    d.cmdExit->click();
  });
  QVERIFY(opening.modal);
  QVERIFY(opening.polling);  // the disc-polling timer stays on for this dialog
  QVERIFY(!queriedAtOpen);
  QCOMPARE(discType, QString("DVD+R"));
  // The dialog is deleted once it closes. opening.modal already shows that one was opened.
  QVERIFY(seen.isNull());
}

// Builds the application and runs every private slot. The included moc file holds the code
// Q_OBJECT needs.
QTEST_MAIN(BitSettingTest)
#include "test_bit_setting.moc"
