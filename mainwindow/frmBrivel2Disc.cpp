// Disc detection and the test range of the main window.
//
// RefreshDiscInfo keeps the pages in step with the disc in the selected drive: the disc
// family (CD, DVD or BD) names the figures and charts and chooses the speed lists, and
// status panel 1 describes the disc. The disc-polling timer calls it once after each
// time the tray was seen open.
//
// The range fields of the BLER and ATER/ADER pages give a range either in minutes,
// seconds and frames or as two hexadecimal LBAs. An LBA is a signed 32-bit number shown
// as its unsigned form, so a start before 00:02:00 shows as FFFFFF6A and up. The
// conversions between the two work on 64 bits and keep the low 32 bits of an LBA, so the
// ends of the 32-bit range convert both ways without overflow.
#include <QComboBox>
#include <QLabel>
#include <QRadioButton>
#include <QToolButton>

#include <cstring>
#include <optional>
#include <string_view>

#include "drive/AtapiDevice.h"
#include "mainwindow/SpinEdit.h"
#include "mainwindow/chart/Chart.h"
#include "mainwindow/frmBrivel2.h"

namespace {

// Drive texts are 8-bit text of the system's code page.
QString DriveText(std::string_view text) {
  return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
}

// The maker of the disc; empty when the tables know none.
QString MakerText(AtapiDevice& device, int code) {
  const std::optional<std::string_view> maker = device.MediaManufacturer(code);
  return maker ? DriveText(*maker) : QString();
}

// Removes blanks and control characters from both ends, as IDs read from a disc carry
// them for padding.
std::string TrimId(std::string_view text) {
  size_t first = 0, last = text.size();
  while (first < last && static_cast<unsigned char>(text[first]) <= ' ') ++first;
  while (last > first && static_cast<unsigned char>(text[last - 1]) <= ' ') --last;
  return std::string(text.substr(first, last - first));
}

std::string_view CText(const char* buffer, size_t size) {
  return std::string_view(buffer, strnlen(buffer, size));
}

// ---- LBA and MSF

// An LBA field's text: hexadecimal digits only, at most 64 bits of them, of which the low
// 32 bits are the LBA. Blanks around the digits are allowed.
std::optional<int32_t> ReadLba(const QString& text) {
  const QString digits = text.trimmed();
  if (digits.isEmpty()) return std::nullopt;
  for (QChar c : digits)
    if (!c.isDigit() && !(c.toUpper() >= u'A' && c.toUpper() <= u'F')) return std::nullopt;
  bool ok = false;
  const qulonglong value = digits.toULongLong(&ok, 16);
  if (!ok) return std::nullopt;
  return static_cast<int32_t>(static_cast<uint32_t>(value));
}

// An MSF field's text: a decimal 32-bit integer, blanks around it allowed.
std::optional<int32_t> ReadMsfPart(const QString& text) {
  bool ok = false;
  const int value = text.trimmed().toInt(&ok, 10);
  if (!ok) return std::nullopt;
  return value;
}

// The LBA of minute m, second s and frame f; the low 32 bits of m*4500+s*75+f-150.
int32_t MsfToLba32(int32_t m, int32_t s, int32_t f) {
  const int64_t lba = int64_t{m} * 4500 + int64_t{s} * 75 + int64_t{f} - 150;
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(lba)));
}

struct Msf {
  int64_t m, s, f;
};

// Minute, second and frame of LBA + 150, computed on 64 bits. Divisions truncate toward
// zero, so an LBA below -150 gives negative parts that convert back to the same LBA.
Msf LbaToMsf(int32_t lba) {
  const int64_t blocks = int64_t{lba} + 150;
  const int64_t f = blocks % 75;
  const int64_t s = ((blocks - f) / 75) % 60;
  const int64_t m = (blocks - f - s * 75) / 4500;
  return {m, s, f};
}

QString LbaText(int32_t lba, int minimumDigits) {
  return QStringLiteral("%1")
      .arg(static_cast<uint32_t>(lba), minimumDigits, 16, QLatin1Char('0'))
      .toUpper();
}

// One page's range fields.
struct RangeFields {
  QRadioButton *autoDetect, *msfMode;
  SpinEdit *ms, *ss, *fs, *me, *se, *fe, *lbas, *lbae;
};

void WriteMsf(SpinEdit* m, SpinEdit* s, SpinEdit* f, int32_t lba) {
  const Msf msf = LbaToMsf(lba);
  m->SetText(QString::number(msf.m));
  s->SetText(QString::number(msf.s));
  f->SetText(QString::number(msf.f));
}

