#include "mainwindow/chart/Chart.h"

#include <algorithm>
#include <cmath>

#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>

namespace chart {

namespace {

constexpr int kMargin = 4;
constexpr int kTick = 4;
constexpr Bgr kGridColor = 0xE6E6E6;
constexpr Bgr kFrameColor = 0xA0A0A0;
constexpr Bgr kAxisColor = 0x404040;
constexpr Bgr kTitleColor = 0x800000;     // navy
constexpr Bgr kMarkBackColor = 0xE1FFFF;  // pale yellow, like a hint
constexpr Bgr kMarkFrameColor = 0x808080;

// The smallest of 1, 2 and 5 times a power of ten that is at least raw.
double NiceStep(double raw) {
  if (!(raw > 0) || !std::isfinite(raw)) return 1;
  const double p = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0, 10.0}) {
    if (m * p >= raw * (1 - 1e-9)) return m * p;
  }
  return 10 * p;
}

QString TickText(double v, int decimals) {
  if (std::fabs(v) < 1e-12) v = 0;
  return QString::number(v, 'f', decimals);
}

struct Tick {
  double value;
  QString text;
};

// Ticks of a value axis between lo and hi for a plot of the given height.
std::vector<Tick> ValueTicks(double lo, double hi, bool log, int height, int fontHeight) {
  std::vector<Tick> ticks;
  const int wanted = std::max(2, height / std::max(1, fontHeight * 2));
  if (log) {
    const int first = static_cast<int>(std::ceil(std::log10(lo) - 1e-9));
    const int last = static_cast<int>(std::floor(std::log10(hi) + 1e-9));
    const int decades = last - first + 1;
    std::vector<double> mult{1};
    if (decades * 3 <= wanted) mult = {1, 2, 5};
    const int every = std::max(1, (decades + wanted - 1) / wanted);
    for (int e = first; e <= last + 1; ++e) {
      if ((e - first) % every != 0) continue;
      for (double m : mult) {
        const double v = m * std::pow(10.0, e);
        if (v < lo * (1 - 1e-9) || v > hi * (1 + 1e-9)) continue;
        const int decimals = e < 0 ? -e : 0;
        ticks.push_back({v, TickText(v, decimals)});
      }
    }
    return ticks;
  }
  const double step = NiceStep((hi - lo) / wanted);
  const int decimals = step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
  for (double k = std::ceil(lo / step - 1e-9); k * step <= hi + step * 1e-9 && ticks.size() < 1000;
       k += 1) {
    ticks.push_back({k * step, TickText(k * step, decimals)});
  }
  return ticks;
}

QColor Qc(Bgr c) { return ColorFromBgr(c); }

}  // namespace

// --- Geometry -----------------------------------------------------------------------

double ChartGeometry::XOf(double index) const {
  return plot.left() + (index - xMin) / (xMax - xMin) * plot.width();
}

int ChartGeometry::RowOf(double value, ValueAxis::Side side) const {
  const Scale& s = side == ValueAxis::Side::kLeft ? left : right;
  return static_cast<int>(std::lround(s.Map(value)));
}

struct Chart::Layout {
  ChartGeometry g;
  // The visible series with the most points: the bottom axis counts its points and
  // shows its labels. A series of fewer points whose keys are ordered, as the reference's
  // are, stands by its keys among the reference's points (see KeyPlacement).
  const Series* reference = nullptr;
  bool rightVisible = false;
  std::vector<Tick> leftTicks;
  std::vector<Tick> rightTicks;
  std::vector<Tick> bottomTicks;  // value = point number; text may be empty
  int titleTop = 0;
};

bool Chart::RightAxisInUse() const {
  if (!right_.Visible()) return false;
  return std::any_of(series_.begin(), series_.end(), [](const Series* s) {
    return s->Visible() && s->GetVerticalAxis() != VerticalAxis::kLeft;
  });
}

bool Chart::AnyMarks() const {
  return std::any_of(series_.begin(), series_.end(),
                     [](const Series* s) { return s->Visible() && s->MarksVisible(); });
}

