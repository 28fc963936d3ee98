// The pacing of a window's layout and repaints while a test runs: one round per interval
// however often the figures change, nothing lost, and nothing held back when it is off.
//
// The machine may be busy: its timers fire late and a millisecond's sleep may take many.
// So the checks bound what happened by the time that did pass, and wait for what must
// come rather than give it a fixed time.
#include <QApplication>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

#include "mainwindow/RefreshPacer.h"

namespace {

// Counts the events of one type that reach a widget.
class Counter : public QObject {
 public:
  Counter(QWidget* widget, QEvent::Type type) : type_(type) { widget->installEventFilter(this); }
  int count = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == type_) ++count;
    return false;
  }

 private:
  QEvent::Type type_;
};

// Handles events for at least ms milliseconds, and at least once.
void RunEvents(int ms) {
  QElapsedTimer t;
  t.start();
  do {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  } while (t.elapsed() < ms);
}

// Time enough for what must come, on any machine.
constexpr int kPatienceMs = 10000;

// A window with a figure in a group box, as the status pages hold them. The counters are
// installed before the pacer, so they see only what the pacer lets through.
struct Figures {
  Figures() {
    window.resize(300, 120);
    auto* column = new QVBoxLayout(&window);
    box = new QGroupBox(QStringLiteral(" Current "), &window);
    column->addWidget(box);
    auto* grid = new QGridLayout(box);
    grid->addWidget(new QLabel(QStringLiteral("Sampling -"), box), 0, 0);
    figure = new QLabel(QStringLiteral("0"), box);
    grid->addWidget(figure, 0, 1, Qt::AlignRight);
    paints = std::make_unique<Counter>(figure, QEvent::Paint);
    layouts = std::make_unique<Counter>(box, QEvent::LayoutRequest);
    window.show();
  }
  // Waits until the window is shown and its first paints are done; false when it never is.
  bool Shown() {
    if (!QTest::qWaitForWindowExposed(&window)) return false;
    RunEvents(50);
    return true;
  }
  // Gives the figure a text wider than it was laid out for.
  void Widen() { figure->setText(QStringLiteral("1234567890")); }
  // The figure is laid out wide enough for its text.
  bool FigureFits() const { return figure->width() >= figure->sizeHint().width(); }

  QWidget window;
  QGroupBox* box = nullptr;
  QLabel* figure = nullptr;
  std::unique_ptr<Counter> paints, layouts;
};

}  // namespace

class RefreshPacerTest : public QObject {
  Q_OBJECT
 private slots:
  void oneRoundPerIntervalWhileOn();
  void offSendsWhatWaitsAtOnce();
  void heldLayoutWaitsUntilOff();
  void offPacesNothing();
};

void RefreshPacerTest::oneRoundPerIntervalWhileOn() {
  Figures f;
  QVERIFY(f.Shown());
  RefreshPacer pacer(&f.window, 50);
  pacer.Watch(f.box);
  pacer.SetActive(true);
  f.paints->count = f.layouts->count = 0;

  // A figure that changes every millisecond, growing wider: for at least 400 ms and 100
  // changes, and until three rounds have drawn it (a busy machine takes longer).
  QElapsedTimer t;
  t.start();
  int changes = 0;
  while (t.elapsed() < 400 || changes <= 100 || (f.paints->count < 3 && t.elapsed() < kPatienceMs)) {
    f.figure->setText(QString::number(++changes * 1000));
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QTest::qSleep(1);
  }
  const qint64 elapsed = t.elapsed();
  // Rounds keep coming while the changes do, one per interval at most.
  QVERIFY2(f.paints->count >= 3 && f.paints->count <= elapsed / 50 + 2,
           qPrintable(QStringLiteral("%1 paints in %2 ms").arg(f.paints->count).arg(elapsed)));
  QVERIFY2(f.layouts->count <= elapsed / 50 + 2,
           qPrintable(QStringLiteral("%1 layouts in %2 ms").arg(f.layouts->count).arg(elapsed)));
  // The last change is laid out and drawn by the next round.
  const int paintsBefore = f.paints->count;
  QTRY_VERIFY_WITH_TIMEOUT(f.paints->count > paintsBefore, kPatienceMs);
  QVERIFY(f.FigureFits());
}

void RefreshPacerTest::offSendsWhatWaitsAtOnce() {
  Figures f;
  QVERIFY(f.Shown());
  // A round would come only after a minute.
  RefreshPacer pacer(&f.window, 60000);
  pacer.Watch(f.box);
  pacer.SetActive(true);
  f.paints->count = 0;
  f.Widen();
  RunEvents(50);
  QCOMPARE(f.paints->count, 0);
  QVERIFY(!f.FigureFits());

  pacer.SetActive(false);
  QTRY_VERIFY_WITH_TIMEOUT(f.paints->count > 0, kPatienceMs);
  QVERIFY(f.FigureFits());
}

void RefreshPacerTest::heldLayoutWaitsUntilOff() {
  Figures f;
  QVERIFY(f.Shown());
  RefreshPacer pacer(&f.window, 20);
  pacer.Hold(f.box);
  pacer.SetActive(true);
  f.layouts->count = 0;
  f.Widen();
  // Rounds come and go; the held layout does not.
  RunEvents(150);
  QCOMPARE(f.layouts->count, 0);
  QVERIFY(!f.FigureFits());

  pacer.SetActive(false);
  QTRY_VERIFY_WITH_TIMEOUT(f.layouts->count > 0, kPatienceMs);
  QVERIFY(f.FigureFits());
}

void RefreshPacerTest::offPacesNothing() {
  Figures f;
  QVERIFY(f.Shown());
  RefreshPacer pacer(&f.window, 60000);
  pacer.Watch(f.box);
  f.paints->count = 0;
  f.Widen();
  QTRY_VERIFY_WITH_TIMEOUT(f.paints->count > 0, kPatienceMs);
  QVERIFY(f.FigureFits());
}

QTEST_MAIN(RefreshPacerTest)

#include "test_refresh_pacer.moc"
