// The result charts of the BLER and ATER/ADER pages: drawing them from the result
// lists, the spike removal after a BLER scan, the pop-up menu of each chart, and
// combining a page's two charts into one and splitting them again.
//
// Every bar of a BLER chart is either a measured value or the mark of an unreadable
// sample (tagged kErrorBarTag, drawn at BlerErrorValue in BlerErrorColor). Only
// measured values count: for the "Cur." figures, for "Delete the highest value" and
// for the spike removal. A change of colour or error value restyles the bars in
// place, so that bars the user deleted stay deleted.
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QTabWidget>
#include <QToolButton>

#include <cmath>
#include <optional>

#include "drive/Support.h"
#include "engine/AtipThread.h"
#include "mainwindow/chart/Chart.h"
#include "mainwindow/chart/Series.h"
#include "mainwindow/frmBrivel2.h"
#include "ui/Services.h"

struct TfrmMain::BarChartParts {
  chart::Chart* chart;
  chart::Series* series;
  ChartMenu* menu;
  QLabel *cur, *avg, *tot;
  int32_t* colour;  // the bar colour member
  int page;
  bool upper;
};

namespace {

constexpr uint8_t kMeasuredBarTag = 0;

// The class library's texts for a refused conversion and a refused axis maximum.
QString NotAnInteger(const QString& text) {
  return QStringLiteral("'%1' is not a valid integer value").arg(text);
}
QString MaximumBelowMinimum(double minimum) {
  return QStringLiteral("Axis maximum must not be below the axis minimum (%1)")
      .arg(chart::Series::DefaultMarkText(minimum));
}

// Bottom-axis labels made from a bar's key, the record's LBA as an unsigned number.
// CD: minutes, seconds and frames of LBA + 150 (minutes may take more than two digits).
QString CdLabel(int64_t key) {
  const uint32_t a = static_cast<uint32_t>(key) + 150u;
  const uint32_t frames = a % 75u;
  const uint32_t seconds = ((a - frames) / 75u) % 60u;
  const uint32_t minutes = (a - frames - 75u * seconds) / 4500u;
  return QString::asprintf("%02u:%02u:%02u", minutes, seconds, frames);
}
// DVD and BD: the LBA in hexadecimal with a trailing "h".
QString HexLabel(int64_t key) {
  return QString::number(static_cast<uint32_t>(key), 16).toUpper() + QLatin1Char('h');
}

int64_t KeyOf(int32_t lba) { return static_cast<int64_t>(static_cast<uint32_t>(lba)); }

// Appends the bars of one chart and keeps the highest measured value.
class BarFiller {
 public:
  BarFiller(chart::Series& series, chart::Bgr colour, chart::Bgr errorColour, int32_t errorValue)
      : series_(series), colour_(colour), errorColour_(errorColour), errorValue_(errorValue) {}

  // An error-rate reading: the mark of an unreadable sample, or its count as an
  // unsigned number.
  void Reading(int32_t lba, int32_t value) {
    if (value == SAMPLE_UNREADABLE)
      series_.Add(errorValue_, KeyOf(lba), errorColour_, TfrmMain::kErrorBarTag);
    else
      Measured(lba, static_cast<uint32_t>(value));
  }
  void Measured(int32_t lba, double value) {
    series_.Add(value, KeyOf(lba), colour_, kMeasuredBarTag);
    if (value > top_) top_ = value;
  }
  double Top() const { return top_; }