Chart::Layout Chart::MakeLayout(const QRect& rect) const {
  Layout L;
  const QFontMetrics fm(font());
  const int fh = fm.height();

  // Rows: title, top axis, plot, bottom labels.
  int top = rect.top() + kMargin;
  L.titleTop = top;
  if (!title_.isEmpty()) top += title_.size() * fh + 2;
  top += top_.Visible() ? kTick + 2 : fh / 2;
  int bottom = rect.bottom() - kMargin;
  if (bottom_.Visible()) bottom -= kTick + fh;
  const int valueTop = top + (AnyMarks() ? fh + 8 : 0);

  // Value axes and their label widths.
  auto makeScale = [&](const ValueAxis& axis) {
    Scale s;
    axis.DrawingRange(&s.lo, &s.hi);
    s.log = axis.Logarithmic();
    s.top = valueTop;
    s.bottom = bottom + 1;
    return s;
  };
  L.g.left = makeScale(left_);
  L.g.right = makeScale(right_);
  L.rightVisible = RightAxisInUse();
  const int valueHeight = std::max(1, bottom + 1 - valueTop);
  auto labelWidth = [&](const std::vector<Tick>& ticks) {
    int w = 0;
    for (const Tick& t : ticks) w = std::max(w, fm.horizontalAdvance(t.text));
    return w;
  };
  int leftWidth = 0;
  if (left_.Visible()) {
    L.leftTicks = ValueTicks(L.g.left.lo, L.g.left.hi, L.g.left.log, valueHeight, fh);
    leftWidth = labelWidth(L.leftTicks) + kTick + 3;
  }
  int rightWidth = fm.horizontalAdvance(QStringLiteral("00:00:00")) / 2;  // room for the last label
  if (L.rightVisible) {
    L.rightTicks = ValueTicks(L.g.right.lo, L.g.right.hi, L.g.right.log, valueHeight, fh);
    rightWidth = std::max(rightWidth, labelWidth(L.rightTicks) + kTick + 3);
  }
  const int left = rect.left() + kMargin + leftWidth;
  const int right = rect.right() - kMargin - rightWidth;
  L.g.plot = QRect(QPoint(left, top), QPoint(std::max(left, right), std::max(top, bottom)));

  // Bottom axis range in point numbers of the reference series.
  int n = 0;
  bool bars = false;
  for (const Series* s : series_) {
    if (!s->Visible()) continue;
    bars = bars || s->GetKind() == Series::Kind::kBar;
    if (s->Count() > n) {
      n = s->Count();
      L.reference = s;
    }
  }
  const Series* labelSource = L.reference;
  if (!bottom_.Automatic()) {
    L.g.xMin = 0;
    L.g.xMax = std::max(bottom_.Maximum(), 1e-9);
  } else if (bars) {
    L.g.xMin = -0.5;
    L.g.xMax = std::max(n, 1) - 0.5;
  } else {
    L.g.xMin = 0;
    L.g.xMax = std::max(n - 1, 1);
  }

  // Bottom ticks: as many labels as fit, at a round step of points.
  if (bottom_.Visible() || top_.Visible()) {
    const bool numbers = bottom_.GetLabelStyle() == HorizontalAxis::LabelStyle::kNumbers;
    auto labelOf = [&](long long i) -> QString {
      if (numbers) return QString::number(i);
      if (labelSource != nullptr && i >= 0 && i < labelSource->Count()) {
        return labelSource->Label(static_cast<int>(i));
      }
      return QString();
    };
    const long long lastIndex = static_cast<long long>(std::floor(L.g.xMax));
    int sample = std::max(fm.horizontalAdvance(labelOf(0)),
                          fm.horizontalAdvance(labelOf(std::max(0LL, std::min<long long>(
                              lastIndex, labelSource ? labelSource->Count() - 1 : lastIndex)))));
    sample = std::max(sample, fm.horizontalAdvance(QStringLiteral("0000")));
    const int fit = std::max(1, L.g.plot.width() / (sample + 16));
    const double step = std::max(1.0, NiceStep((L.g.xMax - L.g.xMin) / fit));
    for (double k = std::ceil(std::max(L.g.xMin, 0.0) / step - 1e-9);
         k * step <= L.g.xMax && L.bottomTicks.size() < 1000; k += 1) {
      const long long i = static_cast<long long>(k * step);
      L.bottomTicks.push_back({static_cast<double>(i), labelOf(i)});
    }
  }
  return L;
}

