// Disc detection and the test range of the main window, against simulated drives on the
// simulated clock: the disc families, the disc description in status panel 1, the tray
// seen by the disc-polling timer, the size detections and the range fields in MSF and
// LBA mode, and the PI Sum that a BD sets.
#include <QComboBox>
#include <QLabel>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "drive/AtapiDevice.h"
#include "drive/OSInfo.h"
#include "mainwindow/SpinEdit.h"
#include "mainwindow/chart/Chart.h"
#include "mainwindow/frmBrivel2.h"
#include "ui/Application.h"
#include "ui/FakeServices.h"
#include "ui/Fonts.h"
#include "ui/LanguageAppliers.h"
#include "platform/Clock.h"
#include "platform/Devices.h"
#include "platform/Registry.h"
#include "simdrive/SimDrives.h"

#include "../mainwindow/ScratchWindowWorld.h"

Q_DECLARE_METATYPE(simdrive::Profile)

namespace {

const OSInfo kOs;
constexpr const char* kSection = "Brivel";

// One page's range fields, in the order start m, s, f, end m, s, f, start LBA, end LBA.
struct Range {
  QRadioButton *autoDetect, *msf, *lba;
  SpinEdit* fields[8];
  QToolButton* checkSize;
};

Range RangeOf(TfrmMain& f, int page) {
  if (page == 0)
    return {f.optAutoDetect0,
            f.optMSFMode0,
            f.optLBAMode0,
            {f.txtMS0, f.txtSS0, f.txtFS0, f.txtME0, f.txtSE0, f.txtFE0, f.txtLBAS0, f.txtLBAE0},
            f.cmdChkDiscSize0};
  return {f.optAutoDetect1,
          f.optMSFMode1,
          f.optLBAMode1,
          {f.txtMS1, f.txtSS1, f.txtFS1, f.txtME1, f.txtSE1, f.txtFE1, f.txtLBAS1, f.txtLBAE1},
          f.cmdChkDiscSize1};
}

QStringList Texts(const Range& r) {
  QStringList texts;
  for (SpinEdit* field : r.fields) texts << field->Text();
  return texts;
}

void SetTexts(const Range& r, const QStringList& texts) {
  for (int i = 0; i < 8; ++i) r.fields[i]->SetText(texts.value(i));
}

bool Prepare(TfrmMain& f, int page) {
  return page == 0 ? f.PrepareBlerRange() : f.PrepareAtipRange();
}

// Fields that no case writes, so that any write shows.
const QStringList kUntouched = {"7", "8", "9", "10", "11", "12", "ABC", "DEF"};

}  // namespace

class DiscInfoTest : public ScratchWindowWorld {
  Q_OBJECT
 private slots:
  void init();
  void cleanup();

  void familyOfEveryCode_data();
  void familyOfEveryCode();
  void savedSpeedLine_data();
  void savedSpeedLine();
  void discDescription_data();
  void discDescription();
  void noDriveObjectOnlyClearsPanelOne();
  void layerJumpFollowsTheLayersOfABd();
  void trayOpenAndClose();
  void discSwappedUnseenKeepsDescription();
  void simulatedTray();
  void sizes_data();
  void sizes();
  void notReady_data();
  void notReady();
  void msfModeWritesLbas_data();
  void msfModeWritesLbas();
  void lbaModeWritesMsf_data();
  void lbaModeWritesMsf();
  void fieldWithoutNumberChangesNothing_data();
  void fieldWithoutNumberChangesNothing();
  void lbaArrowsStopAtTheirMaximum();
  void bdPiSumIsNeverTheUsers();

 private:
  // Adds the drives (drive and disc profiles) and starts the window on the first.
  std::unique_ptr<TfrmMain> Start(
      const std::vector<std::pair<simdrive::Profile, simdrive::Profile>>& drives);
  std::unique_ptr<TfrmMain> Start(const std::string& driveName, const std::string& discName);

};

void DiscInfoTest::init() {
  QVERIFY(SetUpWorld());
  platform::UseSimulatedTime(true);
}

void DiscInfoTest::cleanup() { TearDownWorld(); }

std::unique_ptr<TfrmMain> DiscInfoTest::Start(
    const std::vector<std::pair<simdrive::Profile, simdrive::Profile>>& drives) {
  for (const auto& [drive, disc] : drives) simdrive::AddDrive(drive, disc);
  auto frm = std::make_unique<TfrmMain>();
  if (frm->StartFailed()) qFatal("the window found no simulated drive");
  return frm;
}

