// The main window against simulated drives: start-up with none, one and two drives,
// the Driver menu, the settings in the registry, the tray title, the completion sound,
// closing during a test, and the page layout.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>

#include "dialogs/frmChkUpdate.h"
#include "dialogs/frmSplash.h"
#include "drive/AtapiDevice.h"
#include "drive/OSInfo.h"
#include "engine/TestThread.h"
#include "mainwindow/SpinEdit.h"
#include "mainwindow/chart/Chart.h"
#include "mainwindow/chart/Series.h"
#include "mainwindow/frmBrivel2.h"
#include "ui/Application.h"
#include "ui/FakeServices.h"
#include "ui/Fonts.h"
#include "ui/LanguageAppliers.h"
#include "platform/Devices.h"
#include "platform/Registry.h"
#include "simdrive/SimDrives.h"

#include "ScratchWindowWorld.h"
#include "ScriptedThread.h"

namespace {

// One shared OSInfo carries every registry read and write the tests make, each of them in the same
// section.
const OSInfo kOs;
constexpr const char* kSection = "Brivel";

// Passes 0xDEADBEEF as the value to fall back on, so a test that compares against it checks that
// the name was never written to the scratch registry.
uint32_t RegInt(const char* name) { return kOs.RegReadInt(kSection, name, 0xDEADBEEF); }
// Falls back to "<unset>", so an absent string can be told apart from one stored empty.
std::string RegString(const char* name) { return kOs.RegReadString(kSection, name, "<unset>"); }
// Seeds the registry before a window is built, so the window's start-up reads the value.
void SetInt(const char* name, uint32_t value) { kOs.RegWriteInt(kSection, name, value); }
void SetString(const char* name, const std::string& text) {
  kOs.RegWriteString(kSection, name, text);
}

// Returns an empty array when the file cannot be opened, so a registry file that is absent and one
// that is empty compare equal.
QByteArray ReadFile(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

// QVERIFY and QCOMPARE in a void helper return only from the helper: they mark the test failed,
// but the caller goes on.
void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly));
  QCOMPARE(f.write(bytes), bytes.size());
}

// A CD-RW drive whose device the user may not open.
void AddDriveWithoutPermission() {
  // The drive profile's "open" entry is overridden with "denied", while the disc is an ordinary
  // CD-R; each call adds one more such drive, taking the next root.
  QVERIFY(simdrive::AddDrive(LoadProfile("cdrw-drive", {{"open", "denied"}}),
                             LoadProfile("cdr-disc")));
}

// The platform's device path for a root such as "D:"; expected texts are built from it, so they
// follow whatever path the platform gives.
QString DevicePath(const char* root) {
  return QString::fromStdString(platform::DevicePathOfRoot(root));
}

// The built-in box text when no drive answers: Str0, a blank line, Str1 and a final newline, as
// the English.ini row of the start-up data shows with its own texts.
const QString kNoDriveText = QStringLiteral(
    "No Drive Detected!\n\nPlease verify the power and IDE connections to drive and make "
    "sure IDE settings in BIOS are correct.\n");

}  // namespace

// Each slot runs between init and cleanup, which build and tear down the scratch world: registry,
// language folder, simulated drives and the fake services in fakes_.
class MainWindowTest : public ScratchWindowWorld {
  Q_OBJECT
 private slots:
  void init();
  void cleanup();

  void startUpWithoutDriveEndsAndKeepsSettings_data();
  void startUpWithoutDriveEndsAndKeepsSettings();
  void startUpListsDrives_data();
  void startUpListsDrives();
  void startUpWithDrivesItMayNotOpenSaysWhy_data();
  void startUpWithDrivesItMayNotOpenSaysWhy();
  void startUpListsTheDrivesThatOpenAndSaysOnceWhichDoNot_data();
  void startUpListsTheDrivesThatOpenAndSaysOnceWhichDoNot();
  void noBoxOpensUnderTheSplash_data();
  void noBoxOpensUnderTheSplash();
  void driverMenu_data();
  void driverMenu();
  void switchingTransportRelistsDrives();
  void settingsDefaultsOnEmptyStore();
  void settingsKeptAcrossRestart();
  void axisMaximaStoredAsClampedDwords_data();
  void axisMaximaStoredAsClampedDwords();
  void speedListsWriteTheChoiceAtOnce();
  void lastDriveBeyondList_data();
  void lastDriveBeyondList();
  void trayTitleWhileBusy_data();
  void trayTitleWhileBusy();
  void soundAfterTest_data();
  void soundAfterTest();
  void closingDuringTestStopsItFirst();
  void discPollingSendsNothingWhileBusy();
  void updateCheckOpensModallyOnlyWhenIdle();
  void pageChangeGeometry_data();
  void pageChangeGeometry();
  void languageFileByNameKeepsCaption();
  void testViewReachesEveryLabel();

 private:
  // Adds simulated drives ("cdrw-drive:cdr-disc", ...) and starts the window; null when
  // the drive object does not find them (START_WINDOW then fails the test).
  std::unique_ptr<TfrmMain> StartWithDrives(int count);
  // Probes with a separate drive object on the SPTI transport, independent of the transport the
  // window will choose.
  bool EnumerationFindsSimulatedDrives();

};

// The application title is held by the class rather than by a window, so it is cleared here to
// stop one test's title reaching the next.
void MainWindowTest::init() {
  QVERIFY(SetUpWorld());
  TfrmMain::SetApplicationTitle(QString());
}

void MainWindowTest::cleanup() { TearDownWorld(); }

// The probe object is destroyed on return, so only the window's own drive object stays open.
bool MainWindowTest::EnumerationFindsSimulatedDrives() {
  AtapiDevice probe(kTransportSpti);
  return probe.DriveCount() > 0;
}

// Count must be 0, 1 or 2, since only two pairs exist; for 2 the text is
// "cdrw-drive:cdr-disc,dvd-writer:dvdplusr-disc". A text the simulator rejects aborts the whole
// run through qFatal. Count 0 installs nothing, and the window then sees whatever drives are
// already installed.
std::unique_ptr<TfrmMain> MainWindowTest::StartWithDrives(int count) {
  const char* pairs[] = {"cdrw-drive:cdr-disc", "dvd-writer:dvdplusr-disc"};
  std::string text;
  for (int i = 0; i < count; ++i) text += (i ? "," : "") + std::string(pairs[i]);
  std::string error;
  if (!simdrive::InstallFromText(text, &error)) qFatal("%s", error.c_str());
  // With no drives asked for there is nothing to probe, so a window is always built.
  if (count > 0 && !EnumerationFindsSimulatedDrives()) return nullptr;
  return std::make_unique<TfrmMain>();
}

// Declares a local named by its first argument; the QVERIFYs return from the calling test, so it
// may only be used in a test slot that returns void.
#define START_WINDOW(window, count)                                                   \
  std::unique_ptr<TfrmMain> window = StartWithDrives(count);                           \
  QVERIFY2(window, "the drive object does not enumerate the simulated drives");         \
  QVERIFY(!window->StartFailed())

// ---------------------------------------------------------------------------------------
// Start-up

void MainWindowTest::startUpWithoutDriveEndsAndKeepsSettings_data() {
  // The first row keeps the built-in texts; the second gives English.ini and a chosen file that
  // differ, to show which of the two the box reads.
  QTest::addColumn<QByteArray>("englishIni");
  QTest::addColumn<QByteArray>("chosenIni");
  QTest::addColumn<QString>("expected");
  QTest::newRow("built-in texts") << QByteArray() << QByteArray() << kNoDriveText;
  // The box comes before the chosen language file is applied: only "English.ini" counts.
  QTest::newRow("English.ini, not the chosen file")
      << QByteArray("[TfrmMain]\r\nStr0=Nothing found\r\nStr1=Check cables\r\n")
      << QByteArray("[TfrmMain]\r\nStr0=Rien\r\nStr1=Rien\r\n")
      << QStringLiteral("Nothing found\n\nCheck cables\n");
}

