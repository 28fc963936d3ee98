// The language-file reader: the profile rules, decoding, and bad input.
#include <QTemporaryDir>
#include <QTest>

#include <string>

#include "ui/LanguageFile.h"

using ui::LanguageFile;

namespace {

// Drives LanguageFile through byte strings and real files and checks what Text, Number and
// FontCharset return. Lookup parses bytes into a fresh LanguageFile and folds three outcomes into
// one QString: parse refused, key absent, or the text itself. That lets each data row compare a
// single column. The rows cover section and key matching, trimming and angle-bracket quoting, how
// the form's FontCharset key picks the decoding, rejected and oversized input, and Load replacing
// earlier content even when it fails. kMissing is the marker for an absent key; no row expects it
// as real text.
constexpr const char* kMissing = "<missing>";

// A new LanguageFile per call keeps rows apart. form defaults to "Form", so Form_FontCharset is
// the charset key that counts for every row.
QString Lookup(const std::string& bytes, const char* section, const char* key,
               const char* form = "Form") {
  LanguageFile file;
  if (!file.Parse(bytes)) return QStringLiteral("<rejected>");
  std::optional<QString> text = file.Text(section, key, form);
  // An empty optional becomes kMissing, while an engaged optional holding an empty string stays
  // empty; this is how the "<> is an empty text" row differs from "empty value is missing".
  return text ? *text : QString::fromLatin1(kMissing);
}

// QVERIFY and QCOMPARE return only from this helper, so a failed write is logged while the calling
// test goes on.
void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly));
  QCOMPARE(f.write(bytes), bytes.size());
}

}  // namespace

class LanguageFileTest : public QObject {
  Q_OBJECT
 private slots:
  void profileRules_data();
  void profileRules();
  void charsets_data();
  void charsets();
  void badInput_data();
  void badInput();
  void loadsFromDisk();
  void numbersAndCharsetKey();
};

// Section and key are QStrings here and go through toLatin1 in profileRules, which holds because
// every row's names are ASCII.
void LanguageFileTest::profileRules_data() {
  QTest::addColumn<QByteArray>("file");
  QTest::addColumn<QString>("section");
  QTest::addColumn<QString>("key");
  QTest::addColumn<QString>("expected");

  const QByteArray basic = "[TForm]\nlblA_Caption=Hello\n";
  QTest::newRow("plain value") << basic << "TForm" << "lblA_Caption" << "Hello";
  // Both the section and the key are matched without regard to case, but the returned text keeps
  // its own case.
  QTest::newRow("section without regard to case") << basic << "tFORM" << "lblA_Caption" << "Hello";
  QTest::newRow("key without regard to case") << basic << "TForm" << "LBLA_caption" << "Hello";
  QTest::newRow("unknown key") << basic << "TForm" << "lblB_Caption" << kMissing;
  QTest::newRow("unknown section") << basic << "TOther" << "lblA_Caption" << kMissing;

  QTest::newRow("blanks and tabs trimmed")
      << QByteArray("  [ TForm ]  \n \t lblA_Caption \t=  \t Two words \t \n") << "TForm"
      << "lblA_Caption" << "Two words";
  QTest::newRow("brackets keep inner blanks")
      << QByteArray("[TForm]\ngrp_Caption=  < Sound Effect >  \n") << "TForm" << "grp_Caption"
      << " Sound Effect ";
  // Stripping one bracket pair from "<>" leaves an engaged empty text, unlike the bare "Str3="
  // below, which reads as missing.
  QTest::newRow("<> is an empty text") << QByteArray("[TForm]\nlblA_Caption=<>\n") << "TForm"
                                       << "lblA_Caption" << "";
  QTest::newRow("only one pair of brackets goes")
      << QByteArray("[TForm]\nk=<<x>>\n") << "TForm" << "k" << "<x>";
  QTest::newRow("one bracket alone stays") << QByteArray("[TForm]\nk=<x\n") << "TForm" << "k" << "<x";
  QTest::newRow("empty value is missing") << QByteArray("[TForm]\nStr3=\n") << "TForm" << "Str3"
                                          << kMissing;
  QTest::newRow("blank value is missing") << QByteArray("[TForm]\nStr3=   \t\n") << "TForm"
                                          << "Str3" << kMissing;
  QTest::newRow("equals sign inside the value")
      << QByteArray("[TForm]\nk=a=b\n") << "TForm" << "k" << "a=b";
  QTest::newRow("first key wins, however written")
      << QByteArray("[TForm]\nStr0=first\nSTR0=second\n") << "TForm" << "Str0" << "first";
  // Duplicates are settled by position, not by content: an empty first Str0 still hides the filled
  // one after it.
  QTest::newRow("empty first key still wins")
      << QByteArray("[TForm]\nStr0=\nStr0=second\n") << "TForm" << "Str0" << kMissing;
  // A repeated section is not merged into the first, so Str1, which only the second [tform] has,
  // comes back missing.
  QTest::newRow("first section wins; a duplicate is never read")
      << QByteArray("[TForm]\nStr0=first\n[tform]\nStr0=second\nStr1=only here\n") << "TForm"
      << "Str1" << kMissing;
  QTest::newRow("keys before any section are ignored")
      << QByteArray("Str0=stray\n[TForm]\n") << "TForm" << "Str0" << kMissing;
  QTest::newRow("line without equals sign ignored")
      << QByteArray("[TForm]\njust text\nStr0=ok\n") << "TForm" << "Str0" << "ok";
  QTest::newRow("CR LF lines") << QByteArray("[TForm]\r\nStr0=one\r\nStr1=two\r\n") << "TForm"
                               << "Str1" << "two";
  // The CR is removed without touching the inner blanks, so "< a >" still yields " a ".
  QTest::newRow("CR LF with brackets keeps the blank")
      << QByteArray("[TForm]\r\nk=< a >\r\n") << "TForm" << "k" << " a ";
  QTest::newRow("last line without line end") << QByteArray("[TForm]\nStr0=end") << "TForm"
                                              << "Str0" << "end";
  // After the byte-order mark is skipped, the rest decodes as UTF-8 whatever charset key the
  // section has.
  QTest::newRow("UTF-8 byte-order mark")
      << QByteArray("\xEF\xBB\xBF[TForm]\r\nk=Gr\xC3\xBC\xC3\x9F" "e\r\n") << "TForm" << "k"
      << QString::fromUtf8("Grüße");
}