std::unique_ptr<TfrmMain> DiscInfoTest::Start(const std::string& driveName,
                                              const std::string& discName) {
  return Start({{LoadProfile(driveName), LoadProfile(discName)}});
}

// ---------------------------------------------------------------------------------------
// Disc families

void DiscInfoTest::familyOfEveryCode_data() {
  QTest::addColumn<int>("code");
  QTest::addColumn<int>("layers");
  QTest::addColumn<QStringList>("names");  // metric 1, 2, BLER titles 1, 2, ATER/ADER titles 1, 2
  QTest::addColumn<int>("speedItems");
  QTest::addColumn<QString>("perfTitle");
  QTest::addColumn<int>("bottomMax");
  QTest::addColumn<int>("leftRightMax");
  QTest::addColumn<bool>("layerJump");
  const QStringList cd = {"C1", "C2", "C1", "C2", "ATER %", "Cont. ATER"};
  const QStringList dvd = {"PI", "PIF", "PI", "PIF", "ADER %", "Cont. ADER"};
  const QStringList bd = {"LDC", "BIS", "LDC", "BIS", "ADER %", "Cont. ADER"};
  for (int code = 0; code < 32; ++code) {
    const bool isCd = code < 16;
    const bool isBd = code >= 26 && code <= 28;
    const QStringList& names = isCd ? cd : isBd ? bd : dvd;
    for (int layers : {0, 1, 2}) {
      const bool two = !isCd && layers == 2;
      // A BD's line has a point per 25 MiB: about 954 on a layer of 25 GB.
      QTest::addRow("code %d, %d layers", code, layers)
          << code << layers << names << (isCd ? 12 : 8)
          << (isCd ? QStringLiteral("CD Transfer Rate") : QStringLiteral("DVD Transfer Rate"))
          << (isCd   ? 100
              : isBd ? (two ? 2000 : 1000)
              : two  ? 400
                     : 200)
          << (isCd ? 60 : 18) << two;
    }
  }
  // A BDXL of three layers of up to 33.4 GB: about 1274 points a layer.
  QTest::addRow("BD-R of 3 layers") << 27 << 3 << bd << 8 << QStringLiteral("DVD Transfer Rate") << 3900 << 18
                                     << true;
}

void DiscInfoTest::familyOfEveryCode() {
  QFETCH(int, code);
  QFETCH(int, layers);
  QFETCH(QStringList, names);
  QFETCH(int, speedItems);
  QFETCH(QString, perfTitle);
  QFETCH(int, bottomMax);
  QFETCH(int, leftRightMax);
  QFETCH(bool, layerJump);
  auto frm = Start("dvd-writer", "dvdplusr-dl");  // starts with the layer-jump button on
  frm->ShowDiscFamily(code, layers);
  const QStringList shown = {frm->lblStatusC10->text(),       frm->lblStatusC20->text(),
                             frm->chBLER1->Title().join('|'), frm->chBLER2->Title().join('|'),
                             frm->chATIP1->Title().join('|'), frm->chATIP2->Title().join('|')};
  QCOMPARE(shown, names);
  QCOMPARE(frm->cboSpeed0->count(), speedItems);
  QCOMPARE(frm->cboSpeed1->count(), speedItems);
  QCOMPARE(frm->cboSpeed0->itemText(0), QStringLiteral("Max"));
  QCOMPARE(frm->cboSpeed0->itemText(speedItems - 1),
           speedItems == 12 ? QStringLiteral("48x") : QStringLiteral("16x"));
  QCOMPARE(frm->chPERF->Title(), QStringList(perfTitle));
  QCOMPARE(frm->chPERF->BottomAxis().Maximum(), double(bottomMax));
  QCOMPARE(frm->chPERF->LeftAxis().Maximum(), double(leftRightMax));
  QCOMPARE(frm->chPERF->RightAxis().Maximum(), double(leftRightMax));
  QCOMPARE(frm->cmdLTLSeek->isEnabled(), layerJump);
  const bool bd = code >= 26 && code <= 28;
  QCOMPARE(frm->txtPISum0->Text(), bd ? QStringLiteral("1") : QStringLiteral("8"));
}

