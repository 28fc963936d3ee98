#include "dialogs/frmBuffer.h"

#include <QAbstractTableModel>
#include <QFile>
#include <QFontDatabase>
#include <QHeaderView>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QSaveFile>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <QValidator>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "dialogs/HexText.h"
#include "ui/Dialogs.h"
#include "ui/Services.h"

namespace {

constexpr int kRowHeight = 18;
constexpr int kOffsetWidth = 32;
constexpr int kByteWidth = 18;
constexpr int kAsciiWidth = 120;
// The strip below the grid that holds the buttons.
constexpr int kButtonStrip = 50;

QString HexByte(uint8_t value) {
  // Shared texts: 64 KiB of cells would otherwise make 64 Ki strings.
  static const std::array<QString, 256> texts = [] {
    std::array<QString, 256> t;
    for (int i = 0; i < 256; ++i) t[i] = hextext::HexByte(static_cast<uint8_t>(i));
    return t;
  }();
  return texts[value];
}

QString OffsetText(int row) {
  return QStringLiteral("%1").arg((row - 1) * TBuffer::kBytesPerRow, 4, 16, QLatin1Char('0')).toUpper();
}

}  // namespace

namespace buffergrid {

// The data rows' cells: 16 byte texts and the ASCII text of each row. The grid's row 0 and
// column 0 are the view's headers.
class Model : public QAbstractTableModel {
 public:
  static constexpr int kCells = TBuffer::kBytesPerRow + 1;

  using QAbstractTableModel::QAbstractTableModel;

  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : rows_; }
  int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : kCells; }

  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid()) return {};
    if (role == Qt::DisplayRole || role == Qt::EditRole) return At(index.row(), index.column());
    if (role == Qt::TextAlignmentRole)
      return index.column() < TBuffer::kBytesPerRow ? int(Qt::AlignCenter)
                                                    : int(Qt::AlignLeft | Qt::AlignVCenter);
    return {};
  }

  bool setData(const QModelIndex& index, const QVariant& value, int role) override {
    if (!index.isValid() || role != Qt::EditRole) return false;
    Set(index.row(), index.column(), value.toString());
    return true;
  }

  Qt::ItemFlags flags(const QModelIndex& index) const override {
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // The ASCII column is rebuilt from the byte cells; editing it would change nothing.
    if (index.column() < TBuffer::kBytesPerRow) f |= Qt::ItemIsEditable;
    return f;
  }

  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (role == Qt::TextAlignmentRole) return int(Qt::AlignCenter);
    if (role != Qt::DisplayRole) return {};
    return Header(orientation == Qt::Horizontal ? section + 1 : 0,
                  orientation == Qt::Horizontal ? 0 : section + 1);
  }

  // The header texts in the grid's numbering: row 0's column texts and column 0's offsets.
  static QString Header(int column, int row) {
    if (row == 0) {
      if (column >= 1 && column <= TBuffer::kBytesPerRow) return HexByte(column - 1);
      if (column == TBuffer::kAsciiColumn) return QStringLiteral("     ASCII");
      return {};
    }
    return column == 0 ? OffsetText(row) : QString();
  }

  // Empty data rows, rows of them (at least one).
  void Reset(int rows) {
    BeginFill(rows);
    EndFill();
  }

  // A reset in steps: empty rows, their cells written without a signal each, and the view
  // told once at the end.
  void BeginFill(int rows) {
    beginResetModel();
    rows_ = std::max(1, rows);
    cells_.assign(static_cast<size_t>(rows_) * kCells, QString());
  }
  void Fill(int row, int column, const QString& text) { cells_[Index(row, column)] = text; }
  void EndFill() { endResetModel(); }

  QString At(int row, int column) const {
    if (row < 0 || row >= rows_ || column < 0 || column >= kCells) return {};
    return cells_[Index(row, column)];
  }

  void Set(int row, int column, const QString& text) {
    if (row < 0 || row >= rows_ || column < 0 || column >= kCells) return;
    QString& cell = cells_[Index(row, column)];
    if (cell == text) return;
    cell = text;
    const QModelIndex changed = index(row, column);
    emit dataChanged(changed, changed);
  }

 private:
  static size_t Index(int row, int column) { return static_cast<size_t>(row) * kCells + column; }

  int rows_ = 1;
  std::vector<QString> cells_ = std::vector<QString>(kCells);
};

