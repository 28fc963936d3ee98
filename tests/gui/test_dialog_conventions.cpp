// The conventions the dialogs share: how the main window opens a dialog, a grid of three
// columns and its clipboard text, and the query guard.
#include <QDialog>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <stdexcept>

#include "ui/Dialogs.h"
#include "ui/Elided.h"
#include "ui/FakeServices.h"

namespace {

// An address the dialogs only store, never use.
AtapiDevice* const kDevice = reinterpret_cast<AtapiDevice*>(0x1000);

// What the opener did, in order.
QStringList g_steps;
QPointer<QDialog> g_open;

class LendingDialog : public QDialog {
 public:
  explicit LendingDialog(QWidget* owner) : QDialog(owner) {
    g_steps << "made";
    g_open = this;
  }
  ~LendingDialog() override { g_steps << "deleted"; }
  void SetDevice(AtapiDevice* device) {
    g_steps << (device == kDevice ? "device" : device ? "other device" : "no device");
  }
};

// A dialog without SetDevice gets no drive object.
class PlainDialog : public QDialog {
 public:
  explicit PlainDialog(QWidget* owner) : QDialog(owner) {
    g_steps << "made";
    g_open = this;
  }
};

}  // namespace

class DialogConventionsTest : public QObject {
  Q_OBJECT
 private slots:
  void init();
  void openingLendsRunsShowsAndDeletes();
  void pausedTimerRunsAgainAfterAFailedStep();
  void threeColumnGridCopiesTwo();
  void queryRunRestoresTheButton();
  void placedButtonCutsALongerCaption();
};

void DialogConventionsTest::init() {
  g_steps.clear();
  g_open = nullptr;
}

void DialogConventionsTest::openingLendsRunsShowsAndDeletes() {
  QWidget owner;
  QTimer polling;
  polling.start(2000);
  bool pausedWhileOpen = false;
  QTimer::singleShot(0, [&] {
    g_steps << (g_open && g_open->isVisible() && g_open->isModal() ? "shown modally" : "not shown");
    pausedWhileOpen = !polling.isActive();
    g_open->done(7);
  });
  const int result = ui::OpenModalDialog<LendingDialog>(
      &owner, {.device = kDevice, .pausedTimer = &polling}, [&owner](LendingDialog& d) {
        g_steps << (d.isVisible() ? "step after show" : "step");
        if (d.parentWidget() != &owner) g_steps << "not owned by the opener";
      });
  QCOMPARE(result, 7);
  QCOMPARE(g_steps, (QStringList{"made", "device", "step", "shown modally", "deleted"}));
  QVERIFY(g_open.isNull());
  QVERIFY(pausedWhileOpen);
  QVERIFY(polling.isActive());

  // No SetDevice, no extra step, no timer.
  g_steps.clear();
  QTimer::singleShot(0, [] { g_open->reject(); });
  QCOMPARE(ui::OpenModalDialog<PlainDialog>(&owner, {.device = kDevice}), int(QDialog::Rejected));
  QCOMPARE(g_steps, QStringList{"made"});
  QVERIFY(g_open.isNull());
  QVERIFY(owner.findChildren<QDialog*>().isEmpty());
}

void DialogConventionsTest::pausedTimerRunsAgainAfterAFailedStep() {
  QWidget owner;
  QTimer polling;
  polling.start(2000);
  bool thrown = false;
  try {
    ui::OpenModalDialog<LendingDialog>(&owner, {.pausedTimer = &polling},
                                       [](LendingDialog&) { throw std::runtime_error("query"); });
  } catch (const std::runtime_error&) {
    thrown = true;
  }
  QVERIFY(thrown);
  QCOMPARE(g_steps, (QStringList{"made", "no device", "deleted"}));
  QVERIFY(polling.isActive());
}

void DialogConventionsTest::threeColumnGridCopiesTwo() {
  ui::FakeServices fakes;
  const auto installed = fakes.Install();
  ui::ReportGrid grid(3, 160, nullptr);
  QCOMPARE(grid.rowCount(), 1);
  grid.BeginQuery();
  grid.AddRow(QStringList{"Media 1", "97:24:00/79:59:71 CD-R (48 x)", "Taiyo Yuden"});
  grid.AddRow(QStringList{"Media 2", "only two"});
  QCOMPARE(grid.rowCount(), 2);
  QCOMPARE(grid.CellText(1, 2), QString());
  ui::CopyRows(grid);
  QCOMPARE(fakes.clipboard.text,
           QString("Media 1                             \t97:24:00/79:59:71 CD-R (48 x)\r\n"
                   "Media 2                             \tonly two\r\n"));
  // A new query overwrites from row 0 and shows no more rows than it added.
  grid.BeginQuery();
  grid.AddRow(QStringList{"Media 1", "again", "x"});
  QCOMPARE(grid.rowCount(), 1);
  QCOMPARE(grid.CellText(0, 1), QString("again"));
  QCOMPARE(grid.CellText(0, 2), QString("x"));
}

void DialogConventionsTest::queryRunRestoresTheButton() {
  QPushButton query;
  bool running = false;
  {
    ui::QueryRun run(&running, &query);
    QVERIFY(running);
    QVERIFY(!query.isEnabled());
  }
  QVERIFY(!running);
  QVERIFY(query.isEnabled());
  // A button that was disabled before stays so.
  query.setEnabled(false);
  { ui::QueryRun run(&running, &query); }
  QVERIFY(!query.isEnabled());
}

// A button placed at its design size keeps its size under a longer translation: the
// caption is cut with "…" and shown whole in the tooltip, never clipped at both sides.
void DialogConventionsTest::placedButtonCutsALongerCaption() {
  QWidget owner;
  QPushButton* copy = ui::AddButton(&owner, "cmdCopy", QStringLiteral("Copy to Clipboard"),
                                    QRect(368, 8, 125, 25));
  auto* elided = dynamic_cast<ui::ElidedPushButton*>(copy);
  QVERIFY(elided);
  QVERIFY(!elided->IsElided());
  copy->setText(QStringLiteral("In die Zwischenablage kopieren"));
  QCOMPARE(copy->geometry(), QRect(368, 8, 125, 25));
  QVERIFY(elided->IsElided());
  QCOMPARE(elided->ShownToolTip(), QStringLiteral("In die Zwischenablage kopieren"));
  QCOMPARE(copy->text(), QStringLiteral("In die Zwischenablage kopieren"));

  // In a layout the button is as wide as its caption needs, and shows it whole.
  QWidget row;
  auto* layout = new QHBoxLayout(&row);
  auto* send = dynamic_cast<ui::ElidedPushButton*>(
      ui::AddButton(&row, "cmdSendCDB", QStringLiteral("&Send CDB"), QRect()));
  layout->addWidget(send);
  layout->addStretch();
  row.resize(1, 40);
  row.show();
  QVERIFY(QTest::qWaitForWindowExposed(&row));
  QVERIFY(!send->IsElided());
}

QTEST_MAIN(DialogConventionsTest)
#include "test_dialog_conventions.moc"
