// The raw command console against a simulated drive on the simulated clock: the lists,
// loading commands from the list and the tree, hexadecimal fields, the time-out field in
// two number formats, the time-out after a send, buffer growth and its failure, the
// status of every outcome (a command that reached no drive included), every table
// command sent as chosen, the buffer editor opened on the drive object's buffers, and
// the console opened from the main window.
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "../drivesettings/SimDialogWorld.h"
#include "../mainwindow/ScratchWindowWorld.h"
#include "../transport/OpenDrive.h"
#include "dialogs/AtapiCommandTable.h"
#include "dialogs/frmAtapiCmd.h"
#include "dialogs/frmBuffer.h"
#include "drive/AtapiDevice.h"
#include "mainwindow/frmBrivel2.h"
#include "ui/Services.h"

namespace {

// The capacity both of the drive object's buffers start with. The growth rows fix its value: an
// OUT of 18000h is sent with every allocation failing, so it needs no growth, while an IN of
// 18001h fails, so it does; that makes it 18000h (98304 bytes). Its last index holds a marker byte
// that must survive growth.
constexpr uint32_t kStartBuffer = AtapiDevice::kDefaultBufferSize;

// Joins the texts of the CDB fields with single blanks, giving the same shape as the table rows'
// cdb strings and LogCdb, so a freshly opened console reads twelve "00" separated by blanks.
QString CdbOf(const TAtapiCmd& console) {
  QStringList bytes;
  for (QLineEdit* field : console.CDB) bytes << field->text();
  return bytes.join(QLatin1Char(' '));
}

// Fills the twelve fields from a blank-separated text; parts.value(i) returns an empty QString
// past the last part, so a short text also empties the remaining fields instead of leaving their
// old bytes.
void SetCdb(TAtapiCmd& console, const QString& bytes) {
  const QStringList parts = bytes.split(QLatin1Char(' '));
  for (int i = 0; i < 12; ++i) console.CDB[i]->setText(parts.value(i));
}

// Formats the twelve CDB bytes the simulated drive logged as two upper-case hex digits each,
// zero-padded (a byte 0x5 gives "05"), so a logged command compares directly with CdbOf or a table
// row.
QString LogCdb(const simdrive::LogEntry& entry) {
  QStringList bytes;
  for (int i = 0; i < 12; ++i)
    bytes << QStringLiteral("%1").arg(entry.cdb[i], 2, 16, QLatin1Char('0')).toUpper();
  return bytes.join(QLatin1Char(' '));
}

// The label's WindowText colour, which the console sets to TAtapiCmd::kGood or kBad after each
// outcome.
QColor Colour(const QLabel* label) { return label->palette().color(QPalette::WindowText); }

// The six result labels in display order: status, sense key, ASC, ASCQ, elapsed time, description.
QStringList ResultTexts(const TAtapiCmd& c) {
  return {c.lblRCStatus->text(), c.lblRCSenseKey->text(), c.lblRCASC->text(),
          c.lblRCASCQ->text(), c.lblRCETime->text(), c.lblRCDesc->text()};
}

// What the six result labels show after a send that stopped before the drive, such as a bad field
// or a failed buffer growth.
const QStringList kDashes(6, QStringLiteral("--"));

// Only the kind is set; the other members keep their defaults. statusOfEachOutcome carries the
// kind through an int column and casts it back before calling this.
simdrive::Fault Fault(simdrive::FaultKind kind) {
  simdrive::Fault fault;
  fault.kind = kind;
  return fault;
}

// Makes every buffer allocation fail while it lives.
struct FailingAllocations {
  // Every allocation request, whatever its size, gets nullptr, so any buffer growth made while the
  // object lives fails. The destructor passes nullptr to restore the normal allocator, and cleanup
  // does the same after each test function.
  FailingAllocations() {
    AtapiDevice::SetBufferAllocatorForTesting([](uint32_t) -> uint8_t* { return nullptr; });
  }
  ~FailingAllocations() { AtapiDevice::SetBufferAllocatorForTesting(nullptr); }
};

// Runs check on the modal dialog of type D that the next action opens, then closes it.
template <class D>
void WhenOpened(QObject* context, QWidget* owner, std::function<void(D&)> check) {
  // The zero-delay timer fires only once the event loop runs, which happens inside the modal
  // dialog that the caller's next click opens, so this must be called before that click. When no
  // child of type D exists at that moment, check never runs; callers catch this with a flag set
  // inside check.
  QTimer::singleShot(0, context, [owner, check] {
    D* dialog = owner->findChild<D*>();
    if (!dialog) return;
    check(*dialog);
    dialog->close();
  });
}

}  // namespace

// QtTest runs each private slot as a test function, calling init before it and cleanup after it; a
// slot ending in _data fills the row table that the slot of the same name without the suffix runs
// once per row.
class AtapiCmdTest : public ScratchWindowWorld {
  Q_OBJECT
 private slots:
  void init();
  void cleanup();

  void listsAndInitialFields();
  void sendRightAfterOpening();
  void loadCommand_data();
  void loadCommand();
  void treeClickWithoutSelectionLoadsNothing();
  void badFieldsSendNothing_data();
  void badFieldsSendNothing();
  void timeoutField_data();
  void timeoutField();
  void timeoutIs180AfterSend();
  void bufferGrowth_data();
  void bufferGrowth();
  void statusOfEachOutcome_data();
  void statusOfEachOutcome();
  void everyCommandSentAsChosen();
  void systemRefusalShowsItsText();
  void bufferEditorOnTheDriveBuffers();
  void bufferEditorAfterFailedGrowth();
  void openedFromTheMainWindow();

