/*
 * Window helpers: centring a window's whole frame on its screen's free area, and recolouring only
 * the window-text role of a widget's palette.
 */
#include "ui/Forms.h"

#include <QColor>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <QWidget>

namespace ui {

void CentreOnScreen(QWidget* window) {
  if (!window) return;
  QScreen* screen = window->screen();
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  // frameGeometry includes the title bar, so moving to its top-left centres the decorated window.
  QRect frame = window->frameGeometry();
  frame.moveCenter(area.center());
  window->move(frame.topLeft());
}

void SetTextColour(QWidget* widget, const QColor& colour) {
  QPalette p = widget->palette();
  p.setColor(QPalette::WindowText, colour);
  widget->setPalette(p);
}

}  // namespace ui
