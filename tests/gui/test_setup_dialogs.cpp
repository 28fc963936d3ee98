// The setup, splash and thanks windows: registry round trips, the splash timer and
// about mode, the links, and their texts from language files.
#include <QCheckBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <memory>

#include "dialogs/frmBVSetup.h"
#include "dialogs/frmSplash.h"
#include "dialogs/frmThanks.h"
#include "drive/OSInfo.h"
#include "ui/FakeServices.h"
#include "ui/Fonts.h"
#include "ui/LanguageAppliers.h"
#include "ui/LinkLabel.h"
#include "ui/Settings.h"
#include "platform/Registry.h"
#include "platform/System.h"

namespace {

// Exercises TBVSetup, TSplash and TThanks against a registry file and a language folder that
// init() places in a fresh temporary folder for each test. cleanup() undoes them in reverse order.
// kOs writes and reads the settings under the program's key. RegString and RegInt return "<unset>"
// and 0xDEADBEEF for absent values, so a missing write stands apart from a stored empty string or
// zero. The FakeServices installed in init() take the file dialogs, link opener and message boxes,
// so clicks are recorded instead of reaching the desktop. Language files written into the
// temporary folder supply the windows' texts when they are built.
const OSInfo kOs;

std::string RegString(const char* name) { return kOs.RegReadString("Brivel", name, "<unset>"); }
uint32_t RegInt(const char* name) { return kOs.RegReadInt("Brivel", name, 0xDEADBEEF); }

// qFatal ends the whole run, since a missing control would make every later check on it
// meaningless; otherwise the result is never null.
template <typename T>
T* Child(QWidget* parent, const char* name) {
  T* child = parent->findChild<T*>(QLatin1String(name));
  if (!child) qFatal("no control %s", name);
  return child;
}

// QVERIFY and QCOMPARE return only from this helper, so the calling test goes on after a failed
// write.
void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly));
  QCOMPARE(f.write(bytes), bytes.size());
}

// Lets window messages run until the condition holds. No time limit: a broken timer
// shows as a test that never ends.
template <typename Condition>
void RunUntil(Condition done) {
  while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

}  // namespace

class SetupDialogsTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void init();
  void cleanup();

  void setupReadsItsValues_data();
  void setupReadsItsValues();
  void frameCloseStoresBoxAndSizeButNotPaths();
  void saveStoresPathsAsTyped_data();
  void saveStoresPathsAsTyped();
  void longStoredPathsSurviveTheNextSave();
  void soundAndLanguageButtons();
  void setupTakesTextsFromLanguageFile();

  void splashBuiltAsDesigned();
  void splashHidesOnItsTimer();
  void splashClosesOnClicks();
  void aboutBoxStaysUntilClicked();

  void thanksLinksAndTexts();

 private:
  // dir_ holds the registry file and the language folder for one test; the services members
  // replace the desktop services for the same span.
  std::unique_ptr<QTemporaryDir> dir_;
  std::unique_ptr<ui::FakeServices> fakes_;
  std::unique_ptr<ui::ScopedServices> installed_;
};

void SetupDialogsTest::initTestCase() {
  // The windows are laid out in the program's font.
  ui::SetUpFonts();
}

void SetupDialogsTest::init() {
  dir_ = std::make_unique<QTemporaryDir>();
  QVERIFY(dir_->isValid());
  // Each test starts with no stored settings, because the registry file is new.
  platform::registry::SetRegistryFile(dir_->filePath("registry").toStdString());
  ui::SetLanguageFolderForTesting(dir_->path());
  fakes_ = std::make_unique<ui::FakeServices>();
  installed_ = fakes_->Install();
}

void SetupDialogsTest::cleanup() {
  // installed_ goes first so ui::Current() no longer points into fakes_ when fakes_ is freed. dir_
  // goes last because the registry and language-folder settings name paths in it until they are
  // reset.
  installed_.reset();
  fakes_.reset();
  ui::SetLanguageFolderForTesting(QString());
  platform::registry::SetRegistryFile("");
  // splashBuiltAsDesigned passes the address of a local FileVersion. Resetting it here stops later
  // tests from reading that object after it is gone.
  platform::ResetFileVersionForTesting();
  dir_.reset();
}

