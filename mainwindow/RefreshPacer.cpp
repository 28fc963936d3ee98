#include "mainwindow/RefreshPacer.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

#include <algorithm>

RefreshPacer::RefreshPacer(QWidget* window, int intervalMs) : QObject(window), window_(window) {
  round_.setSingleShot(true);
  round_.setInterval(intervalMs);
  connect(&round_, &QTimer::timeout, this, &RefreshPacer::Round);
}

RefreshPacer::~RefreshPacer() {
  if (active_) QCoreApplication::instance()->removeEventFilter(this);
}

void RefreshPacer::Watch(QWidget* widget) {
  if (widget && widget != window_) watched_.push_back(widget);
}

void RefreshPacer::Hold(QWidget* widget) {
  if (widget && widget != window_) held_.push_back(widget);
}

void RefreshPacer::SetActive(bool active) {
  if (active == active_) return;
  active_ = active;
  // A widget's layout sees its layout requests before the widget's own event filters
  // do, so the requests are held at the application.
  if (active_) {
    QCoreApplication::instance()->installEventFilter(this);
    return;
  }
  QCoreApplication::instance()->removeEventFilter(this);
  round_.stop();
  released_.clear();
  Round();
}

bool RefreshPacer::eventFilter(QObject* watched, QEvent* event) {
  const int type = event->type();
  if (type != QEvent::UpdateRequest && type != QEvent::LayoutRequest) return false;
  auto listed = [watched](const std::vector<QPointer<QObject>>& list) {
    return std::find(list.begin(), list.end(), watched) != list.end();
  };
  const bool paced = type == QEvent::UpdateRequest ? watched == window_
                                                   : listed(watched_) || listed(held_);
  if (!paced) return false;
  const Request request{watched, type};
  // A request a round sent goes through.
  if (auto it = std::find(released_.begin(), released_.end(), request); it != released_.end()) {
    released_.erase(it);
    return false;
  }
  // Qt asks once and waits for the answer (a repaint request stays sent until it is
  // handled), so one request per receiver and type waits at most.
  if (std::find(waiting_.begin(), waiting_.end(), request) == waiting_.end())
    waiting_.push_back(request);
  if (!round_.isActive()) round_.start();
  return true;
}

void RefreshPacer::Round() {
  std::vector<Request> due;
  due.swap(waiting_);
  for (const Request& r : due) {
    if (!r.first) continue;
    if (active_ && std::find(held_.begin(), held_.end(), r.first) != held_.end()) {
      waiting_.push_back(r);
      continue;
    }
    // While off, nothing is held, so the request needs no pass.
    if (active_) released_.push_back(r);
    // Layout first, then the repaint of what it placed (repaints are posted at low
    // priority, as Qt posts them).
    QCoreApplication::postEvent(r.first, new QEvent(static_cast<QEvent::Type>(r.second)),
                                r.second == QEvent::UpdateRequest ? Qt::LowEventPriority
                                                                  : Qt::NormalEventPriority);
  }
}
