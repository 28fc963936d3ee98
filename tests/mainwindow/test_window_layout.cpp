// The main window under long numbers, longer translated texts and a small window:
// every field shows its contents whole, captions give way to the fields, nothing
// overlaps at the minimum size. Also the status-bar notice of a damaged settings file.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>

#include <memory>
#include <string>

#include "mainwindow/SpinEdit.h"
#include "mainwindow/frmBrivel2.h"
#include "platform/Registry.h"
#include "simdrive/SimDrives.h"
#include "ui/Application.h"
#include "ui/Elided.h"
#include "ui/Fonts.h"
#include "ui/LanguageAppliers.h"

#include "LongCaptions.h"
#include "ScratchWindowWorld.h"

namespace {

void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly));
  QCOMPARE(f.write(bytes), bytes.size());
}

void Settle() {
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

// Why the field does not show the text whole; empty when it does. The edit scrolls
// its text when it is wider than the room: then the cursor after the last character
// does not stand the text's width to the right of the cursor before the first.
QString NotWhole(SpinEdit* spin, const QString& text) {
  auto* edit = spin->findChild<QLineEdit*>();
  if (!edit) return QStringLiteral("no edit");
  spin->SetText(text);
  edit->setCursorPosition(0);
  (void)edit->grab();  // the edit settles its scrolling when it paints
  const int first = edit->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
  edit->setCursorPosition(static_cast<int>(text.size()));
  (void)edit->grab();
  const int last = edit->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
  const int width = edit->fontMetrics().horizontalAdvance(text);
  if (last - first != width || first < 0 || last > edit->width())
    return QStringLiteral("%1 shows \"%2\" cut: cursor at %3 and %4 in an edit %5 wide, text %6")
        .arg(spin->objectName(), text)
        .arg(first)
        .arg(last)
        .arg(edit->width())
        .arg(width);
  return {};
}

// Where a control laid out by the window overlaps a sibling or leaves its parent.
// Widgets of Qt's own making inside a control (a spin box's edit, a combo box's list)
// are the control's business and are not looked into.
void FindOverlaps(QWidget* parent, QStringList* faults) {
  const bool laidOut = qstrcmp(parent->metaObject()->className(), "QWidget") == 0 ||
                       qobject_cast<QGroupBox*>(parent) || qobject_cast<QStatusBar*>(parent) ||
                       qobject_cast<QTabWidget*>(parent) || qobject_cast<QStackedWidget*>(parent);
  if (!laidOut) return;
  QList<QWidget*> children;
  for (QObject* object : parent->children()) {
    auto* child = qobject_cast<QWidget*>(object);
    if (child && !child->isWindow() && child->isVisible()) children << child;
  }
  auto name = [](const QWidget* w) {
    return w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) +
                                           QStringLiteral(" \"") +
                                           (qobject_cast<const QLabel*>(w)
                                                ? qobject_cast<const QLabel*>(w)->text()
                                                : QString()) +
                                           QLatin1Char('"')
                                     : w->objectName();
  };
  for (int i = 0; i < children.size(); ++i) {
    const QRect g = children[i]->geometry();
    if (!parent->rect().contains(g))
      *faults << QStringLiteral("%1 (%2,%3 %4x%5) leaves %6 (%7x%8)")
                     .arg(name(children[i]))
                     .arg(g.x())
                     .arg(g.y())
                     .arg(g.width())
                     .arg(g.height())
                     .arg(name(parent))
                     .arg(parent->width())
                     .arg(parent->height());
    for (int j = i + 1; j < children.size(); ++j)
      if (g.intersects(children[j]->geometry()))
        *faults << QStringLiteral("%1 overlaps %2 in %3")
                       .arg(name(children[i]), name(children[j]), name(parent));
    FindOverlaps(children[i], faults);
  }
}

}  // namespace

class WindowLayoutTest : public ScratchWindowWorld {
  Q_OBJECT
 private slots:
  void init() { QVERIFY(SetUpWorld()); }
  void cleanup() { TearDownWorld(); }

  void numberFieldsShowTheirWidestNumbers();
  void fieldsKeepTheirWidthUnderLongerCaptions();
  void nothingOverlapsAtTheMinimumSize_data();
  void nothingOverlapsAtTheMinimumSize();
  void statusCaptionsStayWholeBesideTheLongestValues();
  void everyCaptionAndHintReachesTheUser();
  void damagedSettingsFileIsToldOnce();
  void aFailedSettingsWriteIsToldOnce();
  void messagesOfWhatFailedAreReadWhole_data();
  void messagesOfWhatFailedAreReadWhole();

