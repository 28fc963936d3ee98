// The axes of the chart control.
//
// A chart has a left and a right value axis and a bottom and a top axis. The value
// axes are linear or logarithmic and have an automatic or a fixed maximum; their
// minimum is always worked out from the data. The bottom axis spans the points
// (automatic) or counts points up to a fixed maximum (the performance chart). The
// top axis is a line with ticks under the bottom axis's ticks, shown on request.
#pragma once

namespace chart {

class Chart;

// A value range mapped onto pixel rows: lo to the row boundary `bottom`, hi to
// `top` (bottom > top). Logarithmic scales map log10 of the value; values at or
// below lo (zero and negative values included) map to `bottom`, never to NaN.
struct Scale {
  double lo = 0;
  double hi = 1;
  bool log = false;
  double top = 0;
  double bottom = 1;
  // Row coordinate (not rounded) of a value, clamped into [top - 1, bottom + 1].
  double Map(double value) const;
};

class ValueAxis {
 public:
  enum class Side { kLeft, kRight };

  ValueAxis(const ValueAxis&) = delete;
  ValueAxis& operator=(const ValueAxis&) = delete;

  Side GetSide() const { return side_; }

  bool Logarithmic() const { return logarithmic_; }
  void SetLogarithmic(bool on);

  bool AutomaticMaximum() const { return automaticMaximum_; }
  void SetAutomaticMaximum(bool on);

  // The current maximum: while the maximum is automatic, the largest value of the
  // series drawn against this axis (at least 0 on a linear axis); otherwise the
  // fixed one.
  double Maximum() const;
  // The current minimum, always automatic. Linear: the smallest value of the
  // series, at most 0. Logarithmic: the largest power of ten below the smallest
  // value above zero (1 when there is none), so that the shortest bar still shows.
  double Minimum() const;
  // Sets the fixed maximum (used while AutomaticMaximum() is off; the automatic
  // switch is not touched). Refused, changing nothing, when value is below
  // Minimum() or not a finite number: returns false then, so that the caller's
  // remaining steps don't run.
  [[nodiscard]] bool SetMaximum(double value);
  // The fixed maximum, whether or not it is in use.
  double FixedMaximum() const { return fixedMaximum_; }

  // A hidden axis draws nothing but still scales its series. The right axis is
  // drawn only when a series uses it.
  bool Visible() const { return visible_; }
  void SetVisible(bool on);

  // The range the painter uses: Minimum() to Maximum(), widened so that it is
  // never empty.
  void DrawingRange(double* lo, double* hi) const;

 private:
  friend class Chart;
  ValueAxis(Chart* chart, Side side) : chart_(chart), side_(side) {}
  // Data figures of the visible series on this axis; false when they have no points.
  bool DataRange(double* min, double* max, double* minPositive) const;

  Chart* chart_;
  Side side_;
  bool logarithmic_ = false;
  bool automaticMaximum_ = true;
  bool visible_ = true;
  double fixedMaximum_ = 0;
};

class HorizontalAxis {
 public:
  enum class Side { kBottom, kTop };
  // What the labels of the bottom axis say: the labels of the first series' points
  // (thinned to what fits; none where there is no point yet), or the point numbers.
  enum class LabelStyle { kPointLabels, kNumbers };

  HorizontalAxis(const HorizontalAxis&) = delete;
  HorizontalAxis& operator=(const HorizontalAxis&) = delete;

  Side GetSide() const { return side_; }

  bool Visible() const { return visible_; }
  void SetVisible(bool on);

  // Automatic: the axis spans the points of the longest series. Fixed: it spans
  // point numbers 0 to Maximum(), whatever the series hold.
  bool Automatic() const { return automatic_; }
  void SetAutomatic(bool on);
  // The current maximum in point numbers (automatic: the last point's number).
  double Maximum() const;
  // Sets the fixed maximum. Refused (false, nothing changed) below 0 or not finite.
  [[nodiscard]] bool SetMaximum(double value);

  LabelStyle GetLabelStyle() const { return labelStyle_; }
  void SetLabelStyle(LabelStyle style);

 private:
  friend class Chart;
  HorizontalAxis(Chart* chart, Side side, bool visible)
      : chart_(chart), side_(side), visible_(visible) {}

  Chart* chart_;
  Side side_;
  bool visible_;
  bool automatic_ = true;
  double fixedMaximum_ = 100;
  LabelStyle labelStyle_ = LabelStyle::kPointLabels;
};

}  // namespace chart
