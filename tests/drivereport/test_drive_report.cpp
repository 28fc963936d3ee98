// The drive information report against simulated drives on the simulated clock: the
// whole report of each drive profile and its clipboard text, the bus type, the INQUIRY
// date code with short replies, the serial number from its feature or its page,
// the flash chip, the identify words, the burst rate, the status bar, Copy and a close
// while a query runs, the window size and language file, and the dialog opened from the
// main window.
#include <QFile>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "../discreport/ReportRows.h"
#include "../drivesettings/SimDialogWorld.h"
#include "../transport/HandlerSwap.h"
#include "dialogs/frmDriveInfo.h"
#include "drive/AtapiDevice.h"
#include "drive/OSInfo.h"
#include "mainwindow/frmBrivel2.h"
#include "simdrive/Fields.h"
#include "ui/Dialogs.h"
#include "ui/Services.h"

namespace {

const OSInfo kOs;

using report_rows::ClipboardTextOf;
using report_rows::Value;

// The report as "label|value" lines.
QStringList Rows(const TDriveInfo& dialog) { return report_rows::Rows(*dialog.grdInfo); }

// The labels of the rows made from the identify data, in their order.
const QStringList kIdentifyLabels = {
    "Interleaved DMA",
    "Command queuing",
    "Overlap operation",
    "IORDY",
    "IORDY may be disabled",
    "LBA",
    "DMA",
    "Multiword DMA mode",
    "PIO mode",
    "Ultra DMA Mode",
    "Minimum Multiword DMA transfer cycle time per word",
    "Manufacturer’s recommended Multiword DMA transfer cycle time",
    "Minimum PIO transfer cycle time without flow control",
    "Minimum PIO transfer cycle time with IORDY flow control",
    "Major version number",
    "SMART feature set",
    "Security Mode feature set",
    "Removable Media feature set",
    "Power Management feature set",
};

// State of the test handlers: the swapped handlers are plain functions.
struct Tweaks {
  simdrive::Handler original = nullptr;  // the simulated drive's own handler
  // INQUIRY: bytes 36-55 replaced (when set), the additional length and the bytes moved.
  std::optional<std::string> vendorArea;
  // INQUIRY page 80h: answered with these bytes (when set; empty: refused).
  std::optional<QByteArray> serialPage;
  int additionalLength = -1;
  int inquiryTransferred = -1;
  // GET CONFIGURATION: the first descriptor's feature code and additional length, and the
  // bytes moved.
  int featureCode = -1;
  int descriptorLength = -1;
  int configurationTransferred = -1;
  // READ BUFFER: the read (1-based) that fails; reads counted.
  int failingRead = 0;
  int reads = 0;
  // DF: runs once, at the first drive-memory read.
  std::function<void()> atFirstMemoryRead;
};
Tweaks g_tweaks;

simdrive::Reply TweakedInquiry(simdrive::SimDrive& d, const simdrive::CommandContext& c) {
  if ((c.cdb[1] & 0x01) && c.cdb[2] == 0x80 && g_tweaks.serialPage) {
    if (g_tweaks.serialPage->isEmpty()) return simdrive::Reply::Check(0x05, 0x24, 0x00);
    const uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(g_tweaks.serialPage->size()),
                                          c.data ? c.length : 0);
    if (n) std::memcpy(c.data, g_tweaks.serialPage->constData(), n);
    return simdrive::Reply::Good(n);
  }
  simdrive::Reply r = g_tweaks.original(d, c);
  if (r.status != simdrive::kStatusGood || !c.data || (c.cdb[1] & 0x01) || r.transferred < 56)
    return r;
  if (g_tweaks.vendorArea) std::memcpy(c.data + 36, g_tweaks.vendorArea->data(), 20);
  if (g_tweaks.additionalLength >= 0) c.data[4] = static_cast<uint8_t>(g_tweaks.additionalLength);
  if (g_tweaks.inquiryTransferred >= 0) r.transferred = static_cast<uint32_t>(g_tweaks.inquiryTransferred);
  return r;
}

simdrive::Reply TweakedConfiguration(simdrive::SimDrive& d, const simdrive::CommandContext& c) {
  simdrive::Reply r = g_tweaks.original(d, c);
  if (r.status != simdrive::kStatusGood || !c.data || r.transferred < 12) return r;
  if (g_tweaks.featureCode >= 0) simdrive::Put16(c.data + 8, static_cast<uint16_t>(g_tweaks.featureCode));
  if (g_tweaks.descriptorLength >= 0) c.data[11] = static_cast<uint8_t>(g_tweaks.descriptorLength);
  if (g_tweaks.configurationTransferred >= 0)
    r.transferred = static_cast<uint32_t>(g_tweaks.configurationTransferred);
  return r;
}

simdrive::Reply TweakedReadBuffer(simdrive::SimDrive& d, const simdrive::CommandContext& c) {
  if (++g_tweaks.reads == g_tweaks.failingRead) return simdrive::Reply::Check(0x04, 0x44, 0x00);
  return g_tweaks.original(d, c);
}

simdrive::Reply HookedVendor(simdrive::SimDrive& d, const simdrive::CommandContext& c) {
  if (c.cdb[1] == 0x83 && g_tweaks.atFirstMemoryRead) {
    auto hook = std::move(g_tweaks.atFirstMemoryRead);
    g_tweaks.atFirstMemoryRead = nullptr;
    hook();
  }
  return g_tweaks.original(d, c);
}

}  // namespace

class DriveReportTest : public SimDialogWorld {
  Q_OBJECT
 private slots:
  void init();
  void cleanup();

