// Small helpers the windows share.
#pragma once

class QColor;
class QWidget;

namespace ui {

// Moves a window so that it stands in the middle of the screen it is on (the primary
// screen when it has none yet).
void CentreOnScreen(QWidget* window);

// Gives a widget's text (its palette's window text) a colour.
void SetTextColour(QWidget* widget, const QColor& colour);

}  // namespace ui