ChartGeometry Chart::Geometry(const QRect& rect) const { return MakeLayout(rect).g; }

// --- Series painting ----------------------------------------------------------------

namespace {

// One drawn column (or one bar, when bars are wider than a pixel) and the value of
// its tallest bar, for the marks.
struct Column {
  int x;
  int width;
  double value;  // the tallest bar above the zero line, else the deepest below it
  bool flat = false;  // no bar leaves the zero line: no mark
};

// Paints the bars of one series column by column, batching the rectangles by colour.
class BarPainter {
 public:
  BarPainter(const Series& s, const Scale& scale, const QRect& plot)
      : s_(s), scale_(scale), plot_(plot), rects_(s.PaletteSize()) {
    agg_.Prepare(s.PaletteSize());
    base_ = scale.log ? scale.lo : std::clamp(0.0, scale.lo, scale.hi);
    baseRow_ = static_cast<int>(std::lround(scale.Map(base_)));
    baseRow_ = std::clamp(baseRow_, plot.top(), plot.bottom() + 1);
    order_.reserve(s.PaletteSize());
  }

  Series::Aggregate& agg() { return agg_; }
  std::vector<Column>& columns() { return columns_; }

  // Turns the aggregate of one column into visible segments, one per colour.
  void Emit(int x, int width) {
    if (agg_.touched.empty()) return;
    double topValue = 0;
    bool any = false;
    // Above the zero line: shortest first, each colour showing from its own top down
    // to the top of the next shorter one. This is the picture of the tallest drawn
    // first and each shorter one over it.
    order_.clear();
    for (uint16_t c : agg_.touched) {
      if (agg_.max[c] > base_) order_.push_back(c);
    }
    if (!order_.empty()) {
      std::sort(order_.begin(), order_.end(),
                [&](uint16_t a, uint16_t b) { return agg_.max[a] < agg_.max[b]; });
      int cur = baseRow_;
      for (uint16_t c : order_) {
        int top = std::min(static_cast<int>(std::lround(scale_.Map(agg_.max[c]))), baseRow_ - 1);
        top = std::max(top, plot_.top());
        if (top < cur) {
          rects_[c].emplace_back(x, top, width, cur - top);
          cur = top;
        }
      }
      topValue = agg_.max[order_.back()];
      any = true;
    }
    // Below it: closest to zero first.
    order_.clear();
    for (uint16_t c : agg_.touched) {
      if (agg_.min[c] < base_ && !scale_.log) order_.push_back(c);
    }
    if (!order_.empty()) {
      std::sort(order_.begin(), order_.end(),
                [&](uint16_t a, uint16_t b) { return agg_.min[a] > agg_.min[b]; });
      int cur = baseRow_;
      for (uint16_t c : order_) {
        int bottom =
            std::max(static_cast<int>(std::lround(scale_.Map(agg_.min[c]))), baseRow_ + 1);
        bottom = std::min(bottom, plot_.bottom() + 1);
        if (bottom > cur) {
          rects_[c].emplace_back(x, cur, width, bottom - cur);
          cur = bottom;
        }
      }
      if (!any) topValue = agg_.min[order_.back()];
      any = true;
    }
    // A column whose bars all lie on the zero line (or at the floor of a log axis)
    // has nothing to mark.
    columns_.push_back({x, width, topValue, !any});
  }

  void Flush(QPainter& p) {
    p.setPen(Qt::NoPen);
    for (int c = 0; c < static_cast<int>(rects_.size()); ++c) {
      if (rects_[c].empty()) continue;
      p.setBrush(Qc(s_.PaletteColor(c)));
      p.drawRects(rects_[c].data(), static_cast<int>(rects_[c].size()));
    }
  }