  void reportOfEachDrive_data();
  void reportOfEachDrive();
  void busType_data();
  void busType();
  void inquiryFields_data();
  void inquiryFields();
  void failedInquiry();
  void serialNumberDescriptor_data();
  void serialNumberDescriptor();
  void serialNumberPage_data();
  void serialNumberPage();
  void flashChip_data();
  void flashChip();
  void identifyWords_data();
  void identifyWords();
  void identifyDataNotFound();
  void burstRate_data();
  void burstRate();
  void withoutADriveObject();
  void copyAndQueryWhileAQueryRuns();
  void windowSize_data();
  void windowSize();
  void languageFile();
  void openedFromTheMainWindow();
  void closeDuringAQuery();

 private:
  // The drive (profile keys overridden) with a CD-R, opened through enumeration.
  AtapiDevice* Open(const std::string& drive, const Keys& driveKeys = {},
                    TransportMode mode = kTransportSpti);
  // A dialog of the drive object after its first query.
  std::unique_ptr<TDriveInfo> Report() { return Queried<TDriveInfo>(); }
};

// The memory search and the drive object's waits let window messages run, as in the
// program (SetUpSimWorld).
void DriveReportTest::init() {
  QVERIFY(SetUpSimWorld());
  g_tweaks = {};
}

void DriveReportTest::cleanup() {
  TearDownSimWorld();
  g_tweaks = {};
}

AtapiDevice* DriveReportTest::Open(const std::string& drive, const Keys& driveKeys,
                                   TransportMode mode) {
  device_.reset();
  simdrive::RemoveAllDrives();
  sim_ = simdrive::AddDrive(LoadProfile(drive, driveKeys), LoadProfile("cdr-disc"));
  // Made on the simulated clock: its command timer's calibration then takes exactly the
  // clock's tick per reading off every command.
  device_ = std::make_unique<AtapiDevice>(mode);
  if (device_->DriveCount() != 1 || !device_->SelectDrive(0)) qFatal("the simulated drive does not open");
  sim_->ClearLog();
  return device_.get();
}

// ---------------------------------------------------------------------------------------
// The whole report of each drive

void DriveReportTest::reportOfEachDrive_data() {
  QTest::addColumn<QString>("drive");
  QTest::addColumn<QStringList>("rows");

  const QStringList identify = {
      "Interleaved DMA|Not Supported",
      "Command queuing|Not Supported",
      "Overlap operation|Not Supported",
      "IORDY|Supported",
      "IORDY may be disabled|Supported",
      "LBA|Supported",
      "DMA|Supported",
      "Multiword DMA mode|2",
      "PIO mode|4",
  };
  const QStringList timesAndFeatures = {
      "Minimum Multiword DMA transfer cycle time per word|120 ns",
      "Manufacturer’s recommended Multiword DMA transfer cycle time|120 ns",
      "Minimum PIO transfer cycle time without flow control|180 ns",
      "Minimum PIO transfer cycle time with IORDY flow control|120 ns",
  };
  const QStringList featureSets = {
      "SMART feature set|Not Supported",
      "Security Mode feature set|Not Supported",
      "Removable Media feature set|Not Supported",
      "Power Management feature set|Not Supported",
  };

  // Drives of the DF family show the flash chip and the identify data from their memory.
  QTest::newRow("CD-RW writer on ATAPI")
      << "cdrw-drive"
      << QStringList{"Bus Type|ATAPI",
                     "VID|SIMDRV  ",
                     "PID|CDRW SIM 52X    ",
                     "F/W Revision|1.00",
                     "Date Code|04/06/15  0000CDRW01",
                     "Serial Number|SIM0000CDRW01",
                     "FlashROM Manufacturer ID|1F",
                     "FlashROM Device ID|13",
                     "FlashROM Type|ATMEL(AT49F040)(+5.0V)"} +
             identify + QStringList{"Ultra DMA Mode|2"} + timesAndFeatures +
             QStringList{"Major version number|ATA-3"} + featureSets +
             QStringList{"Burst Rate|7.35 MB/S"};
  QTest::newRow("DVD writer on SATA")
      << "dvd-writer"
      << QStringList{"Bus Type|SATA",
                     "VID|SIMDRV  ",
                     "PID|DVDRW SIM 20X   ",
                     "F/W Revision|2.10",
                     // Its date-code area holds a note, not its serial.
                     "Date Code|07/03/14   rev B fw",
                     "Serial Number|SIM0000DVDRW02",
                     "FlashROM Manufacturer ID|C2",
                     "FlashROM Device ID|14",
                     "FlashROM Type|MXIC(MX25L1605)"} +
             identify + QStringList{"Ultra DMA Mode|5"} + timesAndFeatures +
             QStringList{"Major version number|ATA/ATAPI-4"} + featureSets +
             QStringList{"Burst Rate|24.31 MB/S"};
  // Drives of other makes answer neither the flash ID nor the memory read.
  QTest::newRow("BD writer on USB")
      << "bd-writer"
      << QStringList{"Bus Type|USB",
                     "VID|SIMDRV  ",
                     "PID|BDRW SIM 12X    ",
                     "F/W Revision|3.02",
                     "Date Code|09/10/02  0000BDRW03",
                     "Serial Number|SIM0000BDRW03",
                     "Burst Rate|39.39 MB/S"};
  QTest::newRow("CD-ROM drive")
      << "cdrom-drive"
      << QStringList{"Bus Type|ATAPI",
                     "VID|SIMDRV  ",
                     "PID|CDROM SIM 52X   ",
                     "F/W Revision|1.10",
                     "Date Code|03/11/27  000CDROM04",
                     "Serial Number|SIM0000CDROM04",
                     "Burst Rate|8.49 MB/S"};
  QTest::newRow("COMBO drive")
      << "combo-drive"
      << QStringList{"Bus Type|ATAPI",
                     "VID|SIMDRV  ",
                     "PID|COMBO SIM 24X   ",
                     "F/W Revision|1.30",
                     "Date Code|05/02/08  000COMBO06",
                     "Serial Number|SIM0000COMBO06",
                     "Burst Rate|10.25 MB/S"};
  QTest::newRow("DVD-ROM drive")
      << "dvdrom-drive"
      << QStringList{"Bus Type|ATAPI",
                     "VID|SIMDRV  ",
                     "PID|DVD-ROM SIM 16X ",
                     "F/W Revision|1.20",
                     "Date Code|05/09/21  00DVDROM05",
                     "Serial Number|SIM0000DVDROM05",
                     "Burst Rate|17.85 MB/S"};
}