// A start with no drive must show exactly one error box, leave no window or splash, and write
// nothing back to the registry.
void MainWindowTest::startUpWithoutDriveEndsAndKeepsSettings() {
  QFETCH(QByteArray, englishIni);
  QFETCH(QByteArray, chosenIni);
  QFETCH(QString, expected);
  // English.ini is written only when the row gives it; with empty bytes no file exists and the
  // built-in text is expected.
  if (!englishIni.isEmpty()) WriteFile(dir_->filePath("English.ini"), englishIni);
  if (!chosenIni.isEmpty()) {
    WriteFile(dir_->filePath("French.ini"), chosenIni);
    SetString("LanguageFile", "French.ini");
  }
  // SPTI 0 picks the ASPI transport, on which no drive is found here.
  SetInt("SPTI", 0);
  // These non-default values make the registry file non-empty and give the shut-down something to
  // overwrite if it wrote anything.
  SetInt("LAST_DRIVE", 3);
  SetInt("BLER1_COLOR", 0x123456);
  SetInt("BLER2_YAUTO", 0);
  SetString("PI_SUM", "16");
  // The whole file's bytes are taken as the snapshot, so any write at all, even of an equal value,
  // could change them.
  const QString registry = QString::fromStdString(platform::registry::RegistryFile());
  const QByteArray before = ReadFile(registry);
  QVERIFY(!before.isEmpty());

  auto window = std::make_unique<TfrmMain>();
  QVERIFY(window->StartFailed());
  QCOMPARE(fakes_.messages.calls.size(), size_t(1));
  QCOMPARE(fakes_.messages.calls[0].kind, ui::MessageKind::kError);
  QCOMPARE(fakes_.messages.calls[0].buttons, ui::MessageButtons::kOk);
  QCOMPARE(fakes_.messages.calls[0].text, expected);
  QVERIFY(!window->isVisible());
  // The splash is both unset and absent among the children, so it was not left hidden somewhere.
  QVERIFY(window->SplashForm == nullptr);
  QVERIFY(window->findChildren<TSplash*>().isEmpty());

  // Destroying the window is where settings are saved on a normal run; after a failed start the
  // bytes must match the snapshot.
  window.reset();
  QCOMPARE(ReadFile(registry), before);
}

// Str47, Str48 and Str49 are the header, the reason per drive and the remedy; the second row
// proves each is taken from English.ini.
void MainWindowTest::startUpWithDrivesItMayNotOpenSaysWhy_data() {
  QTest::addColumn<QByteArray>("englishIni");
  QTest::addColumn<QString>("header");
  QTest::addColumn<QString>("reason");
  QTest::addColumn<QString>("remedy");
  QTest::newRow("built-in texts")
      << QByteArray() << QStringLiteral("No drive could be opened.")
      << QStringLiteral("permission denied.")
      << QStringLiteral("Add your user to the cdrom group, then log in again.");
  QTest::newRow("English.ini")
      << QByteArray("[TfrmMain]\r\nStr47=None opens\r\nStr48=no access\r\nStr49=Ask root\r\n")
      << QStringLiteral("None opens") << QStringLiteral("no access") << QStringLiteral("Ask root");
}

// Drives that are there but may not be opened: the box names each and what to do, and
// says nothing of cables.
void MainWindowTest::startUpWithDrivesItMayNotOpenSaysWhy() {
  // Two denied drives get D: and E:. The expected text is the header, a blank line, one "path:
  // reason" line per drive in order, another blank line and the remedy.
  QFETCH(QByteArray, englishIni);
  QFETCH(QString, header);
  QFETCH(QString, reason);
  QFETCH(QString, remedy);
  if (!englishIni.isEmpty()) WriteFile(dir_->filePath("English.ini"), englishIni);
  AddDriveWithoutPermission();
  AddDriveWithoutPermission();
  SetInt("SPTI", 0);
  auto window = std::make_unique<TfrmMain>();
  QVERIFY(window->StartFailed());
  QCOMPARE(fakes_.messages.calls.size(), size_t(1));
  QCOMPARE(fakes_.messages.calls[0].kind, ui::MessageKind::kError);
  // Guards the comparison below from passing with both paths empty.
  QVERIFY(!DevicePath("D:").isEmpty());
  QCOMPARE(fakes_.messages.calls[0].text, header + QStringLiteral("\n\n") + DevicePath("D:") +
                                              QStringLiteral(": ") + reason + QStringLiteral("\n") +
                                              DevicePath("E:") + QStringLiteral(": ") + reason +
                                              QStringLiteral("\n\n") + remedy + QStringLiteral("\n"));
  QVERIFY(!window->isVisible());
}

// What opens a box or a dialog while the splash may still be up.
enum class BoxOpener { kNoDrive, kDeniedDrives, kChartCommand, kThanks };
// Needed so QTest::addColumn and QFETCH can carry the enum.
Q_DECLARE_METATYPE(BoxOpener)

void MainWindowTest::noBoxOpensUnderTheSplash_data() {
  // The expected list holds the class names of the modal windows the watcher sees, in the order
  // they open.
  QTest::addColumn<BoxOpener>("opener");
  QTest::addColumn<QStringList>("expected");  // the modal windows, in order
  QTest::newRow("no drive at start") << BoxOpener::kNoDrive << QStringList{"QMessageBox"};
  QTest::newRow("drives it may not open") << BoxOpener::kDeniedDrives
                                          << QStringList{"QMessageBox"};
  // Within the splash's two seconds the user asks a chart for a new error value, types a
  // word and gets the error box.
  QTest::newRow("a chart command's input box and error box")
      << BoxOpener::kChartCommand << QStringList{"QInputDialog", "QMessageBox"};
  QTest::newRow("a dialog from the menu") << BoxOpener::kThanks << QStringList{"TThanks"};
}