 private:
  const Series& s_;
  const Scale& scale_;
  QRect plot_;
  Series::Aggregate agg_;
  std::vector<std::vector<QRect>> rects_;
  std::vector<uint16_t> order_;
  std::vector<Column> columns_;
  double base_;
  int baseRow_;
};

// Where the points of a series stand when they are placed by their keys among the points
// of the chart's reference series: combined series of one disc, scanned with different
// sums (PI over 8 ECC blocks, PIF over 1), share one LBA axis. A key stands where the
// reference has it, and between two of its points where it has not. The reference holds
// two points or more, its keys ordered.
class KeyPlacement {
 public:
  explicit KeyPlacement(const Series& reference) : ref_(reference), n_(reference.Count()) {}

  // The reference's point number (fractional) of a key.
  double PositionOf(int64_t key) const {
    int lo = 0, hi = n_;
    while (lo < hi) {
      const int mid = lo + (hi - lo) / 2;
      if (ref_.Key(mid) < key) lo = mid + 1; else hi = mid;
    }
    if (lo < n_ && ref_.Key(lo) == key) return lo;
    if (lo == 0) return -static_cast<double>(ref_.Key(0) - key) / Step(0);
    if (lo == n_) return (n_ - 1) + static_cast<double>(key - ref_.Key(n_ - 1)) / Step(n_ - 2);
    return (lo - 1) + static_cast<double>(key - ref_.Key(lo - 1)) /
                          static_cast<double>(ref_.Key(lo) - ref_.Key(lo - 1));
  }

  // The key at a (fractional) point number of the reference.
  double KeyAt(double x) const {
    if (x <= 0) return ref_.Key(0) + x * Step(0);
    if (x >= n_ - 1) return ref_.Key(n_ - 1) + (x - (n_ - 1)) * Step(n_ - 2);
    const int i = static_cast<int>(std::floor(x));
    return ref_.Key(i) + (x - i) * static_cast<double>(ref_.Key(i + 1) - ref_.Key(i));
  }

 private:
  // The keys from point i to the next, at least 1.
  double Step(int i) const {
    return static_cast<double>(std::max<int64_t>(1, ref_.Key(i + 1) - ref_.Key(i)));
  }

  const Series& ref_;
  int n_;
};

// The first point of a series with ordered keys whose key is at least k; Count() when none.
int FirstAtOrAfter(const Series& s, double k) {
  int lo = 0, hi = s.Count();
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    if (static_cast<double>(s.Key(mid)) < k - 1e-9) lo = mid + 1; else hi = mid;
  }
  return lo;
}

// Draws point i's bar over the columns [xa, xb), cut to the plot; at least a pixel wide,
// and narrowed by a gap once it is wide.
void EmitPointBar(BarPainter& bars, const Series& s, const ChartGeometry& g, int i, int xa, int xb) {
  xa = std::max(xa, g.plot.left());
  xb = std::min(xb, g.plot.right() + 1);
  int width = std::max(1, xb - xa);
  if (width >= 4) {
    const int gap = std::max(1, width / 4);
    xa += gap / 2 + (gap & 1);
    width -= gap;
  }
  if (xa > g.plot.right()) return;
  bars.agg().Reset();
  s.AggregateRange(i, i + 1, &bars.agg());
  bars.Emit(xa, width);
}