void DiscInfoTest::savedSpeedLine_data() {
  QTest::addColumn<int>("code");
  QTest::addColumn<int>("bler");
  QTest::addColumn<int>("atip");
  QTest::addColumn<QString>("blerItem");
  QTest::addColumn<QString>("atipItem");
  QTest::newRow("CD lines 5 and 11") << 6 << 5 << 11 << "10x"
                                     << "48x";
  QTest::newRow("CD line 12 is beyond the list") << 6 << 12 << 0 << "Max"
                                                 << "Max";
  QTest::newRow("DVD lines 7 and 4") << 22 << 7 << 4 << "16x"
                                     << "6x";
  QTest::newRow("DVD line 12 is beyond the list") << 22 << 12 << 8 << "Max"
                                                  << "Max";
  QTest::newRow("BD takes the DVD lines") << 27 << 5 << 6 << "8x"
                                          << "12x";
  QTest::newRow("negative lines") << 6 << -1 << -7 << "Max"
                                  << "Max";
}

void DiscInfoTest::savedSpeedLine() {
  QFETCH(int, code);
  QFETCH(int, bler);
  QFETCH(int, atip);
  QFETCH(QString, blerItem);
  QFETCH(QString, atipItem);
  auto frm = Start("dvd-writer", "dvdplusr-disc");
  // The other family's lines are set to something else, which must not be used.
  const bool cd = code < 16;
  (cd ? frm->BlerSpeedCd : frm->BlerSpeedDvd) = bler;
  (cd ? frm->AtipSpeedCd : frm->AtipSpeedDvd) = atip;
  (cd ? frm->BlerSpeedDvd : frm->BlerSpeedCd) = 3;
  (cd ? frm->AtipSpeedDvd : frm->AtipSpeedCd) = 3;
  frm->ShowDiscFamily(code, 1);
  QCOMPARE(frm->cboSpeed0->currentText(), blerItem);
  QCOMPARE(frm->cboSpeed1->currentText(), atipItem);
}

// ---------------------------------------------------------------------------------------
// The description in panel 1

void DiscInfoTest::discDescription_data() {
  QTest::addColumn<simdrive::Profile>("drive");
  QTest::addColumn<simdrive::Profile>("disc");
  QTest::addColumn<QString>("panel");
  QTest::addColumn<QString>("first");  // first metric name

  QTest::newRow("no disc") << LoadProfile("cdrw-drive") << LoadProfile("no-disc") << "(0) No disc"
                           << "C1";
  QTest::newRow("pressed CD") << LoadProfile("cdrw-drive") << LoadProfile("cdrom-disc")
                              << "(3) Pressed disc [Unknown Manufacturer]"
                              << "C1";
  // Lead-in 97:24:01, then lead-out 79:59:74, each as its six digits.
  QTest::newRow("CD-R") << LoadProfile("cdrw-drive") << LoadProfile("cdr-disc")
                        << "(7) 972401:795974 [Taiyo Yuden Company Limited]"
                        << "C1";
  // A DVD-R's media ID comes without blanks.
  QTest::newRow("DVD-R") << LoadProfile("dvd-writer") << LoadProfile("dvdr-disc")
                         << "(18) MCC03RG20 [Mitsubishi Chemical Corporation]"
                         << "PI";
  // "RICOHJPN" then "R02" and the revision byte 03h, which the trim drops.
  QTest::newRow("DVD+R") << LoadProfile("dvd-writer") << LoadProfile("dvdplusr-disc")
                         << "(22) RICOHJPNR02 [Ricoh Company Limited]"
                         << "PI";
  // "MKM" padded with blanks to 8 characters: the blanks go before the type ID follows.
  QTest::newRow("DVD+R DL, blank-padded maker ID")
      << LoadProfile("dvd-writer") << LoadProfile("dvdplusr-dl")
      << "(24) MKM001 [Mitsubishi Chemical Corporation]"
      << "PI";
  simdrive::Profile unknownMaker = LoadProfile("dvdplusr-disc");
  unknownMaker.Set("media_id", "QQQQZZZZ");
  QTest::newRow("maker the tables lack")
      << LoadProfile("dvd-writer") << unknownMaker << "(22) QQQQZZZZR02 []"
      << "PI";
  // Neither a profile the drive knows nor a book type the program knows.
  simdrive::Profile dvdOnlyCdProfiles = LoadProfile("dvd-writer");
  dvdOnlyCdProfiles.Set("profiles", "0x0008");
  simdrive::Profile oddBook = LoadProfile("dvdplusr-disc");
  oddBook.Set("book_type", "0x5");
  QTest::newRow("unknown disc type") << dvdOnlyCdProfiles << oddBook << "(1) Unknown disc type"
                                     << "C1";
  // A BD's manufacturer ID and media type ID come from its own disc information, not
  // from the DVD+ IDs it has none of.
  QTest::newRow("BD-R") << LoadProfile("bd-writer") << LoadProfile("bdr-disc")
                        << "(27) MEIT02 [Matsushita]"
                        << "LDC";
}

