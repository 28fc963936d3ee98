// Paces a window's layout and repaint work while a test runs.
//
// A running test changes the window's figures with every sample, thousands of times a
// second in a fast scan, and Qt lays out and repaints for each change: that cost more
// than the scan itself, and kept the worker waiting in its hand-backs. While the pacer
// is on, the layout requests of the watched widgets and the window's repaint requests
// wait for its next round, at most one interval later; a round lays out and repaints
// once whatever changed since the last. Texts and values change at once; only the
// drawing of them waits. Held containers lay out once more when the pacer goes off.
#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <utility>
#include <vector>

class QWidget;

class RefreshPacer : public QObject {
  Q_OBJECT
 public:
  RefreshPacer(QWidget* window, int intervalMs);
  ~RefreshPacer() override;

  // Layout requests of widget wait for the round while the pacer is on.
  void Watch(QWidget* widget);
  // Layout requests of widget wait until the pacer is off. For a container whose own
  // geometry the figures inside it do not change, but which relays out and repaints all
  // of itself on every request (a tab widget does).
  void Hold(QWidget* widget);
  // Off: whatever waits goes out at once.
  void SetActive(bool active);
  bool Active() const { return active_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  using Request = std::pair<QPointer<QObject>, int>;  // receiver, event type
  void Round();

  QWidget* window_;
  QTimer round_;
  bool active_ = false;
  std::vector<QPointer<QObject>> watched_;
  std::vector<QPointer<QObject>> held_;
  std::vector<Request> waiting_;
  std::vector<Request> released_;  // sent by a round, to pass the filter once
};
