/*
 * Builds the thanks dialog in code: a sunken frame holding one link label per entry of kSites, a
 * bold dark-blue "Thank You !" label under it, and a centred default OK button that accepts the
 * dialog. The constructor lays the controls out first and runs FormCreate only afterwards, so the
 * language settings are applied to controls that already exist; the FormLanguage object is held
 * for the dialog's lifetime.
 */
#include "dialogs/frmThanks.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/Dialogs.h"
#include "ui/Forms.h"
#include "ui/LanguageAppliers.h"
#include "ui/LinkLabel.h"

namespace {

// The sites the dialog thanks; each label shows the address it opens.
constexpr const char* kSites[6] = {
    "https://www.qt.io/",         "https://cmake.org/",
    "https://gcc.gnu.org/",       "https://www.debian.org/",
    "https://www.freedesktop.org/", "https://github.com/google/googletest",
};

}  // namespace

TThanks::TThanks(QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("Thanks"));
  BuildLayout();
  FormCreate();
}

TThanks::~TThanks() = default;

void TThanks::BuildLayout() {
  setWindowTitle(QStringLiteral("Many thanks to ..."));

  fraLinks = new QFrame(this);
  fraLinks->setObjectName(QStringLiteral("fraLinks"));
  fraLinks->setFrameShape(QFrame::StyledPanel);
  fraLinks->setFrameShadow(QFrame::Sunken);
  auto* links = new QVBoxLayout(fraLinks);
  links->setContentsMargins(10, 6, 10, 6);
  links->setSpacing(3);
  // Runs over lnkSites.size() and reads kSites at the same index; each label shows and opens the
  // same address, and gets the name lnkSite0, lnkSite1, and so on.
  for (size_t i = 0; i < lnkSites.size(); ++i) {
    const QString address = QLatin1String(kSites[i]);
    lnkSites[i] = new ui::LinkLabel(address, address, fraLinks);
    lnkSites[i]->setObjectName(QStringLiteral("lnkSite%1").arg(i));
    links->addWidget(lnkSites[i]);
  }

  lblThankYou = new QLabel(QStringLiteral("Thank You !"), this);
  lblThankYou->setObjectName(QStringLiteral("lblThankYou"));
  lblThankYou->setAlignment(Qt::AlignCenter);
  QFont bold = lblThankYou->font();
  bold.setBold(true);
  lblThankYou->setFont(bold);
  // The palette change makes the text dark blue (red 0, green 0, blue 128).
  QPalette p = lblThankYou->palette();
  p.setColor(QPalette::WindowText, QColor(0, 0, 128));
  lblThankYou->setPalette(p);

  cmdOK = new QPushButton(QStringLiteral("OK"), this);
  cmdOK->setObjectName(QStringLiteral("cmdOK"));
  cmdOK->setMinimumSize(75, 25);
  // As the default button, OK is pressed by Enter.
  cmdOK->setDefault(true);
  connect(cmdOK, &QPushButton::clicked, this, &TThanks::cmdOKClick);

  // Equal stretches on both sides keep the OK button centred at any width.
  auto* bottom = new QHBoxLayout;
  bottom->addStretch(1);
  bottom->addWidget(cmdOK);
  bottom->addStretch(1);

  auto* main = new QVBoxLayout(this);
  main->setContentsMargins(8, 8, 8, 8);
  main->setSpacing(6);
  main->addWidget(fraLinks);
  main->addWidget(lblThankYou);
  main->addLayout(bottom);

  // The dialog is resized before centring, so the centring sees the design size.
  resize(kDesignWidth, kDesignHeight);
  ui::CentreOnScreen(this);
}

void TThanks::FormCreate() {
  // Language file: control texts only, the caption included.
  smlFrm = std::make_unique<ui::FormLanguage>(this, "TThanks", "Thanks");
  ui::ApplyLanguageSetting(smlFrm.get(), nullptr);
}

void TThanks::cmdOKClick() { accept(); }