void LanguageFileTest::profileRules() {
  QFETCH(QByteArray, file);
  QFETCH(QString, section);
  QFETCH(QString, key);
  QFETCH(QString, expected);
  QCOMPARE(Lookup(file.toStdString(), section.toLatin1().constData(), key.toLatin1().constData()),
           expected);
}

void LanguageFileTest::charsets_data() {
  QTest::addColumn<QByteArray>("file");
  QTest::addColumn<QString>("expected");

  // "Настройка" in CP1251.
  const QByteArray cp1251 = "\xCD\xE0\xF1\xF2\xF0\xEE\xE9\xEA\xE0";
  const QString russian = QString::fromUtf8("Настройка");
  // The charset number 204 makes the value bytes decode as CP1251, per the comment above cp1251.
  QTest::newRow("cp1251 by charset 204")
      << ("[TForm]\r\nForm_FontCharset=204\r\nk=" + cp1251 + "\r\n") << russian;
  // The charset key applies even when it comes after the text in the section, so decoding does not
  // depend on reading order.
  QTest::newRow("charset key after the text")
      << ("[TForm]\r\nk=" + cp1251 + "\r\nForm_FontCharset=204\r\n") << russian;
  // Only the looked-up form's own <form>_FontCharset counts. With Other_FontCharset the bytes fall
  // back and read as CP1252, as the expected column shows.
  QTest::newRow("charset key of another form does not count")
      << ("[TForm]\r\nOther_FontCharset=204\r\nk=" + cp1251 + "\r\n")
      << QString::fromLatin1("\xCD\xE0\xF1\xF2\xF0\xEE\xE9\xEA\xE0");  // read as CP1252
  // The byte-order mark wins over charset 204: the two bytes decode as one UTF-8 character.
  QTest::newRow("byte-order mark overrides the charset")
      << QByteArray("\xEF\xBB\xBF[TForm]\nForm_FontCharset=204\nk=\xD0\x9D\n") << QString::fromUtf8("Н");
  QTest::newRow("no charset: UTF-8 text") << QByteArray("[TForm]\nk=caf\xC3\xA9\n")
                                          << QString::fromUtf8("café");
  // With no charset key, valid UTF-8 reads as UTF-8 and other bytes read as Western, so both rows
  // give the same "café".
  QTest::newRow("no charset: Western text") << QByteArray("[TForm]\nk=caf\xE9\n")
                                            << QString::fromUtf8("café");
  // This expectation holds only where the system code page reads these UTF-8 bytes as "café".
  QTest::newRow("ANSI charset 0 is the system code page")
      << QByteArray("[TForm]\nForm_FontCharset=0\nk=caf\xC3\xA9\n") << QString::fromUtf8("café");
  QTest::newRow("Greek 161") << QByteArray("[TForm]\nForm_FontCharset=161\nk=\xE1\xE2\n")
                             << QString::fromUtf8("αβ");
  QTest::newRow("Shift-JIS 128") << QByteArray("[TForm]\nForm_FontCharset=128\nk=\x93\xFA\x96\x7B\n")
                                 << QString::fromUtf8("日本");
  // A byte CP1251 cannot map becomes U+FFFD, and the bytes after it still decode, giving "a",
  // U+FFFD, "b".
  QTest::newRow("unmappable byte becomes U+FFFD and reading goes on")
      << QByteArray("[TForm]\nForm_FontCharset=204\nk=a\x98" "b\n")
      << QString::fromUtf8("a\xEF\xBF\xBD" "b");
  // A charset number outside the known set is handled like 0.
  QTest::newRow("unknown charset number is the system code page")
      << QByteArray("[TForm]\nForm_FontCharset=99\nk=caf\xC3\xA9\n") << QString::fromUtf8("café");
}

