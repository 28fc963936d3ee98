// The summary report "Result.txt", rewritten after every test.
//
// One line per figure: the label padded with blanks to 24 characters (a longer label is
// kept whole), " : ", the value, CR LF. Which lines a page writes:
//
//   line       BLER, CD   BLER, DVD/BD   ATER/ADER   Performance
//   Date       yes        yes            yes         yes
//   Model      yes        yes            yes         yes
//   Disc       yes        yes            yes         yes
//   Speed      yes        yes            yes         yes ("Max": its tests run at the maximum)
//   Sums       -          yes            -           -
//   Range      yes        yes            yes         -
//   Sampling   -          yes            -           -
//   Errors     -          yes            -           -
//   6 figures  yes        yes            yes         -
//
// The disc line describes the disc in the drive now, asked once per report. Which lines
// follow is chosen by the disc family of the page's results (the disc's when the page has
// none); the other values are the window's fields and labels as they stand.
#include <QComboBox>
#include <QLabel>

#include "drive/AtapiDevice.h"
#include "mainwindow/ResultFiles.h"
#include "mainwindow/SpinEdit.h"
#include "mainwindow/frmBrivel2.h"
#include "ui/Services.h"

namespace {

// Message keys of the report's labels.
constexpr int kMsgDate = 26, kMsgModel = 27, kMsgDisc = 28, kMsgSpeed = 29, kMsgSums = 30,
              kMsgRange = 31, kMsgSampling = 32, kMsgMax = 33, kMsgAverage = 43,
              kMsgTotal = 44, kMsgErrors = 45, kMsgMaxSpeed = 9, kMsgUnableToCreate = 25;

constexpr int kLabelWidth = 24;

// The text without blanks and control characters at either end.
QString TrimControls(const QString& text) {
  qsizetype first = 0, last = text.size();
  while (first < last && text[first].unicode() <= ' ') ++first;
  while (last > first && text[last - 1].unicode() <= ' ') --last;
  return text.mid(first, last - first);
}

// A time format without its time zone: the locale's long time format is its time with
// seconds followed (or preceded) by the zone, which the report leaves out.
QString WithoutTimeZone(const QString& format) {
  QString out;
  bool quoted = false;
  for (const QChar c : format) {
    if (c == u'\'') quoted = !quoted;
    if (!quoted && c == u't') {
      while (!out.isEmpty() && out.back().isSpace()) out.chop(1);
      continue;
    }
    out += c;
  }
  return out.trimmed();
}

}  // namespace

QString TfrmMain::ReportDateText(const QLocale& locale, const QDateTime& when) {
  return locale.toString(when.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
         locale.toString(when.time(), WithoutTimeZone(locale.timeFormat(QLocale::LongFormat)));
}

QString TfrmMain::ReportDiscText() { return ReportDiscTextOf(Device ? Device->GetMediaType() : 0); }

QString TfrmMain::ReportDiscTextOf(int code) {
  // The description is the status bar's: a CD without ATIP reads as a pressed disc.
  return QString::fromLocal8Bit(MediaTypeNameOf(code)).trimmed() + QStringLiteral(" , ") +
         DiscText(code);
}

std::vector<TfrmMain::ReportLine> TfrmMain::ReportLines(int page) {
  std::vector<ReportLine> lines;
  if (page != kPageBler && page != kPageAtip && page != kPagePerf) return lines;
  const int code = Device ? Device->GetMediaType() : 0;
  const bool bler = page == kPageBler;
  // The lines follow the disc of the results the figures describe; the disc in the drive
  // now (which may have gone, or stopped answering) only when the page has none.
  bool cd = FamilyOf(code) == DiscFamily::kCd;
  if (bler && HasResults(kPageBler))
    cd = BlerFamily() == DiscFamily::kCd;
  else if (page == kPageAtip && HasResults(kPageAtip))
    cd = !AtipParams.IsDvd;
  auto add = [&lines, this](int key, const QString& value) {
    lines.push_back({Msg(key), value, QString(), QString()});
  };

  add(kMsgDate, ReportDateText(QLocale::system(), QDateTime::currentDateTime()));
  add(kMsgModel, TrimControls(cboDrives->currentText()));
  add(kMsgDisc, ReportDiscTextOf(code));
  add(kMsgSpeed, bler                  ? cboSpeed0->currentText()
                 : page == kPageAtip ? cboSpeed1->currentText()
                                     : Msg(kMsgMaxSpeed));
  if (page == kPagePerf) return lines;

  if (bler && !cd) add(kMsgSums, txtPISum0->Text() + QLatin1Char('/') + txtPOSum0->Text());
  SpinEdit* const startLba = bler ? txtLBAS0 : txtLBAS1;
  const QString reached = (bler ? lblCurPos0 : lblCurPos1)->text();
  if (cd) {
    SpinEdit* const msf[3] = {bler ? txtMS0 : txtMS1, bler ? txtSS0 : txtSS1, bler ? txtFS0 : txtFS1};
    add(kMsgRange, msf[0]->Text() + QLatin1Char(':') + msf[1]->Text() + QLatin1Char(':') +
                       msf[2]->Text() + QStringLiteral(" (") + startLba->Text() +
                       QStringLiteral(") - ") + reached);
  } else {
    add(kMsgRange, startLba->Text() + QStringLiteral(" - ") + reached);
  }
  if (bler && !cd) {
    add(kMsgSampling, QString::number(SamplingCount));
    add(kMsgErrors, QString::number(ErrorCount));
  }

  struct Metric {
    QLabel* name;
    QLabel* figures[3];  // Cur. (the maximum after a test), Avg., Total
  };
  const Metric metrics[2] = {
      bler ? Metric{lblStatusC10, {lblCurC10, lblAvgC10, lblTotC10}}
           : Metric{lblStatusC11, {lblCurC11, lblAvgC11, lblTotC11}},
      bler ? Metric{lblStatusC20, {lblCurC20, lblAvgC20, lblTotC20}}
           : Metric{lblStatusC21, {lblCurC21, lblAvgC21, lblTotC21}},
  };
  const int figureKeys[3] = {kMsgMax, kMsgAverage, kMsgTotal};
  for (const Metric& m : metrics) {
    for (int i = 0; i < 3; ++i) {
      const QString figure = Msg(figureKeys[i]);
      lines.push_back({m.name->text() + QLatin1Char(' ') + figure, m.figures[i]->text(),
                       m.name->text(), figure});
    }
  }
  return lines;
}

void TfrmMain::WriteSummaryReport(int page) {
  const QString path = QStringLiteral("Result.txt");
  QByteArray text;
  for (const ReportLine& line : ReportLines(page))
    text += (line.label.leftJustified(kLabelWidth) + QStringLiteral(" : ") + line.value)
                .toLocal8Bit() +
            "\r\n";
  // Written whole beside the old report and then swapped in, as the result files are: a
  // full disc leaves the old report as it was, and the status bar says why there is no
  // new one.
  QString reason;
  if (!resultfiles::WriteAnew(path, text, &reason)) {
    SetStatus(Msg(kMsgUnableToCreate) + QLatin1Char(' ') + path + QStringLiteral(": ") + reason);
    return;
  }
  if (ShowReport) ui::Current().opener->Open(path);
}
