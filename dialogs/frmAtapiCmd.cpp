/*
 * A console for sending raw 12-byte commands to one drive. Choosing an entry in the command list
 * or the command tree loads its bytes, direction and length from AtapiCommandTable into the
 * fields. Send CDB parses those fields, grows the drive's read or write buffer when the length
 * needs it, runs the command and shows its status and sense. The visible tree has a hidden twin of
 * the same shape whose nodes hold table positions, so a click is resolved by the node's place in
 * the flattened tree. SetDevice fills the lists; the RBuf and WBuf buttons open the buffer editor
 * on one of the drive's two buffers.
 */
#include "dialogs/frmAtapiCmd.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "dialogs/AtapiCommandTable.h"
#include "dialogs/HexText.h"
#include "dialogs/frmBuffer.h"
#include "drive/AtapiDevice.h"
#include "ui/Dialogs.h"
#include "ui/Forms.h"
#include "ui/Services.h"

const QColor TAtapiCmd::kGood = QColor(0x00, 0x80, 0x00);
const QColor TAtapiCmd::kBad = QColor(0xFF, 0x00, 0x00);

namespace {

constexpr int kTopLevelVisibleItems = 13;
constexpr int kBufferView = TBuffer::kDumpSize;  // the editor shows the first 64 KiB

// A time-out text in the user's number format; nullopt when it is no number.
std::optional<double> Seconds(const QString& text) {
  bool ok = false;
  const double seconds = hextext::UserNumbers().toDouble(text.trimmed(), &ok);
  // A result that is not finite counts as no number, so only a finite time-out can reach the
  // drive.
  if (!ok || !std::isfinite(seconds)) return std::nullopt;
  return seconds;
}

QString ElapsedText(double seconds) {
  // Seconds become milliseconds with one decimal and are padded on the left to five characters:
  // 0.0123 s shows as " 12.3 ms". Longer texts, from 1000 ms up, are not cut.
  return hextext::UserNumbers().toString(seconds * 1000.0, 'f', 1).rightJustified(5) +
         QStringLiteral(" ms");
}

QLineEdit* Field(QWidget* parent, const QString& name, const QString& text, int maxLength,
                 int width) {
  auto* edit = new QLineEdit(text, parent);
  edit->setObjectName(name);
  edit->setMaxLength(maxLength);
  edit->setFixedWidth(width);
  return edit;
}

QLabel* ValueLabel(QWidget* parent, const char* name, const QString& text) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setTextFormat(Qt::PlainText);
  // Every value label starts in the good colour; ShowStatus recolours them after each send.
  ui::SetTextColour(label, TAtapiCmd::kGood);
  return label;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Construction

TAtapiCmd::TAtapiCmd(QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("AtapiCmd"));
  BuildLayout();
}

TAtapiCmd::~TAtapiCmd() = default;