// Writes the range 0 to size: LBA "0" to size with at least six digits, MSF 0:2:0 to the
// MSF of size.
void WriteDetectedRange(const RangeFields& r, int32_t size) {
  r.lbas->SetText(QStringLiteral("0"));
  r.lbae->SetText(LbaText(size, 6));
  r.ms->SetText(QStringLiteral("0"));
  r.ss->SetText(QStringLiteral("2"));
  r.fs->SetText(QStringLiteral("0"));
  WriteMsf(r.me, r.se, r.fe, size);
}

// Makes the two ways of giving the range agree, or, under "Auto Detect", makes it the
// disc's own: 0 to the size measured, whatever the fields held. False, with every field
// as it was, when a field that is read holds no number.
template <typename Detect>
bool PrepareRange(const RangeFields& r, Detect detect) {
  if (r.autoDetect->isChecked()) {
    WriteDetectedRange(r, detect());
    return true;
  }
  if (r.msfMode->isChecked()) {
    int32_t parts[6];
    SpinEdit* const fields[6] = {r.ms, r.ss, r.fs, r.me, r.se, r.fe};
    for (int i = 0; i < 6; ++i) {
      const std::optional<int32_t> part = ReadMsfPart(fields[i]->Text());
      if (!part) return false;
      parts[i] = *part;
    }
    r.lbas->SetText(LbaText(MsfToLba32(parts[0], parts[1], parts[2]), 1));
    r.lbae->SetText(LbaText(MsfToLba32(parts[3], parts[4], parts[5]), 1));
    return true;
  }
  const std::optional<int32_t> start = ReadLba(r.lbas->Text());
  const std::optional<int32_t> end = ReadLba(r.lbae->Text());
  if (!start || !end) return false;
  WriteMsf(r.ms, r.ss, r.fs, *start);
  WriteMsf(r.me, r.se, r.fe, *end);
  return true;
}

}  // namespace

bool TfrmMain::ReadRangeLbas(const SpinEdit* startField, const SpinEdit* endField,
                             uint32_t* start, uint32_t* end) {
  const std::optional<int32_t> first = ReadLba(startField->Text());
  const std::optional<int32_t> last = ReadLba(endField->Text());
  if (!first || !last) return false;
  *start = static_cast<uint32_t>(*first);
  *end = static_cast<uint32_t>(*last);
  return true;
}

// ---------------------------------------------------------------------------------------
// The disc's description

void TfrmMain::RefreshDiscInfo() {
  // The disc-polling timer skips its tick while a refresh runs (the status panels let
  // timer events through).
  struct Depth {
    int& depth;
    explicit Depth(int& d) : depth(d) { ++depth; }
    ~Depth() { --depth; }
  } depth(discRefreshDepth_);

  SetDiscStatus(QString());
  if (Device) {
    const int code = Device->GetMediaType();
    const int layers = code >= 16 ? Device->LayerCount() : 1;
    ShowDiscFamily(code, layers);
    SetDiscStatus(QStringLiteral("(") + QString::number(code) + QStringLiteral(") ") +
                  DiscText(code));
  }
  DiscKnown = true;
}

TfrmMain::DiscFamily TfrmMain::FamilyOf(int code) {
  if (code < 16) return DiscFamily::kCd;
  if (code >= 26 && code <= 28) return DiscFamily::kBd;
  return DiscFamily::kDvd;
}

