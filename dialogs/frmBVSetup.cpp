/*
 * Builds the setup window, fills it from the registry when the dialog is created and writes its
 * values back in two separate steps. The sound and language paths are written only when Save is
 * pressed. The summary-report choice and the window size are written whenever the dialog is
 * destroyed. The constructor lays out the widgets, then FormCreate applies the language file's
 * control texts, restores the stored size and fills the fields. The browse and remove buttons
 * change only the edit fields, so a path picked but not saved is lost.
 */
#include "dialogs/frmBVSetup.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "drive/OSInfo.h"
#include "ui/Dialogs.h"
#include "ui/Forms.h"
#include "ui/LanguageAppliers.h"
#include "ui/Services.h"
#include "ui/Settings.h"

// FormCreate writes into the widgets, so BuildLayout must create them first.
TBVSetup::TBVSetup(QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("BVSetup"));
  BuildLayout();
  FormCreate();
}

// The check box's state is stored here even when Save was never pressed.
TBVSetup::~TBVSetup() { FormDestroy(); }

void TBVSetup::BuildLayout() {
  setWindowTitle(QStringLiteral("Setup ..."));
  setSizeGripEnabled(true);

  chkShowSummaryRpt = new QCheckBox(QStringLiteral("Show Summary Report"), this);
  chkShowSummaryRpt->setObjectName(QStringLiteral("chkShowSummaryRpt"));
  // This is only a starting state: FormCreate replaces it with the stored value, whose default of
  // 1 also checks the box.
  chkShowSummaryRpt->setChecked(true);

  // Makes the small icon-only buttons; the accessible name gives each one a text that the icon
  // alone does not provide.
  auto makeToolButton = [this](const char* name, QStyle::StandardPixmap icon,
                               const QString& accessibleName) {
    auto* button = new QToolButton(this);
    button->setObjectName(QLatin1String(name));
    button->setIcon(style()->standardIcon(icon));
    button->setAccessibleName(accessibleName);
    button->setFixedSize(25, 23);
    return button;
  };

  grpSound = new QGroupBox(QStringLiteral(" Sound Effect "), this);
  grpSound->setObjectName(QStringLiteral("grpSound"));
  lblScanDone = new QLabel(QStringLiteral("Scan done"), grpSound);
  lblScanDone->setObjectName(QStringLiteral("lblScanDone"));
  txtScanDone = new QLineEdit(grpSound);
  txtScanDone->setObjectName(QStringLiteral("txtScanDone"));
  lblScanDone->setBuddy(txtScanDone);
  cmdRmvSnd0 = makeToolButton("cmdRmvSnd0", QStyle::SP_DialogDiscardButton, QStringLiteral("Remove"));
  cmdSelSnd0 = makeToolButton("cmdSelSnd0", QStyle::SP_DirOpenIcon, QStringLiteral("Browse"));
  auto* soundRow = new QHBoxLayout(grpSound);
  soundRow->setContentsMargins(8, 2, 8, 6);
  soundRow->addWidget(lblScanDone);
  soundRow->addSpacing(6);
  soundRow->addWidget(txtScanDone, 1);
  soundRow->addWidget(cmdRmvSnd0);
  soundRow->addWidget(cmdSelSnd0);

  grpLanguage = new QGroupBox(QStringLiteral(" Language  "), this);
  grpLanguage->setObjectName(QStringLiteral("grpLanguage"));
  lblLangPath = new QLabel(QStringLiteral("Path"), grpLanguage);
  lblLangPath->setObjectName(QStringLiteral("lblLangPath"));
  txtLangFile = new QLineEdit(grpLanguage);
  txtLangFile->setObjectName(QStringLiteral("txtLangFile"));
  lblLangPath->setBuddy(txtLangFile);
  cmdSelLangFile0 = makeToolButton("cmdSelLangFile0", QStyle::SP_DirOpenIcon, QStringLiteral("Browse"));
  auto* languageRow = new QHBoxLayout(grpLanguage);
  languageRow->setContentsMargins(8, 2, 8, 6);
  languageRow->addWidget(lblLangPath);
  languageRow->addSpacing(6);
  languageRow->addWidget(txtLangFile, 1);
  languageRow->addWidget(cmdSelLangFile0);
  // The two labels share one width so that the edits line up.
  const int labelWidth = std::max(lblScanDone->sizeHint().width(), lblLangPath->sizeHint().width());
  lblScanDone->setMinimumWidth(labelWidth);
  lblLangPath->setMinimumWidth(labelWidth);

  cmdSave = new QPushButton(QStringLiteral("Save"), this);
  cmdSave->setObjectName(QStringLiteral("cmdSave"));
  cmdSave->setMinimumSize(77, 25);
  cmdSave->setDefault(true);

  auto* bottom = new QHBoxLayout;
  bottom->addStretch(1);
  bottom->addWidget(cmdSave);

  auto* main = new QVBoxLayout(this);
  main->setContentsMargins(8, 8, 8, 8);
  main->setSpacing(6);
  main->addWidget(chkShowSummaryRpt);
  main->addWidget(grpSound);
  main->addWidget(grpLanguage);
  main->addStretch(1);
  main->addLayout(bottom);

  connect(cmdRmvSnd0, &QToolButton::clicked, this, &TBVSetup::cmdRmvSnd0Click);
  connect(cmdSelSnd0, &QToolButton::clicked, this, &TBVSetup::cmdSelSnd0Click);
  connect(cmdSelLangFile0, &QToolButton::clicked, this, &TBVSetup::cmdSelLangFile0Click);
  connect(cmdSave, &QPushButton::clicked, this, &TBVSetup::cmdSaveClick);

  // The window is centred for the design size here, and FormCreate centres it again once a stored
  // size may have replaced this one.
  resize(kDesignWidth, kDesignHeight);
  ui::CentreOnScreen(this);
}