void DiscInfoTest::discDescription() {
  QFETCH(simdrive::Profile, drive);
  QFETCH(simdrive::Profile, disc);
  QFETCH(QString, panel);
  QFETCH(QString, first);
  auto frm = Start({{drive, disc}});
  QCOMPARE(frm->StatusText(1), panel);
  QCOMPARE(frm->lblStatusC10->text(), first);
  QVERIFY(frm->DiscKnown);
  // A second refresh of the same disc reads the same.
  frm->RefreshDiscInfo();
  QCOMPARE(frm->StatusText(1), panel);
}

void DiscInfoTest::layerJumpFollowsTheLayersOfABd() {
  // A BD tells its layers in its own disc information, not in a DVD physical format.
  QVERIFY(Start("bd-writer", "bdr-dl-errors-disc")->cmdLTLSeek->isEnabled());
  simdrive::RemoveAllDrives();
  QVERIFY(!Start("bd-writer", "bdr-disc")->cmdLTLSeek->isEnabled());
}

void DiscInfoTest::noDriveObjectOnlyClearsPanelOne() {
  auto frm = Start("dvd-writer", "dvdplusr-dl");
  const QString names = frm->lblStatusC10->text();
  const int speeds = frm->cboSpeed0->count();
  AtapiDevice* device = frm->Device;
  frm->Device = nullptr;
  frm->DiscKnown = false;
  frm->RefreshDiscInfo();
  frm->Device = device;
  QCOMPARE(frm->StatusText(1), QString());
  QVERIFY(frm->DiscKnown);
  QCOMPARE(frm->lblStatusC10->text(), names);
  QCOMPARE(frm->cboSpeed0->count(), speeds);
  QVERIFY(frm->cmdLTLSeek->isEnabled());
}

// ---------------------------------------------------------------------------------------
// The tray

void DiscInfoTest::trayOpenAndClose() {
  auto frm = Start("dvd-writer", "dvdplusr-disc");
  std::shared_ptr<simdrive::SimDrive> drive = simdrive::Drives().front();
  const QString plusR = QStringLiteral("(22) RICOHJPNR02 [Ricoh Company Limited]");
  const QString kCdR = QStringLiteral("(7) 972401:795974 [Taiyo Yuden Company Limited]");
  QCOMPARE(frm->StatusText(1), plusR);

  // A closed tray and a known disc: the tick changes nothing.
  frm->SetStatus(QStringLiteral("before"));
  frm->tmrCheckDiscTimer();
  QCOMPARE(frm->StatusText(0), QStringLiteral("before"));
  QVERIFY(frm->tmrCheckDisc->isActive());

  drive->OpenTray();
  for (int tick = 0; tick < 2; ++tick) {  // every tick while the tray stays open
    frm->SetStatus(QStringLiteral("before"));
    frm->tmrCheckDiscTimer();
    QCOMPARE(frm->StatusText(0), QStringLiteral("Tray ejected."));
    QCOMPARE(frm->StatusText(1), QString());
    QVERIFY(!frm->DiscKnown);
    QVERIFY(frm->tmrCheckDisc->isActive());
  }

  // Closed again with the same disc: described anew once the drive is ready.
  drive->CloseTray();
  frm->tmrCheckDiscTimer();
  QCOMPARE(frm->StatusText(0), QStringLiteral("Ready"));
  QCOMPARE(frm->StatusText(1), plusR);
  QVERIFY(frm->DiscKnown);

  // Opened, another disc put in and closed: the new disc and its family.
  drive->OpenTray();
  frm->tmrCheckDiscTimer();
  drive->LoadDisc(LoadProfile("cdr-disc"));
  frm->tmrCheckDiscTimer();
  QCOMPARE(frm->StatusText(0), QStringLiteral("Ready"));
  QCOMPARE(frm->StatusText(1), kCdR);
  QCOMPARE(frm->lblStatusC10->text(), QStringLiteral("C1"));
  QCOMPARE(frm->cboSpeed0->count(), 12);

  // Emptied: no disc.
  drive->OpenTray();
  frm->tmrCheckDiscTimer();
  drive->LoadDisc(LoadProfile("no-disc"));
  frm->tmrCheckDiscTimer();
  QCOMPARE(frm->StatusText(1), QStringLiteral("(0) No disc"));
}

