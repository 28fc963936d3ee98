#include "dialogs/frmDiscInfo.h"

#include <QPushButton>


#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "dialogs/HexText.h"
#include "drive/AtapiDevice.h"
#include "drive/Support.h"
#include "ui/Dialogs.h"
#include "ui/LanguageAppliers.h"

namespace {

// MediaType codes the report tells apart.
constexpr int kNoDisc = 0;
constexpr int kLabelSide = 2;
constexpr int kCdRom = 3;
constexpr int kFirstCdRw = 12, kLastCdRw = 15;
constexpr int kFirstDvdFamily = 16, kLastDvdFamily = 31;
constexpr int kDvdRom = 16;
constexpr int kLastDvd = 25;  // 26 and later: BD and HD DVD

// kB/s of 1X: DVD and BD; a CD's 176.4 kB/s is used in tenths (1764), so that whole
// multiples such as 7056 kB/s come out exact.
constexpr double kDvdKBs = 1385.0;
constexpr double kBdKBs = 4495.0;
constexpr uint32_t kCdTenthKBs = 1764;

// Allocation lengths. Page 32h is asked for up to the inner-ring ID's last byte (page byte
// 68, reply byte 76).
constexpr uint16_t kLabelPageAllocation = 77;
constexpr uint16_t kSpeedPageAllocation = 4096;
constexpr uint16_t kStructureAllocation = 4096;

QString Local(const std::string& text) { return QString::fromLocal8Bit(text.c_str()); }

QString Gb(uint32_t blocks) {
  return Local(FormatFixed(blocks * 2.0 / 1048576.0, 4, 2)) + QStringLiteral(" GB");
}

QString Mb(uint32_t blocks) {
  return Local(FormatFixed(blocks * 2.0 / 1024.0, 4, 2)) + QStringLiteral(" MB");
}

QString Hex(const std::vector<uint8_t>& page, size_t from, size_t count) {
  QString text;
  for (size_t i = from; i < from + count && i < page.size(); ++i)
    text += hextext::HexByte(page[i]) + QLatin1Char(' ');
  return text;
}

uint16_t Word(const std::vector<uint8_t>& bytes, size_t at) {
  return static_cast<uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

// The reply of the last command, as far as the drive returned it: its own length field
// (bytes 0-1) plus 2, the transfer length and the allocation, whichever is least. The
// read buffer is cleared before each command, so a field the transport cannot vouch for
// reads as zero, never as a stale byte.
std::vector<uint8_t> Reply(AtapiDevice& device, uint16_t allocation) {
  const uint8_t* r = device.ReadBuf();
  uint32_t length = std::min<uint32_t>(allocation, (r[0] << 8 | r[1]) + 2u);
  length = std::min(length, device.LastStatus()->transferLength);
  return std::vector<uint8_t>(r, r + length);
}

bool ClearReadBuffer(AtapiDevice& device, uint16_t allocation) {
  if (!device.ReadBuf() || device.ReadBufLen() < allocation) return false;
  std::memset(device.ReadBuf(), 0, allocation);
  return true;
}

// MODE SENSE(10) of a page into a cleared read buffer; the page itself (after the 8-byte
// header), as far as the reply holds it, or nullopt when the command fails.
std::optional<std::vector<uint8_t>> ModePage(AtapiDevice& device, bool dbd, uint8_t code,
                                             uint16_t allocation) {
  if (!ClearReadBuffer(device, allocation) || !device.ModeSense10(dbd, 0, code, allocation))
    return std::nullopt;
  std::vector<uint8_t> reply = Reply(device, allocation);
  if (reply.size() <= 8) return std::vector<uint8_t>();
  return std::vector<uint8_t>(reply.begin() + 8, reply.end());
}

// READ DISC STRUCTURE of a DVD format (address 0, layer 0, AGID 0) into a cleared read
// buffer: the reply from its first byte, or nullopt when the command fails.
std::optional<std::vector<uint8_t>> DvdStructure(AtapiDevice& device, uint8_t format) {
  if (!ClearReadBuffer(device, kStructureAllocation) ||
      !device.ReadDiscStructure(0, 0, 0, format, kStructureAllocation, 0))
    return std::nullopt;
  return Reply(device, kStructureAllocation);
}

QString BookTypeName(int code) {
  switch (code) {
    case 16: return QStringLiteral("DVD-ROM");
    case 17: return QStringLiteral("DVD-RAM");
    case 18: return QStringLiteral("DVD-R");
    case 19: return QStringLiteral("DVD-RW");
    case 20: return QStringLiteral("DVD-R DL");
    case 21: return QStringLiteral("DVD-RW DL");
    case 22: return QStringLiteral("DVD+R");
    case 23: return QStringLiteral("DVD+RW");
    case 24: return QStringLiteral("DVD+R DL");
    case 25: return QStringLiteral("DVD+RW DL");
    case 29: return QStringLiteral("HD DVD-ROM");
    case 30: return QStringLiteral("HD DVD-R");
    case 31: return QStringLiteral("HD DVD-RW");
    default: return {};
  }
}

QString ProtectionSystem(uint8_t value) {
  switch (value) {
    case 0: return QStringLiteral("None");
    case 1: return QStringLiteral("CSS/CPPM");
    case 2: return QStringLiteral("CPRM");
    default: return QStringLiteral("Reserved");
  }
}

// The regions a disc plays in: a clear bit i is region i + 1.
QString Regions(uint8_t mask) {
  QStringList regions;
  for (int i = 0; i < 8; ++i)
    if (!(mask & (1 << i))) regions << QString::number(i + 1);
  return regions.join(QLatin1Char(','));
}

QString MaximumRate(uint8_t nibble) {
  switch (nibble) {
    case 0: return QStringLiteral("2.52 Mbps");
    case 1: return QStringLiteral("5.04 Mbps");
    case 2: return QStringLiteral("10.08 Mbps");
    case 15: return QStringLiteral("Not Specified");
    default: return QStringLiteral("Reserved");
  }
}

QString LinearDensity(uint8_t nibble) {
  switch (nibble) {
    case 0: return QStringLiteral("0.267 um/bit");
    case 1: return QStringLiteral("0.293 um/bit");
    case 2: return QStringLiteral("0.409~0.435 um/bit");
    case 4: return QStringLiteral("0.280~0.291 um/bit");
    case 8: return QStringLiteral("0.353 um/bit");
    default: return QStringLiteral("Reserved");
  }
}

QString TrackDensity(uint8_t nibble) {
  switch (nibble) {
    case 0: return QStringLiteral("0.74 um/track");
    case 1: return QStringLiteral("0.80 um/track");
    case 2: return QStringLiteral("0.615 um/track");
    default: return QStringLiteral("Reserved");
  }
}

QString Rotation(uint8_t control) {
  return (control & 0x03) ? QStringLiteral("CAV") : QStringLiteral("CLV");
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Construction

std::vector<QString> TDiscInfo::BuiltInMessages() {
  return {
      QStringLiteral("Disc Type"),
      QStringLiteral("Manufacturer"),
      QStringLiteral("Material"),
      QStringLiteral("Unknown"),
      QStringLiteral("Cyanine"),
      QStringLiteral("Phthalocyanine"),
      QStringLiteral("Phase Change"),
      QStringLiteral("Media ID"),
      QStringLiteral("Length"),
      QStringLiteral("Capacity"),
      QStringLiteral("Free Size"),
      QStringLiteral("Free Blocks"),
      QStringLiteral("Total Tracks"),
      QStringLiteral("Format Capacity"),
      QStringLiteral("Formatted"),
      QStringLiteral("MRW Formatted"),
      QStringLiteral("Maximum Read Speed"),
      QStringLiteral("Maximum Write Speed"),
      QStringLiteral("Current Write Speed"),
      QStringLiteral("Write Speed Performance Descriptor "),
      QStringLiteral("Book Type"),
      QStringLiteral("Protection System"),
      QStringLiteral("Region"),
      QStringLiteral("Number of Layers"),
      QStringLiteral("Track Path"),
      QStringLiteral("Linear Density"),
      QStringLiteral("Track Density"),
      QStringLiteral("Yes"),
      QStringLiteral("No"),
      QStringLiteral("Layer 0 Capacity"),
  };
}

TDiscInfo::TDiscInfo(QWidget* owner)
    : ui::ReportDialog(owner, {.className = "TDiscInfo", .formName = "DiscInfo",
                               .size = ui::kDiscInfoSize, .client = {kDesignWidth, kDesignHeight},
                               .buttonTop = 8, .gridColumns = 2, .columnWidth = 240,
                               .gridPlace = {4, kGridTop, 489, 345}}) {
  FormCreate(BuiltInMessages());
}

// ---------------------------------------------------------------------------------------
// The query

void TDiscInfo::cmdQueryClick() {
  if (querying_) return;
  ui::QueryRun running(&querying_, cmdQuery);
  grdInfo->BeginQuery();
  if (!device) return;
  mediaType = device->GetMediaType();
  if (mediaType == kNoDisc) return;
  if (mediaType == kLabelSide)
    AddLabelSideRows();
  else if (mediaType >= kFirstDvdFamily && mediaType <= kLastDvdFamily)
    AddDvdFamilyRows();
  else
    AddCdFamilyRows();
}

void TDiscInfo::AddLabelSideRows() {
  AtapiDevice& d = *device;
  AddRow(Msg(0), QString::fromLatin1(d.MediaTypeName()));
  const std::optional<std::vector<uint8_t>> page = ModePage(d, false, 0x32, kLabelPageAllocation);
  if (!page) return;
  const std::vector<uint8_t>& p = *page;
  // Fields the drive did not return are left out, and so are ID bytes beyond its reply.
  if (p.size() >= 6) AddRow(QStringLiteral("Spoke Count"), QString::number(Word(p, 4)));
  if (p.size() >= 8) AddRow(QStringLiteral("Track Shift Count"), QString::number(Word(p, 6)));
  const uint8_t flags = p.size() > 3 ? p[3] : 0;
  if (flags & 0x01) AddRow(QStringLiteral("Outer Ring Media ID"), Hex(p, 8, 15));
  if (flags & 0x02) AddRow(QStringLiteral("Inner Ring Media ID"), Hex(p, 23, 46));
  const std::optional<std::string_view> maker = d.LightScribeMaker();
  AddRow(Msg(1), maker ? Local(std::string(*maker)) : QString());
}

void TDiscInfo::AddDvdFamilyRows() {
  AtapiDevice& d = *device;
  AddRow(Msg(0), QString::fromLatin1(d.MediaTypeName()));
  const QString book = BookTypeName(d.BookType());
  AddRow(Msg(20), book.isEmpty() ? Msg(3) : book);
  const std::optional<std::string_view> maker = d.MediaManufacturer(mediaType);
  AddRow(Msg(1), maker ? Local(std::string(*maker)) : QString());
  AddRow(Msg(7), Local(d.MediaIdText(mediaType)));

  if (const auto r = DvdStructure(d, 0x01)) {  // protection system and region
    if (r->size() > 4) AddRow(Msg(21), ProtectionSystem((*r)[4]));
    if (r->size() > 5) AddRow(Msg(22), Regions((*r)[5]));
  }
  constexpr int kDvdRw = 19, kDvdPlusRw = 23, kBdRe = 28;  // the rewritable kinds shown here
  if (mediaType == kDvdRw || mediaType == kDvdPlusRw || mediaType == kBdRe) {
    AddRow(Msg(13), Gb(d.FormattableCapacity()));
    AddRow(Msg(14), d.IsRewritableFormatted() ? Msg(27) : Msg(28));
  }
  AddRow(Msg(9), Gb(d.DiscCapacity()));
  const int layers = d.LayerCount();
  if (layers == 2) {
    // An unreadable layer-0 size is 0: no row rather than a wrapped one.
    const uint32_t layerZero = d.LayerZeroSize();
    if (layerZero != 0) AddRow(Msg(29), Gb(layerZero - 1));
  }
  const uint32_t free = d.FreeCapacity();
  AddRow(Msg(10), Gb(free));
  AddRow(Msg(11), QString::number(free));
  AddRow(Msg(23), QString::number(layers));

  if (const auto r = DvdStructure(d, 0x00)) {  // physical format
    if (layers > 1 && r->size() > 6)
      AddRow(Msg(24), ((*r)[6] & 0x10) ? QStringLiteral("OTP") : QStringLiteral("PTP"));
    if (r->size() > 5) AddRow(QStringLiteral("Maximum Rate"), MaximumRate((*r)[5] & 0x0F));
    if (r->size() > 7) {
      AddRow(Msg(25), LinearDensity((*r)[7] >> 4));
      AddRow(Msg(26), TrackDensity((*r)[7] & 0x0F));
    }
  }

  const double unit = mediaType <= kLastDvd ? kDvdKBs : kBdKBs;
  auto speed = [unit](double kBs) { return Local(FormatFixed(kBs / unit, 4, 1)) + QLatin1Char('x'); };
  AddRow(Msg(16), speed(d.MaxReadSpeed()));
  if (mediaType == kDvdRom) return;
  AddRow(Msg(17), speed(d.MaxWriteSpeed()));
  AddSpeedRows(false);
}

void TDiscInfo::AddCdFamilyRows() {
  AtapiDevice& d = *device;
  AddRow(Msg(0), QString::fromLatin1(d.MediaTypeName()));
  const std::optional<std::string_view> maker = d.MediaManufacturer(mediaType);
  AddRow(Msg(1), maker ? Local(std::string(*maker)) : QString());
  // A pressed CD reports FF FF FF for both ATIP times: no time, no capacity to tell, and
  // no recording layer (the class would come from the lead-in's frame digit).
  const uint32_t leadIn = d.AtipTime(1);
  const int material = leadIn == AtapiDevice::kNoAtipTime ? 0 : d.CdStrategyClass(mediaType);
  if (material >= 0 && material <= 3) AddRow(Msg(2), Msg(3 + material));
  if (leadIn != AtapiDevice::kNoAtipTime) AddRow(Msg(7), Local(AtapiDevice::AtipTimeText(leadIn)));
  const uint32_t leadOut = d.AtipTime(0);
  if (leadOut != AtapiDevice::kNoAtipTime) {
    AddRow(Msg(8), Local(AtapiDevice::AtipTimeText(leadOut)));
    AddRow(Msg(9), Mb(d.CdCapacity()));  // never below 0 blocks
  }
  const uint32_t free = d.CdFreeCapacity();
  AddRow(Msg(10), Mb(free));
  AddRow(Msg(11), QString::number(free));
  AddRow(Msg(12), QString::number(d.TocEntryCount()));
  if (mediaType >= kFirstCdRw && mediaType <= kLastCdRw) {
    AddRow(Msg(13), Mb(d.FormattableCapacity()));
    AddRow(Msg(14), d.IsRewritableFormatted() ? Msg(27) : Msg(28));
    AddRow(Msg(15), d.IsFormatType24h() ? Msg(27) : Msg(28));
  }
  AddSpeedRows(true);
}

void TDiscInfo::AddSpeedRows(bool cdFamily) {
  const std::optional<std::vector<uint8_t>> page =
      ModePage(*device, true, 0x2A, kSpeedPageAllocation);
  if (!page) return;
  const std::vector<uint8_t>& p = *page;
  const double unit = mediaType <= kLastDvd ? kDvdKBs : kBdKBs;
  // CD speeds in whole X, truncated; DVD and BD speeds with one decimal.
  auto speed = [cdFamily, unit](uint32_t kBs) {
    if (cdFamily) return QString::number(kBs * 10 / kCdTenthKBs) + QLatin1Char('x');
    return Local(FormatFixed(kBs / unit, 4, 1)) + QLatin1Char('x');
  };
  auto has = [&p](size_t at, size_t count) { return at + count <= p.size(); };

  if (cdFamily) {
    if (has(8, 2)) AddRow(Msg(16), speed(Word(p, 8)));
    if (mediaType == kCdRom) return;
    if (has(18, 2)) AddRow(Msg(17), speed(Word(p, 18)));
  }
  if (has(27, 3))
    AddRow(Msg(18), speed(Word(p, 28)) + QLatin1Char(' ') + Rotation(p[27]));
  if (!has(30, 2)) return;
  // The obsolete maximum write speed: descriptors above it are left out, unless the
  // drive leaves it at 0 (then nothing would be left).
  const uint32_t maximum = has(18, 2) ? Word(p, 18) : 0;
  const uint32_t count = Word(p, 30);
  int shown = 0;
  // Only descriptors that lie wholly within the reply are read.
  for (uint32_t i = 0; i < count && has(32 + 4 * i, 4); ++i) {
    const size_t at = 32 + 4 * i;
    const uint32_t kBs = Word(p, at + 2);
    if (maximum != 0 && kBs > maximum) continue;
    ++shown;
    AddRow(Msg(19) + QLatin1Char(' ') + QString::number(shown),
           speed(kBs) + QLatin1Char(' ') + Rotation(p[at + 1]));
  }
}
