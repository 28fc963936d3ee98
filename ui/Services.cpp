/*
 * Supplies the Qt implementations of the program's service interfaces, along with the helpers they
 * use. Current() merges, field by field, any services installed by a ScopedServices over the
 * built-in Qt ones, so code that calls Current() never sees a null service. Message boxes share
 * one style: bold text, an optional colour and centring once shown. Windows-style file filters and
 * BGR colour values are converted to the forms Qt uses. Sounds play in a child process, and a
 * shared State object lets the process's handlers outlive the player.
 */
#include "ui/Services.h"

#include <QApplication>
#include <QClipboard>
#include <QColorDialog>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QProcess>
#include <QStringList>
#include <QUrl>

#include <memory>

#include "platform/UiHooks.h"
#include "ui/Forms.h"
#include "ui/SoundPlayback.h"

namespace ui {
namespace {

// Function-local static. nullopt keeps the label's own palette colour. SetMessageTextColour sets
// it, and it affects boxes made later.
std::optional<uint32_t>& MessageTextColour() {
  static std::optional<uint32_t> colour;
  return colour;
}

// Every message box of the program: centred on the screen once it has its size, the
// message in bold, in the colour set for messages.
class ProgramMessageBox : public QMessageBox {
 public:
  explicit ProgramMessageBox(QWidget* parent) : QMessageBox(parent) {}

  void SetMessage(const QString& text) {
    setText(text);
    setTextFormat(Qt::PlainText);
    // Qt's message label is found by its object name. When it is not found, the text keeps the
    // default font and colour.
    if (auto* label = findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
      QFont font = label->font();
      font.setBold(true);
      label->setFont(font);
      if (const std::optional<uint32_t>& bgr = MessageTextColour()) {
        int r = 0, g = 0, b = 0;
        // The stored value is in BGR order, with red in the low byte.
        RgbFromBgr(*bgr, &r, &g, &b);
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, QColor(r, g, b));
        label->setPalette(palette);
      }
    }
  }

 protected:
  void showEvent(QShowEvent* event) override {
    // The box takes its final size as it is shown; only then can it be centred.
    QMessageBox::showEvent(event);
    CentreOnScreen(this);
  }
};

}  // namespace

int TitleBarWidth(const QString& caption) {
  // Window managers draw the caption in a bold font, often a little larger than the
  // program's, beside the window's icon and its three buttons.
  QFont font = QApplication::font();
  font.setBold(true);
  const int text = QFontMetrics(font).horizontalAdvance(caption);
  constexpr int kIconAndButtons = 150;
  // For example, a caption 200 pixels wide gives 200 * 5 / 4 + 150 = 400.
  return text * 5 / 4 + kIconAndButtons;
}

namespace {

class QtMessageDialog : public MessageDialog {
 public:
  MessageResult Show(QWidget* parent, MessageKind kind, const QString& text,
                     MessageButtons buttons) override {
    ProgramMessageBox box(parent);
    switch (kind) {
      case MessageKind::kError:
        box.setIcon(QMessageBox::Critical);
        box.setWindowTitle(QStringLiteral("Error"));
        break;
      case MessageKind::kWarning:
        box.setIcon(QMessageBox::Warning);
        box.setWindowTitle(QStringLiteral("Warning"));
        break;
      case MessageKind::kInformation:
        box.setIcon(QMessageBox::Information);
        box.setWindowTitle(QStringLiteral("Information"));
        break;
    }
    box.SetMessage(text);
    if (buttons == MessageButtons::kOkCancel) {
      box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
      box.setEscapeButton(QMessageBox::Cancel);
    } else {
      box.setStandardButtons(QMessageBox::Ok);
      box.setEscapeButton(QMessageBox::Ok);
    }
    // Ok is the default button. Any other way to close the box, Cancel or Escape, gives kCancel,
    // except with kOk alone, where Escape presses Ok.
    box.setDefaultButton(QMessageBox::Ok);
    return box.exec() == QMessageBox::Ok ? MessageResult::kOk : MessageResult::kCancel;
  }
};

class QtFileDialogs : public FileDialogs {
 public:
  std::optional<QString> Open(QWidget* parent, const FileDialogOptions& options) override {
    // Opening shares Run with saving and drops the chosen filter index.
    const std::optional<SaveChoice> choice = Run(parent, options, QFileDialog::AcceptOpen);
    if (!choice) return std::nullopt;
    return choice->path;
  }
  std::optional<SaveChoice> Save(QWidget* parent, const FileDialogOptions& options) override {
    return Run(parent, options, QFileDialog::AcceptSave);
  }