void TAtapiCmd::BuildLayout() {
  setWindowTitle(QStringLiteral("ATAPI Commander"));
  setWindowFlags((windowFlags() | Qt::WindowMinMaxButtonsHint) & ~Qt::WindowContextHelpButtonHint);

  trDevProp = new QTreeWidget(this);
  trDevProp->setObjectName(QStringLiteral("trDevProp"));
  trDevProp->setHeaderHidden(true);
  trDevProp->setMinimumWidth(300);
  // trDevPropIdx mirrors trDevProp node for node, but holds table positions as text; it is never
  // shown.
  trDevPropIdx = new QTreeWidget(this);
  trDevPropIdx->setObjectName(QStringLiteral("trDevPropIdx"));
  trDevPropIdx->hide();

  cboAtapiCmds = new QComboBox(this);
  cboAtapiCmds->setObjectName(QStringLiteral("cboAtapiCmds"));
  cboAtapiCmds->setMaxVisibleItems(kTopLevelVisibleItems);

  auto* cdbRow = new QHBoxLayout;
  cdbRow->setSpacing(2);
  for (int i = 0; i < 12; ++i) {
    // Each byte field takes two characters, so any value it parses fits in a byte.
    CDB[i] = Field(this, QStringLiteral("CDB%1").arg(i), QStringLiteral("00"), 2, 26);
    CDB[i]->setAlignment(Qt::AlignCenter);
    hextext::ForceUpperCase(CDB[i]);
    cdbRow->addWidget(CDB[i]);
  }
  cdbRow->addStretch();

  // Five hexadecimal characters allow lengths up to FFFFF.
  txtRCTxSize = Field(this, QStringLiteral("txtRCTxSize"), QStringLiteral("FFFE"), 5, 60);
  hextext::ForceUpperCase(txtRCTxSize);
  cboRCDir = new QComboBox(this);
  cboRCDir->setObjectName(QStringLiteral("cboRCDir"));
  // In the user's number format, so that the time-out shown is the one a send applies.
  txtTimeout = Field(this, QStringLiteral("txtTimeout"),
                     hextext::UserNumbers().toString(kDefaultTimeout), 5, 50);
  auto* transferRow = new QHBoxLayout;
  transferRow->addWidget(new QLabel(QStringLiteral("Length (hex)"), this));
  transferRow->addWidget(txtRCTxSize);
  transferRow->addSpacing(12);
  transferRow->addWidget(new QLabel(QStringLiteral("Direction"), this));
  transferRow->addWidget(cboRCDir);
  transferRow->addSpacing(12);
  transferRow->addWidget(new QLabel(QStringLiteral("Time-out (s)"), this));
  transferRow->addWidget(txtTimeout);
  transferRow->addStretch();

  // The button row's layout places them.
  auto button = [this](const char* name, const char* caption) {
    return ui::AddButton(this, name, QString::fromLatin1(caption), QRect());
  };
  cmdSendCDB = button("cmdSendCDB", "&Send CDB");
  cmdATAPIRBuf = button("cmdATAPIRBuf", "&RBuf");
  // The Tag property picks the buffer in cmdATAPIRBufClick: nonzero for the read buffer, 0 for the
  // write buffer.
  cmdATAPIRBuf->setProperty("Tag", 1);
  cmdATAPIWBuf = button("cmdATAPIWBuf", "&WBuf");
  cmdATAPIWBuf->setProperty("Tag", 0);
  auto* buttonRow = new QHBoxLayout;
  buttonRow->addWidget(cmdSendCDB);
  buttonRow->addWidget(cmdATAPIRBuf);
  buttonRow->addWidget(cmdATAPIWBuf);
  buttonRow->addStretch();

  auto* status = new QGroupBox(QStringLiteral("Status"), this);
  auto* grid = new QGridLayout(status);
  const char* captions[] = {"Result", "Elapsed", "SENSEKEY", "ASC", "ASCQ"};
  for (int c = 0; c < 5; ++c) grid->addWidget(new QLabel(QString::fromLatin1(captions[c]), status), 0, c);
  lblRCStatus = ValueLabel(status, "lblRCStatus", QStringLiteral("OK"));
  lblRCETime = ValueLabel(status, "lblRCETime",
                          hextext::UserNumbers().toString(0.0, 'f', 1) + QStringLiteral(" ms"));
  lblRCSenseKey = ValueLabel(status, "lblRCSenseKey", QStringLiteral("00"));
  lblRCASC = ValueLabel(status, "lblRCASC", QStringLiteral("00"));
  lblRCASCQ = ValueLabel(status, "lblRCASCQ", QStringLiteral("00"));
  lblRCDesc = ValueLabel(status, "lblRCDesc", QStringLiteral("Description"));
  lblRCDesc->setWordWrap(true);
  lblRCDesc->setMinimumHeight(32);
  lblRCDesc->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  QFont bold = lblRCStatus->font();
  bold.setBold(true);
  for (QLabel* value : {lblRCStatus, lblRCETime, lblRCSenseKey, lblRCASC, lblRCASCQ})
    value->setFont(bold);
  grid->addWidget(lblRCStatus, 1, 0);
  grid->addWidget(lblRCETime, 1, 1);
  grid->addWidget(lblRCSenseKey, 1, 2);
  grid->addWidget(lblRCASC, 1, 3);
  grid->addWidget(lblRCASCQ, 1, 4);
  grid->addWidget(lblRCDesc, 2, 0, 1, 5);

  auto* right = new QVBoxLayout;
  right->addWidget(new QLabel(QStringLiteral("Command"), this));
  right->addWidget(cboAtapiCmds);
  right->addSpacing(6);
  right->addWidget(new QLabel(QStringLiteral("CDB"), this));
  right->addLayout(cdbRow);
  right->addSpacing(6);
  right->addLayout(transferRow);
  right->addSpacing(6);
  right->addLayout(buttonRow);
  right->addSpacing(6);
  right->addWidget(status);
  right->addStretch();

  auto* main = new QHBoxLayout(this);
  main->addWidget(trDevProp, 1);
  main->addLayout(right);

  connect(cboAtapiCmds, &QComboBox::activated, this, &TAtapiCmd::cboAtapiCmdsChange);
  connect(trDevProp, &QTreeWidget::itemClicked, this, &TAtapiCmd::trDevPropClick);
  connect(txtTimeout, &QLineEdit::textChanged, this, &TAtapiCmd::txtTimeoutChange);
  connect(cmdSendCDB, &QPushButton::clicked, this, &TAtapiCmd::cmdSendCDBClick);
  connect(cmdATAPIRBuf, &QPushButton::clicked, this, [this] { cmdATAPIRBufClick(cmdATAPIRBuf); });
  connect(cmdATAPIWBuf, &QPushButton::clicked, this, [this] { cmdATAPIRBufClick(cmdATAPIWBuf); });

  resize(760, 420);
}

