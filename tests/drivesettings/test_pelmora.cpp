// The write-features dialog against simulated drives: the state it shows for each drive
// profile, each feature switched with the page sent back byte for byte, a page that can no
// longer be read when a button is clicked, a MODE SELECT the drive refuses, a short reply,
// and the dialog opened from the main window with the disc-polling timer stopped.
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cstring>

#include "../transport/HandlerSwap.h"
#include "SimDialogWorld.h"
#include "dialogs/frmPelmora.h"
#include "mainwindow/frmBrivel2.h"
#include "simdrive/Fields.h"

namespace {

using Bytes = std::vector<uint8_t>;

// What the dialog shows: per feature its support label, state label, button caption and
// whether the button is enabled ("+" or "-"), joined by "|".
QStringList Shown(const TPelmora& d) {
  auto row = [](QLabel* support, QLabel* state, QPushButton* button) {
    return QStringList{support->text(), state->text(), button->text(), button->isEnabled() ? "+" : "-"}
        .join(QLatin1Char('|'));
  };
  return {row(d.lblPMCanDis, d.lblPMActive, d.cmdEnablePM), row(d.lblDRCanDis, d.lblDRActive, d.cmdEnableDR),
          row(d.lblSVCanDis, d.lblSVActive, d.cmdEnableSV)};
}

// The handlers of the simulated drive, and what the test does to them.
struct Tweaks {
  simdrive::Handler modeSense = nullptr;
  simdrive::Handler modeSelect = nullptr;
  bool headerFields = false;  // page 30h with its PS bit, a medium type and device byte
  uint32_t cutTo = 0;          // the reply of page 30h ends here
  std::vector<Bytes> selected;  // the parameter lists MODE SELECT got
};
Tweaks g_tweaks;

simdrive::Reply TweakedModeSense(simdrive::SimDrive& d, const simdrive::CommandContext& c) {
  simdrive::Reply r = g_tweaks.modeSense(d, c);
  if ((c.cdb[2] & 0x3F) != 0x30 || r.status != simdrive::kStatusGood || r.transferred < 24) return r;
  if (g_tweaks.headerFields) {
    c.data[2] = 0x12;   // medium type
    c.data[3] = 0x10;   // device-specific parameter
    c.data[8] |= 0x80;  // PS: the page can be saved
  }
  if (g_tweaks.cutTo) r.transferred = g_tweaks.cutTo;
  return r;
}

simdrive::Reply RecordedModeSelect(simdrive::SimDrive& d, const simdrive::CommandContext& c) {
  if (c.data) g_tweaks.selected.emplace_back(c.data, c.data + c.length);
  return g_tweaks.modeSelect(d, c);
}

}  // namespace

Q_DECLARE_METATYPE(SimDialogWorld::Keys)

class PelmoraTest : public SimDialogWorld {
  Q_OBJECT
 private slots:
  void init() {
    QVERIFY(SetUpSimWorld());
    g_tweaks = {};
  }
  void cleanup() { TearDownSimWorld(); }

  void eachDriveProfile_data();
  void eachDriveProfile();
  void switching_data();
  void switching();
  void pageGoneBeforeTheClick();
  void selectRefused_data();
  void selectRefused();
  void shortReplySendsZeros();
  void openedFromTheMainWindow();

 private:
  std::unique_ptr<TPelmora> Dialog() { return Lent<TPelmora>(); }
};

// ---------------------------------------------------------------------------------------
// What it shows

void PelmoraTest::eachDriveProfile_data() {
  QTest::addColumn<QString>("drive");
  QTest::addColumn<QStringList>("shown");
  const QStringList none = {"N/A|N/A|Enable &Pelmora|-", "N/A|N/A|Force &Dravento|-", "N/A|N/A|Enable &Sulvane|-"};
  QTest::newRow("cdrom-drive: no page 30h") << "cdrom-drive" << none;
  QTest::newRow("dvdrom-drive") << "dvdrom-drive" << none;
  QTest::newRow("combo-drive") << "combo-drive" << none;
  QTest::newRow("cdrw-drive: Pelmora switched off")
      << "cdrw-drive"
      << QStringList{"YES|YES|Enable &Pelmora|+", "NO|N/A|Force &Dravento|-", "NO|N/A|Enable &Sulvane|-"};
  QTest::newRow("dvd-writer: all three, none in force")
      << "dvd-writer"
      << QStringList{"YES|NO|Disable &Pelmora|+", "YES|NO|Force &Dravento|+", "YES|NO|Enable &Sulvane|+"};
  QTest::newRow("bd-writer: Sulvane in force")
      << "bd-writer"
      << QStringList{"NO|N/A|Enable &Pelmora|-", "NO|N/A|Force &Dravento|-", "YES|YES|Disable &Sulvane|+"};
}