void TBVSetup::FormCreate() {
  // Language file: control texts only.
  smlFrm = std::make_unique<ui::FormLanguage>(this, "TBVSetup", "BVSetup");
  // No message object is passed, so the language file changes control texts only.
  ui::ApplyLanguageSetting(smlFrm.get(), nullptr);
  ui::ReadWindowSize(this, ui::kSetupSize);

  OSInfo osInfo;
  // A missing value reads as the empty default, and the field then stays empty.
  txtScanDone->setText(
      ui::PathFromRegistry(osInfo.RegReadString(ui::kRegistrySection, "ScanDone_SoundFile", "")));
  txtLangFile->setText(
      ui::PathFromRegistry(osInfo.RegReadString(ui::kRegistrySection, "LanguageFile", "")));
  // Any nonzero stored value checks the box; for example, a stored 0 leaves it unchecked and a
  // missing value gives 1, which checks it.
  chkShowSummaryRpt->setChecked(osInfo.RegReadInt(ui::kRegistrySection, "ShowSummaryReport", 1) != 0);
  // ReadWindowSize may have changed the size since BuildLayout centred the window, so it is
  // centred again.
  ui::CentreOnScreen(this);
}

void TBVSetup::FormDestroy() {
  ui::WriteWindowSize(this, ui::kSetupSize);
  OSInfo osInfo;
  osInfo.RegWriteInt(ui::kRegistrySection, "ShowSummaryReport",
                     chkShowSummaryRpt->isChecked() ? 1 : 0);
}

// Only the field is cleared; the registry keeps the old path until Save writes the empty text.
void TBVSetup::cmdRmvSnd0Click() { txtScanDone->clear(); }

void TBVSetup::cmdSelSnd0Click() {
  ui::FileDialogOptions options;
  options.defaultExtension = QStringLiteral("WAV");
  options.filter = QStringLiteral("Wav files (*.wav)|*.WAV");
  // A cancelled file dialog gives no value, so the field keeps its text.
  if (std::optional<QString> path = ui::Current().files->Open(this, options))
    txtScanDone->setText(*path);
}

void TBVSetup::cmdSelLangFile0Click() {
  ui::FileDialogOptions options;
  options.defaultExtension = QStringLiteral("INI");
  options.filter = QStringLiteral("INI files (*.ini)|*.INI");
  if (std::optional<QString> path = ui::Current().files->Open(this, options))
    txtLangFile->setText(*path);
}

void TBVSetup::cmdSaveClick() {
  OSInfo osInfo;
  // Paths pass through PathToRegistry, the counterpart of the PathFromRegistry conversion used
  // when FormCreate reads them.
  osInfo.RegWriteString(ui::kRegistrySection, "ScanDone_SoundFile",
                        ui::PathToRegistry(txtScanDone->text()));
  osInfo.RegWriteString(ui::kRegistrySection, "LanguageFile",
                        ui::PathToRegistry(txtLangFile->text()));
  // This closes the dialog with an accepted result; the check box and window size are written
  // later, by FormDestroy in the destructor.
  accept();
}
