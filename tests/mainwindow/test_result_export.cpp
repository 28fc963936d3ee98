// Saving results from the main window: the save dialog of each page, the CSV and raw data
// files byte for byte for every scan kind, the question before the "PI_"/"PO_" pair
// replaces files, write failures with their reason, the picture's size, header and
// charts, and the PNG, BMP and JPEG files it is saved as.
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QMap>
#include <QPainter>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/TestParams.h"
#include "mainwindow/ResultFiles.h"
#include "mainwindow/SpinEdit.h"
#include "mainwindow/chart/Chart.h"
#include "mainwindow/chart/Series.h"
#include "mainwindow/frmBrivel2.h"
#include "platform/Clock.h"
#include "ui/Application.h"
#include "ui/Fonts.h"

#include "CrampedFolder.h"
#include "FileSizeLimit.h"
#include "RunWindow.h"
#include "ScanIntoWindow.h"
#include "ScratchWindowWorld.h"

using Files = QMap<QString, QByteArray>;
// Registered so QTest::addColumn<Files> and QFETCH can carry a map from file name to expected
// bytes. The Profile registration does the same for the drive and disc columns.
Q_DECLARE_METATYPE(Files)
Q_DECLARE_METATYPE(simdrive::Profile)

namespace {

// Unreadable samples: the expected CSV and raw data below show each one written as 2147483647.
constexpr int32_t U = SAMPLE_UNREADABLE;
constexpr int kBler = TfrmMain::kPageBler;
constexpr int kAtip = TfrmMain::kPageAtip;
constexpr int kPerf = TfrmMain::kPagePerf;
// The BLER dialog's filter string lists PNG, BMP, JPEG, CSV and raw data in that order, and
// filterIndex 1 is its first entry. So CSV and raw data are the fourth and fifth filters.
constexpr int kFilterCsv = 4;
constexpr int kFilterRaw = 5;

// What a last test left behind: its page and, on the BLER page, the disc's MediaType code
// and whether PI and PIF were kept in one list.
enum class Scan { kCd, kDvdOneList, kDvdApart, kHdDvdOneList, kHdDvdApart, kBd, kAtip, kPerf };
}  // namespace
// Q_DECLARE_METATYPE must be used at global scope, so the anonymous namespace is closed around it
// and opened again.
Q_DECLARE_METATYPE(Scan)
namespace {

// The three things SettingOf derives from a Scan, which LeaveResults applies to the window.
struct ScanSetting {
  int page;
  uint8_t mediaType;
  bool piEqualsPif;
};

// Maps each scan kind to its page, MediaType code and list layout. kPerf breaks out of the switch
// and gets the return after it: the Performance page with code 7, the same code as the CD rows.
ScanSetting SettingOf(Scan scan) {
  switch (scan) {
    case Scan::kCd: return {kBler, 7, false};
    case Scan::kDvdOneList: return {kBler, 22, true};
    case Scan::kDvdApart: return {kBler, 22, false};
    case Scan::kHdDvdOneList: return {kBler, 30, true};
    case Scan::kHdDvdApart: return {kBler, 30, false};
    case Scan::kBd: return {kBler, 27, false};
    case Scan::kAtip: return {kAtip, 7, false};
    case Scan::kPerf: break;
  }
  return {kPerf, 7, false};
}

// Every list holds records of its own, so a file shows which list it was made from: out
// of LBA order, with unreadable samples and a negative LBA.
void LeaveResults(TfrmMain& f, Scan scan) {
  // Code 7 (CD, ATER/ADER, Performance) sets IsDvd to false and 22, 30 and 27 set it to true. The
  // raw data file's DVD= line follows this flag, so a BD scan writes DVD=1.
  const ScanSetting s = SettingOf(scan);
  NewBlerResults(f, s.mediaType, s.piEqualsPif);
  f.BlerParams.IsDvd = s.mediaType > 15;
  // Which page counts as the last test decides what the save dialog offers and which lists a save
  // writes.
  f.LastTestPage = s.page;
  *f.lstCD = {{1200, 7, 0}, {75, U, U}, {-150, 3, 0}};
  *f.lstBD = {{0x30000, 40, 2}, {0x30800, U, U}};
  *f.lstDvdPiPif = {{0x30000, 12, 1}, {0x30010, U, 0}};
  *f.lstDvdPi = {{0x80, 280}, {0, U}};
  *f.lstDvdPif = {{0, 4}, {0x10, 0}, {0x20, U}};
  // ATIP records are {LBA, errors, continuous, total}, the column order the ATER/ADER CSV expects.
  f.lstAtip = std::make_unique<AtipSampleList>(AtipSampleList{{0, 3, 1, 75}, {75, 0, 0, 0}});
}

// The files of a folder with their contents.
Files FilesIn(const QString& folder) {
  // Keyed by file name, so comparing two Files also compares their sorted name lists. A file that
  // cannot be opened is left out of the map.
  Files files;
  // QDir::Files lists no folders, so a folder such as the one failedWritesAreReported makes never
  // shows up as a written file.
  for (const QFileInfo& info : QDir(folder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot)) {
    QFile file(info.filePath());
    if (file.open(QIODevice::ReadOnly)) files[info.fileName()] = file.readAll();
  }
  return files;
}

// True only when the file opened and every byte was written.
bool WriteFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// An empty array when the file cannot be opened, which a comparison will then fail on.
QByteArray ReadFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Little-endian, low byte first: Le16(0x0136) gives 36 01.
QByteArray Le16(uint16_t v) {
  const char bytes[2] = {char(v & 0xFF), char(v >> 8)};
  return QByteArray(bytes, 2);
}
// The low half comes first, so Le32(54) gives 36 00 00 00, the form used by the BMP header fields.
QByteArray Le32(uint32_t v) { return Le16(uint16_t(v & 0xFFFF)) + Le16(uint16_t(v >> 16)); }
// Big-endian, high byte first, as PNG's IHDR and JPEG's frame header store width and height.
QByteArray Be16(uint16_t v) {
  const char bytes[2] = {char(v >> 8), char(v & 0xFF)};
  return QByteArray(bytes, 2);
}
QByteArray Be32(uint32_t v) { return Be16(uint16_t(v >> 16)) + Be16(uint16_t(v & 0xFFFF)); }

// The JPEG quantisation tables of the standard's Annex K (natural order), scaled the
// IJG way for a quality: 50 gives them as they are, 90 a fifth of them.
const int kAnnexKLuminance[64] = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
const int kAnnexKChrominance[64] = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
    24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};
// Natural position of the k-th coefficient in the zigzag order a DQT segment uses.
const int kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                         12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                         35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                         58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Builds the 64 DQT bytes the encoder should write. At quality 90 the scale is 200 - 180 = 20, so
// each entry becomes (v * 20 + 50) / 100, rounded. Luminance 16 gives (320 + 50) / 100 = 3, and 11
// gives 270 / 100 = 2. Results are clamped to 1..255. Quality 50 gives scale 100 and the table
// unchanged. Byte k is taken from natural position kZigzag[k], so the output is in DQT order.
QByteArray QuantTableAt(const int (&natural)[64], int quality) {
  const int scale = quality < 50 ? 5000 / quality : 200 - quality * 2;
  QByteArray zigzag;
  for (int k = 0; k < 64; ++k) {
    const int v = std::clamp((natural[kZigzag[k]] * scale + 50) / 100, 1, 255);
    zigzag.append(static_cast<char>(v));
  }
  return zigzag;
}