// Through the real message boxes and dialogs: each one the program opens finds no splash
// above it. (The splash stays on top of every window, so a box under it cannot be
// seen or clicked.)
void MainWindowTest::noBoxOpensUnderTheSplash() {
  // Runs through the real boxes so that their modal loops, and the splash's stacking above them,
  // are exercised.
  QFETCH(BoxOpener, opener);
  QFETCH(QStringList, expected);
  // The real message boxes; the other services stay doubles.
  installed_.reset();
  const ui::ScopedServices realBoxes(ui::Services{nullptr, &fakes_.files, &fakes_.colours, nullptr,
                                                  &fakes_.clipboard, &fakes_.opener, &fakes_.sound});
  QStringList opened;
  QStringList underSplash;
  // Polls every 5 ms from inside whatever modal loop is running, because each box blocks the call
  // that opened it.
  QTimer watcher;
  watcher.setInterval(5);
  connect(&watcher, &QTimer::timeout, &watcher, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    // The splash itself and modals not yet shown are skipped, so each box is recorded once, after
    // it appears.
    if (!modal || qobject_cast<TSplash*>(modal) || !modal->isVisible()) return;
    const QString kind = QString::fromLatin1(modal->metaObject()->className());
    opened << kind;
    // A box counts as under the splash when any visible splash is among the top-level windows at
    // that moment.
    for (QWidget* w : QApplication::topLevelWidgets())
      if (qobject_cast<TSplash*>(w) && w->isVisible()) underSplash << kind;
    // The input dialog gets a word rather than a number; in the chart-command row that is what
    // brings the error box that follows.
    if (auto* input = qobject_cast<QInputDialog*>(modal)) {
      QTest::keyClicks(input->findChild<QLineEdit*>(), QStringLiteral("abc"));
      input->accept();
    } else {
      // Closing ends the modal loop, so the constructor or trigger that opened the box returns.
      modal->close();
    }
  });
  watcher.start();

  std::unique_ptr<TfrmMain> window;
  switch (opener) {
    case BoxOpener::kNoDrive:
      SetInt("SPTI", 0);
      window = std::make_unique<TfrmMain>();
      // Here the box comes from the constructor, so the watcher must already be running before it.
      QVERIFY(window->StartFailed());
      break;
    case BoxOpener::kDeniedDrives:
      AddDriveWithoutPermission();
      SetInt("SPTI", 0);
      window = std::make_unique<TfrmMain>();
      QVERIFY(window->StartFailed());
      break;
    case BoxOpener::kChartCommand:
    case BoxOpener::kThanks: {
      // A working start, so the splash is still on its timer when the command runs.
      window = StartWithDrives(1);
      QVERIFY(window && !window->StartFailed());
      // The splash is up, its two seconds not yet over.
      QVERIFY(window->SplashForm && window->SplashForm->isVisible());
      if (opener == BoxOpener::kThanks)
        window->cmdThanks->trigger();
      else
        window->mnuPopC10.cmdSetErrValue->trigger();
      break;
    }
  }
  // The watcher is stopped before the comparisons, so it records nothing after the command
  // returns.
  watcher.stop();
  QCOMPARE(opened, expected);
  QVERIFY2(underSplash.isEmpty(), qPrintable(underSplash.join(QLatin1Char(' '))));
  // The chart command hides the splash before opening its boxes, and it stays hidden afterwards.
  if (opener == BoxOpener::kChartCommand) QVERIFY(!window->SplashForm->isVisible());
}

void MainWindowTest::startUpListsTheDrivesThatOpenAndSaysOnceWhichDoNot_data() {
  // Both stored transports must list the drive that opens and say which one failed.
  QTest::addColumn<uint32_t>("storedSpti");
  QTest::newRow("ASPI") << 0u;
  QTest::newRow("SPTI") << 1u;
}

// Where some drives open, those are listed as ever; the status bar names the others.
void MainWindowTest::startUpListsTheDrivesThatOpenAndSaysOnceWhichDoNot() {
  QFETCH(uint32_t, storedSpti);
  SetInt("SPTI", storedSpti);
  // Added first, it takes D:; the drive from START_WINDOW then takes E:.
  AddDriveWithoutPermission();  // D:
  START_WINDOW(frm, 1);         // E:
  // A partial failure opens no box: the list keeps the good drive, and status panel 0 names the
  // other.
  QVERIFY(fakes_.messages.calls.empty());
  QCOMPARE(frm->cboDrives->count(), 1);
  QVERIFY(frm->cboDrives->itemText(0).contains(QStringLiteral("CDRW SIM 52X")));
  QCOMPARE(frm->StatusText(2), storedSpti ? QStringLiteral("Driver : SPTI")
                                          : QStringLiteral("Driver : ASPI"));
  QCOMPARE(frm->StatusText(0), DevicePath("D:") + QStringLiteral(": permission denied."));
}

// In the SPTI row each line gains the root letter. The ASPI line is " 0-0-0-0 " then the
// 24-character identification and the revision "1.00"; the second drive differs in its target,
// 0-0-1-0.
void MainWindowTest::startUpListsDrives_data() {
  QTest::addColumn<int>("drives");
  QTest::addColumn<uint32_t>("storedSpti");
  QTest::addColumn<QStringList>("lines");
  // "%2d-%d-%d-%d %.2s%24s %4s": port, path, target, LUN, the root's drive letter
  // (none for a drive found through ASPI), the identification and the revision.
  QTest::newRow("one drive, ASPI")
      << 1 << 0u << QStringList{QStringLiteral(" 0-0-0-0 SIMDRV  CDRW SIM 52X     1.00")};
  QTest::newRow("two drives, SPTI")
      << 2 << 1u
      << QStringList{QStringLiteral(" 0-0-0-0 D:SIMDRV  CDRW SIM 52X     1.00"),
                     QStringLiteral(" 0-0-1-0 E:SIMDRV  DVDRW SIM 20X    2.10")};
}

void MainWindowTest::startUpListsDrives() {
  QFETCH(int, drives);
  QFETCH(uint32_t, storedSpti);
  QFETCH(QStringList, lines);
  SetInt("SPTI", storedSpti);
  START_WINDOW(frm, drives);
  QVERIFY(fakes_.messages.calls.empty());
  QVERIFY(frm->isVisible());
  // The window title adds the executable's version, whereas the application title checked further
  // down does not.
  QCOMPARE(frm->windowTitle(), QStringLiteral("Brivel v") +
                                   QString::fromStdString(kOs.GetExeVersion()) +
                                   QStringLiteral(" - Designed by Tolvane"));

  // One line per drive, in the table's order.
  QCOMPARE(frm->cboDrives->count(), drives);
  for (int i = 0; i < drives; ++i) QCOMPARE(frm->cboDrives->itemText(i), lines[i]);
  QCOMPARE(frm->cboDrives->currentIndex(), 0);
  // The drive object's current index follows the list's first line.
  QCOMPARE(int(frm->Device->currentIndex), 0);

  // The DOW pages are hidden, the window idles and polls the disc.
  QVERIFY(!frm->pgFun->isTabVisible(TfrmMain::kPageDow));
  QVERIFY(!frm->pgSetting->isTabVisible(TfrmMain::kPageDow));
  QVERIFY(!frm->pgInfo->isTabVisible(TfrmMain::kPageDow));
  // The disc poll runs every 2000 ms while idle; the polling test below shows it stops while busy.
  QVERIFY(frm->tmrCheckDisc->isActive());
  QCOMPARE(frm->tmrCheckDisc->interval(), 2000);
  QVERIFY(frm->cmdStartTest->isEnabled());
  QVERIFY(!frm->cmdStopTest->isEnabled());
  QCOMPARE(frm->StatusText(2), storedSpti ? QStringLiteral("Driver : SPTI")
                                          : QStringLiteral("Driver : ASPI"));
  QCOMPARE(TfrmMain::ApplicationTitle(), QStringLiteral("Brivel2 - Designed by Tolvane"));
  QCOMPARE(frm->TrayTip(), QStringLiteral("Brivel2 - Designed by Tolvane"));
  QVERIFY(!frm->Initialising);
  QVERIFY(frm->chBLER1->TopAxis().Visible());
  // No test has run yet, which is the page the Save command would otherwise picture.
  QCOMPARE(frm->LastTestPage, TfrmMain::kNoTestYet);

  // The splash hides itself on its timer once the window is up.
  QVERIFY(frm->SplashForm);
  // The splash is still there after start-up; only its timer takes it away later.
  QVERIFY(frm->SplashForm->Timer1->isActive());

  // Every dialog command is enabled while idle.
  for (QAction* on : {frm->cmdAbout, frm->cmdThanks, frm->cmdExit, frm->cmdDiscInfo,
                      frm->cmdDriveInfo, frm->cmdAtapi, frm->cmdDiscLib, frm->cmdBitSetting,
                      frm->cmdPelmora})
    QVERIFY2(on->isEnabled(), qPrintable(on->objectName()));
  QVERIFY(frm->cmdSetup->isEnabled());
  QVERIFY(frm->cmdChkUpdate->isEnabled());
}

