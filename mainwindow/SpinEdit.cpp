#include "mainwindow/SpinEdit.h"

#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionSpinBox>

#include <algorithm>

SpinEdit::SpinEdit(QWidget* parent) : QAbstractSpinBox(parent) {
  setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
  setKeyboardTracking(true);
}

void SpinEdit::SetRange(int64_t minimum, int64_t maximum) {
  minimum_ = minimum;
  maximum_ = std::max(minimum, maximum);
  updateGeometry();
}

QSize SpinEdit::sizeHint() const {
  // As QSpinBox measures itself: the widest number the field holds, a blank for the
  // edit's own margins and room for the cursor, wrapped in the style's frame and arrows.
  // A number is as wide as its digits at the widest digit's advance, so that any number
  // of as many digits ("40000" beside "32767") shows whole.
  ensurePolished();
  const QFontMetrics metrics(fontMetrics());
  int digitAdvance = 0;
  for (int d = 0; d < base_; ++d)
    digitAdvance = std::max(digitAdvance, metrics.horizontalAdvance(QString::number(d, base_).toUpper()));
  int width = 0;
  for (int64_t v : {minimum_, maximum_}) {
    const int digits = std::max<int>(static_cast<int>(QString::number(v < 0 ? -v : v, base_).size()), digits_);
    const int sign = v < 0 ? metrics.horizontalAdvance(QLatin1Char('-')) : 0;
    width = std::max(width, sign + digits * digitAdvance + metrics.horizontalAdvance(QLatin1Char(' ')));
  }
  width += 2;
  QStyleOptionSpinBox option;
  initStyleOption(&option);
  return style()->sizeFromContents(QStyle::CT_SpinBox, &option,
                                   QSize(width, lineEdit()->sizeHint().height()), this);
}

QSize SpinEdit::minimumSizeHint() const { return sizeHint(); }

QString SpinEdit::Text() const { return lineEdit()->text(); }

void SpinEdit::SetText(const QString& text) { lineEdit()->setText(text); }

bool SpinEdit::Value(int64_t* value) const {
  bool ok = false;
  const qlonglong v = Text().trimmed().toLongLong(&ok, base_);
  if (ok) *value = v;
  return ok;
}

void SpinEdit::stepBy(int steps) {
  int64_t value = minimum_;
  if (Value(&value)) value += steps;
  value = std::clamp(value, minimum_, maximum_);
  QString text = QString::number(value, base_);
  if (base_ == 16) text = text.toUpper();
  SetText(text);
  selectAll();
}

QAbstractSpinBox::StepEnabled SpinEdit::stepEnabled() const {
  int64_t value = 0;
  if (!Value(&value)) return StepUpEnabled | StepDownEnabled;
  StepEnabled enabled = StepNone;
  if (value < maximum_) enabled |= StepUpEnabled;
  if (value > minimum_) enabled |= StepDownEnabled;
  return enabled;
}
