#include "mainwindow/frmBrivel2.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

#include <cstdio>
#include <cstring>
#include <exception>

#include "dialogs/frmBVSetup.h"
#include "dialogs/frmBitSetting.h"
#include "dialogs/frmChkUpdate.h"
#include "dialogs/frmAtapiCmd.h"
#include "dialogs/frmDiscInfo.h"
#include "dialogs/frmDriveInfo.h"
#include "dialogs/frmDiscLib.h"
#include "dialogs/frmPelmora.h"
#include "dialogs/frmSplash.h"
#include "dialogs/frmThanks.h"
#include "engine/TestThread.h"
#include "platform/Registry.h"
#include "mainwindow/chart/Chart.h"
#include "mainwindow/chart/Series.h"
#include "ui/Application.h"
#include "ui/Dialogs.h"
#include "ui/Forms.h"
#include "ui/LanguageAppliers.h"
#include "ui/Services.h"
#include "ui/Settings.h"

namespace {

// Text of a fixed-size character field that may fill its array without a zero.
template <size_t N>
std::string FieldText(const char (&field)[N]) {
  return std::string(field, strnlen(field, N));
}

// The title of the program while no test shows its progress.
const QString kIdleTitle = QStringLiteral("Brivel2 - Designed by Tolvane");

QString& FallbackTitle() {
  static QString title;
  return title;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Messages

std::vector<QString> TfrmMain::BuiltInMessages() {
  return {
      QStringLiteral("No Drive Detected!"),
      QStringLiteral("Please verify the power and IDE connections to drive and make sure IDE "
                     "settings in BIOS are correct."),
      QStringLiteral("Switching driver"),
      QStringLiteral("Done."),
      QStringLiteral("Test range error !"),
      QStringLiteral("Cur."),
      QStringLiteral("Maximum"),
      QStringLiteral("Updating chart"),
      QStringLiteral("DVD Transfer Rate"),
      QStringLiteral("Max"),
      QStringLiteral("Unknown disc type"),
      QStringLiteral("No disc"),
      QStringLiteral("Pressed disc"),
      QStringLiteral("CD Transfer Rate"),
      QStringLiteral("Detecting disc size"),
      QStringLiteral("Disc is unformatted."),
      QStringLiteral("Disc size"),
      QStringLiteral("blocks"),
      QStringLiteral("layer 0 end address"),
      QStringLiteral("Detecting disc raw size"),
      QStringLiteral("Disc raw size"),
      QStringLiteral("Unformatted"),
      QStringLiteral("Tray ejected."),
      QStringLiteral("Detecting disc type"),
      QStringLiteral("Ready"),
      QStringLiteral("Unable to create file !"),
      QStringLiteral("Date"),
      QStringLiteral("Model"),
      QStringLiteral("Disc"),
      QStringLiteral("Speed"),
      QStringLiteral("ECC blocks sum (PI/PIF)"),
      QStringLiteral("Test range"),
      QStringLiteral("Sampling count"),
      QStringLiteral("Max"),
      QStringLiteral("Set chart title"),
      QStringLiteral("Please input the chart title"),
      QStringLiteral("Set error value"),
      QStringLiteral("Please input the value for error reading"),
      QStringLiteral("Set Y axis maximum"),
      QStringLiteral("Please input the Y axis maximum"),
      QStringLiteral("It will reduce the precision of your scan seriously."),
      QStringLiteral("It is recommended to uncheck this option."),
      QStringLiteral("Max."),
      QStringLiteral("Average"),
      QStringLiteral("Total"),
      QStringLiteral("Errors"),
      QStringLiteral("Settings file damaged; unreadable lines skipped. The file as it was is "
                     "kept in"),
      QStringLiteral("No drive could be opened."),
      QStringLiteral("permission denied."),
      QStringLiteral("Add your user to the cdrom group, then log in again."),
      QStringLiteral("Test speed error !"),
      QStringLiteral("ECC blocks sum error ! (1 to 32767)"),
      QStringLiteral("Replace the files that already exist?"),
      QStringLiteral("Settings could not be saved to"),
  };
}

QString TfrmMain::Msg(int index) const { return smlMsg ? smlMsg->Text(index) : QString(); }

// ---------------------------------------------------------------------------------------
// Construction and start-up

TfrmMain::TfrmMain(StartUp startUp) : QMainWindow(nullptr), startUp_(startUp) {
  setObjectName(QStringLiteral("frmMain"));
  BuildLayout();
  // Messages and control texts start from "English.ini" (else the built-in texts); the
  // file the user chose is applied by FormCreate. The caption is never translated.
  smlMsg = std::make_unique<ui::MessageLanguage>("TfrmMain", "frmMain", BuiltInMessages());
  smlFrm = std::make_unique<ui::FormLanguage>(this, "TfrmMain", "frmMain", false);
  ConnectHandlers();
  ConnectRunHandlers();
  // Hand-backs of the test threads run on this window's event loop. The wake comes on
  // the worker's thread; the queued call runs on the main thread.
  dispatcher_.SetWakeHandler([this] {
    QMetaObject::invokeMethod(this, [this] { dispatcher_.RunPending(); }, Qt::QueuedConnection);
  });
  previousWriteFailureHandler_ = platform::registry::SetWriteFailureHandler(
      [this](const platform::registry::WriteFailure& failure) {
        QMetaObject::invokeMethod(this, [this, failure] { ShowSettingsWriteFailure(failure); },
                                  Qt::QueuedConnection);
      });
  if (startUp_ == StartUp::kLayoutOnly) {
    Initialising = false;
    return;
  }
  RunStartUp();
  FormCreate();
}

TfrmMain::~TfrmMain() {
  closing_ = true;
  FormDestroy();
  dispatcher_.SetWakeHandler(nullptr);
  platform::registry::SetWriteFailureHandler(std::move(previousWriteFailureHandler_));
}

void TfrmMain::ConnectHandlers() {
  connect(pgFun, &QTabWidget::currentChanged, this, [this] { pgFunChange(); });
  connect(cboDrives, &QComboBox::activated, this, [this] { cboDrivesChange(); });
  connect(cboSpeed0, &QComboBox::activated, this, [this] { cboSpeed0Change(); });
  connect(cboSpeed1, &QComboBox::activated, this, [this] { cboSpeed1Change(); });
  connect(cmdChkDiscSize0, &QToolButton::clicked, this, &TfrmMain::cmdChkDiscSize0Click);
  connect(cmdChkDiscSize1, &QToolButton::clicked, this, &TfrmMain::cmdChkDiscSize1Click);
  // A click checks the item before the handler runs; the check follows the transport
  // in use instead, so the click's own check is taken back first.
  connect(optSPTIDriver, &QAction::triggered, this, [this](bool checked) {
    optSPTIDriver->setChecked(!checked);
    optSPTIDriverClick();
  });
  connect(optASPIDriver, &QAction::triggered, this, [this](bool checked) {
    optASPIDriver->setChecked(!checked);
    optASPIDriverClick();
  });
  connect(chkRTChart0, &QCheckBox::toggled, this, &TfrmMain::chkRTChart0Click);
  connect(tmrUpdateTray, &QTimer::timeout, this, &TfrmMain::tmrUpdateTrayTimer);
  connect(tmrCheckDisc, &QTimer::timeout, this, &TfrmMain::tmrCheckDiscTimer);
  connect(cmdStopTest, &QToolButton::clicked, this, &TfrmMain::cmdStopTestClick);
  connect(cmdSave, &QToolButton::clicked, this, &TfrmMain::cmdSaveClick);
  connect(cmdExit, &QAction::triggered, this, &TfrmMain::cmdExitClick);
  connect(cmdSetup, &QToolButton::clicked, this, &TfrmMain::cmdSetupClick);
  connect(cmdChkUpdate, &QToolButton::clicked, this, &TfrmMain::cmdChkUpdateClick);
  connect(cmdDiscInfo, &QAction::triggered, this, &TfrmMain::cmdDiscInfoClick);
  connect(cmdDriveInfo, &QAction::triggered, this, &TfrmMain::cmdDriveInfoClick);
  connect(cmdAtapi, &QAction::triggered, this, &TfrmMain::cmdAtapiClick);
  connect(cmdDiscLib, &QAction::triggered, this, &TfrmMain::cmdDiscLibClick);
  connect(cmdBitSetting, &QAction::triggered, this, &TfrmMain::cmdBitSettingClick);
  connect(cmdPelmora, &QAction::triggered, this, &TfrmMain::cmdPelmoraClick);
  connect(cmdAbout, &QAction::triggered, this, &TfrmMain::cmdAboutClick);
  connect(cmdThanks, &QAction::triggered, this, &TfrmMain::cmdThanksClick);
  connect(trayIcon_, &QSystemTrayIcon::activated, this, [this] {
    showNormal();
    raise();
    activateWindow();
  });
  pnlBG->installEventFilter(this);
  ConnectChartCommands();
}

void TfrmMain::RunStartUp() {
  Initialising = true;
  // The splash is painted before the drives are enumerated, which takes a while.
  SplashForm = new TSplash(this);
  SplashForm->show();
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);

  setWindowTitle(QStringLiteral("Brivel v") + QString::fromStdString(OsInfo.GetExeVersion()) +
                 QStringLiteral(" - Designed by Tolvane"));

  const bool spti = OsInfo.RegReadInt(ui::kRegistrySection, "SPTI", 0) != 0;
  bool found = CreateDevice(spti ? kTransportSpti : kTransportAspi);
  // One more try through SPTI when ASPI found nothing.
  if (!found && OsInfo.IsNT() && !spti) found = CreateDevice(kTransportSpti);
  if (!found) {
    TakeNoDrivePath();
    return;
  }
  ListDrives();

  thBler = thAtip = thPerf = nullptr;
  lstCD.reset();
  lstBD.reset();
  lstDvdPiPif.reset();
  lstDvdPi.reset();
  lstDvdPif.reset();
  lstAtip.reset();
  LastTestPage = kNoTestYet;
  DiscKnown = false;
  PerfMode = ptmStartTest;
  SamplingCount = 0;
  PerfColor = 0xFF0000;

  cboDrives->setCurrentIndex(0);
  cboDrivesChange();

  pgSetting->setTabVisible(kPageDow, false);
  pgInfo->setTabVisible(kPageDow, false);
  pgFun->setTabVisible(kPageDow, false);
  ArrangeControls();
  LoadSettings();
  EnterIdleState();
  UpdateDriverState();
  tmrCheckDisc->start();
  // Drives that could not be opened are not listed; the status bar says so once, short
  // enough for its panel ("/dev/sr1: permission denied.").
  if (const QStringList denied = DeniedDriveLines(); !denied.isEmpty())
    SetStatus(denied.join(QLatin1Char(' ')));

  Initialising = false;
  chBLER1->TopAxis().SetVisible(true);
  ShowSettingsDamage();
}

void TfrmMain::ShowSettingsDamage() {
  platform::registry::DamageReport report;
  if (!platform::registry::TakeDamageReport(&report)) return;
  SetStatus(Msg(46) + QLatin1Char(' ') + ui::PathFromRegistry(report.keptAs));
}

void TfrmMain::ShowSettingsWriteFailure(const platform::registry::WriteFailure& failure) {
  SetStatus(Msg(53) + QLatin1Char(' ') + ui::PathFromRegistry(failure.file) + QStringLiteral(" (") +
            QString::fromLocal8Bit(failure.reason.c_str()) + QLatin1Char(')'));
}

bool TfrmMain::CreateDevice(TransportMode mode) {
  delete Device;
  Device = nullptr;
  Device = new AtapiDevice(mode);
  // Whether the ASPI manager works is asked again whatever transport the object uses:
  // an object made for SPTI never tries the manager, and the Driver menu must still
  // offer the way back to ASPI.
  aspiUsable_ = Device->aspiAvailable != 0 || Device->AspiAvailable();
  return Device->DriveCount() > 0;
}

void TfrmMain::ListDrives() {
  cboDrives->clear();
  if (!Device) return;
  for (uint32_t i = 0; i < Device->DriveCount(); ++i) {
    const DriveEntry* e = Device->DriveEntryAt(i);
    if (!e) continue;
    const std::string root = FieldText(e->rootPath);
    const std::string id = FieldText(e->idText);
    const std::string revision = FieldText(e->revision);
    char line[128];
    std::snprintf(line, sizeof line, "%2d-%d-%d-%d %.2s%24s %4s", e->port, e->path, e->target,
                  e->lun, root.c_str(), id.c_str(), revision.c_str());
    // The line keeps the drive's index in the table, which selecting it passes on.
    cboDrives->addItem(QString::fromLocal8Bit(line), static_cast<int>(i));
  }
}

QStringList TfrmMain::DeniedDriveLines() const {
  QStringList lines;
  if (!Device) return lines;
  for (const OpenFailure& f : Device->OpenFailures()) {
    if (f.error != platform::ERROR_ACCESS_DENIED) continue;
    const std::string& name = f.device.empty() ? f.root : f.device;
    lines << QString::fromLocal8Bit(name.c_str()) + QStringLiteral(": ") + Msg(48);
  }
  return lines;
}

void TfrmMain::ShowNoDriveError() {
  // From here on the messages are maroon.
  ui::SetMessageTextColour(0x000080);
  // Drives that are there but may not be opened are no matter of cables: the box names
  // them and what to do.
  const QStringList denied = DeniedDriveLines();
  if (!denied.isEmpty()) {
    ShowError(Msg(47) + QStringLiteral("\n\n") + denied.join(QLatin1Char('\n')) +
              QStringLiteral("\n\n") + Msg(49) + QStringLiteral("\n"));
    return;
  }
  ShowError(Msg(0) + QStringLiteral("\n\n") + Msg(1) + QStringLiteral("\n"));
}

void TfrmMain::TakeNoDrivePath() {
  // The splash stays on top: the box that says what to do must not open under it.
  delete SplashForm;
  SplashForm = nullptr;
  ShowNoDriveError();
  // The program ends without showing the window; the settings stay as they were stored.
  startFailed_ = true;
  Initialising = false;
}

void TfrmMain::FormCreate() {
  if (SplashForm) {
    try {
      SplashForm->Timer1->start();
    } catch (...) {
    }
  }
  ui::ApplyLanguageSetting(smlFrm.get(), smlMsg.get());
  if (!startFailed_) {
    ui::CentreOnScreen(this);
    show();
    if (SplashForm && SplashForm->isVisible()) SplashForm->raise();
  }
}

// ---------------------------------------------------------------------------------------
// Shut-down

void TfrmMain::closeEvent(QCloseEvent* event) {
  // A running test uses the drive object and the result lists: it is stopped, and its
  // end awaited, before anything is freed.
  closing_ = true;
  StopTestAndWait();
  trayIcon_->hide();
  event->accept();
}

void TfrmMain::FormDestroy() {
  if (destroyed_) return;
  destroyed_ = true;
  try {
    StopTestAndWait();
  } catch (...) {
  }
  try {
    delete Device;
  } catch (...) {
  }
  Device = nullptr;
  try {
    FreeCdSamples();
  } catch (...) {
  }
  try {
    FreeBdSamples();
  } catch (...) {
  }
  try {
    FreeDvdSamples();
  } catch (...) {
  }
  try {
    FreeAtipSamples();
  } catch (...) {
  }
  // A start that found no drive loaded no settings, so it has none to save.
  if (startUp_ == StartUp::kFull && !startFailed_) {
    try {
      SaveSettings();
    } catch (...) {
    }
  }
}

void TfrmMain::cmdExitClick() { close(); }

// ---------------------------------------------------------------------------------------
// Message boxes and status bar

void TfrmMain::ShowError(const QString& text) { ui::ShowError(this, text); }

void TfrmMain::ShowWarning(const QString& text) { ui::ShowWarning(this, text); }

void TfrmMain::SetPanel(int panel, const QString& text) {
  // Painted now, while the caller keeps the main thread busy. User input waits for the
  // event loop, so no command can start in the middle of the caller's work.
  ui::SetStatusPanel(statusPanels_[panel], text);
}

void TfrmMain::ClearStatus() { SetPanel(0, QString()); }
void TfrmMain::SetStatus(const QString& text) { SetPanel(0, text); }
void TfrmMain::SetDiscStatus(const QString& text) { SetPanel(1, text); }
void TfrmMain::SetDriverStatus(const QString& text) { SetPanel(2, text); }

QString TfrmMain::StatusText(int panel) const {
  if (panel < 0 || panel > 2) return {};
  return statusPanels_[panel]->text();
}

// ---------------------------------------------------------------------------------------
// Idle and busy

void TfrmMain::EnableDialogCommands(bool enabled) {
  // Every dialog is there; the tool bar and menu commands follow the idle and busy states.
  for (QAction* command : {cmdDiscInfo, cmdDriveInfo, cmdDiscLib, cmdBitSetting, cmdPelmora,
                           cmdAtapi})
    command->setEnabled(enabled);
  cmdSetup->setEnabled(enabled);
  cmdChkUpdate->setEnabled(enabled);
  cmdAbout->setEnabled(true);
  cmdThanks->setEnabled(true);
}

void TfrmMain::EnterIdleState() {
  busy_ = false;
  tmrCheckDisc->start();
  for (QWidget* w : std::initializer_list<QWidget*>{cmdStartTest, cmdSave, cmdCombine, cmdSplit,
                                                    chkRTChart0, mnuMain, pgSetting, pgInfo,
                                                    pgFun, cboDrives})
    w->setEnabled(true);
  EnableDialogCommands(true);
  cmdStopTest->setEnabled(false);
  tmrUpdateTray->stop();
  SetApplicationTitle(kIdleTitle);
  RefreshTrayIcon();
}

void TfrmMain::EnterBusyState() {
  busy_ = true;
  tmrCheckDisc->stop();
  for (QWidget* w : std::initializer_list<QWidget*>{cmdStartTest, cmdSave, cmdCombine, cmdSplit,
                                                    chkRTChart0, mnuMain, pgSetting, pgInfo,
                                                    pgFun, cboDrives})
    w->setEnabled(false);
  EnableDialogCommands(false);
  cmdStopTest->setEnabled(true);
}

// ---------------------------------------------------------------------------------------
// Drives and transport

void TfrmMain::cboDrivesChange() {
  try {
    if (!Device) return;
    const int line = cboDrives->currentIndex();
    const int16_t drive =
        line < 0 ? int16_t(-1) : static_cast<int16_t>(cboDrives->itemData(line).toInt());
    (void)Device->SelectDrive(drive);
    RefreshDiscInfo();
  } catch (...) {
    // A drive that cannot be selected or described leaves the window as it is.
  }
}

void TfrmMain::tmrCheckDiscTimer() {
  tmrCheckDisc->stop();
  // A poll never runs inside a disc refresh, nor while a test owns the drive.
  if (!busy_ && discRefreshDepth_ == 0 && Device) {
    if (Device->TrayOpen()) {
      DiscKnown = false;
      SetStatus(Msg(22));
      SetDiscStatus(QString());
    } else if (!DiscKnown) {
      SetStatus(Msg(23) + QStringLiteral(" ..."));
      RefreshDiscInfo();
      SetStatus(Msg(24));
    }
  }
  if (!busy_) tmrCheckDisc->start();
}

void TfrmMain::optSPTIDriverClick() {
  if (OsInfo.IsNT()) SwitchDriver(kTransportSpti);
}

void TfrmMain::optASPIDriverClick() {
  if (aspiUsable_) SwitchDriver(kTransportAspi);
}

void TfrmMain::SwitchDriver(TransportMode mode) {
  if (!Device) return;
  if (mode == kTransportAspi && Device->useAspi) return;
  if (mode == kTransportSpti && !Device->useAspi) return;
  if (mode == kTransportAspi && !aspiUsable_) return;
  SetStatus(Msg(2));
  if (CreateDevice(mode)) {
    ListDrives();
    cboDrives->setCurrentIndex(0);
    cboDrivesChange();
    UpdateDriverState();
    SetStatus(Msg(3));
  } else {
    // The new, empty drive object stays; the drive box, panel 2 and the menu keep what
    // they showed.
    ShowNoDriveError();
  }
}

void TfrmMain::UpdateDriverState() {
  if (!Device) return;
  SetDriverStatus(Device->useAspi ? QStringLiteral("Driver : ASPI")
                                  : QStringLiteral("Driver : SPTI"));
  if (!OsInfo.IsNT()) {
    optSPTIDriver->setEnabled(false);
    optASPIDriver->setEnabled(true);
    optASPIDriver->setChecked(true);
  } else if (!aspiUsable_) {
    optSPTIDriver->setEnabled(true);
    optASPIDriver->setEnabled(false);
    optSPTIDriver->setChecked(true);
  }
  optASPIDriver->setChecked(Device->useAspi != 0);
  optSPTIDriver->setChecked(Device->useAspi == 0);
}

// ---------------------------------------------------------------------------------------
// Layout

bool TfrmMain::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Resize) {
    if (watched == pnlBG)
      FormResize();
    else if (watched == tabBLER || watched == tabATIP || watched == tabPERF)
      ArrangeCharts();
  }
  return QMainWindow::eventFilter(watched, event);
}