// ---------------------------------------------------------------------------------------
// Driver menu

void MainWindowTest::driverMenu_data() {
  // managerWorks false points the module folder at an empty folder, so ASPI cannot be loaded;
  // usesAspi is the transport really in use, not the stored one.
  QTest::addColumn<bool>("managerWorks");
  QTest::addColumn<uint32_t>("storedSpti");
  QTest::addColumn<bool>("usesAspi");
  QTest::addColumn<bool>("aspiEnabled");
  QTest::newRow("manager, ASPI stored") << true << 0u << true << true;
  // Started on SPTI, the way back to ASPI stays open while the manager works.
  QTest::newRow("manager, SPTI stored") << true << 1u << false << true;
  QTest::newRow("no manager, ASPI stored") << false << 0u << false << false;
  QTest::newRow("no manager, SPTI stored") << false << 1u << false << false;
}

void MainWindowTest::driverMenu() {
  QFETCH(bool, managerWorks);
  QFETCH(uint32_t, storedSpti);
  QFETCH(bool, usesAspi);
  QFETCH(bool, aspiEnabled);
  // The empty folder has to be set before the window starts, since the transport is chosen at
  // start-up.
  if (!managerWorks) platform::SetModuleFolderForTesting(emptyDevices_->path().toStdString());
  SetInt("SPTI", storedSpti);
  START_WINDOW(frm, 1);

  // In the "no manager, ASPI stored" row the stored ASPI falls back to SPTI, and the status panel
  // shows SPTI.
  QCOMPARE(frm->StatusText(2), usesAspi ? QStringLiteral("Driver : ASPI")
                                        : QStringLiteral("Driver : SPTI"));
  QCOMPARE(frm->optASPIDriver->isChecked(), usesAspi);
  QCOMPARE(frm->optSPTIDriver->isChecked(), !usesAspi);
  QVERIFY(frm->optSPTIDriver->isEnabled());
  QCOMPARE(frm->optASPIDriver->isEnabled(), aspiEnabled);

  // Choosing the transport in use does nothing at all, not even the status text.
  frm->SetStatus(QStringLiteral("untouched"));
  (usesAspi ? frm->optASPIDriver : frm->optSPTIDriver)->trigger();
  QCOMPARE(frm->StatusText(0), QStringLiteral("untouched"));
  QCOMPARE(frm->optASPIDriver->isChecked(), usesAspi);
  QCOMPARE(frm->optSPTIDriver->isChecked(), !usesAspi);

  // Without a manager, clicking "ASPI" (by code: the item is disabled) does nothing.
  if (!managerWorks) {
    AtapiDevice* before = frm->Device;
    // Calls the handler directly, because triggering a disabled action does nothing by itself.
    frm->optASPIDriverClick();
    QCOMPARE(frm->Device, before);
    QCOMPARE(frm->StatusText(0), QStringLiteral("untouched"));
    QCOMPARE(frm->StatusText(2), QStringLiteral("Driver : SPTI"));
  }

  // The shut-down stores the transport in use: the "no manager, ASPI stored" row ends with SPTI
  // stored as 1.
  frm.reset();
  QCOMPARE(RegInt("SPTI"), usesAspi ? 0u : 1u);
}

void MainWindowTest::switchingTransportRelistsDrives() {
  SetInt("SPTI", 0);
  START_WINDOW(frm, 2);
  QCOMPARE(frm->StatusText(2), QStringLiteral("Driver : ASPI"));
  frm->cboDrives->setCurrentIndex(1);
  frm->cboDrivesChange();

  frm->optSPTIDriver->trigger();
  QCOMPARE(frm->StatusText(2), QStringLiteral("Driver : SPTI"));
  QCOMPARE(frm->StatusText(0), QStringLiteral("Done."));
  QVERIFY(frm->optSPTIDriver->isChecked());
  QVERIFY(!frm->optASPIDriver->isChecked());
  QVERIFY(frm->optASPIDriver->isEnabled());
  QCOMPARE(frm->cboDrives->count(), 2);
  QCOMPARE(frm->cboDrives->currentIndex(), 0);
  QCOMPARE(int(frm->Device->currentIndex), 0);
  // The drive object itself changed transport, not only the menu and the status text.
  QVERIFY(!frm->Device->useAspi);

  frm->optASPIDriver->trigger();
  QCOMPARE(frm->StatusText(2), QStringLiteral("Driver : ASPI"));
  QVERIFY(frm->optASPIDriver->isChecked());
  QVERIFY(!frm->optSPTIDriver->isChecked());
  QVERIFY(frm->Device->useAspi);

  // A switch that finds no drive shows the error box; the menu and panel 2 stay.
  simdrive::RemoveAllDrives();
  frm->optSPTIDriver->trigger();
  QCOMPARE(fakes_.messages.calls.size(), size_t(1));
  QCOMPARE(fakes_.messages.calls[0].text, kNoDriveText);
  // After the failed switch the status still says ASPI and the list keeps its two old lines,
  // though the drive object now counts none.
  QCOMPARE(frm->StatusText(2), QStringLiteral("Driver : ASPI"));
  QVERIFY(frm->optASPIDriver->isChecked());
  QCOMPARE(frm->cboDrives->count(), 2);
  QCOMPARE(int(frm->Device->DriveCount()), 0);
}

// ---------------------------------------------------------------------------------------
// Settings

