// The chart control: a QPainter chart of our own in place of the chart pack's TChart.
//
// A chart shows one or more series (normally one; two after Combine) against a left
// and a right value axis and a bottom axis, under a title of one or more lines. It
// does not own its series: the window keeps them, and a series moves from one chart
// to another with RemoveSeries and AddSeries, keeping its points and colours.
//
// Painting works per pixel column: under each column it draws, for every colour
// present there, the tallest bar of that colour, tallest first, so that no peak and
// no short error bar of another colour is hidden however many points share the
// column. A series that changes asks for a repaint at most once per screen frame.
//
// PaintTo paints the chart into any rectangle of any painter, so a chart on a hidden
// page can be painted into the result picture.
#pragma once

#include <vector>

#include <QColor>
#include <QRect>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include "mainwindow/chart/Axis.h"
#include "mainwindow/chart/ChartColor.h"
#include "mainwindow/chart/Series.h"

class QPainter;

namespace chart {

// Where the parts of a chart fall when it is painted into a given rectangle.
struct ChartGeometry {
  QRect plot;          // the plot area inside the axes (its rows and columns)
  double xMin = 0;     // point numbers at the left edge of the plot's first column
  double xMax = 1;     // ... and at the right edge of its last column
  Scale left;          // value to row for the left axis (top = the row of the maximum)
  Scale right;         // ... and for the right axis
  // X coordinate (not rounded) of a point number.
  double XOf(double index) const;
  // Row of the top of a bar of value (rows above the zero line), by the given axis.
  int RowOf(double value, ValueAxis::Side side = ValueAxis::Side::kLeft) const;
};

class Chart : public QWidget {
  Q_OBJECT

 public:
  explicit Chart(QWidget* parent = nullptr);
  ~Chart() override;

  // --- Series (AddSeries and RemoveSeries of the chart pack) ----------------------
  // Adds a series on top of the others; a series that another chart holds leaves
  // that chart first. Adding a series twice does nothing.
  void AddSeries(Series* series);
  // Removes the series (which keeps its points); false when the chart does not hold it.
  bool RemoveSeries(Series* series);
  const std::vector<Series*>& SeriesList() const { return series_; }
  int SeriesCount() const { return static_cast<int>(series_.size()); }

  // --- Axes ------------------------------------------------------------------------
  ValueAxis& LeftAxis() { return left_; }
  ValueAxis& RightAxis() { return right_; }
  HorizontalAxis& BottomAxis() { return bottom_; }
  HorizontalAxis& TopAxis() { return top_; }
  const ValueAxis& LeftAxis() const { return left_; }
  const ValueAxis& RightAxis() const { return right_; }
  const HorizontalAxis& BottomAxis() const { return bottom_; }
  const HorizontalAxis& TopAxis() const { return top_; }

  // --- Title -----------------------------------------------------------------------
  // The title's text lines, centred above the plot; empty lines keep their room.
  void SetTitle(const QStringList& lines);
  const QStringList& Title() const { return title_; }

  // --- Look ------------------------------------------------------------------------
  void SetPanelColor(Bgr color);  // around the plot (default white)
  void SetPlotColor(Bgr color);   // behind the bars (default white)
  Bgr PanelColor() const { return panelColor_; }
  Bgr PlotColor() const { return plotColor_; }

  // --- Painting --------------------------------------------------------------------
  // Paints the whole chart into rect of the painter's device (any offset), with the
  // chart's font, whether or not the widget is shown.
  void PaintTo(QPainter& painter, const QRect& rect) const;
  // Paints the chart into a new image of the given size (the widget's size when empty).
  QImage Render(const QSize& size = QSize()) const;
  // Where plot and axes fall when painting into rect.
  ChartGeometry Geometry(const QRect& rect) const;

  // Called by a series of this chart when it changes: schedules one repaint within
  // the next screen frame, however many changes come before it.
  void SeriesChanged();
  // Delay of that repaint.
  static constexpr int kRepaintIntervalMs = 16;

  QSize sizeHint() const override { return QSize(600, 250); }
  QSize minimumSizeHint() const override { return QSize(120, 80); }

 signals:
  // The user asked for the chart's pop-up menu (right button or the menu key).
  void RightClicked(const QPoint& globalPos);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  struct Layout;
  Layout MakeLayout(const QRect& rect) const;
  bool RightAxisInUse() const;
  bool AnyMarks() const;

  std::vector<Series*> series_;
  ValueAxis left_{this, ValueAxis::Side::kLeft};
  ValueAxis right_{this, ValueAxis::Side::kRight};
  HorizontalAxis bottom_{this, HorizontalAxis::Side::kBottom, true};
  HorizontalAxis top_{this, HorizontalAxis::Side::kTop, false};
  QStringList title_;
  Bgr panelColor_ = kBgrWhite;
  Bgr plotColor_ = kBgrWhite;
  QTimer repaintTimer_;
};

}  // namespace chart