void TfrmMain::FormResize() {
  ArrangeControls();
  SeSkinForm1Resize();
}

void TfrmMain::ArrangeControls() {
  const int pw = pnlBG->width();
  const int ph = pnlBG->height();
  pgFun->setGeometry(5, 5, pw - pgSetting->width() - 15, ph - 10);
  pgSetting->move(pw - pgSetting->width() - 5, 5);
  pgInfo->setGeometry(pgSetting->x(), pgSetting->y() + pgSetting->height() + 5, pgInfo->width(),
                      ph - pgSetting->height() - 15);
  ArrangeCharts();
  // As pgFunChange, but without letting pending events run: this runs inside resize
  // events, also while the window is being shown, where running them could delete a
  // control that is in the middle of being shown.
  ShowActivePagePanels();
}

void TfrmMain::ArrangeCharts() {
  // pgFun sizes only the page it shows; the others take their size when shown. All
  // pages have the same size, so the hidden ones are given the shown one's now, and
  // their charts (which the result pictures paint) are laid out at once.
  QWidget* shown = pgFun->currentWidget();
  for (QWidget* page : {tabBLER, tabATIP, tabPERF, tabDOW})
    if (shown && page != shown && page->geometry() != shown->geometry())
      page->setGeometry(shown->geometry());
  auto arrangePair = [](QWidget* page, chart::Chart* upper, chart::Chart* lower) {
    const int half = (page->height() - 15) / 2;
    // Combined charts (the lower one hidden) keep filling the page.
    upper->setGeometry(5, 5, page->width() - 10, lower->isHidden() ? 2 * half + 5 : half);
    lower->setGeometry(5, 5 + half + 5, page->width() - 10, half);
  };
  arrangePair(tabBLER, chBLER1, chBLER2);
  arrangePair(tabATIP, chATIP1, chATIP2);
  chPERF->setGeometry(5, 5, tabPERF->width() - 10, tabPERF->height() - 10);
}