void MainWindowTest::settingsDefaultsOnEmptyStore() {
  // An empty registry gives these defaults: error value 1, green error colour, red first series
  // and blue second, on each kind of chart.
  START_WINDOW(frm, 1);
  QCOMPARE(frm->BlerErrorValue, 1);
  QCOMPARE(frm->BlerErrorColor, 0x008000);
  QCOMPARE(frm->Bler1Color, 0xFF0000);
  QCOMPARE(frm->Bler2Color, 0x0000FF);
  QCOMPARE(frm->AtipErrorValue, 1);
  QCOMPARE(frm->AtipErrorColor, 0x008000);
  QCOMPARE(frm->Atip1Color, 0xFF0000);
  QCOMPARE(frm->Atip2Color, 0x0000FF);
  // The four speed choices add up to zero on a fresh store.
  QCOMPARE(frm->BlerSpeedCd + frm->BlerSpeedDvd + frm->AtipSpeedCd + frm->AtipSpeedDvd, 0);
  for (chart::Chart* c : {frm->chBLER1, frm->chBLER2, frm->chATIP1, frm->chATIP2}) {
    QVERIFY(!c->LeftAxis().Logarithmic());
    QVERIFY(!c->RightAxis().Logarithmic());
    QVERIFY(c->LeftAxis().AutomaticMaximum());
    QVERIFY(c->RightAxis().AutomaticMaximum());
    QVERIFY(!c->SeriesList().front()->MarksVisible());
  }
  // Each chart's menu mirrors its axis: linear, no marks, automatic maximum, so "Set Y axis
  // maximum" is disabled.
  for (TfrmMain::ChartMenu* m : {&frm->mnuPopC10, &frm->mnuPopC20, &frm->mnuPopC11, &frm->mnuPopC21}) {
    QVERIFY(!m->cmdLog->isChecked());
    QVERIFY(!m->cmdShowMarks->isChecked());
    QVERIFY(m->cmdAutoY->isChecked());
    QVERIFY(!m->cmdSetYMax->isEnabled());
  }
  QCOMPARE(frm->txtPISum0->Text(), QStringLiteral("8"));
  QCOMPARE(frm->txtPOSum0->Text(), QStringLiteral("1"));
  QVERIFY(frm->chkRmvSP0->isChecked());
  QVERIFY(!frm->chkRTChart1->isChecked());
  QVERIFY(frm->chkWrite1->isChecked());
  QVERIFY(!frm->chkWrite2->isChecked());
  QVERIFY(frm->chkTestWrite->isChecked());
  QVERIFY(frm->ShowReport);

  // What the first shut-down writes: the defaults, and nothing of what it does not own.
  const bool aspi = frm->Device->useAspi;
  frm.reset();
  const struct {
    const char* name;
    uint32_t value;
  } saved[] = {
      {"LAST_DRIVE", 0},          {"SPTI", aspi ? 0u : 1u},     {"BLER_ERROR_VALUE", 1},
      {"BLER_ERROR_COLOR", 0x008000}, {"BLER1_COLOR", 0xFF0000}, {"BLER2_COLOR", 0x0000FF},
      {"ATIP_ERROR_VALUE", 1},    {"ATIP_ERROR_COLOR", 0x008000}, {"ATIP1_COLOR", 0xFF0000},
      {"ATIP2_COLOR", 0x0000FF},  {"BLER1_LOGARITHMIC", 0},     {"ATIP2_LOGARITHMIC", 0},
      {"BLER1_MARK", 0},          {"ATIP2_MARK", 0},            {"BLER1_YAUTO", 1},
      {"ATIP2_YAUTO", 1},         {"BLER1_YMAX", 0},            {"ATIP2_YMAX", 0},
      {"BLER_REMOVE_SINGULAR", 1}, {"ATIP_REALTIME", 0},        {"ATIP_WRITE", 1},
      {"PERF_WRITE", 0},          {"PERF_TESTWRITE", 1},
  };
  // Each name is checked on its own, so the failure message names the value that differs.
  for (const auto& v : saved) QVERIFY2(RegInt(v.name) == v.value, v.name);
  QCOMPARE(RegString("PI_SUM"), std::string("8"));
  QCOMPARE(RegString("PO_SUM"), std::string("1"));
  // The speeds and ShowSummaryReport are written elsewhere, if at all; the shut-down must leave
  // them at the fallback.
  for (const char* notOurs : {"BLER_SPEED_CD", "BLER_SPEED_DVD", "ATIP_SPEED_CD",
                              "ATIP_SPEED_DVD", "ShowSummaryReport"})
    QVERIFY2(RegInt(notOurs) == 0xDEADBEEF, notOurs);
}

void MainWindowTest::settingsKeptAcrossRestart() {
  {
    // Every value set in this block is saved when the window is destroyed at the closing brace.
    START_WINDOW(frm, 2);
    frm->cboDrives->setCurrentIndex(1);
    frm->BlerErrorValue = 7;
    frm->BlerErrorColor = 0x112233;
    frm->Bler1Color = 0x010203;
    frm->Bler2Color = 0x040506;
    // A negative value is stored as a DWORD: -2 becomes 0xFFFFFFFE and reads back as -2.
    frm->AtipErrorValue = -2;
    frm->AtipErrorColor = 0x0A0B0C;
    frm->Atip1Color = 0x0D0E0F;
    frm->Atip2Color = 0x101112;
    frm->chBLER1->LeftAxis().SetLogarithmic(true);
    frm->ATIPSeries2->SetMarksVisible(true);
    frm->chBLER2->LeftAxis().SetAutomaticMaximum(false);
    QVERIFY(frm->chBLER2->LeftAxis().SetMaximum(50));
    frm->chATIP1->LeftAxis().SetAutomaticMaximum(false);
    QVERIFY(frm->chATIP1->LeftAxis().SetMaximum(4000));
    // The sums are kept as typed, "08" with its leading zero, and not as numbers.
    frm->txtPISum0->SetText(QStringLiteral("08"));
    frm->txtPOSum0->SetText(QStringLiteral("4"));
    frm->chkRmvSP0->setChecked(false);
    frm->chkRTChart1->setChecked(true);
    frm->chkWrite1->setChecked(false);
    frm->chkWrite2->setChecked(true);
    frm->chkTestWrite->setChecked(false);
  }
  QCOMPARE(RegInt("LAST_DRIVE"), 1u);
  QCOMPARE(RegInt("ATIP_ERROR_VALUE"), 0xFFFFFFFEu);
  QCOMPARE(RegString("PI_SUM"), std::string("08"));
  // Written between the two starts, so only the second window sees it, and its ShowReport ends
  // false.
  SetInt("ShowSummaryReport", 0);

  // Count 0 installs nothing new; the two drives from the first window are still installed, so
  // LAST_DRIVE 1 is a valid line.
  START_WINDOW(frm, 0);
  QCOMPARE(frm->cboDrives->currentIndex(), 1);
  QCOMPARE(int(frm->Device->currentIndex), 1);
  QCOMPARE(frm->BlerErrorValue, 7);
  QCOMPARE(frm->BlerErrorColor, 0x112233);
  QCOMPARE(frm->Bler1Color, 0x010203);
  QCOMPARE(frm->Bler2Color, 0x040506);
  QCOMPARE(frm->AtipErrorValue, -2);
  QCOMPARE(frm->AtipErrorColor, 0x0A0B0C);
  QCOMPARE(frm->Atip1Color, 0x0D0E0F);
  QCOMPARE(frm->Atip2Color, 0x101112);
  // The logarithmic axis and the marks come back on their own chart only, right axis too.
  QVERIFY(frm->chBLER1->LeftAxis().Logarithmic() && frm->chBLER1->RightAxis().Logarithmic());
  QVERIFY(frm->mnuPopC10.cmdLog->isChecked());
  QVERIFY(!frm->chBLER2->LeftAxis().Logarithmic() && !frm->mnuPopC20.cmdLog->isChecked());
  QVERIFY(frm->ATIPSeries2->MarksVisible() && frm->mnuPopC21.cmdShowMarks->isChecked());
  QVERIFY(!frm->ATIPSeries1->MarksVisible() && !frm->mnuPopC11.cmdShowMarks->isChecked());
  // A fixed maximum: the axis ends there, "Auto Y axis" is off and "Set Y axis maximum" on.
  QVERIFY(!frm->chBLER2->LeftAxis().AutomaticMaximum());
  QVERIFY(!frm->chBLER2->RightAxis().AutomaticMaximum());
  QCOMPARE(frm->chBLER2->LeftAxis().Maximum(), 50.0);
  QVERIFY(!frm->mnuPopC20.cmdAutoY->isChecked());
  QVERIFY(frm->mnuPopC20.cmdSetYMax->isEnabled());
  QCOMPARE(frm->chATIP1->LeftAxis().Maximum(), 4000.0);
  // The right axis ends at the same maximum, as "Set Y axis maximum" sets it: a bar
  // reads the same on both sides, in the window and in saved pictures.
  QCOMPARE(frm->chBLER2->RightAxis().Maximum(), 50.0);
  QCOMPARE(frm->chATIP1->RightAxis().Maximum(), 4000.0);
  // A bar of 21 has to fall on the same pixel row whether it is read from the left axis or the
  // right.
  frm->BLERSeries2->Add(21, QStringLiteral("00:02:00"), 0xFF);
  const chart::ChartGeometry g = frm->chBLER2->Geometry(frm->chBLER2->rect());
  QCOMPARE(g.RowOf(21, chart::ValueAxis::Side::kRight), g.RowOf(21, chart::ValueAxis::Side::kLeft));
  QVERIFY(frm->chBLER1->LeftAxis().AutomaticMaximum());
  QVERIFY(frm->mnuPopC10.cmdAutoY->isChecked());
  QVERIFY(!frm->mnuPopC10.cmdSetYMax->isEnabled());
  QCOMPARE(frm->txtPISum0->Text(), QStringLiteral("08"));
  QCOMPARE(frm->txtPOSum0->Text(), QStringLiteral("4"));
  QVERIFY(!frm->chkRmvSP0->isChecked());
  QVERIFY(frm->chkRTChart1->isChecked());
  QVERIFY(!frm->chkWrite1->isChecked());
  QVERIFY(frm->chkWrite2->isChecked());
  QVERIFY(!frm->chkTestWrite->isChecked());
  QVERIFY(!frm->ShowReport);
}

