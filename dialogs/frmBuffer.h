// The buffer editor: the bytes of one of the drive object's buffers as a hex and ASCII
// grid, 16 bytes a row, whose edits go straight into the buffer; the read buffer can be
// saved to a file and a file loaded into the write buffer.
//
// The raw command console opens it on the first 64 KiB of the buffer (less when a failed
// growth left the buffer smaller). The grid is addressed as the console's grid always was:
// row 0 is the header (columns 1 to 16 read 00 to 0F, column 17 "     ASCII"), column 0
// the row's offset ("0000", "0010", ...), and data row r (from 1) holds bytes
// 16 x (r - 1) to 16 x (r - 1) + 15 in columns 1 to 16 with their characters in column 17.
// On the screen row 0 and column 0 are the grid's fixed headers.
#pragma once

#include <QDialog>
#include <QString>

#include <cstdint>

class QPushButton;
class QTableView;

namespace buffergrid {
class Model;
}

class TBuffer : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kBytesPerRow = 16;
  static constexpr int kColumns = 18;     // offset, 16 bytes, ASCII
  static constexpr int kAsciiColumn = 17;
  static constexpr int kDumpSize = 65536;  // what Save writes and Load reads at most

  // Builds the window and runs InitGrid.
  explicit TBuffer(QWidget* owner);
  ~TBuffer() override;

  // The header row and one empty data row whose offset reads "0000".
  void InitGrid();
  // Shows the buffer at data (null: there is none) and edits it from now on. size is the
  // bytes the buffer holds, as far as the editor may read and write them; count the bytes
  // shown (at most size). With trimTrailingZeros the bytes shown are instead those up to
  // the last byte that is not zero. With nothing to show one empty data row stays.
  void ShowData(uint8_t* data, int size, bool trimTrailingZeros, int count);

  // Rows of the grid, the header row included.
  int RowCount() const;
  // The text of a cell, in the grid's own numbering (see above); empty outside the grid.
  QString Cell(int column, int row) const;
  // What a byte cell holds when the user has typed `typed` into it: a text longer than
  // two characters cut to its first two, blanks around them dropped, upper-cased.
  static QString CellText(const QString& typed);
  // Whether a byte cell may hold the text: empty or hexadecimal.
  static bool AcceptsCellText(const QString& cellText);
  // The error box of a refused cell text is open.
  bool RefusalShowing() const { return refusalShowing_; }
  // The buffer being shown and the bytes of it the editor may touch.
  uint8_t* Data() const { return data; }
  int DataSize() const { return dataSize_; }

  QTableView* sgrdE2 = nullptr;
  QPushButton* cmdRefresh = nullptr;
  QPushButton* cmdSave = nullptr;
  QPushButton* cmdLoad = nullptr;

 public slots:
  // The write-back of a byte cell being edited, at every keystroke: a text longer than two
  // characters is cut to its first two (blanks around them dropped, upper-cased); then the
  // row's byte cells up to the first empty one are stored into the buffer and the row's
  // ASCII column is rebuilt from them. A text that is not hexadecimal is refused
  // (RefuseCellText): the cell keeps its text and its byte, nothing is stored.
  void sgrdE2SetEditText(int column, int row, const QString& text);
  // Shows the conversion error for a refused cell text once the event being handled has
  // returned, never inside the cell editor's own key event; the editor stays open behind
  // the box. A refusal while one is waiting or shown adds no second box.
  void RefuseCellText(const QString& cellText);
  void FormResize();
  // Shows the buffer's first 64 KiB again, painting the grid once.
  void cmdRefreshClick();
  // Saves the first 64 KiB of the buffer to a .bin file; "File save error !" when the file
  // cannot be written whole.
  void cmdSaveClick();
  // Loads the start of a file (at most 64 KiB) into the buffer; "File open error !" when it
  // cannot be read. The view is refreshed after either.
  void cmdLoadClick();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void BuildLayout();
  void ShowError(const QString& text);

  uint8_t* data = nullptr;  // the drive object's buffer; never freed here
  int dataSize_ = 0;
  buffergrid::Model* model_ = nullptr;
  bool refusalQueued_ = false;
  bool refusalShowing_ = false;
};