// Paints the bars of a series placed by its keys among the reference's points.
void PaintBarsByKey(BarPainter& bars, const Series& s, const ChartGeometry& g,
                    const KeyPlacement& place) {
  const int n = s.Count();
  const int w = g.plot.width();
  const double perColumn = (g.xMax - g.xMin) / w;
  if (n > w) {
    // More points than columns: the points whose keys fall into each column.
    int first = FirstAtOrAfter(s, place.KeyAt(g.xMin));
    for (int c = 0; c < w && first < n; ++c) {
      const int next = FirstAtOrAfter(s, place.KeyAt(g.xMin + (c + 1) * perColumn));
      if (next > first) {
        bars.agg().Reset();
        s.AggregateRange(first, next, &bars.agg());
        bars.Emit(g.plot.left() + c, 1);
      }
      first = next;
    }
    return;
  }
  // Each bar reaches halfway to its neighbours.
  std::vector<double> at(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) at[static_cast<size_t>(i)] = place.PositionOf(s.Key(i));
  auto edge = [&at, n](int i) {  // between point i - 1 and point i
    if (n == 1) return at[0] + (i == 0 ? -0.5 : 0.5);
    if (i == 0) return at[0] - (at[1] - at[0]) / 2;
    if (i == n) return at[n - 1] + (at[n - 1] - at[n - 2]) / 2;
    return (at[i - 1] + at[i]) / 2;
  };
  for (int i = 0; i < n; ++i) {
    const int xa = static_cast<int>(std::floor(g.XOf(edge(i))));
    const int xb = static_cast<int>(std::floor(g.XOf(edge(i + 1))));
    if (xb < g.plot.left()) continue;
    EmitPointBar(bars, s, g, i, xa, xb);
  }
}

// Point numbers [first(c), first(c + 1)) fall into pixel column c.
struct ColumnMap {
  double xMin;
  double perColumn;
  int count;
  int First(int c) const {
    const double v = std::ceil(xMin + c * perColumn - 1e-9);
    return static_cast<int>(std::clamp(v, 0.0, static_cast<double>(count)));
  }
};

// placeBy: the reference series when the bars stand by their keys; null when by their
// point numbers.
void PaintBars(QPainter& p, const Series& s, const ChartGeometry& g, const Scale& scale,
               const Series* placeBy, std::vector<Column>* marks) {
  const int n = s.Count();
  const int w = g.plot.width();
  if (n == 0 || w <= 0) return;
  BarPainter bars(s, scale, g.plot);
  const double perColumn = (g.xMax - g.xMin) / w;
  if (placeBy != nullptr) {
    PaintBarsByKey(bars, s, g, KeyPlacement(*placeBy));
  } else if (perColumn > 1.0) {
    // More points than columns: one column at a time.
    const ColumnMap map{g.xMin, perColumn, n};
    int first = map.First(0);
    for (int c = 0; c < w && first < n; ++c) {
      const int next = map.First(c + 1);
      if (next > first) {
        bars.agg().Reset();
        s.AggregateRange(first, next, &bars.agg());
        bars.Emit(g.plot.left() + c, 1);
      }
      first = next;
    }
  } else {
    // Bars at least a pixel wide: one bar at a time, with a gap once they are wide.
    const int firstIndex = std::max(0, static_cast<int>(std::ceil(g.xMin - 0.5)));
    const int lastIndex = std::min(n - 1, static_cast<int>(std::floor(g.xMax + 0.5)));
    for (int i = firstIndex; i <= lastIndex; ++i) {
      EmitPointBar(bars, s, g, i, static_cast<int>(std::floor(g.XOf(i - 0.5))),
                   static_cast<int>(std::floor(g.XOf(i + 0.5))));
    }
  }
  bars.Flush(p);
  if (marks != nullptr) *marks = std::move(bars.columns());
}

