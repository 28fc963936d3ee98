/*
 * Shows a frameless, always-on-top window with a picture, the program's version, the supported
 * systems and a mail link. Clicking the picture or any of the labels, or the first timeout of
 * Timer1 once something starts it, closes the window. While the window is visible, an
 * application-wide event filter closes it as soon as any other modal window is shown, so the
 * splash never stays on top of a dialog. The captions pass through FormLanguage when the window is
 * built.
 */
#include "dialogs/frmSplash.h"

#include <QApplication>
#include <QEvent>
#include <QPixmap>
#include <QTimer>

#include "drive/OSInfo.h"
#include "ui/Dialogs.h"
#include "ui/Forms.h"
#include "ui/LanguageAppliers.h"
#include "ui/LinkLabel.h"
#include "resources/Images.h"

namespace {

// The mail link at the foot of the window.
constexpr const char* kMailCaption = "Mail the author";
constexpr const char* kMailAddress = "mailto:brivel@example.org";

// The colour of the version line and the systems line.
const QColor kNavy(0, 0, 128);

}  // namespace

TSplash::TSplash(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("Splash"));
  setWindowTitle(QStringLiteral("Splash"));
  setFixedSize(kDesignWidth, kDesignHeight);

  Image1 = new ui::ClickLabel(this);
  Image1->setObjectName(QStringLiteral("Image1"));
  Image1->setGeometry(0, 0, 400, 270);
  Image1->setPixmap(QPixmap(QLatin1String(resources::kSplashPicture)));

  Label1 = new ui::ClickLabel(QString(), this);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setGeometry(16, 120, 240, 40);
  ui::SetTextColour(Label1, Qt::white);

  // The version comes from the running executable, not from a language file.
  lblVer = new ui::ClickLabel(QString::fromStdString(OSInfo().GetExeVersion()), this);
  lblVer->setObjectName(QStringLiteral("lblVer"));
  lblVer->setGeometry(18, 192, 200, 16);
  QFont bold = lblVer->font();
  bold.setBold(true);
  lblVer->setFont(bold);
  ui::SetTextColour(lblVer, kNavy);

  // The systems the program runs on.
  Label2 = new ui::ClickLabel(QStringLiteral("For Linux"), this);
  Label2->setObjectName(QStringLiteral("Label2"));
  Label2->setGeometry(18, 210, 240, 16);
  ui::SetTextColour(Label2, kNavy);

  lnkMail = new ui::LinkLabel(QLatin1String(kMailCaption), QLatin1String(kMailAddress), this);
  lnkMail->setObjectName(QStringLiteral("lnkMail"));
  lnkMail->setGeometry(18, 240, 200, 16);

  // The picture and the version are not texts a language file may change.
  Image1->setProperty(ui::kUntranslatedProperty, true);
  lblVer->setProperty(ui::kUntranslatedProperty, true);

  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer1->setInterval(kTimerInterval);

  connect(Image1, &ui::ClickLabel::clicked, this, &TSplash::Image1Click);
  connect(Label1, &ui::ClickLabel::clicked, this, &TSplash::Label1Click);
  connect(Label2, &ui::ClickLabel::clicked, this, &TSplash::Label2Click);
  connect(lblVer, &ui::ClickLabel::clicked, this, &TSplash::lblVerClick);
  connect(Timer1, &QTimer::timeout, this, &TSplash::Timer1Timer);

  // The captions come from "English.ini" and the chosen language file; the window's
  // caption is never shown, and so not translated.
  smlFrm = std::make_unique<ui::FormLanguage>(this, "TSplash", "Splash", false);
  // Done after every label exists, so the language texts reach all of them.
  ui::ApplyLanguageSetting(smlFrm.get(), nullptr);

  // Called after setFixedSize, so the window is centred at its final size.
  ui::CentreOnScreen(this);
}

TSplash::~TSplash() = default;

void TSplash::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // While it is up, it watches for modal windows opening.
  qApp->installEventFilter(this);
}

void TSplash::hideEvent(QHideEvent* event) {
  qApp->removeEventFilter(this);
  QDialog::hideEvent(event);
}

bool TSplash::eventFilter(QObject* watched, QEvent* event) {
  // The isWindow test skips child widgets being shown, and the modal test lets ordinary windows
  // appear beside the splash.
  if (event->type() == QEvent::Show && watched != this && watched->isWidgetType()) {
    const auto* window = static_cast<QWidget*>(watched);
    // The isVisible test stops a second close; close hides the window, and hideEvent then removes
    // the filter.
    if (window->isWindow() && window->isModal() && isVisible()) close();
  }
  // The base result lets the Show event go on to its window, so the filter never swallows it.
  return QDialog::eventFilter(watched, event);
}

// The splash has no buttons: a click anywhere on its picture or labels dismisses it.
void TSplash::Image1Click() { close(); }
void TSplash::Label1Click() { close(); }
void TSplash::Label2Click() { close(); }
void TSplash::lblVerClick() { close(); }
void TSplash::Timer1Timer() { close(); }