void DriveReportTest::reportOfEachDrive() {
  QFETCH(QString, drive);
  QFETCH(QStringList, rows);
  Open(drive.toStdString());
  auto dialog = Report();
  QCOMPARE(Rows(*dialog), rows);
  QCOMPARE(dialog->grdInfo->rowCount(), rows.size());
  QCOMPARE(dialog->StatusText(), QString());
  dialog->cmdCopyClick();
  QCOMPARE(fakes_.clipboard.text, ClipboardTextOf(rows));
  // The burst: a hundred reads of FF00h bytes from offset 0 of buffer 1, mode 01h.
  QCOMPARE(Logged(0x3C), 100);
  for (const auto& e : sim_->Log())
    if (e.cdb[0] == 0x3C)
      QCOMPARE(QByteArray(reinterpret_cast<const char*>(e.cdb.data()), 10),
               QByteArray("\x3C\x01\x01\x00\x00\x00\x00\xFF\x00\x00", 10));
  // A second query overwrites the rows; it does not add to them.
  dialog->cmdQueryClick();
  QCOMPARE(Rows(*dialog), rows);
}

// ---------------------------------------------------------------------------------------
// Bus type

void DriveReportTest::busType_data() {
  QTest::addColumn<bool>("aspi");
  QTest::addColumn<bool>("entry");
  QTest::addColumn<int>("busType");  // byte 28 of the storage descriptor
  QTest::addColumn<QString>("shown");  // empty: no row
  QTest::newRow("0") << false << true << 0 << "Unknown";
  QTest::newRow("1") << false << true << 1 << "SCSI";
  QTest::newRow("7") << false << true << 7 << "USB";
  QTest::newRow("9") << false << true << 9 << "iScsi";
  QTest::newRow("11") << false << true << 11 << "SATA";
  QTest::newRow("12") << false << true << 12 << "";
  QTest::newRow("127") << false << true << 127 << "";
  QTest::newRow("-128") << false << true << 0x80 << "";
  QTest::newRow("-1") << false << true << 0xFF << "";
  QTest::newRow("no table entry") << false << false << 7 << "";
  QTest::newRow("through ASPI") << true << true << 7 << "";
}

void DriveReportTest::busType() {
  QFETCH(bool, aspi);
  QFETCH(bool, entry);
  QFETCH(int, busType);
  QFETCH(QString, shown);
  AtapiDevice* d = Open("dvd-writer", {}, aspi ? kTransportAspi : kTransportSpti);
  QCOMPARE(d->useAspi != 0, aspi);
  DriveEntry& e = d->drives[d->currentIndex];
  e.storageDescriptor[28] = static_cast<uint8_t>(busType);
  if (!entry) e.present = 0;
  const QStringList rows = Rows(*Report());
  QCOMPARE(Value(rows, "Bus Type"), shown.isEmpty() ? std::nullopt : std::optional<QString>(shown));
  // The rest of the report comes all the same.
  QCOMPARE(rows.value(shown.isEmpty() ? 0 : 1), QString("VID|SIMDRV  "));
  QCOMPARE(Value(rows, "Burst Rate").has_value(), true);
}

// ---------------------------------------------------------------------------------------
// INQUIRY: date code and serial

void DriveReportTest::inquiryFields_data() {
  QTest::addColumn<QByteArray>("area");   // reply bytes 36-55; empty: as the drive has them
  QTest::addColumn<int>("additional");    // reply byte 4; -1: as the drive has it (91)
  QTest::addColumn<int>("transferred");   // bytes the transport moved; -1: all 96
  QTest::addColumn<QString>("dateCode");
  QTest::newRow("as shipped") << QByteArray() << -1 << -1 << "04/06/15  0000CDRW01";
  QTest::newRow("blanks") << QByteArray(20, ' ') << -1 << -1 << "";
  QTest::newRow("a note where a serial might be") << QByteArray("07/03/14   rev B fw ") << -1 << -1
                                                 << "07/03/14   rev B fw";
  QTest::newRow("controls, blanks and a zero byte")
      << QByteArray("\t\r 04/06/15 \0ABCDEFG", 20) << -1 << -1 << "04/06/15";
  // A drive that returns 36 bytes: whatever lies behind them is not its date.
  QTest::newRow("additional length 31") << QByteArray() << 31 << -1 << "";
  QTest::newRow("the transport moved 36 bytes") << QByteArray() << -1 << 36 << "";
  QTest::newRow("additional length 41") << QByteArray() << 41 << -1 << "04/06/15";
  QTest::newRow("the transport moved 50 bytes") << QByteArray() << -1 << 50 << "04/06/15  0000";
}

