// The summary report "Result.txt" byte for byte: its lines per page and disc family, the
// disc text, long and translated labels, and the date in the locale's forms.
#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QLabel>
#include <QLocale>
#include <QTest>

#include <memory>
#include <string>

#include "drive/OSInfo.h"
#include "mainwindow/SpinEdit.h"
#include "mainwindow/frmBrivel2.h"
#include "platform/Clock.h"
#include "ui/Application.h"
#include "ui/Fonts.h"

#include "RunWindow.h"
#include "ScratchWindowWorld.h"

Q_DECLARE_METATYPE(simdrive::Profile)

namespace {

// One OSInfo serves every test; linesOfEachPage writes the LanguageFile setting through it before
// the window is built, so the window opens with that language.
const OSInfo kOs;

// The drive lines of the simulated writers (found through the ASPI manager, so without a
// drive letter) as the drive box shows them, without the blank in front.
const QByteArray kCdWriterModel = "0-0-0-0 SIMDRV  CDRW SIM 52X     1.00";
const QByteArray kDvdWriterModel = "0-0-0-0 SIMDRV  DVDRW SIM 20X    2.10";

// Returns the report as raw bytes, so comparisons keep the "\r\n" line ends and any UTF-8 in
// translated labels; a file that cannot be opened gives an empty array, which then fails the
// firstEnd > 0 check instead of a comparison.
QByteArray ReadReport() {
  QFile file(QStringLiteral("Result.txt"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

// What a finished test leaves in the figures of a page.
void SetFigures(TfrmMain& f, int page, const QStringList& six) {
  // Row 0 is page 0 and row 1 is page 1; the six columns run Cur, Avg, Tot for C1 and then for C2,
  // so index 5 is the C2 total, e.g. {"12", "0.53", "4120", "0", "0.00", "1"} puts 1 in lblTotC20.
  QLabel* const labels[2][6] = {
      {f.lblCurC10, f.lblAvgC10, f.lblTotC10, f.lblCurC20, f.lblAvgC20, f.lblTotC20},
      {f.lblCurC11, f.lblAvgC11, f.lblTotC11, f.lblCurC21, f.lblAvgC21, f.lblTotC21}};
  // QStringList::value gives an empty string past the list's end, so a short list blanks the
  // remaining labels; page must be 0 or 1.
  for (int i = 0; i < 6; ++i) labels[page][i]->setText(six.value(i));
}

}  // namespace

// QTest calls init before and cleanup after each test function and each data row, so every row
// starts from a fresh SetUpWorld with its own drive and language setting.
class SummaryReportTest : public ScratchWindowWorld {
  Q_OBJECT
 private slots:
  void init();
  void cleanup();

  void linesOfEachPage_data();
  void linesOfEachPage();
  void linesGiveFiguresApart();
  void dateInTheLocalesForms_data();
  void dateInTheLocalesForms();
  void dateOfTheReportIsNow();
};

void SummaryReportTest::init() {
  QVERIFY(SetUpWorld());
  // Simulated time is on in every test, which is why dateOfTheReportIsNow can show that the
  // report's date still follows QDateTime::currentDateTime.
  platform::UseSimulatedTime(true);
}

void SummaryReportTest::cleanup() { TearDownWorld(); }

// Each row gives a drive and disc profile, optional language-file bytes, the page to report (0 for
// the BLER rows, 1 for ATER/ADER, 2 for Performance) and the bytes after the first line, because
// the Date line changes with the clock.
void SummaryReportTest::linesOfEachPage_data() {
  QTest::addColumn<simdrive::Profile>("drive");
  QTest::addColumn<simdrive::Profile>("disc");
  QTest::addColumn<QByteArray>("language");  // the main window's section, or none
  QTest::addColumn<int>("page");
  QTest::addColumn<QByteArray>("expected");  // after the Date line

  const simdrive::Profile cdWriter = LoadProfile("cdrw-drive");
  const simdrive::Profile dvdWriter = LoadProfile("dvd-writer");
  // Labels are padded to one column before " : "; the translated row checks that a label with a
  // non-ASCII letter still lines up and that "Laufwerksmodell und Firmware-Stand", 34 characters,
  // is written whole.
  const QByteArray cdModel = "Model                    : " + kCdWriterModel + "\r\n";
  const QByteArray dvdModel = "Model                    : " + kDvdWriterModel + "\r\n";
  // These values are the ones the first SetFigures call in linesOfEachPage puts on page 0, so the
  // CD BLER rows only match with that call.
  const QByteArray cdFigures =
      "C1 Max                   : 12\r\n"
      "C1 Average               : 0.53\r\n"
      "C1 Total                 : 4120\r\n"
      "C2 Max                   : 0\r\n"
      "C2 Average               : 0.00\r\n"
      "C2 Total                 : 0\r\n";

  // The CD range joins the start fields 0:2:0 with the LBA field 0 in parentheses, then the
  // lblCurPos0 text chosen for the CD family.
  QTest::newRow("BLER, CD-R") << cdWriter << LoadProfile("cdr-disc") << QByteArray() << 0
                              << cdModel +
                                     "Disc                     : CDR (A+) , 972401:795974 [Taiyo Yuden Company Limited]\r\n"
                                     "Speed                    : 16x\r\n"
                                     "Test range               : 0:2:0 (0) - 79:59:74 (359849)\r\n" +
                                     cdFigures;
  // A CD without ATIP is described as the status bar describes it.
  QTest::newRow("BLER, pressed CD") << cdWriter << LoadProfile("cdrom-disc") << QByteArray() << 0
                                    << cdModel +
                                           "Disc                     : CD-ROM , Pressed disc [Unknown Manufacturer]\r\n"
                                           "Speed                    : 16x\r\n"
                                           "Test range               : 0:2:0 (0) - 79:59:74 (359849)\r\n" +
                                           cdFigures;
  // No disc: the CD family, so the CD form of the range.
  QTest::newRow("BLER, no disc") << cdWriter << LoadProfile("no-disc") << QByteArray() << 0
                                 << cdModel +
                                        "Disc                     : NO MEDIA , No disc\r\n"
                                        "Speed                    : 16x\r\n"
                                        "Test range               : 0:2:0 (0) - 79:59:74 (359849)\r\n" +
                                        cdFigures;
  // For a DVD the range is the LBA start, then the position label in hex with its decimal value
  // (0x22F0 is 8944); the ECC sum, sampling count and error lines appear only for this family, the
  // last two from SamplingCount 2046 and ErrorCount 3.
  QTest::newRow("BLER, DVD+R") << dvdWriter << LoadProfile("dvdplusr-disc") << QByteArray() << 0
                               << dvdModel +
                                      "Disc                     : DVD+R , RICOHJPNR02 [Ricoh Company Limited]\r\n"
                                      "Speed                    : 4x\r\n"
                                      "ECC blocks sum (PI/PIF)  : 8/1\r\n"
                                      "Test range               : 0 - 22F0 (8944)\r\n"
                                      "Sampling count           : 2046\r\n"
                                      "Errors                   : 3\r\n"
                                      "PI Max                   : 12\r\n"
                                      "PI Average               : 0.53\r\n"
                                      "PI Total                 : 4120\r\n"
                                      "PIF Max                  : 0\r\n"
                                      "PIF Average              : 0.00\r\n"
                                      "PIF Total                : 0\r\n";
  // A BD shows its PI Sum of 1 in the box, and the report copies the box. The media ID
  // is the BD's own, read from its disc information.
  QTest::newRow("BLER, BD-R") << LoadProfile("bd-writer") << LoadProfile("bdr-disc") << QByteArray() << 0
                              << QByteArray("Model                    : 0-0-0-0 SIMDRV  BDRW SIM 12X     3.02\r\n"
                                            "Disc                     : BD-R , MEIT02 [Matsushita]\r\n"
                                            "Speed                    : 4x\r\n"
                                            "ECC blocks sum (PI/PIF)  : 1/1\r\n"
                                            "Test range               : 0 - 22F0 (8944)\r\n"
                                            "Sampling count           : 2046\r\n"
                                            "Errors                   : 3\r\n"
                                            "LDC Max                  : 12\r\n"
                                            "LDC Average              : 0.53\r\n"
                                            "LDC Total                : 4120\r\n"
                                            "BIS Max                  : 0\r\n"
                                            "BIS Average              : 0.00\r\n"
                                            "BIS Total                : 0\r\n");
  // Page 1 of a CD: the range starts at 0:3:0 with LBA 4B, and the metric name ATER comes from
  // lblStatusC11, set in the test from the disc family.
  QTest::newRow("ATER/ADER, CD-R") << cdWriter << LoadProfile("cdr-blank") << QByteArray() << 1
                                   << cdModel +
                                          "Disc                     : CDR , 972401:795974 [Taiyo Yuden Company Limited]\r\n"
                                          "Speed                    : 8x\r\n"
                                          "Test range               : 0:3:0 (4B) - 01:00:00 (4350)\r\n"
                                          "ATER Max                 : 4.0\r\n"
                                          "ATER Average             : 1.25\r\n"
                                          "ATER Total               : 75\r\n"
                                          "Cont. Max                : 2\r\n"
                                          "Cont. Average            : 0.50\r\n"
                                          "Cont. Total              : 30\r\n";
  // When lblStatusC10 is not "C1", lblCurPos1 holds "4350h" and the range prints as "start - end"
  // without a decimal part.
  QTest::newRow("ATER/ADER, DVD+R") << dvdWriter << LoadProfile("dvdplusr-blank") << QByteArray() << 1
                                    << dvdModel +
                                           "Disc                     : DVD+R , RICOHJPNR02 [Ricoh Company Limited]\r\n"
                                           "Speed                    : 6x\r\n"
                                           "Test range               : 4B - 4350h\r\n"
                                           "ADER Max                 : 4.0\r\n"
                                           "ADER Average             : 1.25\r\n"
                                           "ADER Total               : 75\r\n"
                                           "Cont. Max                : 2\r\n"
                                           "Cont. Average            : 0.50\r\n"
                                           "Cont. Total              : 30\r\n";
  // Its tests run at the maximum speed.
  QTest::newRow("Performance") << dvdWriter << LoadProfile("dvdplusr-disc") << QByteArray() << 2
                               << dvdModel +
                                      "Disc                     : DVD+R , RICOHJPNR02 [Ricoh Company Limited]\r\n"
                                      "Speed                    : Max\r\n";
  // The Performance rows have only model, disc and speed lines; this one differs from the DVD+R
  // row only in the disc, so it checks the DVD-R media ID in the Disc line.
  QTest::newRow("Performance, DVD-R")
      << dvdWriter << LoadProfile("dvdr-disc") << QByteArray() << 2
      << dvdModel +
             "Disc                     : DVD-R , MCC03RG20 [Mitsubishi Chemical Corporation]\r\n"
             "Speed                    : Max\r\n";
  // Labels are padded by characters; one longer than 24 is kept whole.
  QTest::newRow("Performance, translated")
      << dvdWriter << LoadProfile("dvdplusr-disc")
      << QByteArray("[TfrmMain]\r\nStr9=H\xc3\xb6" "chste\r\nStr27=Laufwerksmodell und Firmware-Stand\r\n"
                    "Str28=Datentr\xc3\xa4ger\r\n")
      << 2
      << "Laufwerksmodell und Firmware-Stand : " + kDvdWriterModel + "\r\n"
             "Datentr\xc3\xa4ger              : DVD+R , RICOHJPNR02 [Ricoh Company Limited]\r\n"
             "Speed                    : H\xc3\xb6" "chste\r\n";
}

// The language file and its registry setting are written before TfrmMain is constructed, and the
// drive is added first too, so the window starts with both.
void SummaryReportTest::linesOfEachPage() {
  QFETCH(simdrive::Profile, drive);
  QFETCH(simdrive::Profile, disc);
  QFETCH(QByteArray, language);
  QFETCH(int, page);
  QFETCH(QByteArray, expected);
  if (!language.isEmpty()) {
    QFile ini(dir_->filePath("Deutsch.ini"));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write(language);
    ini.close();
    kOs.RegWriteString("Brivel", "LanguageFile", "Deutsch.ini");
  }
  QVERIFY(simdrive::AddDrive(drive, disc));
  auto frm = std::make_unique<TfrmMain>();
  QVERIFY(!frm->StartFailed());
  // The drive box shows a leading blank; the report's Model line drops it, which is why the model
  // constants have none.
  QVERIFY(frm->cboDrives->currentText().startsWith(QLatin1Char(' ')));

  // The fields and figures as a test leaves them; only the page's own ones count.
  frm->txtMS0->SetText(QStringLiteral("0"));
  frm->txtSS0->SetText(QStringLiteral("2"));
  frm->txtFS0->SetText(QStringLiteral("0"));
  frm->txtLBAS0->SetText(QStringLiteral("0"));
  // lblStatusC10 reads "C1" for the CD family, including no disc, so one test body picks the CD or
  // DVD position text; for a DVD+R it gets "22F0 (8944)".
  frm->lblCurPos0->setText(frm->lblStatusC10->text() == QStringLiteral("C1")
                               ? QStringLiteral("79:59:74 (359849)")
                               : QStringLiteral("22F0 (8944)"));
  // Page 0 takes index 7 when the speed box holds more than 8 entries, otherwise 3; pages 1 and 2
  // take 3, and the expected Speed lines rely on each profile's speed list.
  frm->cboSpeed0->setCurrentIndex(page == 0 && frm->cboSpeed0->count() > 8 ? 7 : 3);
  frm->txtMS1->SetText(QStringLiteral("0"));
  frm->txtSS1->SetText(QStringLiteral("3"));
  frm->txtFS1->SetText(QStringLiteral("0"));
  frm->txtLBAS1->SetText(QStringLiteral("4B"));
  frm->lblCurPos1->setText(frm->lblStatusC10->text() == QStringLiteral("C1")
                               ? QStringLiteral("01:00:00 (4350)")
                               : QStringLiteral("4350h"));
  frm->cboSpeed1->setCurrentIndex(4);
  frm->SamplingCount = 2046;
  frm->ErrorCount = 3;
  SetFigures(*frm, 0, {"12", "0.53", "4120", "0", "0.00", "0"});
  SetFigures(*frm, 1, {"4.0", "1.25", "75", "2", "0.50", "30"});
  // Like the positions, the page-1 metric name follows the family: ATER beside a C1 page, ADER
  // otherwise.
  frm->lblStatusC11->setText(frm->lblStatusC10->text() == QStringLiteral("C1")
                                 ? QStringLiteral("ATER")
                                 : QStringLiteral("ADER"));

  // Only the first "\r\n" is looked for: everything after it must match exactly, while the Date
  // line is checked just by its padded label, or by the bare word "Date" when a language file is
  // loaded.
  frm->WriteSummaryReport(page);
  const QByteArray report = ReadReport();
  const qsizetype firstEnd = report.indexOf("\r\n");
  QVERIFY(firstEnd > 0);
  QCOMPARE(report.mid(firstEnd + 2), expected);
  const QByteArray date = report.left(firstEnd);
  QVERIFY2(date.startsWith(language.isEmpty() ? "Date                     : " : "Date"), date);
}

// ReportLines gives the lines of the report split into label, metric, figure and value; for a CD
// BLER page there are 11, the first five without metric or figure, so index 6 is C1 Average and
// index 10 is C2 Total.
void SummaryReportTest::linesGiveFiguresApart() {
  QVERIFY(simdrive::AddDrive(LoadProfile("cdrw-drive"), LoadProfile("cdr-disc")));
  auto frm = std::make_unique<TfrmMain>();
  QVERIFY(!frm->StartFailed());
  SetFigures(*frm, 0, {"12", "0.53", "4120", "0", "0.00", "1"});
  const std::vector<TfrmMain::ReportLine> lines = frm->ReportLines(TfrmMain::kPageBler);
  QCOMPARE(lines.size(), size_t(11));
  for (size_t i = 0; i < 5; ++i) QVERIFY(lines[i].metric.isEmpty() && lines[i].figure.isEmpty());
  const TfrmMain::ReportLine& c1Average = lines[6];
  QCOMPARE(c1Average.label, QStringLiteral("C1 Average"));
  QCOMPARE(c1Average.metric, QStringLiteral("C1"));
  QCOMPARE(c1Average.figure, QStringLiteral("Average"));
  QCOMPARE(c1Average.value, QStringLiteral("0.53"));
  QCOMPARE(lines[10].metric + QLatin1Char('|') + lines[10].figure + QLatin1Char('|') + lines[10].value,
           QStringLiteral("C2|Total|1"));
  // Before any test has run the page code kNoTestYet yields no lines at all.
  QVERIFY(frm->ReportLines(TfrmMain::kNoTestYet).empty());
  QCOMPARE(frm->ReportDiscText(), QStringLiteral("CDR (A+) , 972401:795974 [Taiyo Yuden Company Limited]"));
}

void SummaryReportTest::dateInTheLocalesForms_data() {
  QTest::addColumn<QString>("locale");
  QTest::addColumn<QString>("text");
  // The short date, and the long time without its time zone.
  QTest::newRow("C") << "C" << "2 Jan 2006 15:04:05";
  QTest::newRow("en_US") << "en_US" << "1/2/06 3:04:05 PM";
  QTest::newRow("de_DE") << "de_DE" << "02.01.06 15:04:05";
  QTest::newRow("ja_JP") << "ja_JP" << QString::fromUtf8("2006/01/02 15時04分05秒");
}

void SummaryReportTest::dateInTheLocalesForms() {
  QFETCH(QString, locale);
  QFETCH(QString, text);
  // The same UTC instant is formatted for each locale; the expected texts show en_US and de_DE
  // with a two-digit year, and C and ja_JP with four digits.
  const QDateTime when(QDate(2006, 1, 2), QTime(15, 4, 5), Qt::UTC);
  QCOMPARE(TfrmMain::ReportDateText(QLocale(locale), when), text);
}

// The time is read before and after writing, and either formatting is accepted, so a second
// ticking over during the write still passes.
void SummaryReportTest::dateOfTheReportIsNow() {
  QVERIFY(simdrive::AddDrive(LoadProfile("cdrw-drive"), LoadProfile("cdr-disc")));
  auto frm = std::make_unique<TfrmMain>();
  QVERIFY(!frm->StartFailed());
  // The wall clock, not the drives' modelled one.
  const QDateTime before = QDateTime::currentDateTime();
  frm->WriteSummaryReport(TfrmMain::kPagePerf);
  const QDateTime after = QDateTime::currentDateTime();
  // The file is decoded as local 8-bit text; its first line is split at " : " and everything after
  // the label is compared.
  const QString line = QString::fromLocal8Bit(ReadReport()).section(QStringLiteral("\r\n"), 0, 0);
  const QString value = line.section(QStringLiteral(" : "), 1);
  QVERIFY2(value == TfrmMain::ReportDateText(QLocale::system(), before) ||
               value == TfrmMain::ReportDateText(QLocale::system(), after),
           qPrintable(line));
}

// The application object and its fonts are set up before QTest runs the slots, since each test
// builds TfrmMain widgets.
int main(int argc, char** argv) {
  ui::Application app(argc, argv);
  ui::SetUpFonts();
  SummaryReportTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "test_summary_report.moc"