 private:
  // A console over a CD-RW drive with a recorded CD-R.
  std::unique_ptr<TAtapiCmd> Console();
  // Reads the back of the drive's log, so callers first make sure the log grew (a send refused
  // before the drive logs nothing).
  simdrive::LogEntry LastLogged() const { return sim_->Log().back(); }
  // Tests take this count before a click and compare it afterwards, so commands logged earlier do
  // not count.
  size_t Logged() const { return sim_->Log().size(); }

  // The simulated drive, kept for its command log and for injecting faults into the next command.
  std::shared_ptr<simdrive::SimDrive> sim_;
  // The drive object the console sends through; it is reset before another drive is set up and
  // before the main window opens its own.
  std::unique_ptr<AtapiDevice> device_;
};

// Each step must succeed or the test function stops: world set up, simulated clock on, C number
// format, one CD-RW drive with a recorded CD-R, and a drive object opened on it.
void AtapiCmdTest::init() {
  QVERIFY(SetUpWorld());
  // Under the simulated clock a timed-out command reports its time-out as the elapsed time, which
  // is what the "7000.0 ms" and "30000.0 ms" expectations below depend on.
  platform::UseSimulatedTime(true);
  // In the C format the time-out field starts as "7.4" and the elapsed label as "0.0 ms";
  // timeoutField changes the default per row, and cleanup sets it back for the functions that
  // follow.
  QLocale::setDefault(QLocale::c());
  std::string error;
  sim_ = simdrive::AddDrive("cdrw-drive", "cdr-disc", &error);
  QVERIFY2(sim_, error.c_str());
  device_ = OpenFirstSimulatedDrive();
  QVERIFY(device_);
}

// The allocator and locale are restored even when a comparison stopped the test function early;
// the drive object is closed before the simulated drive is released and the world torn down.
void AtapiCmdTest::cleanup() {
  AtapiDevice::SetBufferAllocatorForTesting(nullptr);
  QLocale::setDefault(QLocale::c());
  device_.reset();
  sim_.reset();
  TearDownWorld();
}

// The console has no parent and belongs to the returned pointer, so it is destroyed at the end of
// each test function; it is shown only where a test needs real widget geometry.
std::unique_ptr<TAtapiCmd> AtapiCmdTest::Console() {
  auto console = std::make_unique<TAtapiCmd>(nullptr);
  console->SetDevice(device_.get());
  return console;
}

// ---------------------------------------------------------------------------------------
// Opening

void AtapiCmdTest::listsAndInitialFields() {
  auto c = Console();
  QCOMPARE(c->windowTitle(), QStringLiteral("ATAPI Commander"));
  // Fifty-four commands in the list, the first shown at start and READ EEPROM last at index 53.
  QCOMPARE(c->cboAtapiCmds->count(), 54);
  QCOMPARE(c->cboAtapiCmds->currentText(), QStringLiteral("TEST UNIT READY"));
  QCOMPARE(c->cboAtapiCmds->itemText(53), QStringLiteral("READ EEPROM"));
  QCOMPARE(c->cboAtapiCmds->maxVisibleItems(), 13);
  QCOMPARE(c->cboRCDir->count(), 3);
  // The direction entries in order OUT, IN, N/A; logged sends show IN as direction 1 and OUT as
  // direction 0.
  QCOMPARE(c->cboRCDir->itemText(0) + c->cboRCDir->itemText(1) + c->cboRCDir->itemText(2),
           QStringLiteral("OUTINN/A"));
  QCOMPARE(c->cboRCDir->currentText(), QStringLiteral("IN"));

  // Both trees: the eight families with their variants, node for node.
  QCOMPARE(c->trDevProp->topLevelItemCount(), 8);
  // The hidden twin tree mirrors the shown one node for node, each node holding its command's
  // table index as text.
  QVERIFY(c->trDevPropIdx->isHidden());
  QCOMPARE(c->trDevPropIdx->topLevelItemCount(), 8);
  // families holds the table indexes of the eight family nodes and children the number of variants
  // under each; the variants sit at consecutive table positions starting at kTopLevelCommandCount,
  // 3+6+55+6+16+5+7+40 = 138 of them in all.
  const int families[] = {16, 17, 20, 22, 31, 43, 44, 45};
  const int children[] = {3, 6, 55, 6, 16, 5, 7, 40};
  int position = kTopLevelCommandCount;
  for (int f = 0; f < 8; ++f) {
    QTreeWidgetItem* shown = c->trDevProp->topLevelItem(f);
    QTreeWidgetItem* hidden = c->trDevPropIdx->topLevelItem(f);
    QCOMPARE(shown->text(0), QString::fromLatin1(AtapiCommandTable[families[f]].name));
    QCOMPARE(hidden->text(0), QString::number(families[f]));
    QCOMPARE(shown->childCount(), children[f]);
    QCOMPARE(hidden->childCount(), children[f]);
    for (int k = 0; k < children[f]; ++k, ++position) {
      QCOMPARE(shown->child(k)->text(0), QString::fromLatin1(AtapiCommandTable[position].name));
      QCOMPARE(hidden->child(k)->text(0), QString::number(position));
    }
  }

  // Opening state: twelve zero bytes, length FFFEh, a 7.4 s time-out, and the results OK, 00, 00,
  // 00, 0.0 ms, Description, all in kGood.
  QCOMPARE(CdbOf(*c), QStringLiteral("00 00 00 00 00 00 00 00 00 00 00 00"));
  QCOMPARE(c->txtRCTxSize->text(), QStringLiteral("FFFE"));
  QCOMPARE(c->txtTimeout->text(), QStringLiteral("7.4"));
  QCOMPARE(ResultTexts(*c), (QStringList{"OK", "00", "00", "00", "0.0 ms", "Description"}));
  for (QLabel* l : {c->lblRCStatus, c->lblRCETime, c->lblRCSenseKey, c->lblRCASC, c->lblRCASCQ,
                    c->lblRCDesc})
    QCOMPARE(Colour(l), TAtapiCmd::kGood);
  for (int i = 0; i < 12; ++i) {
    QCOMPARE(c->CDB[i]->objectName(), QStringLiteral("CDB%1").arg(i));
    QCOMPARE(c->CDB[i]->maxLength(), 2);
  }
  QCOMPARE(c->txtRCTxSize->maxLength(), 5);
  QCOMPARE(c->txtTimeout->maxLength(), 5);
  // What the user types goes in upper case.
  c->CDB[0]->clear();
  QTest::keyClicks(c->CDB[0], QStringLiteral("fe"));
  QCOMPARE(c->CDB[0]->text(), QStringLiteral("FE"));
  c->txtRCTxSize->clear();
  QTest::keyClicks(c->txtRCTxSize, QStringLiteral("1abcdef"));
  QCOMPARE(c->txtRCTxSize->text(), QStringLiteral("1ABCD"));
}