void TfrmMain::pgFunChange() {
  if (!pgSetting || !pgInfo) return;
  ShowActivePagePanels();
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TfrmMain::ShowActivePagePanels() {
  const int active = pgFun->currentIndex();
  for (int i = 0; i < pgFun->count(); ++i) {
    pgSetting->setTabVisible(i, i == active);
    pgInfo->setTabVisible(i, i == active);
  }
  const bool perf = active == kPagePerf;
  pgSetting->setFixedHeight(perf ? SettingHeight + 75 : SettingHeight);
  pgInfo->move(pgInfo->x(), perf ? InfoTop + 75 : InfoTop);
  pgInfo->setFixedHeight(perf ? InfoHeight - 75 : InfoHeight);
  pgSetting->setCurrentIndex(active);
  pgInfo->setCurrentIndex(active);
}

void TfrmMain::chkRTChart0Click() {
  if (chkRTChart0->isChecked() && !Initialising)
    ShowWarning(Msg(40) + QStringLiteral(" \n\n") + Msg(41));
}

// ---------------------------------------------------------------------------------------
// Tray and sound

QString TfrmMain::ApplicationTitle() {
  if (auto* app = qobject_cast<ui::Application*>(QCoreApplication::instance()))
    return app->Title();
  return FallbackTitle();
}

void TfrmMain::SetApplicationTitle(const QString& title) {
  if (auto* app = qobject_cast<ui::Application*>(QCoreApplication::instance()))
    app->SetTitle(title);
  else
    FallbackTitle() = title;
}

QString TfrmMain::TrayTip() const { return trayIcon_->toolTip(); }

void TfrmMain::RefreshTrayIcon() {
  trayIcon_->setToolTip(ApplicationTitle().left(kTrayTipLength));
  if (QSystemTrayIcon::isSystemTrayAvailable() && startUp_ == StartUp::kFull && !startFailed_)
    trayIcon_->show();
}

void TfrmMain::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() != QEvent::WindowStateChange) return;
  if (isMinimized())
    SeSkinForm1MinToTray();
  else
    SeSkinForm1Resize();
}

