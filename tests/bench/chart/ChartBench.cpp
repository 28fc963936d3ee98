// Bench of the chart control: full repaints at 800x300 of scan-sized bar charts,
// the same with marks, appending a BD-50 scan one point at a time, and painting
// the large chart into a 24-bit result picture.
//
//   chart_bench                  prints the figures (off-screen unless a platform is set)
//   chart_bench --shots DIR      also shows the two demo charts and saves screenshots
//                                of them into DIR (run under xvfb-run for real X ones)
//
// Figures are medians of repeated runs, in milliseconds.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QThread>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include "mainwindow/chart/Chart.h"

using chart::Bgr;
using chart::Chart;
using Clock = std::chrono::steady_clock;

namespace {

constexpr Bgr kBlue = 0xFF0000;   // Bler1Color default
constexpr Bgr kRed = 0x0000FF;    // Bler2Color default
constexpr Bgr kGreen = 0x00FF00;  // BlerErrorColor default

// A small deterministic generator, so every run draws the same disc.
struct Lcg {
  uint64_t state = 0x9E3779B97F4A7C15ull;
  uint32_t Next() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(state >> 32);
  }
  double Unit() { return Next() / 4294967296.0; }
};

QString HexLabel(int64_t lba) { return QString::number(lba, 16).toUpper() + QLatin1Char('h'); }

QString CdLabel(int64_t lba) {
  const uint32_t a = static_cast<uint32_t>(lba) + 150;
  const uint32_t f = a % 75;
  const uint32_t s = ((a - f) / 75) % 60;
  const uint32_t m = (a - f - 75 * s) / 4500;
  return QString::asprintf("%2.2u:%2.2u:%2.2u", m, s, f);
}

// An error-rate scan of n samples, step sectors apart: a noisy level that rises
// towards the outer edge, a few bursts, one spike, and a run of unreadable samples
// drawn as error bars of height errorValue.
void FillScan(chart::Series* s, int n, int64_t step, double level, double spikeValue,
              Bgr color, double errorValue, Bgr errorColor, uint64_t seed) {
  Lcg rng;
  rng.state ^= seed;
  s->Clear();
  s->Reserve(n);
  for (int i = 0; i < n; ++i) {
    const double x = static_cast<double>(i) / n;
    double v = level * (0.4 + 0.8 * x * x) * rng.Unit() * rng.Unit() * 2.0;
    if (std::fabs(x - 0.62) < 0.004) v += level * 2.5 * rng.Unit();  // a burst
    if (std::fabs(x - 0.83) < 0.002) v += level * 1.5 * rng.Unit();
    if (i == n / 3) v = spikeValue;                                  // the spike
    const bool unreadable = std::fabs(x - 0.91) < 0.0015 && rng.Next() % 3 == 0;
    if (unreadable) {
      s->Add(errorValue, static_cast<int64_t>(i) * step, errorColor);
    } else {
      s->Add(std::floor(v), static_cast<int64_t>(i) * step, color);
    }
  }
}