// With nothing changed the console sends TEST UNIT READY as twelve zero bytes with data in and
// length FFFEh (65534), and shows no message.
void AtapiCmdTest::sendRightAfterOpening() {
  auto c = Console();
  sim_->ClearLog();
  c->cmdSendCDB->click();
  QCOMPARE(Logged(), size_t{1});
  const simdrive::LogEntry sent = LastLogged();
  QCOMPARE(LogCdb(sent), QStringLiteral("00 00 00 00 00 00 00 00 00 00 00 00"));
  QCOMPARE(sent.direction, uint8_t{1});
  QCOMPARE(sent.length, 0xFFFEu);
  QCOMPARE(c->lblRCStatus->text(), QStringLiteral("OK"));
  QVERIFY(fakes_.messages.calls.empty());
}

// Lengths are hex text as the field shows them: WRITE BUFFER's "800" is 2048 bytes. The tree rows
// check that a family node loads the family's own entry and that variants load their own CDB,
// direction and length.
void AtapiCmdTest::loadCommand_data() {
  QTest::addColumn<QString>("from");  // "list" or "tree"
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("cdb");
  QTest::addColumn<QString>("direction");
  QTest::addColumn<QString>("length");

  QTest::newRow("TEST UNIT READY, already shown") << "list" << "TEST UNIT READY"
                                                  << "00 00 00 00 00 00 00 00 00 00 00 00" << "N/A"
                                                  << "0";
  QTest::newRow("WRITE BUFFER") << "list" << "WRITE BUFFER" << "3B 05 01 00 00 00 00 08 00 00 00 00"
                                << "OUT" << "800";
  QTest::newRow("READ EEPROM, the last") << "list" << "READ EEPROM"
                                         << "DF 09 00 00 00 00 00 00 00 00 00 00" << "IN" << "400";
  QTest::newRow("family node loads the family") << "tree" << "MODE SENSE(10)"
                                                << "5A 00 0E 00 00 00 00 80 00 00 00 00" << "IN"
                                                << "8000";
  QTest::newRow("(01h) Copyright") << "tree" << "(01h) Copyright"
                                   << "AD 00 00 00 00 00 00 01 10 00 00 00" << "IN" << "1000";
  QTest::newRow("(0000h) Profile List") << "tree" << "(0000h) Profile List"
                                        << "46 00 00 00 00 00 00 10 00 00 00 00" << "IN" << "1000";
  QTest::newRow("last node of the tree") << "tree" << "(FFh) Structure List"
                                         << "AD 00 00 00 00 00 00 FF 10 00 00 00" << "IN" << "1000";
  QTest::newRow("a page that two entries ask for") << "tree" << "(1Ch) Fault/Failure Reporting Page"
                                             << "5A 08 1C 00 00 00 00 00 14 00 00 00" << "IN"
                                             << "14";
}

// The CDB is filled with 11h bytes and the time-out set to 3 first, so the comparisons prove that
// loading overwrote every CDB byte and left the time-out alone.
void AtapiCmdTest::loadCommand() {
  QFETCH(QString, from);
  QFETCH(QString, name);
  QFETCH(QString, cdb);
  QFETCH(QString, direction);
  QFETCH(QString, length);

  auto c = Console();
  c->show();
  QVERIFY(QTest::qWaitForWindowExposed(c.get()));
  c->txtTimeout->setText(QStringLiteral("3"));
  SetCdb(*c, QStringLiteral("11 11 11 11 11 11 11 11 11 11 11 11"));
  if (from == QLatin1String("list")) {
    const int index = c->cboAtapiCmds->findText(name);
    QVERIFY(index >= 0);
    c->cboAtapiCmds->setCurrentIndex(index);
    // setCurrentIndex does not emit activated, so the signal is emitted here as a user's pick
    // would emit it.
    emit c->cboAtapiCmds->activated(index);
  } else {
    const QList<QTreeWidgetItem*> found =
        c->trDevProp->findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
    QCOMPARE(found.size(), 1);
    QTreeWidgetItem* node = found.front();
    if (node->parent()) node->parent()->setExpanded(true);
    c->trDevProp->scrollToItem(node);
    const QRect place = c->trDevProp->visualItemRect(node);
    QVERIFY(place.isValid());
    // A real click at the node's centre: the window must be exposed and the node scrolled into
    // view under an expanded parent, or visualItemRect gives an invalid rectangle.
    QTest::mouseClick(c->trDevProp->viewport(), Qt::LeftButton, {}, place.center());
  }
  QCOMPARE(CdbOf(*c), cdb);
  QCOMPARE(c->cboRCDir->currentText(), direction);
  QCOMPARE(c->txtRCTxSize->text(), length);
  QCOMPARE(c->txtTimeout->text(), QStringLiteral("3"));  // not a command's field
}