// The date code comes from the vendor's area of the standard INQUIRY data; the serial
// number never does: it is the one the drive reports as its serial, whatever that area holds.
void DriveReportTest::inquiryFields() {
  QFETCH(QByteArray, area);
  QFETCH(int, additional);
  QFETCH(int, transferred);
  QFETCH(QString, dateCode);
  Open("cdrw-drive");
  HandlerSwap swap(0x12, TweakedInquiry);
  g_tweaks.original = swap.Replaced().handler;
  if (!area.isEmpty()) g_tweaks.vendorArea = area.toStdString();
  g_tweaks.additionalLength = additional;
  g_tweaks.inquiryTransferred = transferred;
  const QStringList rows = Rows(*Report());
  QCOMPARE(Value(rows, "Date Code"), std::optional<QString>(dateCode));
  QCOMPARE(rows.indexOf("Date Code|" + dateCode), 4);
  QCOMPARE(rows.indexOf("Serial Number|SIM0000CDRW01"), 5);
}

void DriveReportTest::failedInquiry() {
  Open("cdrw-drive");
  sim_->InjectFault({simdrive::FaultKind::kCheckCondition, {0x05, 0x24, 0x00}, 0, 0x12, 1});
  const QStringList rows = Rows(*Report());
  QVERIFY(!Value(rows, "Date Code"));
  // The IDs the drive object keeps, the serial the drive reports, and everything after.
  QCOMPARE(rows.mid(0, 6), (QStringList{"Bus Type|ATAPI", "VID|SIMDRV  ", "PID|CDRW SIM 52X    ",
                                        "F/W Revision|1.00", "Serial Number|SIM0000CDRW01",
                                        "FlashROM Manufacturer ID|1F"}));
  QCOMPARE(rows.size(), 28);
}

// ---------------------------------------------------------------------------------------
// The serial-number feature

void DriveReportTest::serialNumberDescriptor_data() {
  QTest::addColumn<QStringList>("driveKeys");
  QTest::addColumn<int>("featureCode");  // -1: as the drive answers
  QTest::addColumn<int>("length");       // the descriptor's additional length; -1: as answered
  QTest::addColumn<int>("transferred");  // bytes moved; -1: as answered
  QTest::addColumn<QString>("serial");   // empty: no row
  QTest::addColumn<bool>("pageAsked");   // the unit serial number page was read
  // MMC gives the serial in whole groups of four bytes, blank-padded.
  QTest::newRow("16 (the drive's)") << QStringList() << -1 << -1 << -1 << "SIM0000CDRW01" << false;
  QTest::newRow("4") << QStringList() << -1 << 4 << -1 << "SIM0" << false;
  QTest::newRow("12") << QStringList() << -1 << 12 << -1 << "SIM0000CDRW0" << false;
  // A descriptor that carries no serial: the page has it.
  QTest::newRow("0") << QStringList() << -1 << 0 << -1 << "SIM0000CDRW01" << true;
  QTest::newRow("5") << QStringList() << -1 << 5 << -1 << "SIM0000CDRW01" << true;
  QTest::newRow("3") << QStringList() << -1 << 3 << -1 << "SIM0000CDRW01" << true;
  QTest::newRow("descriptor cut short") << QStringList() << -1 << -1 << 20 << "SIM0000CDRW01" << true;
  QTest::newRow("reply of the header alone") << QStringList() << -1 << -1 << 8 << "SIM0000CDRW01"
                                             << true;
  QTest::newRow("first descriptor of another feature")
      << QStringList() << 0x0107 << -1 << -1 << "SIM0000CDRW01" << true;
  QTest::newRow("feature not reported") << QStringList{"features=0x001E"} << -1 << -1 << -1
                                        << "SIM0000CDRW01" << true;
  QTest::newRow("GET CONFIGURATION unknown") << QStringList{"get_configuration=0"} << -1 << -1 << -1
                                             << "SIM0000CDRW01" << true;
  QTest::newRow("no serial at all") << QStringList{"serial="} << -1 << -1 << -1 << "" << true;
}

void DriveReportTest::serialNumberDescriptor() {
  QFETCH(QStringList, driveKeys);
  QFETCH(int, featureCode);
  QFETCH(int, length);
  QFETCH(int, transferred);
  QFETCH(QString, serial);
  QFETCH(bool, pageAsked);
  Open("cdrw-drive", KeysOf(driveKeys));
  HandlerSwap swap(0x46, TweakedConfiguration);
  g_tweaks.original = swap.Replaced().handler;
  g_tweaks.featureCode = featureCode;
  g_tweaks.descriptorLength = length;
  g_tweaks.configurationTransferred = transferred;
  const QStringList rows = Rows(*Report());
  QCOMPARE(Value(rows, "Serial Number"),
           serial.isEmpty() ? std::optional<QString>() : std::optional<QString>(serial));
  QCOMPARE(Value(rows, "Date Code"), std::optional<QString>("04/06/15  0000CDRW01"));
  // The feature alone (RT 2), starting at 0108h, 256 bytes; then, where it has no serial,
  // INQUIRY page 80h.
  bool featureAsked = false, pageRead = false;
  for (const auto& e : sim_->Log()) {
    if (e.cdb[0] == 0x46)
      featureAsked = (e.cdb[1] & 0x03) == 2 && simdrive::Be16(&e.cdb[2]) == 0x0108 &&
                     simdrive::Be16(&e.cdb[7]) == 256;
    if (e.cdb[0] == 0x12 && (e.cdb[1] & 0x01)) pageRead = e.cdb[2] == 0x80 && e.cdb[4] == 255;
  }
  QVERIFY(featureAsked);
  QCOMPARE(pageRead, pageAsked);
}

void DriveReportTest::serialNumberPage_data() {
  QTest::addColumn<QByteArray>("page");  // INQUIRY page 80h as the drive answers it; empty: refused
  QTest::addColumn<QString>("serial");   // empty: no row
  QTest::newRow("blanks around it") << QByteArray("\x00\x80\x00\x0C   AB-12 77  ", 16) << "AB-12 77";
  QTest::newRow("blanks only") << QByteArray("\x00\x80\x00\x08        ", 12) << "";
  QTest::newRow("page length 0") << QByteArray("\x00\x80\x00\x00XYZ", 7) << "";
  QTest::newRow("only what the page length covers") << QByteArray("\x00\x80\x00\x03XYZ123", 10)
                                                    << "XYZ";
  QTest::newRow("longer than the reply") << QByteArray("\x00\x80\x00\x20XYZ", 7) << "XYZ";
  QTest::newRow("another page") << QByteArray("\x00\x83\x00\x04XYZW", 8) << "";
  QTest::newRow("refused") << QByteArray() << "";
}