 private:
  // The window as it opens with one simulated drive.
  std::unique_ptr<TfrmMain> Start();
};

std::unique_ptr<TfrmMain> WindowLayoutTest::Start() {
  auto frm = WindowOn("dvd-writer:dvdplusr-dl");
  if (frm) Settle();
  return frm;
}

void WindowLayoutTest::numberFieldsShowTheirWidestNumbers() {
  std::unique_ptr<TfrmMain> frm = Start();
  QVERIFY(frm);
  QCOMPARE(frm->size(), QSize(TfrmMain::kDesignWidth, TfrmMain::kDesignHeight));
  QCOMPARE(frm->txtMS0->font().family(), ui::FormFont(QApplication::font().family()).family());
  const struct {
    int page;
    SpinEdit* field;
    QString text;
  } cases[] = {
      {0, frm->txtMS0, "9999"}, {0, frm->txtME0, "9999"}, {0, frm->txtSE0, "59"},
      {0, frm->txtFE0, "74"},   {0, frm->txtLBAE0, "5F5E0FF"},
      {1, frm->txtMS1, "9999"}, {1, frm->txtME1, "9999"}, {1, frm->txtFS1, "74"},
      {1, frm->txtLBAS1, "5F5E0FF"},
      // Every LBA of 32 bits, and every sum of five digits the user may type.
      {0, frm->txtLBAS0, "FFFFFF6A"}, {1, frm->txtLBAE1, "DDDDDDDD"},
      {0, frm->txtPISum0, "40000"}, {0, frm->txtPISum0, "32767"}, {0, frm->txtPOSum0, "88888"},
  };
  for (const auto& c : cases) {
    frm->pgFun->setCurrentIndex(c.page);
    Settle();
    const QString fault = NotWhole(c.field, c.text);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
  }
}

void WindowLayoutTest::fieldsKeepTheirWidthUnderLongerCaptions() {
  std::unique_ptr<TfrmMain> frm = Start();
  QVERIFY(frm);
  SpinEdit* const fields[] = {frm->txtPISum0, frm->txtPOSum0, frm->txtMS0, frm->txtSS0,
                              frm->txtFS0,    frm->txtLBAS0};
  QList<int> english;
  for (SpinEdit* field : fields) english << field->width();

  WriteFile(dir_->filePath("Deutsch.ini"), kLongCaptions);
  frm->smlFrm->SetFileName(QStringLiteral("Deutsch.ini"));
  Settle();
  QCOMPARE(frm->findChild<QLabel*>("lblSpeed0")->text(), QStringLiteral("Geschwindigkeit"));

  for (int i = 0; i < 6; ++i) QCOMPARE(fields[i]->width(), english[i]);
  for (const char* text : {"08", "255"}) {
    const QString fault = NotWhole(frm->txtPISum0, QLatin1String(text));
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
  }
  const QString fault = NotWhole(frm->txtME0, QStringLiteral("9999"));
  QVERIFY2(fault.isEmpty(), qPrintable(fault));

  // A caption that does not fit is cut, and its tooltip shows it whole before the hint.
  auto* spike = static_cast<ui::ElidedCheckBox*>(frm->chkRmvSP0);
  QVERIFY(spike->IsElided());
  QCOMPARE(spike->ShownToolTip(), QStringLiteral("Spitzenwerte automatisch entfernen\n"
                                                 "Auto remove the spike(Mediatek chip's bug)"));
  QVERIFY(spike->geometry().right() < spike->parentWidget()->width());
  auto* group = static_cast<ui::ElidedGroupBox*>(frm->findChild<QGroupBox*>("grpRange0"));
  QVERIFY(group->IsElided());
  // One that fits is shown whole, with no tooltip of its own.
  auto* msf = static_cast<ui::ElidedRadioButton*>(frm->optMSFMode0);
  QVERIFY(!msf->IsElided());
  QCOMPARE(msf->ShownToolTip(), QString());
  for (auto* label : frm->pgSetting->findChildren<ui::ElidedLabel*>()) {
    if (label->IsElided())
      QVERIFY2(label->ShownToolTip() == label->text(), qPrintable(label->text()));
  }
}

void WindowLayoutTest::nothingOverlapsAtTheMinimumSize_data() {
  QTest::addColumn<QByteArray>("language");
  QTest::newRow("English") << QByteArray();
  QTest::newRow("longer translated captions") << kLongCaptions;
}