void TfrmMain::ShowDiscFamily(int code, int layers) {
  const DiscFamily family = FamilyOf(code);
  QString first = QStringLiteral("C1"), second = QStringLiteral("C2");
  QString atip1 = QStringLiteral("ADER %"), atip2 = QStringLiteral("Cont. ADER");
  if (family == DiscFamily::kCd) {
    atip1 = QStringLiteral("ATER %");
    atip2 = QStringLiteral("Cont. ATER");
  } else if (family == DiscFamily::kDvd) {
    first = QStringLiteral("PI");
    second = QStringLiteral("PIF");
  } else {
    first = QStringLiteral("LDC");
    second = QStringLiteral("BIS");
  }
  // Results keep the captions and titles they were made under (the user may not have
  // saved them yet) until the next test of their page starts.
  if (!HasResults(kPageBler)) {
    lblStatusC10->setText(first);
    lblStatusC20->setText(second);
    chBLER1->SetTitle({first});
    chBLER2->SetTitle({second});
  }
  if (!HasResults(kPageAtip)) {
    chATIP1->SetTitle({atip1});
    chATIP2->SetTitle({atip2});
  }

  // A BD is scanned with a PI Sum of 1. The user's own value comes back with the next
  // disc of another family and is what the settings keep meanwhile.
  if (family == DiscFamily::kBd) {
    if (!bdPiSumShown_) userPiSum_ = txtPISum0->Text();
    bdPiSumShown_ = true;
    txtPISum0->SetText(QStringLiteral("1"));
  } else if (bdPiSumShown_) {
    bdPiSumShown_ = false;
    txtPISum0->SetText(userPiSum_);
  }

  const bool cd = family == DiscFamily::kCd;
  QStringList speeds{Msg(9)};
  if (cd)
    speeds << QStringLiteral("1x") << QStringLiteral("2x") << QStringLiteral("4x")
           << QStringLiteral("8x") << QStringLiteral("10x") << QStringLiteral("12x")
           << QStringLiteral("16x") << QStringLiteral("24x") << QStringLiteral("32x")
           << QStringLiteral("40x") << QStringLiteral("48x");
  else
    speeds << QStringLiteral("1x") << QStringLiteral("2x") << QStringLiteral("4x")
           << QStringLiteral("6x") << QStringLiteral("8x") << QStringLiteral("12x")
           << QStringLiteral("16x");
  auto fill = [&speeds](QComboBox* box, int32_t saved) {
    box->clear();
    box->addItems(speeds);
    // A saved line the list does not have (also a negative one) selects "Max".
    box->setCurrentIndex(saved >= 0 && saved < box->count() ? saved : 0);
  };
  fill(cboSpeed0, cd ? BlerSpeedCd : BlerSpeedDvd);
  fill(cboSpeed1, cd ? AtipSpeedCd : AtipSpeedDvd);

  if (!HasResults(kPagePerf)) ShowPerfChartFamily(code, layers);
  cmdLTLSeek->setEnabled(!cd && static_cast<unsigned>(layers) > 1);
}

void TfrmMain::ShowPerfChartFamily(int code, int layers) {
  if (FamilyOf(code) == DiscFamily::kCd) {
    chPERF->SetTitle({Msg(13)});
    (void)chPERF->BottomAxis().SetMaximum(100);
    (void)chPERF->LeftAxis().SetMaximum(60);
    (void)chPERF->RightAxis().SetMaximum(60);
  } else if (FamilyOf(code) == DiscFamily::kBd) {
    // One point per 25 MiB, speeds in the BD's 1X: a layer of 25 GB gives about 954
    // points, a BDXL layer (three or four layers) of up to 33.4 GB about 1274; the
    // fastest drives read at 16X.
    const unsigned count = static_cast<unsigned>(layers) > 1 ? static_cast<unsigned>(layers) : 1;
    chPERF->SetTitle({Msg(8)});
    (void)chPERF->BottomAxis().SetMaximum(count * (count > 2 ? 1300 : 1000));
    (void)chPERF->LeftAxis().SetMaximum(18);
    (void)chPERF->RightAxis().SetMaximum(18);
  } else {
    chPERF->SetTitle({Msg(8)});
    (void)chPERF->BottomAxis().SetMaximum(static_cast<unsigned>(layers) > 1 ? 400 : 200);
    (void)chPERF->LeftAxis().SetMaximum(18);
    (void)chPERF->RightAxis().SetMaximum(18);
  }
}

QString TfrmMain::DiscText(int code) {
  if (code == 0) return Msg(11);
  if (code == 1) return Msg(10);
  const QString maker = QStringLiteral(" [") + MakerText(*Device, code) + QStringLiteral("]");
  if (code < 16) {
    const uint32_t leadIn = Device->AtipTime(1);
    if (leadIn == AtapiDevice::kNoAtipTime) return Msg(12) + maker;
    const uint32_t leadOut = Device->AtipTime(0);
    return QString::number(leadIn) + QStringLiteral(":") + QString::number(leadOut) + maker;
  }
  // A DVD-family disc's media ID, and a BD's from its own disc information, as the disc
  // information dialog shows them.
  if (code <= 21 || (code >= 26 && code <= 28)) return DriveText(Device->MediaIdText(code)) + maker;
  // DVD+ and HD DVD discs: the manufacturer ID directly followed by the media type ID,
  // read one after the other into the same buffer.
  char id[32] = {};
  Device->DvdPlusManufacturerId(id);
  std::string text = TrimId(CText(id, sizeof id));
  Device->DvdPlusMediaTypeId(id);
  text = TrimId(text + std::string(CText(id, sizeof id)));
  return DriveText(text) + maker;
}

QString TfrmMain::UserPiSum() const { return bdPiSumShown_ ? userPiSum_ : txtPISum0->Text(); }