 private:
  chart::Series& series_;
  chart::Bgr colour_, errorColour_;
  int32_t errorValue_;
  double top_ = 0;
};

// The first measured bar of the highest measured value; -1 when there is none.
int FirstHighestMeasured(const chart::Series& s) {
  int best = -1;
  for (int i = 0; i < s.Count(); ++i) {
    if (s.Tag(i) != kMeasuredBarTag) continue;
    if (best < 0 || s.Value(i) > s.Value(best)) best = i;
  }
  return best;
}

double HighestMeasured(const chart::Series& s) {
  const int i = FirstHighestMeasured(s);
  return i < 0 ? 0.0 : s.Value(i);
}

// The "Cur." text of a chart's highest value: the ATER/ADER percentage with one
// decimal, counts in decimal.
QString CurText(bool percentage, double top) {
  if (percentage) return QString::fromStdString(FormatFixed(top, 3, 1));
  return QString::number(static_cast<qulonglong>(top));
}

// The two charts of a page and the series that Combine moves.
struct ChartPair {
  chart::Chart* upper;
  chart::Chart* lower;
  chart::Series* lowerSeries;
};

// The lines of a title text: a line break (CR LF, LF or CR) ends a line, so a
// trailing one adds no empty line.
QStringList TitleLines(QString text) {
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  QStringList lines = text.split(QLatin1Char('\n'));
  if (lines.back().isEmpty()) lines.removeLast();
  return lines;
}

}  // namespace

TfrmMain::BarChartParts TfrmMain::PartsOf(BarChart which) {
  switch (which) {
    case BarChart::kC10:
      return {chBLER1, BLERSeries1.get(), &mnuPopC10, lblCurC10, lblAvgC10, lblTotC10,
              &Bler1Color, kPageBler, true};
    case BarChart::kC20:
      return {chBLER2, BLERSeries2.get(), &mnuPopC20, lblCurC20, lblAvgC20, lblTotC20,
              &Bler2Color, kPageBler, false};
    case BarChart::kC11:
      return {chATIP1, ATIPSeries1.get(), &mnuPopC11, lblCurC11, lblAvgC11, lblTotC11,
              &Atip1Color, kPageAtip, true};
    case BarChart::kC21:
      break;
  }
  return {chATIP2, ATIPSeries2.get(), &mnuPopC21, lblCurC21, lblAvgC21, lblTotC21, &Atip2Color,
          kPageAtip, false};
}

// ---------------------------------------------------------------------------------------
// Drawing

void TfrmMain::RedrawChart(int page, bool upper) {
  SetStatus(Msg(7) + QStringLiteral(" ..."));
  if (page == kPageBler || page == kPageAtip) {
    const BarChartParts p = PartsOf(page == kPageBler ? (upper ? BarChart::kC10 : BarChart::kC20)
                                                      : (upper ? BarChart::kC11 : BarChart::kC21));
    chart::Series& s = *p.series;
    s.Clear();
    std::optional<double> top;
    if (page == kPageBler) {
      const DiscFamily family = BlerFamily();
      s.SetLabelFormatter(family == DiscFamily::kCd ? CdLabel : HexLabel);
      BarFiller bars(s, chart::Bgr(*p.colour), chart::Bgr(BlerErrorColor), BlerErrorValue);
      auto drawPair = [&](const ErrorSampleList* list) {
        if (!list) return;
        s.Reserve(static_cast<int>(list->size()));
        for (const ErrorSample& r : *list) bars.Reading(r.Lba, upper ? r.Value1 : r.Value2);
        top = bars.Top();
      };
      auto drawSplit = [&](const SplitErrorSampleList* list) {
        if (!list) return;
        s.Reserve(static_cast<int>(list->size()));
        for (const SplitErrorSample& r : *list) bars.Reading(r.Lba, r.Value);
        top = bars.Top();
      };
      if (family == DiscFamily::kCd)
        drawPair(lstCD.get());
      else if (family == DiscFamily::kBd)
        drawPair(lstBD.get());
      else if (PiEqualsPif)
        drawPair(lstDvdPiPif.get());
      else
        drawSplit(upper ? lstDvdPi.get() : lstDvdPif.get());
    } else {
      s.SetLabelFormatter(AtipParams.IsDvd ? HexLabel : CdLabel);
      BarFiller bars(s, chart::Bgr(*p.colour), chart::Bgr(AtipErrorColor), AtipErrorValue);
      if (lstAtip) {
        s.Reserve(static_cast<int>(lstAtip->size()));
        for (const AtipSample& r : *lstAtip) {
          if (upper)
            bars.Measured(r.Lba, AtipPercent(r.Errors, r.Total));
          else
            bars.Measured(r.Lba, static_cast<uint32_t>(r.Continuous));
        }
        top = bars.Top();
      }
    }
    if (top) p.cur->setText(CurText(page == kPageAtip && upper, *top));
  }
  SetStatus(Msg(3));
}

