/*
 * Converts between 0x00BBGGRR values and Qt colours by shifting each channel byte into or out of
 * its place.
 */
#include "mainwindow/chart/ChartColor.h"

namespace chart {

QColor ColorFromBgr(Bgr bgr) {
  // For example, 0x12FF8000 gives red 0, green 128 and blue 255.
  return QColor(static_cast<int>(bgr & 0xFF), static_cast<int>((bgr >> 8) & 0xFF),
                static_cast<int>((bgr >> 16) & 0xFF));
}

Bgr BgrFromColor(const QColor& color) {
  const QColor rgb = color.toRgb();
  return static_cast<Bgr>(rgb.red()) | (static_cast<Bgr>(rgb.green()) << 8) |
         (static_cast<Bgr>(rgb.blue()) << 16);
}

}  // namespace chart
