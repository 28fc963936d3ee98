// The model of the chart control: points, cached figures, labels, marks, axes,
// moving series between charts, and the per-colour block summaries.
#include <cmath>
#include <random>

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

#include "mainwindow/chart/Chart.h"

using namespace chart;

namespace {

// Formats a key as upper-case hexadecimal with an h suffix, so 0x30010 becomes "30010h"; the label
// tests compare against this form.
QString Hex(int64_t lba) { return QString::number(lba, 16).toUpper() + QLatin1Char('h'); }

}  // namespace

// Each private slot is a Qt Test case; a slot ending in _data supplies rows that the slot of the
// same name without the suffix reads with QFETCH.
class ChartModelTest : public QObject {
  Q_OBJECT

 private slots:
  // The packed value holds blue, green and red from the high byte down, so in 0xF0FCFD the low
  // byte FD is red, FC green and F0 blue.
  void colourConversion_data() {
    QTest::addColumn<uint>("bgr");
    QTest::addColumn<QColor>("color");
    QTest::newRow("red is the low byte") << 0x0000FFu << QColor(255, 0, 0);
    QTest::newRow("green") << 0x00FF00u << QColor(0, 255, 0);
    QTest::newRow("blue is the third byte") << 0xFF0000u << QColor(0, 0, 255);
    QTest::newRow("header fill F0FCFD") << 0xF0FCFDu << QColor(0xFD, 0xFC, 0xF0);
  }
  // Converts both ways, then again with the top byte set, to show only the low 24 bits count.
  void colourConversion() {
    QFETCH(uint, bgr);
    QFETCH(QColor, color);
    QCOMPARE(ColorFromBgr(bgr), color);
    QCOMPARE(BgrFromColor(color), Bgr{bgr});
    QCOMPARE(ColorFromBgr(bgr | 0xFF000000u), color);  // the top byte is ignored
  }

  // An empty series must answer every query with a neutral value: zero for values, -1 for the
  // index of the maximum, an empty label and false for a delete.
  void emptySeries() {
    BarSeries s;
    QCOMPARE(s.Count(), 0);
    QCOMPARE(s.MaxValue(), 0.0);
    QCOMPARE(s.MinValue(), 0.0);
    QCOMPARE(s.IndexOfMaxValue(), -1);
    QCOMPARE(s.Value(0), 0.0);
    QCOMPARE(s.Label(0), QString());
    QVERIFY(!s.Delete(0));
  }

  // With 5, 9, 9, 2 the maximum 9 sits at index 1; deleting index 1 moves the second 9 there, so
  // the maximum stays; deleting again leaves 5 and 2, so it drops to 5.
  void maximumIsCachedAndFollowsDeletes() {
    BarSeries s;
    for (double v : {5.0, 9.0, 9.0, 2.0}) s.Add(v, int64_t{0}, kBgrBlue);
    QCOMPARE(s.MaxValue(), 9.0);
    QCOMPARE(s.IndexOfMaxValue(), 1);  // the first of equal maxima (Delete the highest)
    QVERIFY(s.Delete(1));
    QCOMPARE(s.MaxValue(), 9.0);
    QCOMPARE(s.IndexOfMaxValue(), 1);
    QVERIFY(s.Delete(1));
    QCOMPARE(s.MaxValue(), 5.0);
    QCOMPARE(s.Count(), 2);
    // With 5, 2 and -7 the minimum is -7, while the smallest positive value stays 2.
    s.Add(-7, int64_t{0}, kBgrGreen);  // a negative error value
    QCOMPARE(s.MinValue(), -7.0);
    QCOMPARE(s.MinPositiveValue(), 2.0);
    s.Clear();
    QCOMPARE(s.Count(), 0);
    QCOMPARE(s.MaxValue(), 0.0);
  }