// The click handler with no selected node must leave the opening fields unchanged.
void AtapiCmdTest::treeClickWithoutSelectionLoadsNothing() {
  auto c = Console();
  c->trDevProp->clearSelection();
  c->trDevPropClick();
  QCOMPARE(CdbOf(*c), QStringLiteral("00 00 00 00 00 00 00 00 00 00 00 00"));
  QCOMPARE(c->txtRCTxSize->text(), QStringLiteral("FFFE"));
  QCOMPARE(c->cboRCDir->currentText(), QStringLiteral("IN"));
}

// ---------------------------------------------------------------------------------------
// Sending

void AtapiCmdTest::badFieldsSendNothing_data() {
  QTest::addColumn<int>("field");  // 0-11 a CDB byte, 12 the length
  QTest::addColumn<QString>("text");
  QTest::newRow("empty CDB0") << 0 << "";
  QTest::newRow("CDB5 not hexadecimal") << 5 << "G1";
  QTest::newRow("CDB11 with a prefix") << 11 << "0x";
  QTest::newRow("empty length") << 12 << "";
  QTest::newRow("negative length") << 12 << "-1";
  QTest::newRow("length with a blank inside") << 12 << "1 0";
}

// One bad text in one field stops the send before the drive: nothing is logged, the results show
// dashes, one error message quotes the text, and the drive object keeps its 300 s time-out, so
// neither the field's 30 s nor the 180 s set after a send was applied.
void AtapiCmdTest::badFieldsSendNothing() {
  QFETCH(int, field);
  QFETCH(QString, text);
  auto c = Console();
  QLineEdit* edit = field < 12 ? c->CDB[field] : c->txtRCTxSize;
  edit->setText(text);
  c->txtTimeout->setText(QStringLiteral("30"));
  const size_t before = Logged();
  c->cmdSendCDB->click();
  QCOMPARE(Logged(), before);  // nothing sent
  QCOMPARE(ResultTexts(*c), kDashes);
  QCOMPARE(fakes_.messages.calls.size(), size_t{1});
  QCOMPARE(fakes_.messages.calls[0].kind, ui::MessageKind::kError);
  QCOMPARE(fakes_.messages.calls[0].text,
           QStringLiteral("'%1' is not a valid hexadecimal value").arg(text));
  QCOMPARE(device_->timeoutSeconds, 300.0f);  // the time-out untouched too
}

void AtapiCmdTest::timeoutField_data() {
  QTest::addColumn<QLocale>("locale");
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QString>("field");    // the field's text afterwards
  QTest::addColumn<QString>("elapsed");  // a command that times out takes the time-out

  const QLocale german(QLocale::German, QLocale::Germany);
  QTest::newRow("C: 2.5 s, truncated by the transport") << QLocale::c() << "2.5" << "2.5"
                                                        << "2000.0 ms";
  QTest::newRow("C: a comma is no decimal point") << QLocale::c() << "2,5" << "7.4" << "7000.0 ms";
  QTest::newRow("C: nor a thousands separator") << QLocale::c() << "1,000" << "7.4" << "7000.0 ms";
  QTest::newRow("C: emptied") << QLocale::c() << "" << "7.4" << "7000.0 ms";
  QTest::newRow("C: not a number") << QLocale::c() << "abc" << "7.4" << "7000.0 ms";
  QTest::newRow("C: not a finite number") << QLocale::c() << "inf" << "7.4" << "7000.0 ms";
  QTest::newRow("C: 0.5 s is 1 s") << QLocale::c() << "0.5" << "0.5" << "1000.0 ms";
  QTest::newRow("C: 0 s is 1 s") << QLocale::c() << "0" << "0" << "1000.0 ms";
  QTest::newRow("C: a negative time-out is 1 s") << QLocale::c() << "-3" << "-3" << "1000.0 ms";
  QTest::newRow("comma locale: 2,5 s") << german << "2,5" << "2,5" << "2000,0 ms";
  QTest::newRow("comma locale: a point is no thousands separator") << german << "1.000" << "7,4"
                                                                  << "7000,0 ms";
  QTest::newRow("comma locale: emptied") << german << "" << "7,4" << "7000,0 ms";
}