void LanguageFileTest::charsets() {
  QFETCH(QByteArray, file);
  QFETCH(QString, expected);
  QCOMPARE(Lookup(file.toStdString(), "TForm", "k"), expected);
}

void LanguageFileTest::badInput_data() {
  QTest::addColumn<QByteArray>("file");
  QTest::addColumn<QString>("key");
  QTest::addColumn<QString>("expected");

  QTest::newRow("binary file is rejected")
      << QByteArray("[TForm]\nStr0=ok\n\0\x01\x02\xFF", 20) << "Str0" << "<rejected>";
  QTest::newRow("UTF-16 file (zero bytes) is rejected")
      << QByteArray("\xFF\xFE[\0T\0]\0", 8) << "Str0" << "<rejected>";
  // With "Str0=" in front, this value puts the line past kMaxLineBytes by more than 10 bytes.
  const QByteArray longValue(LanguageFile::kMaxLineBytes + 10, 'x');
  QTest::newRow("over-long line is skipped")
      << ("[TForm]\nStr0=" + longValue + "\nStr1=after\n") << "Str0" << kMissing;
  QTest::newRow("line after an over-long line still read")
      << ("[TForm]\nStr0=" + longValue + "\nStr1=after\n") << "Str1" << "after";
  // An over-long section header does not leave TForm current, so Str1 after it is not found in
  // TForm.
  QTest::newRow("over-long section line does not reuse the last section")
      << ("[TForm]\n[" + longValue + "]\nStr1=elsewhere\n") << "Str1" << kMissing;
  // Str0 is still found here. Since keys before any section are ignored, the unclosed "[TForm"
  // must still have opened TForm.
  QTest::newRow("section without closing bracket")
      << QByteArray("[TForm\nStr0=ok\n") << "Str0" << "ok";
  // An empty file is not rejected; it just has no keys.
  QTest::newRow("empty file") << QByteArray() << "Str0" << kMissing;
}

void LanguageFileTest::badInput() {
  QFETCH(QByteArray, file);
  QFETCH(QString, key);
  QFETCH(QString, expected);
  QCOMPARE(Lookup(file.toStdString(), "TForm", key.toLatin1().constData()), expected);
}

void LanguageFileTest::loadsFromDisk() {
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  LanguageFile file;

  // A missing file makes Load fail and leaves the object empty.
  QVERIFY(!file.Load(dir.filePath("absent.ini")));
  QVERIFY(file.IsEmpty());

  WriteFile(dir.filePath("ok.ini"), "[TForm]\r\nStr0=loaded\r\n");
  QVERIFY(file.Load(dir.filePath("ok.ini")));
  QCOMPARE(file.Text("TForm", "Str0", "Form").value_or(QString()), QStringLiteral("loaded"));

  // A failed load leaves nothing of the file before.
  QVERIFY(!file.Load(dir.filePath("absent.ini")));
  // An engaged optional would mean the earlier ok.ini content survived the failed Load.
  QVERIFY(!file.Text("TForm", "Str0", "Form"));

  // A folder is not a file.
  QVERIFY(!file.Load(dir.path()));

  // kMaxFileBytes + 1 bytes of 'a', plus the prepended header, puts the file over the limit. The
  // cast matches QByteArray's size type.
  QByteArray big(static_cast<qsizetype>(LanguageFile::kMaxFileBytes) + 1, 'a');
  big.prepend("[TForm]\nStr0=");
  WriteFile(dir.filePath("big.ini"), big);
  QVERIFY(!file.Load(dir.filePath("big.ini")));
  // The oversized Load also clears what ok.ini left, just like the failed load of a missing file.
  QVERIFY(file.IsEmpty());
}

// Number trims blanks (" 10 " gives 10), accepts a leading minus, and refuses trailing junk
// ("12x"). FontCharset gives -1 both for a value that is not a number and for a missing key.
void LanguageFileTest::numbersAndCharsetKey() {
  LanguageFile file;
  QVERIFY(file.Parse("[TForm]\nForm_FontSize= 10 \nForm_FontCharset=abc\nBad=12x\nNeg=-3\n"));
  QCOMPARE(file.Number("TForm", "Form_FontSize").value_or(0), 10);
  QCOMPARE(file.Number("TForm", "Neg").value_or(0), -3);
  QVERIFY(!file.Number("TForm", "Bad"));
  QCOMPARE(file.FontCharset("TForm", "Form"), -1);  // not a number
  QCOMPARE(file.FontCharset("TForm", "Other"), -1);  // missing
}

QTEST_GUILESS_MAIN(LanguageFileTest)
#include "test_language_file.moc"
