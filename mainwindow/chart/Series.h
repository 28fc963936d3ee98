// The series of the chart control: a list of points, each with a value, a colour,
// a label key and a tag.
//
// A BD-50 scan gives about 760,000 points, so a point is kept compactly: its value
// (double), an index into the series' small colour palette (16 bits) and a label key
// (64 bits). The key is the LBA or the point number; the series' label formatter
// makes the text from it only when a label is drawn. Points added with a text label
// keep the text in a side table, and their key refers to it. Either way a label
// belongs to its point and stays with it when an earlier point is deleted.
//
// A tag is a small number of the owner's that stays with its point (0 unless given):
// the main window marks the bars of unreadable samples with one, so that it can find
// them again among the bars left after deletions and restyle them in place.
//
// The series keeps its maximum, its minimum and its smallest positive value cached,
// and a summary per block of 256 points (per colour the largest and the smallest
// value), so that the chart can find the tallest bar of every colour under a pixel
// column without reading every point. Add is O(1) amortised; Delete is O(n), and
// the cached figures are then worked out again on the next read.
//
// Every change asks the chart that holds the series for a repaint, which the chart
// defers to at most one per screen frame.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <QString>

#include "mainwindow/chart/ChartColor.h"

namespace chart {

class Chart;

// The value axis (or axes) a series is drawn against. With kBoth the series is
// scaled by the left axis, and both axes take it into their automatic ranges.
enum class VerticalAxis { kLeft, kRight, kBoth };

class Series {
 public:
  enum class Kind { kBar, kLine };
  // Makes the text of a point's label from its key.
  using LabelFormatter = std::function<QString(int64_t key)>;
  // Makes the text of a value mark.
  using MarkFormatter = std::function<QString(double value)>;

  // Number of points per summary block.
  static constexpr int kBlockShift = 8;
  static constexpr int kBlockSize = 1 << kBlockShift;
  // Distinct colours a series can hold; a further colour is drawn with the last one.
  static constexpr int kMaxColors = 65535;

  Series(const Series&) = delete;
  Series& operator=(const Series&) = delete;
  // Leaves the chart that holds it.
  virtual ~Series();

  Kind GetKind() const { return kind_; }
  // The chart that shows the series; null when none does.
  Chart* ParentChart() const { return chart_; }

  // --- Points ---------------------------------------------------------------------
  // Removes every point (and the label texts and colours they used).
  void Clear();
  // Appends a point whose label is made from key by the label formatter. Keys are
  // meant to be non-negative (an LBA, a point number); a negative key reads as 0.
  // A value that is not finite is stored as 0.
  void Add(double value, int64_t key, Bgr color, uint8_t tag = 0);
  // Appends a point with a fixed label text.
  void Add(double value, const QString& label, Bgr color);
  // Reserves room for n points in all.
  void Reserve(int n);
  int Count() const { return static_cast<int>(values_.size()); }
  // Value, colour and label of point i; 0, black and an empty text when i is out of range.
  double Value(int i) const;
  Bgr ColorAt(int i) const;
  QString Label(int i) const;
  // Tag of point i; 0 when i is out of range.
  uint8_t Tag(int i) const;
  // Key of point i (its LBA or number); -1 for a point with a text label or out of range.
  int64_t Key(int i) const { return i >= 0 && i < Count() && keys_[i] >= 0 ? keys_[i] : -1; }
  // True when every point's label comes from a key and the keys never go down along
  // the series (an LBA of each record in scan order): the chart can then place the
  // points by their keys.
  bool KeysOrdered() const { return keysOrdered_; }
  // Gives every point that carries the tag this colour and, when one is given, this
  // value (not finite: 0). Labels, tags and the order of the points stay.
  void Restyle(uint8_t tag, Bgr color, std::optional<double> value = std::nullopt);
  // Deletes point i; the later points move down by one. False when i is out of range.
  bool Delete(int i);