// -1 means the value is not written at all, while 0 is written as zero.
void SetupDialogsTest::setupReadsItsValues_data() {
  QTest::addColumn<int>("width");  // -1: value missing
  QTest::addColumn<int>("height");
  QTest::addColumn<int>("showReport");
  QTest::addColumn<QSize>("size");
  QTest::addColumn<bool>("checked");
  // With nothing stored, the dialog keeps its design size of 497 by 191 and checks the report box.
  QTest::newRow("nothing stored: design size, box checked")
      << -1 << -1 << -1 << QSize(497, 191) << true;
  QTest::newRow("stored size") << 600 << 240 << 1 << QSize(600, 240) << true;
  // A zero width keeps the design width while the stored height 250 still applies. Each dimension
  // is judged on its own.
  QTest::newRow("0 keeps the design size, each value alone")
      << 0 << 250 << 0 << QSize(497, 250) << false;
  QTest::newRow("any non-zero report value checks the box")
      << 550 << 0 << 7 << QSize(550, 191) << true;
}

void SetupDialogsTest::setupReadsItsValues() {
  QFETCH(int, width);
  QFETCH(int, height);
  QFETCH(int, showReport);
  QFETCH(QSize, size);
  QFETCH(bool, checked);
  if (width >= 0) kOs.RegWriteInt("Brivel", "BVSetup_WIDTH", static_cast<uint32_t>(width));
  if (height >= 0) kOs.RegWriteInt("Brivel", "BVSetup_HEIGHT", static_cast<uint32_t>(height));
  if (showReport >= 0) kOs.RegWriteInt("Brivel", "ShowSummaryReport", static_cast<uint32_t>(showReport));
  // A path with blanks must read back into the field exactly as stored.
  kOs.RegWriteString("Brivel", "ScanDone_SoundFile", "/usr/share/sounds/My Sounds/done.wav");

  TBVSetup dialog(nullptr);
  dialog.show();
  // The layout's minimum must fit the design height, or the design size could not be kept.
  QVERIFY(dialog.minimumSizeHint().height() <= TBVSetup::kDesignHeight);
  QCOMPARE(dialog.size(), size);
  QCOMPARE(Child<QCheckBox>(&dialog, "chkShowSummaryRpt")->isChecked(), checked);
  QCOMPARE(Child<QLineEdit>(&dialog, "txtScanDone")->text(),
           QString("/usr/share/sounds/My Sounds/done.wav"));
  // No LanguageFile value is written, so the field is empty.
  QCOMPARE(Child<QLineEdit>(&dialog, "txtLangFile")->text(), QString());
  QCOMPARE(dialog.windowTitle(), QString("Setup ..."));
}

void SetupDialogsTest::frameCloseStoresBoxAndSizeButNotPaths() {
  kOs.RegWriteString("Brivel", "ScanDone_SoundFile", "/old/done.wav");
  kOs.RegWriteString("Brivel", "LanguageFile", "Old.ini");
  {
    auto* dialog = new TBVSetup(nullptr);
    // No drive is attached; this exercises the close path without one.
    dialog->SetDevice(nullptr);
    dialog->show();
    Child<QLineEdit>(dialog, "txtScanDone")->setText("/new/done.wav");
    Child<QLineEdit>(dialog, "txtLangFile")->setText("New.ini");
    Child<QCheckBox>(dialog, "chkShowSummaryRpt")->setChecked(false);
    dialog->resize(530, 222);
    // Closing by the frame counts as Rejected, yet it still stores the check box state and the
    // size, but not the edited paths.
    QVERIFY(dialog->close());  // the frame's close box
    QCOMPARE(dialog->result(), int(QDialog::Rejected));
    delete dialog;
  }
  QCOMPARE(RegString("ScanDone_SoundFile"), std::string("/old/done.wav"));
  QCOMPARE(RegString("LanguageFile"), std::string("Old.ini"));
  QCOMPARE(RegInt("ShowSummaryReport"), 0u);
  QCOMPARE(RegInt("BVSetup_WIDTH"), 530u);
  QCOMPARE(RegInt("BVSetup_HEIGHT"), 222u);

  // The stored size comes back as it was: no frame is added on each round.
  TBVSetup again(nullptr);
  again.show();
  QCOMPARE(again.size(), QSize(530, 222));
}

