// The two appliers on a small widget tree, layering files, and where files are found.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/LanguageAppliers.h"
#include "ui/LanguageFile.h"
#include "ui/LinkLabel.h"
#include "ui/Settings.h"
#include "platform/System.h"

namespace {

// A main window in small: a main menu, a chart pop-up menu, a timer, a splitter, a tab
// widget, a combo box, a group with a check box, labels, a link and a button.
struct Tree {
  QMainWindow window;
  QMenu* mainMenu;
  QAction* mainItem;
  QMenu* popup;
  QAction* popupItem;
  QTimer* timer;
  QSplitter* splitter;
  QTabWidget* tabs;
  QComboBox* combo;
  QGroupBox* group;
  QCheckBox* check;
  QLabel* label;
  ui::LinkLabel* link;
  QPushButton* button;

  // Every object gets a name because the language keys are built from object names plus a suffix
  // such as _Caption, _Tabs[i] or _Items[i]; the timer, pop-up menu and splitter are there so
  // tests can check they are skipped.
  Tree() {
    window.setObjectName("frmMain");
    window.setWindowTitle("Brivel v2.0.1");
    mainMenu = window.menuBar()->addMenu("&Tools");
    mainMenu->setObjectName("File1");
    mainItem = mainMenu->addAction("&Bit Setting");
    mainItem->setObjectName("cmdBitSetting");
    QMenu* sub = mainMenu->addMenu("More");
    sub->setObjectName("mnuMore");
    sub->addAction("Deep")->setObjectName("cmdDeep");
    // Owned by the window but put in no menu bar, this is the chart pop-up menu whose texts
    // skipsTimersPopupsSplittersAndHints expects to stay untouched.
    popup = new QMenu(&window);
    popup->setObjectName("mnuPopC10");
    popup->setTitle("Chart");
    popupItem = popup->addAction("Set title");
    popupItem->setObjectName("cmdSetTitle");
    timer = new QTimer(&window);
    timer->setObjectName("tmrCheckDisc");

    auto* central = new QWidget(&window);
    window.setCentralWidget(central);
    auto* layout = new QVBoxLayout(central);
    splitter = new QSplitter(central);
    splitter->setObjectName("splMain");
    layout->addWidget(splitter);
    tabs = new QTabWidget(central);
    tabs->setObjectName("pgFun");
    tabs->addTab(new QWidget, "BLER");
    tabs->addTab(new QWidget, "ATER/ADER");
    tabs->addTab(new QWidget, "Performance");
    layout->addWidget(tabs);
    combo = new QComboBox(central);
    combo->setObjectName("cboSpeed0");
    combo->addItems({"Max", "4x", "8x"});
    layout->addWidget(combo);
    // The design title has a blank at each end; controlTexts expects the translation "< Bereich >"
    // to come out as " Bereich ".
    group = new QGroupBox(" Test Range ", central);
    group->setObjectName("grpRange0");
    check = new QCheckBox("Remove the spike", group);
    check->setObjectName("chkRmvSP0");
    check->setToolTip("Auto remove the spike");
    layout->addWidget(group);
    label = new QLabel("Speed", central);
    label->setObjectName("lblSpeed0");
    layout->addWidget(label);
    // The link has both a caption and a target; controlTexts expects only the caption to change.
    link = new ui::LinkLabel("https://example.org/", "https://example.org/", central);
    link->setObjectName("lnkSite0");
    layout->addWidget(link);
    button = new QPushButton("Check Size", central);
    button->setObjectName("cmdChkDiscSize0");
    layout->addWidget(button);
  }
};

// A fixture the parser rejects stops the whole run with qFatal rather than failing one test.
ui::LanguageFile Parse(const QByteArray& text) {
  ui::LanguageFile file;
  if (!file.Parse(text.toStdString())) qFatal("fixture rejected");
  return file;
}

// QVERIFY and QCOMPARE return from this helper only, so a failed write is recorded as a failure
// while the calling test carries on.
void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly));
  QCOMPARE(f.write(bytes), bytes.size());
}

}  // namespace

