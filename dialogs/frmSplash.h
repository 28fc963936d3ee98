// The splash window: shown while the main window starts, and again as the about box.
//
// A click on the picture or on one of the three labels closes it, and so does every
// tick of Timer1 (2000 ms, off until the main window starts it). Closing only hides
// the window; the main window owns and frees it. A language file may change its
// captions (section "TSplash"), but not the version.
//
// The splash stays on top of other windows. So that it never covers a message box or
// a dialog that waits for the user, it closes as soon as any other window of the
// program opens modally (a box that waits under it would look like a frozen program).
#pragma once

#include <QDialog>

#include <memory>

class QLabel;
class QTimer;

namespace ui {
class ClickLabel;
class FormLanguage;
class LinkLabel;
}

class TSplash : public QDialog {
  Q_OBJECT
 public:
  // Builds the window; lblVer shows the program's version ("2.0.1", no "v").
  explicit TSplash(QWidget* owner);
  ~TSplash() override;

  static constexpr int kDesignWidth = 399;
  static constexpr int kDesignHeight = 270;
  static constexpr int kTimerInterval = 2000;

  // The close timer, for the main window to start.
  QTimer* Timer1 = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 public slots:
  void Image1Click();
  void Label1Click();
  void Label2Click();
  void lblVerClick();
  void Timer1Timer();

 private:
  ui::ClickLabel* Image1 = nullptr;
  ui::ClickLabel* Label1 = nullptr;
  ui::ClickLabel* Label2 = nullptr;
  ui::ClickLabel* lblVer = nullptr;
  ui::LinkLabel* lnkMail = nullptr;
  std::unique_ptr<ui::FormLanguage> smlFrm;
};