// The segments of a JPEG file up to its first scan: marker and body.
std::vector<std::pair<uint8_t, QByteArray>> JpegSegments(const QByteArray& jpeg) {
  std::vector<std::pair<uint8_t, QByteArray>> segments;
  // Offset 2 skips the SOI marker FF D8.
  int at = 2;
  // Each segment is FF, a marker byte and a big-endian length that counts its own two bytes. The
  // loop stops where no 0xFF starts a segment or fewer than four bytes remain.
  while (at + 4 <= jpeg.size() && static_cast<uint8_t>(jpeg[at]) == 0xFF) {
    const uint8_t marker = static_cast<uint8_t>(jpeg[at + 1]);
    const int length = static_cast<uint8_t>(jpeg[at + 2]) << 8 | static_cast<uint8_t>(jpeg[at + 3]);
    // The body starts after the marker and length and is length - 2 bytes long.
    segments.push_back({marker, jpeg.mid(at + 4, length - 2)});
    // Entropy-coded data follows SOS without a length field, so segments cannot be walked past it.
    if (marker == 0xDA) break;  // start of scan
    at += 2 + length;
  }
  return segments;
}

// Rows of the header box that hold dark (text) pixels, grouped into bands of adjacent
// rows: the first row of each band.
std::vector<int> TextBandTops(const QImage& picture, int left, int right) {
  // Only rows 3 to 194 are scanned, inside the cream box that spans rows 2 to 195. A band's top is
  // the first dark row after a row with no dark pixel in [left, right).
  std::vector<int> tops;
  bool inBand = false;
  for (int y = 3; y < 195; ++y) {
    bool dark = false;
    // A pixel counts as text when its grey level is below 128. The row scan stops at the first
    // one.
    for (int x = left; x < right && !dark; ++x) dark = qGray(picture.pixel(x, y)) < 128;
    if (dark && !inBand) tops.push_back(y);
    inBand = dark;
  }
  return tops;
}

// A chart painted into a picture of its own size and of the result picture's format.
QImage PaintedAlone(const chart::Chart& chart) {
  // RGB888, the format pictureOfEachPage converts the saved picture to, so QImage == compares like
  // with like.
  QImage image(chart.size(), QImage::Format_RGB888);
  QPainter painter(&image);
  chart.PaintTo(painter, image.rect());
  painter.end();
  return image;
}

// The picture with the Date text's place painted over, for comparing two pictures saved
// seconds apart.
QImage WithoutDate(QImage picture) {
  // Converting first lets a PNG, BMP and JPEG decoded into different formats be compared with ==.
  picture = picture.convertToFormat(QImage::Format_RGB888);
  // Rows 3 to 23 from the middle to three pixels short of the right edge are blacked out. That
  // covers where the date's band starts (rows 5 to 10 at the middle), so pictures saved at
  // different moments can be compared.
  for (int y = 3; y < 24; ++y)
    for (int x = picture.width() / 2; x < picture.width() - 3; ++x) picture.setPixel(x, y, 0);
  return picture;
}

}  // namespace

// Each test builds a window through Start, leaves or produces results, saves through the fake file
// dialog and checks the files in results_ and the boxes recorded in fakes_.messages.
class ResultExportTest : public ScratchWindowWorld {
  Q_OBJECT
 private slots:
  void init();
  void cleanup();

  void saveDialogOfEachPage_data();
  void saveDialogOfEachPage();
  void fileNamesAsTyped_data();
  void fileNamesAsTyped();
  void csvFiles_data();
  void csvFiles();
  void rawDataFiles_data();
  void rawDataFiles();
  void pairAsksBeforeReplacing_data();
  void pairAsksBeforeReplacing();
  void failedWritesAreReported_data();
  void failedWritesAreReported();
  void fullDiscLeavesTheFileAsItWas_data();
  void fullDiscLeavesTheFileAsItWas();
  void fullDiscInAFolderThatAllowsNoNewFileKeepsTheFile();
  void scansFromTheWindowSaveTheirLists_data();
  void scansFromTheWindowSaveTheirLists();
  void pictureOfEachPage_data();
  void pictureOfEachPage();
  void pictureFormats();
  void bitmapFileOfAFewPixels();

 private:
  // Defaults to a CD-RW drive with a CD-R disc. The scan and picture tests pass a DVD writer and
  // disc where they need DVD results.
  static std::unique_ptr<ObservedWindow> Start(const simdrive::Profile& drive = LoadProfile("cdrw-drive"),
                                               const simdrive::Profile& disc = LoadProfile("cdr-disc")) {
    return RequiredWindowOn<ObservedWindow>(drive, disc);
  }
  // Save with the user choosing this path under this filter.
  void Save(TfrmMain& f, const QString& path, int filter);
  QString results_;  // the folder the files are saved into
};

void ResultExportTest::init() {
  // A failing QVERIFY in init skips the test function it prepares.
  QVERIFY(SetUpWorldInModelledTime());
  // A fresh Results folder under the world's scratch folder, so FilesIn sees only what the current
  // test saved.
  results_ = dir_->filePath(QStringLiteral("Results"));
  QVERIFY(QDir().mkpath(results_));
}

void ResultExportTest::cleanup() { TearDownWorld(); }

// The path and filter are queued as the user's answer to the next save dialog before the button is
// clicked. A click with nothing queued is the cancel case saveDialogOfEachPage relies on.
void ResultExportTest::Save(TfrmMain& f, const QString& path, int filter) {
  fakes_.files.answers.push_back(path);
  fakes_.files.filters.push_back(filter);
  f.cmdSave->click();
}

// ---------------------------------------------------------------------------------------
// The save dialog

void ResultExportTest::saveDialogOfEachPage_data() {
  QTest::addColumn<int>("lastTestPage");
  // The expected filter uses pairs of description and pattern joined by '|'.
  QTest::addColumn<QString>("filter");  // none: no dialog
  const QString pictures = QStringLiteral(
      "Portable Network Graphics(*.png)|*.png|Bit Map Files(*.bmp)|*.bmp|Jpeg Files(*.jpg)|*.jpg");
  // With no test yet run, the button opens no dialog at all.
  QTest::newRow("no test yet") << int(TfrmMain::kNoTestYet) << QString();
  QTest::newRow("BLER: five") << kBler
                              << pictures + "|Comma Separated Values(*.csv)|*.csv|Raw Data(*.raw)|*.raw";
  QTest::newRow("ATER/ADER: four") << kAtip << pictures + "|Comma Separated Values(*.csv)|*.csv";
  QTest::newRow("Performance: three") << kPerf << pictures;
}

