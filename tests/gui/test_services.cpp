// The desktop services' own logic: filters, colours, installing doubles, fonts, and
// the registry settings helpers.
#include <QAbstractButton>
#include <QApplication>
#include <QFontDatabase>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <QFontInfo>
#include <QDir>
#include <QTemporaryDir>
#include <QUrl>
#include <QTest>

#include "drive/OSInfo.h"
#include "ui/FakeServices.h"
#include "ui/Fonts.h"
#include "ui/Settings.h"
#include "platform/Registry.h"
#include "platform/UiHooks.h"

// Checks the ui helpers between the program and the desktop. These cover translating
// pipe-separated Windows filter strings to Qt's form, URLs for opening targets, BGR colour
// packing, and the swappable Services table with its fakes. They also cover message-box placement
// and styling, the form font choice, registry string reads, and path splitting. Services are
// reached through ui::Current(); FakeServices::Install and ScopedServices replace entries for a
// scope and restore the earlier ones when it ends. The registry test points platform::registry at
// a file in a temporary folder and resets it to "" afterwards.
class ServicesTest : public QObject {
  Q_OBJECT
 private slots:
  void windowsFilters_data();
  void windowsFilters();
  void colours();
  void desktopTargets_data();
  void desktopTargets();
  void doublesReplaceAndRestore();
  void messageBoxesCentredWithBoldMessage_data();
  void messageBoxesCentredWithBoldMessage();
  void fontFallsBackWithoutTahoma();
  void fontUsesTahomaFile();
  void readLocalMachineString();
  void fileNamePart_data();
  void fileNamePart();
};

// Each pattern after the pipe is followed by its other-case twin, and the description's own
// parenthesis is replaced by that list (or one is added). The extension column is non-empty only
// for a single plain "*.ext" pattern. Wildcards inside the extension, two points, or "*.*" give
// none.
void ServicesTest::windowsFilters_data() {
  QTest::addColumn<QString>("windows");
  QTest::addColumn<QString>("qt");
  // What a save dialog appends to a name typed without one, under the first filter.
  QTest::addColumn<QString>("extension");
  QTest::newRow("wav") << "Wav files (*.wav)|*.WAV" << "Wav files (*.WAV *.wav)" << "WAV";
  QTest::newRow("ini") << "INI files (*.ini)|*.INI" << "INI files (*.INI *.ini)" << "INI";
  QTest::newRow("two pairs, several patterns")
      << "Pictures|*.png;*.BMP|All files (*.*)|*.*"
      << "Pictures (*.png *.PNG *.BMP *.bmp);;All files (*)" << "png";
  // "*.*" becomes the single pattern "*", from which no extension follows.
  QTest::newRow("every file") << "All files (*.*)|*.*" << "All files (*)" << "";
  QTest::newRow("pattern of several extensions") << "Pictures|*.b?p" << "Pictures (*.b?p *.B?P)"
                                                 << "";
  QTest::newRow("name with two points") << "Archives|*.tar.gz" << "Archives (*.tar.gz *.TAR.GZ)"
                                        << "";
  // A description with no pattern after it is dropped rather than shown with an empty list.
  QTest::newRow("description without pattern dropped") << "Lonely" << "" << "";
  QTest::newRow("empty") << "" << "" << "";
}

void ServicesTest::windowsFilters() {
  QFETCH(QString, windows);
  QFETCH(QString, qt);
  QFETCH(QString, extension);
  QCOMPARE(ui::QtFilterFromWindows(windows), qt);
  // Only the first ";;"-separated filter is passed, as a save dialog applies the first one.
  QCOMPARE(ui::FilterExtension(qt.section(QStringLiteral(";;"), 0, 0)), extension);
}