void PelmoraTest::eachDriveProfile() {
  QFETCH(QString, drive);
  QFETCH(QStringList, shown);
  Open(drive.toStdString(), "no-disc");
  QCOMPARE(Shown(*Dialog()), shown);

  TPelmora unlent(nullptr);
  unlent.SetDevice(nullptr);
  QCOMPARE(unlent.lblSVActive->text(), QString("N/A"));
  QVERIFY(!unlent.cmdEnableSV->isEnabled());
}

// ---------------------------------------------------------------------------------------
// Switching

void PelmoraTest::switching_data() {
  QTest::addColumn<QString>("support");  // page byte 2 (buffer byte 10)
  QTest::addColumn<QString>("on");       // page byte 3 (buffer byte 11)
  QTest::addColumn<int>("feature");      // 0 Pelmora, 1 Dravento, 2 Sulvane
  QTest::addColumn<int>("sentByte11");
  QTest::addColumn<QString>("after");    // the feature's row afterwards

  QTest::newRow("disable Pelmora: sets 20h") << "0x20" << "0x00" << 0 << 0x20 << "YES|YES|Enable &Pelmora|+";
  QTest::newRow("enable Pelmora: clears 20h") << "0x26" << "0x26" << 0 << 0x06 << "YES|NO|Disable &Pelmora|+";
  QTest::newRow("force Dravento: sets 02h") << "0x26" << "0x04" << 1 << 0x06 << "YES|YES|Disable &Dravento|+";
  QTest::newRow("disable Dravento: clears 02h") << "0x02" << "0x02" << 1 << 0x00 << "YES|NO|Force &Dravento|+";
  QTest::newRow("enable Sulvane: sets 04h") << "0x26" << "0x20" << 2 << 0x24 << "YES|YES|Disable &Sulvane|+";
  QTest::newRow("disable Sulvane: clears 04h") << "0x04" << "0x04" << 2 << 0x00 << "YES|NO|Enable &Sulvane|+";
}

void PelmoraTest::switching() {
  QFETCH(QString, support);
  QFETCH(QString, on);
  QFETCH(int, feature);
  QFETCH(int, sentByte11);
  QFETCH(QString, after);
  Open("dvd-writer", "no-disc",
       {{"write_features", support.toStdString()}, {"write_features_on", on.toStdString()}});
  // The drive reports the page with its PS bit, a medium type and a device byte.
  HandlerSwap sense(0x5A, TweakedModeSense);
  g_tweaks.modeSense = sense.Replaced().handler;
  HandlerSwap select(0x55, RecordedModeSelect);
  g_tweaks.modeSelect = select.Replaced().handler;
  g_tweaks.headerFields = true;

  auto dialog = Dialog();
  const Bytes asRead(device_->ReadBuf(), device_->ReadBuf() + 24);
  QPushButton* buttons[] = {dialog->cmdEnablePM, dialog->cmdEnableDR, dialog->cmdEnableSV};
  buttons[feature]->click();

  // The 24 bytes as read, the one bit changed, the mode data length and PS bit cleared.
  Bytes expected = asRead;
  expected[0] = expected[1] = 0;
  expected[8] &= 0x7F;
  expected[11] = static_cast<uint8_t>(sentByte11);
  QCOMPARE(g_tweaks.selected.size(), size_t(1));
  QCOMPARE(g_tweaks.selected[0], expected);
  QCOMPARE(expected[2], uint8_t(0x12));  // the rest of the header as the drive sent it
  QCOMPARE(expected[3], uint8_t(0x10));
  const auto cdbs = Sent({0x55});
  QCOMPARE(cdbs[0], (Bytes{0x55, 0x10, 0, 0, 0, 0, 0, 0, 24, 0, 0, 0}));  // no save, 24 bytes

  QCOMPARE(Shown(*dialog)[feature], after);
  QVERIFY(fakes_.messages.calls.empty());
  // The drive keeps it: a new dialog reads the same.
  QCOMPARE(Shown(*Dialog())[feature], after);
}

