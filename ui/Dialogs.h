// What the information and tool dialogs share:
//  - opening: OpenModalDialog creates a dialog with the main window as owner, lends it
//    the drive object, runs the opener's extra step, shows it modally and deletes it;
//  - the report grid (ReportGrid) with its row counter, and the clipboard text made
//    from its rows (CopyRows);
//  - the window size kept in the registry (ReadWindowSize, WriteWindowSize);
//  - the "LanguageFile" setting applied to a window's language components;
//  - message boxes by message key, and the status-bar text that shows at once;
//  - QueryRun, which keeps a second query from starting inside a running one;
//  - ReportDialog, the frame of the report dialogs: "Query" and "Copy to Clipboard"
//    over a report grid, their language components and their kept window size.
#pragma once

#include <QDialog>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTableWidget>
#include <QTimer>

#include <memory>
#include <type_traits>
#include <vector>

class AtapiDevice;
class QAbstractButton;
class QLabel;
class QPushButton;
class QResizeEvent;
class QStatusBar;

namespace ui {

class FormLanguage;
class MessageLanguage;

// ---- Opening ------------------------------------------------------------------------

// How the main window opens a dialog.
struct DialogOpening {
  // Lent to the dialog through its SetDevice, right after construction, when the dialog
  // class has one. The dialog never owns, replaces or frees it.
  AtapiDevice* device = nullptr;
  // A timer of the opener (the disc-polling timer) stopped before the dialog is made and
  // started again after it is deleted, however the dialog ended.
  QTimer* pausedTimer = nullptr;
};

// Creates Dialog(owner), lends it the drive object when Dialog has SetDevice(AtapiDevice*),
// runs beforeShow(dialog) (the opener's extra step: a first query, a one-shot timer),
// shows the dialog modally and deletes it when the modal loop ends. Returns the modal
// result. A dialog's teardown (its FormDestroy) runs in its destructor, which must not
// throw: it catches what its own work throws.
template <class Dialog, class BeforeShow>
int OpenModalDialog(QWidget* owner, const DialogOpening& how, BeforeShow&& beforeShow) {
  struct RestartTimer {
    QTimer* timer;
    ~RestartTimer() {
      if (timer) timer->start();
    }
  } restart{how.pausedTimer};
  if (how.pausedTimer) how.pausedTimer->stop();
  auto dialog = std::make_unique<Dialog>(owner);
  if constexpr (requires(Dialog& d, AtapiDevice* device) { d.SetDevice(device); })
    dialog->SetDevice(how.device);
  beforeShow(*dialog);
  return dialog->exec();
}

template <class Dialog>
int OpenModalDialog(QWidget* owner, const DialogOpening& how) {
  return OpenModalDialog<Dialog>(owner, how, [](Dialog&) {});
}

// ---- Controls ------------------------------------------------------------------------

// A push button of a dialog's layout, with its object name, caption and place. It never
// becomes the dialog's default button, so Enter does not run it behind the user's back.
QPushButton* AddButton(QWidget* parent, const char* name, const QString& caption, const QRect& place);

// ---- The report grid ---------------------------------------------------------------

// The string grid of the report dialogs: no header rows or columns, grid lines, rows
// 20 pixels high, one empty row at the start, read only.
//
// It keeps the row counter of the current query. A query calls BeginQuery first (the
// counter goes to 0, the rows shown stay); each AddRow then raises the counter, makes
// the grid's row count equal to it and fills the last row. So the first row of a query
// overwrites row 0, the grid never shows more rows than the query added, and a query
// that adds no row leaves the grid as it was.
class ReportGrid : public QTableWidget {
 public:
  static constexpr int kRowHeight = 20;

  ReportGrid(int columns, int columnWidth, QWidget* parent);

  void BeginQuery() { rowCount_ = 0; }
  // The cells of the new last row, from column 0; missing cells are left empty.
  void AddRow(const QStringList& cells);
  void AddRow(const QString& label, const QString& value) { AddRow(QStringList{label, value}); }
  // Rows the current query has added.
  int RowCounter() const { return rowCount_; }
  // The text of a cell; empty for a cell that does not exist.
  QString CellText(int row, int column) const;