  // Integer keys go through the formatter and the text label is shown as given; after deleting
  // index 0, values, colours and labels must all shift down together.
  void valuesColoursAndLabelsSurviveDelete() {
    BarSeries s;
    s.SetLabelFormatter(Hex);
    s.Add(1, int64_t{0x30000}, kBgrBlue);
    s.Add(2, int64_t{0x30010}, kBgrGreen);
    s.Add(3, QStringLiteral("01:00:00"), kBgrRed);
    s.Add(4, int64_t{0x30030}, kBgrBlue);
    QCOMPARE(s.Label(0), QStringLiteral("30000h"));
    QCOMPARE(s.Label(2), QStringLiteral("01:00:00"));
    QVERIFY(s.Delete(0));
    QCOMPARE(s.Count(), 3);
    QCOMPARE(s.Value(0), 2.0);
    QCOMPARE(s.ColorAt(0), kBgrGreen);
    QCOMPARE(s.Label(0), QStringLiteral("30010h"));
    QCOMPARE(s.Label(1), QStringLiteral("01:00:00"));
    QCOMPARE(s.Label(2), QStringLiteral("30030h"));
    // Index 3 equals Count after the delete, so it is out of range just like -1.
    QVERIFY(!s.Delete(3));
    QVERIFY(!s.Delete(-1));
  }

  // Infinity and NaN are stored as 0, so neither can become or spoil the maximum, which stays 3.
  void valuesThatAreNotFiniteAreStoredAsZero() {
    BarSeries s;
    s.Add(HUGE_VAL, int64_t{0}, kBgrBlue);
    s.Add(std::nan(""), int64_t{1}, kBgrBlue);
    s.Add(3, int64_t{2}, kBgrBlue);
    QCOMPARE(s.Value(0), 0.0);
    QCOMPARE(s.Value(1), 0.0);
    QCOMPARE(s.MaxValue(), 3.0);
  }

  // Without a formatter the integer key is written in decimal.
  void defaultLabelIsTheKey() {
    LineSeries s;
    s.Add(12.5, int64_t{7}, kBgrRed);
    QCOMPARE(s.Label(0), QStringLiteral("7"));
  }