// A drive without the serial number feature: the unit serial number page gives the serial.
void DriveReportTest::serialNumberPage() {
  QFETCH(QByteArray, page);
  QFETCH(QString, serial);
  Open("cdrw-drive", {{"features", "0x001E"}});
  HandlerSwap swap(0x12, TweakedInquiry);
  g_tweaks.original = swap.Replaced().handler;
  g_tweaks.serialPage = page;
  const QStringList rows = Rows(*Report());
  QCOMPARE(Value(rows, "Serial Number"),
           serial.isEmpty() ? std::optional<QString>() : std::optional<QString>(serial));
  // The rows after it keep their places.
  QCOMPARE(rows.indexOf("FlashROM Manufacturer ID|1F"), serial.isEmpty() ? 5 : 6);
}

// ---------------------------------------------------------------------------------------
// Flash chip

void DriveReportTest::flashChip_data() {
  QTest::addColumn<QStringList>("driveKeys");
  QTest::addColumn<QStringList>("rows");  // the FlashROM rows
  QTest::newRow("known chip") << QStringList{"flash_id=0xC2, 0x14"}
                              << QStringList{"FlashROM Manufacturer ID|C2", "FlashROM Device ID|14",
                                             "FlashROM Type|MXIC(MX25L1605)"};
  QTest::newRow("a pair the table lacks") << QStringList{"flash_id=0x12, 0x34"}
                                          << QStringList{"FlashROM Manufacturer ID|12",
                                                         "FlashROM Device ID|34", "FlashROM Type|"};
  QTest::newRow("the table's last row") << QStringList{"flash_id=0xFF, 0xFF"}
                                        << QStringList{"FlashROM Manufacturer ID|FF",
                                                       "FlashROM Device ID|FF",
                                                       "FlashROM Type|Unknown Flash Memory"};
  QTest::newRow("a reply of zeros") << QStringList{"flash_id=0, 0"} << QStringList();
  QTest::newRow("refused") << QStringList{"flash_id="} << QStringList();
  QTest::newRow("a drive of another make") << QStringList{"vendor_commands=f3"} << QStringList();
}

void DriveReportTest::flashChip() {
  QFETCH(QStringList, driveKeys);
  QFETCH(QStringList, rows);
  Open("dvd-writer", KeysOf(driveKeys));
  const QStringList report = Rows(*Report());
  QCOMPARE(report.filter(QRegularExpression("^FlashROM")), rows);
  // The rows sit between the serial and the identify data or the burst.
  QCOMPARE(report.indexOf(QRegularExpression("Serial Number\\|.*")), 5);
  if (!rows.isEmpty()) QCOMPARE(report.indexOf(rows.first()), 6);
  QVERIFY(Value(report, "Burst Rate"));
}

// ---------------------------------------------------------------------------------------
// The identify data