 private:
  static std::optional<SaveChoice> Run(QWidget* parent, const FileDialogOptions& options,
                                       QFileDialog::AcceptMode mode) {
    QFileDialog dialog(parent, options.title);
    dialog.setAcceptMode(mode);
    dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile
                                                       : QFileDialog::AnyFile);
    // A name typed without an extension gets that of the chosen filter.
    auto followFilter = [&dialog, &options](const QString& filter) {
      const QString extension = FilterExtension(filter);
      // A filter with no single plain extension, such as "*", falls back to the caller's default
      // extension.
      dialog.setDefaultSuffix(extension.isEmpty() ? options.defaultExtension : extension);
    };
    dialog.setDefaultSuffix(options.defaultExtension);
    if (!options.filter.isEmpty()) {
      dialog.setNameFilter(QtFilterFromWindows(options.filter));
      const QStringList filters = dialog.nameFilters();
      // filterIndex counts from 1. A value out of range leaves Qt's first filter selected.
      if (options.filterIndex >= 1 && options.filterIndex <= filters.size())
        dialog.selectNameFilter(filters[options.filterIndex - 1]);
      if (mode == QFileDialog::AcceptSave && !options.defaultExtension.isEmpty()) {
        followFilter(dialog.selectedNameFilter());
        QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, followFilter);
      }
    }
    if (mode == QFileDialog::AcceptSave && !options.overwritePrompt)
      dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (!options.fileName.isEmpty()) dialog.selectFile(options.fileName);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty()) return std::nullopt;
    // The index given back also counts from 1, so the second filter gives 2. A filter that is not
    // found gives 1.
    const int filter = static_cast<int>(dialog.nameFilters().indexOf(dialog.selectedNameFilter()));
    return SaveChoice{QDir::toNativeSeparators(files.front()), filter < 0 ? 1 : filter + 1};
  }
};

class QtColourDialog : public ColourDialog {
 public:
  std::optional<uint32_t> Choose(QWidget* parent, uint32_t initial) override {
    int r = 0, g = 0, b = 0;
    RgbFromBgr(initial, &r, &g, &b);
    // Cancelling the dialog gives an invalid colour, which is reported as nullopt.
    QColor colour = QColorDialog::getColor(QColor(r, g, b), parent);
    if (!colour.isValid()) return std::nullopt;
    return BgrFromRgb(colour.red(), colour.green(), colour.blue());
  }
};

class QtInputBox : public InputBox {
 public:
  std::optional<QString> Ask(QWidget* parent, const QString& caption, const QString& prompt,
                             const QString& value) override {
    QInputDialog dialog(parent);
    dialog.setWindowTitle(caption);
    dialog.setLabelText(prompt);
    // A text of several lines (a chart title) gets an edit of several lines.
    if (value.contains(QLatin1Char('\n')))
      dialog.setOption(QInputDialog::UsePlainTextEditForTextInput);
    dialog.setTextValue(value);
    // The caption stands whole in the title bar, which is as wide as the box. The box's
    // layout sets its size from its contents: the prompt is given the room.
    if (auto* label = dialog.findChild<QLabel*>()) {
      const QMargins margins = dialog.layout() ? dialog.layout()->contentsMargins() : QMargins();
      label->setMinimumWidth(TitleBarWidth(caption) - margins.left() - margins.right());
    }
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.textValue();
  }
};

class QtClipboard : public Clipboard {
 public:
  void SetText(const QString& text) override {
    // Without a clipboard the text is dropped silently.
    if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
  }
};

class QtDesktopOpener : public DesktopOpener {
 public:
  bool Open(const QString& fileOrAddress) override {
    // An empty name gives false without asking the desktop.
    if (fileOrAddress.isEmpty()) return false;
    return QDesktopServices::openUrl(DesktopUrlFor(fileOrAddress));
  }
};

// Every field stays null until a ScopedServices sets it.
Services& Installed() {
  static Services installed;
  return installed;
}

// The Qt services are made once, on the first call, and live until the program ends.
const Services& Real() {
  static QtMessageDialog messages;
  static QtFileDialogs files;
  static QtColourDialog colours;
  static QtInputBox input;
  static QtClipboard clipboard;
  static QtDesktopOpener opener;
  static ChildSoundPlayer sound;
  static const Services real{&messages, &files, &colours, &input, &clipboard, &opener, &sound};
  return real;
}

}  // namespace

