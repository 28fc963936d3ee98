// The disc information report against simulated drives on the simulated clock: the
// whole report of each disc profile and its clipboard text, the decoded DVD fields, the
// speed rows of the capabilities page, the label side, CDs without ATIP, the grid kept
// without a disc, a query that cannot run inside itself, the window size and language
// file, and the dialog opened from the main window.
#include <QAction>
#include <QFile>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "../drivesettings/SimDialogWorld.h"
#include "../transport/HandlerSwap.h"
#include "ReportRows.h"
#include "dialogs/frmDiscInfo.h"
#include "drive/AtapiDevice.h"
#include "drive/OSInfo.h"
#include "mainwindow/frmBrivel2.h"
#include "simdrive/Fields.h"
#include "ui/Dialogs.h"
#include "ui/Services.h"

namespace {

// Registry access for the stored window size in the "Brivel" section: tests write a size before a
// dialog opens and read back what the dialog wrote when it closed.
const OSInfo kOs;

using report_rows::ClipboardTextOf;
using report_rows::Value;

// The report as "label|value" lines.
QStringList Rows(const TDiscInfo& dialog) { return report_rows::Rows(*dialog.grdInfo); }

// The value of a row that is there.
std::optional<QString> Shown(const char* text) { return QString::fromLatin1(text); }

// The rows whose label begins with one of the speed rows' words.
QStringList SpeedRows(const QStringList& rows) {
  // Rows are kept in report order, so a comparison also checks the order of the speed rows; the
  // prefix "Write Speed" picks up every numbered descriptor row.
  QStringList speed;
  for (const QString& row : rows)
    if (row.startsWith("Maximum Read") || row.startsWith("Maximum Write") ||
        row.startsWith("Current Write") || row.startsWith("Write Speed"))
      speed << row;
  return speed;
}

// A test handler's state: the swapped handlers are plain functions.
struct Tweaks {
  // Set from swap.Replaced().handler right after each HandlerSwap, so TweakedModeSense can get the
  // drive's real reply before changing it.
  simdrive::Handler modeSense = nullptr;  // the simulated drive's own MODE SENSE(10)
  // 0 leaves the page's own count; any other value is written over it after the real reply comes
  // back.
  uint16_t descriptorCount = 0;           // page 2Ah: bytes 30-31 say this many
  // 0 means the reply keeps its full length; a cut is applied only when more than the 8-byte
  // header would remain.
  uint32_t cutBytes = 0;                  // the reply ends this many bytes early
  // Compared with the allocation length in CDB bytes 7-8 of a MODE SENSE(10) for page 32h; a match
  // fails the command before the drive's handler runs.
  uint16_t refusedAllocation = 0;         // page 32h: this allocation length fails
  // The drive's own TEST UNIT READY handler, which every call but the chosen one passes through
  // to.
  simdrive::Handler testUnitReady = nullptr;
  // The count is incremented before the comparison, so the first command is 1 and the default 0
  // never matches.
  int unitAttentionAt = 0;  // this TEST UNIT READY (1-based) answers a unit attention
  // Counts every TEST UNIT READY since init reset g_tweaks, across every query of the test.
  int testUnitReadyCount = 0;
};
// Global because the swapped handlers are plain functions with no captures; init resets it so one
// test's tweaks never reach the next.
Tweaks g_tweaks;

// MODE SENSE(10) through the real handler, then changed as g_tweaks says: refused for one page-32h
// allocation length, a forced descriptor count in page 2Ah, or a shortened reply whose length
// field still agrees.
simdrive::Reply TweakedModeSense(simdrive::SimDrive& d, const simdrive::CommandContext& c) {
  // The page code is the low 6 bits of CDB byte 2; the top two bits are the page control field and
  // do not change which page is meant.
  const uint8_t page = c.cdb[2] & 0x3F;
  if (page == 0x32 && simdrive::Be16(c.cdb + 7) == g_tweaks.refusedAllocation)
    return simdrive::Reply::Check(0x05, 0x24, 0x00);
  simdrive::Reply r = g_tweaks.modeSense(d, c);
  // Failed replies, replies without a data buffer and replies shorter than the 8-byte mode
  // parameter header pass through unchanged.
  if (r.status != simdrive::kStatusGood || !c.data || r.transferred < 8) return r;
  // Offset 8 skips the mode parameter header, so this overwrites page bytes 30-31, which hold the
  // write speed descriptor count in the data_ comments above.
  if (page == 0x2A && g_tweaks.descriptorCount) simdrive::Put16(c.data + 8 + 30, g_tweaks.descriptorCount);
  // Example: a 64-byte reply with cutBytes 2 becomes 62 bytes; a cut of 60 or more leaves it
  // whole, since 64 is not above 68.
  if (g_tweaks.cutBytes && r.transferred > g_tweaks.cutBytes + 8) {
    r.transferred -= g_tweaks.cutBytes;
    // The mode data length counts the bytes after its own two, so 62 bytes transferred give a
    // length of 60.
    simdrive::Put16(c.data, r.transferred - 2);  // the mode data length agrees
  }
  return r;
}

// With unitAttentionAt 2, the second TEST UNIT READY answers sense 06/29/00 and every other one
// gets the drive's own reply.
simdrive::Reply TweakedTestUnitReady(simdrive::SimDrive& d, const simdrive::CommandContext& c) {
  if (++g_tweaks.testUnitReadyCount == g_tweaks.unitAttentionAt)
    return simdrive::Reply::Check(0x06, 0x29, 0x00);  // power on or reset
  return g_tweaks.testUnitReady(d, c);
}

}  // namespace

// Each slot starts from a fresh simulated world built in init; Report() is called again wherever a
// test changes the disc or a handler, and each call gives the dialog after a query of its own.
class DiscReportTest : public SimDialogWorld {
  Q_OBJECT
 private slots:
  void init();
  void cleanup();

