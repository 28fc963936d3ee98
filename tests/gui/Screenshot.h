// What the picture programs share: the ground they lay before any window is made (the
// folder named by their one argument, a scratch registry, simulated drives in place of
// the machine's, the program's fonts and message boxes), and the step that lets a window
// settle and saves a picture of it.
#pragma once

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPixmap>
#include <QTemporaryDir>
#include <QWidget>

#include <cstdio>
#include <functional>
#include <string>

#include "drive/OSInfo.h"
#include "platform/Clock.h"
#include "platform/Devices.h"
#include "platform/Registry.h"
#include "simdrive/SimDrives.h"
#include "ui/Fonts.h"
#include "ui/LanguageAppliers.h"
#include "ui/Services.h"
#include "ui/Settings.h"

namespace screenshot {

// Lets pending events run, so that what was just changed is laid out and painted.
inline void Settle() {
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
}

// Saves the picture at path and says so; false when it could not be written.
inline bool SavePicture(const QPixmap& picture, const QString& path) {
  const bool wrote = picture.save(path);
  std::printf("%s %s\n", wrote ? "wrote" : "could not write", qPrintable(path));
  return wrote;
}

// Lets the window settle, then saves a picture of it.
inline bool SaveWindow(QWidget* window, const QString& path) {
  Settle();
  return SavePicture(window->grab(), path);
}

// The ground of a picture program, laid by the constructor:
//  - the folder the pictures go to, the program's one argument;
//  - a scratch registry, so the user's settings are neither read nor changed;
//  - with drives ("drive:disc,...") or a step that adds them, the machine's drives hidden
//    and those simulated drives installed, on the simulated clock when asked, and the
//    program's message boxes;
//  - the program's fonts, named on the output.
class Ground {
 public:
  struct Options {
    const char* program;            // for the usage line
    const char* drives = nullptr;   // none (and no addDrives): no drives are set up
    bool simulatedTime = false;     // the drives' time is modelled from the start
    // Adds the simulated drives in place of the text, for a program that changes their
    // profiles; false, with the reason in *error, when one cannot be added.
    std::function<bool(std::string* error)> addDrives = nullptr;
  };

  Ground(int argc, char** argv, const Options& options) {
    if (argc != 2) {
      std::fprintf(stderr, "usage: %s FOLDER\n", options.program);
      exitCode_ = 2;
      return;
    }
    out_ = QDir(QString::fromLocal8Bit(argv[1]));
    if (!scratch_.isValid()) {
      exitCode_ = 2;
      return;
    }
    platform::registry::SetRegistryFile(QDir(scratch_.path()).filePath("registry").toStdString());
    const bool drives = options.drives || options.addDrives;
    if (drives) {
      platform::SetDeviceFoldersForTesting(scratch_.path().toStdString(), scratch_.path().toStdString());
      if (options.simulatedTime) platform::UseSimulatedTime(true);
      std::string error;
      const bool added =
          options.addDrives ? options.addDrives(&error) : simdrive::InstallFromText(options.drives, &error);
      if (!added) {
        std::fprintf(stderr, "%s\n", error.c_str());
        exitCode_ = 1;
        return;
      }
    }
    // BRIVEL_SHOT_LANGUAGE names a language file that every window then reads, for
    // pictures of the windows with other (longer) words.
    if (const QString language = qEnvironmentVariable("BRIVEL_SHOT_LANGUAGE"); !language.isEmpty()) {
      const QString copy = QDir(scratch_.path()).filePath(QStringLiteral("Shot.ini"));
      if (!QFile::copy(language, copy)) {
        std::fprintf(stderr, "cannot read the language file %s\n", qPrintable(language));
        exitCode_ = 1;
        return;
      }
      ui::SetLanguageFolderForTesting(scratch_.path());
      OSInfo().RegWriteString(ui::kRegistrySection, "LanguageFile", "Shot.ini");
    }
    std::printf("font: %s\n", qPrintable(ui::SetUpFonts()));
    if (drives) ui::InstallPlatformHooks();
  }

  // 0 when the ground is laid; else what the program exits with (2: no folder or no
  // scratch folder, 1: the drives could not be installed).
  int ExitCode() const { return exitCode_; }
  // The path of a picture in the output folder.
  QString Picture(const QString& name) const { return out_.filePath(name); }
  // The program's scratch folder (the scratch registry lies in it), for files of its own.
  QString Scratch() const { return scratch_.path(); }

 private:
  QDir out_;
  QTemporaryDir scratch_;
  int exitCode_ = 0;
};

}  // namespace screenshot