void DriveReportTest::identifyWords_data() {
  QTest::addColumn<QStringList>("words");  // identify_w<w>=value keys
  QTest::addColumn<QStringList>("shown");  // rows that must be there
  QTest::addColumn<QStringList>("absent");  // labels that must not be there
  const QStringList timingRows = {kIdentifyLabels[8], kIdentifyLabels[10], kIdentifyLabels[11],
                                  kIdentifyLabels[12], kIdentifyLabels[13]};
  QTest::newRow("word 53 = 0")
      << QStringList{"identify_w53=0"} << QStringList{"Multiword DMA mode|2"}
      << timingRows + QStringList{"Ultra DMA Mode"};
  QTest::newRow("word 53 bit 1 only")
      << QStringList{"identify_w53=0x0002"}
      << QStringList{"PIO mode|4", "Minimum PIO transfer cycle time without flow control|180 ns"}
      << QStringList{"Ultra DMA Mode"};
  QTest::newRow("word 53 bit 2 only") << QStringList{"identify_w53=0x0004"}
                                      << QStringList{"Ultra DMA Mode|5"} << timingRows;
  QTest::newRow("word 63 = 0007h") << QStringList{"identify_w63=0x0007"}
                                   << QStringList{"Multiword DMA mode|2"} << QStringList();
  QTest::newRow("word 63 = 0002h") << QStringList{"identify_w63=0x0402"}
                                   << QStringList{"Multiword DMA mode|1"} << QStringList();
  QTest::newRow("word 63 = 0001h") << QStringList{"identify_w63=0x0001"}
                                   << QStringList{"Multiword DMA mode|0"} << QStringList();
  QTest::newRow("word 63 = 0") << QStringList{"identify_w63=0x0700"}
                               << QStringList{"Multiword DMA mode|Not Supported"} << QStringList();
  QTest::newRow("word 64 = 0001h") << QStringList{"identify_w64=0x0001"}
                                   << QStringList{"PIO mode|3"} << QStringList();
  QTest::newRow("word 64 = 0") << QStringList{"identify_w64=0x00FC"}
                               << QStringList{"PIO mode|Not Supported"} << QStringList();
  QTest::newRow("word 88 = 3Fh") << QStringList{"identify_w88=0x003F"}
                                 << QStringList{"Ultra DMA Mode|5"} << QStringList();
  QTest::newRow("word 88 = 40h") << QStringList{"identify_w88=0x0040"}
                                 << QStringList{"Ultra DMA Mode|Not Supported"} << QStringList();
  QTest::newRow("word 88 = 0Ah") << QStringList{"identify_w88=0x080A"}
                                 << QStringList{"Ultra DMA Mode|3"} << QStringList();
  QTest::newRow("word 80 = 00F0h: the lowest version")
      << QStringList{"identify_w80=0x00F0"} << QStringList{"Major version number|ATA/ATAPI-4"}
      << QStringList();
  QTest::newRow("word 80 = 4000h") << QStringList{"identify_w80=0x4000"}
                                   << QStringList{"Major version number|ATA/ATAPI-14"} << QStringList();
  QTest::newRow("word 80 = FFFFh") << QStringList{"identify_w80=0xFFFF"}
                                   << QStringList{"Major version number|ATA-3"} << QStringList();
  QTest::newRow("word 80 = 0007h") << QStringList{"identify_w80=0x0007"}
                                   << QStringList{"Major version number|Not Supported"} << QStringList();
  QTest::newRow("word 80 = 0") << QStringList{"identify_w80=0"}
                               << QStringList{"Major version number|Not Supported"} << QStringList();
  QTest::newRow("word 80 = 8000h") << QStringList{"identify_w80=0x8000"}
                                   << QStringList{"Major version number|Not Supported"} << QStringList();
  QTest::newRow("word 49 = 0300h")
      << QStringList{"identify_w49=0x0300"}
      << QStringList{"IORDY|Not Supported", "LBA|Supported", "DMA|Supported"} << QStringList();
  QTest::newRow("word 49 = 0200h") << QStringList{"identify_w49=0x0200"}
                                   << QStringList{"LBA|Supported", "DMA|Not Supported"} << QStringList();
  QTest::newRow("word 49 = E400h")
      << QStringList{"identify_w49=0xE400"}
      << QStringList{"Interleaved DMA|Supported", "Command queuing|Supported",
                     "Overlap operation|Supported", "IORDY|Not Supported",
                     "IORDY may be disabled|Supported", "LBA|Not Supported"}
      << QStringList();
  QTest::newRow("word 82 = 0005h")
      << QStringList{"identify_w82=0x0005"}
      << QStringList{"SMART feature set|Supported", "Security Mode feature set|Not Supported",
                     "Removable Media feature set|Supported", "Power Management feature set|Not Supported"}
      << QStringList();
  QTest::newRow("word 82 = 000Ah")
      << QStringList{"identify_w82=0x000A"}
      << QStringList{"SMART feature set|Not Supported", "Security Mode feature set|Supported",
                     "Removable Media feature set|Not Supported", "Power Management feature set|Supported"}
      << QStringList();
  QTest::newRow("cycle times")
      << QStringList{"identify_w65=0", "identify_w66=65535", "identify_w67=383", "identify_w68=0x0100"}
      << QStringList{"Minimum Multiword DMA transfer cycle time per word|0 ns",
                     "Manufacturer’s recommended Multiword DMA transfer cycle time|65535 ns",
                     "Minimum PIO transfer cycle time without flow control|383 ns",
                     "Minimum PIO transfer cycle time with IORDY flow control|256 ns"}
      << QStringList();
}

void DriveReportTest::identifyWords() {
  QFETCH(QStringList, words);
  QFETCH(QStringList, shown);
  QFETCH(QStringList, absent);
  Open("dvd-writer", KeysOf(words));
  const QStringList rows = Rows(*Report());
  for (const QString& row : shown) QVERIFY2(rows.contains(row), qPrintable(row + "\n" + rows.join('\n')));
  for (const QString& label : absent) QVERIFY2(!Value(rows, label), qPrintable(label));
  // The rows come in their order, from the row after the flash chip.
  QStringList labels;
  for (const QString& row : rows) labels << row.section('|', 0, 0);
  QStringList expected;
  for (const QString& label : kIdentifyLabels)
    if (!absent.contains(label)) expected << label;
  QCOMPARE(labels.mid(9, expected.size()), expected);
  QCOMPARE(labels.last(), QString("Burst Rate"));
}

void DriveReportTest::identifyDataNotFound() {
  struct Case {
    const char* name;
    Keys keys;
  };
  const Case cases[] = {
      {"not in the memory", {{"identify", "0"}}},
      // The search stops at the first read that fails and searches what it has.
      {"beyond the memory that can be read", {{"memory_banks", "3"}}},
  };
  for (const Case& c : cases) {
    Open("dvd-writer", c.keys);
    QString statusAtFirstRead;
    HandlerSwap swap(0xDF, HookedVendor);
    g_tweaks.original = swap.Replaced().handler;
    auto dialog = std::make_unique<TDriveInfo>(nullptr);
    g_tweaks.atFirstMemoryRead = [&] { statusAtFirstRead = dialog->StatusText(); };
    dialog->SetDevice(device_.get());
    dialog->cmdQueryClick();
    const QStringList rows = Rows(*dialog);
    QCOMPARE(statusAtFirstRead, QString("Retrieving drive information ... please wait"));
    QCOMPARE(dialog->StatusText(), QString());
    for (const QString& label : kIdentifyLabels) QVERIFY2(!Value(rows, label), c.name);
    QCOMPARE(rows.size(), 10);
    QCOMPARE(rows.last(), QString("Burst Rate|24.31 MB/S"));
  }
}

// ---------------------------------------------------------------------------------------
// Burst rate