// Each row goes through Save and must come back unchanged, both from the registry readers and in a
// new dialog.
void SetupDialogsTest::saveStoresPathsAsTyped_data() {
  QTest::addColumn<QString>("sound");
  QTest::addColumn<QString>("language");
  QTest::newRow("blanks inside") << "/home/user/My Sounds/scan done.wav"
                                 << "/home/user/lang files/Deutsch.ini";
  QTest::newRow("blanks at the ends kept") << " /x/a.wav " << " Deutsch.ini";
  QTest::newRow("non-ASCII") << QString::fromUtf8("/home/jürgen/Töne/fertig.wav")
                             << QString::fromUtf8("Русский.ini");
  // Paths over 256 bytes must round-trip without being cut.
  QTest::newRow("over 256 bytes") << "/" + QString(400, 's') + ".wav"
                                  << "/" + QString(300, 'l') + "/Deutsch.ini";
  QTest::newRow("empty clears") << "" << "";
}

void SetupDialogsTest::saveStoresPathsAsTyped() {
  QFETCH(QString, sound);
  QFETCH(QString, language);
  // A previous value, so the "empty clears" row shows a real overwrite.
  kOs.RegWriteString("Brivel", "ScanDone_SoundFile", "/previous.wav");
  {
    TBVSetup dialog(nullptr);
    Child<QLineEdit>(&dialog, "txtScanDone")->setText(sound);
    Child<QLineEdit>(&dialog, "txtLangFile")->setText(language);
    Child<QPushButton>(&dialog, "cmdSave")->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
  }
  // The stored form is whatever ui::PathToRegistry makes of the text, compared rather than the raw
  // text, since non-ASCII rows need that conversion.
  QCOMPARE(RegString("ScanDone_SoundFile"), ui::PathToRegistry(sound));
  QCOMPARE(RegString("LanguageFile"), ui::PathToRegistry(language));
  // What the main window reads after a test, and at start-up.
  QCOMPARE(ui::ReadScanDoneSoundFile(), sound);
  QCOMPARE(ui::ReadLanguageFileSetting(), language);
  // Save also ran the close steps.
  QCOMPARE(RegInt("ShowSummaryReport"), 1u);
  // The dialog was never shown or resized, so Save's close steps store the design width 497.
  QCOMPARE(RegInt("BVSetup_WIDTH"), 497u);

  TBVSetup again(nullptr);
  QCOMPARE(Child<QLineEdit>(&again, "txtScanDone")->text(), sound);
  QCOMPARE(Child<QLineEdit>(&again, "txtLangFile")->text(), language);
}

void SetupDialogsTest::longStoredPathsSurviveTheNextSave() {
  // A path stored earlier (by this or an older version) that is longer than 256 bytes
  // must read back whole and must not be replaced by the next Save.
  const std::string sound = "/media/archive/" + std::string(280, 'a') + "/done.wav";
  // Both values exceed 256 bytes, which the dialog must read whole before Save writes them back.
  const std::string language = "/opt/" + std::string(260, 'b') + "/Deutsch.ini";
  kOs.RegWriteString("Brivel", "ScanDone_SoundFile", sound);
  kOs.RegWriteString("Brivel", "LanguageFile", language);
  QCOMPARE(ui::ReadScanDoneSoundFile(), QString::fromStdString(sound));
  {
    TBVSetup dialog(nullptr);
    QCOMPARE(Child<QLineEdit>(&dialog, "txtScanDone")->text().toStdString(), sound);
    QCOMPARE(Child<QLineEdit>(&dialog, "txtLangFile")->text().toStdString(), language);
    Child<QCheckBox>(&dialog, "chkShowSummaryRpt")->setChecked(false);
    // Called directly rather than through the button. The unchecked box, stored as 0 below, proves
    // Save ran.
    dialog.cmdSaveClick();  // nothing else changed
  }
  QCOMPARE(RegString("ScanDone_SoundFile"), sound);
  QCOMPARE(RegString("LanguageFile"), language);
  QCOMPARE(ui::ReadScanDoneSoundFile(), QString::fromStdString(sound));
  QCOMPARE(RegInt("ShowSummaryReport"), 0u);
}

