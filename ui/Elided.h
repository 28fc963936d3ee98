// Controls whose caption is cut with "…" when it does not fit, with the whole caption
// in the tooltip.
//
// A layout may make them narrower than their caption: their minimum width allows a
// few characters and the ellipsis, so that a long translated caption gives way and the
// input fields beside it keep their width. The caption itself (text(), title()) stays
// whole; only what is painted is cut. While the caption is cut, the tooltip shows it
// whole, followed by the control's own hint on a line of its own when it has one.
#pragma once

#include <QCheckBox>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOption>
#include <QStringList>
#include <QToolButton>

#include <algorithm>
#include <utility>

namespace ui {

// What the tooltip of a cut caption shows.
QString ElidedToolTip(const QString& caption, const QString& hint);
// Shows the tooltip of a cut caption for a tooltip event; false when it is not one.
bool ShowElidedToolTip(QWidget* widget, QEvent* event, const QString& caption);
// The narrowest a caption may become: its first two characters and "…" (the whole
// caption when that is shorter).
int ShortCaptionWidth(const QFontMetrics& metrics, const QString& caption);

// A one-line label. Labels with rich text, a picture or word wrap are drawn as QLabel
// draws them.
class ElidedLabel : public QLabel {
  Q_OBJECT
 public:
  using QLabel::QLabel;

  bool IsElided() const;
  // The tooltip the label shows now.
  QString ShownToolTip() const;

  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;

 private:
  bool Elidable() const;
  QRect TextRect() const;
};

// A status-bar message. One that does not fit on one line takes more lines, up to
// kMaxLines, and the status bar grows by them while the message stands, so that a
// message that says why something failed is read whole where the user looks. One too
// long for them is cut at the end of the last with "…" and shown whole in the tooltip.
class MessageLabel : public QLabel {
  Q_OBJECT
 public:
  static constexpr int kMaxLines = 3;
  using QLabel::QLabel;

  // The lines the text takes at the label's width, kMaxLines at most.
  QStringList Lines() const;
  // The text does not fit into kMaxLines lines.
  bool IsElided() const;
  QString ShownToolTip() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool event(QEvent* event) override;

 private:
  QRect TextRect() const;
  // The text's lines at a width (all of them); elided past kMaxLines by Lines().
  QStringList Wrapped(int width) const;
  // The height of the lines the text takes now, with the frame; remembered, so that a
  // resize that changes their number asks the status bar for a new height.
  int HintedHeight() const;
  mutable int hintedLines_ = 1;
};

namespace detail {

// The room a control's style gives the caption, from a style option that carries the
// control's whole caption.
int CaptionRoom(const QCheckBox* box, const QStyleOptionButton& option);
int CaptionRoom(const QRadioButton* radio, const QStyleOptionButton& option);
int CaptionRoom(const QToolButton* button, const QStyleOptionToolButton& option);
int CaptionRoom(const QGroupBox* group, const QStyleOptionGroupBox& option);

inline QString CaptionOf(const QAbstractButton* button) { return button->text(); }
inline QString CaptionOf(const QGroupBox* group) { return group->title(); }

// A group box's minimum width is its contents' minimum; a button's, its own less the
// part of the caption that may be cut.
QSize MinimumFor(const QGroupBox* group, QSize base, int cuttable);
QSize MinimumFor(const QWidget* widget, QSize base, int cuttable);

}  // namespace detail

// Check boxes, radio buttons, tool buttons with text and group boxes whose caption is
// cut with "…" when it does not fit.
template <typename Base, typename Option>
class Elided : public Base {
 public:
  // Takes the base class's arguments. Check boxes, radio buttons and tool buttons
  // would not let a layout make them narrower than their caption; these do.
  template <typename... Args>
  explicit Elided(Args&&... args) : Base(std::forward<Args>(args)...) {
    QSizePolicy policy = this->sizePolicy();
    policy.setHorizontalPolicy(QSizePolicy::Preferred);
    this->setSizePolicy(policy);
  }

  bool IsElided() const {
    Option option;
    Base::initStyleOption(&option);
    return CaptionWidth() > detail::CaptionRoom(this, option);
  }
  QString ShownToolTip() const {
    return IsElided() ? ElidedToolTip(detail::CaptionOf(this), this->toolTip()) : this->toolTip();
  }

  QSize minimumSizeHint() const override {
    const QString caption = detail::CaptionOf(this);
    const int cuttable = CaptionWidth() - ShortCaptionWidth(this->fontMetrics(), caption);
    return detail::MinimumFor(this, Base::minimumSizeHint(), cuttable);
  }

 protected:
  void initStyleOption(Option* option) const override {
    Base::initStyleOption(option);
    const int room = detail::CaptionRoom(this, *option);
    if (CaptionWidth() > room)
      option->text = this->fontMetrics().elidedText(option->text, Qt::ElideRight,
                                                    std::max(room, 0), Qt::TextShowMnemonic);
  }

  bool event(QEvent* event) override {
    if (event->type() == QEvent::ToolTip && IsElided() &&
        ShowElidedToolTip(this, event, detail::CaptionOf(this)))
      return true;
    return Base::event(event);
  }

 private:
  int CaptionWidth() const {
    return this->fontMetrics().size(Qt::TextShowMnemonic, detail::CaptionOf(this)).width();
  }
};

using ElidedCheckBox = Elided<QCheckBox, QStyleOptionButton>;
using ElidedRadioButton = Elided<QRadioButton, QStyleOptionButton>;
using ElidedToolButton = Elided<QToolButton, QStyleOptionToolButton>;
using ElidedGroupBox = Elided<QGroupBox, QStyleOptionGroupBox>;

// A push button whose caption is cut with "…" when the button is narrower than it, as a
// button placed at its design size is under a longer translation. Only the painting
// cuts: its size hint is that of its whole caption, so a layout gives it room for it.
class ElidedPushButton : public QPushButton {
  Q_OBJECT
 public:
  using QPushButton::QPushButton;

  bool IsElided() const;
  // The tooltip the button shows now.
  QString ShownToolTip() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;

 private:
  int CaptionRoom(const QStyleOptionButton& option) const;
};

}  // namespace ui
