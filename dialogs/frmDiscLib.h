// The supported media list: the recordable media that the drive's firmware knows, read
// with one vendor command and shown in three columns (the record's number, the medium
// with its ATIP times or media ID and its recommended speed, and for CDs the disc maker
// that the lead-in names). Copy puts the first two columns on the clipboard as text.
//
// The main window opens it with cmdDiscLibClick and lends it the drive object; the list
// is read when the user presses "Query". DVD writers and drives whose abilities cannot
// be read are refused with a warning: the command is not safe on them.
//
// Registry values under the program's key: "LanguageFile" (read at creation) and
// "DISCLIB_WIDTH", "DISCLIB_HEIGHT" (the window's size: read at creation, where a
// missing or 0 value keeps the layout's size, and written on every close).
#pragma once

#include <QString>

#include <vector>

#include "ui/Dialogs.h"

class TDiscLib : public ui::ReportDialog {
  Q_OBJECT
 public:
  // Builds the window and runs FormCreate; deleting it runs FormDestroy.
  explicit TDiscLib(QWidget* owner);

  // The layout's client size, and the grid's place in it.
  static constexpr int kDesignWidth = 497;
  static constexpr int kDesignHeight = 340;
  static constexpr int kGridTop = 32;

  // Message texts "Str0" ... "Str2", from the language file or built in.
  static std::vector<QString> BuiltInMessages();

 public slots:
  // Reads the drive's media list and fills the grid. Without a drive object, after the
  // refusal, a failed command or a list without known media, the grid keeps what it
  // showed. "Query" is disabled while it runs. Copy takes columns 0 and 1.
  void cmdQueryClick() override;
};