void AtapiCmdTest::timeoutField() {
  QFETCH(QLocale, locale);
  QFETCH(QString, typed);
  QFETCH(QString, field);
  QFETCH(QString, elapsed);

  // The default locale is set before the console is made, because the field's starting text and
  // the elapsed label follow it.
  QLocale::setDefault(locale);
  auto c = Console();
  // The field starts in the user's number format, so its time-out is the one applied.
  const bool comma = locale.decimalPoint() == QLatin1Char(',');
  QCOMPARE(c->txtTimeout->text(), comma ? QStringLiteral("7,4") : QStringLiteral("7.4"));
  QCOMPARE(c->lblRCETime->text(), comma ? QStringLiteral("0,0 ms") : QStringLiteral("0.0 ms"));
  // setText goes through the field's own check, which puts the field back to the default when the
  // text does not parse.
  c->txtTimeout->setText(typed);
  QCOMPARE(c->txtTimeout->text(), field);
  sim_->InjectFault(Fault(simdrive::FaultKind::kTimeOut));
  c->cmdSendCDB->click();
  QCOMPARE(c->lblRCStatus->text(), QStringLiteral("TIMEOUT"));
  QCOMPARE(c->lblRCETime->text(), elapsed);
  QCOMPARE(device_->timeoutSeconds, 180.0f);
}

// After any send the drive object's time-out is 180 s, yet each later send still applies the
// field's value again (30 s gives 30000.0 ms).
void AtapiCmdTest::timeoutIs180AfterSend() {
  auto c = Console();
  c->txtTimeout->setText(QStringLiteral("30"));
  c->cmdSendCDB->click();
  QCOMPARE(device_->timeoutSeconds, 180.0f);
  // The next command takes the field's time-out again, then 180 s stays.
  sim_->InjectFault(Fault(simdrive::FaultKind::kTimeOut));
  c->cmdSendCDB->click();
  QCOMPARE(c->lblRCETime->text(), QStringLiteral("30000.0 ms"));
  QCOMPARE(device_->timeoutSeconds, 180.0f);

  // A text that is no number (the field's own check bypassed) keeps the drive object's
  // time-out for the send.
  device_->SetTimeout(5.0f);
  {
    // Blocking the field's signals skips its check, so "x" stays; the send then cannot parse it
    // and uses the drive object's own 5 s.
    const QSignalBlocker unchecked(c->txtTimeout);
    c->txtTimeout->setText(QStringLiteral("x"));
  }
  sim_->InjectFault(Fault(simdrive::FaultKind::kTimeOut));
  c->cmdSendCDB->click();
  QCOMPARE(c->lblRCETime->text(), QStringLiteral("5000.0 ms"));
  QCOMPARE(device_->timeoutSeconds, 180.0f);
}

// Lengths are hex. Zero, N/A and lengths the start capacity holds need no growth, so they are sent
// even with every allocation failing; a failed growth leaves that buffer's capacity at 0 and sends
// nothing.
void AtapiCmdTest::bufferGrowth_data() {
  QTest::addColumn<QString>("direction");
  QTest::addColumn<QString>("length");
  QTest::addColumn<bool>("failing");  // allocations fail
  QTest::addColumn<bool>("sent");
  QTest::addColumn<uint32_t>("readCapacity");
  QTest::addColumn<uint32_t>("writeCapacity");

  QTest::newRow("FFFFF IN grows the read buffer") << "IN" << "FFFFF" << false << true << 0xFFFFFu
                                                  << kStartBuffer;
  QTest::newRow("FFFFF OUT grows the write buffer") << "OUT" << "FFFFF" << false << true
                                                    << kStartBuffer << 0xFFFFFu;
  QTest::newRow("length 0 needs no growth") << "IN" << "0" << true << true << kStartBuffer
                                            << kStartBuffer;
  QTest::newRow("what the buffer holds needs no growth") << "OUT" << "18000" << true << true
                                                         << kStartBuffer << kStartBuffer;
  QTest::newRow("no data phase, no buffer") << "N/A" << "FFFFF" << true << true << kStartBuffer
                                            << kStartBuffer;
  QTest::newRow("IN growth fails") << "IN" << "18001" << true << false << 0u << kStartBuffer;
  QTest::newRow("OUT growth fails") << "OUT" << "20000" << true << false << kStartBuffer << 0u;
}

// Marker bytes at the first and last place of the write buffer's starting capacity show whether
// growing it keeps its contents.
void AtapiCmdTest::bufferGrowth() {
  QFETCH(QString, direction);
  QFETCH(QString, length);
  QFETCH(bool, failing);
  QFETCH(bool, sent);
  QFETCH(uint32_t, readCapacity);
  QFETCH(uint32_t, writeCapacity);

  auto c = Console();
  c->cboRCDir->setCurrentText(direction);
  c->txtRCTxSize->setText(length);
  // A READ(10) for data in or none, a WRITE(10) for data out.
  const QString cdb = direction == QLatin1String("OUT")
                          ? QStringLiteral("2A 00 00 00 00 10 00 00 01 00 00 00")
                          : QStringLiteral("28 00 00 00 00 10 00 00 01 00 00 00");
  SetCdb(*c, cdb);
  // Bytes the user put into the write buffer (its editor, a loaded file).
  device_->WriteBuf()[0] = 0xA5;
  device_->WriteBuf()[kStartBuffer - 1] = 0x5A;
  const size_t before = Logged();
  {
    std::unique_ptr<FailingAllocations> fail;
    // Allocations fail only for the one click, so nothing later in the check is affected.
    if (failing) fail = std::make_unique<FailingAllocations>();
    c->cmdSendCDB->click();
  }
  QCOMPARE(Logged(), before + (sent ? 1 : 0));
  QCOMPARE(device_->ReadBufCapacity(), readCapacity);
  QCOMPARE(device_->WriteBufCapacity(), writeCapacity);
  if (writeCapacity > 0) {  // a grown write buffer still starts with them
    QCOMPARE(device_->WriteBuf()[0], uint8_t{0xA5});
    QCOMPARE(device_->WriteBuf()[kStartBuffer - 1], uint8_t{0x5A});
  }
  if (sent) {
    QVERIFY(fakes_.messages.calls.empty());
    QCOMPARE(LogCdb(LastLogged()), cdb);
    // Hex, as the field holds it: "FFFFF" is 1048575 bytes; with N/A the drive logs length 0
    // whatever the field says.
    const uint32_t bytes = length.toUInt(nullptr, 16);
    QCOMPARE(LastLogged().length, direction == QLatin1String("N/A") ? 0u : bytes);
    QVERIFY(c->lblRCStatus->text() != QLatin1String("--"));
  } else {
    QCOMPARE(fakes_.messages.calls.size(), size_t{1});
    QCOMPARE(fakes_.messages.calls[0].kind, ui::MessageKind::kError);
    QCOMPARE(fakes_.messages.calls[0].text, QStringLiteral("Memory not enough !"));
    QCOMPARE(ResultTexts(*c), kDashes);
  }
}