// Takes only what the write-back takes: a key that would make the cell's text anything
// but hexadecimal (after the cut to two characters) is refused, and the text, the cursor
// and the selection stay as they were.
class ByteTextValidator : public QValidator {
 public:
  using QValidator::QValidator;

  State validate(QString& input, int&) const override {
    if (TBuffer::AcceptsCellText(TBuffer::CellText(input))) return Acceptable;
    rejected = input;
    return Invalid;
  }

  // The text of the last key refused.
  mutable QString rejected;
};

// Edits a byte cell in a line edit whose every keystroke goes to the write-back.
class ByteCellDelegate : public QStyledItemDelegate {
 public:
  explicit ByteCellDelegate(TBuffer* owner) : QStyledItemDelegate(owner), owner_(owner) {}

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&,
                        const QModelIndex& index) const override {
    auto* edit = new QLineEdit(parent);
    edit->setFrame(false);
    edit->setObjectName(QStringLiteral("cellEditor"));
    auto* validator = new ByteTextValidator(edit);
    edit->setValidator(validator);
    const int column = index.column() + 1, row = index.row() + 1;
    TBuffer* owner = owner_;
    QPointer<QLineEdit> guarded(edit);
    QObject::connect(edit, &QLineEdit::textEdited, edit, [owner, guarded, column, row](const QString& text) {
      owner->sgrdE2SetEditText(column, row, text);
      if (!guarded) return;
      const QString kept = owner->Cell(column, row);
      if (guarded->text() != kept) guarded->setText(kept);
    });
    // Told after the key has been handled: the box must never open inside the editor's
    // own key event.
    QObject::connect(edit, &QLineEdit::inputRejected, edit, [owner, validator] {
      owner->RefuseCellText(TBuffer::CellText(validator->rejected));
    });
    return edit;
  }

  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    auto* edit = static_cast<QLineEdit*>(editor);
    const QString text = index.data(Qt::EditRole).toString();
    if (edit->text() != text) edit->setText(text);
  }

  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
    model->setData(index, static_cast<QLineEdit*>(editor)->text(), Qt::EditRole);
  }

 protected:
  // The refusal's box takes the focus for a while; the cell's editor stays open behind it
  // and has the focus again when the box closes.
  bool eventFilter(QObject* object, QEvent* event) override {
    if (event->type() == QEvent::FocusOut && owner_->RefusalShowing()) return false;
    return QStyledItemDelegate::eventFilter(object, event);
  }

 private:
  TBuffer* owner_;
};

}  // namespace buffergrid

// ---------------------------------------------------------------------------------------
// Construction

TBuffer::TBuffer(QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("Buffer"));
  BuildLayout();
  InitGrid();
}

// Hidden while still whole: hiding moves the focus out of an open cell editor, and the
// editor's delegate asks this dialog about it.
TBuffer::~TBuffer() { hide(); }