  // Whole values print without a fraction, even the largest unsigned 32-bit count; fractions keep
  // at most two decimals, so 33.333333 gives "33.33".
  void markText_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("a count") << 12.0 << "12";
    QTest::newRow("zero") << 0.0 << "0";
    QTest::newRow("a negative error value") << -1.0 << "-1";
    QTest::newRow("an unsigned 32-bit count") << 4294967295.0 << "4294967295";
    QTest::newRow("a fraction") << 12.5 << "12.5";
    QTest::newRow("a long fraction") << 33.333333 << "33.33";
  }
  void markText() {
    QFETCH(double, value);
    QFETCH(QString, text);
    BarSeries s;
    QCOMPARE(s.MarkText(value), text);
  }

  // Clearing the formatter with an empty function restores the default text, so 4 goes from "4.0"
  // back to "4".
  void markFormatterIsUsed() {
    BarSeries s;
    s.SetMarkFormatter([](double v) { return QString::number(v, 'f', 1); });
    QCOMPARE(s.MarkText(4), QStringLiteral("4.0"));
    s.SetMarkFormatter({});
    QCOMPARE(s.MarkText(4), QStringLiteral("4"));
  }

  // Combine and Split: the lower series moves to the upper chart and back.
  void combineAndSplit() {
    // upper starts with a maximum of 10 and lower with 3; after the move, a new point of 20 in s2
    // must raise upper's axis.
    Chart upper, lower;
    BarSeries s1, s2;
    s1.Add(10, int64_t{0}, kBgrBlue);
    s2.Add(3, int64_t{0}, kBgrRed);
    s2.Add(1, int64_t{1}, kBgrGreen);
    upper.AddSeries(&s1);
    lower.AddSeries(&s2);
    QCOMPARE(upper.LeftAxis().Maximum(), 10.0);
    QCOMPARE(lower.LeftAxis().Maximum(), 3.0);

    // Combine.
    QVERIFY(lower.RemoveSeries(&s2));
    upper.AddSeries(&s2);
    QCOMPARE(upper.SeriesCount(), 2);
    QCOMPARE(lower.SeriesCount(), 0);
    QCOMPARE(s2.ParentChart(), &upper);
    QCOMPARE(s2.ColorAt(0), kBgrRed);
    QCOMPARE(s2.ColorAt(1), kBgrGreen);
    s2.Add(20, int64_t{2}, kBgrRed);
    QCOMPARE(upper.LeftAxis().Maximum(), 20.0);

    // Split.
    QVERIFY(upper.RemoveSeries(&s2));
    // A second remove of the same series fails because it is no longer in the chart.
    QVERIFY(!upper.RemoveSeries(&s2));
    lower.AddSeries(&s2);
    QCOMPARE(upper.SeriesCount(), 1);
    // Each chart's automatic maximum is recomputed from its own series after the split: 10 for
    // upper, 20 for lower.
    QCOMPARE(upper.LeftAxis().Maximum(), 10.0);
    QCOMPARE(lower.LeftAxis().Maximum(), 20.0);
    QCOMPARE(s2.Count(), 3);

    // Adding to another chart moves it; adding twice does nothing.
    upper.AddSeries(&s2);
    upper.AddSeries(&s2);
    QCOMPARE(upper.SeriesCount(), 2);
    QCOMPARE(lower.SeriesCount(), 0);
  }

  // Destroying either side detaches the other: the chart drops a destroyed series, and a series
  // outliving its chart has a null parent and still takes points.
  void lifetimes() {
    auto chartA = std::make_unique<Chart>();
    auto series = std::make_unique<BarSeries>();
    chartA->AddSeries(series.get());
    series.reset();  // a destroyed series leaves its chart
    QCOMPARE(chartA->SeriesCount(), 0);
    BarSeries kept;
    chartA->AddSeries(&kept);
    chartA.reset();  // a destroyed chart lets its series go
    QCOMPARE(kept.ParentChart(), nullptr);
    kept.Add(1, int64_t{0}, kBgrBlue);
  }

  // The automatic maximum follows the data, 0 when empty and then 123.9; a maximum set while
  // automatic is kept but shown only once automatic is off, and turning it back on restores 123.9.
  void automaticMaximumCanBeRead() {
    Chart c;
    BarSeries s;
    c.AddSeries(&s);
    QVERIFY(c.LeftAxis().AutomaticMaximum());
    QCOMPARE(c.LeftAxis().Maximum(), 0.0);
    s.Add(123.9, int64_t{0}, kBgrBlue);
    QCOMPARE(c.LeftAxis().Maximum(), 123.9);
    QCOMPARE(c.RightAxis().Maximum(), 123.9);  // series on both axes by default
    QVERIFY(c.LeftAxis().SetMaximum(300));
    QCOMPARE(c.LeftAxis().Maximum(), 123.9);  // still automatic
    c.LeftAxis().SetAutomaticMaximum(false);
    QCOMPARE(c.LeftAxis().Maximum(), 300.0);
    c.LeftAxis().SetAutomaticMaximum(true);
    QCOMPARE(c.LeftAxis().Maximum(), 123.9);
  }

  // With data 0, 40 and an error value, a manual maximum is refused when below the axis minimum: 0
  // on a linear axis, -5 when a negative error value lowers it, 0.1 on the logarithmic axis; NaN
  // and infinity are refused too.
  void maximumBelowMinimumIsRefused_data() {
    QTest::addColumn<bool>("logarithmic");
    QTest::addColumn<double>("errorValue");
    QTest::addColumn<double>("maximum");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("linear, 0 is the minimum") << false << 1.0 << 0.0 << true;
    QTest::newRow("linear, below 0") << false << 1.0 << -1.0 << false;
    QTest::newRow("linear, negative error value lowers the minimum") << false << -5.0 << -1.0
                                                                    << true;
    QTest::newRow("linear, below a negative minimum") << false << -5.0 << -6.0 << false;
    QTest::newRow("log, minimum 0.1 below the bar of 1") << true << 1.0 << 0.1 << true;
    QTest::newRow("log, below 0.1") << true << 1.0 << 0.05 << false;
    QTest::newRow("not a number") << false << 1.0 << std::nan("") << false;
    QTest::newRow("infinity") << false << 1.0 << HUGE_VAL << false;
  }
  void maximumBelowMinimumIsRefused() {
    QFETCH(bool, logarithmic);
    QFETCH(double, errorValue);
    QFETCH(double, maximum);
    QFETCH(bool, accepted);
    Chart c;
    BarSeries s;
    c.AddSeries(&s);
    s.Add(0, int64_t{0}, kBgrBlue);
    s.Add(40, int64_t{1}, kBgrBlue);
    s.Add(errorValue, int64_t{2}, kBgrGreen);
    c.LeftAxis().SetLogarithmic(logarithmic);
    c.LeftAxis().SetAutomaticMaximum(false);
    QVERIFY(c.LeftAxis().SetMaximum(300));
    QCOMPARE(c.LeftAxis().SetMaximum(maximum), accepted);
    // A refused value must leave the earlier maximum of 300 in place.
    QCOMPARE(c.LeftAxis().Maximum(), accepted ? maximum : 300.0);
  }

  // The expected minimum is the power of ten strictly below the smallest positive value: 5 and 4
  // give 1, 30 gives 10, and exactly 1 gives 0.1 so that bar keeps some height; only zeros give 1.
  void logMinimumAndZeros_data() {
    QTest::addColumn<QList<double>>("values");
    QTest::addColumn<double>("minimum");
    QTest::newRow("counts with zeros") << QList<double>{0, 0, 5, 300} << 1.0;
    QTest::newRow("a bar of 1 stays visible") << QList<double>{0, 1, 10} << 0.1;
    QTest::newRow("percentages") << QList<double>{0, 4.0, 12.5} << 1.0;
    QTest::newRow("only zeros") << QList<double>{0, 0} << 1.0;
    QTest::newRow("negative error values") << QList<double>{-1, 0, 30} << 10.0;
  }
  void logMinimumAndZeros() {
    QFETCH(QList<double>, values);
    QFETCH(double, minimum);
    Chart c;
    BarSeries s;
    c.AddSeries(&s);
    for (double v : values) s.Add(v, int64_t{0}, kBgrBlue);
    c.LeftAxis().SetLogarithmic(true);
    QCOMPARE(c.LeftAxis().Minimum(), minimum);
    double lo, hi;
    c.LeftAxis().DrawingRange(&lo, &hi);
    QVERIFY(hi > lo);
    // Maps the drawing range onto rows 210 (bottom) to 10 (top): no value may give NaN, zero and
    // negatives land on 210, and the top of the range on 10.
    const Scale scale{lo, hi, true, 10, 210};
    for (double v : values) {
      const double y = scale.Map(v);
      QVERIFY(!std::isnan(y));
      if (v <= 0) QCOMPARE(y, 210.0);  // zero and negative values at the bottom
    }
    QCOMPARE(scale.Map(hi), 10.0);
  }

  void logScaleIsEvenPerDecade() {
    // From 1 to 1000 over 300 rows each decade takes 100 rows; 0 and -3 clamp to the bottom row.
    const Scale scale{1, 1000, true, 0, 300};
    QCOMPARE(scale.Map(1), 300.0);
    QCOMPARE(scale.Map(10), 200.0);
    QCOMPARE(scale.Map(100), 100.0);
    QCOMPARE(scale.Map(1000), 0.0);
    QCOMPARE(scale.Map(0), 300.0);
    QCOMPARE(scale.Map(-3), 300.0);
  }

  // The bottom axis runs over point indexes, so ten points give a maximum of 9; a manual 100 shows
  // once automatic is off, and -1 is refused.
  void bottomAxisCountsPoints() {
    Chart c;
    LineSeries s;
    c.AddSeries(&s);
    for (int i = 0; i < 10; ++i) s.Add(i, int64_t{i}, kBgrRed);
    QCOMPARE(c.BottomAxis().Maximum(), 9.0);
    QVERIFY(c.BottomAxis().SetMaximum(100));
    c.BottomAxis().SetAutomatic(false);
    QCOMPARE(c.BottomAxis().Maximum(), 100.0);
    QVERIFY(!c.BottomAxis().SetMaximum(-1));
    QCOMPARE(c.BottomAxis().Maximum(), 100.0);
  }

  void titleLines() {
    Chart c;
    c.SetTitle({QStringLiteral("PI"), QStringLiteral("DVD+R")});
    QCOMPARE(c.Title(), (QStringList{QStringLiteral("PI"), QStringLiteral("DVD+R")}));
  }

  // The block summaries give the same per-colour extremes as reading every point,
  // for ranges that start and end anywhere, also with more colours than a block
  // summary holds, after deletes and after the tagged points were restyled.
  void blockSummariesMatchThePoints() {
    // A fixed seed keeps every run identical.
    std::mt19937 rng(7);
    BarSeries s;
    const int n = 20000;
    for (int i = 0; i < n; ++i) {
      // Mostly one colour; a stretch with six colours overflows the summaries. The
      // green points (error bars) carry tag 1.
      const bool many = i > 5000 && i < 6000;
      // Points 5001 to 5999 take raw colours 0 to 5, six in all; elsewhere about one point in
      // fifty is green.
      const Bgr color = many ? static_cast<Bgr>(rng() % 6) : (rng() % 50 == 0 ? kBgrGreen : kBgrBlue);
      // Values run from -10 to 989, mixing in negatives; green points get tag 1, all others tag 0.
      s.Add(static_cast<double>(static_cast<int>(rng() % 1000)) - 10, int64_t{i}, color,
            color == kBgrGreen ? 1 : 0);
    }
    for (int k = 0; k < 50; ++k) s.Delete(static_cast<int>(rng() % s.Count()));
    // Compares AggregateRange over [a, b) with merging each point one by one; every fourth trial
    // caps the range at 600 points so short ranges are tested too.
    auto expectSummariesMatch = [&] {
      Series::Aggregate agg, brute;
      agg.Prepare(s.PaletteSize());
      brute.Prepare(s.PaletteSize());
      for (int trial = 0; trial < 400; ++trial) {
        int a = static_cast<int>(rng() % s.Count());
        int b = static_cast<int>(rng() % s.Count());
        if (a > b) std::swap(a, b);
        if (trial % 4 == 0) b = std::min(s.Count(), a + static_cast<int>(rng() % 600));
        agg.Reset();
        brute.Reset();
        s.AggregateRange(a, b, &agg);
        for (int i = a; i < b; ++i) brute.Merge(s.ColorIndexAt(i), s.Value(i));
        // Both must have touched the same number of colours, with equal maximum and minimum for
        // each colour the point-by-point pass saw.
        QCOMPARE(agg.touched.size(), brute.touched.size());
        for (uint16_t c : brute.touched) {
          QVERIFY(agg.seen[c]);
          QCOMPARE(agg.max[c], brute.max[c]);
          QCOMPARE(agg.min[c], brute.min[c]);
        }
      }
    };
    expectSummariesMatch();
    // Restyling tag 1 to red with value 5000 changes points in place, so the summaries are checked
    // again and the cached maximum must become 5000.
    s.Restyle(1, kBgrRed, 5000.0);
    QCOMPARE(s.MaxValue(), 5000.0);
    expectSummariesMatch();
  }

  // Tags stay with their points through deletes; Restyle changes the colour (and the
  // value, when given) of the tagged points only, keeps their labels, brings the
  // cached figures up to date, and drops colours no point uses any more.
  void restyleChangesOnlyTaggedPoints() {
    BarSeries s;
    s.SetLabelFormatter(Hex);
    s.Add(5, int64_t{0x10}, kBgrBlue);
    s.Add(1, int64_t{0x20}, kBgrGreen, 1);
    s.Add(9, int64_t{0x30}, kBgrBlue);
    s.Add(1, int64_t{0x40}, kBgrGreen, 1);
    // Values 5, 1, 9, 1 with tag 1 on the greens; after deleting index 0 the tags read 1, 0, 1.
    QVERIFY(s.Delete(0));
    QCOMPARE(s.Tag(0), uint8_t{1});
    QCOMPARE(s.Tag(1), uint8_t{0});
    QCOMPARE(s.Tag(2), uint8_t{1});
    QCOMPARE(s.Tag(3), uint8_t{0});  // out of range

    // Only indexes 0 and 2 carry tag 1, so the blue 9 stays, the label "40h" stays, and 12 becomes
    // the maximum at index 0.
    s.Restyle(1, kBgrRed, 12.0);
    QCOMPARE(s.Value(0), 12.0);
    QCOMPARE(s.Value(1), 9.0);
    QCOMPARE(s.ColorAt(0), kBgrRed);
    QCOMPARE(s.ColorAt(1), kBgrBlue);
    QCOMPARE(s.Label(2), QStringLiteral("40h"));
    QCOMPARE(s.MaxValue(), 12.0);
    QCOMPARE(s.IndexOfMaxValue(), 0);
    // Restyling to -1 lowers the minimum to -1 and lets the maximum fall back to 9.
    s.Restyle(1, kBgrGreen, -1.0);  // a negative error value
    QCOMPARE(s.MinValue(), -1.0);
    QCOMPARE(s.MaxValue(), 9.0);

    s.Restyle(0, kBgrBlack);  // colour only
    QCOMPARE(s.Value(1), 9.0);
    QCOMPARE(s.ColorAt(1), kBgrBlack);
    // Recolouring the tag-0 point through 299 colours must not grow the palette: each unused
    // colour is dropped, leaving green and 299.
    for (Bgr c = 1; c < 300; ++c) s.Restyle(0, c);
    QCOMPARE(s.PaletteSize(), 2);  // green and the last colour
    s.Restyle(7, kBgrWhite);       // no point carries tag 7
    QCOMPARE(s.PaletteSize(), 2);
    s.Clear();
    s.Add(3, int64_t{0}, kBgrBlue);
    QCOMPARE(s.Tag(0), uint8_t{0});
  }

  // A live scan adds points one at a time; the chart repaints at most once a frame.
  void appendsRepaintAtScreenRate() {
    // The chart is shown and given time for its first paint before counting starts.
    Chart c;
    c.resize(300, 150);
    c.show();
    QVERIFY(QTest::qWaitForWindowExposed(&c));
    QTest::qWait(50);
    int paints = 0;
    // Counts paint events reaching the chart; returning false lets each paint go through.
    struct Counter : QObject {
      int* n;
      explicit Counter(int* p) : n(p) {}
      bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++*n;
        return false;
      }
    } counter(&paints);
    c.installEventFilter(&counter);
    BarSeries s;
    c.AddSeries(&s);
    // Paints caused by adding the series are processed first and the count reset, so only paints
    // from the appends are counted.
    QCoreApplication::processEvents();
    paints = 0;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 10000; ++i) {
      s.Add(i % 17, int64_t{i}, kBgrBlue);
      // Events are processed every 100 appends, giving the chart chances to repaint mid-scan.
      if (i % 100 == 0) QCoreApplication::processEvents();
    }
    QTRY_VERIFY_WITH_TIMEOUT(paints >= 1, 2000);  // the last points do get painted
    // Three more intervals let any pending repaint arrive before counting.
    QTest::qWait(3 * Chart::kRepaintIntervalMs);
    // 10,000 changes, but no more repaints than frames.
    const int frames = static_cast<int>(clock.elapsed() / Chart::kRepaintIntervalMs) + 1;
    QVERIFY2(paints <= frames,
             qPrintable(QStringLiteral("%1 paints in %2 frames").arg(paints).arg(frames)));
    c.removeEventFilter(&counter);
  }

  void rightClickSignal() {
    Chart c;
    QSignalSpy spy(&c, &Chart::RightClicked);
    // The event carries the local point (10, 10) and the global point (110, 210); the signal must
    // send the global one, once.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 10), QPoint(110, 210));
    QCoreApplication::sendEvent(&c, &event);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toPoint(), QPoint(110, 210));
  }
};

// Generates main, which runs every test slot of ChartModelTest.
QTEST_MAIN(ChartModelTest)
#include "ChartModelTest.moc"