void WindowLayoutTest::nothingOverlapsAtTheMinimumSize() {
  QFETCH(QByteArray, language);
  std::unique_ptr<TfrmMain> frm = Start();
  QVERIFY(frm);
  if (!language.isEmpty()) {
    WriteFile(dir_->filePath("Deutsch.ini"), language);
    frm->smlFrm->SetFileName(QStringLiteral("Deutsch.ini"));
    Settle();
  }
  frm->resize(1, 1);
  Settle();
  const QSize minimum = frm->minimumSize();
  QCOMPARE(frm->size(), minimum);
  QVERIFY2(minimum.width() >= 200, "the window's own minimum width stays");
  if (language.isEmpty())
    QVERIFY2(minimum.width() <= TfrmMain::kDesignWidth &&
                 minimum.height() <= TfrmMain::kDesignHeight,
             "the window as designed is above its minimum");

  for (int page = 0; page < 3; ++page) {
    frm->pgFun->setCurrentIndex(page);
    Settle();
    QStringList faults;
    for (QWidget* area : {frm->centralWidget(), static_cast<QWidget*>(frm->Sbar)})
      FindOverlaps(area, &faults);
    QVERIFY2(faults.isEmpty(), qPrintable(QStringLiteral("page %1 at %2x%3:\n")
                                              .arg(page)
                                              .arg(minimum.width())
                                              .arg(minimum.height()) +
                                          faults.join(QLatin1Char('\n'))));
  }
  frm->pgFun->setCurrentIndex(0);
  Settle();
  const QString fault = NotWhole(frm->txtME0, QStringLiteral("9999"));
  QVERIFY2(fault.isEmpty(), qPrintable(fault));
}

// The figures beside the captions grow during a scan; the captions keep their words.
void WindowLayoutTest::statusCaptionsStayWholeBesideTheLongestValues() {
  std::unique_ptr<TfrmMain> frm = Start();
  QVERIFY(frm);
  const QString longestCdPosition = QStringLiteral("99:59:74 (6DDCEh)");
  for (QLabel* position : {frm->lblCurPos0, frm->lblCurPos1}) position->setText(longestCdPosition);
  frm->lblSampling0->setText(QStringLiteral("9999999"));
  frm->lblErrors0->setText(QStringLiteral("9999999"));
  for (int page = 0; page < 2; ++page) {
    frm->pgFun->setCurrentIndex(page);
    Settle();
    QWidget* info = frm->pgInfo->currentWidget();
    for (auto* label : info->findChildren<ui::ElidedLabel*>())
      QVERIFY2(!label->IsElided(), qPrintable(QStringLiteral("page %1: \"%2\" is cut")
                                                  .arg(page)
                                                  .arg(label->text())));
    for (QLabel* position : {frm->lblCurPos0, frm->lblCurPos1}) {
      if (!position->isVisibleTo(info)) continue;
      QVERIFY2(position->width() >= position->fontMetrics().horizontalAdvance(longestCdPosition),
               qPrintable(position->objectName()));
    }
  }
}

// A language file reaches a caption by its name: every caption of the window has one. The
// Pelmora menu item's hint shows, as the tool buttons' hints do.
void WindowLayoutTest::everyCaptionAndHintReachesTheUser() {
  std::unique_ptr<TfrmMain> frm = Start();
  QVERIFY(frm);
  for (auto* label : frm->findChildren<ui::ElidedLabel*>()) {
    // The status bar's panels hold what the program writes, not captions.
    if (label->text().isEmpty() || frm->Sbar->isAncestorOf(label)) continue;
    QVERIFY2(!label->objectName().isEmpty(), qPrintable(label->text()));
  }
  QCOMPARE(frm->cmdPelmora->toolTip(), QStringLiteral("Pelmora/Dravento/Sulvane"));
  QVERIFY(frm->File1->toolTipsVisible());
}

void WindowLayoutTest::damagedSettingsFileIsToldOnce() {
  const QString file = dir_->filePath("registry");
  WriteFile(file,
            "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Brivel]\r\n"
            "\"PI_SUM\"=\"12\"\r\n\"PO_SUM\"=dword:zz\r\n\"ATIP_WRITE\"=dword:00000000\r\n");
  {
    std::unique_ptr<TfrmMain> frm = Start();
    QVERIFY(frm);
    // What could be read is used.
    QCOMPARE(frm->txtPISum0->Text(), QStringLiteral("12"));
    QVERIFY(!frm->chkWrite1->isChecked());
    const QStringList kept = QDir(dir_->path()).entryList({"registry.bad-*"}, QDir::Files);
    QCOMPARE(kept.size(), 1);
    const QString notice = frm->Msg(46) + QLatin1Char(' ') + dir_->filePath(kept[0]);
    QCOMPARE(frm->StatusText(0), notice);
    QVERIFY(notice.startsWith(QStringLiteral("Settings file damaged")));
  }
  simdrive::RemoveAllDrives();
  std::unique_ptr<TfrmMain> again = Start();
  QVERIFY(again);
  QVERIFY2(!again->StatusText(0).startsWith(again->Msg(46)), "told once only");
  QCOMPARE(QDir(dir_->path()).entryList({"registry.bad-*"}, QDir::Files).size(), 1);
}