void TBuffer::BuildLayout() {
  setWindowTitle(QStringLiteral("Buffer"));
  setWindowFlags((windowFlags() | Qt::WindowMinMaxButtonsHint) & ~Qt::WindowContextHelpButtonHint);

  model_ = new buffergrid::Model(this);
  sgrdE2 = new QTableView(this);
  sgrdE2->setObjectName(QStringLiteral("sgrdE2"));
  sgrdE2->setModel(model_);
  sgrdE2->setItemDelegate(new buffergrid::ByteCellDelegate(this));
  QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  fixed.setPixelSize(11);
  sgrdE2->setFont(fixed);
  sgrdE2->setWordWrap(false);
  sgrdE2->setTextElideMode(Qt::ElideNone);
  sgrdE2->setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::DoubleClicked |
                          QAbstractItemView::EditKeyPressed);
  sgrdE2->setSelectionMode(QAbstractItemView::ContiguousSelection);
  sgrdE2->setSelectionBehavior(QAbstractItemView::SelectItems);
  QHeaderView* top = sgrdE2->horizontalHeader();
  top->setMinimumSectionSize(0);
  top->setSectionResizeMode(QHeaderView::Fixed);
  top->setHighlightSections(false);
  for (int c = 0; c < kBytesPerRow; ++c) sgrdE2->setColumnWidth(c, kByteWidth);
  sgrdE2->setColumnWidth(kBytesPerRow, kAsciiWidth);
  top->setFixedHeight(kRowHeight);
  QHeaderView* side = sgrdE2->verticalHeader();
  side->setMinimumSectionSize(0);
  side->setDefaultSectionSize(kRowHeight);
  side->setSectionResizeMode(QHeaderView::Fixed);
  side->setHighlightSections(false);
  side->setFixedWidth(kOffsetWidth);

  auto button = [this](const char* name, const char* caption) {
    return ui::AddButton(this, name, QString::fromLatin1(caption), QRect(0, 0, 75, 25));
  };
  cmdRefresh = button("cmdRefresh", "&Refresh");
  cmdSave = button("cmdSave", "&Save");
  cmdLoad = button("cmdLoad", "&Load");
  connect(cmdRefresh, &QPushButton::clicked, this, &TBuffer::cmdRefreshClick);
  connect(cmdSave, &QPushButton::clicked, this, &TBuffer::cmdSaveClick);
  connect(cmdLoad, &QPushButton::clicked, this, &TBuffer::cmdLoadClick);

  // The offsets, 16 byte columns, the ASCII column and a vertical scroll bar.
  const int gridWidth = kOffsetWidth + kBytesPerRow * kByteWidth + kAsciiWidth + 22;
  resize(gridWidth, 420);
}

void TBuffer::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  FormResize();
}

void TBuffer::FormResize() {
  sgrdE2->setGeometry(0, 0, width(), std::max(0, height() - kButtonStrip));
  const int y = std::max(0, height() - kButtonStrip) + (kButtonStrip - 25) / 2;
  cmdRefresh->move(8, y);
  cmdSave->move(8 + 83, y);
  cmdLoad->move(8 + 2 * 83, y);
}

void TBuffer::ShowError(const QString& text) { ui::ShowError(this, text); }

// ---------------------------------------------------------------------------------------
// The grid

void TBuffer::InitGrid() { model_->Reset(1); }

int TBuffer::RowCount() const { return model_->rowCount() + 1; }

QString TBuffer::Cell(int column, int row) const {
  if (row < 0 || row >= RowCount() || column < 0 || column >= kColumns) return {};
  if (row == 0 || column == 0) return buffergrid::Model::Header(column, row);
  return model_->At(row - 1, column - 1);
}

void TBuffer::ShowData(uint8_t* buffer, int size, bool trimTrailingZeros, int count) {
  cmdSave->setEnabled(true);
  cmdLoad->setEnabled(true);
  const QString caption = windowTitle().toUpper();
  if (caption.contains(QLatin1String("WRITE")))
    cmdSave->setEnabled(false);
  else if (caption.contains(QLatin1String("READ")))
    cmdLoad->setEnabled(false);

  data = buffer;
  dataSize_ = buffer ? std::max(0, size) : 0;
  int n = count;
  if (trimTrailingZeros) {
    n = dataSize_;
    while (n > 0 && data[n - 1] == 0) --n;
  }
  // Never past the bytes the buffer holds.
  n = std::min(n, dataSize_);
  if (n < 1) {
    model_->Reset(1);
    return;
  }

  const int rows = (n + kBytesPerRow - 1) / kBytesPerRow;
  model_->BeginFill(rows);
  for (int row = 0; row < rows; ++row) {
    QString chars;
    const int first = row * kBytesPerRow;
    const int last = std::min(n, first + kBytesPerRow);
    for (int k = first; k < last; ++k) {
      const uint8_t b = data[k];
      model_->Fill(row, k - first, HexByte(b));
      chars += (b <= 0x20 || b >= 0x80) ? QChar(u'.') : QChar(char16_t(b));
    }
    model_->Fill(row, kBytesPerRow, chars);
  }
  model_->EndFill();
}