  void reportOfEachDisc_data();
  void reportOfEachDisc();
  void dvdFields_data();
  void dvdFields();
  void speedRows_data();
  void speedRows();
  void descriptorsOnlyFromTheReply_data();
  void descriptorsOnlyFromTheReply();
  void labelSide();
  void cdWithoutAtip_data();
  void cdWithoutAtip();
  void mrwFormattedRow_data();
  void mrwFormattedRow();
  void noLayerZeroSizeNoRow();
  void noDiscKeepsTheGrid();
  void clipboardText();
  void queryDoesNotRunInsideItself();
  void windowSize_data();
  void windowSize();
  void languageFile();
  void openedFromTheMainWindow();

 private:
  // A dialog of the drive object after its first query.
  std::unique_ptr<TDiscInfo> Report() { return Queried<TDiscInfo>(); }
};

// The tweaks are reset after the world is built, so handlers swapped in by an earlier test cannot
// leave a stale handler pointer or count behind.
void DiscReportTest::init() {
  QVERIFY(SetUpSimWorld());
  g_tweaks = {};
}

void DiscReportTest::cleanup() { TearDownSimWorld(); }

// ---------------------------------------------------------------------------------------
// The whole report of each disc

void DiscReportTest::reportOfEachDisc_data() {
  QTest::addColumn<QString>("drive");
  QTest::addColumn<QString>("disc");
  QTest::addColumn<QStringList>("rows");

  // The CD rows are whole multiples cut toward zero: the expected values fit 176.4 kB/s per x, as
  // 8467 / 176.4 is about 47.99, shown 47x, and 7056 / 176.4 is 40x.
  const QStringList cdrSpeeds = {
      "Maximum Read Speed|47x",  // 8467 kB/s, truncated
      "Maximum Write Speed|52x",
      "Current Write Speed|52x CLV",
      "Write Speed Performance Descriptor  1|52x CLV",
      "Write Speed Performance Descriptor  2|47x CLV",
      "Write Speed Performance Descriptor  3|40x CLV",  // 7056 kB/s
      "Write Speed Performance Descriptor  4|32x CLV",
      "Write Speed Performance Descriptor  5|20x CLV",
      "Write Speed Performance Descriptor  6|10x CLV",
  };
  // DVD multiples show one decimal and fit 1385 kB/s per x: 22160 / 1385 is 16.0x.
  const QStringList dvdWriterSpeeds = {
      "Current Write Speed|20.0x CLV",
      "Write Speed Performance Descriptor  1|20.0x CLV",
      "Write Speed Performance Descriptor  2|16.0x CLV",  // 22160 kB/s
      "Write Speed Performance Descriptor  3|12.0x CLV",
      "Write Speed Performance Descriptor  4|8.0x CLV",
      "Write Speed Performance Descriptor  5|4.0x CLV",
  };
  // BD multiples fit 4495 kB/s per x: 17980 / 4495 is 4.0x.
  const QStringList bdWriterSpeeds = {
      "Current Write Speed|12.0x CLV",
      "Write Speed Performance Descriptor  1|12.0x CLV",
      "Write Speed Performance Descriptor  2|8.0x CLV",
      "Write Speed Performance Descriptor  3|6.0x CLV",
      "Write Speed Performance Descriptor  4|4.0x CLV",  // 17980 kB/s
      "Write Speed Performance Descriptor  5|2.0x CLV",
  };
  // Region byte 00h excludes no region, so every one of the eight is listed; the DVD+R profiles
  // below share this row.
  const QString allRegions = "Region|1,2,3,4,5,6,7,8";

  // The Disc Type value is blank-padded to 21 characters; a drive that cannot write lists only its
  // read speed, and that drive's 52x differs from the writer's 47x.
  QTest::newRow("pressed CD in a CD-ROM drive: the read speed is its only speed row")
      << "cdrom-drive" << "cdrom-disc"
      << QStringList{"Disc Type|CD-ROM               ",
                     "Manufacturer|Unknown Manufacturer",
                     "Material|Unknown",
                     "Free Size|0.00 MB",
                     "Free Blocks|0",
                     "Total Tracks|1",
                     "Maximum Read Speed|52x"};
  QTest::newRow("pressed CD in a writer: no ATIP, so no times and no capacity")
      << "cdrw-drive" << "cdrom-disc"
      << QStringList{"Disc Type|CD-ROM               ",
                     "Manufacturer|Unknown Manufacturer",
                     "Material|Unknown",
                     "Free Size|0.00 MB",
                     "Free Blocks|0",
                     "Total Tracks|1",
                     "Maximum Read Speed|47x"};
  // Length 79:59:74 is LBA (4799 * 75 + 74) - 150 = 359849; times 2048 bytes that is about 702.83
  // MiB, and the expected row shows it rounded to one decimal with a trailing 0.
  QTest::newRow("blank CD-R")
      << "cdrw-drive" << "cdr-blank"
      << QStringList{"Disc Type|CDR                  ",
                     "Manufacturer|Taiyo Yuden Company Limited",
                     "Material|Cyanine",
                     "Media ID|97:24:01",
                     "Length|79:59:74",
                     "Capacity|702.80 MB",
                     "Free Size|702.80 MB",
                     "Free Blocks|359849",
                     "Total Tracks|0"} + cdrSpeeds;
  // The same disc finalised: no free blocks left, one track, and still the writer's full speed
  // rows.
  QTest::newRow("finalised CD-R")
      << "cdrw-drive" << "cdr-disc"
      << QStringList{"Disc Type|CDR (A+)             ",
                     "Manufacturer|Taiyo Yuden Company Limited",
                     "Material|Cyanine",
                     "Media ID|97:24:01",
                     "Length|79:59:74",
                     "Capacity|702.80 MB",
                     "Free Size|0.00 MB",
                     "Free Blocks|0",
                     "Total Tracks|1"} + cdrSpeeds;
  // A second session shows as a second track, and the media ID comes from this disc's own ATIP.
  QTest::newRow("CD-R with two sessions")
      << "cdrw-drive" << "cdr-2sessions"
      << QStringList{"Disc Type|CDR                  ",
                     "Manufacturer|Mitsubishi Chemicals Corporation",
                     "Material|Cyanine",
                     "Media ID|97:34:23",
                     "Length|79:59:74",
                     "Capacity|702.80 MB",
                     "Free Size|0.00 MB",
                     "Free Blocks|0",
                     "Total Tracks|2"} + cdrSpeeds;
  // On a CD-RW, Format Capacity, Formatted and MRW Formatted follow Total Tracks; 298449 free
  // blocks are about 582.91 MiB, shown 582.90.
  QTest::newRow("CD-RW with a closed session and room behind it")
      << "cdrw-drive" << "cdrw-disc"
      << QStringList{"Disc Type|HIGH SPEED CD-RW     ",
                     "Manufacturer|Ricoh Company Limited",
                     "Material|Phase Change",
                     "Media ID|97:27:00",
                     "Length|79:59:74",
                     "Capacity|702.80 MB",
                     "Free Size|582.90 MB",
                     "Free Blocks|298449",
                     "Total Tracks|1",
                     "Format Capacity|702.80 MB",
                     "Formatted|No",
                     "MRW Formatted|No"} + cdrSpeeds;
  // Here Free Size and Format Capacity agree: 295263 blocks are about 576.69 MiB, which rounds to
  // 576.70.
  QTest::newRow("CD-RW formatted for packet writing: the formatted area is free")
      << "cdrw-drive" << "cdrw-formatted"
      << QStringList{"Disc Type|HIGH SPEED CD-RW     ",
                     "Manufacturer|Ricoh Company Limited",
                     "Material|Phase Change",
                     "Media ID|97:27:00",
                     "Length|79:59:74",
                     "Capacity|702.80 MB",
                     "Free Size|576.70 MB",
                     "Free Blocks|295263",
                     "Total Tracks|1",
                     "Format Capacity|576.70 MB",
                     "Formatted|Yes",
                     "MRW Formatted|No"} + cdrSpeeds;
  // A pressed DVD has no manufacturer or media ID, so both rows stay with empty values instead of
  // being left out.
  QTest::newRow("DVD-ROM: no write speed rows")
      << "dvd-writer" << "dvdrom-disc"
      << QStringList{"Disc Type|DVD-ROM              ",
                     "Book Type|DVD-ROM",
                     "Manufacturer|",
                     "Media ID|",
                     "Protection System|CSS/CPPM",
                     "Region|1",
                     "Capacity|4.38 GB",
                     "Free Size|0.00 GB",
                     "Free Blocks|0",
                     "Number of Layers|1",
                     "Maximum Rate|10.08 Mbps",
                     "Linear Density|0.293 um/bit",
                     "Track Density|0.74 um/track",
                     "Maximum Read Speed|16.0x"};
  // GB rows have two decimals: 2295104 * 2048 bytes are about 4.378 GiB, shown 4.38.
  QTest::newRow("finalised DVD+R: single layer, neither track path nor layer 0")
      << "dvd-writer" << "dvdplusr-disc"
      << QStringList{"Disc Type|DVD+R                ",
                     "Book Type|DVD+R",
                     "Manufacturer|Ricoh Company Limited",
                     "Media ID|RICOHJPNR02",
                     "Protection System|None",
                     allRegions,
                     "Capacity|4.38 GB",  // 2,295,104 blocks
                     "Free Size|0.00 GB",
                     "Free Blocks|0",
                     "Number of Layers|1",
                     "Maximum Rate|Not Specified",
                     "Linear Density|0.293 um/bit",
                     "Track Density|0.74 um/track",
                     "Maximum Read Speed|16.0x",
                     "Maximum Write Speed|0.0x"} + dvdWriterSpeeds;
  // A second layer adds Layer 0 Capacity after Capacity and Track Path after Number of Layers;
  // 1173824 free blocks are about 2.239 GiB, shown 2.24.
  QTest::newRow("DVD+R DL with an open session")
      << "dvd-writer" << "dvdplusr-dl"
      << QStringList{"Disc Type|DVD+R DL             ",
                     "Book Type|DVD+R DL",
                     "Manufacturer|Mitsubishi Chemical Corporation",
                     "Media ID|MKM001",
                     "Protection System|None",
                     allRegions,
                     "Capacity|7.96 GB",
                     "Layer 0 Capacity|3.98 GB",
                     "Free Size|2.24 GB",
                     "Free Blocks|1173824",
                     "Number of Layers|2",
                     "Track Path|OTP",
                     "Maximum Rate|Not Specified",
                     "Linear Density|0.293 um/bit",
                     "Track Density|0.74 um/track",
                     "Maximum Read Speed|16.0x",
                     "Maximum Write Speed|20.0x"} + dvdWriterSpeeds;
  // On a DVD the format rows come before Capacity, unlike the CD-RW rows above.
  QTest::newRow("formatted DVD-RW")
      << "dvd-writer" << "dvdrw-formatted"
      << QStringList{"Disc Type|DVD-RW               ",
                     "Book Type|DVD-RW",
                     "Manufacturer|TDK Corporation",
                     "Media ID|TDK502SAKUMA",
                     "Protection System|None",
                     allRegions,
                     "Format Capacity|4.38 GB",
                     "Formatted|Yes",
                     "Capacity|4.38 GB",
                     "Free Size|4.38 GB",
                     "Free Blocks|2297888",
                     "Number of Layers|1",
                     "Maximum Rate|Not Specified",
                     "Linear Density|0.293 um/bit",
                     "Track Density|0.74 um/track",
                     "Maximum Read Speed|16.0x",
                     "Maximum Write Speed|0.0x"} + dvdWriterSpeeds;
  QTest::newRow("unformatted DVD+RW")
      << "dvd-writer" << "dvdplusrw-unformatted"
      << QStringList{"Disc Type|DVD+RW               ",
                     "Book Type|DVD+RW",
                     "Manufacturer|Ricoh Company Limited",
                     "Media ID|RICOHJPNW11",
                     "Protection System|None",
                     allRegions,
                     "Format Capacity|4.38 GB",
                     "Formatted|No",  // the drive's format capacities say so
                     "Capacity|4.38 GB",
                     "Free Size|4.38 GB",
                     "Free Blocks|2295104",
                     "Number of Layers|1",
                     "Maximum Rate|Not Specified",
                     "Linear Density|0.293 um/bit",
                     "Track Density|0.74 um/track",
                     "Maximum Read Speed|16.0x",
                     "Maximum Write Speed|20.0x"} + dvdWriterSpeeds;
  // A BD reads no DVD physical format, so Book Type is Unknown and the protection, region, rate
  // and density rows are missing.
  QTest::newRow("BD-R: no DVD structures, BD speeds")
      << "bd-writer" << "bdr-disc"
      << QStringList{"Disc Type|BD-R                 ",
                     "Book Type|Unknown",
                     "Manufacturer|Matsushita",
                     "Media ID|MEIT02",
                     "Capacity|23.31 GB",
                     "Free Size|0.00 GB",
                     "Free Blocks|0",
                     "Number of Layers|1",
                     "Maximum Read Speed|8.0x",
                     "Maximum Write Speed|12.0x"} + bdWriterSpeeds;
  // The layer 0 row is half of the 46.61 GB capacity, matching the BD-50 case of the main window's
  // size tests.
  QTest::newRow("finalised BD-R DL: two layers, layer 0 half of the disc")
      << "bd-writer" << "bdr-dl-errors-disc"
      << QStringList{"Disc Type|BD-R                 ",
                     "Book Type|Unknown",
                     "Manufacturer|Matsushita",
                     "Media ID|MEIT03",
                     "Capacity|46.61 GB",
                     "Layer 0 Capacity|23.31 GB",
                     "Free Size|0.00 GB",
                     "Free Blocks|0",
                     "Number of Layers|2",
                     "Maximum Read Speed|8.0x",
                     "Maximum Write Speed|0.0x"} + bdWriterSpeeds;
  QTest::newRow("BD-RE")
      << "bd-writer" << "bdre-disc"
      << QStringList{"Disc Type|BD-RE                ",
                     "Book Type|Unknown",
                     "Manufacturer|Sony Corporation",
                     "Media ID|SONYNS1",
                     "Format Capacity|22.56 GB",
                     "Formatted|Yes",
                     "Capacity|22.56 GB",
                     "Free Size|0.00 GB",
                     "Free Blocks|0",
                     "Number of Layers|1",
                     "Maximum Read Speed|8.0x",
                     "Maximum Write Speed|0.0x"} + bdWriterSpeeds;
  // The label side has its own rows and no speed rows at all; Manufacturer comes last here.
  QTest::newRow("LightScribe label side")
      << "dvd-writer" << "lightscribe-label"
      << QStringList{"Disc Type|LIGHTSCRIBE          ",
                     "Spoke Count|400",
                     // Page bytes 6-7; byte 7 is the media ID's first byte.
                     "Track Shift Count|7",
                     "Outer Ring Media ID|8A 1C 9B 8E 6D 1E 65 27 26 0D 0F 23 79 2B 94 ",
                     "Inner Ring Media ID|11 22 33 44 55 66 77 88 99 AA BB CC DD EE F0 01 12 23 34 "
                     "45 56 67 78 89 9A AB BC CD DE EF 02 13 24 35 46 57 68 79 8A 9B AC BD CE DF E0 F1 ",
                     "Manufacturer|Mitsubishi Chemical Corporation"};
}