void TfrmMain::SeSkinForm1MinToTray() { tmrUpdateTray->start(); }

void TfrmMain::SeSkinForm1Resize() { tmrUpdateTray->stop(); }

void TfrmMain::tmrUpdateTrayTimer() {
  if (cmdStartTest->isEnabled()) return;
  QString title;
  switch (pgFun->currentIndex()) {
    case kPageBler:
      title = QStringLiteral("Brivel2 - Scanning BLER (") + lblProgress0->text() +
              QStringLiteral(" %)");
      break;
    case kPageAtip:
      title = QStringLiteral("Brivel2 - Scanning ATIP/ADIP (") + lblProgress1->text() +
              QStringLiteral(" %)");
      break;
    case kPagePerf:
      title = QStringLiteral("Brivel2 - Testing Performance (") + lblProgress2->text() +
              QStringLiteral(" %)");
      break;
    default:
      return;
  }
  SetApplicationTitle(title);
  RefreshTrayIcon();
}

void TfrmMain::PlaySoundFile(const QString& path) {
  try {
    ui::Current().sound->Play(path);
  } catch (...) {
  }
}

void TfrmMain::PlayScanDoneSound() {
  const QString sound = ui::ReadScanDoneSoundFile();
  if (!sound.isEmpty()) PlaySoundFile(sound);
}