  // Largest and smallest value; 0 for an empty series.
  double MaxValue() const;
  double MinValue() const;
  // Smallest value above zero; 0 when there is none.
  double MinPositiveValue() const;
  // Index of the first point whose value equals MaxValue(); -1 for an empty series.
  int IndexOfMaxValue() const;

  // --- Labels and marks -----------------------------------------------------------
  // Empty restores the default: the key in decimal.
  void SetLabelFormatter(LabelFormatter formatter);
  // Empty restores the default (see DefaultMarkText).
  void SetMarkFormatter(MarkFormatter formatter);
  QString MarkText(double value) const;
  // Integral values as integers ("12", "-1"); others with four significant digits.
  static QString DefaultMarkText(double value);
  void SetMarksVisible(bool visible);
  bool MarksVisible() const { return marksVisible_; }

  void SetVerticalAxis(VerticalAxis axis);
  VerticalAxis GetVerticalAxis() const { return verticalAxis_; }
  // A hidden series is neither drawn nor counted in the automatic axis ranges.
  void SetVisible(bool visible);
  bool Visible() const { return visible_; }

  // --- For the painter ------------------------------------------------------------
  // Per colour, the largest and smallest value of a range of points. Reset() before
  // each range; then `touched` lists the palette indices met, and max/min hold their
  // figures.
  struct Aggregate {
    std::vector<double> max;
    std::vector<double> min;
    std::vector<uint8_t> seen;
    std::vector<uint16_t> touched;
    void Prepare(int paletteSize);
    void Reset();
    void Merge(uint16_t color, double value) {
      if (!seen[color]) {
        seen[color] = 1;
        touched.push_back(color);
        max[color] = value;
        min[color] = value;
      } else {
        if (value > max[color]) max[color] = value;
        if (value < min[color]) min[color] = value;
      }
    }
  };
  // Merges the points [first, last) into agg.
  void AggregateRange(int first, int last, Aggregate* agg) const;
  int PaletteSize() const { return static_cast<int>(palette_.size()); }
  Bgr PaletteColor(int index) const { return palette_[index]; }
  uint16_t ColorIndexAt(int i) const { return colorIndex_[i]; }
  // Grows with every change; lets a painter know its caches are stale.
  uint64_t Revision() const { return revision_; }

 protected:
  explicit Series(Kind kind);

 private:
  friend class Chart;

  struct Block {
    static constexpr int kSlots = 4;
    uint8_t used = 0;
    bool overflow = false;  // more than kSlots colours: read the points instead
    uint16_t color[kSlots];
    double max[kSlots];
    double min[kSlots];
    void Merge(uint16_t c, double value);
  };

  uint16_t PaletteIndex(Bgr color);
  void Append(double value, int64_t key, Bgr color, uint8_t tag);
  // Drops the palette colours that no point uses any more.
  void CompactPalette();
  void RebuildFrom(int firstBlock);
  void RefreshExtremes() const;
  void Changed();

  Kind kind_;
  Chart* chart_ = nullptr;

  std::vector<double> values_;
  std::vector<uint16_t> colorIndex_;
  std::vector<int64_t> keys_;  // >= 0: formatter key; < 0: ~index into texts_
  std::vector<uint8_t> tags_;
  std::vector<QString> texts_;
  std::vector<Bgr> palette_;
  std::vector<Block> blocks_;

  bool keysOrdered_ = true;
  mutable bool extremesValid_ = true;
  mutable double max_ = 0;
  mutable double min_ = 0;
  mutable double minPositive_ = 0;

  LabelFormatter labelFormatter_;
  MarkFormatter markFormatter_;
  bool marksVisible_ = false;
  bool visible_ = true;
  VerticalAxis verticalAxis_ = VerticalAxis::kBoth;
  uint64_t revision_ = 0;
};

// One coloured bar per point.
class BarSeries : public Series {
 public:
  BarSeries() : Series(Kind::kBar) {}
};

// A line through the points. A line segment takes the
// colour of the point it ends at.
class LineSeries : public Series {
 public:
  LineSeries() : Series(Kind::kLine) {}
};

}  // namespace chart
