#include "dialogs/frmDiscLib.h"

#include <QPushButton>

#include <cstdint>
#include <cstring>
#include <string>

#include "drive/AtapiDevice.h"
#include "drive/MakerTables.h"
#include "drive/Support.h"
#include "ui/Dialogs.h"
#include "ui/LanguageAppliers.h"
#include "ui/Services.h"

namespace {

// The list as the vendor command returns it: 16-byte records from byte 0, as many as
// start below the allocation length (4096).
constexpr uint16_t kListAllocation = 65534;
constexpr uint32_t kRecordSize = 16;
constexpr uint32_t kListBytes = 65536;  // the last record's tail reads as cleared bytes

// Drive kinds the list may be read from: CD-ROM, DVD-ROM, CD-RW and COMBO drives.
constexpr uint8_t kFirstSafeKind = 1, kLastSafeKind = 4;

// "%02d:%02d:%02d" of three BCD bytes.
QString BcdTime(const uint8_t* bytes) {
  return QString::asprintf("%02d:%02d:%02d", FromBcd(bytes[0]), FromBcd(bytes[1]), FromBcd(bytes[2]));
}

// The medium column of a record; empty for a kind the list does not show.
QString MediumText(const uint8_t* r) {
  const QString speed = QString::asprintf(" (%02d x)", r[1]);
  switch (r[0]) {
    case 1: return BcdTime(r + 2) + '/' + BcdTime(r + 5) + " CD-R" + speed;
    case 2: return BcdTime(r + 2) + " CD-RW" + speed;
    case 3: return BcdTime(r + 2) + '/' + BcdTime(r + 5) + " LS-CDR" + speed;
    case 4: return BcdTime(r + 2) + " US-RW" + speed;
    case 5: return BcdTime(r + 2) + '/' + BcdTime(r + 5) + " HS-RW" + speed;
    default: break;
  }
  static const char* const kDvdKinds[] = {" DVD+R", " DVD+RW", " DVD-R", " DVD-R"};  // kinds 10-13
  if (r[0] < 10 || r[0] > 13) return {};
  // The media ID, bytes 2-12, ends at its first zero byte.
  const char* id = reinterpret_cast<const char*>(r + 2);
  return QString::fromLatin1(id, static_cast<qsizetype>(strnlen(id, 11))) +
         QLatin1String(kDvdKinds[r[0] - 10]) + speed;
}

// The maker column: for the CD kinds the ATIP maker of the lead-in start (bytes 2-4).
QString MakerText(const AtapiDevice& device, const uint8_t* r) {
  if (r[0] < 1 || r[0] > 5) return {};
  const uint32_t key = AtipKey(FromBcd(r[2]), FromBcd(r[3]), FromBcd(r[4]));
  return QString::fromLocal8Bit(std::string(device.AtipManufacturer(key)).c_str());
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Construction

std::vector<QString> TDiscLib::BuiltInMessages() {
  return {
      QStringLiteral("Sorry ! For safety consideration , this function cannot work on a "),
      QStringLiteral("DVD burner until the F/W's bug is solved !"),
      QStringLiteral("Supported Media List "),
  };
}

TDiscLib::TDiscLib(QWidget* owner)
    : ui::ReportDialog(owner, {.className = "TDiscLib", .formName = "DiscLib",
                               .size = ui::kDiscLibSize, .client = {kDesignWidth, kDesignHeight},
                               .buttonTop = 4, .gridColumns = 3, .columnWidth = 130,
                               .gridPlace = {4, kGridTop, 489, 305}}) {
  grdInfo->setColumnWidth(1, 180);
  grdInfo->setColumnWidth(2, 300);
  FormCreate(BuiltInMessages());
}

// ---------------------------------------------------------------------------------------
// The query

void TDiscLib::cmdQueryClick() {
  if (querying_) return;
  ui::QueryRun running(&querying_, cmdQuery);
  grdInfo->BeginQuery();
  if (!device) return;
  // Kind 0 means the abilities could not be read: the drive may well be a DVD writer.
  const uint8_t kind = device->GetDriveKind();
  if (kind < kFirstSafeKind || kind > kLastSafeKind) {
    ui::ShowWarning(this, Msg(0) + QStringLiteral("\n\n") + Msg(1) + QLatin1Char('\n'));
    return;
  }
  if (device->ReadBufLen() < kListBytes && !device->EnsureReadBuf(kListBytes)) return;
  std::memset(device->ReadBuf(), 0, device->ReadBufLen());
  if (!device->VendorReadMediaList(0, kListAllocation)) {
    // A drive that does not know the command says nothing; a system that would not send
    // it is told, as the user can allow it.
    if (device->LastStatus()->RefusedByOs())
      ui::ShowWarning(this, QString::fromLocal8Bit(OsRefusalText().c_str()));
    return;
  }
  const std::vector<uint8_t> list(device->ReadBuf(), device->ReadBuf() + kListBytes);
  // Every record visited takes a number, skipped ones too.
  int number = 0;
  for (uint32_t at = 0; at < kListAllocation; at += kRecordSize) {
    const uint8_t* record = list.data() + at;
    ++number;
    if (record[2] == 0) continue;
    if (record[0] == 0) break;
    const QString medium = MediumText(record);
    if (medium.isEmpty()) continue;
    grdInfo->AddRow({Msg(2) + QLatin1Char(' ') + QString::number(number), medium,
                     MakerText(*device, record)});
  }
}