void TAtapiCmd::ShowError(const QString& text) { ui::ShowError(this, text); }

// ---------------------------------------------------------------------------------------
// The lists

void TAtapiCmd::SetDevice(AtapiDevice* drive) {
  device = drive;
  {
    // Selecting the first command does not load it.
    const QSignalBlocker quiet(cboAtapiCmds);
    cboAtapiCmds->clear();
    // Only top-level entries are added, in table order, so a combo index equals the table position
    // (0 to 53). This lets cboAtapiCmdsChange pass the index straight to LoadCommand.
    for (const AtapiCommandEntry& e : AtapiCommandTable)
      if (e.parentId == 0) cboAtapiCmds->addItem(QString::fromLatin1(e.name));
    cboAtapiCmds->setCurrentIndex(0);
  }
  BuildCommandTree();
  cboRCDir->clear();
  cboRCDir->addItems({QStringLiteral("OUT"), QStringLiteral("IN"), QStringLiteral("N/A")});
  // The list order follows DataDirection (0 out, 1 in, 2 none), so an index and a direction are
  // interchangeable, as LoadCommand relies on.
  cboRCDir->setCurrentIndex(kDataIn);
}

void TAtapiCmd::BuildCommandTree() {
  trDevProp->clear();
  trDevPropIdx->clear();
  // For each family, both trees get a node, and each table entry whose parentId equals the family
  // id adds a child to both. The two trees therefore keep the same order and shape, which
  // trDevPropClick depends on.
  for (int f = 0; f < kAtapiCommandCount; ++f) {
    const AtapiCommandEntry& family = AtapiCommandTable[f];
    if (!family.hasChildren) continue;
    auto* shown = new QTreeWidgetItem(trDevProp, {QString::fromLatin1(family.name)});
    auto* hidden = new QTreeWidgetItem(trDevPropIdx, {QString::number(f)});
    for (int c = 0; c < kAtapiCommandCount; ++c) {
      const AtapiCommandEntry& child = AtapiCommandTable[c];
      if (child.parentId != family.id) continue;
      new QTreeWidgetItem(shown, {QString::fromLatin1(child.name)});
      new QTreeWidgetItem(hidden, {QString::number(c)});
    }
  }
}

void TAtapiCmd::LoadCommand(int position) {
  if (position < 0 || position >= kAtapiCommandCount) return;
  const AtapiCommandEntry& e = AtapiCommandTable[position];
  // The table's direction is used directly as the list index.
  cboRCDir->setCurrentIndex(e.direction);
  // The length is shown in hexadecimal, so 0xFFFE shows as "FFFE", the form that cmdSendCDBClick
  // parses back.
  txtRCTxSize->setText(QString::number(e.length, 16).toUpper());
  for (int i = 0; i < 12; ++i) CDB[i]->setText(hextext::HexByte(e.cdb[i]));
}

