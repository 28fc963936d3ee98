// The buffer editor on a buffer of its own: the 64 KiB view and shorter ones, editing by
// keystrokes (cut to two characters, emptied and non-hexadecimal cells, cells past the
// buffer's end), a bad letter typed as a user types it with a real modal box, refresh,
// and saving and loading files.
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "dialogs/frmBuffer.h"
#include "ui/FakeServices.h"

namespace {

// 98,304 bytes, as the drive object's buffers start, each byte its position's low byte
// mixed with the high one, so that no two rows look alike.
std::vector<uint8_t> PatternBuffer(size_t size = 98304) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i ^ (i >> 8));
  return bytes;
}

QString Hex(uint8_t b) { return QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper(); }

// The program's error box as the user meets it: a real modal box that takes the focus
// from the window behind it and runs its own event loop, until the user presses Enter
// on its OK button once it is the active window.
class ModalMessages : public ui::MessageDialog {
 public:
  ui::MessageResult Show(QWidget* parent, ui::MessageKind kind, const QString& text,
                         ui::MessageButtons buttons) override {
    calls.push_back({kind, text, buttons});
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"), text, QMessageBox::Ok, parent);
    auto* poll = new QTimer(&box);
    int waited = 0;
    QObject::connect(poll, &QTimer::timeout, &box, [&box, &waited] {
      waited += 10;
      // Some time after it became active, as a user reads the box first.
      if (box.isActiveWindow() && QApplication::focusWidget() && waited >= 50)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
      else if (waited > 5000)
        box.reject();
    });
    poll->start(10);
    box.exec();
    return ui::MessageResult::kOk;
  }
  std::vector<ui::FakeMessageDialog::Call> calls;
};

}  // namespace

class BufferEditorTest : public QObject {
  Q_OBJECT
 private slots:
  void init();
  void cleanup();

  void view64KiB();
  void shorterViews_data();
  void shorterViews();
  void typing_data();
  void typing();
  void notHexadecimalIsRefused();
  void badLetterTypedIsRefused_data();
  void badLetterTypedIsRefused();
  void blankShowsAsFullStopAfterRefresh();
  void saveAndLoadByCaption();
  void save_data();
  void save();
  void load_data();
  void load();

 private:
  // The editor shown over buf's first 64 KiB, or size bytes of it.
  std::unique_ptr<TBuffer> Editor(const QString& caption, int size = TBuffer::kDumpSize);
  // Types keys into byte cell (column, row) as the user does: the cell's editor opens with
  // its text selected, and each key goes to it.
  QLineEdit* Type(TBuffer& editor, int column, int row, const QString& keys);

  std::vector<uint8_t> buf_;
  std::unique_ptr<QTemporaryDir> dir_;
  ui::FakeServices fakes_;
  std::unique_ptr<ui::ScopedServices> installed_;
};

void BufferEditorTest::init() {
  buf_ = PatternBuffer();
  dir_ = std::make_unique<QTemporaryDir>();
  QVERIFY(dir_->isValid());
  fakes_ = {};
  installed_ = fakes_.Install();
}

void BufferEditorTest::cleanup() {
  installed_.reset();
  dir_.reset();
}

std::unique_ptr<TBuffer> BufferEditorTest::Editor(const QString& caption, int size) {
  auto editor = std::make_unique<TBuffer>(nullptr);
  editor->setWindowTitle(caption);
  editor->ShowData(buf_.data(), size, false, size);
  editor->show();
  return editor;
}

QLineEdit* BufferEditorTest::Type(TBuffer& editor, int column, int row, const QString& keys) {
  QTableView* grid = editor.sgrdE2;
  const QModelIndex cell = grid->model()->index(row - 1, column - 1);
  grid->setCurrentIndex(cell);
  grid->edit(cell);
  auto* edit = grid->findChild<QLineEdit*>(QStringLiteral("cellEditor"));
  if (!edit) return nullptr;
  for (const QChar key : keys) {
    if (key == QLatin1Char('\b'))
      QTest::keyClick(edit, Qt::Key_Backspace);
    else
      QTest::keyClicks(edit, QString(key));
  }
  return edit;
}

// ---------------------------------------------------------------------------------------
// The view

