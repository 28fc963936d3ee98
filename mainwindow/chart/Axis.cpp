/*
 * Works out the chart's axis ranges from its series and maps values onto pixel rows. A value axis
 * scans the visible series drawn against its side (DataRange) for their smallest, largest and
 * smallest positive values, and Maximum, Minimum and DrawingRange derive its range from these on
 * every call, so nothing is cached. The bottom axis counts the points of the longest visible
 * series. Each setter stores its setting and asks the chart to repaint. Scale::Map then places a
 * value of the drawing range on a row, linearly or by log10.
 */
#include "mainwindow/chart/Axis.h"

#include <algorithm>
#include <cmath>

#include "mainwindow/chart/Chart.h"
#include "mainwindow/chart/Series.h"

namespace chart {

double Scale::Map(double value) const {
  double a = lo;
  double b = hi;
  double v = value;
  if (log) {
    // Written as a negated comparison so that NaN also falls to the bottom row.
    if (!(value > lo)) return bottom;  // zero, negative, NaN and the floor itself
    a = std::log10(lo);
    b = std::log10(hi);
    v = std::log10(value);
  }
  if (!(b > a)) return bottom;
  // Linear interpolation; with lo 0, hi 100, bottom 200 and top 0, value 25 gives 200 - 0.25 * 200
  // = 150.
  const double y = bottom - (v - a) / (b - a) * (bottom - top);
  // A value far outside the range stays one row beyond the plot's edge, so the painter's clip cuts
  // it instead of it becoming a huge coordinate.
  return std::clamp(y, top - 1.0, bottom + 1.0);
}

// --- ValueAxis ----------------------------------------------------------------------

namespace {

// The largest power of ten below v (> 0).
double PowerOfTenBelow(double v) {
  double p = std::pow(10.0, std::floor(std::log10(v)));
  // Strictly below: v = 100 gives p = 100, which is divided to 10; v = 0.03 gives 0.01.
  if (p >= v) p /= 10.0;
  while (p * 10.0 < v) p *= 10.0;  // guard against rounding of log10
  return p;
}

}  // namespace

bool ValueAxis::DataRange(double* min, double* max, double* minPositive) const {
  bool any = false;
  *min = *max = *minPositive = 0;
  for (const Series* s : chart_->SeriesList()) {
    if (!s->Visible() || s->Count() == 0) continue;
    const VerticalAxis va = s->GetVerticalAxis();
    const bool onThis = va == VerticalAxis::kBoth ||
                        (va == VerticalAxis::kLeft && side_ == Side::kLeft) ||
                        (va == VerticalAxis::kRight && side_ == Side::kRight);
    if (!onThis) continue;
    const double smax = s->MaxValue();
    const double smin = s->MinValue();
    const double spos = s->MinPositiveValue();
    // The first series seeds all three figures, even a smallest positive value of 0.
    if (!any) {
      *max = smax;
      *min = smin;
      *minPositive = spos;
      any = true;
    } else {
      *max = std::max(*max, smax);
      *min = std::min(*min, smin);
      // A 0 in minPositive means none found yet, so any positive value replaces it.
      if (spos > 0 && (*minPositive == 0 || spos < *minPositive)) *minPositive = spos;
    }
  }
  return any;
}

double ValueAxis::Maximum() const {
  if (!automaticMaximum_) return fixedMaximum_;
  double mn, mx, pos;
  DataRange(&mn, &mx, &pos);
  return logarithmic_ ? mx : std::max(mx, 0.0);
}

double ValueAxis::Minimum() const {
  double mn, mx, pos;
  DataRange(&mn, &mx, &pos);
  // A smallest positive value of 0.03 gives a minimum of 0.01.
  if (logarithmic_) return pos > 0 ? PowerOfTenBelow(pos) : 1.0;
  return std::min(mn, 0.0);
}

void ValueAxis::DrawingRange(double* lo, double* hi) const {
  *lo = Minimum();
  *hi = Maximum();
  if (logarithmic_) {
    // An empty range widens by one decade (log) or one unit (linear), so Map always sees hi above
    // lo.
    if (!(*hi > *lo)) *hi = *lo * 10.0;
  } else if (!(*hi > *lo)) {
    *hi = *lo + 1.0;
  }
}

bool ValueAxis::SetMaximum(double value) {
  if (!std::isfinite(value) || value < Minimum()) return false;
  fixedMaximum_ = value;
  chart_->update();
  return true;
}

void ValueAxis::SetLogarithmic(bool on) {
  logarithmic_ = on;
  chart_->update();
}

void ValueAxis::SetAutomaticMaximum(bool on) {
  automaticMaximum_ = on;
  chart_->update();
}

void ValueAxis::SetVisible(bool on) {
  visible_ = on;
  chart_->update();
}

// --- HorizontalAxis -----------------------------------------------------------------

void HorizontalAxis::SetVisible(bool on) {
  visible_ = on;
  chart_->update();
}

void HorizontalAxis::SetAutomatic(bool on) {
  automatic_ = on;
  chart_->update();
}

double HorizontalAxis::Maximum() const {
  if (!automatic_) return fixedMaximum_;
  int n = 0;
  for (const Series* s : chart_->SeriesList()) {
    if (s->Visible()) n = std::max(n, s->Count());
  }
  // Points are numbered from 0, so n points end at n - 1; no points gives 0.
  return std::max(n - 1, 0);
}

bool HorizontalAxis::SetMaximum(double value) {
  if (!std::isfinite(value) || value < 0) return false;
  fixedMaximum_ = value;
  chart_->update();
  return true;
}

void HorizontalAxis::SetLabelStyle(LabelStyle style) {
  labelStyle_ = style;
  chart_->update();
}

}  // namespace chart