void DriveReportTest::burstRate_data() {
  QTest::addColumn<QStringList>("driveKeys");
  QTest::addColumn<int>("failingRead");  // 0: none
  QTest::addColumn<QString>("shown");    // empty: no row
  QTest::addColumn<int>("reads");        // READ BUFFERs sent
  // 6375 KiB/s moves FF00h bytes in exactly 10 ms: 100 reads take 1.0 s.
  QTest::newRow("1.0 s") << QStringList{"latency_us=0", "rate_kib_s=6375"} << 0 << "6.23 MB/S" << 100;
  QTest::newRow("no time at all")
      << QStringList{"latency_us=0", "rate_kib_s=1000000000000"} << 0 << "" << 100;
  QTest::newRow("the 100th read fails") << QStringList() << 100 << "" << 100;
  QTest::newRow("the first read fails") << QStringList() << 1 << "" << 1;
  QTest::newRow("the 99th read fails") << QStringList() << 99 << "" << 99;
}

void DriveReportTest::burstRate() {
  QFETCH(QStringList, driveKeys);
  QFETCH(int, failingRead);
  QFETCH(QString, shown);
  QFETCH(int, reads);
  Open("dvd-writer", KeysOf(driveKeys));
  HandlerSwap swap(0x3C, TweakedReadBuffer);
  g_tweaks.original = swap.Replaced().handler;
  g_tweaks.failingRead = failingRead;
  auto dialog = Report();
  const QStringList rows = Rows(*dialog);
  QCOMPARE(Value(rows, "Burst Rate"), shown.isEmpty() ? std::nullopt : std::optional<QString>(shown));
  QCOMPARE(Logged(0x3C), reads);
  QCOMPARE(dialog->StatusText(), QString());
  // The rows before it are all there.
  QCOMPARE(rows.size(), shown.isEmpty() ? 28 : 29);
}

void DriveReportTest::withoutADriveObject() {
  TDriveInfo dialog(nullptr);
  QCOMPARE(dialog.grdInfo->rowCount(), 1);
  dialog.cmdQueryClick();
  QCOMPARE(dialog.RowCount(), 0);
  QCOMPARE(dialog.grdInfo->rowCount(), 1);
  QCOMPARE(dialog.StatusText(), QString());
  fakes_.clipboard.text = "earlier";
  dialog.cmdCopyClick();
  QCOMPARE(fakes_.clipboard.text, QString());
}

// ---------------------------------------------------------------------------------------
// While a query runs

void DriveReportTest::copyAndQueryWhileAQueryRuns() {
  Open("dvd-writer");
  const QStringList full = Rows(*Report());
  const int memoryReads = Logged(0xDF, 0x83);
  sim_->ClearLog();

  TDriveInfo dialog(nullptr);
  dialog.SetDevice(device_.get());
  HandlerSwap swap(0xDF, HookedVendor);
  g_tweaks.original = swap.Replaced().handler;
  bool ran = false, queryEnabled = true;
  QString status;
  // The memory search lets window messages run after each read: the user clicks then.
  g_tweaks.atFirstMemoryRead = [&] {
    QTimer::singleShot(0, &dialog, [&] {
      ran = true;
      queryEnabled = dialog.cmdQuery->isEnabled();
      status = dialog.StatusText();
      dialog.cmdCopy->click();
      dialog.cmdQuery->click();
      dialog.cmdQueryClick();
      dialog.Timer1->start(0);
      dialog.Timer1Timer();
    });
  };
  dialog.cmdQueryClick();
  QVERIFY(ran);
  QVERIFY(!queryEnabled);
  QCOMPARE(status, QString("Retrieving drive information ... please wait"));
  // Copy gave the rows added so far: those before the memory search.
  QCOMPARE(fakes_.clipboard.text, ClipboardTextOf(full.mid(0, 9)));
  // No second query ran inside the first, and the timer is off for good.
  QCOMPARE(Logged(0xDF, 0x83), memoryReads);
  QCOMPARE(Logged(0x3C), 100);
  QVERIFY(!dialog.Timer1->isActive());
  QCOMPARE(Rows(dialog), full);
  QVERIFY(dialog.cmdQuery->isEnabled());
  QVERIFY(!dialog.Querying());
}

// ---------------------------------------------------------------------------------------
// Window size, language file

void DriveReportTest::windowSize_data() {
  QTest::addColumn<int>("width");  // -1: no value
  QTest::addColumn<int>("height");
  QTest::addColumn<QSize>("size");
  QTest::newRow("nothing stored: the layout's size") << -1 << -1 << QSize(497, 406);
  QTest::newRow("stored size") << 640 << 520 << QSize(640, 520);
  QTest::newRow("0 keeps the layout's size, each value alone") << 0 << 450 << QSize(497, 450);
  QTest::newRow("smaller than the layout") << 180 << 90 << QSize(180, 90);
}

void DriveReportTest::windowSize() {
  QFETCH(int, width);
  QFETCH(int, height);
  QFETCH(QSize, size);
  if (width >= 0) kOs.RegWriteInt("Brivel", "DRIVEINFO_WIDTH", static_cast<uint32_t>(width));
  if (height >= 0) kOs.RegWriteInt("Brivel", "DRIVEINFO_HEIGHT", static_cast<uint32_t>(height));
  auto checkLayout = [](const TDriveInfo& dialog, QSize client) {
    // Outer size = client + 12 x 22: at the layout's size the grid is 489 x 337.
    const int gridWidth = client.width() + 12 - 20;
    const int gridHeight = std::max(0, client.height() + 22 - 40 - 21 - 30);
    QCOMPARE(dialog.grdInfo->geometry(), QRect(4, 40, gridWidth, gridHeight));
    QCOMPARE(dialog.cmdCopy->geometry(), QRect(4 + gridWidth - 125, 8, 125, 25));
    QCOMPARE(dialog.grdInfo->columnWidth(0), gridWidth * 3 / 5);
    QCOMPARE(dialog.grdInfo->columnWidth(1), gridWidth * 2 / 5);
    QCOMPARE(dialog.tsbar->geometry(), QRect(0, client.height() - 21, client.width(), 21));
  };
  {
    TDriveInfo dialog(nullptr);
    dialog.show();
    QCOMPARE(dialog.size(), size);
    checkLayout(dialog, size);
    dialog.resize(size.width() + 13, size.height() + 17);
    checkLayout(dialog, size + QSize(13, 17));
  }
  // Written at every close.
  QCOMPARE(kOs.RegReadInt("Brivel", "DRIVEINFO_WIDTH", 0), uint32_t(size.width() + 13));
  QCOMPARE(kOs.RegReadInt("Brivel", "DRIVEINFO_HEIGHT", 0), uint32_t(size.height() + 17));
}