// The dialog is only inspected here: one call recorded, cancelled, so no file and no message box
// may follow.
void ResultExportTest::saveDialogOfEachPage() {
  QFETCH(int, lastTestPage);
  QFETCH(QString, filter);
  auto frm = Start();
  frm->LastTestPage = lastTestPage;
  frm->cmdSave->click();  // the user cancels
  if (filter.isEmpty()) {
    QVERIFY(fakes_.files.saved.empty());
    return;
  }
  QCOMPARE(fakes_.files.saved.size(), size_t(1));
  const ui::FileDialogOptions& options = fakes_.files.saved[0];
  QCOMPARE(options.filter, filter);
  // The default extension is png on every page, matching the first filter, which is also the one
  // preselected (index 1).
  QCOMPARE(options.defaultExtension, QStringLiteral("png"));
  QVERIFY(options.overwritePrompt);
  QCOMPARE(options.filterIndex, 1);
  QVERIFY(FilesIn(results_).isEmpty());
  QVERIFY(fakes_.messages.calls.empty());
}

// saved is the single file name expected in the folder. Empty means the name is refused with an
// error box and nothing is written.
void ResultExportTest::fileNamesAsTyped_data() {
  QTest::addColumn<Scan>("scan");
  QTest::addColumn<int>("filter");
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QString>("saved");  // empty: refused
  // A name without an extension gets the chosen filter's extension: cdr with the JPEG filter
  // becomes cdr.jpg.
  QTest::newRow("PNG, no extension") << Scan::kCd << int(TfrmMain::kPicturePng) << "cdr" << "cdr.png";
  QTest::newRow("BMP, no extension") << Scan::kAtip << int(TfrmMain::kPictureBmp) << "cdr" << "cdr.bmp";
  QTest::newRow("JPEG, no extension") << Scan::kPerf << int(TfrmMain::kPictureJpeg) << "cdr" << "cdr.jpg";
  QTest::newRow("CSV, no extension") << Scan::kCd << kFilterCsv << "cdr" << "cdr.csv";
  QTest::newRow("raw data, no extension") << Scan::kCd << kFilterRaw << "cdr" << "cdr.raw";
  // A typed extension is kept as typed, whatever its case and even if it does not match the
  // filter.
  QTest::newRow("an extension typed in capitals") << Scan::kCd << int(TfrmMain::kPicturePng)
                                                  << "cdr.PNG" << "cdr.PNG";
  QTest::newRow("another extension typed") << Scan::kCd << kFilterCsv << "cdr.txt" << "cdr.txt";
  // A name that is blank, or blank before its extension, is refused. ".raw" alone counts too,
  // since its base is empty.
  QTest::newRow("three blanks") << Scan::kCd << int(TfrmMain::kPicturePng) << "   " << "";
  QTest::newRow("blanks before the extension") << Scan::kCd << kFilterCsv << "  .csv" << "";
  QTest::newRow("the extension alone") << Scan::kCd << kFilterRaw << ".raw" << "";
}

void ResultExportTest::fileNamesAsTyped() {
  QFETCH(Scan, scan);
  QFETCH(int, filter);
  QFETCH(QString, typed);
  QFETCH(QString, saved);
  auto frm = Start();
  // Results are left for the row's scan because the name is only checked once there is something
  // to save.
  LeaveResults(*frm, scan);
  Save(*frm, results_ + QLatin1Char('/') + typed, filter);
  if (saved.isEmpty()) {
    QVERIFY(FilesIn(results_).isEmpty());
    QCOMPARE(fakes_.messages.calls.size(), size_t(1));
    QCOMPARE(fakes_.messages.calls[0].kind, ui::MessageKind::kError);
    // The box names the full path as typed, blanks included, followed by the reason.
    QCOMPARE(fakes_.messages.calls[0].text, QStringLiteral("Unable to create file !\n") + results_ +
                                                QLatin1Char('/') + typed +
                                                QStringLiteral(": The file name is blank."));
  } else {
    QCOMPARE(QStringList(FilesIn(results_).keys()), QStringList{saved});
    QVERIFY(fakes_.messages.calls.empty());
  }
}

// ---------------------------------------------------------------------------------------
// CSV and raw data files

void ResultExportTest::csvFiles_data() {
  QTest::addColumn<Scan>("scan");
  QTest::addColumn<Files>("expected");
  // Records keep list order (1200, 75, -150), not LBA order. Negative LBAs are written signed and
  // every line ends in CR LF.
  const QByteArray cd = "1200,7,0\r\n75,2147483647,2147483647\r\n-150,3,0\r\n";
  // LBAs are decimal: 0x30000 is 196608 and 0x30010 is 196624.
  const QByteArray dvd = "196608,12,1\r\n196624,2147483647,0\r\n";
  const QByteArray pi = "128,280\r\n0,2147483647\r\n";
  const QByteArray pif = "0,4\r\n16,0\r\n32,2147483647\r\n";
  QTest::newRow("CD: LBA,C1,C2") << Scan::kCd << Files{{"disc.csv", cd}};
  QTest::newRow("DVD, one list: LBA,PI,PIF") << Scan::kDvdOneList << Files{{"disc.csv", dvd}};
  // Separate PI and PIF lists add prefixes to the chosen name. PI_disc.csv holds the PI list and
  // PO_disc.csv the PIF list, and disc.csv itself is not written.
  QTest::newRow("DVD, PI and PIF apart: two files")
      << Scan::kDvdApart << Files{{"PI_disc.csv", pi}, {"PO_disc.csv", pif}};
  QTest::newRow("HD DVD, one list") << Scan::kHdDvdOneList << Files{{"disc.csv", dvd}};
  QTest::newRow("HD DVD, PI and PIF apart")
      << Scan::kHdDvdApart << Files{{"PI_disc.csv", pi}, {"PO_disc.csv", pif}};
  QTest::newRow("BD: LBA,LDC,BIS")
      << Scan::kBd << Files{{"disc.csv", "196608,40,2\r\n198656,2147483647,2147483647\r\n"}};
  QTest::newRow("ATER/ADER: LBA,errors,continuous,total")
      << Scan::kAtip << Files{{"disc.csv", "0,3,1,75\r\n75,0,0,0\r\n"}};
  // The Performance page writes no CSV at all, even when asked directly.
  QTest::newRow("Performance: none") << Scan::kPerf << Files();
}

void ResultExportTest::csvFiles() {
  QFETCH(Scan, scan);
  QFETCH(Files, expected);
  auto frm = Start();
  LeaveResults(*frm, scan);
  // The Performance page's dialog offers no CSV; it is asked directly.
  const auto save = [&] {
    const QString path = results_ + QStringLiteral("/disc.csv");
    if (frm->LastTestPage == kPerf)
      frm->SaveCsv(kPerf, path);
    else
      Save(*frm, path, kFilterCsv);
  };
  save();
  QCOMPARE(FilesIn(results_), expected);
  QVERIFY(fakes_.messages.calls.empty());

  // A list that does not exist writes no file.
  QVERIFY(QDir(results_).removeRecursively() && QDir().mkpath(results_));
  // Every list kind, ATIP included, is dropped, whichever one the row's scan uses.
  frm->lstCD.reset();
  frm->FreeBdSamples();
  frm->FreeDvdSamples();
  frm->FreeAtipSamples();
  save();
  QVERIFY(FilesIn(results_).isEmpty());
  QVERIFY(fakes_.messages.calls.empty());
}

