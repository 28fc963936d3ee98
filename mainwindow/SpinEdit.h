// A spin edit that keeps its text as typed.
//
// The window's range, sum and LBA fields hold text: the program reads them as numbers
// only when it needs them, and a value stored as "08" comes back as "08". The arrows
// step the number the text holds (decimal, or hexadecimal in base 16) within the
// field's range; a text that holds no number steps from the minimum.
//
// The field is at least wide enough to show every number of its range whole (as many
// digits as the widest of its minimum and maximum, or the digits set, at the widest
// digit), so a layout never squeezes it below that.
#pragma once

#include <QAbstractSpinBox>

#include <cstdint>

class SpinEdit : public QAbstractSpinBox {
  Q_OBJECT
 public:
  explicit SpinEdit(QWidget* parent = nullptr);

  void SetRange(int64_t minimum, int64_t maximum);
  int64_t Minimum() const { return minimum_; }
  int64_t Maximum() const { return maximum_; }
  // 10 or 16: how the arrows read and write the text.
  void SetBase(int base) {
    base_ = base;
    updateGeometry();
  }
  int Base() const { return base_; }
  // The field shows numbers of this many digits whole, even beyond its range: the
  // program may write such a number into it.
  void SetDigits(int digits) {
    digits_ = digits;
    updateGeometry();
  }

  // The text as typed.
  QString Text() const;
  void SetText(const QString& text);

  void stepBy(int steps) override;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  StepEnabled stepEnabled() const override;

 private:
  // The number the text holds; false when it holds none.
  bool Value(int64_t* value) const;

  int64_t minimum_ = 0;
  int64_t maximum_ = 0;
  int base_ = 10;
  int digits_ = 0;
};
