// Saving the results of the last test: a picture of the page's charts under a text
// header (PNG, BMP or JPEG), CSV files of the samples, and the BLER page's raw data file.
//
// Text files end every line in CR LF and hold numbers as signed 32-bit decimals; an
// unreadable sample keeps its 2147483647. What the files say of the settings, the disc
// and the figures is what the window shows at the moment of saving.
//
//   page, scan            CSV                                 raw data sections
//   BLER, CD              LBA,C1,C2                           [C1] [C2]
//   BLER, BD              LBA,LDC,BIS                         [LDC] [BIS]
//   BLER, DVD / HD DVD    LBA,PI,PIF, or "PI_" file LBA,PI    [PI] [PIF]
//                         and "PO_" file LBA,PIF
//   ATER/ADER             LBA,errors,continuous,total         -
//   Performance           -                                   -
#include <QComboBox>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QToolButton>

#include "mainwindow/ResultFiles.h"
#include "mainwindow/SpinEdit.h"
#include "mainwindow/chart/Chart.h"
#include "mainwindow/frmBrivel2.h"
#include "ui/Fonts.h"
#include "ui/Services.h"

namespace {

constexpr int kMsgReplaceFiles = 52;

// The save dialog's filters; the filter chosen picks what is saved. Their extensions are
// in lower case, as files are named on this system; a name typed without one gets the
// chosen filter's, and one the user typed is kept.
const QString kPictureFilters = QStringLiteral(
    "Portable Network Graphics(*.png)|*.png|Bit Map Files(*.bmp)|*.bmp|Jpeg Files(*.jpg)|*.jpg");
const QString kCsvFilter = QStringLiteral("|Comma Separated Values(*.csv)|*.csv");
const QString kRawFilter = QStringLiteral("|Raw Data(*.raw)|*.raw");
constexpr int kFilterCsv = 4;
constexpr int kFilterRaw = 5;
// The extension of each filter, counting from 1.
const char* const kFilterExtensions[] = {"", "png", "bmp", "jpg", "csv", "raw"};

// ---- Picture header, in the 0x00BBGGRR colours of its design.
constexpr uint32_t kHeaderGrey = 0xF0F0F0;
constexpr uint32_t kHeaderCream = 0xF0FCFD;
constexpr int kHeaderFontPixels = ui::kFormFontPixels;  // 8 points at 96 dots an inch
constexpr int kHeaderLeft = 5, kHeaderTop = 5;
constexpr int kHeaderLineStep = 18, kHeaderFirstLine = 15;  // line k at 18 k + 15

// ---- CSV and raw data lines

QByteArray Number(int32_t v) { return QByteArray::number(v); }

QByteArray CsvOf(const ErrorSampleList& list) {
  QByteArray out;
  for (const ErrorSample& s : list)
    out += Number(s.Lba) + ',' + Number(s.Value1) + ',' + Number(s.Value2) + "\r\n";
  return out;
}

QByteArray CsvOf(const SplitErrorSampleList& list) {
  QByteArray out;
  for (const SplitErrorSample& s : list) out += Number(s.Lba) + ',' + Number(s.Value) + "\r\n";
  return out;
}

QByteArray CsvOf(const AtipSampleList& list) {
  QByteArray out;
  for (const AtipSample& s : list)
    out += Number(s.Lba) + ',' + Number(s.Errors) + ',' + Number(s.Continuous) + ',' +
           Number(s.Total) + "\r\n";
  return out;
}

// One "LBA=value" line per record of a list of pairs, the first or second value.
QByteArray RawLinesOf(const ErrorSampleList* list, bool first) {
  QByteArray out;
  if (!list) return out;
  for (const ErrorSample& s : *list)
    out += Number(s.Lba) + '=' + Number(first ? s.Value1 : s.Value2) + "\r\n";
  return out;
}

QByteArray RawLinesOf(const SplitErrorSampleList* list) {
  QByteArray out;
  if (!list) return out;
  for (const SplitErrorSample& s : *list) out += Number(s.Lba) + '=' + Number(s.Value) + "\r\n";
  return out;
}

// The path with a prefix put in front of its file-name part.
QString WithNamePrefix(const QString& path, const QString& prefix) {
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  return path.left(slash + 1) + prefix + path.mid(slash + 1);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// The save command

void TfrmMain::cmdSaveClick() {
  if (TestRunning()) return;
  ui::FileDialogOptions options;
  switch (LastTestPage) {
    case kPageBler:
      options.filter = kPictureFilters + kCsvFilter + kRawFilter;
      break;
    case kPageAtip:
      options.filter = kPictureFilters + kCsvFilter;
      break;
    case kPagePerf:
      options.filter = kPictureFilters;
      break;
    default:
      return;  // no test yet
  }
  options.defaultExtension = QLatin1String(kFilterExtensions[kPicturePng]);
  options.overwritePrompt = true;
  options.filterIndex = 1;
  const std::optional<ui::SaveChoice> choice = ui::Current().files->Save(this, options);
  if (!choice || choice->filterIndex < kPicturePng || choice->filterIndex > kFilterRaw) return;
  QString path = choice->path;
  const QFileInfo file(path);
  // A name that is blank before its extension names no file the user could find again.
  if (file.completeBaseName().trimmed().isEmpty()) {
    ShowFileError(path, QStringLiteral("The file name is blank."));
    return;
  }
  if (file.suffix().isEmpty())
    path += QLatin1Char('.') + QLatin1String(kFilterExtensions[choice->filterIndex]);
  switch (choice->filterIndex) {
    case kFilterCsv:
      SaveCsv(LastTestPage, path);
      break;
    case kFilterRaw:
      SaveRawData(LastTestPage, path);
      break;
    default:
      SavePicture(LastTestPage, choice->filterIndex, path);
      break;
  }
}

TfrmMain::DiscFamily TfrmMain::BlerFamily() const { return FamilyOf(BlerParams.MediaType); }

void TfrmMain::ShowFileError(const QString& path, const QString& reason) {
  ShowError(Msg(kMsgUnableToCreate) + QLatin1Char('\n') + path + QStringLiteral(": ") + reason);
}

void TfrmMain::WriteResultFiles(const QString& chosen, const std::vector<ResultFile>& files) {
  QStringList existing;
  for (const ResultFile& f : files)
    if (f.path != chosen && QFileInfo::exists(f.path)) existing << f.path;
  if (!existing.isEmpty() &&
      ui::ShowWarning(this, Msg(kMsgReplaceFiles) + QStringLiteral("\n\n") + existing.join(QLatin1Char('\n')),
                      ui::MessageButtons::kOkCancel) != ui::MessageResult::kOk)
    return;
  for (const ResultFile& f : files) {
    QString reason;
    if (!resultfiles::WriteAnew(f.path, f.bytes, &reason)) {
      ShowFileError(f.path, reason);
      return;
    }
  }
}

// ---------------------------------------------------------------------------------------
// CSV files and the raw data file

void TfrmMain::SaveCsv(int page, const QString& fileName) {
  std::vector<ResultFile> files;
  if (page == kPageBler) {
    switch (BlerFamily()) {
      case DiscFamily::kCd:
        if (lstCD) files.push_back({fileName, CsvOf(*lstCD)});
        break;
      case DiscFamily::kBd:
        if (lstBD) files.push_back({fileName, CsvOf(*lstBD)});
        break;
      case DiscFamily::kDvd:
        if (PiEqualsPif) {
          if (lstDvdPiPif) files.push_back({fileName, CsvOf(*lstDvdPiPif)});
        } else {
          if (lstDvdPi) files.push_back({WithNamePrefix(fileName, QStringLiteral("PI_")), CsvOf(*lstDvdPi)});
          if (lstDvdPif) files.push_back({WithNamePrefix(fileName, QStringLiteral("PO_")), CsvOf(*lstDvdPif)});
        }
        break;
    }
  } else if (page == kPageAtip) {
    if (lstAtip) files.push_back({fileName, CsvOf(*lstAtip)});
  }
  WriteResultFiles(fileName, files);
}

void TfrmMain::SaveRawData(int page, const QString& fileName) {
  if (page != kPageBler) return;
  // The settings section as the profile writer makes it in a new file.
  QByteArray text = "[SETTINGS]\r\n";
  auto key = [&text](const char* name, const QString& value) {
    text += QByteArray(name) + '=' + value.toLocal8Bit() + "\r\n";
  };
  // The settings the scan ran with, whatever the boxes show now.
  const TestRecord test = RecordOf(kPageBler);
  key("DVD", BlerParams.IsDvd ? QStringLiteral("1") : QStringLiteral("0"));
  key("SPEED", test.speed);
  key("SUM", test.piSum);
  key("POSUM", test.pifSum);
  key("LBAS", test.lbaStart);
  key("LBAE", test.lbaEnd);
  switch (BlerFamily()) {
    case DiscFamily::kCd:
      if (lstCD) text += "[C1]\r\n" + RawLinesOf(lstCD.get(), true) + "[C2]\r\n" + RawLinesOf(lstCD.get(), false);
      break;
    case DiscFamily::kBd:
      if (lstBD) text += "[LDC]\r\n" + RawLinesOf(lstBD.get(), true) + "[BIS]\r\n" + RawLinesOf(lstBD.get(), false);
      break;
    case DiscFamily::kDvd:
      // Both section lines, even for a list that does not exist.
      text += "[PI]\r\n";
      text += PiEqualsPif ? RawLinesOf(lstDvdPiPif.get(), true) : RawLinesOf(lstDvdPi.get());
      text += "[PIF]\r\n";
      text += PiEqualsPif ? RawLinesOf(lstDvdPiPif.get(), false) : RawLinesOf(lstDvdPif.get());
      break;
  }
  WriteResultFiles(fileName, {{fileName, text}});
}

// ---------------------------------------------------------------------------------------
// Pictures

QImage TfrmMain::ResultPicture(int page) {
  chart::Chart* first = nullptr;
  chart::Chart* second = nullptr;
  switch (page) {
    case kPageBler:
      first = chBLER1;
      second = chBLER2;
      break;
    case kPageAtip:
      first = chATIP1;
      second = chATIP2;
      break;
    case kPagePerf:
      first = chPERF;
      break;
    default:
      return {};
  }
  // Combined, the first chart holds both series and the second is not painted.
  if (second && second->isHidden()) second = nullptr;
  const int firstHeight = first->height();
  const int height = kPictureHeaderHeight + firstHeight + (second ? second->height() : 0);
  QImage bitmap(first->width(), height, QImage::Format_RGB888);
  if (bitmap.isNull()) return bitmap;
  bitmap.fill(Qt::white);
  {
    QPainter painter(&bitmap);
    first->PaintTo(painter, QRect(0, kPictureHeaderHeight, first->width(), firstHeight));
    if (second)
      second->PaintTo(painter, QRect(0, kPictureHeaderHeight + firstHeight, second->width(),
                                     second->height()));
  }
  DrawReportHeader(page, bitmap);
  return bitmap;
}

void TfrmMain::SavePicture(int page, int format, const QString& fileName) {
  if (page != kPageBler && page != kPageAtip && page != kPagePerf) return;
  const QImage bitmap = ResultPicture(page);
  QString reason;
  QByteArray bytes;
  switch (format) {
    case kPicturePng:
      bytes = resultfiles::PngFile(bitmap, &reason);
      break;
    case kPictureBmp:
      bytes = resultfiles::BmpFile(bitmap);
      break;
    case kPictureJpeg:
      bytes = resultfiles::JpegFile(bitmap, &reason);
      break;
    default:
      return;
  }
  if (bytes.isEmpty()) {
    ShowFileError(fileName, reason);
    return;
  }
  WriteResultFiles(fileName, {{fileName, bytes}});
}

void TfrmMain::DrawReportHeader(int page, QImage& bitmap) {
  const int w = bitmap.width();
  QPainter p(&bitmap);
  // A one-pixel black frame filled grey from (1, 1) to (w, 198), and a cream box from
  // (2, 2) to (w - 2, 196); right and bottom edges exclusive.
  p.fillRect(QRect(QPoint(1, 1), QPoint(w - 1, kPictureHeaderHeight - 1)), Qt::black);
  p.fillRect(QRect(QPoint(2, 2), QPoint(w - 2, kPictureHeaderHeight - 2)),
             chart::ColorFromBgr(kHeaderGrey));
  const QRect box(QPoint(2, 2), QPoint(w - 3, kPictureHeaderHeight - 3));
  p.fillRect(box, chart::ColorFromBgr(kHeaderCream));

  p.setClipRect(box);
  p.setPen(Qt::black);
  QFont font = ui::FormFont(ui::ChooseFormFontFamily());
  font.setPixelSize(kHeaderFontPixels);
  // Texts stand with the top of their line at the given point.
  auto text = [&p](int x, int y, const QString& s) {
    p.drawText(x, y + QFontMetrics(p.font()).ascent(), s);
  };
  QFont caption = font;
  caption.setBold(true);
  caption.setUnderline(true);
  p.setFont(caption);
  text(kHeaderLeft, kHeaderTop, windowTitle());
  p.setFont(font);

  const std::vector<ReportLine> lines = ReportLines(page);
  if (lines.empty()) return;
  text(w / 2, kHeaderTop, lines[0].label + QStringLiteral(" : ") + lines[0].value);
  // From Model on one line each; a metric's three figures share one line:
  // "C1 Max= 12 , Average= 0.53 , Total= 4120".
  int k = 1;
  for (size_t i = 1; i < lines.size(); ++i, ++k) {
    const ReportLine& line = lines[i];
    QString shown;
    if (line.metric.isEmpty()) {
      shown = line.label + QStringLiteral(" : ") + line.value;
    } else {
      shown = line.metric + QLatin1Char(' ');
      size_t j = i;
      for (; j < lines.size() && j < i + 3 && lines[j].metric == line.metric; ++j) {
        if (j > i) shown += QStringLiteral(" , ");
        shown += lines[j].figure + QStringLiteral("= ") + lines[j].value;
      }
      i = j - 1;
    }
    text(kHeaderLeft, kHeaderLineStep * k + kHeaderFirstLine, shown);
  }
}
