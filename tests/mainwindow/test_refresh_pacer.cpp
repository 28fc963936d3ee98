// The pacing of a window's layout and repaints while a test runs: one round per interval
// however often the figures change, nothing lost, and nothing held back when it is off.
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

void RunEvents(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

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

  // A figure that changes every millisecond for 400 ms, growing wider.
  QElapsedTimer t;
  t.start();
  int changes = 0;
  while (t.elapsed() < 400) {
    f.figure->setText(QString::number(++changes * 1000));
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QTest::qSleep(1);
  }
  const qint64 elapsed = t.elapsed();
  QVERIFY(changes > 100);
  // Rounds keep coming while the changes do, one per interval.
  QVERIFY2(f.paints->count >= 3 && f.paints->count <= elapsed / 50 + 2,
           qPrintable(QString::number(f.paints->count)));
  QVERIFY(f.layouts->count <= elapsed / 50 + 2);
  // The last change is laid out and drawn by the next round.
  const int paintsBefore = f.paints->count;
  RunEvents(120);
  QVERIFY(f.paints->count > paintsBefore);
  QVERIFY(f.FigureFits());
}

void RefreshPacerTest::offSendsWhatWaitsAtOnce() {
  Figures f;
  QVERIFY(f.Shown());
  // A round would come only after ten seconds.
  RefreshPacer pacer(&f.window, 10000);
  pacer.Watch(f.box);
  pacer.SetActive(true);
  f.paints->count = 0;
  f.Widen();
  RunEvents(50);
  QCOMPARE(f.paints->count, 0);
  QVERIFY(!f.FigureFits());

  pacer.SetActive(false);
  RunEvents(50);
  QVERIFY(f.paints->count > 0);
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
  RunEvents(50);
  QVERIFY(f.layouts->count > 0);
  QVERIFY(f.FigureFits());
}

void RefreshPacerTest::offPacesNothing() {
  Figures f;
  QVERIFY(f.Shown());
  RefreshPacer pacer(&f.window, 10000);
  pacer.Watch(f.box);
  f.paints->count = 0;
  f.Widen();
  RunEvents(50);
  QVERIFY(f.paints->count > 0);
  QVERIFY(f.FigureFits());
}

QTEST_MAIN(RefreshPacerTest)

#include "test_refresh_pacer.moc"
