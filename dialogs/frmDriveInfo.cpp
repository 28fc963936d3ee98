#include "dialogs/frmDriveInfo.h"

#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

#include "dialogs/HexText.h"
#include "drive/AtapiDevice.h"
#include "drive/Support.h"
#include "ui/Dialogs.h"
#include "ui/LanguageAppliers.h"

namespace {

constexpr int kTimerMs = 500;
constexpr int kFirstColumnWidth = 300;  // until the first resize

// The standard INQUIRY reply as the report reads it, and where its fields lie.
constexpr uint32_t kInquiryBytes = 96;
constexpr size_t kDateCodeAt = 36, kDateCodeBytes = 20;

// GET CONFIGURATION of the logical unit serial number feature alone.
constexpr uint8_t kOneFeature = 2;
constexpr uint16_t kSerialFeature = 0x0108;
constexpr uint16_t kConfigurationAllocation = 256;
constexpr uint32_t kFeatureHeaderBytes = 8;
constexpr uint32_t kDescriptorHeaderBytes = 4;

// INQUIRY's unit serial number page: page code at byte 1, page length at byte 3, the
// serial from byte 4.
constexpr uint8_t kSerialPage = 0x80;
constexpr uint8_t kSerialPageAllocation = 255;
constexpr uint32_t kPageHeaderBytes = 4;

// Bytes of the identify data the drive-memory search leaves in the read buffer.
constexpr uint32_t kIdentifyBytes = 178;

QString Latin1(const uint8_t* bytes, size_t count) {
  return QString::fromLatin1(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(count));
}

// A text field up to its first zero byte.
QString TextUpToZero(const uint8_t* field, size_t width) {
  const auto* end = static_cast<const uint8_t*>(std::memchr(field, 0, width));
  return Latin1(field, end ? static_cast<size_t>(end - field) : width);
}

bool BlankOrControl(QChar c) { return c.unicode() <= 0x20 || c.unicode() == 0x7F; }

// A field without the blanks and control characters at either end.
QString TrimBlanksAndControls(const QString& text) {
  qsizetype first = 0, last = text.size();
  while (first < last && BlankOrControl(text[first])) ++first;
  while (last > first && BlankOrControl(text[last - 1])) --last;
  return text.mid(first, last - first);
}

// The storage bus types of the storage-device descriptor, by their number.
QString BusTypeName(int8_t type, const QString& unknown) {
  static const char* const kNames[] = {nullptr, "SCSI", "ATAPI", "ATA", "1394", "SSA",
                                       "Fibre", "USB",  "RAID",  "iScsi", "SAS", "SATA"};
  if (type == 0) return unknown;
  if (type < 0 || type >= static_cast<int>(std::size(kNames))) return {};
  return QString::fromLatin1(kNames[type]);
}

bool Bit(uint16_t word, int bit) { return (word >> bit) & 1; }

// Word 63: the highest multiword DMA mode the drive supports.
std::optional<int> MultiwordDmaMode(uint16_t word) {
  for (int mode = 2; mode >= 0; --mode)
    if (Bit(word, mode)) return mode;
  return std::nullopt;
}

// Word 64: PIO mode 4 (bit 1) or 3 (bit 0).
std::optional<int> PioMode(uint16_t word) {
  if (Bit(word, 1)) return 4;
  if (Bit(word, 0)) return 3;
  return std::nullopt;
}

// Word 88: the highest Ultra DMA mode among modes 0 to 5.
std::optional<int> UltraDmaMode(uint16_t word) {
  for (int mode = 5; mode >= 0; --mode)
    if (Bit(word, mode)) return mode;
  return std::nullopt;
}

// Word 80: the lowest version the drive claims, from bit 3 (ATA-3) to bit 14.
QString MajorVersion(uint16_t word, const QString& none) {
  for (int bit = 3; bit <= 14; ++bit) {
    if (!Bit(word, bit)) continue;
    return bit == 3 ? QStringLiteral("ATA-3") : QStringLiteral("ATA/ATAPI-%1").arg(bit);
  }
  return none;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Construction

std::vector<QString> TDriveInfo::BuiltInMessages() {
  std::vector<QString> texts(kMessageCount);
  texts[0] = QStringLiteral("Bus Type");
  texts[1] = QStringLiteral("Unknown");
  texts[2] = QStringLiteral("F/W Revision");
  texts[3] = QStringLiteral("Date Code");
  texts[4] = QStringLiteral("FlashROM Manufacturer ID");
  texts[5] = QStringLiteral("FlashROM Device ID");
  texts[6] = QStringLiteral("FlashROM Type");
  texts[13] = QStringLiteral("Burst Rate");
  texts[19] = QStringLiteral("Retrieving drive information ... please wait");
  texts[20] = QStringLiteral("Interleaved DMA");
  texts[21] = QStringLiteral("Supported");
  texts[22] = QStringLiteral("Not Supported");
  texts[23] = QStringLiteral("Command queuing");
  texts[24] = QStringLiteral("Overlap operation");
  texts[25] = QStringLiteral("IORDY may be disabled");
  texts[26] = QStringLiteral("Multiword DMA mode");
  texts[27] = QStringLiteral("PIO mode");
  texts[28] = QStringLiteral("Ultra DMA Mode");
  texts[29] = QStringLiteral("Minimum Multiword DMA transfer cycle time per word");
  texts[30] = QStringLiteral("Manufacturer’s recommended Multiword DMA transfer cycle time");
  texts[31] = QStringLiteral("Minimum PIO transfer cycle time without flow control");
  texts[32] = QStringLiteral("Minimum PIO transfer cycle time with IORDY flow control");
  texts[33] = QStringLiteral("Major version number");
  texts[34] = QStringLiteral("SMART feature set");
  texts[35] = QStringLiteral("Security Mode feature set");
  texts[36] = QStringLiteral("Removable Media feature set");
  texts[37] = QStringLiteral("Power Management feature set");
  return texts;
}

std::optional<QString> TDriveInfo::BurstRateText(float seconds) {
  if (!(seconds > 0.0f)) return std::nullopt;
  const double bytes = static_cast<double>(kBurstReads) * kBurstBytes;
  const double rate = bytes / (static_cast<double>(seconds) * 1048576.0);
  return QString::fromLatin1(FormatFixed(rate, 4, 2).c_str()) + QStringLiteral(" MB/S");
}

TDriveInfo::TDriveInfo(QWidget* owner)
    : ui::ReportDialog(owner, {.className = "TDriveInfo", .formName = "DriveInfo",
                               .size = ui::kDriveInfoSize, .client = {kDesignWidth, kDesignHeight},
                               .buttonTop = 8, .gridColumns = 2, .columnWidth = kFirstColumnWidth,
                               .gridPlace = {4, kGridTop, 489, 337}}) {
  tsbar = new QStatusBar(this);
  tsbar->setObjectName(QStringLiteral("tsbar"));
  tsbar->setGeometry(0, kDesignHeight - kStatusBarHeight, kDesignWidth, kStatusBarHeight);
  statusPanel_ = ui::AddStatusPanel(tsbar, 0);
  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer1->setInterval(kTimerMs);
  Timer1->setSingleShot(true);
  connect(Timer1, &QTimer::timeout, this, &TDriveInfo::Timer1Timer);

  FormCreate(BuiltInMessages());
}

void TDriveInfo::FormResize() {
  const int outerWidth = width() + kFrameWidth;
  const int outerHeight = height() + kFrameHeight;
  const int gridWidth = std::max(0, outerWidth - 20);
  const int gridHeight = std::max(0, outerHeight - grdInfo->y() - kStatusBarHeight - 30);
  grdInfo->resize(gridWidth, gridHeight);
  cmdCopy->move(grdInfo->x() + grdInfo->width() - cmdCopy->width(), cmdCopy->y());
  grdInfo->setColumnWidth(0, gridWidth * 3 / 5);
  grdInfo->setColumnWidth(1, gridWidth * 2 / 5);
  tsbar->setGeometry(0, height() - kStatusBarHeight, width(), kStatusBarHeight);
}

QString TDriveInfo::StatusText() const { return statusPanel_->text(); }

QString TDriveInfo::Supported(bool supported) const { return Msg(supported ? 21 : 22); }

void TDriveInfo::SetStatus(const QString& text) { ui::SetStatusPanel(statusPanel_, text); }

void TDriveInfo::Timer1Timer() {
  Timer1->stop();
  cmdQueryClick();
}

void TDriveInfo::done(int result) {
  // The query runs on this dialog's widgets and the opener deletes the dialog as soon as
  // the modal loop ends: a close during a query waits for the query to return.
  if (querying_) {
    pendingResult_ = result;
    return;
  }
  QDialog::done(result);
}

// ---------------------------------------------------------------------------------------
// The query

void TDriveInfo::cmdQueryClick() {
  if (querying_) return;
  {
    ui::QueryRun running(&querying_, cmdQuery);
    Query();
  }
  if (pendingResult_) {
    const int result = *pendingResult_;
    pendingResult_.reset();
    QDialog::done(result);
  }
}

void TDriveInfo::Query() {
  grdInfo->BeginQuery();
  if (device) {
    AddBusTypeRow();
    AddIdentificationRows();
    AddInquiryRows();
    AddSerialRow();
    AddFlashRows();
    SetStatus(Msg(19));
    // The search lets window messages run between its reads; the identify data is taken
    // from the read buffer as soon as it returns.
    if (device->FindIdentifyData() && device->ReadBuf()) {
      IdentifyWords words{};
      const uint8_t* id = device->ReadBuf();
      for (size_t w = 0; w < words.size() && 2 * w + 1 < kIdentifyBytes; ++w)
        words[w] = static_cast<uint16_t>(id[2 * w] | id[2 * w + 1] << 8);
      AddIdentifyRows(words);
    }
    AddBurstRow();
  }
  SetStatus(QString());
}

void TDriveInfo::AddBusTypeRow() {
  if (device->useAspi) return;
  const DriveEntry* entry = device->CurrentDriveEntry();
  if (!entry) return;
  // The low byte of the bus-type field, as a signed number.
  const auto type = static_cast<int8_t>(entry->storageDescriptor[28]);
  const QString name = BusTypeName(type, Msg(1));
  if (!name.isEmpty()) AddRow(Msg(0), name);
}

void TDriveInfo::AddIdentificationRows() {
  AddRow(QStringLiteral("VID"), QString::fromLatin1(device->Vendor()));
  AddRow(QStringLiteral("PID"), QString::fromLatin1(device->Product()));
  AddRow(Msg(2), QString::fromLatin1(device->Revision()));
}

void TDriveInfo::AddInquiryRows() {
  AtapiDevice& d = *device;
  if (!d.ReadInquiryIds() || !d.ReadBuf() || d.ReadBufLen() < kInquiryBytes) return;
  // Only the bytes the reply holds: its additional length (byte 4) plus 5, and no more
  // than the transport moved. The date code lies beyond the 36 bytes a drive must
  // return; bytes it did not return read as zero, never as an earlier reply's.
  uint8_t q[kInquiryBytes] = {};
  const uint8_t* reply = d.ReadBuf();
  uint32_t length = std::min<uint32_t>(kInquiryBytes, reply[4] + 5u);
  length = std::min(length, d.LastStatus()->transferLength);
  std::memcpy(q, reply, length);
  AddRow(Msg(3), TrimBlanksAndControls(TextUpToZero(q + kDateCodeAt, kDateCodeBytes)));
}

void TDriveInfo::AddSerialRow() {
  // Bytes 46-55 of the standard INQUIRY data are the vendor's own: a drive reports its
  // serial number in the serial number feature or the unit serial number page.
  std::optional<QString> serial = SerialFromFeature();
  if (!serial) serial = SerialFromPage();
  if (serial) AddRow(QStringLiteral("Serial Number"), *serial);
}

std::optional<QString> TDriveInfo::SerialText(const uint8_t* bytes, size_t count) {
  const QString serial = TrimBlanksAndControls(TextUpToZero(bytes, count));
  if (serial.isEmpty()) return std::nullopt;
  return serial;
}

std::optional<QString> TDriveInfo::SerialFromFeature() {
  AtapiDevice& d = *device;
  if (!d.ReadBuf() || d.ReadBufCapacity() < kConfigurationAllocation) return std::nullopt;
  if (!d.GetConfiguration(kOneFeature, kSerialFeature, kConfigurationAllocation)) return std::nullopt;
  // The header's data length counts the bytes after its own field.
  const uint64_t returned = std::min<uint64_t>({kConfigurationAllocation, uint64_t{d.GetBe32(0)} + 4,
                                                 d.LastStatus()->transferLength});
  if (returned < kFeatureHeaderBytes + kDescriptorHeaderBytes) return std::nullopt;
  const uint8_t* descriptor = d.ReadBuf() + kFeatureHeaderBytes;
  if ((descriptor[0] << 8 | descriptor[1]) != kSerialFeature) return std::nullopt;
  // MMC gives the serial number in whole groups of four bytes, all of them in the reply.
  const uint8_t additionalLength = descriptor[3];
  if (additionalLength == 0 || additionalLength % 4 != 0 ||
      kFeatureHeaderBytes + kDescriptorHeaderBytes + additionalLength > returned)
    return std::nullopt;
  return SerialText(descriptor + kDescriptorHeaderBytes, additionalLength);
}

std::optional<QString> TDriveInfo::SerialFromPage() {
  AtapiDevice& d = *device;
  if (!d.ReadBuf() || d.ReadBufCapacity() < kSerialPageAllocation) return std::nullopt;
  if (!d.Inquiry(false, true, kSerialPage, kSerialPageAllocation)) return std::nullopt;
  const uint8_t* page = d.ReadBuf();
  const uint32_t returned = std::min<uint32_t>({kSerialPageAllocation, page[3] + kPageHeaderBytes,
                                                d.LastStatus()->transferLength});
  if (returned <= kPageHeaderBytes || page[1] != kSerialPage) return std::nullopt;
  return SerialText(page + kPageHeaderBytes, returned - kPageHeaderBytes);
}

void TDriveInfo::AddFlashRows() {
  AtapiDevice& d = *device;
  if (!d.VendorReadFlashId()) return;
  const uint8_t id0 = d.ReadBuf()[0];
  const uint8_t id1 = d.ReadBuf()[1];
  AddRow(Msg(4), hextext::HexByte(id0));
  AddRow(Msg(5), hextext::HexByte(id1));
  const std::optional<std::string_view> chip = d.FlashChipName(id0, id1);
  AddRow(Msg(6), chip ? QString::fromLatin1(chip->data(), static_cast<qsizetype>(chip->size()))
                      : QString());
}

void TDriveInfo::AddIdentifyRows(const IdentifyWords& w) {
  const uint16_t capabilities = w[49];
  AddRow(Msg(20), Supported(Bit(capabilities, 15)));
  AddRow(Msg(23), Supported(Bit(capabilities, 14)));
  AddRow(Msg(24), Supported(Bit(capabilities, 13)));
  AddRow(QStringLiteral("IORDY"), Supported(Bit(capabilities, 11)));
  AddRow(Msg(25), Supported(Bit(capabilities, 10)));
  AddRow(QStringLiteral("LBA"), Supported(Bit(capabilities, 9)));
  AddRow(QStringLiteral("DMA"), Supported(Bit(capabilities, 8)));

  auto mode = [this](std::optional<int> m) { return m ? QString::number(*m) : Msg(22); };
  AddRow(Msg(26), mode(MultiwordDmaMode(w[63])));
  // Word 53: bit 1 says words 64 to 70 are valid, bit 2 word 88.
  const bool timingValid = Bit(w[53], 1);
  const bool ultraValid = Bit(w[53], 2);
  if (timingValid) AddRow(Msg(27), mode(PioMode(w[64])));
  if (ultraValid) AddRow(Msg(28), mode(UltraDmaMode(w[88])));
  if (timingValid) {
    auto ns = [](uint16_t value) { return QString::number(value) + QStringLiteral(" ns"); };
    AddRow(Msg(29), ns(w[65]));
    AddRow(Msg(30), ns(w[66]));
    AddRow(Msg(31), ns(w[67]));
    AddRow(Msg(32), ns(w[68]));
  }
  AddRow(Msg(33), MajorVersion(w[80], Msg(22)));

  const uint16_t features = w[82];
  AddRow(Msg(34), Supported(Bit(features, 0)));
  AddRow(Msg(35), Supported(Bit(features, 1)));
  AddRow(Msg(36), Supported(Bit(features, 2)));
  AddRow(Msg(37), Supported(Bit(features, 3)));
}

void TDriveInfo::AddBurstRow() {
  AtapiDevice& d = *device;
  // Only the time inside each command counts, summed in single precision.
  float seconds = 0.0f;
  for (int i = 0; i < kBurstReads; ++i) {
    if (!d.ReadBuffer(0, kBurstBytes)) return;
    seconds += static_cast<float>(d.LastStatus()->elapsed);
  }
  if (const std::optional<QString> rate = BurstRateText(seconds)) AddRow(Msg(13), *rate);
}
