// The raw command console: sends any 12-byte command to the current drive by hand and
// shows its outcome, sense bytes, elapsed time and sense text.
//
// A table of 192 predefined commands (AtapiCommandTable.h) fills the fields: the command
// list holds the 54 top-level commands, the tree the eight families with their variants.
// The user may change any field before sending; nothing he sends is checked or refused,
// writing, erasing and microcode commands included. RBuf and WBuf open the buffer editor
// on the drive object's read and write buffers.
//
// The main window opens it with the disc-polling timer stopped (cmdAtapiClick). Every send
// leaves the drive object's command time-out at 180 seconds.
#pragma once

#include <QColor>
#include <QDialog>
#include <QString>

#include <array>

class AtapiDevice;
class QAbstractButton;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
struct CommandStatus;

class TAtapiCmd : public QDialog {
  Q_OBJECT
 public:
  // Builds the window; the lists stay empty until SetDevice.
  explicit TAtapiCmd(QWidget* owner);
  ~TAtapiCmd() override;

  // Stores the drive object (borrowed, never freed here) and fills the command list, the
  // trees and the direction list. The command list shows its first command, but the fields
  // keep their initial texts until a command is picked.
  void SetDevice(AtapiDevice* device);
  // Copies table record position into the fields (direction, length, CDB bytes); the
  // time-out is left alone. A position outside the table loads nothing.
  void LoadCommand(int position);

  // Colours of the status labels.
  static const QColor kGood;  // 0x008000
  static const QColor kBad;   // 0x0000FF (red)
  // The time-out after every send, and the least one a send applies.
  static constexpr float kTimeoutAfterSend = 180.0f;
  static constexpr double kLeastTimeout = 1.0;
  // What an empty or unreadable time-out field is set to, in the user's number format.
  static constexpr double kDefaultTimeout = 7.4;

  AtapiDevice* device = nullptr;

  QComboBox* cboAtapiCmds = nullptr;
  QTreeWidget* trDevProp = nullptr;
  QTreeWidget* trDevPropIdx = nullptr;  // hidden: the table positions of trDevProp's nodes
  std::array<QLineEdit*, 12> CDB{};     // CDB0 ... CDB11
  QLineEdit* txtRCTxSize = nullptr;
  QComboBox* cboRCDir = nullptr;
  QLineEdit* txtTimeout = nullptr;
  QPushButton* cmdSendCDB = nullptr;
  QPushButton* cmdATAPIRBuf = nullptr;  // Tag 1: the read buffer
  QPushButton* cmdATAPIWBuf = nullptr;  // Tag 0: the write buffer
  QLabel* lblRCStatus = nullptr;
  QLabel* lblRCETime = nullptr;
  QLabel* lblRCSenseKey = nullptr;
  QLabel* lblRCASC = nullptr;
  QLabel* lblRCASCQ = nullptr;
  QLabel* lblRCDesc = nullptr;

 public slots:
  void cboAtapiCmdsChange();
  // Loads the record of the selected node of the command tree; nothing without one.
  void trDevPropClick();
  // Keeps the time-out field a number: a text that is not one becomes 7.4.
  void txtTimeoutChange();
  // Sends the command of the fields and shows its outcome. A field that is not
  // hexadecimal, or a buffer that cannot be grown, ends it with an error box before
  // anything is sent; the result labels then keep their dashes.
  void cmdSendCDBClick();
  // Opens the buffer editor on the read buffer (sender's Tag not 0) or the write buffer.
  void cmdATAPIRBufClick(QAbstractButton* sender);

 private:
  void BuildLayout();
  void BuildCommandTree();
  void ShowError(const QString& text);
  // The result labels for a status; sent false: the command never reached a drive.
  void ShowStatus(const CommandStatus& status, bool sent);
  // The description label's text: the sense text of the drive's answer, the system's
  // refusal text when the system would not send the command, none when it reached no drive.
  QString DescriptionOf(const CommandStatus& status, bool sent) const;
};