// The whole list is compared, order included; the grid's own row count must match too, so no
// leftover row may follow the report.
void DiscReportTest::reportOfEachDisc() {
  QFETCH(QString, drive);
  QFETCH(QString, disc);
  QFETCH(QStringList, rows);
  Open(drive.toStdString(), disc.toStdString());
  auto dialog = Report();
  QCOMPARE(Rows(*dialog), rows);
  QCOMPARE(dialog->grdInfo->rowCount(), rows.size());
  // Copy gives the same report as text.
  dialog->cmdCopy->click();
  // Exactly one clipboard write per Copy click, holding the layout ReportRows builds.
  QCOMPARE(fakes_.clipboard.setCount, 1);
  QCOMPARE(fakes_.clipboard.text, ClipboardTextOf(rows));
}

// ---------------------------------------------------------------------------------------
// DVD fields decoded by the report

void DiscReportTest::dvdFields_data() {
  QTest::addColumn<QString>("key");
  QTest::addColumn<QString>("value");
  QTest::addColumn<QString>("label");
  QTest::addColumn<QString>("shown");
  QTest::newRow("region FFh: none") << "region" << "0xFF" << "Region" << "";
  QTest::newRow("region 00h: all") << "region" << "0x00" << "Region" << "1,2,3,4,5,6,7,8";
  // The region byte is a mask where a set bit excludes a region: FEh leaves only bit 0 clear, so
  // region 1; 5Ah leaves bits 0, 2, 5 and 7 clear, so 1,3,6,8.
  QTest::newRow("region FEh") << "region" << "0xFE" << "Region" << "1";
  QTest::newRow("region 7Fh") << "region" << "0x7F" << "Region" << "8";
  QTest::newRow("region 5Ah") << "region" << "0x5A" << "Region" << "1,3,6,8";
  QTest::newRow("protection 2") << "copy_protection" << "2" << "Protection System" << "CPRM";
  QTest::newRow("protection 3") << "copy_protection" << "3" << "Protection System" << "Reserved";
  QTest::newRow("rate 15") << "size_rate" << "0x0F" << "Maximum Rate" << "Not Specified";
  QTest::newRow("rate 3") << "size_rate" << "0x03" << "Maximum Rate" << "Reserved";
  // The density byte packs linear density in the high nibble and track density in the low one, so
  // 40h is linear code 4 with track code 0.
  QTest::newRow("linear 4") << "density" << "0x40" << "Linear Density" << "0.280~0.291 um/bit";
  QTest::newRow("linear 8") << "density" << "0x80" << "Linear Density" << "0.353 um/bit";
  QTest::newRow("linear 3") << "density" << "0x30" << "Linear Density" << "Reserved";
  QTest::newRow("track 2") << "density" << "0x02" << "Track Density" << "0.615 um/track";
  QTest::newRow("track 3") << "density" << "0x03" << "Track Density" << "Reserved";
  QTest::newRow("PTP") << "track_path" << "ptp" << "Track Path" << "PTP";
}

