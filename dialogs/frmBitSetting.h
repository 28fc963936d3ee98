// The book-type dialog: reads and changes the book type that the drive records on DVD+R,
// DVD+RW and DVD+R DL discs (" Change" stores the drive's setting for the loaded disc's
// kind), and writes a book type onto the loaded DVD+RW at once (" Write Now !").
//
// The drive answers through one of three vendor query methods, named by the length of
// their reply: 12-byte, 4-byte and 128-byte. A drive whose firmware belongs to one of the
// listed families (ListedFamilies) only uses the 128-byte method. Every message goes to
// the status bar.
//
// The main window opens it with cmdBitSettingClick and lends it the drive object; its
// disc-polling timer stays on. Nothing is queried until the user presses " Query".
// Registry value under the program's key: "LanguageFile" (read at creation).
#pragma once

#include <QDialog>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class AtapiDevice;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStatusBar;

namespace ui {
class FormLanguage;
class MessageLanguage;
}  // namespace ui

class TBitSetting : public QDialog {
  Q_OBJECT
 public:
  // The firmware families that use only the 128-byte method. A drive belongs to them when:
  //  - its revision begins with `prefix` (two characters) and its first four characters
  //    sort at or below `limit` (byte by byte); or
  //  - its first four characters are one of `revisions`; or
  //  - the firmware tag's first five bytes are `tagPrefix` and its sixth lies in
  //    tagFirst .. tagLast.
  // An empty prefix, list or tag prefix matches nothing.
  struct ListedFamilies {
    std::string prefix;
    std::string limit;
    std::vector<std::string> revisions;
    std::string tagPrefix;
    char tagFirst = 0;
    char tagLast = 0;
  };
  // The families the program knows: none, so every drive uses the method it answers.
  static ListedFamilies DefaultFamilies() { return {}; }

  // Builds the window and runs FormCreate.
  explicit TBitSetting(QWidget* owner);
  ~TBitSetting() override;

  // The drive object, borrowed from the main window; never freed here.
  void SetDevice(AtapiDevice* device) { this->device = device; }
  // Puts the text into the status panel and lets pending paint and timer events run.
  void SetStatus(const QString& text);
  QString StatusText() const;

  // Message texts "Str0" ... "Str7", from the language file or built in.
  static std::vector<QString> BuiltInMessages();

  AtapiDevice* device = nullptr;
  // The drive's firmware belongs to the listed families (set by every query).
  uint8_t listedFamily = 0;
  ListedFamilies families = DefaultFamilies();

  QLineEdit* txtDiscType = nullptr;
  QLineEdit* txtBookType = nullptr;
  // The book type to set; the item index is the value sent (0 NORMAL, 1 DVD-ROM, 2 DVD+RW).
  QComboBox* cboBookTypeTo = nullptr;
  QPushButton* cmdQuery = nullptr;
  QPushButton* cmdSave = nullptr;
  QPushButton* cmdChangeNow = nullptr;
  QPushButton* cmdExit = nullptr;
  QStatusBar* Sbar = nullptr;
  std::unique_ptr<ui::FormLanguage> smlFrm;
  std::unique_ptr<ui::MessageLanguage> smlMsg;

 public slots:
  // Reads the disc's kind and book type and the drive's setting for that kind. Without
  // a drive object or a current drive entry nothing happens.
  void cmdQueryClick();
  // Stores the chosen book type as the drive's setting for the loaded disc's kind.
  void cmdSaveClick();
  // Writes the chosen book type onto the loaded DVD+RW, then queries again.
  void cmdChangeNowClick();
  void cmdExitClick();

 private:
  enum class Method { k12, k4, k128 };

  void BuildLayout();
  void FormCreate();
  QString Msg(int index) const;
  void Query();
  // The firmware-family test of a query: sets listedFamily.
  void FindListedFamily(const char* revision);
  // Sends the 12-byte and then the 4-byte query, which decide unless the firmware is of
  // a listed family; else, with ask128, the 128-byte query. The deciding query's reply is
  // kept in reply_. nullopt when the 128-byte query was asked and failed.
  std::optional<Method> ChooseMethod(bool ask128);
  bool SendQuery(bool (AtapiDevice::*query)());
  // The read buffer holds the longest reply; false when it cannot be had.
  bool ReplyRoom();
  // Fills the list with its first `count` items.
  void FillList(int count);
  // The status of a failed setting command: the system's refusal, else Msg(fallback).
  QString FailureText(int fallback) const;

  QLabel* statusPanel_ = nullptr;
  uint8_t reply_[128] = {};
  bool busy_ = false;
};
