// Rendering of the chart control, checked on pixels of off-screen images.
#include <QImage>
#include <QPainter>
#include <QtTest>

#include "mainwindow/chart/Chart.h"

using namespace chart;

namespace {

constexpr Bgr kBlue = 0xFF0000;
constexpr Bgr kRed = 0x0000FF;
constexpr Bgr kGreen = 0x00FF00;
const QRect kRect(0, 0, 400, 200);

QImage Render(const Chart& c, const QRect& rect = kRect) {
  QImage image(rect.size(), QImage::Format_RGB32);
  image.fill(Qt::black);
  QPainter p(&image);
  c.PaintTo(p, QRect(QPoint(0, 0), rect.size()));
  return image;
}

bool Is(const QImage& image, int x, int y, Bgr color) {
  return image.pixelColor(x, y) == ColorFromBgr(color);
}

// Topmost row of column x that has the colour; -1 when none.
int TopOf(const QImage& image, int x, Bgr color, const QRect& plot) {
  for (int y = plot.top(); y <= plot.bottom(); ++y) {
    if (Is(image, x, y, color)) return y;
  }
  return -1;
}

int CountColumnsReaching(const QImage& image, int row, Bgr color, const QRect& plot) {
  int n = 0;
  for (int x = plot.left(); x <= plot.right(); ++x) n += Is(image, x, row, color) ? 1 : 0;
  return n;
}

}  // namespace

class ChartRenderTest : public QObject {
  Q_OBJECT

 private slots:
  // A bar of a known value reaches the expected row, in its colour, and no higher.
  void barReachesItsRow_data() {
    QTest::addColumn<int>("bars");
    QTest::addColumn<double>("value");
    QTest::newRow("wide bars") << 10 << 50.0;
    QTest::newRow("one pixel per bar or less") << 5000 << 37.0;
    QTest::newRow("full scale") << 10 << 100.0;
    QTest::newRow("a small bar") << 10 << 1.0;
    QTest::newRow("a bar below one row still shows one") << 10 << 0.1;
  }
  void barReachesItsRow() {
    QFETCH(int, bars);
    QFETCH(double, value);
    Chart c;
    BarSeries s;
    c.AddSeries(&s);
    for (int i = 0; i < bars; ++i) s.Add(i == bars / 2 ? value : 0, int64_t{i}, kBlue);
    c.LeftAxis().SetAutomaticMaximum(false);
    QVERIFY(c.LeftAxis().SetMaximum(100));
    const ChartGeometry g = c.Geometry(kRect);
    const QImage image = Render(c);
    const int x = static_cast<int>(g.XOf(bars / 2));
    const int row = std::min(g.RowOf(value), g.plot.bottom());  // at least one row
    QCOMPARE(TopOf(image, x, kBlue, g.plot), row);
    QVERIFY(Is(image, x, g.plot.bottom(), kBlue));  // down to the zero line
    if (value == 100) QCOMPARE(row, g.plot.top());
    // The bar is the only one of its colour.
    const int width = CountColumnsReaching(image, row, kBlue, g.plot);
    QVERIFY(width >= 1 && width <= std::max(1, g.plot.width() / bars));
  }

  // One high bar among 760,000 low ones shows at full height.
  void singlePeakAmongManyIsVisible() {
    Chart c;
    BarSeries s;
    c.AddSeries(&s);
    const int n = 760000;
    s.Reserve(n);
    for (int i = 0; i < n; ++i) s.Add(i == 412345 ? 1000 : 3, int64_t{i} * 32, kBlue);
    const ChartGeometry g = c.Geometry(kRect);
    const QImage image = Render(c);
    const int top = g.RowOf(1000);
    QCOMPARE(CountColumnsReaching(image, top, kBlue, g.plot), 1);
    const int x = static_cast<int>(g.XOf(412345));
    QVERIFY(std::abs(TopOf(image, x, kBlue, g.plot) - top) == 0 ||
            std::abs(TopOf(image, x + 1, kBlue, g.plot) - top) == 0 ||
            std::abs(TopOf(image, x - 1, kBlue, g.plot) - top) == 0);
  }

