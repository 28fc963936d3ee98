// Test doubles of the desktop services: each records its calls and answers from a
// queue that the test fills (an empty queue answers "cancelled"). Install them all
// for a test's lifetime with FakeServices::Install().
#pragma once

#include <QString>
#include <QStringList>

#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "ui/Services.h"

namespace ui {

// The next scripted answer, or the fallback when the script has run out.
template <typename T>
T NextAnswer(std::deque<T>& answers, T fallback) {
  if (answers.empty()) return fallback;
  T next = answers.front();
  answers.pop_front();
  return next;
}

// The same for optional answers; an empty script answers "cancelled".
template <typename T>
std::optional<T> NextAnswer(std::deque<std::optional<T>>& answers) {
  if (answers.empty()) return std::nullopt;
  const bool chosen = answers.front().has_value();
  T value = chosen ? *answers.front() : T();
  answers.pop_front();
  if (!chosen) return std::nullopt;
  return value;
}

class FakeMessageDialog : public MessageDialog {
 public:
  struct Call {
    MessageKind kind;
    QString text;
    MessageButtons buttons;
  };
  MessageResult Show(QWidget*, MessageKind kind, const QString& text,
                     MessageButtons buttons) override {
    calls.push_back({kind, text, buttons});
    return NextAnswer(answers, MessageResult::kOk);
  }
  std::vector<Call> calls;
  std::deque<MessageResult> answers;  // kOk when empty
};

class FakeFileDialogs : public FileDialogs {
 public:
  std::optional<QString> Open(QWidget*, const FileDialogOptions& options) override {
    opened.push_back(options);
    return NextAnswer(answers);
  }
  std::optional<SaveChoice> Save(QWidget*, const FileDialogOptions& options) override {
    saved.push_back(options);
    const std::optional<QString> path = NextAnswer(answers);
    const int filter = NextAnswer(filters, options.filterIndex);
    if (!path) return std::nullopt;
    return SaveChoice{*path, filter};
  }
  std::vector<FileDialogOptions> opened, saved;
  std::deque<std::optional<QString>> answers;
  // The filters the user picks in the save dialogs (counting from 1); when empty he
  // keeps the one the dialog starts with.
  std::deque<int> filters;
};

class FakeColourDialog : public ColourDialog {
 public:
  std::optional<uint32_t> Choose(QWidget*, uint32_t initial) override {
    initials.push_back(initial);
    return NextAnswer(answers);
  }
  std::vector<uint32_t> initials;
  std::deque<std::optional<uint32_t>> answers;
};

class FakeInputBox : public InputBox {
 public:
  struct Call {
    QString caption, prompt, value;
  };
  std::optional<QString> Ask(QWidget*, const QString& caption, const QString& prompt,
                             const QString& value) override {
    calls.push_back({caption, prompt, value});
    return NextAnswer(answers);
  }
  std::vector<Call> calls;
  std::deque<std::optional<QString>> answers;
};

class FakeClipboard : public Clipboard {
 public:
  void SetText(const QString& t) override {
    text = t;
    ++setCount;
  }
  QString text;
  int setCount = 0;
};

class FakeDesktopOpener : public DesktopOpener {
 public:
  bool Open(const QString& target) override {
    opened << target;
    return result;
  }
  QStringList opened;
  bool result = true;
};

class FakeSoundPlayer : public SoundPlayer {
 public:
  void Play(const QString& path) override { played << path; }
  QStringList played;
};

struct FakeServices {
  FakeMessageDialog messages;
  FakeFileDialogs files;
  FakeColourDialog colours;
  FakeInputBox input;
  FakeClipboard clipboard;
  FakeDesktopOpener opener;
  FakeSoundPlayer sound;

  // Makes these the services in use until the returned object is destroyed.
  std::unique_ptr<ScopedServices> Install() {
    return std::make_unique<ScopedServices>(
        Services{&messages, &files, &colours, &input, &clipboard, &opener, &sound});
  }
};

}  // namespace ui