void TfrmMain::SetUserPiSum(const QString& text) {
  if (bdPiSumShown_)
    userPiSum_ = text;
  else
    txtPISum0->SetText(text);
}

// ---------------------------------------------------------------------------------------
// Disc sizes

bool TfrmMain::WaitForDiscToMeasure(const QString& activity) {
  SetStatus(activity + QStringLiteral(" ..."));
  if (!Device) return false;
  Device->WaitReady(60, 300);
  if (!Device->TestUnitReady()) {
    SetStatus(QString::fromLocal8Bit(Device->SenseCodeAndMessage().c_str()));
    return false;
  }
  ClearStatus();
  return true;
}

int32_t TfrmMain::DetectDiscSize() {
  if (!WaitForDiscToMeasure(Msg(14))) return 0;
  const int code = Device->GetMediaType();
  int32_t size = 0;
  if (code == 23) {  // DVD+RW
    if (!Device->IsRewritableFormatted()) {
      SetStatus(Msg(15));
      return 0;
    }
    size = static_cast<int32_t>(Device->FormattableCapacity());
  } else if (Device->DiscIsComplete()) {
    size = static_cast<int32_t>(Device->RecordedCapacity());
  } else if (const int blank = Device->LastTrackIfBlankAppendable(); blank > 1) {
    // A disc left open after a recorded track: its data ends where that track ends. The
    // next writable address lies behind the blank track's start, on a CD past the closed
    // session's lead-out and the next session's lead-in, where nothing can be read.
    size = static_cast<int32_t>(Device->TrackStart(blank - 1) + Device->TrackSize(blank - 1));
  } else {
    const int64_t next = Device->NextWritableAddressLast();
    if (next != -1) {
      size = static_cast<int32_t>(next);
    } else {
      const uint32_t start = Device->TrackStart(Device->LastTrackInLastSession());
      size = static_cast<int32_t>(start + Device->LastTrackSize());
    }
  }
  QString report =
      Msg(16) + QStringLiteral(" : ") + QString::number(size) + QStringLiteral(" ") + Msg(17);
  // The layer-0 end is told only for a disc with two layers whose layer 0 is known; a
  // disc without that record would show -1.
  if (code >= 16 && Device->LayerCount() > 1) {
    const uint32_t layerZero = Device->LayerZeroSize();
    if (layerZero > 0)
      report +=
          QStringLiteral(", ") + Msg(18) + QStringLiteral(" : ") + QString::number(layerZero - 1);
  }
  SetStatus(report);
  return size;
}

int32_t TfrmMain::DetectDiscRawSize() {
  if (!WaitForDiscToMeasure(Msg(19))) return 0;
  const int32_t size = static_cast<int32_t>(Device->DiscCapacity());
  QString report =
      Msg(20) + QStringLiteral(" : ") + QString::number(size) + QStringLiteral(" ") + Msg(17);
  if (Device->GetMediaType() == 23 && !Device->IsRewritableFormatted())
    report += QStringLiteral(" (") + Msg(21) + QStringLiteral(")");
  SetStatus(report);
  return size;
}

// ---------------------------------------------------------------------------------------
// The range fields

namespace {

RangeFields BlerFields(const TfrmMain& f) {
  return {f.optAutoDetect0, f.optMSFMode0, f.txtMS0, f.txtSS0,   f.txtFS0,
          f.txtME0,         f.txtSE0,      f.txtFE0, f.txtLBAS0, f.txtLBAE0};
}

RangeFields AtipFields(const TfrmMain& f) {
  return {f.optAutoDetect1, f.optMSFMode1, f.txtMS1, f.txtSS1,   f.txtFS1,
          f.txtME1,         f.txtSE1,      f.txtFE1, f.txtLBAS1, f.txtLBAE1};
}

}  // namespace

void TfrmMain::SetBlerRange(int32_t size) { WriteDetectedRange(BlerFields(*this), size); }

void TfrmMain::SetAtipRange(int32_t size) { WriteDetectedRange(AtipFields(*this), size); }

void TfrmMain::cmdChkDiscSize0Click() {
  const int32_t size = DetectDiscSize();
  if (size != 0) SetBlerRange(size);
}

void TfrmMain::cmdChkDiscSize1Click() {
  const int32_t size = DetectDiscRawSize();
  if (size != 0) SetAtipRange(size);
}

bool TfrmMain::PrepareBlerRange() {
  return PrepareRange(BlerFields(*this), [this] { return DetectDiscSize(); });
}

bool TfrmMain::PrepareAtipRange() {
  return PrepareRange(AtipFields(*this), [this] { return DetectDiscRawSize(); });
}
