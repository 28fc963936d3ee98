/*
 * Cuts captions with "…" when they do not fit and shows them whole in a tooltip. ElidedLabel and
 * ElidedPushButton measure the caption against the rect the text gets. They paint the cut text
 * themselves only when it overflows, and otherwise leave painting to the Qt base class.
 * MessageLabel wraps its text instead and cuts only past kMaxLines. Its height hint follows the
 * line count through hintedLines_, which resizeEvent checks so the layout asks again. Each class
 * answers a tooltip event while cut through ShowElidedToolTip, which joins the whole caption with
 * the widget's own tooltip.
 */
#include "ui/Elided.h"

#include <QHelpEvent>
#include <QPainter>
#include <QStylePainter>
#include <QStyle>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolTip>

namespace ui {

// For example, caption "Save all" and hint "Ctrl+S" give "Save all", a line break, then "Ctrl+S";
// an empty hint gives the caption alone.
QString ElidedToolTip(const QString& caption, const QString& hint) {
  return hint.isEmpty() ? caption : caption + QLatin1Char('\n') + hint;
}

// The type check comes first because only a ToolTip event may be cast to QHelpEvent; the widget's
// own toolTip() becomes the second line.
bool ShowElidedToolTip(QWidget* widget, QEvent* event, const QString& caption) {
  if (event->type() != QEvent::ToolTip) return false;
  const auto* help = static_cast<QHelpEvent*>(event);
  QToolTip::showText(help->globalPos(), ElidedToolTip(caption, widget->toolTip()), widget);
  return true;
}

// TextShowMnemonic keeps a mnemonic "&" out of the whole width. If the whole caption measures 60
// px and its first two characters plus "…" measure 20 px, the result is 20. A caption of one or
// two characters is usually narrower whole and is returned as it is.
int ShortCaptionWidth(const QFontMetrics& metrics, const QString& caption) {
  const int whole = metrics.size(Qt::TextShowMnemonic, caption).width();
  const int shortest = metrics.horizontalAdvance(caption.left(2) + QChar(0x2026));
  return std::min(whole, shortest);
}

// ---- ElidedLabel

bool ElidedLabel::Elidable() const {
  // Rich text, pictures and wrapped text stay with QLabel, because the plain advance of text()
  // would not match what QLabel draws (markup tags would be measured, for one).
  if (wordWrap() || !pixmap().isNull()) return false;
  return textFormat() == Qt::PlainText ||
         (textFormat() == Qt::AutoText && !Qt::mightBeRichText(text()));
}

QRect ElidedLabel::TextRect() const {
  QRect rect = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
  // A framed label keeps half an "x" free on the side its text leans to, as QLabel does.
  int indent = this->indent();
  // A negative indent is QLabel's "default"; only then, and only on a framed label, is half an "x"
  // reserved. A centred label gets no indent on either side.
  if (indent < 0 && frameWidth() > 0) indent = fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2;
  if (indent > 0) {
    const Qt::Alignment align = QStyle::visualAlignment(layoutDirection(), alignment());
    if (align & Qt::AlignLeft) rect.setLeft(rect.left() + indent);
    if (align & Qt::AlignRight) rect.setRight(rect.right() - indent);
  }
  return rect;
}

bool ElidedLabel::IsElided() const {
  // This is the one test that painting, the tooltip and ShownToolTip share, so all three agree on
  // when the label is cut.
  return Elidable() && fontMetrics().horizontalAdvance(text()) > TextRect().width();
}

QString ElidedLabel::ShownToolTip() const {
  return IsElided() ? ElidedToolTip(text(), toolTip()) : toolTip();
}

QSize ElidedLabel::minimumSizeHint() const {
  QSize size = QLabel::minimumSizeHint();
  if (!Elidable()) return size;
  // If the base hint is 80 px wide, the text 70 px and its short form 20 px, the hint becomes 80 -
  // 50 = 30 px. A negative difference is clamped, so the hint never grows.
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
  // The cut text goes through drawItemText with the visual alignment, so in a right-to-left layout
  // left and right alignment swap as QLabel would swap them.
  const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, rect.width());
  style()->drawItemText(&painter, rect, QStyle::visualAlignment(layoutDirection(), alignment()),
                        palette(), isEnabled(), shown, foregroundRole());
}

bool ElidedLabel::event(QEvent* event) {
  // When the label is not cut, the event falls through to QLabel, which shows the plain tooltip.
  if (event->type() == QEvent::ToolTip && IsElided() && ShowElidedToolTip(this, event, text()))
    return true;
  return QLabel::event(event);
}