void PaintLine(QPainter& p, const Series& s, const ChartGeometry& g, const Scale& scale,
               std::vector<Column>* marks) {
  const int n = s.Count();
  const int w = g.plot.width();
  if (n == 0 || w <= 0) return;
  const double perColumn = (g.xMax - g.xMin) / w;
  std::vector<Column> columns;
  p.setBrush(Qt::NoBrush);
  if (perColumn > 2.0) {
    // Dense: per column the first, lowest, highest and last point.
    Series::Aggregate agg;
    agg.Prepare(s.PaletteSize());
    const ColumnMap map{g.xMin, perColumn, n};
    QPolygon line;
    line.reserve(4 * w);
    auto row = [&](double v) { return static_cast<int>(std::lround(scale.Map(v))); };
    int first = map.First(0);
    for (int c = 0; c < w && first < n; ++c) {
      const int next = map.First(c + 1);
      if (next > first) {
        agg.Reset();
        s.AggregateRange(first, next, &agg);
        double lo = agg.min[agg.touched[0]];
        double hi = agg.max[agg.touched[0]];
        for (uint16_t k : agg.touched) {
          lo = std::min(lo, agg.min[k]);
          hi = std::max(hi, agg.max[k]);
        }
        const int x = g.plot.left() + c;
        line << QPoint(x, row(s.Value(first))) << QPoint(x, row(lo)) << QPoint(x, row(hi))
             << QPoint(x, row(s.Value(next - 1)));
        columns.push_back({g.plot.left() + c, 1, hi, false});
      }
      first = next;
    }
    p.setPen(QPen(Qc(s.ColorAt(n - 1)), 1));
    p.drawPolyline(line);
  } else {
    // Sparse: through every point; a segment takes its end point's colour.
    const int firstIndex = std::max(0, static_cast<int>(std::floor(g.xMin)));
    const int lastIndex = std::min(n - 1, static_cast<int>(std::ceil(g.xMax)));
    QPolygon run;
    Bgr runColor = s.ColorAt(firstIndex);
    for (int i = firstIndex; i <= lastIndex; ++i) {
      // Whole pixels, so that a point lies on the row a bar of its value would reach.
      const QPoint pt(static_cast<int>(std::floor(g.XOf(i))),
                      static_cast<int>(std::lround(scale.Map(s.Value(i)))));
      const Bgr c = s.ColorAt(i);
      if (c != runColor && !run.isEmpty()) {
        const QPoint last = run.back();
        p.setPen(QPen(Qc(runColor), 1));
        p.drawPolyline(run);
        run.clear();
        run << last;
        runColor = c;
      }
      run << pt;
      columns.push_back({pt.x(), 1, s.Value(i), false});
    }
    p.setPen(QPen(Qc(runColor), 1));
    if (run.size() == 1) {
      p.drawPoint(run[0]);
    } else {
      p.drawPolyline(run);
    }
  }
  if (marks != nullptr) *marks = std::move(columns);
}

// Value marks, thinned like the bars: the plot is cut into slots as wide as a mark,
// each slot offers the mark of its tallest bar, and the marks are placed tallest
// first wherever they do not cover one already placed.
void PaintMarks(QPainter& p, const Series& s, const ChartGeometry& g, const Scale& scale,
                const std::vector<Column>& columns) {
  if (columns.empty()) return;
  const QFontMetrics fm(p.font());
  const int slot = std::max(fm.horizontalAdvance(s.MarkText(s.MaxValue())),
                            fm.horizontalAdvance(s.MarkText(s.MinValue()))) + 8;
  const int slotCount = std::max(1, g.plot.width() / slot + 1);
  std::vector<int> best(slotCount, -1);
  for (int k = 0; k < static_cast<int>(columns.size()); ++k) {
    const Column& c = columns[k];
    if (c.flat) continue;
    const int i = std::clamp((c.x + c.width / 2 - g.plot.left()) / slot, 0, slotCount - 1);
    if (best[i] < 0 || std::fabs(c.value) > std::fabs(columns[best[i]].value)) best[i] = k;
  }
  std::vector<int> order;
  for (int k : best) {
    if (k >= 0) order.push_back(k);
  }
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    return std::fabs(columns[a].value) > std::fabs(columns[b].value);
  });
  const double base = scale.log ? scale.lo : std::clamp(0.0, scale.lo, scale.hi);
  std::vector<QRect> placed;
  placed.reserve(order.size());
  for (int k : order) {
    const Column& c = columns[k];
    const QString text = s.MarkText(c.value);
    const int tw = fm.horizontalAdvance(text) + 4;
    const int th = fm.height();
    const int cx = c.x + c.width / 2;
    const int row = static_cast<int>(std::lround(scale.Map(c.value)));
    const bool below = c.value < base && !scale.log;
    QRect box(cx - tw / 2, below ? row + 5 : row - 5 - th, tw, th);
    if (box.left() < g.plot.left()) box.moveLeft(g.plot.left());
    if (box.right() > g.plot.right()) box.moveRight(g.plot.right());
    if (box.top() < g.plot.top()) box.moveTop(g.plot.top());
    if (box.bottom() > g.plot.bottom()) box.moveBottom(g.plot.bottom());
    const QRect margin = box.adjusted(-2, -1, 2, 1);
    if (std::any_of(placed.begin(), placed.end(),
                    [&](const QRect& r) { return r.intersects(margin); })) {
      continue;
    }
    placed.push_back(box);
    p.setPen(Qc(kMarkFrameColor));
    p.drawLine(cx, below ? row + 1 : row - 1, cx, below ? box.top() : box.bottom());
    p.setBrush(Qc(kMarkBackColor));
    p.drawRect(box.adjusted(0, 0, -1, -1));
    p.setPen(Qc(kBgrBlack));
    p.drawText(box, Qt::AlignCenter, text);
  }
}

}  // namespace