QString TBuffer::CellText(const QString& typed) {
  return typed.size() > 2 ? typed.trimmed().left(2).toUpper() : typed;
}

bool TBuffer::AcceptsCellText(const QString& cellText) {
  return cellText.isEmpty() || hextext::HexValue(cellText).has_value();
}

void TBuffer::sgrdE2SetEditText(int column, int row, const QString& text) {
  if (row < 1 || row >= RowCount() || column < 1 || column >= kColumns) return;
  const QString cellText = CellText(text);
  // A text that is not hexadecimal never reaches the cell: the cell keeps its byte.
  if (!AcceptsCellText(cellText)) {
    RefuseCellText(cellText);
    return;
  }
  model_->Set(row - 1, column - 1, cellText);

  // Every cell holds hexadecimal text or none.
  QString chars;
  for (int c = 1; c <= kBytesPerRow; ++c) {
    const std::optional<uint32_t> value = hextext::HexValue(Cell(c, row));
    if (!value) break;
    const int position = kBytesPerRow * (row - 1) + (c - 1);
    if (!data || position >= dataSize_) break;  // nothing past the buffer's end
    const uint8_t b = static_cast<uint8_t>(*value);
    data[position] = b;
    chars += (b < 0x20 || b >= 0x80) ? QChar(u'.') : QChar(char16_t(b));
  }
  model_->Set(row - 1, kAsciiColumn - 1, chars);
}

void TBuffer::RefuseCellText(const QString& cellText) {
  // One box at a time; keys typed meanwhile go to the box.
  if (refusalQueued_ || refusalShowing_) return;
  refusalQueued_ = true;
  QTimer::singleShot(0, this, [this, cellText] {
    refusalQueued_ = false;
    refusalShowing_ = true;
    ShowError(hextext::NotHexMessage(cellText));
    refusalShowing_ = false;
    // The window and the cell's editor, open behind the box, take the keys again.
    activateWindow();
    if (QWidget* last = focusWidget()) last->setFocus(Qt::ActiveWindowFocusReason);
  });
}

// ---------------------------------------------------------------------------------------
// Buttons

void TBuffer::cmdRefreshClick() {
  sgrdE2->setUpdatesEnabled(false);
  const int shown = std::min(kDumpSize, dataSize_);
  ShowData(data, dataSize_, false, shown);
  sgrdE2->setUpdatesEnabled(true);
}

void TBuffer::cmdSaveClick() {
  if (!data || dataSize_ < 1) return;
  ui::FileDialogOptions options;
  options.filter = QStringLiteral("BIN Files(*.bin)|*.BIN");
  options.defaultExtension = QStringLiteral("BIN");
  options.overwritePrompt = true;
  const std::optional<ui::SaveChoice> choice = ui::Current().files->Save(this, options);
  if (!choice) return;
  const qint64 bytes = std::min(kDumpSize, dataSize_);
  QSaveFile file(choice->path);
  // A file in a folder that allows no new files is still replaced in place.
  file.setDirectWriteFallback(true);
  const bool saved = file.open(QIODevice::WriteOnly) &&
                     file.write(reinterpret_cast<const char*>(data), bytes) == bytes && file.commit();
  if (!saved) ShowError(QStringLiteral("File save error !"));
}

void TBuffer::cmdLoadClick() {
  if (!data || dataSize_ < 1) return;
  ui::FileDialogOptions options;
  options.filter = QStringLiteral("Bin files (*.bin)|*.bin|All files (*.*)|*.*");
  options.filterIndex = 2;
  const std::optional<QString> path = ui::Current().files->Open(this, options);
  if (!path) return;
  QFile file(*path);
  bool loaded = false;
  if (file.open(QIODevice::ReadOnly)) {
    const qint64 wanted = std::min<qint64>({file.size(), kDumpSize, dataSize_});
    // Read whole before anything is copied: a failed read loads nothing.
    const QByteArray bytes = file.read(wanted);
    if (bytes.size() == wanted) {
      std::memcpy(data, bytes.constData(), static_cast<size_t>(wanted));
      loaded = true;
    }
  }
  if (!loaded) ShowError(QStringLiteral("File open error !"));
  cmdRefreshClick();
}