// http, https and mailto targets pass through unchanged. Anything else, including another scheme
// or text with shell characters, becomes a local-file URL under the current folder.
void ServicesTest::desktopTargets_data() {
  QTest::addColumn<QString>("target");
  QTest::addColumn<QString>("url");
  const QString here = QDir::currentPath();
  QTest::newRow("web site") << "https://www.qt.io/" << "https://www.qt.io/";
  QTest::newRow("plain http") << "http://example.org/a?b=c" << "http://example.org/a?b=c";
  QTest::newRow("mail") << "mailto:someone@example.org" << "mailto:someone@example.org";
  QTest::newRow("summary report in the current folder")
      << "Result.txt" << QUrl::fromLocalFile(here + "/Result.txt").toString();
  // The expected string keeps the blanks unencoded, matching QUrl::toString's output for this
  // path.
  QTest::newRow("absolute file with blanks")
      << "/home/u/My Results/Result.txt" << "file:///home/u/My Results/Result.txt";
  QTest::newRow("other scheme is a file name")
      << "javascript:alert(1)" << QUrl::fromLocalFile(here + "/javascript:alert(1)").toString();
  QTest::newRow("shell text is a file name")
      << "a.txt; rm -rf ~" << QUrl::fromLocalFile(here + "/a.txt; rm -rf ~").toString();
}

void ServicesTest::desktopTargets() {
  QFETCH(QString, target);
  QFETCH(QString, url);
  QCOMPARE(ui::DesktopUrlFor(target).toString(), url);
}

void ServicesTest::colours() {
  // 0x00BBGGRR: red in the low byte.
  QCOMPARE(ui::BgrFromRgb(0x12, 0x34, 0x56), 0x00563412u);
  // 0x12, 0x34, 0x56 pack as 0x00563412, so red sits in the low byte and blue in the third.
  int r = 0, g = 0, b = 0;
  ui::RgbFromBgr(0xFF0000u, &r, &g, &b);  // the performance line's blue
  QCOMPARE(r, 0);
  QCOMPARE(g, 0);
  QCOMPARE(b, 255);
  ui::RgbFromBgr(0xAB000080u, &r, &g, &b);  // the top byte is ignored
  QCOMPARE(r, 0x80);
  QCOMPARE(b, 0);
}

void ServicesTest::doublesReplaceAndRestore() {
  // Copied before any install, so the restored pointers can be compared at the end.
  const ui::Services real = ui::Current();
  {
    ui::FakeServices fakes;
    // installed holds the replacement for the block's lifetime; leaving the block restores real,
    // as checked after it.
    auto installed = fakes.Install();
    // The queued answer is consumed by the next message. ShowError, which comes after the queue is
    // used, reports kOk.
    fakes.messages.answers.push_back(ui::MessageResult::kCancel);
    QCOMPARE(ui::ShowWarning(nullptr, "careful", ui::MessageButtons::kOkCancel),
             ui::MessageResult::kCancel);
    QCOMPARE(ui::ShowError(nullptr, "bad"), ui::MessageResult::kOk);
    QCOMPARE(fakes.messages.calls.size(), size_t(2));
    QCOMPARE(fakes.messages.calls[0].kind, ui::MessageKind::kWarning);
    QCOMPARE(fakes.messages.calls[1].text, QString("bad"));
    {
      // A nested set replaces only what it names.
      ui::FakeSoundPlayer other;
      // The designated initializer sets only sound. The null entries leave the outer fakes in
      // place, which is why messages still points at fakes.messages.
      ui::ScopedServices inner(ui::Services{.sound = &other});
      ui::Current().sound->Play("/x.wav");
      QCOMPARE(other.played, QStringList{"/x.wav"});
      QCOMPARE(ui::Current().messages, &fakes.messages);
    }
    QCOMPARE(ui::Current().sound, &fakes.sound);
  }
  QCOMPARE(ui::Current().messages, real.messages);
  QCOMPARE(ui::Current().sound, real.sound);
  // Every entry of the real table is non-null, so code using Current() outside any fake never sees
  // a null service.
  QVERIFY(real.messages && real.files && real.colours && real.input && real.clipboard &&
          real.opener && real.sound);
}

