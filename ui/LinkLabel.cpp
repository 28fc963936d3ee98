/*
 * Carries out the click behaviour of the two labels. Each reacts to a left-button release that
 * ends inside the label. LinkLabel also reacts to Return, Enter and Space, and sends its target to
 * the opener that Current() selects, either the installed one or the Qt one.
 */
#include "ui/LinkLabel.h"

#include <QKeyEvent>
#include <QMouseEvent>

#include "ui/Services.h"

namespace ui {

void ClickLabel::mouseReleaseEvent(QMouseEvent* event) {
  QLabel::mouseReleaseEvent(event);
  // A release outside the label counts as no click, so pressing and dragging away cancels it.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
    emit clicked();
}

LinkLabel::LinkLabel(const QString& caption, const QString& target, QWidget* parent)
    : QLabel(parent), target_(target) {
  setCursor(Qt::PointingHandCursor);
  // Tab focus lets the keyboard reach the link for keyPressEvent.
  setFocusPolicy(Qt::TabFocus);
  setTextFormat(Qt::PlainText);
  QFont f = font();
  f.setUnderline(true);
  setFont(f);
  QPalette p = palette();
  p.setColor(QPalette::WindowText, QColor(0, 0, 255));
  setPalette(p);
  setCaption(caption);
}

void LinkLabel::setCaption(const QString& caption) {
  caption_ = caption;
  // Plain text: the caption comes from a language file and is never markup.
  setText(caption);
  setAccessibleName(caption);
}

void LinkLabel::Activate() { Current().opener->Open(target_); }

void LinkLabel::mouseReleaseEvent(QMouseEvent* event) {
  QLabel::mouseReleaseEvent(event);
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
    Activate();
}

void LinkLabel::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
      event->key() == Qt::Key_Space) {
    Activate();
    return;
  }
  // Other keys go on to QLabel unchanged.
  QLabel::keyPressEvent(event);
}

}  // namespace ui
