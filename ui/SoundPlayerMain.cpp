// The sound player child (see SoundPlayback.h): plays the sound file named by its one
// argument through Qt Multimedia and ends with a code that says how it went.
#include <QAudioOutput>
#include <QCoreApplication>
#include <QFileInfo>
#include <QMediaPlayer>
#include <QTimer>
#include <QUrl>

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>

#include "ui/SoundPlayback.h"

namespace {

// Ends at once. The media stack's teardown is no part of playing the sound: a fault in
// it, or a leak report, would only blur how the sound went.
[[noreturn]] void End(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(code);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = QCoreApplication::arguments();
  if (args.size() != 2 || args[1].isEmpty()) End(ui::kSoundUsage);
  // A file that is not there needs no media stack to say so.
  const QFileInfo file(args[1]);
  if (!file.isFile() || !file.isReadable()) End(ui::kSoundNotPlayable);

  QMediaPlayer player;
  QAudioOutput output;
  player.setAudioOutput(&output);

  // A device that takes the sound and never finishes it does not keep the child.
  QTimer limit;
  limit.setSingleShot(true);
  QObject::connect(&limit, &QTimer::timeout, [] { End(ui::kSoundTimedOut); });
  limit.start(ui::kSoundUnknownLengthMs);
  QObject::connect(&player, &QMediaPlayer::durationChanged, &limit, [&limit](qint64 ms) {
    if (ms <= 0) return;
    limit.start(static_cast<int>(std::min<qint64>(ms, INT_MAX - ui::kSoundEndMarginMs)) +
                ui::kSoundEndMarginMs);
  });
  QObject::connect(&player, &QMediaPlayer::mediaStatusChanged, [](QMediaPlayer::MediaStatus s) {
    if (s == QMediaPlayer::EndOfMedia) End(ui::kSoundPlayed);
    if (s == QMediaPlayer::InvalidMedia) End(ui::kSoundNotPlayable);
  });
  QObject::connect(&player, &QMediaPlayer::errorOccurred,
                   [](QMediaPlayer::Error error, const QString& text) {
                     if (error == QMediaPlayer::NoError) return;
                     std::fprintf(stderr, "%s: %s\n", ui::kSoundPlayerProgram, qPrintable(text));
                     End(ui::kSoundNotPlayable);
                   });
  player.setSource(QUrl::fromLocalFile(file.absoluteFilePath()));
  player.play();
  return QCoreApplication::exec();
}