 private:
  int rowCount_ = 0;
};

// The clipboard text of rows 0 to RowCounter() - 1: per row the column-0 text padded
// with blanks to 36 characters (a longer text stays whole), a TAB, the column-1 text and
// CR LF. Columns beyond 1 are not copied. Empty when the query added no row.
QString RowsClipboardText(const ReportGrid& grid);
// Puts RowsClipboardText on the clipboard (the desktop service); a clipboard that cannot
// be had keeps what it held and nothing is shown.
void CopyRows(const ReportGrid& grid);

// ---- Window size in the registry -----------------------------------------------------

// The DWORD values under the program's key that keep a dialog's size.
struct WindowSizeValues {
  const char* width;
  const char* height;
};
inline constexpr WindowSizeValues kDiscInfoSize{"DISCINFO_WIDTH", "DISCINFO_HEIGHT"};
inline constexpr WindowSizeValues kDriveInfoSize{"DRIVEINFO_WIDTH", "DRIVEINFO_HEIGHT"};
inline constexpr WindowSizeValues kDiscLibSize{"DISCLIB_WIDTH", "DISCLIB_HEIGHT"};
inline constexpr WindowSizeValues kSetupSize{"BVSetup_WIDTH", "BVSetup_HEIGHT"};

// In FormCreate, after the language file: the width value, then the height value, each
// applied only when it can be read and is not 0 (else the layout's size stays). The
// stored size is the client size: the frame around it belongs to the window manager and
// differs from desktop to desktop, so a size comes back as it was stored.
void ReadWindowSize(QWidget* window, const WindowSizeValues& values);
// In FormDestroy, every time the dialog is deleted: the width, then the height.
void WriteWindowSize(const QWidget* window, const WindowSizeValues& values);

// ---- Language files ------------------------------------------------------------------

// In FormCreate: when the "LanguageFile" setting is not empty, its file-name part becomes
// the file of the window's language components (either may be null); when it is empty
// they keep "English.ini".
void ApplyLanguageSetting(FormLanguage* form, MessageLanguage* messages);

// In FormCreate, once the layout is complete: the window's language components, its
// control texts (smlFrm) and its message texts (smlMsg, from the built-in messages),
// both of section className with the form object formName, then the "LanguageFile"
// setting applied to them.
void CreateLanguage(QWidget* form, const char* className, const char* formName,
                    std::vector<QString> builtInMessages, std::unique_ptr<FormLanguage>* smlFrm,
                    std::unique_ptr<MessageLanguage>* smlMsg);

// ---- Message boxes and status ----------------------------------------------------------

// An error or warning box with an OK button showing the text of message key "Str<key>".
void ShowErrorMessage(QWidget* parent, const MessageLanguage& messages, int key);
void ShowWarningMessage(QWidget* parent, const MessageLanguage& messages, int key);

// A status-bar panel; width 0 makes the panel take the room that is left, for messages:
// a message that does not fit on one line takes up to three (MessageLabel; the status
// bar grows while it stands). A text longer than the panel (than three lines) is cut with
// "…" and shown whole in the panel's tooltip.
QLabel* AddStatusPanel(QStatusBar* bar, int width);
// Writes the panel's text and lets pending paint and timer events run, so the text shows
// while the caller keeps the main thread busy. User input waits for the event loop.
void SetStatusPanel(QLabel* panel, const QString& text);

// ---- Queries ------------------------------------------------------------------------

// Marks a query as running for its lifetime: the flag is set and the button that starts
// the query is disabled, so a click while the query lets window messages run cannot start
// a second query inside it. Both are restored at the end. A query checks the flag first
// and returns at once when it is already set (a timer's query, a direct call).
class QueryRun {
 public:
  QueryRun(bool* running, QAbstractButton* button);
  ~QueryRun();
  QueryRun(const QueryRun&) = delete;
  QueryRun& operator=(const QueryRun&) = delete;

 private:
  bool* running_;
  QAbstractButton* button_;
  bool wasEnabled_;
};

// ---- The report dialogs -------------------------------------------------------------

// What the report dialogs (disc information, drive information, the supported media
// list) share: "Query" and "Copy to Clipboard" above a report grid in a sizeable window
// with minimise and maximise buttons and no help button; the drive object lent by the
// opener; the language components of their class; the window size kept in the registry.
// "Query" runs the dialog's cmdQueryClick, "Copy to Clipboard" copies the rows of the
// current (or last) query.
class ReportDialog : public QDialog {
  Q_OBJECT
 public:
  // The drive object, borrowed from the main window; never freed here.
  void SetDevice(AtapiDevice* device) { this->device = device; }

  // Rows the current (or last) query added.
  int RowCount() const;

  AtapiDevice* device = nullptr;

  QPushButton* cmdQuery = nullptr;
  QPushButton* cmdCopy = nullptr;
  ReportGrid* grdInfo = nullptr;
  std::unique_ptr<FormLanguage> smlFrm;
  std::unique_ptr<MessageLanguage> smlMsg;

 public slots:
  // Runs the dialog's query and fills the grid.
  virtual void cmdQueryClick() = 0;
  // Copies the rows of the current (or last) query to the clipboard.
  void cmdCopyClick();
  // The grid's height follows the window's: the layout's outer height (the client
  // height and a 24-pixel frame) less the grid's top and 30.
  virtual void FormResize();

 protected:
  // What sets one report dialog apart.
  struct Design {
    const char* className;  // the section of the language files ("TDiscInfo")
    const char* formName;   // the object name and the built-in title ("DiscInfo")
    WindowSizeValues size;  // where the window size is kept
    QSize client;           // the layout's client size
    int buttonTop;          // of "Query" and "Copy to Clipboard"
    int gridColumns;
    int columnWidth;        // of every column, until the dialog sets its own
    QRect gridPlace;
  };

  // Builds the shared part of the layout at the layout's client size. The dialog adds
  // its own controls and then calls FormCreate.
  ReportDialog(QWidget* owner, const Design& design);
  // FormDestroy: the window size is stored, however the dialog was closed. A failure
  // there is not passed on: the size is not stored, nothing else is lost.
  ~ReportDialog() override;

  // In the dialog's constructor, after its layout: the language components (see
  // CreateLanguage), the stored window size, and the window centred on the screen.
  void FormCreate(std::vector<QString> builtInMessages);
  // Message text "Str<index>".
  QString Msg(int index) const;
  // A row of the two-column reports.
  void AddRow(const QString& label, const QString& value) { grdInfo->AddRow(label, value); }
  void resizeEvent(QResizeEvent* event) override;

  // Set while a query runs (see QueryRun).
  bool querying_ = false;

 private:
  void FormDestroy();

  const char* className_;
  const char* formName_;
  WindowSizeValues size_;
};

}  // namespace ui
