// Applying language files to windows.
//
// FormLanguage sets a window's control texts; MessageLanguage holds its message texts.
// Both read their file from the program's folder: "English.ini" when they are made,
// then whatever file SetFileName names. A key that a file lacks, or leaves empty,
// keeps the text the window had, so a second file lays its texts over the first.
//
// Keys of a window's section (named after its class, for example "TBVSetup"):
//  - "<object>_Caption" for the text of a label, button, check box, radio button,
//    group box, link label, main-menu item or main-menu title;
//  - "<object>_Tabs[n]" for the tab captions of a tab widget and "<object>_Items[n]"
//    for the lines of a combo box or list, n counted from 0;
//  - "<form>_Caption" for the window's title, where <form> is the form object's name
//    ("BVSetup"), and "<form>_FontName", "<form>_FontSize" (points) and
//    "<form>_FontCharset" for its font and the character set of the section's text.
// Timers, splitters, pop-up menus and their items are never translated, nor are hints,
// nor controls that carry the property kUntranslatedProperty set to true.
#pragma once

#include <QString>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QWidget;

namespace ui {

class LanguageFile;

// A control with this property set to true keeps its text out of the language files:
// the program writes that text as it runs (figures, live values).
inline constexpr const char* kUntranslatedProperty = "brivelUntranslated";

// The folder that language files are read from: the program's own folder, unless a
// test named another one (an empty name restores it). Ends in "/".
QString LanguageFolder();
void SetLanguageFolderForTesting(const QString& folder);

// The path of a language file of this name in the language folder. Only the file-name
// part of `name` counts. When no file has exactly that name, one whose name differs
// only in case is taken, as on the system the files were written for. Empty when the
// name is empty, "." or "..".
QString LanguageFilePath(const QString& name);

// Sets the window's control texts from the file's section `className`; the window's
// caption and font come from the keys of `formName`, the caption only when
// translateCaption is true.
void ApplyFormTexts(const LanguageFile& file, QWidget* form, std::string_view className,
                    std::string_view formName, bool translateCaption);

// Every key that ApplyFormTexts would look up, with the window's current text, in the
// order the controls were made. Empty texts and texts with a line break (which one
// line of the file cannot hold) are left out. This is how "English.ini" is made.
std::vector<std::pair<std::string, QString>> CollectFormTexts(QWidget* form,
                                                              std::string_view formName,
                                                              bool translateCaption);

// A value written so that the reader gives back exactly `text`: in "<" ">" when it
// starts or ends with a blank or is itself bracketed.
QString QuoteValue(const QString& text);

// The control texts of one window.
class FormLanguage {
 public:
  // Reads "English.ini" and applies it to the window at once.
  FormLanguage(QWidget* form, std::string className, std::string formName,
               bool translateCaption = true);

  // Reads the file of this name (its file-name part) from the language folder and
  // applies it at once. A file that cannot be read changes nothing.
  void SetFileName(const QString& name);
  // The name of the file last asked for.
  QString FileName() const { return fileName_; }

 private:
  QWidget* form_;
  std::string className_;
  std::string formName_;
  bool translateCaption_;
  QString fileName_;
};

// The message texts of one window, looked up by key ("Str0", "Str1", ...).
class MessageLanguage {
 public:
  // builtIn[i] is the English text of "Str<i>". Reads "English.ini" at once.
  MessageLanguage(std::string className, std::string formName, std::vector<QString> builtIn);

  void SetFileName(const QString& name);
  QString FileName() const { return fileName_; }

  // The current text of a key; the empty text for a key the window does not have.
  QString Text(std::string_view key) const;
  QString Text(int index) const;
  int Count() const { return static_cast<int>(texts_.size()); }

  // Lays the file's values over the current texts.
  void Apply(const LanguageFile& file);
  // The keys with their current texts, for "English.ini".
  std::vector<std::pair<std::string, QString>> Collect() const;

 private:
  std::string className_;
  std::string formName_;
  std::vector<QString> texts_;
  QString fileName_;
};

}  // namespace ui
