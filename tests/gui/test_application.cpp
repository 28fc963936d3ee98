// The application object: an exception that leaves an event handler is shown in an
// error box and the message loop goes on.
#include <QTest>
#include <QTimer>

#include <stdexcept>

#include "ui/Application.h"
#include "ui/FakeServices.h"

namespace {

// Throws from its event handler for two user event types, once a std::exception and once a plain
// int, and counts the third type, so a test can see whether delivery goes on after a throw.
class Thrower : public QObject {
 public:
  int handled = 0;

 protected:
  bool event(QEvent* e) override {
    if (e->type() == QEvent::User) throw std::runtime_error("Access violation at address 0");
    if (e->type() == QEvent::User + 1) throw 42;
    if (e->type() == QEvent::User + 2) {
      ++handled;
      return true;
    }
    return QObject::event(e);
  }
};

}  // namespace

class ApplicationTest : public QObject {
  Q_OBJECT
 private slots:
  void titleStartsEmpty();
  void exceptionShownAndLoopGoesOn();
  void exceptionFromTimerSlot();
};

void ApplicationTest::titleStartsEmpty() {
  auto* app = qobject_cast<ui::Application*>(QCoreApplication::instance());
  QVERIFY(app);
  QCOMPARE(app->Title(), QString());
}

void ApplicationTest::exceptionShownAndLoopGoesOn() {
  ui::FakeServices fakes;
  auto installed = fakes.Install();
  Thrower target;
  QCoreApplication::postEvent(&target, new QEvent(QEvent::User));
  QCoreApplication::postEvent(&target, new QEvent(QEvent::Type(QEvent::User + 1)));
  QCoreApplication::postEvent(&target, new QEvent(QEvent::Type(QEvent::User + 2)));
  // One processEvents call delivers all three posted events in order, so the third arrives only if
  // each throw is caught inside the loop.
  QCoreApplication::processEvents();

  // Two boxes: the runtime_error shows its what() text, while the int, which carries no text, is
  // expected to show the generic message.
  QCOMPARE(fakes.messages.calls.size(), size_t(2));
  QCOMPARE(fakes.messages.calls[0].kind, ui::MessageKind::kError);
  QCOMPARE(fakes.messages.calls[0].text, QString("Access violation at address 0"));
  QCOMPARE(fakes.messages.calls[0].buttons, ui::MessageButtons::kOk);
  QCOMPARE(fakes.messages.calls[1].text, QString("Unknown exception."));
  QCOMPARE(target.handled, 1);  // the event after the faults was still delivered
}

void ApplicationTest::exceptionFromTimerSlot() {
  ui::FakeServices fakes;
  auto installed = fakes.Install();
  bool later = false;
  // The throwing lambda is queued before the one that sets later, so the loop below ends only
  // after the throw has been handled.
  QTimer::singleShot(0, [] { throw std::logic_error("from a timer"); });
  QTimer::singleShot(0, [&later] { later = true; });
  while (!later) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  QCOMPARE(fakes.messages.calls.size(), size_t(1));
  QCOMPARE(fakes.messages.calls[0].text, QString("from a timer"));
}

int main(int argc, char** argv) {
  // The instance must be a ui::Application: titleStartsEmpty casts to it, and the exception tests
  // depend on its handling.
  ui::Application app(argc, argv);
  ApplicationTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "test_application.moc"