// An empty elapsed is taken from the drive object's last status in the console's "%5.1f ms"
// format, which pads to five characters: a command that reached no drive shows "  0.0 ms". Opcode
// FFh gives CHECK with 05/20/00, and a time-out at the default 7.4 s gives 7000.0 ms.
void AtapiCmdTest::statusOfEachOutcome_data() {
  QTest::addColumn<QString>("cdb");
  QTest::addColumn<int>("fault");  // -1 none; else a simdrive::FaultKind
  QTest::addColumn<bool>("closeDrive");  // the drive is closed after a first command
  QTest::addColumn<QString>("status");
  QTest::addColumn<QStringList>("sense");
  QTest::addColumn<QString>("description");
  QTest::addColumn<QString>("elapsed");  // empty: as the drive object measured it

  const QString tur = QStringLiteral("00 00 00 00 00 00 00 00 00 00 00 00");
  const QString unknown = QStringLiteral("FF 00 00 00 00 00 00 00 00 00 00 00");
  QTest::newRow("good") << tur << -1 << false << "OK" << QStringList{"00", "00", "00"}
                        << "NO ADDITIONAL SENSE INFORMATION" << "";
  QTest::newRow("check condition") << unknown << -1 << false << "CHECK"
                                   << QStringList{"05", "20", "00"}
                                   << "INVALID COMMAND OPERATION CODE" << "";
  QTest::newRow("time-out") << tur << int(simdrive::FaultKind::kTimeOut) << false << "TIMEOUT"
                            << QStringList{"00", "00", "00"} << "NO ADDITIONAL SENSE INFORMATION"
                            << "7000.0 ms";
  QTest::newRow("transport failure") << tur << int(simdrive::FaultKind::kTransportFailure) << false
                                     << "FAIL" << QStringList{"00", "00", "00"}
                                     << "NO ADDITIONAL SENSE INFORMATION" << "";
  // The first command ends well, then no drive is left: its "OK" must not show.
  QTest::newRow("no drive after a good command") << tur << -1 << true << "FAIL"
                                                 << QStringList{"00", "00", "00"} << ""
                                                 << "  0.0 ms";
  QTest::newRow("no drive after a check condition") << unknown << -1 << true << "FAIL"
                                                    << QStringList{"00", "00", "00"} << ""
                                                    << "  0.0 ms";
}

// Direction N/A keeps buffers out of play. With closeDrive the first send reaches the drive, then
// a second send after CloseDrive reaches none, and its results must replace the first's in every
// label.
void AtapiCmdTest::statusOfEachOutcome() {
  QFETCH(QString, cdb);
  QFETCH(int, fault);
  QFETCH(bool, closeDrive);
  QFETCH(QString, status);
  QFETCH(QStringList, sense);
  QFETCH(QString, description);
  QFETCH(QString, elapsed);

  auto c = Console();
  SetCdb(*c, cdb);
  c->cboRCDir->setCurrentText(QStringLiteral("N/A"));
  if (fault >= 0) sim_->InjectFault(Fault(static_cast<simdrive::FaultKind>(fault)));
  c->cmdSendCDB->click();
  if (closeDrive) {
    device_->CloseDrive();
    c->cmdSendCDB->click();
  }
  const CommandStatus* s = device_->LastStatus();
  // The console's own format: 0.0123 s becomes " 12.3 ms".
  if (elapsed.isEmpty()) elapsed = QString::asprintf("%5.1f ms", s->elapsed * 1000.0);
  QCOMPARE(ResultTexts(*c),
           (QStringList{status, sense[0], sense[1], sense[2], elapsed, description}));
  // Any outcome but OK turns the status, sense and description labels kBad, which is red; the
  // elapsed label stays kGood, green 0,128,0.
  const QColor colour = status == QLatin1String("OK") ? TAtapiCmd::kGood : TAtapiCmd::kBad;
  for (QLabel* l : {c->lblRCStatus, c->lblRCSenseKey, c->lblRCASC, c->lblRCASCQ, c->lblRCDesc})
    QCOMPARE(Colour(l), colour);
  QCOMPARE(Colour(c->lblRCETime), TAtapiCmd::kGood);
  QCOMPARE(TAtapiCmd::kBad, QColor(Qt::red));
  QCOMPARE(TAtapiCmd::kGood, QColor(0, 0x80, 0));
  QVERIFY(fakes_.messages.calls.empty());
}