// --- The whole chart ----------------------------------------------------------------

void Chart::PaintTo(QPainter& p, const QRect& rect) const {
  const Layout L = MakeLayout(rect);
  const ChartGeometry& g = L.g;
  const QRect& plot = g.plot;
  const QFontMetrics fm(font());

  p.save();
  p.setClipRect(rect);
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setFont(font());
  p.fillRect(rect, Qc(panelColor_));
  p.fillRect(plot, Qc(plotColor_));

  // Grid.
  p.setPen(Qc(kGridColor));
  for (const Tick& t : L.leftTicks) {
    const int y = g.RowOf(t.value);
    if (y > plot.top() && y <= plot.bottom()) p.drawLine(plot.left(), y, plot.right(), y);
  }
  for (const Tick& t : L.bottomTicks) {
    const int x = static_cast<int>(std::floor(g.XOf(t.value)));
    if (x > plot.left() && x < plot.right()) p.drawLine(x, plot.top(), x, plot.bottom());
  }

  // Series, in the order they were added; later ones over earlier ones.
  std::vector<std::vector<Column>> markColumns(series_.size());
  p.save();
  p.setClipRect(plot);
  for (size_t k = 0; k < series_.size(); ++k) {
    const Series& s = *series_[k];
    if (!s.Visible()) continue;
    const Scale& scale = s.GetVerticalAxis() == VerticalAxis::kRight ? g.right : g.left;
    std::vector<Column>* marks = s.MarksVisible() ? &markColumns[k] : nullptr;
    if (s.GetKind() == Series::Kind::kBar) {
      // A series whose points are not one to one with the reference's stands by its keys.
      const Series* ref = L.reference;
      const bool byKey = ref != nullptr && &s != ref && s.Count() != ref->Count() &&
                         ref->Count() >= 2 && s.KeysOrdered() && ref->KeysOrdered();
      PaintBars(p, s, g, scale, byKey ? ref : nullptr, marks);
    } else {
      PaintLine(p, s, g, scale, marks);
    }
  }
  p.restore();

  // Frame and axis lines.
  p.setPen(Qc(kFrameColor));
  p.setBrush(Qt::NoBrush);
  p.drawRect(plot.adjusted(-1, -1, 0, 0));
  p.setPen(Qc(kAxisColor));
  const int axisLeft = plot.left() - 1;
  const int axisRight = plot.right() + 1;
  const int axisBottom = plot.bottom() + 1;
  const int axisTop = plot.top() - 1;
  if (left_.Visible()) p.drawLine(axisLeft, axisTop, axisLeft, axisBottom);
  if (L.rightVisible) p.drawLine(axisRight, axisTop, axisRight, axisBottom);
  if (bottom_.Visible()) p.drawLine(axisLeft, axisBottom, axisRight, axisBottom);
  if (top_.Visible()) p.drawLine(axisLeft, axisTop, axisRight, axisTop);

  // Value axis labels.
  const int fh = fm.height();
  auto valueLabels = [&](const std::vector<Tick>& ticks, ValueAxis::Side side) {
    for (const Tick& t : ticks) {
      const int y = std::min(g.RowOf(t.value, side), plot.bottom() + 1);
      if (side == ValueAxis::Side::kLeft) {
        p.drawLine(axisLeft - kTick, y, axisLeft, y);
        p.drawText(QRect(rect.left(), y - fh / 2, axisLeft - kTick - 2 - rect.left(), fh),
                   Qt::AlignRight | Qt::AlignVCenter, t.text);
      } else {
        p.drawLine(axisRight, y, axisRight + kTick, y);
        p.drawText(QRect(axisRight + kTick + 2, y - fh / 2, rect.right() - axisRight, fh),
                   Qt::AlignLeft | Qt::AlignVCenter, t.text);
      }
    }
  };
  if (left_.Visible()) valueLabels(L.leftTicks, ValueAxis::Side::kLeft);
  if (L.rightVisible) valueLabels(L.rightTicks, ValueAxis::Side::kRight);

  // Bottom labels and top ticks.
  for (const Tick& t : L.bottomTicks) {
    const int x = static_cast<int>(std::floor(g.XOf(t.value)));
    if (x < plot.left() - 1 || x > plot.right() + 1) continue;
    if (top_.Visible()) p.drawLine(x, axisTop - kTick, x, axisTop);
    if (!bottom_.Visible()) continue;
    p.drawLine(x, axisBottom, x, axisBottom + kTick);
    if (t.text.isEmpty()) continue;
    const int tw = fm.horizontalAdvance(t.text);
    int left = x - tw / 2;
    left = std::clamp(left, rect.left(), std::max(rect.left(), rect.right() - tw));
    p.drawText(QRect(left, axisBottom + kTick, tw + 1, fh), Qt::AlignCenter, t.text);
  }

  // Marks over everything in the plot.
  p.save();
  p.setClipRect(plot);
  for (size_t k = 0; k < series_.size(); ++k) {
    const Series& s = *series_[k];
    if (!s.Visible() || !s.MarksVisible()) continue;
    const Scale& scale = s.GetVerticalAxis() == VerticalAxis::kRight ? g.right : g.left;
    PaintMarks(p, s, g, scale, markColumns[k]);
  }
  p.restore();

  // Title.
  if (!title_.isEmpty()) {
    QFont bold = font();
    bold.setBold(true);
    p.setFont(bold);
    p.setPen(Qc(kTitleColor));
    int y = L.titleTop;
    for (const QString& line : title_) {
      p.drawText(QRect(rect.left(), y, rect.width(), fh), Qt::AlignHCenter | Qt::AlignVCenter,
                 line);
      y += fh;
    }
  }
  p.restore();
}