void SetupDialogsTest::soundAndLanguageButtons() {
  kOs.RegWriteString("Brivel", "ScanDone_SoundFile", "/old.wav");
  TBVSetup dialog(nullptr);
  auto* sound = Child<QLineEdit>(&dialog, "txtScanDone");
  auto* language = Child<QLineEdit>(&dialog, "txtLangFile");

  // Answers are consumed in order: nullopt stands for a cancelled dialog, then the two chosen
  // files.
  fakes_->files.answers = {std::nullopt, QString("/home/u/ding.wav"), QString("/home/u/langs/Deutsch.ini")};
  Child<QToolButton>(&dialog, "cmdSelSnd0")->click();  // cancelled
  // A cancelled choice leaves the field as it was.
  QCOMPARE(sound->text(), QString("/old.wav"));
  Child<QToolButton>(&dialog, "cmdSelSnd0")->click();
  QCOMPARE(sound->text(), QString("/home/u/ding.wav"));
  Child<QToolButton>(&dialog, "cmdSelLangFile0")->click();
  QCOMPARE(language->text(), QString("/home/u/langs/Deutsch.ini"));

  // All three opens are recorded, including the cancelled one. Each button passes its own filter
  // and default extension.
  QCOMPARE(fakes_->files.opened.size(), size_t(3));
  QCOMPARE(fakes_->files.opened[0].filter, QString("Wav files (*.wav)|*.WAV"));
  QCOMPARE(fakes_->files.opened[0].defaultExtension, QString("WAV"));
  QCOMPARE(fakes_->files.opened[2].filter, QString("INI files (*.ini)|*.INI"));
  QCOMPARE(fakes_->files.opened[2].defaultExtension, QString("INI"));
  QVERIFY(fakes_->files.saved.empty());

  // The remove button clears only the sound field; the language field keeps its text.
  Child<QToolButton>(&dialog, "cmdRmvSnd0")->click();
  QCOMPARE(sound->text(), QString());
  QCOMPARE(language->text(), QString("/home/u/langs/Deutsch.ini"));  // untouched

  // Nothing reaches the registry before Save.
  QCOMPARE(RegString("ScanDone_SoundFile"), std::string("/old.wav"));
}

// English.ini is read when no LanguageFile is stored. Deutsch.ini leaves grpSound_Caption empty
// and has no grpLanguage entry.
void SetupDialogsTest::setupTakesTextsFromLanguageFile() {
  WriteFile(dir_->filePath("English.ini"),
            "[TBVSetup]\r\nBVSetup_Caption=Setup (en)\r\ngrpSound_Caption=< Sound (en) >\r\n"
            "cmdSave_Caption=Save (en)\r\n");
  WriteFile(dir_->filePath("Deutsch.ini"),
            "[TBVSetup]\r\nBVSetup_Caption=Einstellungen ...\r\ncmdSave_Caption=Speichern\r\n"
            "chkShowSummaryRpt_Caption=Bericht zeigen\r\ngrpSound_Caption=\r\n");

  {
    TBVSetup english(nullptr);  // no "LanguageFile": English.ini only
    QCOMPARE(english.windowTitle(), QString("Setup (en)"));
    // The angle brackets are stripped and the blanks inside them kept.
    QCOMPARE(Child<QGroupBox>(&english, "grpSound")->title(), QString(" Sound (en) "));
  }
  // Chosen in another folder: only its name counts, looked up in the program's folder.
  kOs.RegWriteString("Brivel", "LanguageFile", "/home/u/langs/Deutsch.ini");
  // Only the name Deutsch.ini is used, looked up in the language folder set in init(), not in
  // /home/u/langs.
  TBVSetup dialog(nullptr);
  QCOMPARE(dialog.windowTitle(), QString("Einstellungen ..."));
  QCOMPARE(Child<QPushButton>(&dialog, "cmdSave")->text(), QString("Speichern"));
  QCOMPARE(Child<QCheckBox>(&dialog, "chkShowSummaryRpt")->text(), QString("Bericht zeigen"));
  // Deutsch.ini's empty grpSound_Caption counts as missing, so the English text set before it
  // stays.
  QCOMPARE(Child<QGroupBox>(&dialog, "grpSound")->title(), QString(" Sound (en) "));
  // Neither file names grpLanguage, so the built-in title with its two trailing blanks stays.
  QCOMPARE(Child<QGroupBox>(&dialog, "grpLanguage")->title(), QString(" Language  "));
  QCOMPARE(Child<QLineEdit>(&dialog, "txtLangFile")->text(), QString("/home/u/langs/Deutsch.ini"));
}