// One disc key is overridden on the DVD+R DL profile; if the label is missing, the message prints
// every row for diagnosis.
void DiscReportTest::dvdFields() {
  QFETCH(QString, key);
  QFETCH(QString, value);
  QFETCH(QString, label);
  QFETCH(QString, shown);
  Open("dvd-writer", "dvdplusr-dl", {}, {{key.toStdString(), value.toStdString()}});
  const QStringList rows = Rows(*Report());
  const std::optional<QString> got = Value(rows, label);
  QVERIFY2(got, qPrintable(rows.join('\n')));
  QCOMPARE(*got, shown);
}

// ---------------------------------------------------------------------------------------
// Speed rows from the capabilities page

void DiscReportTest::speedRows_data() {
  QTest::addColumn<QString>("drive");
  QTest::addColumn<QString>("disc");
  QTest::addColumn<QStringList>("driveKeys");  // key=value
  QTest::addColumn<QStringList>("rows");
  // 7056 kB/s is 40x, so the 52x and 47x descriptors drop out while Current Write Speed still
  // reads 52x, and the rest are numbered again from 1.
  QTest::newRow("descriptors above the page maximum are left out, the numbers stay consecutive")
      << "cdrw-drive" << "cdr-disc" << QStringList{"caps_max_write=7056"}
      << QStringList{"Maximum Read Speed|47x",
                     "Maximum Write Speed|40x",
                     "Current Write Speed|52x CLV",
                     "Write Speed Performance Descriptor  1|40x CLV",
                     "Write Speed Performance Descriptor  2|32x CLV",
                     "Write Speed Performance Descriptor  3|20x CLV",
                     "Write Speed Performance Descriptor  4|10x CLV"};
  // A page maximum of 0 filters nothing: both descriptors of the overridden list stay, and Current
  // Write Speed follows the first of them.
  QTest::newRow("a page maximum of 0 leaves every descriptor in")
      << "cdrw-drive" << "cdr-disc" << QStringList{"caps_max_write=0", "write_speeds_cd=7056, 3528"}
      << QStringList{"Maximum Read Speed|47x",
                     "Maximum Write Speed|0x",
                     "Current Write Speed|40x CLV",
                     "Write Speed Performance Descriptor  1|40x CLV",
                     "Write Speed Performance Descriptor  2|20x CLV"};
  // 176 kB/s is just under one CD multiple and cuts down to 0x, both as the maximum and as the one
  // descriptor.
  QTest::newRow("176 kB/s is 0x on a CD")
      << "cdrw-drive" << "cdr-disc" << QStringList{"write_speeds_cd=176"}
      << QStringList{"Maximum Read Speed|47x",
                     "Maximum Write Speed|0x",
                     "Current Write Speed|0x CLV",
                     "Write Speed Performance Descriptor  1|0x CLV"};
  // The 20.0x descriptor is above the page maximum of 22160 kB/s (16.0x) and left out, while
  // Maximum Write and Current Write Speed still read 20.0x.
  QTest::newRow("CAV writing; a DVD maximum between the descriptors")
      << "dvd-writer" << "dvdplusr-blank"
      << QStringList{"write_mode_dvd=cav", "caps_max_write=22160"}
      << QStringList{"Maximum Read Speed|16.0x",
                     "Maximum Write Speed|20.0x",
                     "Current Write Speed|20.0x CAV",
                     "Write Speed Performance Descriptor  1|16.0x CAV",
                     "Write Speed Performance Descriptor  2|12.0x CAV",
                     "Write Speed Performance Descriptor  3|8.0x CAV",
                     "Write Speed Performance Descriptor  4|4.0x CAV"};
  // 22475 / 4495 is 5.0x for reading and 17980 / 4495 is 4.0x for writing.
  QTest::newRow("BD speeds in BD multiples")
      << "bd-writer" << "bdr-disc" << QStringList{"write_speeds_bd=17980", "read_speed_bd=22475"}
      << QStringList{"Maximum Read Speed|5.0x",
                     "Maximum Write Speed|4.0x",
                     "Current Write Speed|4.0x CLV",
                     "Write Speed Performance Descriptor  1|4.0x CLV"};
}