void ResultExportTest::rawDataFiles_data() {
  QTest::addColumn<Scan>("scan");
  QTest::addColumn<bool>("listsGone");
  // before is written to the path ahead of the save, to show an existing file is replaced rather
  // than merged.
  QTest::addColumn<QByteArray>("before");    // the file as it was; empty: none
  QTest::addColumn<QByteArray>("expected");  // empty: no file
  // Settings lines in fixed order: DVD, SPEED, SUM, POSUM, LBAS, LBAE. The values come from the
  // controls set in rawDataFiles, and LBAE is written as typed.
  const QByteArray cdSettings =
      "[SETTINGS]\r\nDVD=0\r\nSPEED=16x\r\nSUM=8\r\nPOSUM=1\r\nLBAS=0\r\nLBAE=57F49\r\n";
  const QByteArray dvdSettings =
      "[SETTINGS]\r\nDVD=1\r\nSPEED=16x\r\nSUM=8\r\nPOSUM=1\r\nLBAS=0\r\nLBAE=57F49\r\n";
  // The CD list becomes two sections, C1 from Value1 and C2 from Value2, each in list order with
  // LBA=value lines.
  const QByteArray cd = cdSettings +
                        "[C1]\r\n1200=7\r\n75=2147483647\r\n-150=3\r\n"
                        "[C2]\r\n1200=0\r\n75=2147483647\r\n-150=0\r\n";
  const QByteArray apart = dvdSettings +
                           "[PI]\r\n128=280\r\n0=2147483647\r\n"
                           "[PIF]\r\n0=4\r\n16=0\r\n32=2147483647\r\n";
  QTest::newRow("CD") << Scan::kCd << false << QByteArray() << cd;
  QTest::newRow("DVD, one list")
      << Scan::kDvdOneList << false << QByteArray()
      << dvdSettings + "[PI]\r\n196608=12\r\n196624=2147483647\r\n[PIF]\r\n196608=1\r\n196624=0\r\n";
  QTest::newRow("DVD, PI and PIF apart") << Scan::kDvdApart << false << QByteArray() << apart;
  QTest::newRow("HD DVD, PI and PIF apart") << Scan::kHdDvdApart << false << QByteArray() << apart;
  QTest::newRow("BD")
      << Scan::kBd << false << QByteArray()
      << dvdSettings + "[LDC]\r\n196608=40\r\n198656=2147483647\r\n[BIS]\r\n196608=2\r\n198656=2147483647\r\n";
  // With the lists freed a CD file still gets its settings, but no section headers.
  QTest::newRow("CD without its list: the settings") << Scan::kCd << true << QByteArray()
                                                     << cdSettings;
  // With the DVD lists freed, the split layout still writes empty PI and PIF headers.
  QTest::newRow("DVD without its lists: the section lines")
      << Scan::kDvdApart << true << QByteArray() << dvdSettings + "[PI]\r\n[PIF]\r\n";
  // The old file's keys and sections are not merged into the new one.
  QTest::newRow("an old file is made anew")
      << Scan::kCd << false
      << QByteArray("[SETTINGS]\r\nDVD=1\r\nOLD=x\r\n[C1]\r\n5=5\r\n[PI]\r\n0=9\r\n") << cd;
  // Only the BLER page has raw data. ATER/ADER and Performance leave no file when asked directly.
  QTest::newRow("ATER/ADER: none") << Scan::kAtip << false << QByteArray() << QByteArray();
  QTest::newRow("Performance: none") << Scan::kPerf << false << QByteArray() << QByteArray();
}

void ResultExportTest::rawDataFiles() {
  QFETCH(Scan, scan);
  QFETCH(bool, listsGone);
  QFETCH(QByteArray, before);
  QFETCH(QByteArray, expected);
  auto frm = Start();
  LeaveResults(*frm, scan);
  // Only CD and DVD lists are freed, since only CD and split-DVD rows set listsGone.
  if (listsGone) {
    frm->FreeCdSamples();
    frm->FreeDvdSamples();
  }
  // The settings of the moment, not those of the test.
  frm->cboSpeed0->setCurrentIndex(7);
  frm->txtPISum0->SetText(QStringLiteral("8"));
  frm->txtPOSum0->SetText(QStringLiteral("1"));
  frm->txtLBAS0->SetText(QStringLiteral("0"));
  frm->txtLBAE0->SetText(QStringLiteral("57F49"));
  const QString path = results_ + QStringLiteral("/disc.raw");
  // A QVERIFY inside the if still ends the test when the old file cannot be put in place.
  if (!before.isEmpty()) QVERIFY(WriteFile(path, before));
  // Only the BLER page's dialog offers raw data; the others are asked directly.
  if (frm->LastTestPage == kBler)
    Save(*frm, path, kFilterRaw);
  else
    frm->SaveRawData(frm->LastTestPage, path);
  // An empty expected value means the folder must stay empty.
  const Files files = expected.isEmpty() ? Files() : Files{{"disc.raw", expected}};
  QCOMPARE(FilesIn(results_), files);
  QVERIFY(fakes_.messages.calls.empty());
}

// Every combination of old PI_ and PO_ files, each answered with OK and with Cancel: eight rows.
void ResultExportTest::pairAsksBeforeReplacing_data() {
  QTest::addColumn<bool>("piExists");
  QTest::addColumn<bool>("poExists");
  QTest::addColumn<bool>("answerOk");
  for (const bool ok : {true, false}) {
    const char* answer = ok ? "OK" : "Cancel";
    QTest::addRow("neither exists, %s", answer) << false << false << ok;
    QTest::addRow("PI_ exists, %s", answer) << true << false << ok;
    QTest::addRow("PO_ exists, %s", answer) << false << true << ok;
    QTest::addRow("both exist, %s", answer) << true << true << ok;
  }
}