namespace {

// What a message box looked like when it showed.
struct SeenBox {
  // frame is the box's outer rectangle and screen the available area of its screen, so the test
  // can compare centres.
  QRect frame;
  QRect screen;
  bool bold = false;
  QColor colour;
  QString text;
};

// Looks at the next message box once it is up, then presses its OK button.
void InspectNextBox(SeenBox* seen) {
  // The timer has no parent and deletes itself with deleteLater once it finds the box. It polls
  // every 10 ms because the box's exec blocks the test until OK is pressed.
  auto* timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, [timer, seen] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // Until a visible QMessageBox is the active modal widget, each tick does nothing and waits for
    // the next.
    if (!box || !box->isVisible()) return;
    timer->stop();
    timer->deleteLater();
    seen->frame = box->frameGeometry();
    seen->screen = box->screen()->availableGeometry();
    // If the label with this object name is not found, bold, colour and text keep their defaults,
    // and the test's checks on them fail.
    if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
      seen->bold = label->font().bold();
      seen->colour = label->palette().color(QPalette::WindowText);
      seen->text = label->text();
    }
    // Pressing OK ends the modal loop, so the Show call or system box returns to the test.
    box->button(QMessageBox::Ok)->click();
  });
  timer->start(10);
}

}  // namespace

// An empty QRect means no owner window. systemBox sends the text through the platform hook path
// instead of ui::Current().
void ServicesTest::messageBoxesCentredWithBoldMessage_data() {
  QTest::addColumn<QRect>("owner");  // empty: no owner window
  QTest::addColumn<bool>("systemBox");
  QTest::addColumn<bool>("maroon");
  QTest::newRow("no owner, as the no-drive box before the window") << QRect() << false << false;
  QTest::newRow("owner in the top-left corner") << QRect(0, 0, 300, 200) << false << false;
  // 0x000080 is BGR with red in the low byte, so the maroon rows expect QColor(0x80, 0, 0).
  QTest::newRow("owner at the bottom right, maroon text")
      << QRect(500, 400, 300, 200) << false << true;
  QTest::newRow("a system box of the drive layer") << QRect() << true << false;
}

void ServicesTest::messageBoxesCentredWithBoldMessage() {
  QFETCH(QRect, owner);
  QFETCH(bool, systemBox);
  QFETCH(bool, maroon);
  QWidget window;
  if (!owner.isEmpty()) {
    window.setGeometry(owner);
    window.show();
  }
  if (maroon) ui::SetMessageTextColour(0x000080);
  const QString text = QStringLiteral("No Drive Detected!\n\nPlease verify the connections.");
  SeenBox seen;
  // Armed before the call because the call blocks until the inspector presses OK.
  InspectNextBox(&seen);
  if (systemBox) {
    ui::InstallPlatformHooks();
    platform::ShowSystemMessageBox(text.toStdString(), "ASPI");
    // Both handlers are cleared after the system box so later code no longer routes platform boxes
    // through the ui hooks.
    platform::SetMessageBoxHandler({});
    platform::SetProcessMessagesHandler({});
  } else {
    QCOMPARE(ui::Current().messages->Show(owner.isEmpty() ? nullptr : &window,
                                          ui::MessageKind::kError, text, ui::MessageButtons::kOk),
             ui::MessageResult::kOk);
  }
  // Reset so later boxes in this run use the default text colour.
  ui::SetMessageTextColour(std::nullopt);

  QCOMPARE(seen.text, text);
  QVERIFY(seen.bold);
  QCOMPARE(seen.colour == QColor(0x80, 0, 0), maroon);
  // In every row, with or without an owner, the box is centred on the screen's available area. One
  // pixel of Manhattan offset allows for rounding of odd sizes.
  const QPoint offset = seen.frame.center() - seen.screen.center();
  QVERIFY2(offset.manhattanLength() <= 1,
           qPrintable(QStringLiteral("box centre %1,%2 is off the screen's centre by %3,%4")
                          .arg(seen.frame.center().x())
                          .arg(seen.frame.center().y())
                          .arg(offset.x())
                          .arg(offset.y())));
}