// Every table command goes out exactly as loaded, writing, erasing and microcode commands
// included, and so does a vendor command typed by hand: nothing is asked or refused.
void AtapiCmdTest::everyCommandSentAsChosen() {
  // Each table entry is loaded by index and sent once; the logged CDB must equal the entry's
  // bytes, the length is 0 for kNoData, and the direction is compared only when data moves. A
  // hand-typed FFh command with data out follows, logged as direction 0.
  auto c = Console();
  for (int p = 0; p < kAtapiCommandCount; ++p) {
    const AtapiCommandEntry& e = AtapiCommandTable[p];
    c->LoadCommand(p);
    const size_t before = Logged();
    c->cmdSendCDB->click();
    QVERIFY2(Logged() == before + 1, e.name);
    const simdrive::LogEntry sent = LastLogged();
    QStringList bytes;
    for (uint8_t b : e.cdb) bytes << QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
    QCOMPARE(LogCdb(sent), bytes.join(QLatin1Char(' ')));
    QCOMPARE(sent.length, uint32_t(e.direction == kNoData ? 0 : e.length));
    if (e.length > 0) QCOMPARE(int(sent.direction), int(e.direction));
  }
  SetCdb(*c, QStringLiteral("ff 01 02 03 04 05 06 07 08 09 0a 0b"));
  c->txtRCTxSize->setText(QStringLiteral("10"));
  c->cboRCDir->setCurrentText(QStringLiteral("OUT"));
  c->cmdSendCDB->click();
  QCOMPARE(LogCdb(LastLogged()), QStringLiteral("FF 01 02 03 04 05 06 07 08 09 0A 0B"));
  QCOMPARE(LastLogged().direction, uint8_t{0});
  QVERIFY(fakes_.messages.calls.empty());
}

// A vendor command that the system would not send (no raw-command capability): the drive
// said nothing, so the description tells the system's refusal and how to allow such
// commands, not the sense text of an empty sense.
void AtapiCmdTest::systemRefusalShowsItsText() {
  // The open drive object is closed and every simulated drive removed first, so the first
  // simulated drive is now the one whose system refuses vendor commands (opcodes C0h-FFh).
  device_.reset();
  simdrive::RemoveAllDrives();
  sim_ = simdrive::AddDrive(LoadProfile("cdrw-drive", {{"os_refuses", "vendor"}}),
                            LoadProfile("cdr-disc"));
  device_ = OpenFirstSimulatedDrive();
  QVERIFY(device_);
  auto c = Console();
  c->LoadCommand(53);  // READ EEPROM: DF 09
  const size_t before = Logged();
  c->cmdSendCDB->click();
  QVERIFY(device_->LastStatus()->RefusedByOs());
  QCOMPARE(Logged(), before);  // it never reached the drive
  const QString refusal = QString::fromLocal8Bit(OsRefusalText().c_str());
  QVERIFY(refusal.contains(QStringLiteral("refused")));
  // The elapsed text is taken as shown; the other five labels must read FAIL, three "00" and the
  // system's refusal text.
  QCOMPARE(ResultTexts(*c), (QStringList{"FAIL", "00", "00", "00", ResultTexts(*c)[4], refusal}));
  QCOMPARE(Colour(c->lblRCDesc), TAtapiCmd::kBad);

  // A standard command goes through and shows the drive's own answer again.
  c->LoadCommand(0);
  c->cmdSendCDB->click();
  QCOMPARE(c->lblRCStatus->text(), QStringLiteral("OK"));
  QCOMPARE(c->lblRCDesc->text(), QStringLiteral("NO ADDITIONAL SENSE INFORMATION"));
  QVERIFY(fakes_.messages.calls.empty());
}

// ---------------------------------------------------------------------------------------
// The buffer editor