void DiscReportTest::speedRows() {
  QFETCH(QString, drive);
  QFETCH(QString, disc);
  QFETCH(QStringList, driveKeys);
  QFETCH(QStringList, rows);
  // KeysOf turns the "key=value" strings into overrides of the drive profile.
  Open(drive.toStdString(), disc.toStdString(), KeysOf(driveKeys));
  QCOMPARE(SpeedRows(Rows(*Report())), rows);
}

void DiscReportTest::descriptorsOnlyFromTheReply_data() {
  QTest::addColumn<int>("count");
  QTest::addColumn<int>("cut");
  QTest::addColumn<int>("descriptors");
  // The page holds six descriptors (cdrw-drive).
  QTest::newRow("a count of 1000 in a page of six") << 1000 << 0 << 6;
  // With six 4-byte descriptors from page byte 32 the page is 56 bytes; cutting 2 leaves the sixth
  // descriptor half there, so only five are shown.
  QTest::newRow("the last descriptor half returned") << 0 << 2 << 5;
  // Cutting 26 leaves page bytes 0-29, without the count in bytes 30-31, so no descriptor row at
  // all.
  QTest::newRow("a reply that ends before the count") << 0 << 26 << 0;
}

void DiscReportTest::descriptorsOnlyFromTheReply() {
  QFETCH(int, count);
  QFETCH(int, cut);
  QFETCH(int, descriptors);
  Open("cdrw-drive", "cdr-disc");
  // Swapped after Open, so only this test's own query sees the tweaks; the swap lasts until the
  // end of the scope.
  HandlerSwap swap(0x5A, TweakedModeSense);
  g_tweaks.modeSense = swap.Replaced().handler;
  g_tweaks.descriptorCount = static_cast<uint16_t>(count);
  g_tweaks.cutBytes = static_cast<uint32_t>(cut);
  const QStringList rows = Rows(*Report());
  QCOMPARE(rows.filter("Write Speed Performance Descriptor").size(), descriptors);
  // The read speed sits before the cut-off part of the page, so it survives every case.
  QCOMPARE(Value(rows, "Maximum Read Speed"), Shown("47x"));
}

