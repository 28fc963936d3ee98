// Small helpers the windows share.
#pragma once

class QWidget;

namespace ui {

// Moves a window so that it stands in the middle of the screen it is on (the primary
// screen when it has none yet).
void CentreOnScreen(QWidget* window);

}  // namespace ui