// ---------------------------------------------------------------------------------------
// TestView

QLabel* TfrmMain::Label(LabelId label) const {
  QLabel* const labels[] = {
      lblCurC10,    lblCurC20,     lblAvgC10,      lblAvgC20,    lblTotC10,    lblTotC20,
      lblCurPos0,   lblCurSpeedX0, lblCurSpeedKB0, lblProgress0, lblSampling0, lblErrors0,
      lblCurC11,    lblCurC21,     lblAvgC11,      lblAvgC21,    lblTotC11,    lblTotC21,
      lblCurPos1,   lblCurSpeedX1, lblCurSpeedKB1, lblProgress1, lblProgress2, lblTxStart,
      lblTxCur,     lblTxEnd,      lblTxAvg,       lblRandMax,   lblRandAvg,   lbl13Max,
      lbl13Avg,     lblFullMax,    lblFullAvg,     lblLTLMax,    lblLTLAvg,
  };
  static_assert(sizeof labels / sizeof labels[0] == static_cast<size_t>(LabelId::lblLTLAvg) + 1,
                "one label per LabelId");
  const auto index = static_cast<size_t>(label);
  return index < sizeof labels / sizeof labels[0] ? labels[index] : nullptr;
}

chart::Series* TfrmMain::SeriesOf(SeriesId series) const {
  switch (series) {
    case SeriesId::BLERSeries1: return BLERSeries1.get();
    case SeriesId::BLERSeries2: return BLERSeries2.get();
    case SeriesId::ATIPSeries1: return ATIPSeries1.get();
    case SeriesId::ATIPSeries2: return ATIPSeries2.get();
    case SeriesId::PERFSeries: return PERFSeries.get();
  }
  return nullptr;
}