void WindowLayoutTest::aFailedSettingsWriteIsToldOnce() {
  std::unique_ptr<TfrmMain> frm = Start();
  QVERIFY(frm);
  // The settings folder is taken away under the running program: a file stands in its
  // place, so no write can go there (as on a full or read-only disc).
  const QString blocked = dir_->filePath("blocked");
  WriteFile(blocked, "a file");
  platform::registry::SetRegistryFile((blocked + "/registry").toStdString());
  frm->SetStatus(QStringLiteral("Ready"));

  // The user picks a speed: it is stored at once, and the store fails.
  frm->cboSpeed0->setFocus();
  QTest::keyClick(frm->cboSpeed0, Qt::Key_Down);
  Settle();
  const QString notice = frm->Msg(53) + QLatin1Char(' ') + blocked + QStringLiteral("/registry (Not a directory)");
  QCOMPARE(frm->StatusText(0), notice);
  QVERIFY(notice.startsWith(QStringLiteral("Settings could not be saved to ")));

  // Told once: the next failing writes leave the status bar alone.
  frm->SetStatus(QStringLiteral("Ready"));
  QTest::keyClick(frm->cboSpeed0, Qt::Key_Down);
  QTest::keyClick(frm->cboSpeed1, Qt::Key_Down);
  Settle();
  QCOMPARE(frm->StatusText(0), QStringLiteral("Ready"));
  QCOMPARE(frm->cboSpeed0->currentIndex(), 2);
}

void WindowLayoutTest::messagesOfWhatFailedAreReadWhole_data() {
  QTest::addColumn<QString>("reason");  // after the message's own words
  QTest::addColumn<int>("key");         // the message's key
  QTest::newRow("the report that cannot be written on a full disc")
      << QStringLiteral("Result.txt: no room to rewrite it in place, and no new file may be made "
                        "beside it; the old file is kept as it was")
      << 25;
  QTest::newRow("settings that could not be saved")
      << QStringLiteral("/home/someone/.config/brivel/registry (No space left on device)") << 53;
  QTest::newRow("a damaged settings file kept aside")
      << QStringLiteral("/home/someone/.config/brivel/registry.bad-20240101-120000") << 46;
}

// A message that says why something failed stands whole in the status bar of the window
// at its design size: on more lines where one does not hold it, nothing overlapping. A
// short message after it takes one line again.
void WindowLayoutTest::messagesOfWhatFailedAreReadWhole() {
  QFETCH(QString, reason);
  QFETCH(int, key);
  std::unique_ptr<TfrmMain> frm = Start();
  QVERIFY(frm);
  frm->resize(TfrmMain::kDesignWidth, TfrmMain::kDesignHeight);
  frm->show();
  QVERIFY(QTest::qWaitForWindowExposed(frm.get()));
  auto* panel = qobject_cast<ui::MessageLabel*>(frm->Sbar->findChildren<QLabel*>().value(0));
  QVERIFY2(panel, "the message panel cuts its text on one line");
  const int oneLine = frm->Sbar->height();
  const QString message = frm->Msg(key) + QLatin1Char(' ') + reason;
  frm->SetStatus(message);
  Settle();
  QCOMPARE(frm->StatusText(0), message);
  QVERIFY2(!panel->IsElided(), qPrintable(panel->Lines().join(QLatin1Char('|'))));
  QCOMPARE(panel->Lines().join(QString()).simplified(), message.simplified());
  QVERIFY(panel->Lines().size() > 1);
  QVERIFY(panel->height() >= 2 * panel->fontMetrics().height());
  QVERIFY(frm->Sbar->height() > oneLine);
  QVERIFY(frm->Sbar->geometry().bottom() < frm->height());
  QStringList faults;
  FindOverlaps(frm->Sbar, &faults);
  FindOverlaps(frm->centralWidget(), &faults);
  QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));

  frm->SetStatus(QStringLiteral("Ready"));
  Settle();
  QCOMPARE(panel->Lines(), QStringList{QStringLiteral("Ready")});
  QCOMPARE(frm->Sbar->height(), oneLine);
}

int main(int argc, char** argv) {
  ui::Application app(argc, argv);
  ui::SetUpFonts();
  WindowLayoutTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "test_window_layout.moc"