QImage Chart::Render(const QSize& size) const {
  const QSize s = size.isEmpty() ? this->size() : size;
  QImage image(s, QImage::Format_RGB32);
  QPainter p(&image);
  PaintTo(p, QRect(QPoint(0, 0), s));
  return image;
}

// --- Widget ---------------------------------------------------------------------------

Chart::Chart(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  repaintTimer_.setSingleShot(true);
  repaintTimer_.setInterval(kRepaintIntervalMs);
  connect(&repaintTimer_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
}

Chart::~Chart() {
  for (Series* s : series_) s->chart_ = nullptr;
}

void Chart::AddSeries(Series* series) {
  if (series == nullptr || series->chart_ == this) return;
  if (series->chart_ != nullptr) series->chart_->RemoveSeries(series);
  series_.push_back(series);
  series->chart_ = this;
  update();
}

bool Chart::RemoveSeries(Series* series) {
  const auto it = std::find(series_.begin(), series_.end(), series);
  if (it == series_.end()) return false;
  series_.erase(it);
  series->chart_ = nullptr;
  update();
  return true;
}

void Chart::SetTitle(const QStringList& lines) {
  title_ = lines;
  update();
}

void Chart::SetPanelColor(Bgr color) {
  panelColor_ = color;
  update();
}

void Chart::SetPlotColor(Bgr color) {
  plotColor_ = color;
  update();
}

void Chart::SeriesChanged() {
  if (!repaintTimer_.isActive()) repaintTimer_.start();
}

void Chart::paintEvent(QPaintEvent*) {
  QPainter p(this);
  PaintTo(p, rect());
}

void Chart::contextMenuEvent(QContextMenuEvent* event) {
  emit RightClicked(event->globalPos());
  event->accept();
}

}  // namespace chart