void TAtapiCmd::cboAtapiCmdsChange() { LoadCommand(cboAtapiCmds->currentIndex()); }

namespace {

// The nodes of a tree in order from the top, children after their parent.
QList<QTreeWidgetItem*> AllNodes(QTreeWidget* tree) {
  QList<QTreeWidgetItem*> nodes;
  for (int i = 0; i < tree->topLevelItemCount(); ++i) {
    QTreeWidgetItem* top = tree->topLevelItem(i);
    nodes << top;
    for (int c = 0; c < top->childCount(); ++c) nodes << top->child(c);
  }
  return nodes;
}

}  // namespace

void TAtapiCmd::trDevPropClick() {
  const QList<QTreeWidgetItem*> selected = trDevProp->selectedItems();
  if (selected.isEmpty()) return;
  // This index counts families and children in display order. For example, with a first family of
  // three variants, the second family is at index 4. The node at the same index in the hidden tree
  // holds the table position. Clicking a family loads the family entry itself.
  const qsizetype absoluteIndex = AllNodes(trDevProp).indexOf(selected.front());
  const QList<QTreeWidgetItem*> positions = AllNodes(trDevPropIdx);
  if (absoluteIndex < 0 || absoluteIndex >= positions.size()) return;
  bool ok = false;
  const int position = positions[absoluteIndex]->text(0).toInt(&ok);
  if (ok) LoadCommand(position);
}

void TAtapiCmd::txtTimeoutChange() {
  // Any text that is not a number, including an emptied field, is replaced at once by the default.
  // The setText call fires textChanged again, and that second call finds a number and stops.
  if (!Seconds(txtTimeout->text()))
    txtTimeout->setText(hextext::UserNumbers().toString(kDefaultTimeout));
}

// ---------------------------------------------------------------------------------------
// Sending

void TAtapiCmd::cmdSendCDBClick() {
  for (QLabel* label : {lblRCStatus, lblRCSenseKey, lblRCASC, lblRCASCQ, lblRCETime, lblRCDesc})
    label->setText(QStringLiteral("--"));
  // The labels are repainted now, before the command runs in this thread. User input is left out,
  // so no click is handled in the meantime.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);

  uint8_t cdb[12];
  for (int i = 0; i < 12; ++i) {
    const std::optional<uint32_t> value = hextext::HexValue(CDB[i]->text());
    if (!value) {
      ShowError(hextext::NotHexMessage(CDB[i]->text()));
      return;
    }
    cdb[i] = static_cast<uint8_t>(*value);
  }
  // HexValue reads up to 8 digits, but the field's five-character limit keeps the length at FFFFF
  // or below.
  const std::optional<uint32_t> length = hextext::HexValue(txtRCTxSize->text());
  if (!length) {
    ShowError(hextext::NotHexMessage(txtRCTxSize->text()));
    return;
  }

  // Before SetDevice the direction list is empty and its index is -1; the clamp turns that into 0,
  // which is out.
  const auto direction = static_cast<DataDirection>(std::clamp(cboRCDir->currentIndex(), 0, 2));
  // The read buffer is grown only when its length is below the request. A failed growth stops the
  // send before anything reaches the drive.
  if (device && direction == kDataIn && device->ReadBufLen() < *length &&
      !device->EnsureReadBuf(*length)) {
    ShowError(QStringLiteral("Memory not enough !"));
    return;
  }
  if (device && direction == kDataOut && device->WriteBufLen() < *length) {
    // The bytes edited or loaded into the write buffer are what this command sends: a
    // larger buffer starts with them.
    const uint8_t* old = device->WriteBuf();
    // The whole old capacity is copied before EnsureWriteBuf runs. A null buffer gives an empty
    // copy.
    const std::vector<uint8_t> kept(old, old ? old + device->WriteBufCapacity() : old);
    if (!device->EnsureWriteBuf(*length)) {
      ShowError(QStringLiteral("Memory not enough !"));
      return;
    }
    // At most the new capacity is copied back, so a buffer that is smaller after growth is not
    // overrun.
    std::copy_n(kept.begin(), std::min<size_t>(kept.size(), device->WriteBufCapacity()),
                device->WriteBuf());
  }

  if (!device) {
    // With no drive nothing is sent, and ShowStatus shows a blank status with an empty
    // description.
    ShowStatus(CommandStatus{}, false);
    return;
  }
  // Below a second the transports would take no time-out at all.
  if (const std::optional<double> seconds = Seconds(txtTimeout->text()))
    device->SetTimeout(static_cast<float>(std::max(*seconds, kLeastTimeout)));
  device->SendCdb(cdb, direction, *length);
  // The console's time-out applies to this one command only; afterwards the drive gets
  // kTimeoutAfterSend.
  device->SetTimeout(kTimeoutAfterSend);
  ShowStatus(*device->LastStatus(), device->LastCommandSent());
}