class LanguageAppliersTest : public QObject {
  Q_OBJECT
 private slots:
  void init();
  void cleanup();
  void controlTexts();
  void skipsTimersPopupsSplittersAndHints();
  void captionOnlyWhenAsked();
  void fontKeys();
  void badKeysChangeNothing();
  void secondFileLaysOverEnglish();
  void messageTexts();
  void fileNamePartInProgramFolder_data();
  void fileNamePartInProgramFolder();
  void programFolderByDefault();
  void collectedTextsReadBackExactly();

 private:
  // Made in init and deleted in cleanup, so each test starts with an empty language folder.
  QTemporaryDir* dir_ = nullptr;
};

void LanguageAppliersTest::init() {
  dir_ = new QTemporaryDir;
  QVERIFY(dir_->isValid());
  // Until cleanup clears the override, language files are looked up in this folder.
  ui::SetLanguageFolderForTesting(dir_->path());
}

void LanguageAppliersTest::cleanup() {
  // An empty path sends lookups back to the program folder, as programFolderByDefault shows.
  ui::SetLanguageFolderForTesting(QString());
  delete dir_;
  dir_ = nullptr;
}

void LanguageAppliersTest::controlTexts() {
  Tree t;
  // Keys are read from the [TfrmMain] section and start with the object name; false leaves the
  // window's own caption alone, as captionOnlyWhenAsked shows.
  ui::ApplyFormTexts(Parse("[TfrmMain]\n"
                           "File1_Caption=&Werkzeuge\n"
                           "cmdBitSetting_Caption=&Bit-Einstellung\n"
                           "mnuMore_Caption=Mehr\n"
                           "cmdDeep_Caption=Tief\n"
                           "pgFun_Tabs[1]=ATER/ADER-Test\n"
                           "pgFun_Tabs[2]=Leistung\n"
                           "cboSpeed0_Items[0]=Maximal\n"
                           "grpRange0_Caption=< Bereich >\n"
                           "chkRmvSP0_Caption=Spitze entfernen\n"
                           "lblSpeed0_Caption=Tempo\n"
                           "lnkSite0_Caption=Beispiel\n"
                           "cmdChkDiscSize0_Caption=Gr\xC3\xB6\xC3\x9F" "e\n"),
                     &t.window, "TfrmMain", "frmMain", false);
  QCOMPARE(t.mainMenu->title(), QString("&Werkzeuge"));
  QCOMPARE(t.mainItem->text(), QString("&Bit-Einstellung"));
  QCOMPARE(t.window.findChild<QMenu*>("mnuMore")->title(), QString("Mehr"));
  QCOMPARE(t.window.findChild<QAction*>("cmdDeep")->text(), QString("Tief"));
  // Tab 0 has no key and keeps its design text; indexes count from zero.
  QCOMPARE(t.tabs->tabText(0), QString("BLER"));
  QCOMPARE(t.tabs->tabText(1), QString("ATER/ADER-Test"));
  QCOMPARE(t.tabs->tabText(2), QString("Leistung"));
  QCOMPARE(t.combo->itemText(0), QString("Maximal"));
  QCOMPARE(t.combo->itemText(1), QString("4x"));
  QCOMPARE(t.group->title(), QString(" Bereich "));
  QCOMPARE(t.check->text(), QString("Spitze entfernen"));
  QCOMPARE(t.label->text(), QString("Tempo"));
  QCOMPARE(t.link->caption(), QString("Beispiel"));
  QCOMPARE(t.link->target(), QString("https://example.org/"));
  // The file's UTF-8 bytes read back as this text; the literal above is split before "e" because e
  // is a hex digit and would otherwise extend the last \x escape.
  QCOMPARE(t.button->text(), QString::fromUtf8("Größe"));
}