void BufferEditorTest::view64KiB() {
  buf_[0xFFF0] = 0x20;  // a blank shows as a full stop
  buf_[0xFFF1] = 0x41;
  buf_[0xFFF2] = 0x7E;
  buf_[0xFFF3] = 0x80;
  buf_[0xFFF4] = 0x1F;
  auto editor = Editor(QStringLiteral("ATAPI Command Read Buffer"));
  QCOMPARE(editor->RowCount(), 4097);
  QCOMPARE(editor->Cell(0, 1), QStringLiteral("0000"));
  QCOMPARE(editor->Cell(0, 4096), QStringLiteral("FFF0"));
  QCOMPARE(editor->Cell(0, 4097), QString());  // no row past the last
  QCOMPARE(editor->Cell(1, 0), QStringLiteral("00"));
  QCOMPARE(editor->Cell(16, 0), QStringLiteral("0F"));
  QCOMPARE(editor->Cell(17, 0), QStringLiteral("     ASCII"));
  QCOMPARE(editor->Cell(1, 4096), QStringLiteral("20"));
  QCOMPARE(editor->Cell(16, 4096), Hex(buf_[0xFFFF]));
  QCOMPARE(editor->Cell(17, 4096).left(5), QStringLiteral(".A~.."));
  QCOMPARE(editor->Cell(17, 4096).size(), 16);
  QCOMPARE(editor->sgrdE2->model()->rowCount(), 4096);
  // The byte after the first 64 KiB is not shown.
  QCOMPARE(editor->Cell(1, 4098), QString());
}

void BufferEditorTest::shorterViews_data() {
  QTest::addColumn<int>("size");
  QTest::addColumn<bool>("trim");
  QTest::addColumn<int>("count");
  QTest::addColumn<bool>("noBuffer");
  QTest::addColumn<int>("rows");
  QTest::addColumn<QString>("lastOffset");
  QTest::addColumn<int>("bytesInLastRow");

  QTest::newRow("nothing to show keeps one empty row") << 64 << false << 0 << false << 2 << "0000" << 0;
  QTest::newRow("no buffer keeps one empty row") << 0 << false << 0 << true << 2 << "0000" << 0;
  QTest::newRow("20 bytes: a full row and 4 bytes") << 20 << false << 20 << false << 3 << "0010" << 4;
  QTest::newRow("count beyond the buffer shows the buffer") << 20 << false << 65536 << false << 3
                                                           << "0010" << 4;
  QTest::newRow("trailing zeros trimmed") << 64 << true << 0 << false << 4 << "0020" << 2;
}

void BufferEditorTest::shorterViews() {
  QFETCH(int, size);
  QFETCH(bool, trim);
  QFETCH(int, count);
  QFETCH(bool, noBuffer);
  QFETCH(int, rows);
  QFETCH(QString, lastOffset);
  QFETCH(int, bytesInLastRow);

  std::fill(buf_.begin() + 34, buf_.begin() + 64, 0);  // the last byte not zero is at 33
  buf_[33] = 0x5A;
  TBuffer editor(nullptr);
  // A full view first: a shorter one must not keep its rows.
  editor.ShowData(buf_.data(), 65536, false, 65536);
  editor.ShowData(noBuffer ? nullptr : buf_.data(), size, trim, count);
  QCOMPARE(editor.RowCount(), rows);
  QCOMPARE(editor.Cell(0, rows - 1), lastOffset);
  for (int c = 1; c <= 16; ++c)
    QCOMPARE(editor.Cell(c, rows - 1).isEmpty(), c > bytesInLastRow);
  QCOMPARE(editor.Cell(17, rows - 1).size(), bytesInLastRow);
}

// ---------------------------------------------------------------------------------------
// Editing