void DiscInfoTest::discSwappedUnseenKeepsDescription() {
  // A disc changed between two ticks without the tray being seen open is not noticed:
  // the description stays until the tray opens or the drive changes.
  auto frm = Start("dvd-writer", "dvdplusr-disc");
  std::shared_ptr<simdrive::SimDrive> drive = simdrive::Drives().front();
  const QString before = frm->StatusText(1);
  drive->LoadDisc(LoadProfile("dvdr-disc"));
  frm->tmrCheckDiscTimer();
  frm->tmrCheckDiscTimer();
  QCOMPARE(frm->StatusText(1), before);
  frm->cboDrivesChange();
  const QString dvdR = QStringLiteral("(18) MCC03RG20 [Mitsubishi Chemical Corporation]");
  QCOMPARE(frm->StatusText(1), dvdR);
}

void DiscInfoTest::simulatedTray() {
  // The eject button and START STOP UNIT move the same tray.
  simdrive::AddDrive(LoadProfile("dvd-writer"), LoadProfile("dvdplusr-disc"));
  std::shared_ptr<simdrive::SimDrive> drive = simdrive::Drives().front();
  AtapiDevice device(kTransportSpti);
  QVERIFY(device.SelectDrive(0));
  QVERIFY(device.WaitReady(10, 100));
  QVERIFY(device.TrayClosed());

  drive->OpenTray();
  QVERIFY(device.TrayOpen());
  QVERIFY(!device.TestUnitReady());
  QVERIFY(device.SenseKeyAscIs(2, 0x3A));  // medium not present
  QCOMPARE(int(device.GetMediaType()), 0);

  drive->CloseTray();
  QVERIFY(device.TrayClosed());
  QVERIFY(!device.TestUnitReady());  // the disc has changed, as far as the host knows
  QVERIFY(device.SenseKeyIs(6));
  QVERIFY(!device.TestUnitReady());  // spinning up
  QVERIFY(device.SenseIs(2, 0x04, 0x01));
  QVERIFY(device.WaitReady(10, 100));
  QCOMPARE(int(device.GetMediaType()), 22);

  QVERIFY(device.EjectTray());
  QVERIFY(device.TrayOpen());
  drive->OpenTray();  // already out
  QVERIFY(device.TrayOpen());
  QVERIFY(device.LoadTray());
  QVERIFY(device.TrayClosed());
  QVERIFY(device.WaitReady(10, 100));
  QCOMPARE(int(device.GetMediaType()), 22);

  // A swap while the tray is shut: the drive reports the change, the tray never moved.
  drive->LoadDisc(LoadProfile("dvdr-disc"));
  QVERIFY(device.TrayClosed());
  QVERIFY(device.WaitReady(10, 100));
  QCOMPARE(int(device.GetMediaType()), 18);
}

// ---------------------------------------------------------------------------------------
// Sizes

void DiscInfoTest::sizes_data() {
  QTest::addColumn<simdrive::Profile>("drive");
  QTest::addColumn<simdrive::Profile>("disc");
  QTest::addColumn<int>("page");  // 0 "Check Size", 1 "Chk Raw Size"
  QTest::addColumn<QString>("report");
  QTest::addColumn<QStringList>("fields");  // empty: untouched
  const simdrive::Profile cdrw = LoadProfile("cdrw-drive"), dvdrw = LoadProfile("dvd-writer");
  // An unformatted DVD+RW whose physical format the drive cannot read yet (a readable
  // one counts as formatted).
  simdrive::Profile unformatted = LoadProfile("dvdplusrw-unformatted");
  unformatted.Set("physical_format", "0");
  // A finalised disc's size is READ CAPACITY's last block address.
  QTest::newRow("CD-R size") << cdrw << LoadProfile("cdr-disc") << 0 << "Disc size : 359848 blocks"
                             << QStringList{"0", "2", "0", "79", "59", "73", "0", "057DA8"};
  QTest::newRow("blank CD-R raw size")
      << cdrw << LoadProfile("cdr-blank") << 1 << "Disc raw size : 359849 blocks"
      << QStringList{"0", "2", "0", "79", "59", "74", "0", "057DA9"};
  QTest::newRow("unformatted DVD+RW size")
      << dvdrw << unformatted << 0 << "Disc is unformatted." << QStringList{};
  QTest::newRow("unformatted DVD+RW raw size")
      << dvdrw << unformatted << 1 << "Disc raw size : 2295104 blocks (Unformatted)"
      << QStringList{"0", "2", "0", "510", "3", "29", "0", "230540"};
  QTest::newRow("formatted DVD+RW size")
      << dvdrw << LoadProfile("dvdplusrw-formatted") << 0 << "Disc size : 2295104 blocks"
      << QStringList{"0", "2", "0", "510", "3", "29", "0", "230540"};
  QTest::newRow("formatted DVD+RW raw size")
      << dvdrw << LoadProfile("dvdplusrw-formatted") << 1 << "Disc raw size : 2295104 blocks"
      << QStringList{"0", "2", "0", "510", "3", "29", "0", "230540"};
  // Recorded up to 3000000 and still open; layer 0 holds 2086912 blocks.
  QTest::newRow("dual-layer size") << dvdrw << LoadProfile("dvdplusr-dl") << 0
                                   << "Disc size : 3000000 blocks, layer 0 end address : 2086911"
                                   << QStringList{"0", "2", "0", "666", "42", "0", "0", "2DC6C0"};
  // A finalised BD-50 without spare areas: half of its blocks on each layer.
  QTest::newRow("BD-50 size") << LoadProfile("bd-writer") << LoadProfile("bdr-dl-errors-disc") << 0
                              << "Disc size : 24438783 blocks, layer 0 end address : 12219391"
                              << QStringList{"0", "2", "0", "5430", "52", "33", "0", "174E7FF"};
}