void MainWindowTest::axisMaximaStoredAsClampedDwords_data() {
  // 123.9 is stored as 123; 5e9 exceeds 4294967295 and is held at 0xFFFFFFFF; with no bar the
  // automatic maximum is stored as 0.
  QTest::addColumn<double>("tallestBar");
  QTest::addColumn<uint32_t>("stored");
  QTest::newRow("truncated toward zero") << 123.9 << 123u;
  QTest::newRow("beyond a DWORD") << 5e9 << 0xFFFFFFFFu;
  QTest::newRow("no bar") << -1.0 << 0u;
}

void MainWindowTest::axisMaximaStoredAsClampedDwords() {
  QFETCH(double, tallestBar);
  QFETCH(uint32_t, stored);
  // With the automatic maximum on, the stored maximum is not read at start but is
  // overwritten at shut-down with the axis's current maximum.
  SetInt("BLER2_YMAX", 77);
  {
    START_WINDOW(frm, 1);
    QVERIFY(frm->chBLER2->LeftAxis().AutomaticMaximum());
    // Two bars are added, and the taller one sets the axis's automatic maximum.
    if (tallestBar >= 0) {
      frm->BLERSeries2->Add(1, QStringLiteral("00:02:00"), 0xFF);
      frm->BLERSeries2->Add(tallestBar, QStringLiteral("00:03:00"), 0xFF);
    }
  }
  // The 77 seeded above is overwritten on shut-down in every row.
  QCOMPARE(RegInt("BLER2_YMAX"), stored);
}

void MainWindowTest::speedListsWriteTheChoiceAtOnce() {
  START_WINDOW(frm, 1);
  // Each case pairs a combo box with its registry name, its field and its change handler through
  // member pointers; both CD and DVD use the same box, refilled with 12 or 8 lines.
  struct Case {
    QComboBox* box;
    int lines;
    const char* value;
    int32_t TfrmMain::*field;
    void (TfrmMain::*handler)();
  } cases[] = {
      {frm->cboSpeed0, 12, "BLER_SPEED_CD", &TfrmMain::BlerSpeedCd, &TfrmMain::cboSpeed0Change},
      {frm->cboSpeed0, 8, "BLER_SPEED_DVD", &TfrmMain::BlerSpeedDvd, &TfrmMain::cboSpeed0Change},
      {frm->cboSpeed1, 12, "ATIP_SPEED_CD", &TfrmMain::AtipSpeedCd, &TfrmMain::cboSpeed1Change},
      {frm->cboSpeed1, 8, "ATIP_SPEED_DVD", &TfrmMain::AtipSpeedDvd, &TfrmMain::cboSpeed1Change},
  };
  for (const Case& c : cases) {
    c.box->clear();
    // Lines read "0x", "1x" and so on, so index 4 is the fifth line.
    for (int i = 0; i < c.lines; ++i) c.box->addItem(QString::number(i) + "x");
    // Selecting from code writes nothing; only the user's choice does.
    c.box->setCurrentIndex(3);
    QVERIFY2(RegInt(c.value) == 0xDEADBEEF, c.value);
    c.box->setCurrentIndex(4);
    (frm.get()->*c.handler)();
    QVERIFY2(RegInt(c.value) == 4, c.value);
    QCOMPARE((*frm).*c.field, 4);
  }
}

void MainWindowTest::lastDriveBeyondList_data() {
  QTest::addColumn<uint32_t>("stored");
  QTest::addColumn<int>("line");
  QTest::newRow("last line") << 1u << 1;
  QTest::newRow("one past the end") << 2u << 0;
  QTest::newRow("far beyond") << 15u << 0;
  QTest::newRow("negative") << 0xFFFFFFFFu << 0;
}

void MainWindowTest::lastDriveBeyondList() {
  QFETCH(uint32_t, stored);
  QFETCH(int, line);
  SetInt("LAST_DRIVE", stored);
  START_WINDOW(frm, 2);
  QCOMPARE(frm->cboDrives->currentIndex(), line);
  QCOMPARE(int(frm->Device->currentIndex), line);
}

// ---------------------------------------------------------------------------------------
// Tray, sound and test threads

void MainWindowTest::trayTitleWhileBusy_data() {
  // The last row gives a progress text longer than the tray tip may hold.
  QTest::addColumn<int>("page");
  QTest::addColumn<QString>("progress");
  QTest::addColumn<QString>("title");
  QTest::newRow("BLER") << 0 << QStringLiteral("042.5")
                        << QStringLiteral("Brivel2 - Scanning BLER (042.5 %)");
  QTest::newRow("ATER/ADER") << 1 << QStringLiteral("100.0")
                             << QStringLiteral("Brivel2 - Scanning ATIP/ADIP (100.0 %)");
  QTest::newRow("Performance") << 2 << QStringLiteral("007.1")
                               << QStringLiteral("Brivel2 - Testing Performance (007.1 %)");
  QTest::newRow("long progress text")
      << 2 << QStringLiteral("0123456789012345678901234567890123456789")
      << QStringLiteral("Brivel2 - Testing Performance (0123456789012345678901234567890123456789 %)");
}

void MainWindowTest::trayTitleWhileBusy() {
  QFETCH(int, page);
  QFETCH(QString, progress);
  QFETCH(QString, title);
  START_WINDOW(frm, 1);
  frm->pgFun->setCurrentIndex(page);
  // Indexed by page, so the data's pages must lie from 0 to 2.
  QLabel* labels[] = {frm->lblProgress0, frm->lblProgress1, frm->lblProgress2};
  labels[page]->setText(progress);

  // Idle: the refresher changes nothing.
  frm->SeSkinForm1MinToTray();
  QVERIFY(frm->tmrUpdateTray->isActive());
  frm->tmrUpdateTrayTimer();
  QCOMPARE(TfrmMain::ApplicationTitle(), QStringLiteral("Brivel2 - Designed by Tolvane"));

  frm->EnterBusyState();
  QVERIFY(frm->tmrUpdateTray->isActive());
  frm->tmrUpdateTrayTimer();
  // While busy the title is the page's verb, then the progress text with " %"; the whole text is
  // kept.
  QCOMPARE(TfrmMain::ApplicationTitle(), title);
  // The tray tip is the same title cut to its first 63 characters.
  QCOMPARE(frm->TrayTip(), title.left(63));
  QVERIFY(frm->TrayTip().size() <= 63);

  // A size change of the frame stops the refresher; the idle state resets the title.
  frm->SeSkinForm1Resize();
  QVERIFY(!frm->tmrUpdateTray->isActive());
  frm->SeSkinForm1MinToTray();
  frm->EnterIdleState();
  QVERIFY(!frm->tmrUpdateTray->isActive());
  QCOMPARE(TfrmMain::ApplicationTitle(), QStringLiteral("Brivel2 - Designed by Tolvane"));
  QCOMPARE(frm->TrayTip(), QStringLiteral("Brivel2 - Designed by Tolvane"));
}