void LanguageAppliersTest::skipsTimersPopupsSplittersAndHints() {
  Tree t;
  t.popup->setTitle("Chart");
  ui::ApplyFormTexts(Parse("[TfrmMain]\n"
                           "mnuPopC10_Caption=Diagramm\n"
                           "cmdSetTitle_Caption=Titel setzen\n"
                           "chkRmvSP0_Hint=Hinweis\n"
                           "tmrCheckDisc_Caption=x\n"
                           "splMain_Caption=x\n"),
                     &t.window, "TfrmMain", "frmMain", false);
  // The pop-up menu, its item, the hint and the keys for the timer and splitter are all ignored.
  QCOMPARE(t.popup->title(), QString("Chart"));
  QCOMPARE(t.popupItem->text(), QString("Set title"));
  QCOMPARE(t.check->toolTip(), QString("Auto remove the spike"));
  QCOMPARE(t.timer->interval(), 0);  // untouched; nothing to set on it

  // CollectFormTexts gathers keys from the same tree and must yield none for these objects, nor
  // for Qt's internal children named qt_.
  const auto keys = ui::CollectFormTexts(&t.window, "frmMain", false);
  for (const auto& [key, text] : keys) {
    // rfind(prefix, 0) is a starts-with test: for "tmrCheckDisc_Caption", rfind("tmr", 0) is 0,
    // and the check fails.
    QVERIFY2(key.rfind("mnuPopC10", 0) != 0 && key.rfind("cmdSetTitle", 0) != 0 &&
                 key.rfind("tmr", 0) != 0 && key.rfind("spl", 0) != 0 &&
                 key.rfind("qt_", 0) != 0,
             key.c_str());
  }
}

void LanguageAppliersTest::captionOnlyWhenAsked() {
  const ui::LanguageFile file = Parse("[TfrmMain]\nfrmMain_Caption=Translated\n");
  Tree main;
  ui::ApplyFormTexts(file, &main.window, "TfrmMain", "frmMain", false);
  // With false the frmMain_Caption key is ignored and the design title stays.
  QCOMPARE(main.window.windowTitle(), QString("Brivel v2.0.1"));

  Tree other;
  // With true the same key sets the window title.
  ui::ApplyFormTexts(file, &other.window, "TfrmMain", "frmMain", true);
  QCOMPARE(other.window.windowTitle(), QString("Translated"));

  // The caption key uses the form object's name, not the class name.
  Tree byClass;
  ui::ApplyFormTexts(Parse("[TfrmMain]\nTfrmMain_Caption=Wrong\n"), &byClass.window, "TfrmMain",
                     "frmMain", true);
  QCOMPARE(byClass.window.windowTitle(), QString("Brivel v2.0.1"));
}

void LanguageAppliersTest::fontKeys() {
  struct Case {
    const char* name;
    QByteArray file;
    QString family;  // empty: the design family stays
    int pixels;
  };
  const Case cases[] = {
      {"name and size", "[TfrmMain]\nfrmMain_FontName=Serif Test\nfrmMain_FontSize=9\n",
       "Serif Test", 12},
      {"empty name and size 0 keep", "[TfrmMain]\nfrmMain_FontName=\nfrmMain_FontSize=0\n", "", 11},
      {"charset alone changes no font", "[TfrmMain]\nfrmMain_FontCharset=204\n", "", 11},
      {"absurd size ignored", "[TfrmMain]\nfrmMain_FontSize=100000\n", "", 11},
      {"keys of the class name do not count", "[TfrmMain]\nTfrmMain_FontSize=20\n", "", 11},
  };
  for (const Case& c : cases) {
    Tree t;
    // An 11-pixel design font, so every case that must change nothing expects 11.
    QFont design("Design Family");
    design.setPixelSize(11);
    t.window.setFont(design);
    ui::ApplyFormTexts(Parse(c.file), &t.window, "TfrmMain", "frmMain", false);
    QCOMPARE(t.window.font().family(), c.family.isEmpty() ? QString("Design Family") : c.family);
    // QVERIFY2 names the case, since the loop runs every case within one test.
    QVERIFY2(t.window.font().pixelSize() == c.pixels, c.name);
    // Children follow the form's font.
    QCOMPARE(t.button->font().family(), t.window.font().family());
  }
}

void LanguageAppliersTest::badKeysChangeNothing() {
  Tree t;
  // Index 3 is past the three items, -1 is negative, 99 is past the tabs, one control does not
  // exist, a label has no item list, one caption is empty, and one key lies in another section;
  // the counts stay 3, so nothing is added either.
  ui::ApplyFormTexts(Parse("[TfrmMain]\n"
                           "cboSpeed0_Items[3]=beyond\n"
                           "cboSpeed0_Items[-1]=negative\n"
                           "pgFun_Tabs[99]=beyond\n"
                           "noSuchControl_Caption=x\n"
                           "lblSpeed0_Items[0]=wrong list\n"
                           "lblSpeed0_Caption=\n"
                           "[TOther]\n"
                           "cmdChkDiscSize0_Caption=other window\n"),
                     &t.window, "TfrmMain", "frmMain", false);
  QCOMPARE(t.combo->count(), 3);
  QCOMPARE(t.combo->itemText(2), QString("8x"));
  QCOMPARE(t.tabs->count(), 3);
  QCOMPARE(t.label->text(), QString("Speed"));
  QCOMPARE(t.button->text(), QString("Check Size"));
}