void TfrmMain::ShowRestyledChart(BarChart which) {
  const BarChartParts p = PartsOf(which);
  SetStatus(Msg(7) + QStringLiteral(" ..."));
  const bool results = p.page == kPageBler ? lstCD || lstBD || lstDvdPiPif || lstDvdPi || lstDvdPif
                                           : static_cast<bool>(lstAtip);
  if (results) p.cur->setText(CurText(which == BarChart::kC11, HighestMeasured(*p.series)));
  SetStatus(Msg(3));
}

// ---------------------------------------------------------------------------------------
// Deleting the highest value

void TfrmMain::DeleteHighest(BarChart which) {
  const BarChartParts p = PartsOf(which);
  chart::Series& s = *p.series;
  const int highest = FirstHighestMeasured(s);
  if (highest >= 0) {
    const auto m = static_cast<int64_t>(std::trunc(s.Value(highest)));
    const int n = s.Count();
    s.Delete(highest);
    p.cur->setText(CurText(false, HighestMeasured(s)));
    bool ok = false;
    const qlonglong total = p.tot->text().trimmed().toLongLong(&ok);
    if (!ok) {
      ShowError(NotAnInteger(p.tot->text()));
      return;
    }
    const qlonglong left = total - m;
    p.tot->setText(QString::number(left));
    p.avg->setText(QString::fromStdString(FormatFixed(static_cast<double>(left) / n, 4, 2)));
  }
  // Combined, the upper chart also shows the lower series: its highest bar goes too.
  if (which == BarChart::kC10 && ChartsCombined(kPageBler)) DeleteHighest(BarChart::kC20);
}

void TfrmMain::RemoveSpike() {
  const double top1 = HighestMeasured(*BLERSeries1);
  const double top2 = HighestMeasured(*BLERSeries2);
  if (top1 != top2 || !(top1 > 180.0)) return;
  DeleteHighest(BarChart::kC10);
  DeleteHighest(BarChart::kC20);
}

// ---------------------------------------------------------------------------------------
// The pop-up commands

QString TfrmMain::AskText(const QString& caption, const QString& prompt, const QString& value) {
  return ui::Current().input->Ask(this, caption, prompt, value).value_or(value);
}

void TfrmMain::SetChartTitle(BarChart which) {
  chart::Chart* c = PartsOf(which).chart;
  QString current;
  for (const QString& line : c->Title()) current += line + QLatin1Char('\n');
  c->SetTitle(TitleLines(AskText(Msg(34) + QStringLiteral(" ..."), Msg(35) + QStringLiteral(" : "),
                                 current)));
}

void TfrmMain::SetChartColour(BarChart which) {
  // The dialog opens at the chart's own colour.
  const BarChartParts p = PartsOf(which);
  const std::optional<uint32_t> chosen =
      ui::Current().colours->Choose(this, static_cast<uint32_t>(*p.colour));
  if (!chosen) return;
  *p.colour = static_cast<int32_t>(*chosen);
  p.series->Restyle(kMeasuredBarTag, *chosen);
  ShowRestyledChart(which);
}

void TfrmMain::SetErrorColour() {
  const std::optional<uint32_t> chosen =
      ui::Current().colours->Choose(this, static_cast<uint32_t>(BlerErrorColor));
  if (!chosen) return;
  BlerErrorColor = static_cast<int32_t>(*chosen);
  for (BarChart which : {BarChart::kC10, BarChart::kC20}) {
    PartsOf(which).series->Restyle(kErrorBarTag, *chosen);
    ShowRestyledChart(which);
  }
}