// One static object is refilled on each call. A reference kept from an earlier call sees the
// fields of the latest call.
const Services& Current() {
  static Services current;
  const Services& real = Real();
  const Services& mine = Installed();
  current.messages = mine.messages ? mine.messages : real.messages;
  current.files = mine.files ? mine.files : real.files;
  current.colours = mine.colours ? mine.colours : real.colours;
  current.input = mine.input ? mine.input : real.input;
  current.clipboard = mine.clipboard ? mine.clipboard : real.clipboard;
  current.opener = mine.opener ? mine.opener : real.opener;
  current.sound = mine.sound ? mine.sound : real.sound;
  return current;
}

// previous_ is a copy of the whole installed set. Only non-null fields of the argument replace
// installed ones. The destructor restores the copy, so nested scopes must end in the reverse order
// of their creation.
ScopedServices::ScopedServices(const Services& services) : previous_(Installed()) {
  Services& installed = Installed();
  if (services.messages) installed.messages = services.messages;
  if (services.files) installed.files = services.files;
  if (services.colours) installed.colours = services.colours;
  if (services.input) installed.input = services.input;
  if (services.clipboard) installed.clipboard = services.clipboard;
  if (services.opener) installed.opener = services.opener;
  if (services.sound) installed.sound = services.sound;
}

ScopedServices::~ScopedServices() { Installed() = previous_; }

ChildSoundPlayer::ChildSoundPlayer(QString program)
    : program_(std::move(program)), state_(std::make_shared<State>()) {}

ChildSoundPlayer::~ChildSoundPlayer() {
  // Waits up to one second for a killed sound to end before deleting its process object.
  if (QProcess* child = state_->child) {
    child->kill();
    child->waitForFinished(1000);
    delete child;
  }
}

void ChildSoundPlayer::Play(const QString& path) {
  if (path.isEmpty()) return;
  if (state_->child) {
    // The sound before stops; its process object deletes itself once it has ended,
    // with no wait here.
    state_->child->kill();
    // The kill is asynchronous. With child cleared, the old process's finished handler no longer
    // matches and cannot set lastEnd for the new sound.
    state_->child = nullptr;
  }
  // Cleared so that WaitForChild reports only the sound started here.
  state_->lastEnd.reset();
  const QString program = program_.isEmpty() ? QCoreApplication::applicationDirPath() +
                                                   QLatin1Char('/') +
                                                   QLatin1String(kSoundPlayerProgram)
                                             : program_;
  // Parented to the application, so a process object still alive is deleted when the application
  // goes away.
  auto* child = new QProcess(QCoreApplication::instance());
  child->setProgram(program);
  // The path is one argument as it stands: no shell, no command string.
  child->setArguments({path});
  // A sound that fails is silent, also in a terminal.
  child->setStandardInputFile(QProcess::nullDevice());
  child->setStandardOutputFile(QProcess::nullDevice());
  child->setStandardErrorFile(QProcess::nullDevice());
  // The handlers hold their own share of State, so they stay valid after the player is destroyed.
  const std::shared_ptr<State> state = state_;
  QObject::connect(child, &QProcess::finished, child,
                   [state, child](int exitCode, QProcess::ExitStatus status) {
                     if (state->child == child)
                       state->lastEnd = ChildEnd{status == QProcess::CrashExit, exitCode};
                     child->deleteLater();
                   });
  QObject::connect(child, &QProcess::errorOccurred, child, [child](QProcess::ProcessError error) {
    // A process that fails to start emits no finished signal, so its object is freed here instead.
    if (error == QProcess::FailedToStart) child->deleteLater();
  });
  state_->child = child;
  child->start();
}

// Waits only while the sound runs. The result is nullopt when it is still running after msecs, or
// when none has ended.
std::optional<ChildSoundPlayer::ChildEnd> ChildSoundPlayer::WaitForChild(int msecs) {
  if (QProcess* child = state_->child; child && child->state() != QProcess::NotRunning)
    child->waitForFinished(msecs);
  return state_->lastEnd;
}