void LanguageAppliersTest::secondFileLaysOverEnglish() {
  // English.ini is the base layer; Deutsch.ini overrides some keys and leaves others empty, which
  // fall back to the English texts.
  WriteFile(dir_->filePath("English.ini"),
            "[TfrmMain]\r\nlblSpeed0_Caption=Speed (en)\r\ncmdChkDiscSize0_Caption=Size (en)\r\n"
            "Str0=No drive (en)\r\nStr1=Second (en)\r\n");
  WriteFile(dir_->filePath("Deutsch.ini"),
            "[TfrmMain]\r\nlblSpeed0_Caption=Tempo\r\ncmdChkDiscSize0_Caption=\r\n"
            "Str0=Kein Laufwerk\r\nStr1=\r\n");
  WriteFile(dir_->filePath("Third.ini"), "[TfrmMain]\r\nchkRmvSP0_Caption=Third\r\n");

  Tree t;
  // Making the FormLanguage applies English.ini at once, as the checks just below show.
  ui::FormLanguage smlFrm(&t.window, "TfrmMain", "frmMain", false);
  // The built-in texts are Str0, Str1 and Str2 by position; they answer when no file has the key.
  ui::MessageLanguage smlMsg("TfrmMain", "frmMain", {"No Drive Detected!", "Please verify", "Switching driver"});
  QCOMPARE(smlFrm.FileName(), QString("English.ini"));
  QCOMPARE(t.label->text(), QString("Speed (en)"));
  QCOMPARE(smlMsg.Text("Str0"), QString("No drive (en)"));

  // Only the file name part is kept, from a POSIX or Windows path alike, and it is looked up in
  // the language folder.
  smlFrm.SetFileName("/some/other/folder/Deutsch.ini");
  smlMsg.SetFileName("C:\\Program Files\\Brivel\\Deutsch.ini");
  QCOMPARE(smlFrm.FileName(), QString("Deutsch.ini"));
  QCOMPARE(smlMsg.FileName(), QString("Deutsch.ini"));
  QCOMPARE(t.label->text(), QString("Tempo"));
  QCOMPARE(t.button->text(), QString("Size (en)"));  // empty in the second file
  QCOMPARE(smlMsg.Text("Str0"), QString("Kein Laufwerk"));
  // Str1 is empty in Deutsch.ini, so the English text stays.
  QCOMPARE(smlMsg.Text("Str1"), QString("Second (en)"));
  QCOMPARE(smlMsg.Text("Str2"), QString("Switching driver"));  // in neither file

  // A third file lacking those keys keeps what the second set.
  smlFrm.SetFileName("Third.ini");
  // Third.ini is laid over what is shown, not over English.ini afresh, so the label keeps Tempo.
  QCOMPARE(t.label->text(), QString("Tempo"));
  QCOMPARE(t.check->text(), QString("Third"));

  // A file that is missing or binary changes nothing.
  WriteFile(dir_->filePath("Binary.ini"), QByteArray("[TfrmMain]\nlblSpeed0_Caption=bin\n\0", 34));
  smlFrm.SetFileName("Missing.ini");
  smlFrm.SetFileName("Binary.ini");
  QCOMPARE(t.label->text(), QString("Tempo"));
}