void SetupDialogsTest::splashBuiltAsDesigned() {
  const platform::FileVersion version{3, 4, 5, 6};
  platform::SetFileVersionForTesting(&version);
  {
    TSplash splash(nullptr);
    // With no English.ini yet, the built-in text shows.
    QCOMPARE(Child<QLabel>(&splash, "Label2")->text(), QString("For Linux"));
  }
  // A language file may say it otherwise, but leaves the version, the picture and the
  // caption alone.
  WriteFile(dir_->filePath("English.ini"),
            "[TSplash]\r\nLabel2_Caption=Unter Linux\r\nlblVer_Caption=x\r\n"
            "Image1_Caption=x\r\nSplash_Caption=x\r\n");
  // Entries for lblVer, Image1 and the caption are present but ignored, as the checks below show.
  TSplash splash(nullptr);
  QCOMPARE(Child<QLabel>(&splash, "Label2")->text(), QString("Unter Linux"));
  QCOMPARE(Child<QLabel>(&splash, "lblVer")->text(), QString("3.4.5"));
  QCOMPARE(splash.windowTitle(), QString("Splash"));
  // The client area as drawn, 399 by 270, under a 400 by 270 picture.
  QCOMPARE(splash.size(), QSize(399, 270));
  // Equal minimum and maximum sizes make the window fixed.
  QCOMPARE(splash.minimumSize(), splash.maximumSize());
  QVERIFY(splash.windowFlags() & Qt::FramelessWindowHint);
  QVERIFY(splash.windowFlags() & Qt::WindowStaysOnTopHint);
  QVERIFY(!Child<QLabel>(&splash, "Image1")->pixmap().isNull());
  QCOMPARE(Child<QLabel>(&splash, "Image1")->pixmap().size(), QSize(400, 270));
  // The timer repeats every 2000 ms and is not started by the constructor; whoever shows the
  // splash starts it.
  QCOMPARE(splash.Timer1->interval(), 2000);
  QVERIFY(!splash.Timer1->isActive());
  QVERIFY(!splash.Timer1->isSingleShot());
}

void SetupDialogsTest::splashHidesOnItsTimer() {
  QWidget owner;
  // Parented to owner so it is freed with it. The QPointer would turn null if the splash deleted
  // itself, which the check after the timer relies on.
  QPointer<TSplash> splash = new TSplash(&owner);
  splash->show();
  QVERIFY(splash->isVisible());
  QCoreApplication::processEvents();
  QVERIFY(splash->isVisible());  // nothing hides it before the timer runs
  splash->Timer1->start();
  // Without a time limit, a timer that never fires shows as a hang.
  RunUntil([&] { return !splash->isVisible(); });
  QVERIFY(splash);  // hidden, not freed
  // Hiding on the timer opens no link.
  QVERIFY(fakes_->opener.opened.isEmpty());
}

