// Colours of the chart control.
//
// The engine and the registry hand colours over as Windows COLORREF values,
// 0x00BBGGRR: red in the low byte, blue in the third. This is the one place that
// turns them into Qt colours and back; the top byte is ignored.
#pragma once

#include <cstdint>

#include <QColor>

namespace chart {

// A colour as 0x00BBGGRR.
using Bgr = uint32_t;

// Some colours the charts use by default, as 0x00BBGGRR.
inline constexpr Bgr kBgrBlack = 0x000000;
inline constexpr Bgr kBgrWhite = 0xFFFFFF;
inline constexpr Bgr kBgrRed = 0x0000FF;
inline constexpr Bgr kBgrGreen = 0x00FF00;
inline constexpr Bgr kBgrBlue = 0xFF0000;

// 0x00BBGGRR to an opaque QColor.
QColor ColorFromBgr(Bgr bgr);
// QColor to 0x00BBGGRR (alpha dropped).
Bgr BgrFromColor(const QColor& color);

}  // namespace chart