void TfrmMain::SetErrorValue() {
  const QString answer = AskText(Msg(36) + QStringLiteral(" ..."), Msg(37) + QStringLiteral(" : "),
                                 QString::number(BlerErrorValue));
  bool ok = false;
  const qlonglong value = answer.trimmed().toLongLong(&ok, 10);
  if (!ok) {
    ShowError(NotAnInteger(answer));
    return;
  }
  // The low 32 bits, as a signed number.
  BlerErrorValue = static_cast<int32_t>(static_cast<uint32_t>(static_cast<qulonglong>(value)));
  for (BarChart which : {BarChart::kC10, BarChart::kC20}) {
    PartsOf(which).series->Restyle(kErrorBarTag, chart::Bgr(BlerErrorColor), BlerErrorValue);
    ShowRestyledChart(which);
  }
}

void TfrmMain::SetChartLogarithmic(BarChart which) {
  const BarChartParts p = PartsOf(which);
  const bool on = p.menu->cmdLog->isChecked();
  p.chart->LeftAxis().SetLogarithmic(on);
  p.chart->RightAxis().SetLogarithmic(on);
}

void TfrmMain::ShowChartMarks(BarChart which) {
  const BarChartParts p = PartsOf(which);
  p.series->SetMarksVisible(p.menu->cmdShowMarks->isChecked());
}

void TfrmMain::SetChartAutoY(BarChart which) {
  const BarChartParts p = PartsOf(which);
  const bool on = p.menu->cmdAutoY->isChecked();
  for (chart::ValueAxis* axis : {&p.chart->LeftAxis(), &p.chart->RightAxis()}) {
    // Switched off, an axis keeps the range it shows until a maximum is set.
    if (!on && axis->AutomaticMaximum()) (void)axis->SetMaximum(axis->Maximum());
    axis->SetAutomaticMaximum(on);
  }
  p.menu->cmdSetYMax->setEnabled(!on);
}

void TfrmMain::SetChartYMax(BarChart which) {
  const BarChartParts p = PartsOf(which);
  chart::ValueAxis& left = p.chart->LeftAxis();
  chart::ValueAxis& right = p.chart->RightAxis();
  const QString current = QString::number(static_cast<qlonglong>(std::trunc(left.Maximum())));
  const QString answer = AskText(Msg(38) + QStringLiteral(" ..."), Msg(39) + QStringLiteral(" : "),
                                 current);
  bool ok = false;
  const int maximum = answer.trimmed().toInt(&ok, 10);
  if (!ok) {
    ShowError(NotAnInteger(answer));
    return;
  }
  for (chart::ValueAxis* axis : {&left, &right}) {
    if (!axis->SetMaximum(maximum)) {
      ShowError(MaximumBelowMinimum(axis->Minimum()));
      return;
    }
  }
  left.SetAutomaticMaximum(false);
  right.SetAutomaticMaximum(false);
}

// ---------------------------------------------------------------------------------------
// Combine and Split

bool TfrmMain::ChartsCombined(int page) const {
  if (page == kPageBler) return chBLER2->isHidden();
  if (page == kPageAtip) return chATIP2->isHidden();
  return false;
}

void TfrmMain::cmdCombineClick() {
  const int page = pgFun->currentIndex();
  if ((page != kPageBler && page != kPageAtip) || ChartsCombined(page)) return;
  const ChartPair pair = page == kPageBler ? ChartPair{chBLER1, chBLER2, BLERSeries2.get()}
                                           : ChartPair{chATIP1, chATIP2, ATIPSeries2.get()};
  pair.upper->resize(pair.upper->width(), pair.upper->height() + pair.lower->height() + 5);
  pair.lower->hide();
  pair.lower->RemoveSeries(pair.lowerSeries);
  pair.upper->AddSeries(pair.lowerSeries);
}