// ---- MessageLabel

QRect MessageLabel::TextRect() const {
  QRect rect = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
  // Half an "x" free on the left, as a framed QLabel keeps.
  if (frameWidth() > 0) rect.setLeft(rect.left() + fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2);
  return rect;
}

QStringList MessageLabel::Wrapped(int width) const {
  QStringList lines;
  const QString shown = text();
  // Empty text or no width gives one line holding the text as it is, so callers always get at
  // least one entry.
  if (shown.isEmpty() || width <= 0) return {shown};
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  QTextLayout layout(shown, font());
  layout.setTextOption(option);
  layout.beginLayout();
  // Each line is laid out at the full width, and its text is the slice of the string the layout
  // placed there.
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
    lines << shown.mid(line.textStart(), line.textLength());
  }
  layout.endLayout();
  return lines;
}

QStringList MessageLabel::Lines() const {
  const int width = TextRect().width();
  QStringList lines = Wrapped(width);
  // With kMaxLines = 3 and five wrapped lines, the first two are kept. Lines three to five are
  // joined back into one string (they are consecutive slices), trimmed, and cut to one line's
  // width with "…".
  if (lines.size() <= kMaxLines) return lines;
  // The last line shown takes the rest of the text, cut with "…".
  QString rest;
  for (qsizetype i = kMaxLines - 1; i < lines.size(); ++i) rest += lines[i];
  lines = lines.mid(0, kMaxLines - 1);
  lines << fontMetrics().elidedText(rest.trimmed(), Qt::ElideRight, width);
  return lines;
}

bool MessageLabel::IsElided() const { return Wrapped(TextRect().width()).size() > kMaxLines; }

QString MessageLabel::ShownToolTip() const {
  return IsElided() ? ElidedToolTip(text(), toolTip()) : toolTip();
}

int MessageLabel::HintedHeight() const {
  // This runs from the const size hints, which is why hintedLines_ is mutable. The count is at
  // least 1 so an empty message still reserves one line.
  hintedLines_ = static_cast<int>(std::max<qsizetype>(1, Lines().size()));
  const QMargins m = contentsMargins();
  // The height is lines times the font's line height, plus contents margins top and bottom plus
  // margin() on both sides.
  return hintedLines_ * fontMetrics().height() + m.top() + m.bottom() + 2 * margin();
}

QSize MessageLabel::sizeHint() const {
  return QSize(QLabel::sizeHint().width(), std::max(QLabel::sizeHint().height(), HintedHeight()));
}

QSize MessageLabel::minimumSizeHint() const {
  // Narrow as a cut caption; as high as the lines the text takes now.
  const QMargins m = contentsMargins();
  // One "x" is added beyond the short caption and the margins, which covers the half "x" TextRect
  // keeps free on a framed label.
  const int width = ShortCaptionWidth(fontMetrics(), text()) + m.left() + m.right() +
                    fontMetrics().horizontalAdvance(QLatin1Char('x'));
  return QSize(width, std::max(QLabel::minimumSizeHint().height(), HintedHeight()));
}

void MessageLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  // If the new width changes the line count, updateGeometry makes the status bar re-query sizeHint
  // and take the new height. Without it the old height would stay.
  if (static_cast<int>(std::max<qsizetype>(1, Lines().size())) != hintedLines_) updateGeometry();
}

void MessageLabel::paintEvent(QPaintEvent*) {
  const QStringList lines = Lines();
  QPainter painter(this);
  drawFrame(&painter);
  const QRect rect = TextRect();
  const int lineHeight = fontMetrics().height();
  const int count = static_cast<int>(lines.size());
  // The block of lines is centred vertically. With a 50 px rect and three 14 px lines it starts 4
  // px down; when the lines are taller than the rect it starts at the top.
  int top = rect.top() + std::max(0, (rect.height() - count * lineHeight) / 2);
  for (const QString& line : lines) {
    style()->drawItemText(&painter, QRect(rect.left(), top, rect.width(), lineHeight),
                          Qt::AlignLeft | Qt::AlignVCenter, palette(), isEnabled(), line,
                          foregroundRole());
    top += lineHeight;
  }
}

bool MessageLabel::event(QEvent* event) {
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
  // A group box never goes below its contents' minimum: base 200, cuttable 120 and contents 90
  // give 90, not 80.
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
  // The caption is measured without its mnemonic "&", matching how elidedText below treats it.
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
  // The room is clamped so elidedText never gets a negative width. TextShowMnemonic keeps the "&"
  // with the letter it marks.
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