// Skipped when Tahoma is installed, since the fallback could not be observed then.
void ServicesTest::fontFallsBackWithoutTahoma() {
  if (QFontDatabase::families().contains("Tahoma", Qt::CaseInsensitive))
    QSKIP("Tahoma is installed system-wide");
  // Given only a path that does not exist, the choice must be an installed family or the general
  // system font. FormFont applies kFormFontPixels whatever the family.
  const QString family = ui::ChooseFormFontFamily({"/nonexistent/tahoma.ttf"});
  QVERIFY(!family.isEmpty());
  QVERIFY(family != "Tahoma");
  QVERIFY(QFontDatabase::families().contains(family) ||
          family == QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
  QCOMPARE(ui::FormFont(family).pixelSize(), ui::kFormFontPixels);
}

void ServicesTest::fontUsesTahomaFile() {
  const QStringList files = ui::TahomaFontFiles();
  // The first listed file decides whether the font package is present.
  if (!QFile::exists(files.front())) QSKIP("fonts-wine is not installed");
  QCOMPARE(ui::ChooseFormFontFamily(files), QString("Tahoma"));
  // QFontInfo reports the font actually resolved, so this checks that Tahoma was loaded, not just
  // named.
  QFontInfo info(ui::FormFont("Tahoma"));
  QCOMPARE(info.family(), QString("Tahoma"));
}

void ServicesTest::readLocalMachineString() {
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  platform::registry::SetRegistryFile(dir.filePath("registry").toStdString());
  OSInfo os;
  // Nothing stored yet, so the read gives an empty string.
  QCOMPARE(ui::ReadLocalMachineString("\\SOFTWARE\\Brivel", "LanguageFile"), std::string());

  // Over 300 characters, so the read must not stop at a fixed buffer size.
  const std::string longPath = "/home/user/" + std::string(300, 'l') + "/Deutsch.ini";
  QVERIFY(os.RegWriteString("Brivel", "LanguageFile", longPath));
  QCOMPARE(ui::ReadLocalMachineString("\\SOFTWARE\\Brivel", "LanguageFile"), longPath);
  // Leading and trailing backslashes of the key path and the case of the value name do not change
  // the result.
  QCOMPARE(ui::ReadLocalMachineString("SOFTWARE\\Brivel\\", "languagefile"), longPath);
  QCOMPARE(ui::ReadLanguageFileSetting(), QString::fromStdString(longPath));

  // A value stored with its terminating zero reads up to the zero.
  const char withZero[] = "Deutsch.ini\0junk";
  // sizeof withZero is 17: "Deutsch.ini" (11), the explicit zero, "junk" (4), and the terminator,
  // all stored as a string value.
  QVERIFY(platform::registry::SetValue("SOFTWARE\\Brivel\\", "LanguageFile",
                                       platform::registry::kString, withZero, sizeof withZero));
  QCOMPARE(ui::ReadLocalMachineString("\\SOFTWARE\\Brivel", "LanguageFile"), std::string("Deutsch.ini"));

  // A value that is not a string reads as empty, as does a missing key.
  QVERIFY(os.RegWriteInt("Brivel", "LanguageFile", 7));
  // RegWriteInt replaced the string with a number, which reads as empty.
  QCOMPARE(ui::ReadLocalMachineString("\\SOFTWARE\\Brivel", "LanguageFile"), std::string());
  QCOMPARE(ui::ReadLocalMachineString("\\SOFTWARE\\Other", "LanguageFile"), std::string());

  // Reset so later code does not use a registry file inside the deleted temporary folder.
  platform::registry::SetRegistryFile("");
}

// FileNamePart splits at the last "/" or "\", whichever comes later; a trailing separator leaves
// an empty name.
void ServicesTest::fileNamePart_data() {
  QTest::addColumn<QString>("path");
  QTest::addColumn<QString>("name");
  QTest::newRow("plain") << "a.ini" << "a.ini";
  QTest::newRow("unix") << "/x/y/a.ini" << "a.ini";
  QTest::newRow("windows") << "C:\\x\\a.ini" << "a.ini";
  QTest::newRow("mixed, last separator wins") << "C:\\x/y\\a.ini" << "a.ini";
  QTest::newRow("trailing separator") << "/x/" << "";
  QTest::newRow("empty") << "" << "";
}

void ServicesTest::fileNamePart() {
  QFETCH(QString, path);
  QFETCH(QString, name);
  QCOMPARE(ui::FileNamePart(path), name);
}

// QTEST_MAIN creates a full QApplication, which the shown windows and message boxes need.
QTEST_MAIN(ServicesTest)
#include "test_services.moc"