QString QtFilterFromWindows(const QString& windowsFilter) {
  const QStringList parts = windowsFilter.split(QLatin1Char('|'));
  QStringList filters;
  // The parts are read in pairs of description and patterns. A final part without a partner is
  // ignored.
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString description = parts[i].trimmed();
    // Qt reads the patterns from the description's last parentheses, so those the
    // description shows are replaced by the real ones.
    if (description.endsWith(QLatin1Char(')'))) {
      qsizetype open = description.lastIndexOf(QLatin1Char('('));
      if (open >= 0) description = description.left(open).trimmed();
    }
    QStringList patterns;
    for (const QString& p : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
      // "*.*" matches every file on Windows, names without a point included.
      const QString pattern = p.trimmed() == QLatin1String("*.*") ? QStringLiteral("*") : p.trimmed();
      // Adds lower- and upper-case forms without duplicates, so "Text (*.txt)|*.txt;*.TXT" becomes
      // "Text (*.txt *.TXT)". "All (*.*)|*.*" becomes "All (*)".
      for (const QString& variant : {pattern, pattern.toLower(), pattern.toUpper()})
        if (!variant.isEmpty() && !patterns.contains(variant)) patterns << variant;
    }
    // A pair with no patterns adds no filter.
    if (patterns.isEmpty()) continue;
    filters << description + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) +
                   QLatin1Char(')');
  }
  return filters.join(QStringLiteral(";;"));
}

QString FilterExtension(const QString& qtFilter) {
  const qsizetype open = qtFilter.lastIndexOf(QLatin1Char('('));
  if (open < 0) return {};
  // Only the first pattern in the last parentheses counts. "Text (*.txt *.TXT)" gives "txt", while
  // "All (*)" and "*.tar.gz" give no extension.
  QString first = qtFilter.mid(open + 1).section(QLatin1Char(' '), 0, 0);
  first.remove(QLatin1Char(')'));
  if (!first.startsWith(QStringLiteral("*."))) return {};
  const QString extension = first.mid(2);
  for (const QChar c : {QLatin1Char('*'), QLatin1Char('?'), QLatin1Char('['), QLatin1Char('.')})
    if (extension.contains(c)) return {};
  return extension;
}

QUrl DesktopUrlFor(const QString& fileOrAddress) {
  static const QStringList kSchemes = {"http", "https", "mailto", "file"};
  QUrl url(fileOrAddress, QUrl::StrictMode);
  // Only these schemes are handed on as they are. Any other text, such as "help.html", becomes a
  // file URL of its absolute path from the current directory.
  if (url.isValid() && kSchemes.contains(url.scheme().toLower())) return url;
  return QUrl::fromLocalFile(QFileInfo(fileOrAddress).absoluteFilePath());
}

uint32_t BgrFromRgb(int red, int green, int blue) {
  // Each part is cut to 8 bits. Red 0x12, green 0x34 and blue 0x56 give 0x563412.
  return static_cast<uint32_t>(red & 0xFF) | static_cast<uint32_t>(green & 0xFF) << 8 |
         static_cast<uint32_t>(blue & 0xFF) << 16;
}

// The reverse of BgrFromRgb. Bits above the third byte are ignored.
void RgbFromBgr(uint32_t bgr, int* red, int* green, int* blue) {
  *red = static_cast<int>(bgr & 0xFF);
  *green = static_cast<int>((bgr >> 8) & 0xFF);
  *blue = static_cast<int>((bgr >> 16) & 0xFF);
}

// nullopt gives later boxes the default text colour again.
void SetMessageTextColour(std::optional<uint32_t> bgr) { MessageTextColour() = bgr; }

void InstallPlatformHooks() {
  platform::SetMessageBoxHandler(
      [](const std::string& text, const std::string& caption, platform::MessageBoxIcon icon) {
        // The error icon is used for any icon other than the warning and information ones.
        QMessageBox::Icon qtIcon = QMessageBox::Critical;
        if (icon == platform::MessageBoxIcon::kWarning) qtIcon = QMessageBox::Warning;
        if (icon == platform::MessageBoxIcon::kInformation) qtIcon = QMessageBox::Information;
        ProgramMessageBox box(nullptr);
        box.setIcon(qtIcon);
        // The platform layer's strings are read in the local 8-bit encoding.
        box.setWindowTitle(QString::fromLocal8Bit(caption.c_str()));
        box.SetMessage(QString::fromLocal8Bit(text.c_str()));
        box.setStandardButtons(QMessageBox::Ok);
        box.exec();
      });
  // Lets platform code that waits keep the Qt event loop running.
  platform::SetProcessMessagesHandler([] { QCoreApplication::processEvents(); });
}

}  // namespace ui
