/*
 * Applies a language file's texts to windows and messages. Slots walks a form's named children and
 * builds, for each translatable text, a key with a getter and a setter. ApplyFormTexts writes the
 * file's texts through the setters and then applies the font. CollectFormTexts reads the current
 * texts through the getters. FormLanguage and MessageLanguage remember a file name and load it
 * through LanguageFilePath, which looks in the language folder. MessageLanguage keeps numbered
 * messages under the keys "Str0", "Str1" and so on.
 */
#include "ui/LanguageAppliers.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>
#include <QWidget>

#include <charconv>
#include <cstdlib>
#include <functional>

#include "ui/LanguageFile.h"
#include "ui/LinkLabel.h"
#include "ui/Settings.h"
#include "platform/System.h"

namespace ui {
namespace {

// While this is empty, LanguageFolder uses the executable's folder.
QString& FolderOverride() {
  static QString folder;
  return folder;
}

// One translatable text of a window.
struct TextSlot {
  std::string key;
  std::function<QString()> get;
  std::function<void(const QString&)> set;
};

// A menu is a main menu when its menu action sits in a menu bar, or in a menu that is itself one.
// The depth limit of 16 stops the recursion on very deep or cyclic chains.
bool IsMainMenu(const QMenu* menu, int depth = 0) {
  if (!menu || depth > 16) return false;
  for (QObject* owner : menu->menuAction()->associatedObjects()) {
    if (qobject_cast<QMenuBar*>(owner)) return true;
    if (IsMainMenu(qobject_cast<QMenu*>(owner), depth + 1)) return true;
  }
  return false;
}

// Only actions reachable from a menu bar get a slot; an action found only in other menus is left
// alone.
bool IsMainMenuItem(const QAction* action) {
  for (QObject* owner : action->associatedObjects()) {
    if (qobject_cast<QMenuBar*>(owner)) return true;
    if (IsMainMenu(qobject_cast<QMenu*>(owner))) return true;
  }
  return false;
}

// For example, "OkButton" and "Caption" give "OkButton_Caption".
std::string Key(const QString& name, const char* property) {
  return name.toStdString() + "_" + property;
}

// For example, "Box", "Items" and 2 give "Box_Items[2]".
std::string ListKey(const QString& name, const char* list, int index) {
  return name.toStdString() + "_" + list + "[" + std::to_string(index) + "]";
}

// The window's texts in the order its controls were made.
std::vector<TextSlot> Slots(QWidget* form, std::string_view formName, bool translateCaption) {
  std::vector<TextSlot> out;
  if (translateCaption) {
    out.push_back({std::string(formName) + "_Caption", [form] { return form->windowTitle(); },
                   [form](const QString& t) { form->setWindowTitle(t); }});
  }
  // findChildren is recursive, so controls inside group boxes and tab pages are found too.
  for (QObject* obj : form->findChildren<QObject*>()) {
    const QString name = obj->objectName();
    // Qt names some parts of its own controls; they are not the window's controls.
    if (name.isEmpty() || name.startsWith(QLatin1String("qt_")) ||
        name.startsWith(QLatin1String("_q_")))
      continue;
    if (qobject_cast<QTimer*>(obj) || qobject_cast<QSplitter*>(obj) ||
        qobject_cast<QSplitterHandle*>(obj))
      continue;
    // Controls whose text the program writes as it runs (figures, live values).
    if (obj->property(kUntranslatedProperty).toBool()) continue;

    // The else-if chain takes the first cast that matches, so LinkLabel is tried before QLabel and
    // gets its caption accessors.
    if (auto* menu = qobject_cast<QMenu*>(obj)) {
      if (IsMainMenu(menu))
        out.push_back({Key(name, "Caption"), [menu] { return menu->title(); },
                       [menu](const QString& t) { menu->setTitle(t); }});
    } else if (auto* action = qobject_cast<QAction*>(obj)) {
      // Separators carry no text, and a submenu's action is skipped because its title is handled
      // through its QMenu.
      if (!action->isSeparator() && !action->menu() && IsMainMenuItem(action))
        out.push_back({Key(name, "Caption"), [action] { return action->text(); },
                       [action](const QString& t) { action->setText(t); }});
    } else if (auto* link = qobject_cast<LinkLabel*>(obj)) {
      out.push_back({Key(name, "Caption"), [link] { return link->caption(); },
                     [link](const QString& t) { link->setCaption(t); }});
    } else if (auto* label = qobject_cast<QLabel*>(obj)) {
      out.push_back({Key(name, "Caption"), [label] { return label->text(); },
                     [label](const QString& t) { label->setText(t); }});
    } else if (auto* button = qobject_cast<QAbstractButton*>(obj)) {
      out.push_back({Key(name, "Caption"), [button] { return button->text(); },
                     [button](const QString& t) { button->setText(t); }});
    } else if (auto* group = qobject_cast<QGroupBox*>(obj)) {
      out.push_back({Key(name, "Caption"), [group] { return group->title(); },
                     [group](const QString& t) { group->setTitle(t); }});
    } else if (auto* tabs = qobject_cast<QTabWidget*>(obj)) {
      // Each slot captures the tab's index, so a slot refers to whatever tab stands at that
      // position when it is called.
      for (int i = 0; i < tabs->count(); ++i)
        out.push_back({ListKey(name, "Tabs", i), [tabs, i] { return tabs->tabText(i); },
                       [tabs, i](const QString& t) { tabs->setTabText(i, t); }});
    } else if (auto* combo = qobject_cast<QComboBox*>(obj)) {
      for (int i = 0; i < combo->count(); ++i)
        out.push_back({ListKey(name, "Items", i), [combo, i] { return combo->itemText(i); },
                       [combo, i](const QString& t) { combo->setItemText(i, t); }});
    } else if (auto* list = qobject_cast<QListWidget*>(obj)) {
      for (int i = 0; i < list->count(); ++i)
        out.push_back({ListKey(name, "Items", i), [list, i] { return list->item(i)->text(); },
                       [list, i](const QString& t) { list->item(i)->setText(t); }});
    }
  }
  return out;
}

void ApplyFont(const LanguageFile& file, QWidget* form, std::string_view className,
               std::string_view formName) {
  const std::string base(formName);
  QFont font = form->font();
  bool changed = false;
  if (std::optional<QString> family = file.Text(className, base + "_FontName", formName)) {
    if (!family->trimmed().isEmpty()) {
      font.setFamily(family->trimmed());
      changed = true;
    }
  }
  // The sign is dropped, so -8 and 8 both mean 8 pt.
  if (std::optional<int> points = file.Number(className, base + "_FontSize")) {
    // Sizes are points at the 96 dots an inch the layouts were drawn for. Absurd
    // sizes are ignored rather than handed to the font engine.
    const int pt = std::abs(*points);
    if (pt >= 1 && pt <= 96) {
      // Points become pixels at 96 dpi, rounded to the nearest: 8 pt gives (768 + 36) / 72 = 11
      // px.
      font.setPixelSize((pt * 96 + 36) / 72);
      changed = true;
    }
  }
  // The character set only chooses how the section's text is decoded (LanguageFile).
  if (changed) form->setFont(font);
}

// A file that loads but holds no entries counts as a failure, so the caller applies nothing.
bool LoadLanguageFile(const QString& name, LanguageFile* file) {
  const QString path = LanguageFilePath(name);
  if (path.isEmpty()) return false;
  return file->Load(path) && !file->IsEmpty();
}

}  // namespace

QString LanguageFolder() {
  QString folder = FolderOverride();
  if (folder.isEmpty()) folder = QString::fromStdString(platform::ExecutableFolder());
  // The trailing slash lets callers append a file name directly.
  if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
  return folder;
}

void SetLanguageFolderForTesting(const QString& folder) { FolderOverride() = folder; }

QString LanguageFilePath(const QString& name) {
  const QString fileName = FileNamePart(name);
  // An empty name, ".", or ".." gives an empty path, which LoadLanguageFile treats as "no file".
  if (fileName.isEmpty() || fileName == QLatin1String(".") || fileName == QLatin1String(".."))
    return {};
  const QString folder = LanguageFolder();
  if (QFileInfo::exists(folder + fileName)) return folder + fileName;
  // If there is no exact match, the folder's files are scanned in name order and the first that
  // matches ignoring case wins. Otherwise the exact path is returned even though it does not
  // exist.
  const QStringList entries = QDir(folder).entryList(QDir::Files, QDir::Name);
  for (const QString& entry : entries)
    if (entry.compare(fileName, Qt::CaseInsensitive) == 0) return folder + entry;
  return folder + fileName;
}

void ApplyFormTexts(const LanguageFile& file, QWidget* form, std::string_view className,
                    std::string_view formName, bool translateCaption) {
  if (!form) return;
  for (const TextSlot& slot : Slots(form, formName, translateCaption)) {
    // Only keys present in the file change a text; every other control keeps its current one.
    if (std::optional<QString> text = file.Text(className, slot.key, formName)) slot.set(*text);
  }
  // The font is applied after the texts.
  ApplyFont(file, form, className, formName);
}

std::vector<std::pair<std::string, QString>> CollectFormTexts(QWidget* form,
                                                              std::string_view formName,
                                                              bool translateCaption) {
  std::vector<std::pair<std::string, QString>> out;
  if (!form) return out;
  for (const TextSlot& slot : Slots(form, formName, translateCaption)) {
    QString text = slot.get();
    // Empty texts and texts spanning several lines are left out of the collection.
    if (text.isEmpty() || text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r')))
      continue;
    out.emplace_back(slot.key, text);
  }
  return out;
}

QString QuoteValue(const QString& text) {
  const bool blankEdge = !text.isEmpty() && (text.front().isSpace() || text.back().isSpace());
  const bool bracketed = text.size() >= 2 && text.front() == QLatin1Char('<') &&
                         text.back() == QLatin1Char('>');
  // For example, " OK" becomes "< OK>" and "<b>" becomes "<<b>>"; "OK" is returned unchanged.
  return (blankEdge || bracketed) ? QLatin1Char('<') + text + QLatin1Char('>') : text;
}

FormLanguage::FormLanguage(QWidget* form, std::string className, std::string formName,
                           bool translateCaption)
    : form_(form),
      className_(std::move(className)),
      formName_(std::move(formName)),
      translateCaption_(translateCaption) {
  // The texts are applied at once, so the form's children must already exist with their object
  // names set.
  SetFileName(QStringLiteral("English.ini"));
}

void FormLanguage::SetFileName(const QString& name) {
  // The name is kept even when loading fails; a failed load leaves the current texts as they are.
  fileName_ = FileNamePart(name);
  LanguageFile file;
  if (LoadLanguageFile(fileName_, &file))
    ApplyFormTexts(file, form_, className_, formName_, translateCaption_);
}

MessageLanguage::MessageLanguage(std::string className, std::string formName,
                                 std::vector<QString> builtIn)
    : className_(std::move(className)), formName_(std::move(formName)), texts_(std::move(builtIn)) {
  // The built-in texts are the defaults; a file entry replaces the text at its index.
  SetFileName(QStringLiteral("English.ini"));
}

void MessageLanguage::SetFileName(const QString& name) {
  fileName_ = FileNamePart(name);
  LanguageFile file;
  if (LoadLanguageFile(fileName_, &file)) Apply(file);
}

void MessageLanguage::Apply(const LanguageFile& file) {
  for (size_t i = 0; i < texts_.size(); ++i) {
    // Keys run from Str0 to Str(N-1). A missing key keeps the previous text, and keys beyond N are
    // never read.
    if (std::optional<QString> text =
            file.Text(className_, "Str" + std::to_string(i), formName_))
      texts_[i] = *text;
  }
}

QString MessageLanguage::Text(int index) const {
  // An index out of range gives an empty string.
  if (index < 0 || index >= Count()) return {};
  return texts_[static_cast<size_t>(index)];
}

QString MessageLanguage::Text(std::string_view key) const {
  // The "Str" prefix may be in any case and must be followed by at least one character.
  if (key.size() < 4 || (key[0] != 'S' && key[0] != 's') || (key[1] != 'T' && key[1] != 't') ||
      (key[2] != 'R' && key[2] != 'r'))
    return {};
  int index = -1;
  const char* first = key.data() + 3;
  const char* last = key.data() + key.size();
  auto [ptr, ec] = std::from_chars(first, last, index);
  // The digits must run to the end: "str3" gives text 3, while "Str3x" gives an empty string.
  // "Str-1" parses to -1, which the range check turns into an empty string.
  if (ec != std::errc() || ptr != last) return {};
  return Text(index);
}

std::vector<std::pair<std::string, QString>> MessageLanguage::Collect() const {
  std::vector<std::pair<std::string, QString>> out;
  // Unlike CollectFormTexts, every text is listed here, including empty ones, in index order.
  for (size_t i = 0; i < texts_.size(); ++i)
    out.emplace_back("Str" + std::to_string(i), texts_[i]);
  return out;
}

}  // namespace ui
