// The desktop services that every window uses: message boxes, file and colour
// dialogs, the input box, the clipboard, opening a file or address with the desktop's
// handler, and playing a sound file.
//
// Each one is a small interface. The windows reach them through Current(); the
// program uses the Qt implementations, and tests install doubles (FakeServices.h)
// with ScopedServices.
#pragma once

#include <QPointer>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

class QProcess;
class QUrl;
class QWidget;

namespace ui {

enum class MessageKind { kError, kWarning, kInformation };
enum class MessageButtons { kOk, kOkCancel };
enum class MessageResult { kOk, kCancel };

// A modal message box with an icon by kind and the standard caption of that kind. The
// program's boxes stand in the middle of the screen, the message in bold.
class MessageDialog {
 public:
  virtual ~MessageDialog() = default;
  // kOk when the user pressed OK; kCancel when he pressed Cancel or closed the box.
  virtual MessageResult Show(QWidget* parent, MessageKind kind, const QString& text,
                             MessageButtons buttons) = 0;
};

// What an open or save dialog starts with. The filter is written the Windows way,
// pairs of description and pattern joined by "|" ("Wav files (*.wav)|*.WAV").
struct FileDialogOptions {
  QString title;
  QString filter;
  // Without the point. A name typed without an extension gets the extension of the
  // chosen filter's pattern ("*.BMP" gives "BMP"), or this one when the pattern names
  // none ("*.*").
  QString defaultExtension;
  QString fileName;          // the name or path shown at first
  bool overwritePrompt = false;  // save dialog: ask before replacing a file
  int filterIndex = 1;           // the filter chosen at first, counting from 1
};

// What the user chose in a save dialog: the full path, and the filter he chose it
// under, counting from 1.
struct SaveChoice {
  QString path;
  int filterIndex = 1;
};

class FileDialogs {
 public:
  virtual ~FileDialogs() = default;
  // The full path the user chose; nullopt when he cancelled.
  virtual std::optional<QString> Open(QWidget* parent, const FileDialogOptions& options) = 0;
  // The path and filter the user chose; nullopt when he cancelled.
  virtual std::optional<SaveChoice> Save(QWidget* parent, const FileDialogOptions& options) = 0;
};

// Colours are 0x00BBGGRR values, as the settings store them.
class ColourDialog {
 public:
  virtual ~ColourDialog() = default;
  // The chosen colour; nullopt when the user cancelled.
  virtual std::optional<uint32_t> Choose(QWidget* parent, uint32_t initial) = 0;
};

class InputBox {
 public:
  virtual ~InputBox() = default;
  // The text the user confirmed; nullopt when he cancelled. A value of several lines
  // is edited in a box of several lines.
  virtual std::optional<QString> Ask(QWidget* parent, const QString& caption,
                                     const QString& prompt, const QString& value) = 0;
};

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // Replaces the clipboard's contents with plain text. A clipboard that cannot be had
  // keeps what it held; nothing is reported.
  virtual void SetText(const QString& text) = 0;
};

class DesktopOpener {
 public:
  virtual ~DesktopOpener() = default;
  // Opens a local file, or an address with a scheme (https:, mailto:), with the
  // desktop's handler. The target is never passed through a shell. False when no
  // handler took it.
  virtual bool Open(const QString& fileOrAddress) = 0;
};

class SoundPlayer {
 public:
  virtual ~SoundPlayer() = default;
  // Starts playing the file and returns at once. Any failure is silent.
  virtual void Play(const QString& path) = 0;
};

// The program's sound player: each sound plays in a child process of its own, the
// sound player child (SoundPlayback.h), so that nothing the media stack, its plugins or
// the audio device do can end or stop the program. A new sound stops the one before.
class ChildSoundPlayer : public SoundPlayer {
 public:
  // The child's executable; empty: the sound player child beside the program's own.
  explicit ChildSoundPlayer(QString program = QString());
  // Stops a sound still playing.
  ~ChildSoundPlayer() override;
  ChildSoundPlayer(const ChildSoundPlayer&) = delete;
  ChildSoundPlayer& operator=(const ChildSoundPlayer&) = delete;