void BufferEditorTest::typing_data() {
  QTest::addColumn<int>("size");      // bytes the editor may touch
  QTest::addColumn<int>("column");
  QTest::addColumn<int>("row");
  QTest::addColumn<QString>("keys");  // \b: backspace
  QTest::addColumn<QString>("cell");
  QTest::addColumn<QString>("ascii");
  QTest::addColumn<QByteArray>("rowBytes");  // the row's 16 bytes afterwards, hex

  // Row 2 holds bytes 10h to 1Fh: 10 11 12 ... 1F.
  const QByteArray before = QByteArray::fromHex("101112131415161718191A1B1C1D1E1F");
  QTest::newRow("three characters leave two") << 65536 << 1 << 2 << "ABC" << "AB"
                                              << "................" << QByteArray::fromHex(
                                                     "AB1112131415161718191A1B1C1D1E1F");
  QTest::newRow("a lower-case a stays and stores 0A") << 65536 << 3 << 2 << "a" << "a"
                                                      << "................"
                                                      << QByteArray::fromHex(
                                                             "10110A131415161718191A1B1C1D1E1F");
  QTest::newRow("41 shows its character") << 65536 << 2 << 2 << "41" << "41" << ".A.............."
                                          << QByteArray::fromHex("10411213141516171819"
                                                                 "1A1B1C1D1E1F");
  QTest::newRow("emptied cell keeps its byte, shortens the text")
      << 65536 << 5 << 2 << "\b" << "" << "...." << before;
  // A view of 20 bytes: row 2 has 4 bytes; a byte typed past them is not stored.
  QTest::newRow("past the buffer's end nothing is stored")
      << 20 << 5 << 2 << "7F" << "7F" << "...." << before;
}

void BufferEditorTest::typing() {
  QFETCH(int, size);
  QFETCH(int, column);
  QFETCH(int, row);
  QFETCH(QString, keys);
  QFETCH(QString, cell);
  QFETCH(QString, ascii);
  QFETCH(QByteArray, rowBytes);

  auto editor = Editor(QStringLiteral("ATAPI Command Write Buffer"), size);
  QLineEdit* edit = Type(*editor, column, row, keys);
  QVERIFY(edit);
  QCOMPARE(edit->text(), cell);
  QCOMPARE(editor->Cell(column, row), cell);
  QCOMPARE(editor->Cell(17, row), ascii);
  QCOMPARE(QByteArray(reinterpret_cast<const char*>(buf_.data()) + 16, 16), rowBytes);
  QVERIFY(fakes_.messages.calls.empty());
  // Closing the cell's editor keeps what it shows.
  editor->sgrdE2->setCurrentIndex(editor->sgrdE2->model()->index(0, 0));
  QCOMPARE(editor->Cell(column, row), cell);
}

void BufferEditorTest::notHexadecimalIsRefused() {
  auto editor = Editor(QStringLiteral("ATAPI Command Write Buffer"));
  // The bytes under the row's cells change behind the view: a refused key stores nothing.
  buf_[0] = 0xEE;
  buf_[2] = 0xEE;
  const QString asciiBefore = editor->Cell(17, 1);
  QLineEdit* edit = Type(*editor, 3, 1, QStringLiteral("G"));
  QVERIFY(edit);
  // The box comes once the key has been handled.
  QVERIFY(fakes_.messages.calls.empty());
  QTRY_COMPARE(fakes_.messages.calls.size(), size_t{1});
  QCOMPARE(fakes_.messages.calls[0].kind, ui::MessageKind::kError);
  QCOMPARE(fakes_.messages.calls[0].text, QStringLiteral("'G' is not a valid hexadecimal value"));
  QCOMPARE(edit->text(), QStringLiteral("02"));  // the key is refused
  QCOMPARE(editor->Cell(3, 1), QStringLiteral("02"));
  QCOMPARE(buf_[0], 0xEE);
  QCOMPARE(buf_[2], 0xEE);
  QCOMPARE(editor->Cell(17, 1), asciiBefore);

  // A text handed to the write-back directly is refused the same way, cut first.
  editor->sgrdE2SetEditText(3, 1, QStringLiteral(" zz9"));
  QTRY_COMPARE(fakes_.messages.calls.size(), size_t{2});
  QCOMPARE(fakes_.messages.calls[1].text, QStringLiteral("'ZZ' is not a valid hexadecimal value"));
  QCOMPARE(editor->Cell(3, 1), QStringLiteral("02"));
  QCOMPARE(buf_[2], 0xEE);

  // The next good key goes on from there: the row is stored whole.
  QTest::keyClicks(edit, QStringLiteral("42"));
  QCOMPARE(buf_[0], 0x00);
  QCOMPARE(buf_[2], 0x42);
  QCOMPARE(editor->Cell(17, 1).mid(2, 1), QStringLiteral("B"));
  QTest::qWait(20);
  QCOMPARE(fakes_.messages.calls.size(), size_t{2});
}