// The chosen disc.csv is never written for split lists, so the dialog's own overwrite prompt does
// not cover the pair. The window must ask about PI_ and PO_ itself.
void ResultExportTest::pairAsksBeforeReplacing() {
  QFETCH(bool, piExists);
  QFETCH(bool, poExists);
  QFETCH(bool, answerOk);
  auto frm = Start();
  LeaveResults(*frm, Scan::kDvdApart);
  const QString pi = results_ + QStringLiteral("/PI_disc.csv");
  const QString po = results_ + QStringLiteral("/PO_disc.csv");
  Files before;
  if (piExists) before["PI_disc.csv"] = "old PI\r\n";
  if (poExists) before["PO_disc.csv"] = "old PO\r\n";
  for (auto it = before.cbegin(); it != before.cend(); ++it)
    QVERIFY(WriteFile(results_ + QLatin1Char('/') + it.key(), it.value()));
  // The answer is queued in every row. It is only used when a box is shown, and the folder check
  // covers rows where none may appear.
  fakes_.messages.answers = {answerOk ? ui::MessageResult::kOk : ui::MessageResult::kCancel};

  Save(*frm, results_ + QStringLiteral("/disc.csv"), kFilterCsv);

  // The box lists the existing files' full paths, PI_ before PO_, one per line.
  QStringList named;
  if (piExists) named << pi;
  if (poExists) named << po;
  if (named.isEmpty()) {
    QVERIFY(fakes_.messages.calls.empty());
  } else {
    QCOMPARE(fakes_.messages.calls.size(), size_t(1));
    const ui::FakeMessageDialog::Call& asked = fakes_.messages.calls[0];
    QCOMPARE(asked.kind, ui::MessageKind::kWarning);
    QCOMPARE(asked.buttons, ui::MessageButtons::kOkCancel);
    QCOMPARE(asked.text, QStringLiteral("Replace the files that already exist?\n\n") +
                             named.join(QLatin1Char('\n')));
  }
  const Files written = {{"PI_disc.csv", "128,280\r\n0,2147483647\r\n"},
                         {"PO_disc.csv", "0,4\r\n16,0\r\n32,2147483647\r\n"}};
  // Cancel leaves the folder as it was. When only PI_ existed, PO_ is not created either. With no
  // old files nothing is asked and both are written.
  QCOMPARE(FilesIn(results_), answerOk || named.isEmpty() ? written : before);
}

void ResultExportTest::failedWritesAreReported_data() {
  QTest::addColumn<Scan>("scan");
  QTest::addColumn<int>("filter");
  // chosen and failing are relative to results_. none/ is a subfolder that does not exist.
  QTest::addColumn<QString>("chosen");       // in the results folder
  QTest::addColumn<QString>("failing");      // the file the error box names
  QTest::addColumn<QString>("reason");
  // Every row expects an empty folder after the failure.
  QTest::addColumn<QStringList>("written");  // files there after the command
  const QString missing = QStringLiteral("none/disc.out");
  const QString noFolder = QStringLiteral("No such file or directory");
  QTest::newRow("CSV, no such folder") << Scan::kCd << kFilterCsv << missing << missing << noFolder
                                       << QStringList();
  QTest::newRow("raw data, no such folder")
      << Scan::kCd << kFilterRaw << missing << missing << noFolder << QStringList();
  QTest::newRow("PNG, no such folder") << Scan::kCd << int(TfrmMain::kPicturePng) << missing
                                       << missing << noFolder << QStringList();
  QTest::newRow("BMP, no such folder") << Scan::kAtip << int(TfrmMain::kPictureBmp) << missing
                                       << missing << noFolder << QStringList();
  QTest::newRow("JPEG, no such folder") << Scan::kPerf << int(TfrmMain::kPictureJpeg) << missing
                                        << missing << noFolder << QStringList();
  // "PI_disc.csv" is a folder: after it fails the "PO_" file is not tried.
  QTest::newRow("the PI_ file fails: no PO_ file")
      << Scan::kDvdApart << kFilterCsv << QStringLiteral("disc.csv")
      << QStringLiteral("PI_disc.csv") << QStringLiteral("Filename refers to a directory")
      << QStringList();
}

void ResultExportTest::failedWritesAreReported() {
  QFETCH(Scan, scan);
  QFETCH(int, filter);
  QFETCH(QString, chosen);
  QFETCH(QString, failing);
  QFETCH(QString, reason);
  QFETCH(QStringList, written);
  auto frm = Start();
  LeaveResults(*frm, scan);
  // The folder is made in every row. Only the split-CSV row writes that name, and the other rows
  // are unaffected by it.
  QVERIFY(QDir(results_).mkpath(QStringLiteral("PI_disc.csv")));
  Save(*frm, results_ + QLatin1Char('/') + chosen, filter);

  const auto& boxes = fakes_.messages.calls;
  // Only the last box is checked, so another box before the error would not fail this test.
  QVERIFY(!boxes.empty());
  QCOMPARE(boxes.back().kind, ui::MessageKind::kError);
  QCOMPARE(boxes.back().text, QStringLiteral("Unable to create file !\n") + results_ +
                                  QLatin1Char('/') + failing + QStringLiteral(": ") + reason);
  // FilesIn lists no folders, so the PI_disc.csv folder does not count as written.
  QCOMPARE(QStringList(FilesIn(results_).keys()), written);
}

void ResultExportTest::fullDiscLeavesTheFileAsItWas_data() {
  QTest::addColumn<Scan>("scan");
  QTest::addColumn<int>("filter");
  // One row per format, each saved under disc.out. The typed extension is kept, so each format
  // replaces the same file.
  QTest::newRow("CSV") << Scan::kCd << kFilterCsv;
  QTest::newRow("raw data") << Scan::kDvdOneList << kFilterRaw;
  QTest::newRow("PNG") << Scan::kCd << int(TfrmMain::kPicturePng);
  QTest::newRow("BMP") << Scan::kAtip << int(TfrmMain::kPictureBmp);
  QTest::newRow("JPEG") << Scan::kPerf << int(TfrmMain::kPictureJpeg);
}

void ResultExportTest::fullDiscLeavesTheFileAsItWas() {
  QFETCH(Scan, scan);
  QFETCH(int, filter);
  auto frm = Start();
  LeaveResults(*frm, scan);
  // The old content is 26 bytes, so a 40-byte limit lets that much fit but nothing any save
  // produces.
  const QString path = results_ + QStringLiteral("/disc.out");
  const QByteArray before = "the results of last week\r\n";
  QVERIFY(WriteFile(path, before));
  {
    // Room for fewer bytes than any of the files holds.
    FileSizeLimit nearlyFull(40);
    Save(*frm, path, filter);
  }
  QCOMPARE(fakes_.messages.calls.size(), size_t(1));
  QCOMPARE(fakes_.messages.calls[0].kind, ui::MessageKind::kError);
  QCOMPARE(fakes_.messages.calls[0].text,
           QStringLiteral("Unable to create file !\n") + path + QStringLiteral(": File too large"));
  // The error must leave the old file whole. A rewrite that truncated it first would fail this
  // comparison.
  QCOMPARE(FilesIn(results_), (Files{{"disc.out", before}}));
}

