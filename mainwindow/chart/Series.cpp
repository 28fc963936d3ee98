/*
 * Keeps a chart series as parallel vectors (value, palette index, key, tag per point), with a
 * small colour palette, a summary per block of 256 points and cached extremes. Every point is
 * added through Append. Append maps the colour to a palette index, tracks whether keys stay
 * ordered, merges the point into the last block and widens the extremes. Restyle and Delete
 * rewrite points, rebuild blocks with RebuildFrom and mark the extremes stale, so the next read
 * runs RefreshExtremes. Each change ends in Changed, which bumps the revision and tells the
 * holding chart.
 */
#include "mainwindow/chart/Series.h"

#include <algorithm>
#include <cmath>

#include "mainwindow/chart/Chart.h"

namespace chart {

Series::Series(Kind kind) : kind_(kind) {}

Series::~Series() {
  if (chart_ != nullptr) chart_->RemoveSeries(this);
}

// --- Points -------------------------------------------------------------------------

void Series::Clear() {
  values_.clear();
  colorIndex_.clear();
  keys_.clear();
  tags_.clear();
  texts_.clear();
  palette_.clear();
  blocks_.clear();
  // An empty series counts as ordered, and its valid extremes are all 0, which is what MaxValue
  // and MinValue report for it.
  keysOrdered_ = true;
  extremesValid_ = true;
  max_ = min_ = minPositive_ = 0;
  Changed();
}

void Series::Reserve(int n) {
  if (n <= 0) return;
  values_.reserve(n);
  colorIndex_.reserve(n);
  keys_.reserve(n);
  tags_.reserve(n);
  // Block count rounds up: n = 600 gives (600 + 255) / 256 = 3 blocks.
  blocks_.reserve((n + kBlockSize - 1) / kBlockSize);
}

uint16_t Series::PaletteIndex(Bgr color) {
  // Only the low 24 bits count, so colours that differ only in the top byte share one palette
  // entry.
  color &= 0x00FFFFFF;
  // A series holds a handful of colours (bar, error bar), and the last one used is
  // nearly always the one asked for.
  for (size_t k = palette_.size(); k-- > 0;) {
    if (palette_[k] == color) return static_cast<uint16_t>(k);
  }
  // With a full palette, any new colour reuses the last entry, so the index always fits in
  // uint16_t.
  if (palette_.size() >= static_cast<size_t>(kMaxColors)) {
    return static_cast<uint16_t>(palette_.size() - 1);
  }
  palette_.push_back(color);
  return static_cast<uint16_t>(palette_.size() - 1);
}

void Series::Block::Merge(uint16_t c, double value) {
  // Once a block has met more than kSlots colours, it stops summarising; AggregateRange then reads
  // that block's points one by one.
  if (overflow) return;
  for (int s = 0; s < used; ++s) {
    if (color[s] == c) {
      if (value > max[s]) max[s] = value;
      if (value < min[s]) min[s] = value;
      return;
    }
  }
  if (used == kSlots) {
    overflow = true;
    return;
  }
  color[used] = c;
  max[used] = value;
  min[used] = value;
  ++used;
}

void Series::Append(double value, int64_t key, Bgr color, uint8_t tag) {
  if (!std::isfinite(value)) value = 0;  // keeps the axes finite
  const uint16_t c = PaletteIndex(color);
  const size_t i = values_.size();
  // A text label (a negative key) or a key below the one before ends the order.
  if (key < 0 || (!keys_.empty() && key < keys_.back())) keysOrdered_ = false;
  values_.push_back(value);
  colorIndex_.push_back(c);
  keys_.push_back(key);
  tags_.push_back(tag);
  // i >> 8 is the point's block: point 256 is the first of block 1, so a new block is added when
  // only block 0 exists.
  if ((i >> kBlockShift) >= blocks_.size()) blocks_.emplace_back();
  blocks_.back().Merge(c, value);
  // While the extremes are stale after Delete or Restyle, nothing is updated here; RefreshExtremes
  // later recomputes them from all values.
  if (extremesValid_) {
    if (i == 0) {
      max_ = min_ = value;
    } else {
      max_ = std::max(max_, value);
      min_ = std::min(min_, value);
    }
    // A minPositive_ of 0 means that no positive value has been seen yet.
    if (value > 0 && (minPositive_ == 0 || value < minPositive_)) minPositive_ = value;
  }
  Changed();
}

void Series::Add(double value, int64_t key, Bgr color, uint8_t tag) {
  // Negative keys are kept for text labels, so a caller's negative key becomes 0.
  Append(value, key < 0 ? 0 : key, color, tag);
}

void Series::Add(double value, const QString& label, Bgr color) {
  texts_.push_back(label);
  // The complement is always negative: text 0 is stored as key -1 and text 2 as key -3. Label and
  // Key tell the two kinds apart by the sign.
  Append(value, ~static_cast<int64_t>(texts_.size() - 1), color, 0);
}

double Series::Value(int i) const {
  return i >= 0 && i < Count() ? values_[i] : 0.0;
}

Bgr Series::ColorAt(int i) const {
  return i >= 0 && i < Count() ? palette_[colorIndex_[i]] : kBgrBlack;
}

QString Series::Label(int i) const {
  if (i < 0 || i >= Count()) return QString();
  const int64_t key = keys_[i];
  if (key < 0) return texts_[static_cast<size_t>(~key)];
  return labelFormatter_ ? labelFormatter_(key) : QString::number(key);
}

uint8_t Series::Tag(int i) const { return i >= 0 && i < Count() ? tags_[i] : 0; }

void Series::Restyle(uint8_t tag, Bgr color, std::optional<double> value) {
  // If no point carries the tag, nothing changes and no repaint is asked for.
  if (std::find(tags_.begin(), tags_.end(), tag) == tags_.end()) return;
  double v = value.value_or(0);
  if (!std::isfinite(v)) v = 0;
  const uint16_t c = PaletteIndex(color);
  for (size_t i = 0; i < values_.size(); ++i) {
    if (tags_[i] != tag) continue;
    colorIndex_[i] = c;
    if (value) values_[i] = v;
  }
  // Colours no point uses any more go, so that restyling again and again never fills
  // the palette.
  CompactPalette();
  // Compaction can renumber the colour of any point, so every block is rebuilt.
  RebuildFrom(0);
  extremesValid_ = false;
  Changed();
}

void Series::CompactPalette() {
  // Maps each old index to its new one, in order of first use. Palette [A,B,C] with indices
  // [2,0,2] becomes palette [C,A] with indices [0,1,0].
  std::vector<int> newIndex(palette_.size(), -1);
  std::vector<Bgr> used;
  for (uint16_t& c : colorIndex_) {
    if (newIndex[c] < 0) {
      newIndex[c] = static_cast<int>(used.size());
      used.push_back(palette_[c]);
    }
    c = static_cast<uint16_t>(newIndex[c]);
  }
  palette_ = std::move(used);
}

bool Series::Delete(int i) {
  if (i < 0 || i >= Count()) return false;
  values_.erase(values_.begin() + i);
  colorIndex_.erase(colorIndex_.begin() + i);
  keys_.erase(keys_.begin() + i);  // a text label stays in texts_, unreferenced
  tags_.erase(tags_.begin() + i);
  // Only the blocks from the deleted point's block onward shift. i = 300 rebuilds from block 1.
  RebuildFrom(i >> kBlockShift);
  extremesValid_ = false;
  Changed();
  return true;
}

void Series::RebuildFrom(int firstBlock) {
  // Drops the stale blocks, then merges the points again from the first point of firstBlock.
  blocks_.resize(firstBlock);
  const int n = Count();
  for (int i = firstBlock * kBlockSize; i < n; ++i) {
    if ((static_cast<size_t>(i) >> kBlockShift) >= blocks_.size()) blocks_.emplace_back();
    blocks_.back().Merge(colorIndex_[i], values_[i]);
  }
}

void Series::RefreshExtremes() const {
  if (extremesValid_) return;
  max_ = min_ = minPositive_ = 0;
  if (!values_.empty()) {
    const auto [lo, hi] = std::minmax_element(values_.begin(), values_.end());
    min_ = *lo;
    max_ = *hi;
    for (double v : values_) {
      if (v > 0 && (minPositive_ == 0 || v < minPositive_)) minPositive_ = v;
    }
  }
  extremesValid_ = true;
}

double Series::MaxValue() const {
  RefreshExtremes();
  return max_;
}

double Series::MinValue() const {
  RefreshExtremes();
  return min_;
}

double Series::MinPositiveValue() const {
  RefreshExtremes();
  return minPositive_;
}

int Series::IndexOfMaxValue() const {
  if (values_.empty()) return -1;
  const double m = MaxValue();
  // Exact comparison works because max_ is always one of the stored values.
  const auto it = std::find(values_.begin(), values_.end(), m);
  return static_cast<int>(it - values_.begin());
}

// --- Labels, marks, options -------------------------------------------------------

void Series::SetLabelFormatter(LabelFormatter formatter) {
  labelFormatter_ = std::move(formatter);
  Changed();
}

void Series::SetMarkFormatter(MarkFormatter formatter) {
  markFormatter_ = std::move(formatter);
  Changed();
}

QString Series::DefaultMarkText(double value) {
  // Below 9e15 the integer converts to long long exactly. 12.0 gives "12", 12.5 gives "12.5", and
  // 1234567.8 gives "1.235e+06".
  if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 9.0e15) {
    return QString::number(static_cast<long long>(value));
  }
  return QString::number(value, 'g', 4);
}