void DiscInfoTest::sizes() {
  QFETCH(simdrive::Profile, drive);
  QFETCH(simdrive::Profile, disc);
  QFETCH(int, page);
  QFETCH(QString, report);
  QFETCH(QStringList, fields);
  auto frm = Start({{drive, disc}});
  const Range range = RangeOf(*frm, page);
  SetTexts(range, kUntouched);
  range.checkSize->click();
  QCOMPARE(frm->StatusText(0), report);
  QCOMPARE(Texts(range), fields.isEmpty() ? kUntouched : fields);
  // The other page's fields are not this button's.
  const QStringList design = {"0", "2", "0", "0", "0", "0", "0", "0"};
  QCOMPARE(Texts(RangeOf(*frm, 1 - page)), design);
  // "Auto Detect" makes the range the one the button writes, whatever the fields held.
  if (fields.isEmpty()) return;
  SetTexts(range, kUntouched);
  range.autoDetect->setChecked(true);
  QVERIFY(page == 0 ? frm->PrepareBlerRange() : frm->PrepareAtipRange());
  QCOMPARE(frm->StatusText(0), report);
  QCOMPARE(Texts(range), fields);
}

void DiscInfoTest::notReady_data() {
  QTest::addColumn<QString>("disc");
  QTest::addColumn<bool>("neverReady");
  QTest::addColumn<QString>("sense");
  QTest::newRow("no disc") << "no-disc" << false << "023A01 MEDIUM NOT PRESENT - TRAY CLOSED";
  // Still becoming ready after the 60 s wait.
  QTest::newRow("never ready") << "cdr-disc" << true
                               << "020401 LOGICAL UNIT IS IN PROCESS OF BECOMING READY";
}

void DiscInfoTest::notReady() {
  QFETCH(QString, disc);
  QFETCH(bool, neverReady);
  QFETCH(QString, sense);
  auto frm = Start("cdrw-drive", disc.toStdString());
  if (neverReady) {
    simdrive::Fault fault;
    fault.kind = simdrive::FaultKind::kNotReady;
    fault.opcode = 0x00;  // TEST UNIT READY
    fault.times = -1;
    simdrive::Drives().front()->InjectFault(fault);
  }
  for (int page : {0, 1}) {
    const Range range = RangeOf(*frm, page);
    // The buttons show the sense and leave the fields alone.
    SetTexts(range, kUntouched);
    range.checkSize->click();
    QCOMPARE(frm->StatusText(0), sense);
    QCOMPARE(Texts(range), kUntouched);
    // "Auto Detect" writes the range 0 to 0, which the Start command then refuses.
    range.autoDetect->setChecked(true);
    QVERIFY(Prepare(*frm, page));
    QCOMPARE(frm->StatusText(0), sense);
    const QStringList zeroEnd = {"0", "2", "0", "0", "2", "0", "0", "000000"};
    QCOMPARE(Texts(range), zeroEnd);
  }
}

// ---------------------------------------------------------------------------------------
// MSF and LBA modes