void MainWindowTest::soundAfterTest_data() {
  // The sound path is read from ScanDone_SoundFile at start-up, so it is seeded before the window.
  QTest::addColumn<QString>("soundFile");
  QTest::addColumn<QStringList>("played");
  QTest::newRow("no sound set") << QString() << QStringList();
  // The path goes to the player as stored: blanks and all, no quotes added.
  QTest::newRow("path with blanks")
      << QStringLiteral("/home/me/My Sounds/scan done.wav")
      << QStringList{QStringLiteral("/home/me/My Sounds/scan done.wav")};
}

void MainWindowTest::soundAfterTest() {
  QFETCH(QString, soundFile);
  QFETCH(QStringList, played);
  if (!soundFile.isEmpty()) SetString("ScanDone_SoundFile", soundFile.toStdString());
  START_WINDOW(frm, 1);

  // Set once the thread object is destroyed; the test waits on it as the sign the test has fully
  // ended.
  std::atomic<bool> deleted{false};
  TfrmMain* window = frm.get();
  // A test of the Performance page, whose end draws no chart over the status text.
  auto* thread = new ScriptedThread(
      frm->TestDispatcher(),
      [window](ScriptedThread& self) {
        // The work is handed to the window's side and run there, as a real test's updates would
        // be.
        self.Hand([window] {
          window->SetLabelText(LabelId::lblProgress2, "050.0");
          window->SetStatusText("Scanning ...");
        });
      },
      &deleted);
  frm->EnterBusyState();
  // The thread is filed under the Performance page, which sets both thPerf and LastTestPage.
  frm->RunTestThread(TfrmMain::kPagePerf, thread, frm->Device->GetMediaType());
  QCOMPARE(frm->thPerf, static_cast<TestThread*>(thread));
  QCOMPARE(frm->LastTestPage, TfrmMain::kPagePerf);
  // Nothing plays until the test has ended.
  QVERIFY(fakes_.sound.played.isEmpty());

  // Only after the thread is gone do its slot, the busy state and the sound show the end.
  RunEventsUntil([&] { return deleted.load(); });
  QVERIFY(frm->thPerf == nullptr);
  // The end of a Performance test keeps the last progress and status text on show.
  QCOMPARE(frm->lblProgress2->text(), QStringLiteral("050.0"));
  QCOMPARE(frm->StatusText(0), QStringLiteral("Scanning ..."));
  QVERIFY(!frm->Busy());
  QVERIFY(frm->cmdStartTest->isEnabled());
  QCOMPARE(fakes_.sound.played, played);
}

void MainWindowTest::closingDuringTestStopsItFirst() {
  START_WINDOW(frm, 1);
  std::atomic<bool> deleted{false};
  std::atomic<bool> deviceAliveAtEnd{false};
  std::atomic<int> handBacks{0};
  TfrmMain* window = frm.get();
  // A test that hands back to the window until it is told to stop, and uses the drive
  // object once more on its way out.
  auto* thread = new ScriptedThread(
      frm->TestDispatcher(),
      [&, window](ScriptedThread& self) {
        // Keeps handing back until the window tells it to stop, so the close below finds it
        // mid-run.
        while (!self.Terminated()) {
          self.Hand([&, window] {
            ++handBacks;
            window->SetLabelText(LabelId::lblProgress0, std::to_string(handBacks.load()));
          });
        }
        // A last hand-back after termination shows the drive object still exists while the thread
        // finishes.
        self.Hand([&, window] { deviceAliveAtEnd = window->Device != nullptr; });
      },
      &deleted);
  frm->EnterBusyState();
  frm->RunTestThread(TfrmMain::kPageBler, thread, frm->Device->GetMediaType());
  // Waiting for three hand-backs ensures the thread is running before the close.
  RunEventsUntil([&] { return handBacks.load() >= 3; });

  // close returns only after the thread has stopped and been deleted, and before the drive object
  // is freed.
  QVERIFY(frm->close());
  QVERIFY(deleted.load());
  QVERIFY(deviceAliveAtEnd.load());
  QVERIFY(!frm->TestRunning());
  // Closing is not the end of a test: no sound, no idle work.
  QVERIFY(fakes_.sound.played.isEmpty());
  frm.reset();
  QCOMPARE(RegInt("LAST_DRIVE"), 0u);
}

void MainWindowTest::discPollingSendsNothingWhileBusy() {
  START_WINDOW(frm, 1);
  // The log of the single installed drive shows whether a poll sent it any command.
  std::shared_ptr<simdrive::SimDrive> drive = simdrive::Drives().front();
  frm->EnterBusyState();
  QVERIFY(!frm->tmrCheckDisc->isActive());
  drive->ClearLog();
  // The handler is called directly while busy; it must neither talk to the drive nor restart the
  // timer.
  frm->tmrCheckDiscTimer();
  QVERIFY(drive->Log().empty());
  QVERIFY(!frm->tmrCheckDisc->isActive());

  // Idle: the poll asks the drive and the timer runs again.
  frm->EnterIdleState();
  drive->ClearLog();
  // Once idle the same call asks the drive and sets the timer going again.
  frm->tmrCheckDiscTimer();
  QVERIFY(!drive->Log().empty());
  QVERIFY(frm->tmrCheckDisc->isActive());
}

void MainWindowTest::updateCheckOpensModallyOnlyWhenIdle() {
  START_WINDOW(frm, 1);
  frm->EnterBusyState();
  QVERIFY(!frm->cmdChkUpdate->isEnabled());
  frm->EnterIdleState();
  QVERIFY(frm->cmdChkUpdate->isEnabled());

  // The dialog is closed before its check starts.
  bool shownModally = false;
  TfrmMain* window = frm.get();
  // A zero-delay timer fires inside the dialog's modal loop, since the click below blocks until
  // the dialog closes.
  QTimer::singleShot(0, window, [&shownModally, window] {
    auto* modal = qobject_cast<TChkUpdate*>(QApplication::activeModalWidget());
    // Checks it is the active modal window and is parented to the main window.
    shownModally = modal && modal->parent() == window;
    // Closing straight away means no check is made and no box follows.
    if (auto* open = window->findChild<TChkUpdate*>()) open->close();
  });
  frm->cmdChkUpdate->click();
  QVERIFY(shownModally);
  QVERIFY(frm->findChildren<TChkUpdate*>().isEmpty());
  QVERIFY(fakes_.messages.calls.empty());
}

// ---------------------------------------------------------------------------------------
// Layout

void MainWindowTest::pageChangeGeometry_data() {
  // The setting panel and the info panel share a column: 5 + 305 + 5 + 200 and 5 + 380 + 5 + 125
  // both end at 515.
  QTest::addColumn<int>("page");
  QTest::addColumn<int>("settingHeight");
  QTest::addColumn<int>("infoTop");
  QTest::addColumn<int>("infoHeight");
  QTest::newRow("BLER") << 0 << 305 << 310 << 200;
  QTest::newRow("ATER/ADER") << 1 << 305 << 310 << 200;
  QTest::newRow("Performance") << 2 << 380 << 385 << 125;
}