// A file that may only be written in place (its folder allows no new file) is not
// rewritten where the new bytes may not fit: a full disc would cut it short (to the
// pages it held) and lose it. It stays whole, and the box says why.
void ResultExportTest::fullDiscInAFolderThatAllowsNoNewFileKeepsTheFile() {
  // The world's scratch folder is set up so that no new file may be made in it.
  const CrampedFolder folder(dir_->path());
  QVERIFY(folder.Ready());
  if (!folder.RealDisc()) qInfo("no disc of its own may be mounted here: a file size limit stands in");
  auto frm = Start();
  LeaveResults(*frm, Scan::kCd);
  const QString path = folder.Path() + QStringLiteral("/disc.png");
  // Last week's picture, two pages of the disc; the new one is larger than those.
  const QByteArray before(6000, 'o');
  QVERIFY(folder.PutFile(QStringLiteral("disc.png"), before));
  QVERIFY(folder.Fill(0));
  {
    // Scoped so the folder's state ends before the file is checked.
    const CrampedFolder::Acting acting(folder, 40);
    Save(*frm, path, TfrmMain::kPicturePng);
  }
  QFile file(path);
  QVERIFY(file.open(QIODevice::ReadOnly));
  // The size is checked first for a clearer failure; seek(0) then rereads from the start, since
  // readAll left the file at its end.
  QCOMPARE(file.readAll().size(), before.size());
  QCOMPARE(fakes_.messages.calls.size(), size_t(1));
  QCOMPARE(fakes_.messages.calls[0].kind, ui::MessageKind::kError);
  QCOMPARE(fakes_.messages.calls[0].text,
           QStringLiteral("Unable to create file !\n") + path +
               QStringLiteral(": no room to rewrite it in place, and no new file may be made "
                              "beside it; the old file is kept as it was"));
  file.seek(0);
  QCOMPARE(file.readAll(), before);
}

// ---------------------------------------------------------------------------------------
// Scans started from the window

void ResultExportTest::scansFromTheWindowSaveTheirLists_data() {
  QTest::addColumn<simdrive::Profile>("drive");
  QTest::addColumn<simdrive::Profile>("disc");
  QTest::addColumn<QString>("end");
  // The warm-up override removes a delay before measuring. The end LBA is typed into txtLBAE0 as
  // text.
  QTest::newRow("CD-R") << LoadProfile("cdrw-drive", {{"measure_warmup_ms", "0"}})
                        << LoadProfile("cdr-errors-disc") << "1770";
  // PI over 8 ECC blocks and PIF over 1: the "PI_" and "PO_" files.
  QTest::newRow("DVD+R, PI and PIF apart")
      << LoadProfile("dvd-writer", {{"measure_warmup_ms", "0"}, {"read_mode_dvd", "clv"}})
      << LoadProfile("dvdplusr-disc", {{"pi_base", "3"}, {"pif_base", "1"}}) << "4000";
}

// Runs a whole scan from the window, then saves it as CSV and as raw data. Each Save queues its
// own path and filter, and the lists the scan left are compared record for record.
void ResultExportTest::scansFromTheWindowSaveTheirLists() {
  QFETCH(simdrive::Profile, drive);
  QFETCH(simdrive::Profile, disc);
  QFETCH(QString, end);
  auto frm = Start(drive, disc);
  frm->optLBAMode0->setChecked(true);
  frm->txtLBAS0->SetText(QStringLiteral("0"));
  frm->txtLBAE0->SetText(end);
  frm->txtPISum0->SetText(QStringLiteral("8"));
  frm->txtPOSum0->SetText(QStringLiteral("1"));
  frm->cmdStartTest->click();
  QVERIFY(frm->TestRunning());
  // Events are processed until the scan ends, so its lists are complete before anything is saved.
  RunEventsUntil([&] { return !frm->TestRunning(); });

  Save(*frm, results_ + QStringLiteral("/scan.csv"), kFilterCsv);
  Save(*frm, results_ + QStringLiteral("/scan.raw"), kFilterRaw);
  QVERIFY(fakes_.messages.calls.empty());
  const Files files = FilesIn(results_);
  const QByteArray raw = files.value("scan.raw");
  // IsDvd as the scan left it picks which lists and file names to expect.
  if (!frm->BlerParams.IsDvd) {
    QVERIFY(frm->lstCD->size() >= 50);
    QCOMPARE(files.keys(), (QStringList{"scan.csv", "scan.raw"}));
    const QList<QByteArray> lines = files.value("scan.csv").split('\n');
    // Splitting on '\n' after the last CR LF leaves one empty element, hence records + 1.
    QCOMPARE(lines.size(), qsizetype(frm->lstCD->size() + 1));
    for (size_t i = 0; i < frm->lstCD->size(); ++i) {
      const ErrorSample& s = (*frm->lstCD)[i];
      QCOMPARE(lines[qsizetype(i)], QByteArray::number(s.Lba) + ',' + QByteArray::number(s.Value1) +
                                        ',' + QByteArray::number(s.Value2) + '\r');
    }
    QVERIFY(raw.startsWith("[SETTINGS]\r\nDVD=0\r\n"));
    const ErrorSample& first = frm->lstCD->front();
    QVERIFY(raw.contains("\r\n[C1]\r\n" + QByteArray::number(first.Lba) + '=' +
                         QByteArray::number(first.Value1) + "\r\n"));
    // Seven settings lines (the header and six keys), two section headers and one line per record
    // in each of C1 and C2. 50 records give 7 + 2 + 100 = 109.
    QCOMPARE(raw.count('\n'), qsizetype(7 + 2 + 2 * frm->lstCD->size()));
  } else {
    QVERIFY(!frm->PiEqualsPif);
    QVERIFY(frm->lstDvdPi->size() >= 100);
    QCOMPARE(files.keys(), (QStringList{"PI_scan.csv", "PO_scan.csv", "scan.raw"}));
    const QList<QByteArray> pif = files.value("PO_scan.csv").split('\n');
    QCOMPARE(pif.size(), qsizetype(frm->lstDvdPif->size() + 1));
    // PI and PIF counts differ because each list has its own sampling, per the row's PI over 8
    // blocks and PIF over 1.
    QCOMPARE(files.value("PI_scan.csv").count('\n'), qsizetype(frm->lstDvdPi->size()));
    const SplitErrorSample& last = frm->lstDvdPif->back();
    // The last element is the empty one after the final newline, so the last record is at size -
    // 2.
    QCOMPARE(pif[pif.size() - 2], QByteArray::number(last.Lba) + ',' + QByteArray::number(last.Value) + '\r');
    QVERIFY(raw.startsWith("[SETTINGS]\r\nDVD=1\r\n"));
    QCOMPARE(raw.count('\n'), qsizetype(7 + 2 + frm->lstDvdPi->size() + frm->lstDvdPif->size()));
  }
}

// ---------------------------------------------------------------------------------------
// Pictures

void ResultExportTest::pictureOfEachPage_data() {
  QTest::addColumn<simdrive::Profile>("drive");
  QTest::addColumn<simdrive::Profile>("disc");
  QTest::addColumn<Scan>("scan");
  QTest::addColumn<bool>("combined");
  // The header's text lines after the caption and date. TextBandTops must find 1 + lines bands.
  QTest::addColumn<int>("lines");  // header lines after the caption and date
  const simdrive::Profile cdWriter = LoadProfile("cdrw-drive");
  const simdrive::Profile dvdWriter = LoadProfile("dvd-writer");
  // Model, Disc, Speed, Range and one line per metric.
  QTest::newRow("BLER, CD") << cdWriter << LoadProfile("cdr-disc") << Scan::kCd << false << 6;
  QTest::newRow("BLER, CD, combined") << cdWriter << LoadProfile("cdr-disc") << Scan::kCd << true
                                      << 6;
  // Sums, Sampling and Errors too.
  QTest::newRow("BLER, DVD") << dvdWriter << LoadProfile("dvdplusr-disc") << Scan::kDvdApart
                             << false << 9;
  QTest::newRow("ATER/ADER") << cdWriter << LoadProfile("cdr-blank") << Scan::kAtip << false << 6;
  QTest::newRow("ATER/ADER, combined") << cdWriter << LoadProfile("cdr-blank") << Scan::kAtip
                                       << true << 6;
  // Model, Disc and Speed.
  QTest::newRow("Performance") << dvdWriter << LoadProfile("dvdplusr-disc") << Scan::kPerf << false
                               << 3;
}