void DiscInfoTest::msfModeWritesLbas_data() {
  QTest::addColumn<int>("page");
  QTest::addColumn<QStringList>("msf");  // start m, s, f, end m, s, f
  QTest::addColumn<QString>("startLba");
  QTest::addColumn<QString>("endLba");
  struct Case {
    const char* name;
    QStringList msf;
    const char *start, *end;
  };
  const Case cases[] = {
      {"a whole 80-minute CD", {"0", "2", "0", "79", "59", "74"}, "0", "57DA9"},
      {"before LBA 0 (unsigned form)", {"0", "0", "0", "0", "1", "74"}, "FFFFFF6A", "FFFFFFFF"},
      {"highest LBA", {"0", "2", "1", "477218", "37", "22"}, "1", "7FFFFFFF"},
      {"lowest LBA", {"-477218", "-33", "-23", "0", "2", "0"}, "80000000", "0"},
      {"blanks around numbers", {" 1", "0 ", "0", "2", "0", "0"}, "10FE", "2292"},
  };
  for (int page : {0, 1})
    for (const Case& c : cases)
      QTest::addRow("page %d, %s", page, c.name) << page << c.msf << c.start << c.end;
}

void DiscInfoTest::msfModeWritesLbas() {
  QFETCH(int, page);
  QFETCH(QStringList, msf);
  QFETCH(QString, startLba);
  QFETCH(QString, endLba);
  auto frm = Start("cdrw-drive", "cdr-disc");
  const Range range = RangeOf(*frm, page);
  SetTexts(range, msf + QStringList{"ABC", "DEF"});
  range.msf->setChecked(true);
  QVERIFY(Prepare(*frm, page));
  const QStringList expected = msf + QStringList{startLba, endLba};
  QCOMPARE(Texts(range), expected);
}

void DiscInfoTest::lbaModeWritesMsf_data() {
  QTest::addColumn<int>("page");
  QTest::addColumn<QStringList>("lbas");
  QTest::addColumn<QStringList>("msf");
  struct Case {
    const char* name;
    QStringList lbas;
    QStringList msf;
  };
  const Case cases[] = {
      {"LBA 0 to 57DAA", {"0", "57DAA"}, {"0", "2", "0", "80", "0", "0"}},
      {"lower-case digits", {"00", "57daa"}, {"0", "2", "0", "80", "0", "0"}},
      // -150 is 00:00:00 and 00:00:00 is -150 (see the MSF cases).
      {"FFFFFF6A is -150", {"FFFFFF6A", "FFFFFF69"}, {"0", "0", "0", "0", "0", "-1"}},
      {"highest LBA", {"7FFFFFFF", "7FFFFF69"}, {"477218", "37", "22", "477218", "35", "22"}},
      {"lowest LBA", {"80000000", "FFFFFFFF"}, {"-477218", "-33", "-23", "0", "1", "74"}},
      // The text is read as 64 bits, of which the low 32 bits are the LBA.
      {"64-bit text", {"1FFFFFF6A", "FFFFFFFF00057DAA"}, {"0", "0", "0", "80", "0", "0"}},
  };
  for (int page : {0, 1})
    for (const Case& c : cases)
      QTest::addRow("page %d, %s", page, c.name) << page << c.lbas << c.msf;
}

void DiscInfoTest::lbaModeWritesMsf() {
  QFETCH(int, page);
  QFETCH(QStringList, lbas);
  QFETCH(QStringList, msf);
  auto frm = Start("cdrw-drive", "cdr-disc");
  const Range range = RangeOf(*frm, page);
  SetTexts(range, QStringList{"7", "8", "9", "10", "11", "12"} + lbas);
  range.lba->setChecked(true);
  QVERIFY(Prepare(*frm, page));
  QCOMPARE(Texts(range), msf + lbas);

  // And back: MSF mode turns the written MSF into the same 32-bit LBAs.
  range.msf->setChecked(true);
  QVERIFY(Prepare(*frm, page));
  bool ok = false;
  const QStringList back = Texts(range).mid(6);
  for (int i = 0; i < 2; ++i)
    QCOMPARE(back[i].toULongLong(&ok, 16), lbas[i].toULongLong(&ok, 16) & 0xFFFFFFFFu);
}

void DiscInfoTest::fieldWithoutNumberChangesNothing_data() {
  QTest::addColumn<int>("page");
  QTest::addColumn<bool>("msfMode");
  QTest::addColumn<int>("field");  // 0-5 MSF, 6-7 LBA
  QTest::addColumn<QString>("text");
  struct Case {
    const char* name;
    bool msfMode;
    int field;
    const char* text;
  };
  const Case cases[] = {
      {"empty end frame", true, 5, ""},
      {"letters in start minute", true, 0, "1a"},
      {"fraction in end second", true, 4, "1.5"},
      {"hexadecimal in an MSF field", true, 3, "0x10"},
      {"beyond 32 bits in an MSF field", true, 2, "2147483648"},
      {"empty start LBA", false, 6, ""},
      {"not hexadecimal", false, 7, "57DAG"},
      {"prefixed LBA", false, 7, "0x57DAA"},
      {"signed LBA", false, 6, "-1"},
      {"blank inside an LBA", false, 7, "57 DAA"},
      {"beyond 64 bits", false, 7, "10000000000000000"},
  };
  for (int page : {0, 1})
    for (const Case& c : cases)
      QTest::addRow("page %d, %s", page, c.name) << page << c.msfMode << c.field << c.text;
}