QString Series::MarkText(double value) const {
  return markFormatter_ ? markFormatter_(value) : DefaultMarkText(value);
}

void Series::SetMarksVisible(bool visible) {
  if (marksVisible_ == visible) return;
  marksVisible_ = visible;
  Changed();
}

void Series::SetVerticalAxis(VerticalAxis axis) {
  verticalAxis_ = axis;
  Changed();
}

void Series::SetVisible(bool visible) {
  if (visible_ == visible) return;
  visible_ = visible;
  Changed();
}

// --- For the painter --------------------------------------------------------------

void Series::Aggregate::Prepare(int paletteSize) {
  // Sizes the arrays to the current palette, because Merge indexes them directly by palette index.
  max.assign(paletteSize, 0.0);
  min.assign(paletteSize, 0.0);
  seen.assign(paletteSize, 0);
  touched.clear();
  touched.reserve(paletteSize);
}

void Series::Aggregate::Reset() {
  // Clears only the colours met, so a reset costs the number of colours in the range, not the
  // palette size.
  for (uint16_t c : touched) seen[c] = 0;
  touched.clear();
}

void Series::AggregateRange(int first, int last, Aggregate* agg) const {
  first = std::max(first, 0);
  last = std::min(last, Count());
  const double* v = values_.data();
  const uint16_t* c = colorIndex_.data();
  auto scan = [&](int a, int b) {
    for (int i = a; i < b; ++i) agg->Merge(c[i], v[i]);
  };
  // firstFull rounds up and endFull rounds down. For [100, 1000): 100..256 is scanned, blocks 1
  // and 2 are read, and 768..1000 is scanned. For [10, 200) no full block lies inside, so every
  // point is scanned.
  const int firstFull = (first + kBlockSize - 1) >> kBlockShift;
  const int endFull = last >> kBlockShift;
  if (firstFull >= endFull) {
    scan(first, last);
    return;
  }
  scan(first, firstFull << kBlockShift);
  for (int b = firstFull; b < endFull; ++b) {
    const Block& block = blocks_[b];
    if (block.overflow) {
      scan(b << kBlockShift, (b + 1) << kBlockShift);
      continue;
    }
    for (int s = 0; s < block.used; ++s) {
      // Merging a slot's max and min gives the same per-colour result as merging each of its
      // points.
      agg->Merge(block.color[s], block.max[s]);
      agg->Merge(block.color[s], block.min[s]);
    }
  }
  scan(endFull << kBlockShift, last);
}

void Series::Changed() {
  // Painters compare the revision with their cached value to detect any change.
  ++revision_;
  if (chart_ != nullptr) chart_->SeriesChanged();
}

}  // namespace chart