void TfrmMain::cmdSplitClick() {
  const int page = pgFun->currentIndex();
  if ((page != kPageBler && page != kPageAtip) || !ChartsCombined(page)) return;
  const ChartPair pair = page == kPageBler ? ChartPair{chBLER1, chBLER2, BLERSeries2.get()}
                                           : ChartPair{chATIP1, chATIP2, ATIPSeries2.get()};
  // The half height the window's layout gives; all test pages have the same size.
  pair.upper->resize(pair.upper->width(), (tabBLER->height() - 15) / 2);
  pair.lower->show();
  pair.upper->RemoveSeries(pair.lowerSeries);
  pair.lower->AddSeries(pair.lowerSeries);
}

// ---------------------------------------------------------------------------------------
// Wiring

void TfrmMain::ConnectChartCommands() {
  using Handler = void (TfrmMain::*)();
  struct Commands {
    ChartMenu* menu;
    chart::Chart* chart;
    Handler title, colour, log, marks, autoY, yMax, errColour, errValue, delHighest;
  };
  const Commands all[] = {
      {&mnuPopC10, chBLER1, &TfrmMain::cmdSetTitleC10Click, &TfrmMain::cmdSetLineColorC10Click,
       &TfrmMain::cmdLogC10Click, &TfrmMain::cmdShowMarksC10Click, &TfrmMain::cmdAutoYC10Click,
       &TfrmMain::cmdSetYMaxC10Click, &TfrmMain::cmdSetErrColorC10Click,
       &TfrmMain::cmdSetErrValueC10Click, &TfrmMain::cmdDelHighestC10Click},
      {&mnuPopC20, chBLER2, &TfrmMain::cmdSetTitleC20Click, &TfrmMain::cmdSetLineColorC20Click,
       &TfrmMain::cmdLogC20Click, &TfrmMain::cmdShowMarksC20Click, &TfrmMain::cmdAutoYC20Click,
       &TfrmMain::cmdSetYMaxC20Click, &TfrmMain::cmdSetErrColorC20Click,
       &TfrmMain::cmdSetErrValueC20Click, &TfrmMain::cmdDelHighestC20Click},
      {&mnuPopC11, chATIP1, &TfrmMain::cmdSetTitleC11Click, &TfrmMain::cmdSetLineColorC11Click,
       &TfrmMain::cmdLogC11Click, &TfrmMain::cmdShowMarksC11Click, &TfrmMain::cmdAutoYC11Click,
       &TfrmMain::cmdSetYMaxC11Click, nullptr, nullptr, nullptr},
      {&mnuPopC21, chATIP2, &TfrmMain::cmdSetTitleC21Click, &TfrmMain::cmdSetLineColorC21Click,
       &TfrmMain::cmdLogC21Click, &TfrmMain::cmdShowMarksC21Click, &TfrmMain::cmdAutoYC21Click,
       &TfrmMain::cmdSetYMaxC21Click, nullptr, nullptr, nullptr},
  };
  for (const Commands& c : all) {
    QMenu* menu = c.menu->menu;
    connect(c.chart, &chart::Chart::RightClicked, menu,
            [menu](const QPoint& at) { menu->popup(at); });
    const std::pair<QAction*, Handler> items[] = {
        {c.menu->cmdSetTitle, c.title},       {c.menu->cmdSetLineColor, c.colour},
        {c.menu->cmdLog, c.log},              {c.menu->cmdShowMarks, c.marks},
        {c.menu->cmdAutoY, c.autoY},          {c.menu->cmdSetYMax, c.yMax},
        {c.menu->cmdSetErrColor, c.errColour}, {c.menu->cmdSetErrValue, c.errValue},
        {c.menu->cmdDelHighest, c.delHighest}};
    for (const auto& [action, handler] : items)
      if (action && handler) connect(action, &QAction::triggered, this, handler);
  }
  connect(cmdCombine, &QToolButton::clicked, this, &TfrmMain::cmdCombineClick);
  connect(cmdSplit, &QToolButton::clicked, this, &TfrmMain::cmdSplitClick);
  // The ATER/ADER percentage shows one decimal in its marks too.
  ATIPSeries1->SetMarkFormatter(
      [](double v) { return QString::fromStdString(FormatFixed(v, 3, 1)); });
}