void MainWindowTest::pageChangeGeometry() {
  QFETCH(int, page);
  QFETCH(int, settingHeight);
  QFETCH(int, infoTop);
  QFETCH(int, infoHeight);
  START_WINDOW(frm, 1);
  // The window opens at its design size of 792 by 573.
  QCOMPARE(frm->size(), QSize(792, 573));

  auto checkLayout = [&](const char* when) {
    const int pw = frm->pnlBG->width();
    const int ph = frm->pnlBG->height();
    // The side panels are 189 wide, 5 from the right edge at x = pw - 194; pgFun starts at 5,
    // leaving 5 + 5 + 5 = 15 beside the panels.
    QVERIFY2(frm->pgSetting->width() == 189 && frm->pgInfo->width() == 189, when);
    QCOMPARE(frm->pgSetting->geometry(), QRect(pw - 189 - 5, 5, 189, settingHeight));
    QCOMPARE(frm->pgInfo->geometry(), QRect(pw - 189 - 5, infoTop, 189, infoHeight));
    QCOMPARE(frm->pgFun->geometry(), QRect(5, 5, pw - 189 - 15, ph - 10));
    // Only the active page's settings and figures show.
    for (int i = 0; i < 3; ++i) {
      QCOMPARE(frm->pgSetting->isTabVisible(i), i == page);
      QCOMPARE(frm->pgInfo->isTabVisible(i), i == page);
    }
    QCOMPARE(frm->pgSetting->currentIndex(), page);
    QCOMPARE(frm->pgInfo->currentIndex(), page);
    // Two charts of half the page's height, 5 pixels apart; one chart on Performance.
    const QSize t = frm->tabBLER->size();
    // Example: a tab 415 high gives (415 - 15) / 2 = 200, so the second chart starts at 5 + 200 +
    // 5 = 210.
    const int half = (t.height() - 15) / 2;
    QCOMPARE(frm->chBLER1->geometry(), QRect(5, 5, t.width() - 10, half));
    QCOMPARE(frm->chBLER2->geometry(), QRect(5, 5 + half + 5, t.width() - 10, half));
    QCOMPARE(frm->chATIP2->geometry(), QRect(5, 5 + half + 5, t.width() - 10, half));
    QCOMPARE(frm->chPERF->geometry(),
             QRect(5, 5, frm->tabPERF->width() - 10, frm->tabPERF->height() - 10));
  };

  frm->pgFun->setCurrentIndex(page);
  // The page change lays the panels out through events, so they are processed before checking.
  QCoreApplication::processEvents();
  checkLayout("after the page change");

  // A bigger window stretches the test pages; the side panels keep their heights.
  const int oldTabHeight = frm->tabBLER->height();
  frm->resize(1000, 700);
  // The resize reaches the tabs through the event loop, so the check waits until the tab height
  // has changed.
  RunEventsUntil([&] { return frm->tabBLER->height() != oldTabHeight; });
  checkLayout("after a resize");
  // pgFun's width stays 204 less than the background's, matching 189 + 15 in the check above.
  QCOMPARE(frm->pgFun->width(), frm->pnlBG->width() - 204);
}

// ---------------------------------------------------------------------------------------
// Texts

void MainWindowTest::languageFileByNameKeepsCaption() {
  // Str40 and Str41 make the realtime warning, while lblCurC10 and lblStatusC10 carry captions the
  // window must overwrite.
  WriteFile(dir_->filePath("Deutsch.ini"),
            "[TfrmMain]\r\nfrmMain_Caption=Anderer Titel\r\nFile1_Caption=&Werkzeuge\r\n"
            "chkRmvSP0_Caption=Spitze entfernen\r\nStr40=Langsamer.\r\nStr41=Lieber nicht.\r\n"
            "lblCurC10_Caption=99\r\nlblStatusC10_Caption=XY\r\n");
  // A path in another folder counts by its file name alone.
  SetString("LanguageFile", "/somewhere/else/Deutsch.ini");
  // The stored path names a folder that does not exist; the file is still found in the scratch
  // language folder by its name.
  START_WINDOW(frm, 1);
  QCOMPARE(frm->File1->title(), QStringLiteral("&Werkzeuge"));
  QCOMPARE(frm->chkRmvSP0->text(), QStringLiteral("Spitze entfernen"));
  QVERIFY(frm->windowTitle().startsWith(QStringLiteral("Brivel v")));
  // Texts the window writes as it runs are not the language file's.
  QCOMPARE(frm->lblCurC10->text(), QStringLiteral("0"));
  QCOMPARE(frm->lblStatusC10->text(), QStringLiteral("C1"));

  // The realtime warning of the hidden BLER box takes its texts by key.
  frm->chkRTChart0->setChecked(true);
  QCOMPARE(fakes_.messages.calls.size(), size_t(1));
  QCOMPARE(fakes_.messages.calls[0].kind, ui::MessageKind::kWarning);
  // The warning joins Str40 and Str41 with " \n\n" between them.
  QCOMPARE(fakes_.messages.calls[0].text, QStringLiteral("Langsamer. \n\nLieber nicht."));
}

void MainWindowTest::testViewReachesEveryLabel() {
  // Needs no drive: the layout alone.
  TfrmMain frm(TfrmMain::StartUp::kLayoutOnly);
  // Names follow the LabelId order, since the loop looks each name up by the enum's integer value.
  const char* names[] = {
      "lblCurC10",    "lblCurC20",     "lblAvgC10",      "lblAvgC20",    "lblTotC10",
      "lblTotC20",    "lblCurPos0",    "lblCurSpeedX0",  "lblCurSpeedKB0", "lblProgress0",
      "lblSampling0", "lblErrors0",    "lblCurC11",      "lblCurC21",    "lblAvgC11",
      "lblAvgC21",    "lblTotC11",     "lblTotC21",      "lblCurPos1",   "lblCurSpeedX1",
      "lblCurSpeedKB1", "lblProgress1", "lblProgress2",  "lblTxStart",   "lblTxCur",
      "lblTxEnd",     "lblTxAvg",      "lblRandMax",     "lblRandAvg",   "lbl13Max",
      "lbl13Avg",     "lblFullMax",    "lblFullAvg",     "lblLTLMax",    "lblLTLAvg",
  };
  // Runs over every LabelId value from 0 to lblLTLAvg, so each id must reach a label with its own
  // name.
  for (int i = 0; i <= static_cast<int>(LabelId::lblLTLAvg); ++i) {
    const std::string text = "value " + std::to_string(i);
    frm.SetLabelText(static_cast<LabelId>(i), text);
    auto* label = frm.findChild<QLabel*>(QLatin1String(names[i]));
    QVERIFY2(label, names[i]);
    QCOMPARE(label->text(), QString::fromStdString(text));
  }
  const struct {
    SeriesId id;
    chart::Chart* chart;
  } series[] = {{SeriesId::BLERSeries1, frm.chBLER1}, {SeriesId::BLERSeries2, frm.chBLER2},
                {SeriesId::ATIPSeries1, frm.chATIP1}, {SeriesId::ATIPSeries2, frm.chATIP2},
                {SeriesId::PERFSeries, frm.chPERF}};
  for (const auto& s : series) {
    // The colour is given as BGR, so the point is compared through chart::Bgr.
    frm.AddChartPoint(s.id, 12.5, "00:02:00", 0x0000FF);
    chart::Series* shown = s.chart->SeriesList().front();
    QCOMPARE(shown->Count(), 1);
    QCOMPARE(shown->Value(0), 12.5);
    QCOMPARE(shown->Label(0), QStringLiteral("00:02:00"));
    QCOMPARE(shown->ColorAt(0), chart::Bgr(0x0000FF));
  }
}

int main(int argc, char** argv) {
  // The window sets the application object's title, so the test runs under it.
  ui::Application app(argc, argv);
  // Fonts are set up once before any test builds a window, so every layout measures with the same
  // fonts.
  ui::SetUpFonts();
  MainWindowTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "test_main_window.moc"