void TfrmMain::SetStatusText(const std::string& text) {
  // Called inside a hand-back, from the event loop: the text paints when it returns.
  statusPanels_[0]->setText(QString::fromLocal8Bit(text.c_str()));
}

void TfrmMain::SetLabelText(LabelId label, const std::string& text) {
  if (QLabel* l = Label(label)) l->setText(QString::fromLocal8Bit(text.c_str()));
  // The transfer-rate and seek figures are what a performance test measured.
  if (label >= LabelId::lblTxStart) perfRecorded_ = true;
}

void TfrmMain::AddChartPoint(SeriesId series, double value, const std::string& label,
                             uint32_t colour) {
  if (series == SeriesId::PERFSeries) perfRecorded_ = true;
  if (chart::Series* s = SeriesOf(series))
    s->Add(value, QString::fromLocal8Bit(label.c_str()), chart::Bgr(colour));
}

// ---------------------------------------------------------------------------------------
// Dialogs

void TfrmMain::cmdSetupClick() {
  ui::OpenModalDialog<TBVSetup>(this, {.device = Device});
  ui::ApplyLanguageSetting(smlFrm.get(), smlMsg.get());
  ShowReport = OsInfo.RegReadInt(ui::kRegistrySection, "ShowSummaryReport", 1) != 0;
}