  // The short error bars of unreadable samples keep their colour under taller bars.
  void shortErrorBarsAreNotHidden() {
    Chart c;
    BarSeries s;
    c.AddSeries(&s);
    const int n = 760000;
    for (int i = 0; i < n; ++i) {
      const bool unreadable = i == 100000 || i == 500000;
      s.Add(unreadable ? 1 : 900, int64_t{i}, unreadable ? kGreen : kBlue);
    }
    const ChartGeometry g = c.Geometry(kRect);
    const QImage image = Render(c);
    const int bottom = g.plot.bottom();
    QCOMPARE(CountColumnsReaching(image, bottom, kGreen, g.plot), 2);
    for (int i : {100000, 500000}) {
      const int x = static_cast<int>(g.XOf(i));
      QVERIFY(Is(image, x, bottom, kGreen));
      QVERIFY(Is(image, x, bottom - 1, kBlue));  // the tall bar above it
      QCOMPARE(TopOf(image, x, kBlue, g.plot), g.RowOf(900));
    }
  }

  // A negative error value draws below the zero line.
  void negativeErrorValue() {
    Chart c;
    BarSeries s;
    c.AddSeries(&s);
    for (int i = 0; i < 10; ++i) s.Add(i == 3 ? -20 : 60, int64_t{i}, i == 3 ? kGreen : kBlue);
    const ChartGeometry g = c.Geometry(kRect);
    const QImage image = Render(c);
    const int x = static_cast<int>(g.XOf(3));
    const int zero = g.RowOf(0);
    QVERIFY(!Is(image, x, zero - 1, kGreen));
    QVERIFY(Is(image, x, zero, kGreen));
    QVERIFY(Is(image, x, g.RowOf(-20) - 1, kGreen));
    QCOMPARE(g.RowOf(-20), g.plot.bottom() + 1);
  }

  void logarithmicAxis() {
    Chart c;
    BarSeries s;
    c.AddSeries(&s);
    const double values[] = {0, 1, 10, 100, 1000};
    for (double v : values) s.Add(v, int64_t{0}, kBlue);
    c.LeftAxis().SetLogarithmic(true);
    c.RightAxis().SetLogarithmic(true);
    const ChartGeometry g = c.Geometry(kRect);
    const QImage image = Render(c);
    // Decades are evenly spaced.
    const int d1 = g.RowOf(1) - g.RowOf(10);
    const int d2 = g.RowOf(10) - g.RowOf(100);
    const int d3 = g.RowOf(100) - g.RowOf(1000);
    QVERIFY(d1 > 10);
    QVERIFY(std::abs(d1 - d2) <= 1 && std::abs(d2 - d3) <= 1);
    QCOMPARE(g.RowOf(1000), g.plot.top());
    for (int i = 1; i < 5; ++i) {
      QCOMPARE(TopOf(image, static_cast<int>(g.XOf(i)), kBlue, g.plot), g.RowOf(values[i]));
    }
    // The zero bar is drawn at the bottom: no bar at all.
    QCOMPARE(TopOf(image, static_cast<int>(g.XOf(0)), kBlue, g.plot), -1);
  }

  void title() {
    Chart c;
    BarSeries s;
    c.AddSeries(&s);
    s.Add(5, int64_t{0}, kBlue);
    const ChartGeometry none = c.Geometry(kRect);
    const QImage plain = Render(c);
    c.SetTitle({QStringLiteral("LDC"), QStringLiteral("BD-R DL")});
    const ChartGeometry two = c.Geometry(kRect);
    const QImage titled = Render(c);
    const int lineHeight = QFontMetrics(c.font()).height();
    QVERIFY(two.plot.top() > none.plot.top() + lineHeight);  // the plot makes room
    // Title pixels, centred, in the title colour (navy), where the plain chart has none.
    int navy = 0, navyPlain = 0, left = kRect.width(), right = 0;
    auto isNavy = [](const QColor& px) {
      return px.blue() > 60 && px.blue() < 200 && px.red() < 60 && px.green() < 60;
    };
    for (int y = 0; y < two.plot.top() - 4; ++y) {
      for (int x = 0; x < kRect.width(); ++x) {
        if (isNavy(titled.pixelColor(x, y))) {
          ++navy;
          left = std::min(left, x);
          right = std::max(right, x);
        }
        if (y < none.plot.top() - 2 && isNavy(plain.pixelColor(x, y))) ++navyPlain;
      }
    }
    QVERIFY(navy > 20);
    QCOMPARE(navyPlain, 0);
    QVERIFY(std::abs((left + right) / 2 - kRect.width() / 2) < 10);
  }