QString TAtapiCmd::DescriptionOf(const CommandStatus& status, bool sent) const {
  if (!sent) return {};
  // The system would not send the command: the drive said nothing, and the user is told
  // how to allow such commands.
  if (status.RefusedByOs()) return QString::fromLocal8Bit(OsRefusalText().c_str());
  // For any other command that was sent, the description is the drive's message for the last sense
  // data.
  return QString::fromLatin1(device->SenseMessage().c_str());
}

void TAtapiCmd::ShowStatus(const CommandStatus& status, bool sent) {
  // A command that reached no drive has no status of its own: the previous command's must
  // not show as its outcome.
  const CommandStatus none;
  const CommandStatus& s = sent ? status : none;
  QString result;
  switch (s.outcome) {
    case kOutcomeGood: result = QStringLiteral("OK"); break;
    case kOutcomeCheckCondition: result = QStringLiteral("CHECK"); break;
    // Any outcome other than good or check condition reads TIMEOUT when the status marks a
    // time-out, and FAIL otherwise. Only kOutcomeGood paints the labels green.
    default: result = s.timedOut ? QStringLiteral("TIMEOUT") : QStringLiteral("FAIL"); break;
  }
  const QColor colour = s.outcome == kOutcomeGood ? kGood : kBad;
  lblRCStatus->setText(result);
  ui::SetTextColour(lblRCStatus, colour);
  lblRCSenseKey->setText(hextext::HexByte(s.senseKey));
  lblRCASC->setText(hextext::HexByte(s.asc));
  lblRCASCQ->setText(hextext::HexByte(s.ascq));
  for (QLabel* sense : {lblRCSenseKey, lblRCASC, lblRCASCQ}) ui::SetTextColour(sense, colour);
  lblRCETime->setText(ElapsedText(s.elapsed));
  lblRCDesc->setText(DescriptionOf(s, sent));
  ui::SetTextColour(lblRCDesc, colour);
}

// ---------------------------------------------------------------------------------------
// The buffer editor

void TAtapiCmd::cmdATAPIRBufClick(QAbstractButton* sender) {
  auto editor = std::make_unique<TBuffer>(this);
  // A null sender, or a Tag of 0, opens the write buffer.
  const bool read = sender && sender->property("Tag").toInt() != 0;
  editor->setWindowTitle(read ? QStringLiteral("ATAPI Command Read Buffer")
                              : QStringLiteral("ATAPI Command Write Buffer"));
  uint8_t* buffer = nullptr;
  uint32_t capacity = 0;
  if (device) {
    buffer = read ? device->ReadBuf() : device->WriteBuf();
    capacity = read ? device->ReadBufCapacity() : device->WriteBufCapacity();
  }
  // Only what the buffer holds: a failed growth may have left it smaller, or none.
  const int shown = buffer ? static_cast<int>(std::min<uint32_t>(capacity, kBufferView)) : 0;
  editor->ShowData(buffer, shown, false, shown);
  // The editor is modal. The unique_ptr deletes it when exec returns, so edits made in it have
  // gone straight into the drive's buffer through the pointer it was given.
  editor->exec();
}