// ---------------------------------------------------------------------------------------
// The label side of a LightScribe disc

void DiscReportTest::labelSide() {
  Open("dvd-writer", "lightscribe-label");
  {
    // Scoped so the first dialog is gone before the MODE SENSE handler is swapped.
    auto dialog = Report();
    // The page is asked for up to the inner-ring ID's last byte.
    bool asked77 = false;
    // Scans the simulated drive's command log for a MODE SENSE(10) of page 32h with allocation
    // length 77.
    for (const auto& e : sim_->Log())
      asked77 = asked77 || (e.cdb[0] == 0x5A && (e.cdb[2] & 0x3F) == 0x32 && simdrive::Be16(&e.cdb[7]) == 77);
    QVERIFY(asked77);
    QCOMPARE(Rows(*dialog).size(), 6);
  }
  // 77 bytes are 8 of header and page bytes 0-68: the outer ring ID fills page bytes 8-22 and the
  // inner ring ID's 46 bytes fill 23-68.
  HandlerSwap swap(0x5A, TweakedModeSense);
  g_tweaks.modeSense = swap.Replaced().handler;
  // A reply 40 bytes long: the inner-ring ID is there up to page byte 31 only.
  g_tweaks.cutBytes = 37;
  {
    // 77 - 37 leaves 40 bytes, page bytes 0-31: the outer ring ID is whole and the inner one keeps
    // its first 9 bytes, 23 to 31.
    const QStringList rows = Rows(*Report());
    QCOMPARE(Value(rows, "Outer Ring Media ID"), Shown("8A 1C 9B 8E 6D 1E 65 27 26 0D 0F 23 79 2B 94 "));
    QCOMPARE(Value(rows, "Inner Ring Media ID"), Shown("11 22 33 44 55 66 77 88 99 "));
    QCOMPARE(Value(rows, "Manufacturer"), Shown("Mitsubishi Chemical Corporation"));
  }
  // The page cannot be read: the disc type alone.
  g_tweaks.cutBytes = 0;
  // Refusing the length the report asks for makes the page unreadable, and every row after Disc
  // Type disappears with it.
  g_tweaks.refusedAllocation = 77;
  QCOMPARE(Rows(*Report()), QStringList{"Disc Type|LIGHTSCRIBE          "});
}

// ---------------------------------------------------------------------------------------
// CDs without ATIP times

void DiscReportTest::cdWithoutAtip_data() {
  QTest::addColumn<bool>("readsFail");
  QTest::addColumn<QStringList>("rows");  // Media ID, Length, Capacity, as far as shown
  // A failed ATIP read gives the times 0: a lead-out of 0 is LBA -150, shown as 0 blocks.
  QTest::newRow("ATIP unreadable") << true
                                   << QStringList{"Media ID|00:00:00", "Length|00:00:00", "Capacity|0.00 MB"};
  // A pressed CD reports FF FF FF: no row has a meaning.
  QTest::newRow("pressed") << false << QStringList{};
}

void DiscReportTest::cdWithoutAtip() {
  QFETCH(bool, readsFail);
  QFETCH(QStringList, rows);
  Open("cdrw-drive", readsFail ? "cdr-disc" : "cdrom-disc");
  // Both reads fail with 05/24/00 every time; the -1 matches the fault times used for a fault that
  // never runs out.
  if (readsFail) {
    for (int opcode : {0x43, 0x51})  // READ TOC/PMA/ATIP, READ DISC INFORMATION
      sim_->InjectFault({simdrive::FaultKind::kCheckCondition, {0x05, 0x24, 0x00}, 0, opcode, -1});
  }
  // Only the three ATIP-derived rows are compared, so the test does not depend on the rest of the
  // report.
  QStringList shown;
  for (const QString& row : Rows(*Report()))
    if (row.startsWith("Media ID|") || row.startsWith("Length|") || row.startsWith("Capacity|"))
      shown << row;
  QCOMPARE(shown, rows);
}

// ---------------------------------------------------------------------------------------
// MRW formatted: the disc's own word, not what the drive could format

void DiscReportTest::mrwFormattedRow_data() {
  QTest::addColumn<QStringList>("discKeys");
  QTest::addColumn<QString>("shown");
  // The drive lists MRW (0028h) and offers the MRW format type (24h) with each disc.
  const QString offered = "formats=0x10:295264:32, 0x24:290000:0";
  // The formats the drive offers alone do not make the disc MRW formatted.
  QTest::newRow("packet written") << QStringList{offered} << "No";
  QTest::newRow("MRW formatted") << QStringList{offered, "mrw=1"} << "Yes";
}

void DiscReportTest::mrwFormattedRow() {
  QFETCH(QStringList, discKeys);
  QFETCH(QString, shown);
  // The drive's feature list is overridden to include MRW (0028h); the disc keys of the row go to
  // the disc profile.
  Open("cdrw-drive", "cdrw-formatted",
       {{"features", "0x001D, 0x001E, 0x0021, 0x0023, 0x0026, 0x0028, 0x002D, 0x002E, 0x0037, 0x0108"}},
       KeysOf(discKeys));
  const QStringList rows = Rows(*Report());
  const std::optional<QString> got = Value(rows, "MRW Formatted");
  QVERIFY2(got, qPrintable(rows.join('\n')));
  QCOMPARE(*got, shown);
}