  // Painting into a rectangle of a larger image, at an offset (the result picture),
  // gives the same pixels as painting into an image of the chart's own size.
  void paintIntoImageWithOffset() {
    Chart c;  // never shown, like a chart on a hidden page
    BarSeries s;
    c.AddSeries(&s);
    c.SetTitle({QStringLiteral("PIF")});
    c.TopAxis().SetVisible(true);
    s.SetMarksVisible(true);
    for (int i = 0; i < 3000; ++i) s.Add(i % 97 == 0 ? 8 : i % 3, int64_t{i}, kRed);
    const QImage alone = Render(c);
    QImage picture(kRect.width() + 60, 198 + kRect.height() + 40, QImage::Format_RGB888);
    picture.fill(Qt::darkGray);
    {
      QPainter p(&picture);
      c.PaintTo(p, QRect(30, 198, kRect.width(), kRect.height()));
    }
    const QImage part = picture.copy(30, 198, kRect.width(), kRect.height())
                            .convertToFormat(QImage::Format_RGB32);
    QCOMPARE(part, alone);
    // Nothing painted outside the rectangle.
    QCOMPARE(picture.pixelColor(29, 250), QColor(Qt::darkGray));
    QCOMPARE(picture.pixelColor(30 + kRect.width(), 250), QColor(Qt::darkGray));
    QCOMPARE(picture.pixelColor(100, 197), QColor(Qt::darkGray));
    QCOMPARE(picture.pixelColor(100, 198 + kRect.height()), QColor(Qt::darkGray));
  }

  // Combined charts: the second series is drawn over the first, each in its colours.
  void combinedSeriesKeepTheirColours() {
    Chart c;
    BarSeries pi, pif;
    for (int i = 0; i < 20; ++i) {
      pi.Add(80, int64_t{i}, kBlue);
      pif.Add(i == 5 ? 1 : 20, int64_t{i}, i == 5 ? kGreen : kRed);
    }
    c.AddSeries(&pi);
    c.AddSeries(&pif);
    const ChartGeometry g = c.Geometry(kRect);
    const QImage image = Render(c);
    const int x = static_cast<int>(g.XOf(2));
    QCOMPARE(TopOf(image, x, kBlue, g.plot), g.RowOf(80));
    QCOMPARE(TopOf(image, x, kRed, g.plot), g.RowOf(20));
    QVERIFY(Is(image, x, g.plot.bottom(), kRed));
    const int x5 = static_cast<int>(g.XOf(5));
    QVERIFY(Is(image, x5, g.plot.bottom(), kGreen));
  }

  // Combined series of one disc scanned with different sums: a PI record per 8 ECC blocks
  // and a PIF record per block share one LBA axis. Each PI bar stands where the PIF bar of
  // its LBA stands, the PI bars reach across the whole plot, and the bottom labels are
  // the LBAs of the whole axis.
  void combinedSeriesOfDifferentSumsShareOneAxis_data() {
    QTest::addColumn<int>("pifBars");
    QTest::newRow("more bars than columns") << 4000;
    QTest::newRow("bars wider than a column") << 160;
  }
  void combinedSeriesOfDifferentSumsShareOneAxis() {
    QFETCH(int, pifBars);
    constexpr int kBlock = 16;   // sectors of an ECC block
    constexpr int kSum = 8;      // PI over 8 blocks
    const int peak = pifBars * 3 / 4 / kSum * kSum;  // a PIF record the PI peak shares its LBA with
    Chart c;
    BarSeries pi, pif;
    const auto hex = [](int64_t key) { return QString::number(key, 16).toUpper() + 'h'; };
    pi.SetLabelFormatter(hex);
    pif.SetLabelFormatter(hex);
    for (int i = 0; i < pifBars; ++i) pif.Add(i == peak ? 60 : 1, int64_t{i} * kBlock, kRed);
    for (int i = 0; i < pifBars / kSum; ++i)
      pi.Add(i * kSum == peak ? 90 : 5, int64_t{i} * kSum * kBlock, kBlue);
    c.AddSeries(&pi);
    c.AddSeries(&pif);
    c.LeftAxis().SetAutomaticMaximum(false);
    QVERIFY(c.LeftAxis().SetMaximum(100));
    const ChartGeometry g = c.Geometry(kRect);
    const QImage image = Render(c);
    // The PI peak stands over the PIF peak.
    const int row90 = g.RowOf(90);
    int piFirst = -1, piLast = -1;
    for (int x = g.plot.left(); x <= g.plot.right(); ++x) {
      if (!Is(image, x, row90, kBlue)) continue;
      if (piFirst < 0) piFirst = x;
      piLast = x;
    }
    const int pifPeak = static_cast<int>(g.XOf(peak));
    QVERIFY2(piFirst >= 0 && piFirst - 1 <= pifPeak && pifPeak <= piLast + 1,
             qPrintable(QStringLiteral("PI peak at %1 to %2, PIF peak at %3")
                            .arg(piFirst).arg(piLast).arg(pifPeak)));
    // PI bars up to the right end of the plot.
    int lastPi = -1;
    for (int x = g.plot.left(); x <= g.plot.right(); ++x)
      if (Is(image, x, g.RowOf(5), kBlue)) lastPi = x;
    QVERIFY2(lastPi >= g.plot.right() - g.plot.width() / 20, qPrintable(QString::number(lastPi)));
    // Labels under the right half of the plot too.
    bool labelOnTheRight = false;
    for (int y = g.plot.bottom() + 8; y < kRect.height() && !labelOnTheRight; ++y)
      for (int x = g.plot.center().x(); x <= g.plot.right() && !labelOnTheRight; ++x)
        labelOnTheRight = image.pixelColor(x, y).lightness() < 100;
    QVERIFY(labelOnTheRight);
  }