  void Play(const QString& path) override;

  // How the child of the last Play ended.
  struct ChildEnd {
    bool crashed = false;  // ended by a signal
    int exitCode = -1;     // its exit code (SoundPlayExit) when it did not crash
  };
  // Waits at most msecs for the child of the last Play to end. Nullopt when there was
  // none, it could not be started, or it is still running.
  std::optional<ChildEnd> WaitForChild(int msecs);

 private:
  // Shared with the handlers of the children, which may end after the player.
  struct State {
    QPointer<QProcess> child;  // the child of the last Play
    std::optional<ChildEnd> lastEnd;
  };
  QString program_;
  std::shared_ptr<State> state_;
};

struct Services {
  MessageDialog* messages = nullptr;
  FileDialogs* files = nullptr;
  ColourDialog* colours = nullptr;
  InputBox* input = nullptr;
  Clipboard* clipboard = nullptr;
  DesktopOpener* opener = nullptr;
  SoundPlayer* sound = nullptr;
};

// The services in use: those a ScopedServices installed, else the Qt ones. Main thread only.
const Services& Current();

// Installs other services for its lifetime; members left null keep the ones in use.
class ScopedServices {
 public:
  explicit ScopedServices(const Services& services);
  ~ScopedServices();
  ScopedServices(const ScopedServices&) = delete;
  ScopedServices& operator=(const ScopedServices&) = delete;

 private:
  Services previous_;
};

// Short forms for the common message boxes.
inline MessageResult ShowError(QWidget* parent, const QString& text,
                               MessageButtons buttons = MessageButtons::kOk) {
  return Current().messages->Show(parent, MessageKind::kError, text, buttons);
}
inline MessageResult ShowWarning(QWidget* parent, const QString& text,
                                 MessageButtons buttons = MessageButtons::kOk) {
  return Current().messages->Show(parent, MessageKind::kWarning, text, buttons);
}
inline MessageResult ShowInformation(QWidget* parent, const QString& text,
                                     MessageButtons buttons = MessageButtons::kOk) {
  return Current().messages->Show(parent, MessageKind::kInformation, text, buttons);
}

// The Qt filter for a Windows filter: "Wav files (*.wav)|*.WAV" gives
// "Wav files (*.wav *.WAV)". Patterns are given in both cases, since Windows matches
// them without regard to case.
QString QtFilterFromWindows(const QString& windowsFilter);

// The extension of a Qt filter's first pattern ("Bit Map Files (*.BMP *.bmp)" gives
// "BMP"); empty when that pattern names no single extension ("*", "*.*", "*.b?p").
QString FilterExtension(const QString& qtFilter);

// What DesktopOpener opens for a target: an address with the scheme http, https,
// mailto or file as it is, anything else as a local file (relative to the current
// folder), so that no text can pick some other handler.
QUrl DesktopUrlFor(const QString& fileOrAddress);

// The width a window needs for its caption to stand whole in the title bar that the
// window manager draws: the caption in a bold font, with room for the window's icon and
// buttons. Input boxes are made at least this wide.
int TitleBarWidth(const QString& caption);

// Colour conversions between 0x00BBGGRR values and red, green and blue.
uint32_t BgrFromRgb(int red, int green, int blue);
void RgbFromBgr(uint32_t bgr, int* red, int* green, int* blue);

// The colour of the message in every message box shown from now on, as 0x00BBGGRR
// (nullopt: the usual text colour).
void SetMessageTextColour(std::optional<uint32_t> bgr);

// Installs the drive layer's hooks (platform/UiHooks.h): system message boxes shown
// as Qt message boxes, and waits that let pending window messages run.
void InstallPlatformHooks();

}  // namespace ui
