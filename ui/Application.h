// The program's application object.
//
// An exception that leaves an event handler is caught here and shown in an error
// box, and the message loop goes on.
#pragma once

#include <QApplication>
#include <QString>

namespace ui {

class Application : public QApplication {
  Q_OBJECT
 public:
  Application(int& argc, char** argv);

  // The application title: the text the tray icon's tip shows. Empty at start.
  QString Title() const { return title_; }
  void SetTitle(const QString& title) { title_ = title; }

  bool notify(QObject* receiver, QEvent* event) override;

 private:
  void ShowException(const QString& text);

  QString title_;
  bool showing_ = false;
};

}  // namespace ui