void DiscInfoTest::fieldWithoutNumberChangesNothing() {
  QFETCH(int, page);
  QFETCH(bool, msfMode);
  QFETCH(int, field);
  QFETCH(QString, text);
  auto frm = Start("cdrw-drive", "cdr-disc");
  const Range range = RangeOf(*frm, page);
  QStringList texts = {"0", "2", "0", "79", "59", "74", "0", "57DA9"};
  texts[field] = text;
  SetTexts(range, texts);
  (msfMode ? range.msf : range.lba)->setChecked(true);
  QVERIFY(!Prepare(*frm, page));
  QCOMPARE(Texts(range), texts);
  QVERIFY(!frm->Busy());
}

void DiscInfoTest::lbaArrowsStopAtTheirMaximum() {
  // The LBA fields hold any 32-bit value; only the arrows keep to 0 to 99999999.
  auto frm = Start("cdrw-drive", "cdr-disc");
  SpinEdit* lba = frm->txtLBAE0;
  lba->SetText(QStringLiteral("FFFFFF6A"));
  QCOMPARE(lba->Text(), QStringLiteral("FFFFFF6A"));
  lba->SetText(QStringLiteral("5F5E0FE"));  // 99999998
  lba->stepBy(1);
  QCOMPARE(lba->Text(), QStringLiteral("5F5E0FF"));
  lba->stepBy(1);
  QCOMPARE(lba->Text(), QStringLiteral("5F5E0FF"));
  lba->stepBy(-0x10);
  QCOMPARE(lba->Text(), QStringLiteral("5F5E0EF"));
}

// ---------------------------------------------------------------------------------------
// The PI Sum of a BD

void DiscInfoTest::bdPiSumIsNeverTheUsers() {
  kOs.RegWriteString(kSection, "PI_SUM", "06");
  auto frm = Start("bd-writer", "bdr-disc");
  std::shared_ptr<simdrive::SimDrive> drive = simdrive::Drives().front();
  auto swapDisc = [&](const char* disc) {
    drive->OpenTray();
    frm->tmrCheckDiscTimer();
    drive->LoadDisc(LoadProfile(disc));
    frm->tmrCheckDiscTimer();
  };
  auto savedPiSum = [&] {
    frm->SaveSettings();
    return kOs.RegReadString(kSection, "PI_SUM", "<unset>");
  };

  // Started with a BD: the box shows 1, the settings keep the stored value.
  QCOMPARE(frm->txtPISum0->Text(), QStringLiteral("1"));
  QCOMPARE(savedPiSum(), std::string("06"));
  // An edit while the BD is in is for its scans only.
  frm->txtPISum0->SetText(QStringLiteral("3"));
  QCOMPARE(savedPiSum(), std::string("06"));
  // Another BD keeps 1.
  swapDisc("bdre-disc");
  QCOMPARE(frm->txtPISum0->Text(), QStringLiteral("1"));

  // Leaving the BD family brings the user's value back.
  swapDisc("dvdplusr-disc");
  QCOMPARE(frm->txtPISum0->Text(), QStringLiteral("06"));
  QCOMPARE(frm->lblStatusC10->text(), QStringLiteral("PI"));
  // Typed while no BD is in: the user's value.
  frm->txtPISum0->SetText(QStringLiteral("5"));
  swapDisc("bdr-disc");
  QCOMPARE(frm->txtPISum0->Text(), QStringLiteral("1"));
  QCOMPARE(savedPiSum(), std::string("5"));

  // A drive change away from the BD restores it as well, and the window saves the user's
  // value when it closes with a BD in.
  swapDisc("cdr-disc");
  QCOMPARE(frm->txtPISum0->Text(), QStringLiteral("5"));
  swapDisc("bdr-disc");
  frm.reset();
  QCOMPARE(kOs.RegReadString(kSection, "PI_SUM", "<unset>"), std::string("5"));
}

int main(int argc, char** argv) {
  ui::Application app(argc, argv);
  ui::SetUpFonts();
  DiscInfoTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "test_disc_info.moc"