void PelmoraTest::pageGoneBeforeTheClick() {
  Open("dvd-writer", "no-disc");
  auto dialog = Dialog();
  QVERIFY(dialog->cmdEnableDR->isEnabled());
  sim_->InjectFault({.sense = {0x05, 0x24, 0x00}, .opcode = 0x5A, .times = -1});
  sim_->ClearLog();
  dialog->cmdEnableDR->click();
  QVERIFY(Sent({0x55}).empty());  // nothing sent from a stale buffer
  QCOMPARE(Shown(*dialog), (QStringList{"N/A|N/A|Disable &Pelmora|-", "N/A|N/A|Force &Dravento|-",
                                        "N/A|N/A|Enable &Sulvane|-"}));
  QVERIFY(fakes_.messages.calls.empty());
}

void PelmoraTest::selectRefused_data() {
  QTest::addColumn<int>("feature");
  QTest::addColumn<QString>("message");
  QTest::newRow("an enable") << 2 << "Failed to enable function !";
  QTest::newRow("a disable") << 0 << "Failed to disable function !";
}

void PelmoraTest::selectRefused() {
  QFETCH(int, feature);
  QFETCH(QString, message);
  Open("dvd-writer", "no-disc");
  auto dialog = Dialog();
  const QStringList before = Shown(*dialog);
  sim_->InjectFault({.sense = {0x05, 0x26, 0x00}, .opcode = 0x55});
  QPushButton* buttons[] = {dialog->cmdEnablePM, dialog->cmdEnableDR, dialog->cmdEnableSV};
  buttons[feature]->click();
  QCOMPARE(fakes_.messages.calls.size(), size_t(1));
  QCOMPARE(fakes_.messages.calls[0].kind, ui::MessageKind::kError);
  QCOMPARE(fakes_.messages.calls[0].text, message);
  QCOMPARE(Shown(*dialog), before);  // read again: as the drive kept it
}

void PelmoraTest::shortReplySendsZeros() {
  Open("dvd-writer", "no-disc");
  HandlerSwap sense(0x5A, TweakedModeSense);
  g_tweaks.modeSense = sense.Replaced().handler;
  HandlerSwap select(0x55, RecordedModeSelect);
  g_tweaks.modeSelect = select.Replaced().handler;
  auto dialog = Dialog();
  g_tweaks.cutTo = 12;  // header and page bytes 0-3 only
  std::memset(device_->ReadBuf(), 0xEE, 4096);
  dialog->cmdEnableSV->click();
  QCOMPARE(g_tweaks.selected.size(), size_t(1));
  const Bytes& sent = g_tweaks.selected[0];
  QCOMPARE(sent[11], uint8_t(0x04));
  QCOMPARE(Bytes(sent.begin() + 12, sent.end()), Bytes(12, 0));
}

// ---------------------------------------------------------------------------------------
// Opened from the main window

void PelmoraTest::openedFromTheMainWindow() {
  simdrive::AddDrive(LoadProfile("dvd-writer"), LoadProfile("cdr-disc"));
  TfrmMain frm;
  QVERIFY(!frm.StartFailed());
  QVERIFY(EnabledOnlyWhenIdle(frm, frm.cmdPelmora));  // no dialog while a test runs
  QVERIFY(frm.tmrCheckDisc->isActive());

  QPointer<TPelmora> seen;
  QString pelmora;
  const Opening opening = OpenThrough(frm, frm.cmdPelmora, seen, [&](TPelmora& d) {
    pelmora = Shown(d)[0];  // read before it was shown
    d.close();
  });
  QVERIFY(opening.modal);
  QVERIFY(!opening.polling);  // stopped while it is open
  QVERIFY(frm.tmrCheckDisc->isActive());  // and started again
  QCOMPARE(pelmora, QString("YES|NO|Disable &Pelmora|+"));
  QVERIFY(seen.isNull());
}

QTEST_MAIN(PelmoraTest)
#include "test_pelmora.moc"