void TfrmMain::cmdChkUpdateClick() { ui::OpenModalDialog<TChkUpdate>(this, {}); }

void TfrmMain::cmdDiscInfoClick() {
  ui::OpenModalDialog<TDiscInfo>(this, {.device = Device},
                                 [](TDiscInfo& dialog) { dialog.cmdQueryClick(); });
}

void TfrmMain::cmdDriveInfoClick() {
  // The query runs from the dialog's one-shot timer, once the window is up.
  ui::OpenModalDialog<TDriveInfo>(this, {.device = Device},
                                  [](TDriveInfo& dialog) { dialog.Timer1->start(); });
}

void TfrmMain::cmdAtapiClick() {
  // Polling the disc would send commands of its own between those the user sends.
  ui::OpenModalDialog<TAtapiCmd>(this, {.device = Device, .pausedTimer = tmrCheckDisc});
}

void TfrmMain::cmdDiscLibClick() { ui::OpenModalDialog<TDiscLib>(this, {.device = Device}); }

void TfrmMain::cmdBitSettingClick() { ui::OpenModalDialog<TBitSetting>(this, {.device = Device}); }

void TfrmMain::cmdPelmoraClick() {
  // The page is read and written with the disc-polling timer stopped.
  ui::OpenModalDialog<TPelmora>(this, {.device = Device, .pausedTimer = tmrCheckDisc});
}

void TfrmMain::cmdAboutClick() {
  // The window keeps the last about box; the one before it is no longer needed.
  delete SplashForm;
  SplashForm = new TSplash(this);
  SplashForm->exec();
}

void TfrmMain::cmdThanksClick() { ui::OpenModalDialog<TThanks>(this, {}); }
