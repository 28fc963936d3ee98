#include "ui/Application.h"

#include <QByteArray>

#include <cstdio>
#include <exception>

#include "ui/Services.h"

namespace ui {

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

bool Application::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    ShowException(QString::fromLocal8Bit(e.what()));
  } catch (...) {
    ShowException(QStringLiteral("Unknown exception."));
  }
  return false;
}

void Application::ShowException(const QString& text) {
  // A second exception while the box is up (its own events run through here) is only
  // logged, so one fault cannot stack up boxes.
  if (showing_) {
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    return;
  }
  showing_ = true;
  try {
    ShowError(activeWindow(), text);
  } catch (...) {
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
  }
  showing_ = false;
}

}  // namespace ui