void DriveReportTest::languageFile() {
  QVERIFY(UseLanguageFile("[TDriveInfo]\r\n"
                          "DriveInfo_Caption=Laufwerk-Info\r\n"
                          "cmdCopy_Caption=Kopieren\r\n"
                          "Str0=Bustyp\r\n"
                          "Str13=Burst-Rate\r\n"
                          "Str21=Ja\r\n"
                          "Str22=<Nein>\r\n"
                          "Str30=Empfohlene Zykluszeit\r\n", "/elsewhere/Deutsch.ini"));
  Open("dvd-writer");
  auto dialog = Report();
  QCOMPARE(dialog->windowTitle(), QString("Laufwerk-Info"));
  QCOMPARE(dialog->cmdCopy->text(), QString("Kopieren"));
  QCOMPARE(dialog->cmdQuery->text(), QString("Query"));
  const QStringList rows = Rows(*dialog);
  QCOMPARE(rows.first(), QString("Bustyp|SATA"));
  QCOMPARE(Value(rows, "IORDY"), std::optional<QString>("Ja"));
  QCOMPARE(Value(rows, "Interleaved DMA"), std::optional<QString>("Nein"));
  QCOMPARE(Value(rows, "Empfohlene Zykluszeit"), std::optional<QString>("120 ns"));
  QCOMPARE(Value(rows, "Burst-Rate"), std::optional<QString>("24.31 MB/S"));
  QCOMPARE(Value(rows, "F/W Revision"), std::optional<QString>("2.10"));
}

// ---------------------------------------------------------------------------------------
// Opened from the main window

void DriveReportTest::openedFromTheMainWindow() {
  sim_ = simdrive::AddDrive(LoadProfile("dvd-writer"), LoadProfile("cdr-disc"));
  TfrmMain frm;
  QVERIFY(!frm.StartFailed());
  QVERIFY(EnabledOnlyWhenIdle(frm, frm.cmdDriveInfo));  // no dialog while a test runs

  QPointer<TDriveInfo> seen;
  bool shownBeforeQuery = false, timerOn = false, pollingOn = false;
  QStringList rows;
  OpenThrough(frm, frm.cmdDriveInfo, seen, [&](TDriveInfo& d) {
    shownBeforeQuery = ShownModalOver(&d, &frm) && d.RowCount() == 0 && Rows(d).isEmpty();
    timerOn = d.Timer1->isActive() && d.Timer1->interval() == 500 && d.Timer1->isSingleShot();
    // Closed once the timer's query has filled the grid.
    connect(d.Timer1, &QTimer::timeout, seen, [&] {
      rows = Rows(*seen);
      pollingOn = frm.tmrCheckDisc->isActive();
      seen->resize(555, 444);
      seen->close();
    }, Qt::QueuedConnection);
  });
  QVERIFY(shownBeforeQuery);
  QVERIFY(timerOn);
  QVERIFY(pollingOn);  // the disc-polling timer stays on for this dialog
  // The window drives it through ASPI (no "SPTI" value stored): no bus type.
  QCOMPARE(rows.size(), 28);
  QCOMPARE(rows.first(), QString("VID|SIMDRV  "));
  QCOMPARE(rows.last(), QString("Burst Rate|24.31 MB/S"));
  QVERIFY(seen.isNull());  // deleted when it closed
  QCOMPARE(kOs.RegReadInt("Brivel", "DRIVEINFO_WIDTH", 0), 555u);
  QCOMPARE(kOs.RegReadInt("Brivel", "DRIVEINFO_HEIGHT", 0), 444u);
}

void DriveReportTest::closeDuringAQuery() {
  sim_ = simdrive::AddDrive(LoadProfile("dvd-writer"), LoadProfile("cdr-disc"));
  TfrmMain frm;
  QVERIFY(!frm.StartFailed());
  HandlerSwap swap(0xDF, HookedVendor);
  g_tweaks.original = swap.Replaced().handler;
  QPointer<TDriveInfo> dialog;
  bool visibleAfterClose = false, finishedDuringQuery = true;
  int rowsAtFinish = -1;
  QTimer::singleShot(0, &frm, [&] {
    dialog = frm.findChild<TDriveInfo*>();
    if (!dialog) return;
    connect(dialog, &QDialog::finished, &frm, [&] {
      finishedDuringQuery = dialog->Querying();
      rowsAtFinish = dialog->RowCount();
    });
  });
  // The close box is clicked while the memory search runs.
  g_tweaks.atFirstMemoryRead = [&] {
    QTimer::singleShot(0, &frm, [&] {
      if (!dialog) return;
      dialog->close();
      visibleAfterClose = dialog->isVisible();
    });
  };
  sim_->ClearLog();
  frm.cmdDriveInfo->trigger();
  QVERIFY(visibleAfterClose);
  QVERIFY(!finishedDuringQuery);
  QCOMPARE(rowsAtFinish, 28);  // the query went on to its end
  QCOMPARE(Logged(0x3C), 100);
  QVERIFY(dialog.isNull());
}

QTEST_MAIN(DriveReportTest)
#include "test_drive_report.moc"