void SetupDialogsTest::splashClosesOnClicks() {
  // A click on any of the four labels closes the splash, with the label name as the failure
  // message.
  for (const char* name : {"Image1", "Label1", "Label2", "lblVer"}) {
    TSplash splash(nullptr);
    splash.show();
    QLabel* target = Child<QLabel>(&splash, name);
    QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(2, 2));
    QVERIFY2(!splash.isVisible(), name);
  }
  // The mail link opens a new message and leaves the window up.
  TSplash splash(nullptr);
  splash.show();
  auto* mail = Child<ui::LinkLabel>(&splash, "lnkMail");
  QTest::mouseClick(mail, Qt::LeftButton, {}, QPoint(2, 2));
  QVERIFY(splash.isVisible());
  // The mail link asks the opener for exactly one mailto address and does not close the window.
  QCOMPARE(fakes_->opener.opened.size(), 1);
  QVERIFY(fakes_->opener.opened[0].startsWith("mailto:"));
}

// Shown through exec, as an about box, so Timer1 is not started and only a click may close it.
void SetupDialogsTest::aboutBoxStaysUntilClicked() {
  TSplash about(nullptr);
  int clicks = 0;
  bool timerRanDuringModal = false;
  // While the modal loop runs, let many rounds of window messages pass, then click.
  QTimer poke;
  // A zero interval fires once per pass of the event loop, which keeps running inside exec.
  poke.setInterval(0);
  connect(&poke, &QTimer::timeout, [&] {
    if (!about.isVisible()) return;
    timerRanDuringModal = timerRanDuringModal || about.Timer1->isActive();
    // Once the click hides the box, later ticks return early, so clicks stays exactly 50.
    if (++clicks == 50) QTest::mouseClick(Child<QLabel>(&about, "Image1"), Qt::LeftButton, {}, QPoint(5, 5));
  });
  poke.start();
  about.exec();
  poke.stop();
  QCOMPARE(clicks, 50);
  // Timer1 never became active during the modal loop, so the about box cannot close on its own.
  QVERIFY(!timerRanDuringModal);
  QVERIFY(!about.isVisible());
}

void SetupDialogsTest::thanksLinksAndTexts() {
  WriteFile(dir_->filePath("English.ini"), "[TThanks]\r\nThanks_Caption=Many thanks (en)\r\n");
  WriteFile(dir_->filePath("Deutsch.ini"),
            "[TThanks]\r\nThanks_Caption=Vielen Dank an ...\r\nlblThankYou_Caption=Danke !\r\n"
            "cmdOK_Caption=<OK>\r\nlnkSite0_Caption=Qt\r\n");
  {
    TThanks english(nullptr);
    QCOMPARE(english.windowTitle(), QString("Many thanks (en)"));
  }
  kOs.RegWriteString("Brivel", "LanguageFile", "Deutsch.ini");
  TThanks thanks(nullptr);
  QCOMPARE(thanks.windowTitle(), QString("Vielen Dank an ..."));
  QCOMPARE(Child<QLabel>(&thanks, "lblThankYou")->text(), QString("Danke !"));
  QCOMPARE(Child<QPushButton>(&thanks, "cmdOK")->text(), QString("OK"));

  const auto links = thanks.findChildren<ui::LinkLabel*>();
  // findChildren returns the links in creation order, which the index-by-index comparison with the
  // opener's record relies on.
  QCOMPARE(links.size(), 6);
  QCOMPARE(links[0]->text(), QString("Qt"));
  thanks.show();
  for (ui::LinkLabel* link : links) {
    QVERIFY(link->target().startsWith("https://"));
    QTest::mouseClick(link, Qt::LeftButton, {}, QPoint(2, 2));
  }
  QCOMPARE(fakes_->opener.opened.size(), 6);
  // Each click hands the opener exactly that link's target, in the same order.
  for (int i = 0; i < 6; ++i) QCOMPARE(fakes_->opener.opened[i], links[i]->target());
  // A link with no caption entry shows its target address.
  QCOMPARE(links[1]->text(), links[1]->target());  // each shows its address

  // OK accepts the dialog and hides it.
  Child<QPushButton>(&thanks, "cmdOK")->click();
  QCOMPARE(thanks.result(), int(QDialog::Accepted));
  QVERIFY(!thanks.isVisible());
}

QTEST_MAIN(SetupDialogsTest)
#include "test_setup_dialogs.moc"