void AtapiCmdTest::bufferEditorOnTheDriveBuffers() {
  // The editor works on the drive object's buffer itself (the same pointer) and shows at most 64
  // KiB: a header row plus 4096 rows of 16 bytes. Cell(column, row) puts byte k at column 1 + k %
  // 16, row 1 + k / 16, with column 0 holding the row's offset: row 4096 shows FFF0h = 4095 × 16.
  auto c = Console();
  c->show();
  // INQUIRY's reply shows in the read buffer's editor.
  c->LoadCommand(3);
  c->cmdSendCDB->click();
  QCOMPARE(c->lblRCStatus->text(), QStringLiteral("OK"));
  bool checked = false;
  WhenOpened<TBuffer>(this, c.get(), [&](TBuffer& editor) {
    QCOMPARE(editor.windowTitle(), QStringLiteral("ATAPI Command Read Buffer"));
    QVERIFY(editor.isModal());
    QCOMPARE(editor.Data(), device_->ReadBuf());
    QCOMPARE(editor.RowCount(), 4097);
    QCOMPARE(editor.Cell(1, 1), QStringLiteral("05"));  // a CD/DVD device
    for (int k = 0; k < 48; ++k)
      QCOMPARE(editor.Cell(1 + k % 16, 1 + k / 16),
               QStringLiteral("%1").arg(device_->ReadBuf()[k], 2, 16, QLatin1Char('0')).toUpper());
    QVERIFY(editor.cmdSave->isEnabled());
    QVERIFY(!editor.cmdLoad->isEnabled());
    checked = true;
  });
  c->cmdATAPIRBuf->click();
  QVERIFY(checked);
  QVERIFY(!c->findChild<TBuffer*>());  // deleted when it closed

  // An FFFFF-byte read: the buffer grows, the editor still shows 64 KiB.
  c->cboRCDir->setCurrentText(QStringLiteral("IN"));
  c->txtRCTxSize->setText(QStringLiteral("FFFFF"));
  c->cmdSendCDB->click();
  QCOMPARE(device_->ReadBufCapacity(), 0xFFFFFu);
  checked = false;
  WhenOpened<TBuffer>(this, c.get(), [&](TBuffer& editor) {
    QCOMPARE(editor.Data(), device_->ReadBuf());
    QCOMPARE(editor.RowCount(), 4097);
    QCOMPARE(editor.Cell(0, 4096), QStringLiteral("FFF0"));
    checked = true;
  });
  c->cmdATAPIRBuf->click();
  QVERIFY(checked);

  // A byte edited in the write buffer's editor is what the next OUT command sends.
  checked = false;
  WhenOpened<TBuffer>(this, c.get(), [&](TBuffer& editor) {
    QCOMPARE(editor.windowTitle(), QStringLiteral("ATAPI Command Write Buffer"));
    QCOMPARE(editor.Data(), device_->WriteBuf());
    QVERIFY(!editor.cmdSave->isEnabled());
    QVERIFY(editor.cmdLoad->isEnabled());
    // Editing the cell of byte 0 writes straight into the write buffer, which the comparison after
    // the dialog closes checks.
    editor.sgrdE2SetEditText(1, 1, QStringLiteral("5A"));
    checked = true;
  });
  c->cmdATAPIWBuf->click();
  QVERIFY(checked);
  QCOMPARE(device_->WriteBuf()[0], 0x5A);
}

// After a failed growth the read buffer is gone: the editor shows one empty row and Save
// asks for nothing; a later small growth is shown and edited only as far as it goes.
void AtapiCmdTest::bufferEditorAfterFailedGrowth() {
  // The IN of 20000h with every allocation failing leaves no read buffer, so the editor has only
  // its header and one empty row at offset 0000.
  auto c = Console();
  c->txtRCTxSize->setText(QStringLiteral("20000"));
  {
    FailingAllocations fail;
    c->cmdSendCDB->click();
  }
  QCOMPARE(device_->ReadBuf(), nullptr);
  bool checked = false;
  WhenOpened<TBuffer>(this, c.get(), [&](TBuffer& editor) {
    QCOMPARE(editor.RowCount(), 2);
    QCOMPARE(editor.Cell(0, 1), QStringLiteral("0000"));
    // A file dialog answer is queued so that a Save that asked would get a path; the empty saved
    // and opened lists prove neither button asked.
    fakes_.files.answers.push_back(dir_->filePath(QStringLiteral("dump.bin")));
    editor.cmdSaveClick();
    editor.cmdLoadClick();
    QVERIFY(fakes_.files.saved.empty());
    QVERIFY(fakes_.files.opened.empty());
    editor.sgrdE2SetEditText(1, 1, QStringLiteral("12"));  // no buffer to write into
    checked = true;
  });
  c->cmdATAPIRBuf->click();
  QVERIFY(checked);

  // With allocations working again the read buffer grows to exactly 10 bytes (Ah): columns 1 to 10
  // of the first row hold bytes, column 11 is empty.
  c->txtRCTxSize->setText(QStringLiteral("A"));
  c->cmdSendCDB->click();
  QCOMPARE(device_->ReadBufCapacity(), 10u);
  checked = false;
  WhenOpened<TBuffer>(this, c.get(), [&](TBuffer& editor) {
    QCOMPARE(editor.DataSize(), 10);
    QCOMPARE(editor.RowCount(), 2);
    QVERIFY(editor.Cell(10, 1).size() == 2);
    QVERIFY(editor.Cell(11, 1).isEmpty());
    checked = true;
  });
  c->cmdATAPIRBuf->click();
  QVERIFY(checked);
}

// ---------------------------------------------------------------------------------------
// The main window

void AtapiCmdTest::openedFromTheMainWindow() {
  // The test's drive object is closed first so that only the main window's own drive object is
  // open.
  device_.reset();
  TfrmMain frm;
  QVERIFY(!frm.StartFailed());
  QVERIFY(EnabledOnlyWhenIdle(frm, frm.cmdAtapi));  // no dialog while a test runs
  QVERIFY(frm.tmrCheckDisc->isActive());

  QPointer<TAtapiCmd> seen;
  bool filled = false;
  // OpenThrough clicks the button and hands over the dialog it opens; it must work on the main
  // window's Device and list all 54 commands. The dialog is modal, the disc check does not poll
  // while it is open, and its timer is active again afterwards.
  const Opening opening = OpenThrough(frm, frm.cmdAtapi, seen, [&](TAtapiCmd& d) {
    filled = d.device == frm.Device && d.cboAtapiCmds->count() == 54;
    d.close();
  });
  QVERIFY(opening.modal);
  QVERIFY(!opening.polling);  // polling would send commands between the user's
  QVERIFY(filled);
  QVERIFY(seen.isNull());  // deleted when it closed
  QVERIFY(frm.tmrCheckDisc->isActive());
}

// QTEST_MAIN makes the application object and runs every private slot; the moc include is needed
// because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(AtapiCmdTest)
#include "test_atapi_cmd.moc"