// Both discs keep their two-layer rows; only the layer 0 row is dropped when its size cannot be
// told.
void DiscReportTest::noLayerZeroSizeNoRow() {
  // A dual-layer disc whose layer-0 size cannot be told (0) would wrap to a huge value.
  Open("dvd-writer", "dvdplusr-dl", {}, {{"layer0_blocks", "0"}});
  const QStringList rows = Rows(*Report());
  QCOMPARE(Value(rows, "Number of Layers"), Shown("2"));
  QVERIFY(!Value(rows, "Layer 0 Capacity"));
  QCOMPARE(Value(rows, "Track Path"), Shown("OTP"));
  // A BD-50 with spare areas: two layers, and nothing tells where layer 0 ends.
  Open("bd-writer", "bdr-dl-errors-disc", {}, {{"spare_blocks", "8192"}});
  const QStringList bd = Rows(*Report());
  QCOMPARE(Value(bd, "Number of Layers"), Shown("2"));
  QVERIFY(!Value(bd, "Layer 0 Capacity"));
}

// ---------------------------------------------------------------------------------------
// The grid and the clipboard

void DiscReportTest::noDiscKeepsTheGrid() {
  // Checks that a query with no disc, or with no drive object, leaves the earlier report on screen
  // but counts no rows of its own.
  Open("cdrw-drive", "cdr-disc");
  auto dialog = Report();
  const QStringList before = Rows(*dialog);
  // More than 10 rows, so a grid that was cleared or shrunk to one row would show in the check
  // below.
  QVERIFY(before.size() > 10);
  // RowCount() is the dialog's count of rows from the latest query, 0 here, while the grid keeps
  // every old row; Copy then writes an empty text over "earlier".
  auto unchanged = [&] {
    QCOMPARE(dialog->RowCount(), 0);
    QCOMPARE(dialog->grdInfo->rowCount(), before.size());
    for (int r = 0; r < before.size(); ++r)
      QCOMPARE(dialog->grdInfo->CellText(r, 0) + '|' + dialog->grdInfo->CellText(r, 1), before[r]);
    fakes_.clipboard.text = "earlier";
    dialog->cmdCopyClick();
    QCOMPARE(fakes_.clipboard.text, QString());
  };
  sim_->LoadDisc(LoadProfile("no-disc"));
  dialog->cmdQueryClick();
  unchanged();
  // The failed query also leaves the dialog's media type at 0.
  QCOMPARE(dialog->mediaType, uint8_t(0));
  // Without a drive object the same.
  dialog->SetDevice(nullptr);
  dialog->cmdQueryClick();
  unchanged();
  // Before any query the grid holds one empty row, and Copy gives an empty text.
  TDiscInfo fresh(nullptr);
  // A dialog that never queried has one empty grid row, yet Copy still gives an empty text, since
  // no query row was counted.
  QCOMPARE(fresh.grdInfo->rowCount(), 1);
  fresh.cmdCopyClick();
  QCOMPARE(fakes_.clipboard.text, QString());
}

// With one 40x write speed the report ends on a single descriptor row, so the end of the text can
// be checked exactly.
void DiscReportTest::clipboardText() {
  Open("cdrw-drive", "cdr-disc", {{"write_speeds_cd", "7056"}});
  auto dialog = Report();
  dialog->cmdCopyClick();
  const QString text = fakes_.clipboard.text;
  // Labels are padded to 36 characters: "Disc Type" is 9 characters followed by 27 blanks before
  // the TAB.
  QVERIFY2(text.startsWith("Disc Type                           \tCDR (A+)             \r\n"
                           "Manufacturer                        \tTaiyo Yuden Company Limited\r\n"),
           qPrintable(text));
  // The descriptor label has 37 characters: copied whole, the TAB right behind it.
  QVERIFY2(text.endsWith("Current Write Speed                 \t40x CLV\r\n"
                         "Write Speed Performance Descriptor  1\t40x CLV\r\n"),
           qPrintable(text));
  // One CR LF for each row the query counted, so no empty grid row is copied.
  QCOMPARE(text.count("\r\n"), dialog->RowCount());
}

// ---------------------------------------------------------------------------------------
// One query at a time

void DiscReportTest::queryDoesNotRunInsideItself() {
  Open("dvd-writer", "dvdplusr-disc");
  // The row count of an ordinary query of the same disc, for comparing after the nested clicks.
  const int rows = Rows(*Report()).size();

  // A second dialog on the same drive object, so its query runs with the swapped TEST UNIT READY
  // handler.
  TDiscInfo dialog(nullptr);
  dialog.SetDevice(device_.get());
  // The second TEST UNIT READY of the query answers a unit attention; the query waits it
  // out letting window messages run, and a click comes in then.
  HandlerSwap swap(0x00, TweakedTestUnitReady);
  g_tweaks.testUnitReady = swap.Replaced().handler;
  g_tweaks.unitAttentionAt = 2;
  // enabledDuring starts true, so the test only passes if the timer really sees the Query button
  // disabled.
  bool ran = false, enabledDuring = true;
  // A 0 ms single shot fires only when events are processed, which here is during the query's wait
  // for the unit attention; both a button click and a direct call are tried there.
  QTimer::singleShot(0, &dialog, [&] {
    ran = true;
    enabledDuring = dialog.cmdQuery->isEnabled();
    dialog.cmdQuery->click();
    dialog.cmdQueryClick();
  });
  dialog.cmdQueryClick();
  // Proves the wait let window messages run, so the nested clicks actually happened.
  QVERIFY(ran);
  QVERIFY(!enabledDuring);
  QVERIFY(dialog.cmdQuery->isEnabled());
  // A single query's rows: the nested clicks added nothing and did not restart the report.
  QCOMPARE(dialog.RowCount(), rows);
  QCOMPARE(dialog.grdInfo->rowCount(), rows);
}

// ---------------------------------------------------------------------------------------
// Window size, language file

