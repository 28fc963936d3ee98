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
// The date, model, disc, speed, sums and range start describe the page's last test, as
// it started (the date: as it ended), whatever the drive box, the disc or the fields
// show later; the position reached and the figures are the page's labels. Which lines
// follow is chosen by the disc family of the page's results (the recorded disc's when
// the page has none).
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
              kMsgTotal = 44, kMsgErrors = 45, kMsgMaxSpeed = 9;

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

TfrmMain::TestRecord TfrmMain::RecordTest(int page, int discCode) {
  TestRecord r;
  r.valid = true;
  r.model = TrimControls(cboDrives->currentText());
  r.discCode = discCode;
  r.disc = ReportDiscTextOf(r.discCode);
  const bool atip = page == kPageAtip;
  r.speed = page == kPageBler ? cboSpeed0->currentText()
            : atip            ? cboSpeed1->currentText()
                              : Msg(kMsgMaxSpeed);
  r.piSum = txtPISum0->Text();
  r.pifSum = txtPOSum0->Text();
  r.msfStart[0] = (atip ? txtMS1 : txtMS0)->Text();
  r.msfStart[1] = (atip ? txtSS1 : txtSS0)->Text();
  r.msfStart[2] = (atip ? txtFS1 : txtFS0)->Text();
  r.lbaStart = (atip ? txtLBAS1 : txtLBAS0)->Text();
  r.lbaEnd = (atip ? txtLBAE1 : txtLBAE0)->Text();
  r.ended = QDateTime::currentDateTime();
  return r;
}

TfrmMain::TestRecord TfrmMain::RecordOf(int page) {
  if (page >= kPageBler && page <= kPagePerf && testRecords_[page].valid) {
    TestRecord r = testRecords_[page];
    if (!r.ended.isValid()) r.ended = QDateTime::currentDateTime();
    return r;
  }
  return RecordTest(page, Device ? Device->GetMediaType() : 0);
}

std::vector<TfrmMain::ReportLine> TfrmMain::ReportLines(int page) {
  std::vector<ReportLine> lines;
  if (page != kPageBler && page != kPageAtip && page != kPagePerf) return lines;
  const TestRecord test = RecordOf(page);
  const bool bler = page == kPageBler;
  // The lines follow the disc of the results the figures describe; the test's disc
  // only when the page has none.
  bool cd = FamilyOf(test.discCode) == DiscFamily::kCd;
  if (bler && HasResults(kPageBler))
    cd = BlerFamily() == DiscFamily::kCd;
  else if (page == kPageAtip && HasResults(kPageAtip))
    cd = !AtipParams.IsDvd;
  auto add = [&lines, this](int key, const QString& value) {
    lines.push_back({Msg(key), value, QString(), QString()});
  };

  add(kMsgDate, ReportDateText(QLocale::system(), test.ended));
  add(kMsgModel, test.model);
  add(kMsgDisc, test.disc);
  add(kMsgSpeed, test.speed);
  if (page == kPagePerf) return lines;

  if (bler && !cd) add(kMsgSums, test.piSum + QLatin1Char('/') + test.pifSum);
  const QString reached = (bler ? lblCurPos0 : lblCurPos1)->text();
  if (cd) {
    add(kMsgRange, test.msfStart[0] + QLatin1Char(':') + test.msfStart[1] + QLatin1Char(':') +
                       test.msfStart[2] + QStringLiteral(" (") + test.lbaStart +
                       QStringLiteral(") - ") + reached);
  } else {
    add(kMsgRange, test.lbaStart + QStringLiteral(" - ") + reached);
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