void LanguageAppliersTest::messageTexts() {
  // Four built-in texts, Str0 to Str3.
  ui::MessageLanguage smlMsg("TDiscInfo", "DiscInfo", {"Disc Type", "Manufacturer", "Material", "Unknown"});
  QCOMPARE(smlMsg.Text("Str1"), QString("Manufacturer"));
  // Str4 lies past the four built-in texts and is dropped, so Count stays 4.
  smlMsg.Apply(Parse("[TDiscInfo]\nStr0=Disc kind\nStr3=\nStr4=beyond the list\n"
                     "DiscInfo_FontCharset=204\nStr2=\xCC\xE0\xF2\xE5\xF0\xE8\xE0\xEB\n"));
  QCOMPARE(smlMsg.Text("Str0"), QString("Disc kind"));
  QCOMPARE(smlMsg.Text("Str3"), QString("Unknown"));  // "Str3=" keeps the text
  QCOMPARE(smlMsg.Text("Str2"), QString::fromUtf8("Материал"));
  QCOMPARE(smlMsg.Count(), 4);
  // Only "Str" followed by a plain number within range is a key; a sign, a missing number,
  // letters, another prefix or the empty string all give an empty text.
  const char* unknown[] = {"Str4", "Str-1", "Str", "Stra", "Foo0", "", "Str1x"};
  for (const char* key : unknown) QVERIFY2(smlMsg.Text(key).isEmpty(), key);
  // The index form also gives an empty text when out of range.
  QCOMPARE(smlMsg.Text(-1), QString());
}

void LanguageAppliersTest::fileNamePartInProgramFolder_data() {
  QTest::addColumn<QString>("setting");
  QTest::addColumn<QString>("expectedName");  // empty: no path at all
  QTest::newRow("plain name") << "Deutsch.ini" << "Deutsch.ini";
  QTest::newRow("path in another folder") << "/home/user/langs/Deutsch.ini" << "Deutsch.ini";
  QTest::newRow("Windows path") << "D:\\Langs\\Deutsch.ini" << "Deutsch.ini";
  // A name that differs only in case resolves to the file as it is spelled on disk.
  QTest::newRow("name differing in case") << "deutsch.INI" << "Deutsch.ini";
  QTest::newRow("no such file keeps the asked name") << "Klingon.ini" << "Klingon.ini";
  // ".." and a path ending in a separator have no file name part, so the path is empty.
  QTest::newRow("parent folder is no file name") << "/tmp/.." << "";
  QTest::newRow("path ending in a separator") << "/tmp/" << "";
}

void LanguageAppliersTest::fileNamePartInProgramFolder() {
  QFETCH(QString, setting);
  QFETCH(QString, expectedName);
  // Deutsch.ini exists for every row, so the case-insensitive and missing-file rows differ only in
  // the name asked for.
  WriteFile(dir_->filePath("Deutsch.ini"), "[T]\n");
  const QString path = ui::LanguageFilePath(setting);
  if (expectedName.isEmpty()) {
    QVERIFY(path.isEmpty());
  } else {
    QCOMPARE(path, QDir(dir_->path()).filePath(expectedName));
  }
}

void LanguageAppliersTest::programFolderByDefault() {
  ui::SetLanguageFolderForTesting(QString());
  QCOMPARE(ui::LanguageFolder(), QString::fromStdString(platform::ExecutableFolder()));
  // The expected path joins the folder and the name with no separator added, so the folder string
  // is used just as ExecutableFolder returns it.
  QCOMPARE(ui::LanguageFilePath("/elsewhere/English.ini"),
           QString::fromStdString(platform::ExecutableFolder()) + "English.ini");
}

void LanguageAppliersTest::collectedTextsReadBackExactly() {
  // What English.ini is made of must read back as the very same texts.
  Tree t;
  // Texts a careless writer could change: markup, and blanks at both ends.
  t.label->setText("<b>");
  t.check->setText("  two blanks ");
  t.button->setText("Line one\nline two");  // cannot be written on one line
  const auto texts = ui::CollectFormTexts(&t.window, "frmMain", true);
  QByteArray file = "[TfrmMain]\r\n";
  for (const auto& [key, text] : texts) {
    // The caption with a line break is left out of the collected texts.
    QVERIFY(key != "cmdChkDiscSize0_Caption");
    // QuoteValue writes each text so that the parser reads it back unchanged, blanks included.
    file += QByteArray::fromStdString(key) + "=" + ui::QuoteValue(text).toUtf8() + "\r\n";
  }
  const ui::LanguageFile read = Parse(file);
  for (const auto& [key, text] : texts)
    QCOMPARE(read.Text("TfrmMain", key, "frmMain").value_or("<missing>"), text);
  QVERIFY(!texts.empty());
  // With true the form's own caption is collected, and it comes first.
  QCOMPARE(texts.front().first, std::string("frmMain_Caption"));
}

QTEST_MAIN(LanguageAppliersTest)
#include "test_language_appliers.moc"