template <typename F>
double MedianMs(int runs, F&& f) {
  std::vector<double> t;
  t.reserve(runs);
  for (int r = 0; r < runs; ++r) {
    const auto a = Clock::now();
    f();
    const auto b = Clock::now();
    t.push_back(std::chrono::duration<double, std::milli>(b - a).count());
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

struct Case {
  const char* name;
  int bars;
  int64_t step;
  double level;
  bool hex;
};

void Bench() {
  const Case cases[] = {
      {"BD-50, 760,000 bars", 760000, 32, 18, true},
      {"DVD DL PIF, 260,000 bars", 260000, 32, 3, true},
      {"CD, 4,800 bars", 4800, 75, 12, false},
  };
  const QSize size(800, 300);
  std::printf("Chart bench: full repaint at %dx%d, median of 41 runs (ms)\n", size.width(),
              size.height());
  std::printf("%-28s %12s %12s %12s %12s\n", "", "image", "image+marks", "widget", "widget+marks");
  for (const Case& c : cases) {
    Chart chart;
    chart::BarSeries series;
    series.SetLabelFormatter(c.hex ? HexLabel : CdLabel);
    FillScan(&series, c.bars, c.step, c.level, c.level * 12, kBlue, 1, kGreen, c.bars);
    chart.AddSeries(&series);
    chart.SetTitle({QStringLiteral("LDC")});
    chart.TopAxis().SetVisible(true);
    chart.resize(size);

    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    auto paintImage = [&] {
      QPainter p(&image);
      chart.PaintTo(p, QRect(QPoint(0, 0), size));
    };
    chart.show();
    QApplication::processEvents();
    auto repaintWidget = [&] { chart.repaint(); };

    paintImage();
    const double plain = MedianMs(41, paintImage);
    const double widget = MedianMs(41, repaintWidget);
    series.SetMarksVisible(true);
    paintImage();
    const double marks = MedianMs(41, paintImage);
    const double widgetMarks = MedianMs(41, repaintWidget);
    std::printf("%-28s %12.2f %12.2f %12.2f %12.2f\n", c.name, plain, marks, widget, widgetMarks);
    chart.hide();
  }

  // Appending a BD-50 scan one point at a time into a shown chart.
  {
    Chart chart;
    chart::BarSeries series;
    series.SetLabelFormatter(HexLabel);
    chart.AddSeries(&series);
    chart.resize(size);
    chart.show();
    QApplication::processEvents();
    Lcg rng;
    std::vector<double> values(760000);
    for (double& v : values) v = std::floor(20 * rng.Unit() * rng.Unit());
    const double addOnly = MedianMs(5, [&] {
      series.Clear();
      for (int i = 0; i < 760000; ++i) series.Add(values[i], int64_t{i} * 32, kBlue);
    });
    std::printf("\nAdd 760,000 points one at a time (shown chart, no event loop): %.1f ms "
                "(%.1f ns per point)\n",
                addOnly, addOnly * 1e6 / 760000);

    // A live scan: the event loop runs after every 64 points, as the hand-backs of
    // a worker thread would let it; repaints come at most once per 16 ms.
    int paints = 0;
    struct Counter : QObject {
      int* n;
      explicit Counter(int* p) : n(p) {}
      bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++*n;
        return false;
      }
    } counter(&paints);
    chart.installEventFilter(&counter);
    series.Clear();
    QApplication::processEvents();
    paints = 0;
    const auto a = Clock::now();
    for (int i = 0; i < 760000; ++i) {
      series.Add(values[i], int64_t{i} * 32, kBlue);
      if (i % 64 == 63) QApplication::processEvents();
    }
    const double live = std::chrono::duration<double, std::milli>(Clock::now() - a).count();
    std::printf("Live: 760,000 adds with the event loop run every 64 points: %.1f ms, "
                "%d repaints (at most one per %d ms)\n",
                live, paints, Chart::kRepaintIntervalMs);
    chart.removeEventFilter(&counter);
  }

  // Painting the large chart into the result picture (24-bit, under a 198-row header).
  {
    Chart chart;
    chart::BarSeries series;
    series.SetLabelFormatter(HexLabel);
    FillScan(&series, 760000, 32, 18, 216, kBlue, 1, kGreen, 1);
    chart.AddSeries(&series);
    chart.SetTitle({QStringLiteral("LDC")});
    chart.resize(size);  // never shown: a chart on a hidden page
    QImage picture(800, 198 + 300, QImage::Format_RGB888);
    picture.fill(Qt::white);
    const double ms = MedianMs(41, [&] {
      QPainter p(&picture);
      chart.PaintTo(p, QRect(0, 198, 800, 300));
    });
    std::printf("Paint the 760,000-bar chart (hidden) into a 24-bit 800x498 picture at "
                "(0, 198): %.2f ms\n",
                ms);
    // The raster engine paints 32-bit images natively; converting afterwards is cheaper.
    QImage picture32(800, 198 + 300, QImage::Format_RGB32);
    picture32.fill(Qt::white);
    const double ms32 = MedianMs(41, [&] {
      {
        QPainter p(&picture32);
        chart.PaintTo(p, QRect(0, 198, 800, 300));
      }
      picture = picture32.convertToFormat(QImage::Format_RGB888);
    });
    std::printf("  the same painted into a 32-bit picture, then converted to 24 bits: %.2f ms\n",
                ms32);
  }
}

// Saves a screenshot of a shown window: from the screen when the platform has one
// (Xvfb), else the widget's own rendering.
bool Shoot(QWidget* w, const QString& path) {
  w->show();
  w->raise();
  for (int i = 0; i < 30; ++i) {  // let the window be mapped and painted
    QApplication::processEvents();
    QThread::msleep(10);
  }
  QPixmap pix;
  if (QScreen* screen = w->screen(); screen != nullptr &&
                                     QGuiApplication::platformName() == QLatin1String("xcb")) {
    pix = screen->grabWindow(w->winId());
  }
  const bool fromScreen = !pix.isNull();
  if (!fromScreen) pix = w->grab();
  std::printf("%s: %dx%d, %s\n", qPrintable(path), pix.width(), pix.height(),
              fromScreen ? "grabbed from the screen" : "rendered by the widget");
  return pix.save(path);
}

int Shots(const QString& dir) {
  QDir().mkpath(dir);

  // 1. A BD-50 LDC scan: 760,000 bars, a spike, bursts and green error bars.
  Chart bd;
  bd.setWindowTitle(QStringLiteral("Brivel chart: BD-50 LDC, 760,000 bars"));
  chart::BarSeries ldc;
  ldc.SetLabelFormatter(HexLabel);
  FillScan(&ldc, 760000, 32, 18, 216, kBlue, 1, kGreen, 1);
  bd.AddSeries(&ldc);
  bd.SetTitle({QStringLiteral("LDC")});
  bd.TopAxis().SetVisible(true);
  bd.resize(800, 300);

  // 2. A DVD scan with the two charts combined: PI (blue) with PIF (red) over it,
  //    PIF marks on.
  QWidget page;
  page.setWindowTitle(QStringLiteral("Brivel chart: combined PI and PIF, 260,000 bars each"));
  auto* layout = new QVBoxLayout(&page);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* upper = new Chart;
  auto* lower = new Chart;
  layout->addWidget(upper);
  layout->addWidget(lower);
  chart::BarSeries pi, pif;
  pi.SetLabelFormatter(HexLabel);
  pif.SetLabelFormatter(HexLabel);
  FillScan(&pi, 260000, 16, 40, 180, kBlue, 1, kGreen, 2);
  FillScan(&pif, 260000, 16, 3, 14, kRed, 1, kGreen, 3);
  upper->AddSeries(&pi);
  lower->AddSeries(&pif);
  upper->SetTitle({QStringLiteral("PI / PIF"), QStringLiteral("DVD+R DL, 8x")});
  upper->TopAxis().SetVisible(true);
  lower->SetTitle({QStringLiteral("PIF")});
  pif.SetMarksVisible(true);
  // Combine: the upper chart takes both heights and the lower series.
  lower->hide();
  lower->RemoveSeries(&pif);
  upper->AddSeries(&pif);
  page.resize(800, 500);

  const bool ok = Shoot(&bd, dir + QStringLiteral("/chart-bd-760000.png")) &&
                  Shoot(&page, dir + QStringLiteral("/chart-combined.png"));
  // And the same charts painted into images, as the result picture does.
  bd.Render(QSize(800, 300)).save(dir + QStringLiteral("/chart-bd-760000-image.png"));
  upper->Render(QSize(800, 500)).save(dir + QStringLiteral("/chart-combined-image.png"));
  std::printf("screenshots (%s) in %s: %s\n", qPrintable(QGuiApplication::platformName()),
              qPrintable(dir), ok ? "saved" : "FAILED");
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  QString shots;
  for (int i = 1; i < argc; ++i) {
    if (QString::fromLocal8Bit(argv[i]) == QLatin1String("--shots") && i + 1 < argc) {
      shots = QString::fromLocal8Bit(argv[++i]);
    }
  }
  if (shots.isEmpty() && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QApplication app(argc, argv);
  if (!shots.isEmpty()) return Shots(shots);
  Bench();
  return 0;
}