// As a user types: a double-click opens the cell, each key goes to the widget with the
// focus, and the error box is a real modal one. The bad letter is refused, the cell keeps
// its byte, and its editor stays open with the focus for the next key.
void BufferEditorTest::badLetterTypedIsRefused_data() {
  QTest::addColumn<QString>("caption");
  QTest::addColumn<QString>("bad");   // typed first, each letter refused
  QTest::addColumn<QString>("good");  // typed after the boxes, then Enter
  QTest::addColumn<QString>("cell");  // the cell afterwards
  QTest::addColumn<int>("byte");      // byte 2 afterwards

  QTest::newRow("RBuf: G, Enter") << "ATAPI Command Read Buffer" << "G" << "" << "02" << 0x02;
  QTest::newRow("WBuf: ZZ, Enter") << "ATAPI Command Write Buffer" << "ZZ" << "" << "02" << 0x02;
  QTest::newRow("WBuf: G, then 4B and Enter")
      << "ATAPI Command Write Buffer" << "G" << "4B" << "4B" << 0x4B;
}

void BufferEditorTest::badLetterTypedIsRefused() {
  QFETCH(QString, caption);
  QFETCH(QString, bad);
  QFETCH(QString, good);
  QFETCH(QString, cell);
  QFETCH(int, byte);

  ModalMessages boxes;
  ui::ScopedServices modal({.messages = &boxes});
  auto editor = Editor(caption);
  editor->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(editor.get()));
  QTableView* grid = editor->sgrdE2;
  const QModelIndex index = grid->model()->index(0, 2);  // row 1, column 3: byte 2
  const QPoint centre = grid->visualRect(index).center();
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, centre);
  QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, centre);
  QPointer<QLineEdit> edit = grid->findChild<QLineEdit*>(QStringLiteral("cellEditor"));
  QVERIFY(edit);
  QTRY_VERIFY(edit->hasFocus());
  QCOMPARE(edit->text(), QStringLiteral("02"));

  size_t expectedBoxes = 0;
  for (const QChar letter : bad) {
    QTest::keyClicks(QApplication::focusWidget(), QString(letter));
    ++expectedBoxes;
    QTRY_COMPARE(boxes.calls.size(), expectedBoxes);
    QCOMPARE(boxes.calls.back().kind, ui::MessageKind::kError);
    QCOMPARE(boxes.calls.back().text,
             QStringLiteral("'%1' is not a valid hexadecimal value").arg(letter));
    // The same editor, back with the focus, showing the cell's byte.
    QTRY_VERIFY(edit && edit->hasFocus());
    QCOMPARE(edit->text(), QStringLiteral("02"));
    QCOMPARE(editor->Cell(3, 1), QStringLiteral("02"));
    QCOMPARE(buf_[2], 0x02);
  }
  QTest::keyClicks(QApplication::focusWidget(), good);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  QTRY_VERIFY(!edit);  // Enter closes the editor as it always does
  QCOMPARE(boxes.calls.size(), expectedBoxes);
  QCOMPARE(editor->Cell(3, 1), cell);
  QCOMPARE(int(buf_[2]), byte);
  QCOMPARE(buf_[1], 0x01);
  QCOMPARE(buf_[3], 0x03);
  QVERIFY(editor->isVisible());
}

void BufferEditorTest::blankShowsAsFullStopAfterRefresh() {
  auto editor = Editor(QStringLiteral("ATAPI Command Write Buffer"));
  QVERIFY(Type(*editor, 1, 3, QStringLiteral("20")));
  QCOMPARE(buf_[32], 0x20);
  QCOMPARE(editor->Cell(17, 3).left(1), QStringLiteral(" "));
  editor->cmdRefreshClick();
  QCOMPARE(editor->Cell(17, 3).left(1), QStringLiteral("."));
  QCOMPARE(editor->RowCount(), 4097);
}

// ---------------------------------------------------------------------------------------
// Files

void BufferEditorTest::saveAndLoadByCaption() {
  auto read = Editor(QStringLiteral("ATAPI Command Read Buffer"));
  QVERIFY(read->cmdSave->isEnabled());
  QVERIFY(!read->cmdLoad->isEnabled());
  auto write = Editor(QStringLiteral("ATAPI Command Write Buffer"));
  QVERIFY(!write->cmdSave->isEnabled());
  QVERIFY(write->cmdLoad->isEnabled());
}