void DiscReportTest::windowSize_data() {
  QTest::addColumn<int>("width");  // -1: no value
  QTest::addColumn<int>("height");
  QTest::addColumn<QSize>("size");
  // 497 x 391 is the layout's size when no stored value exists.
  QTest::newRow("nothing stored: the layout's size") << -1 << -1 << QSize(497, 391);
  QTest::newRow("stored size") << 640 << 520 << QSize(640, 520);
  // Width and height are applied one at a time: the 0 width keeps 497 while the stored height 450
  // is used.
  QTest::newRow("0 keeps the layout's size, each value alone") << 0 << 450 << QSize(497, 450);
  // Stored values below the layout's size are taken as they are, without a minimum.
  QTest::newRow("smaller than the layout") << 300 << 120 << QSize(300, 120);
}

void DiscReportTest::windowSize() {
  QFETCH(int, width);
  QFETCH(int, height);
  QFETCH(QSize, size);
  // Only values of 0 or above are stored; -1 leaves the registry value missing.
  if (width >= 0) kOs.RegWriteInt("Brivel", "DISCINFO_WIDTH", static_cast<uint32_t>(width));
  if (height >= 0) kOs.RegWriteInt("Brivel", "DISCINFO_HEIGHT", static_cast<uint32_t>(height));
  {
    // Scoped so the dialog closes before the registry is read back.
    TDiscInfo dialog(nullptr);
    dialog.show();
    QCOMPARE(dialog.size(), size);
    // The grid's height follows the window (outer height - top - 30); its width stays.
    const int outer = size.height() + 24;
    // The grid sits at (4, 40) and is 489 wide; its height is outer - 40 - 30 with outer = height
    // + 24, so 391 gives 345 and 120 gives 74; max(0, ...) keeps it from going negative.
    QCOMPARE(dialog.grdInfo->geometry(), QRect(4, 40, 489, std::max(0, outer - 40 - 30)));
    // Growing the window by 13 x 17 adds 17 to the grid's height and nothing to its width.
    dialog.resize(size.width() + 13, size.height() + 17);
    QCOMPARE(dialog.grdInfo->height(), std::max(0, outer + 17 - 40 - 30));
    QCOMPARE(dialog.grdInfo->width(), 489);
  }
  // Written at every close.
  QCOMPARE(kOs.RegReadInt("Brivel", "DISCINFO_WIDTH", 0), uint32_t(size.width() + 13));
  // The resized size, not the opening one, is what the close wrote; 0 as the default would show a
  // missing value.
  QCOMPARE(kOs.RegReadInt("Brivel", "DISCINFO_HEIGHT", 0), uint32_t(size.height() + 17));
}

// The language file has a [TDiscInfo] section; keys it lacks, such as the Copy button's caption or
// the Manufacturer label, keep their English text.
void DiscReportTest::languageFile() {
  QVERIFY(UseLanguageFile("[TDiscInfo]\r\n"
                          "DiscInfo_Caption=Disc-Info\r\n"
                          "cmdQuery_Caption=Abfragen\r\n"
                          "Str0=Disc-Typ\r\n"
                          "Str19=<Schreibgeschwindigkeit >\r\n", "/elsewhere/Deutsch.ini"));
  Open("cdrw-drive", "cdr-disc", {{"write_speeds_cd", "7056"}});
  auto dialog = Report();
  QCOMPARE(dialog->windowTitle(), QString("Disc-Info"));
  QCOMPARE(dialog->cmdQuery->text(), QString("Abfragen"));
  QCOMPARE(dialog->cmdCopy->text(), QString("Copy to Clipboard"));
  const QStringList rows = Rows(*dialog);
  QCOMPARE(rows.first(), QString("Disc-Typ|CDR (A+)             "));
  // The descriptor label is the text inside the angle brackets, its trailing blank kept, then the
  // number in two places, as " 1" in the English "Descriptor  1".
  QCOMPARE(rows.last(), QString("Schreibgeschwindigkeit  1|40x CLV"));
  QCOMPARE(Value(rows, "Manufacturer"), Shown("Taiyo Yuden Company Limited"));
}

// ---------------------------------------------------------------------------------------
// Opened from the main window

void DiscReportTest::openedFromTheMainWindow() {
  // The main window runs on a simulated CD writer with a finalised CD-R, whose report has 9 disc
  // rows and 9 speed rows.
  simdrive::AddDrive(LoadProfile("cdrw-drive"), LoadProfile("cdr-disc"));
  TfrmMain frm;
  QVERIFY(!frm.StartFailed());
  // The Disc Info button must be disabled while a test runs, so the dialog cannot open during a
  // scan.
  QVERIFY(EnabledOnlyWhenIdle(frm, frm.cmdDiscInfo));  // no dialog while a test runs

  // A QPointer turns null when the dialog is deleted, which shows whether closing also freed it.
  QPointer<TDiscInfo> seen;
  int rowsShown = 0;
  // OpenThrough clicks the button and runs the lambda on the dialog while it is open; resizing to
  // 555 x 444 before closing gives the registry values checked below.
  const Opening opening = OpenThrough(frm, frm.cmdDiscInfo, seen, [&](TDiscInfo& d) {
    rowsShown = d.RowCount();
    d.resize(555, 444);
    d.close();
  });
  QVERIFY(opening.modal);
  QVERIFY(opening.polling);  // the disc-polling timer stays on for this dialog
  // 18 rows: the 9 disc rows and 9 speed rows of the finalised CD-R case in reportOfEachDisc.
  QCOMPARE(rowsShown, 18);  // queried before it was shown
  QVERIFY(seen.isNull());   // deleted when it closed
  QCOMPARE(kOs.RegReadInt("Brivel", "DISCINFO_WIDTH", 0), 555u);
  QCOMPARE(kOs.RegReadInt("Brivel", "DISCINFO_HEIGHT", 0), 444u);
}

// QTEST_MAIN supplies main(), building the application object before the tests run.
QTEST_MAIN(DiscReportTest)
#include "test_disc_report.moc"