  // Marks are thinned: the tallest bar's mark is there, and the boxes do not overlap.
  void marksAreThinned() {
    Chart c;
    BarSeries s;
    c.AddSeries(&s);
    s.SetMarksVisible(true);
    for (int i = 0; i < 260000; ++i) s.Add(i == 130000 ? 500 : (i * 7919) % 40, int64_t{i}, kBlue);
    const ChartGeometry g = c.Geometry(kRect);
    const QImage image = Render(c);
    // Mark boxes have a grey frame: count its horizontal edges along each row.
    const QColor back = ColorFromBgr(0xE1FFFF);
    const QColor frame = ColorFromBgr(0x808080);
    int boxesInRow = 0;
    for (int y = g.plot.top(); y <= g.plot.bottom(); ++y) {
      int runs = 0, length = 0;
      for (int x = g.plot.left(); x <= g.plot.right() + 1; ++x) {
        if (x <= g.plot.right() && image.pixelColor(x, y) == frame) {
          ++length;
        } else {
          if (length >= 6) ++runs;
          length = 0;
        }
      }
      boxesInRow = std::max(boxesInRow, runs);
    }
    const int markWidth = QFontMetrics(c.font()).horizontalAdvance(QStringLiteral("500"));
    QVERIFY(boxesInRow >= 1);
    QVERIFY(boxesInRow <= g.plot.width() / markWidth);
    // The peak's mark box sits just above the peak, at the top of the value range.
    const int x = static_cast<int>(g.XOf(130000));
    bool boxAbovePeak = false;
    for (int y = g.plot.top(); y < g.RowOf(500); ++y) boxAbovePeak |= image.pixelColor(x, y) == back;
    QVERIFY(boxAbovePeak);
  }

  // The performance chart: a line whose bottom axis counts points up to a fixed maximum.
  void lineWithFixedBottomAxis() {
    Chart c;
    LineSeries s;
    c.AddSeries(&s);
    c.BottomAxis().SetAutomatic(false);
    QVERIFY(c.BottomAxis().SetMaximum(100));
    c.LeftAxis().SetAutomaticMaximum(false);
    QVERIFY(c.LeftAxis().SetMaximum(60));
    for (int i = 0; i < 10; ++i) s.Add(40, QString::asprintf("%.2d", i), kRed);
    const ChartGeometry g = c.Geometry(kRect);
    const QImage image = Render(c);
    const int row = g.RowOf(40);
    QVERIFY(Is(image, static_cast<int>(g.XOf(5)), row, kRed));
    const int end = static_cast<int>(g.XOf(9));
    for (int x = end + 2; x < g.plot.right(); ++x) QVERIFY(!Is(image, x, row, kRed));
  }

  void emptyChartPaints() {
    Chart c;
    c.SetTitle({QStringLiteral("Empty")});
    c.TopAxis().SetVisible(true);
    const QImage image = Render(c);
    QVERIFY(!image.isNull());
    c.LeftAxis().SetLogarithmic(true);
    QVERIFY(!Render(c).isNull());
    const QImage tiny = Render(c, QRect(0, 0, 10, 10));
    QVERIFY(!tiny.isNull());
  }
};

QTEST_MAIN(ChartRenderTest)
#include "ChartRenderTest.moc"