void BufferEditorTest::save_data() {
  QTest::addColumn<int>("size");
  QTest::addColumn<QString>("name");  // empty: the dialog is cancelled
  QTest::addColumn<int>("savedBytes");  // -1: no file
  QTest::addColumn<QString>("error");

  QTest::newRow("first 64 KiB") << 65536 << "dump.bin" << 65536 << "";
  QTest::newRow("a smaller buffer whole") << 100 << "dump.bin" << 100 << "";
  QTest::newRow("folder that does not exist") << 65536 << "missing/dump.bin" << -1
                                              << "File save error !";
  QTest::newRow("cancelled") << 65536 << "" << -1 << "";
  QTest::newRow("no buffer: nothing asked") << 0 << "dump.bin" << -1 << "";
}

void BufferEditorTest::save() {
  QFETCH(int, size);
  QFETCH(QString, name);
  QFETCH(int, savedBytes);
  QFETCH(QString, error);

  auto editor = Editor(QStringLiteral("ATAPI Command Read Buffer"), size);
  const QString path = dir_->filePath(name);
  if (!name.isEmpty()) fakes_.files.answers.push_back(path);
  editor->cmdSaveClick();

  QCOMPARE(fakes_.files.saved.size(), size_t(size > 0 ? 1 : 0));
  if (size > 0) {
    const ui::FileDialogOptions& options = fakes_.files.saved[0];
    QCOMPARE(options.filter, QStringLiteral("BIN Files(*.bin)|*.BIN"));
    QCOMPARE(options.defaultExtension, QStringLiteral("BIN"));
    QVERIFY(options.overwritePrompt);
  }
  QFile saved(path);
  if (savedBytes < 0) {
    QVERIFY(name.isEmpty() || !saved.exists());
  } else {
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), QByteArray(reinterpret_cast<const char*>(buf_.data()), savedBytes));
  }
  QCOMPARE(fakes_.messages.calls.size(), size_t(error.isEmpty() ? 0 : 1));
  if (!error.isEmpty()) {
    QCOMPARE(fakes_.messages.calls[0].kind, ui::MessageKind::kError);
    QCOMPARE(fakes_.messages.calls[0].text, error);
  }
}

void BufferEditorTest::load_data() {
  QTest::addColumn<int>("size");
  QTest::addColumn<int>("fileBytes");  // -1: the file does not exist
  QTest::addColumn<int>("loadedBytes");
  QTest::addColumn<QString>("error");

  QTest::newRow("10 bytes change only 10") << 65536 << 10 << 10 << "";
  QTest::newRow("100 KiB load their first 64 KiB") << 65536 << 102400 << 65536 << "";
  QTest::newRow("a smaller buffer takes what it holds") << 100 << 1000 << 100 << "";
  QTest::newRow("missing file loads nothing") << 65536 << -1 << 0 << "File open error !";
}

void BufferEditorTest::load() {
  QFETCH(int, size);
  QFETCH(int, fileBytes);
  QFETCH(int, loadedBytes);
  QFETCH(QString, error);

  const QString path = dir_->filePath(QStringLiteral("in.bin"));
  if (fileBytes >= 0) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(QByteArray(fileBytes, char(0xC3))), qint64(fileBytes));
  }
  const std::vector<uint8_t> before = buf_;
  auto editor = Editor(QStringLiteral("ATAPI Command Write Buffer"), size);
  fakes_.files.answers.push_back(path);
  editor->cmdLoadClick();

  QCOMPARE(fakes_.files.opened.size(), size_t{1});
  QCOMPARE(fakes_.files.opened[0].filter,
           QStringLiteral("Bin files (*.bin)|*.bin|All files (*.*)|*.*"));
  QCOMPARE(fakes_.files.opened[0].filterIndex, 2);
  for (int i = 0; i < loadedBytes; ++i)
    if (buf_[i] != 0xC3) QFAIL(qPrintable(QStringLiteral("byte %1 not loaded").arg(i)));
  QVERIFY(std::equal(buf_.begin() + loadedBytes, buf_.end(), before.begin() + loadedBytes));
  // The view is refreshed in either case.
  QCOMPARE(editor->Cell(1, 1), loadedBytes > 0 ? QStringLiteral("C3") : Hex(before[0]));
  QCOMPARE(fakes_.messages.calls.size(), size_t(error.isEmpty() ? 0 : 1));
  if (!error.isEmpty()) QCOMPARE(fakes_.messages.calls[0].text, error);
}

QTEST_MAIN(BufferEditorTest)
#include "test_buffer_editor.moc"