// For each page: fills or redraws its charts, saves a PNG, then checks the picture's size, frame
// pixels, that the charts match their own painting, and where the text lines stand.
void ResultExportTest::pictureOfEachPage() {
  QFETCH(simdrive::Profile, drive);
  QFETCH(simdrive::Profile, disc);
  QFETCH(Scan, scan);
  QFETCH(bool, combined);
  QFETCH(int, lines);
  auto frm = Start(drive, disc);
  LeaveResults(*frm, scan);
  const int page = frm->LastTestPage;
  // The page is shown so its charts are the ones laid out and saved.
  frm->pgFun->setCurrentIndex(page);
  if (page == kPerf) {
    // 80 points from 20 up to about 46.3, so the Performance chart has a curve to paint.
    for (int i = 0; i < 80; ++i) frm->PERFSeries->Add(20 + i / 3.0, QString::number(i), 0xFF0000);
  } else {
    // Both the upper and the lower chart of a BLER or ATER/ADER page are drawn from the lists
    // LeaveResults filled.
    for (bool upper : {true, false}) frm->RedrawChart(page, upper);
  }
  if (combined) frm->cmdCombine->click();
  // Performance has a single chart, so second is null and only the first is painted below the
  // header.
  chart::Chart* const first = page == kBler ? frm->chBLER1 : page == kAtip ? frm->chATIP1 : frm->chPERF;
  chart::Chart* const second = page == kBler ? frm->chBLER2 : page == kAtip ? frm->chATIP2 : nullptr;
  // The charts are told apart by their panels.
  first->SetPanelColor(0x00C0FF);
  if (second) second->SetPanelColor(0xFFC000);

  Save(*frm, results_ + QStringLiteral("/page.png"), TfrmMain::kPicturePng);
  QVERIFY(fakes_.messages.calls.empty());
  const QImage picture(results_ + QStringLiteral("/page.png"));
  QVERIFY(!picture.isNull());

  // Size: the first chart's width; 198 header rows, the first chart and, split, the second.
  const int w = first->width();
  const int h1 = first->height();
  // When combined, the second chart is not part of the picture.
  const bool bothPainted = second && !combined;
  QCOMPARE(picture.width(), w);
  QCOMPARE(picture.height(), 198 + h1 + (bothPainted ? second->height() : 0));
  // Combining grows the first chart to over twice the second's height, so a combined picture is
  // not just the two charts stacked.
  if (combined) QVERIFY(h1 > 2 * second->height());

  // The header's frame: white outside, a black line from (1, 1) to (w - 1, 197), grey
  // inside it, and the cream box from (2, 2) to (w - 3, 195).
  const QRgb white = qRgb(255, 255, 255), black = qRgb(0, 0, 0), grey = qRgb(0xF0, 0xF0, 0xF0),
             cream = qRgb(0xFD, 0xFC, 0xF0);
  // Row 0 and column 0 stay white; the black frame starts at 1.
  for (int x = 0; x < w; ++x) QCOMPARE(picture.pixel(x, 0), white);
  for (int y = 0; y < 198; ++y) QCOMPARE(picture.pixel(0, y), white);
  for (int x = 1; x < w; ++x) {
    QCOMPARE(picture.pixel(x, 1), black);
    QCOMPARE(picture.pixel(x, 197), black);
  }
  for (int y = 1; y < 198; ++y) {
    QCOMPARE(picture.pixel(1, y), black);
    QCOMPARE(picture.pixel(w - 1, y), black);
  }
  // The grey shadow runs along row 196 and column w - 2, inside the black line.
  for (int x = 2; x < w - 1; ++x) QCOMPARE(picture.pixel(x, 196), grey);
  for (int y = 2; y < 197; ++y) QCOMPARE(picture.pixel(w - 2, y), grey);
  for (const QPoint at : {QPoint(2, 2), QPoint(w - 3, 2), QPoint(2, 195), QPoint(w - 3, 195)})
    QCOMPARE(picture.pixel(at), cream);

  // The charts below it, pixel for pixel as they paint themselves.
  const QImage shown = picture.convertToFormat(QImage::Format_RGB888);
  // The first chart starts at row 198, right under the header, and spans the picture's full width.
  QVERIFY(shown.copy(0, 198, w, h1) == PaintedAlone(*first));
  if (bothPainted) QVERIFY(shown.copy(0, 198 + h1, w, second->height()) == PaintedAlone(*second));

  // The texts: the caption and date at y = 5, then line k at y = 18 k + 15.
  const std::vector<int> tops = TextBandTops(picture, 3, w - 3);
  QCOMPARE(int(tops.size()), 1 + lines);
  for (int k = 0; k <= lines; ++k) {
    const int y = k == 0 ? 5 : 18 * k + 15;
    QVERIFY2(tops[size_t(k)] >= y && tops[size_t(k)] <= y + 5,
             qPrintable(QStringLiteral("line %1 starts at %2").arg(k).arg(tops[size_t(k)])));
  }
  // The date stands at the middle; the caption is underlined from x = 5.
  const std::vector<int> date = TextBandTops(picture, w / 2, w / 2 + 20);
  QVERIFY(!date.empty() && date.front() >= 5 && date.front() <= 10);
  // No dark pixel in columns 3 and 4, so text begins at x = 5 or later.
  QVERIFY(TextBandTops(picture, 3, 5).empty());
  bool underlined = false;
  // The underline is a row within 5..19 where all 100 pixels from x = 5 to 104 are dark.
  for (int y = 5; y < 20 && !underlined; ++y) {
    int run = 0;
    for (int x = 5; x < 105; ++x) run += qGray(picture.pixel(x, y)) < 128;
    underlined = run == 100;
  }
  QVERIFY(underlined);
}

