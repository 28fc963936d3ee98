#include "ui/Elided.h"

#include <QHelpEvent>
#include <QPainter>
#include <QStylePainter>
#include <QStyle>
#include <QTextDocument>
#include <QToolTip>

namespace ui {

QString ElidedToolTip(const QString& caption, const QString& hint) {
  return hint.isEmpty() ? caption : caption + QLatin1Char('\n') + hint;
}

bool ShowElidedToolTip(QWidget* widget, QEvent* event, const QString& caption) {
  if (event->type() != QEvent::ToolTip) return false;
  const auto* help = static_cast<QHelpEvent*>(event);
  QToolTip::showText(help->globalPos(), ElidedToolTip(caption, widget->toolTip()), widget);
  return true;
}

int ShortCaptionWidth(const QFontMetrics& metrics, const QString& caption) {
  const int whole = metrics.size(Qt::TextShowMnemonic, caption).width();
  const int shortest = metrics.horizontalAdvance(caption.left(2) + QChar(0x2026));
  return std::min(whole, shortest);
}

// ---- ElidedLabel

bool ElidedLabel::Elidable() const {
  if (wordWrap() || !pixmap().isNull()) return false;
  return textFormat() == Qt::PlainText ||
         (textFormat() == Qt::AutoText && !Qt::mightBeRichText(text()));
}

QRect ElidedLabel::TextRect() const {
  QRect rect = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
  // A framed label keeps half an "x" free on the side its text leans to, as QLabel does.
  int indent = this->indent();
  if (indent < 0 && frameWidth() > 0) indent = fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2;
  if (indent > 0) {
    const Qt::Alignment align = QStyle::visualAlignment(layoutDirection(), alignment());
    if (align & Qt::AlignLeft) rect.setLeft(rect.left() + indent);
    if (align & Qt::AlignRight) rect.setRight(rect.right() - indent);
  }
  return rect;
}

bool ElidedLabel::IsElided() const {
  return Elidable() && fontMetrics().horizontalAdvance(text()) > TextRect().width();
}

QString ElidedLabel::ShownToolTip() const {
  return IsElided() ? ElidedToolTip(text(), toolTip()) : toolTip();
}

QSize ElidedLabel::minimumSizeHint() const {
  QSize size = QLabel::minimumSizeHint();
  if (!Elidable()) return size;
  const int cuttable = fontMetrics().horizontalAdvance(text()) -
                       ShortCaptionWidth(fontMetrics(), text());
  size.setWidth(size.width() - std::max(0, cuttable));
  return size;
}

void ElidedLabel::paintEvent(QPaintEvent* event) {
  if (!IsElided()) {
    QLabel::paintEvent(event);
    return;
  }
  QPainter painter(this);
  drawFrame(&painter);
  const QRect rect = TextRect();
  const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, rect.width());
  style()->drawItemText(&painter, rect, QStyle::visualAlignment(layoutDirection(), alignment()),
                        palette(), isEnabled(), shown, foregroundRole());
}

bool ElidedLabel::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip && IsElided() && ShowElidedToolTip(this, event, text()))
    return true;
  return QLabel::event(event);
}

// ---- The buttons and group boxes

namespace detail {

int CaptionRoom(const QCheckBox* box, const QStyleOptionButton& option) {
  return box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box).width();
}

int CaptionRoom(const QRadioButton* radio, const QStyleOptionButton& option) {
  return radio->style()->subElementRect(QStyle::SE_RadioButtonContents, &option, radio).width();
}

int CaptionRoom(const QToolButton* button, const QStyleOptionToolButton& option) {
  // The label is drawn inside the button's frame.
  const int frame = button->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, button);
  return option.rect.width() - 2 * frame;
}

int CaptionRoom(const QGroupBox* group, const QStyleOptionGroupBox& option) {
  // The title stands 8 pixels in from each side, followed by a blank.
  return option.rect.width() - 16 - group->fontMetrics().horizontalAdvance(QLatin1Char(' '));
}

QSize MinimumFor(const QGroupBox* group, QSize base, int cuttable) {
  const int contents = group->QWidget::minimumSizeHint().width();
  base.setWidth(std::max(contents, base.width() - std::max(0, cuttable)));
  return base;
}

QSize MinimumFor(const QWidget*, QSize base, int cuttable) {
  base.setWidth(base.width() - std::max(0, cuttable));
  return base;
}

}  // namespace detail

// ---- ElidedPushButton

int ElidedPushButton::CaptionRoom(const QStyleOptionButton& option) const {
  // The label is drawn centred in the contents, inside the button's frame.
  return style()->subElementRect(QStyle::SE_PushButtonContents, &option, this).width();
}

bool ElidedPushButton::IsElided() const {
  QStyleOptionButton option;
  initStyleOption(&option);
  return fontMetrics().size(Qt::TextShowMnemonic, text()).width() > CaptionRoom(option);
}

QString ElidedPushButton::ShownToolTip() const {
  return IsElided() ? ElidedToolTip(text(), toolTip()) : toolTip();
}

void ElidedPushButton::paintEvent(QPaintEvent* event) {
  if (!IsElided()) {
    QPushButton::paintEvent(event);
    return;
  }
  QStylePainter painter(this);
  QStyleOptionButton option;
  initStyleOption(&option);
  option.text = fontMetrics().elidedText(option.text, Qt::ElideRight,
                                         std::max(CaptionRoom(option), 0), Qt::TextShowMnemonic);
  painter.drawControl(QStyle::CE_PushButton, option);
}

bool ElidedPushButton::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip && IsElided() && ShowElidedToolTip(this, event, text()))
    return true;
  return QPushButton::event(event);
}

}  // namespace ui