void ResultExportTest::pictureFormats() {
  // Both DVD charts are drawn and not combined, so the picture's height includes both.
  auto frm = Start(LoadProfile("dvd-writer"), LoadProfile("dvdplusr-disc"));
  LeaveResults(*frm, Scan::kDvdApart);
  frm->RedrawChart(kBler, true);
  frm->RedrawChart(kBler, false);
  // The filter chosen picks the format, whatever the name; a name without an extension
  // gets the filter's.
  Save(*frm, results_ + QStringLiteral("/one"), TfrmMain::kPicturePng);
  Save(*frm, results_ + QStringLiteral("/two.png"), TfrmMain::kPictureBmp);
  Save(*frm, results_ + QStringLiteral("/three"), TfrmMain::kPictureJpeg);
  QVERIFY(fakes_.messages.calls.empty());
  const QByteArray png = ReadFile(results_ + QStringLiteral("/one.png"));
  const QByteArray bmp = ReadFile(results_ + QStringLiteral("/two.png"));
  const QByteArray jpeg = ReadFile(results_ + QStringLiteral("/three.jpg"));
  const int w = frm->chBLER1->width();
  const int h = 198 + frm->chBLER1->height() + frm->chBLER2->height();

  // PNG: 8-bit red, green and blue.
  QVERIFY(png.startsWith("\x89PNG\r\n\x1a\n"));
  // The IHDR type follows the 8-byte signature and the 4-byte chunk length.
  QCOMPARE(png.mid(12, 4), QByteArray("IHDR"));
  // Width and height big-endian, then bit depth 8 and colour type 2, which is truecolour RGB.
  QCOMPARE(png.mid(16, 10), Be32(uint32_t(w)) + Be32(uint32_t(h)) + QByteArray("\x08\x02", 2));
  const QImage fromPng = QImage::fromData(png, "PNG");
  QCOMPARE(fromPng.size(), QSize(w, h));

  // BMP: the 54-byte header, then rows from the bottom up padded to 4 bytes.
  const int rowBytes = (w * 3 + 3) / 4 * 4;
  // The file size, two reserved fields, a pixel offset of 54 and a 40-byte info header. Then a
  // positive height (bottom-up rows), 1 plane, 24 bits, no compression, the pixel byte count, and
  // zero resolutions and colour counts.
  const QByteArray header = "BM" + Le32(uint32_t(54 + rowBytes * h)) + Le32(0) + Le32(54) + Le32(40) +
                            Le32(uint32_t(w)) + Le32(uint32_t(h)) + Le16(1) + Le16(24) + Le32(0) +
                            Le32(uint32_t(rowBytes * h)) + Le32(0) + Le32(0) + Le32(0) + Le32(0);
  QCOMPARE(bmp.left(54), header);
  QCOMPARE(bmp.size(), qsizetype(54 + rowBytes * h));
  const QImage fromBmp = QImage::fromData(bmp, "BMP");
  // BMP is lossless, so apart from the date it must equal the PNG saved moments earlier.
  QVERIFY(WithoutDate(fromBmp) == WithoutDate(fromPng));
  // The last stored row is the top one: white, then the frame's black from x = 1.
  const QByteArray top = bmp.mid(54 + rowBytes * (h - 1), rowBytes);
  QCOMPARE(top.left(6), QByteArray("\xFF\xFF\xFF\xFF\xFF\xFF", 6));
  const QByteArray secondRow = bmp.mid(54 + rowBytes * (h - 2), 6);
  QCOMPARE(secondRow, QByteArray("\xFF\xFF\xFF\x00\x00\x00", 6));

  // JPEG: JFIF, baseline, 3 components, the quality-90 tables, and the picture.
  QVERIFY(jpeg.startsWith("\xFF\xD8"));
  const auto segments = JpegSegments(jpeg);
  QVERIFY(!segments.empty());
  QCOMPARE(segments[0].first, uint8_t(0xE0));
  // APP0 must come first and carry the JFIF identifier with its NUL.
  QVERIFY(segments[0].second.startsWith(QByteArray("JFIF\0", 5)));
  QByteArray tables;
  QByteArray frame;
  for (const auto& [marker, body] : segments) {
    // A progressive or extended sequential frame fails here.
    QVERIFY2(marker != 0xC2 && marker != 0xC1, "baseline only");
    // DQT bodies are joined whether the tables come in one segment or two.
    if (marker == 0xDB) tables += body;
    if (marker == 0xC0) frame = body;
  }
  // Each table is preceded by its precision and id byte: 0 for luminance, 1 for chrominance, 8-bit
  // entries in zigzag order at quality 90.
  QCOMPARE(tables, QByteArray(1, '\0') + QuantTableAt(kAnnexKLuminance, 90) + QByteArray(1, '\1') +
                       QuantTableAt(kAnnexKChrominance, 90));
  // SOF0 starts with precision 8, then height, width and the component count 3.
  QCOMPARE(frame.left(6), QByteArray("\x08", 1) + Be16(uint16_t(h)) + Be16(uint16_t(w)) +
                              QByteArray("\x03", 1));
  const QImage fromJpeg = QImage::fromData(jpeg).convertToFormat(QImage::Format_RGB888);
  QCOMPARE(fromJpeg.size(), QSize(w, h));
  const QImage expected = WithoutDate(fromPng);
  const QImage seen = WithoutDate(fromJpeg);
  // Summed absolute channel difference outside the date area. Lossy encoding may change pixels,
  // but the mean per channel must stay below 3.
  double difference = 0;
  for (int y = 0; y < h; ++y) {
    const uchar* a = expected.constScanLine(y);
    const uchar* b = seen.constScanLine(y);
    for (int i = 0; i < 3 * w; ++i) difference += std::abs(int(a[i]) - int(b[i]));
  }
  QVERIFY2(difference / (3.0 * w * h) < 3.0, qPrintable(QString::number(difference / (3.0 * w * h))));
}

// Checks BmpFile byte for byte on a 3 x 2 picture, where each row needs padding.
void ResultExportTest::bitmapFileOfAFewPixels() {
  // Three pixels a row need 9 bytes, stored as 12.
  QImage picture(3, 2, QImage::Format_RGB888);
  picture.setPixel(0, 0, qRgb(0x10, 0x20, 0x30));
  picture.setPixel(1, 0, qRgb(0x40, 0x50, 0x60));
  picture.setPixel(2, 0, qRgb(0x70, 0x80, 0x90));
  picture.setPixel(0, 1, qRgb(0xA0, 0xB0, 0xC0));
  picture.setPixel(1, 1, qRgb(0xD0, 0xE0, 0xF0));
  picture.setPixel(2, 1, qRgb(0x01, 0x02, 0x03));
  const QByteArray expected = QByteArray::fromHex(
      "424d" "4e000000" "0000" "0000" "36000000"  // "BM", 78 bytes, pixels at 54
      "28000000" "03000000" "02000000" "0100" "1800" "00000000" "18000000"
      "00000000" "00000000" "00000000" "00000000"  // 3 x 2, 24 bits, 24 bytes of pixels
      "c0b0a0" "f0e0d0" "030201" "000000"          // the bottom row first, blue, green, red
      "302010" "605040" "908070" "000000");        // then the top row
  // The expected bytes are 54 header bytes plus two 12-byte rows, 78 in all. The bottom row comes
  // first, each pixel in blue, green, red order, with 3 zero bytes of padding.
  QCOMPARE(resultfiles::BmpFile(picture), expected);
}

int main(int argc, char** argv) {
  // The application and fonts are set up before any window is made, since the picture tests
  // measure where text is painted.
  ui::Application app(argc, argv);
  ui::SetUpFonts();
  ResultExportTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "test_result_export.moc"
