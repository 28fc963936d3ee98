// The program's sound player through the real media stack: each sound plays in the
// sound player child, on a machine with or without an audio device, and whatever the
// file or the media stack does, the program goes on.
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <cmath>

#include "ui/Services.h"
#include "ui/SoundPlayback.h"

#include "BrokenMediaStack.h"

namespace {

// How long a test waits for the child: far beyond a short sound and its margin.
constexpr int kChildWaitMs = 60000;

// A 16-bit mono PCM WAV file of a 440 Hz tone.
QByteArray Wav(int milliseconds) {
  constexpr int kRate = 22050;
  const int frames = kRate * milliseconds / 1000;
  QByteArray samples(frames * 2, '\0');
  for (int i = 0; i < frames; ++i)
    qToLittleEndian<qint16>(static_cast<qint16>(8000 * std::sin(2 * M_PI * 440.0 * i / kRate)),
                            samples.data() + 2 * i);
  QByteArray out;
  auto u32 = [&out](quint32 v) {
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
  };
  auto u16 = [&out](quint16 v) {
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
  };
  out += "RIFF";
  u32(36 + samples.size());
  out += "WAVEfmt ";
  u32(16);
  u16(1);  // PCM
  u16(1);  // mono
  u32(kRate);
  u32(kRate * 2);
  u16(2);
  u16(16);
  out += "data";
  u32(samples.size());
  out += samples;
  return out;
}

bool WriteFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

}  // namespace

class SoundPlayerTest : public QObject {
  Q_OBJECT
 private slots:
  void init() { QVERIFY(dir_.isValid()); }
  void filesPlayOrFailQuietly_data();
  void filesPlayOrFailQuietly();
  void crashingMediaStackEndsOnlyTheChild();
  void missingChildProgramIsSilent();

 private:
  QTemporaryDir dir_;
};

void SoundPlayerTest::filesPlayOrFailQuietly_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QByteArray>("bytes");  // null: no file
  QTest::addColumn<int>("exitCode");
  // Played to its end: the WAV parser and the output elements are there, and a machine
  // without an audio device plays into nothing rather than failing.
  QTest::newRow("a WAV") << "done.wav" << Wav(300) << int(ui::kSoundPlayed);
  // The path is one argument, never a command text.
  QTest::newRow("a WAV whose path holds blanks and command words")
      << "done; rm -rf x & play .wav" << Wav(300) << int(ui::kSoundPlayed);
  QTest::newRow("a missing file") << "gone.wav" << QByteArray() << int(ui::kSoundNotPlayable);
  QTest::newRow("a file that is not sound")
      << "notes.wav" << QByteArray("these are not samples\n") << int(ui::kSoundNotPlayable);
  QTest::newRow("an empty file") << "empty.wav" << QByteArray("") << int(ui::kSoundNotPlayable);
}

void SoundPlayerTest::filesPlayOrFailQuietly() {
  QFETCH(QString, name);
  QFETCH(QByteArray, bytes);
  QFETCH(int, exitCode);
  const QString path = dir_.filePath(name);
  if (!bytes.isNull()) QVERIFY(WriteFile(path, bytes));
  ui::ChildSoundPlayer player;
  player.Play(path);
  const std::optional<ui::ChildSoundPlayer::ChildEnd> end = player.WaitForChild(kChildWaitMs);
  QVERIFY2(end.has_value(), "the child did not start or did not end");
  QVERIFY(!end->crashed);
  QCOMPARE(end->exitCode, exitCode);
}

void SoundPlayerTest::crashingMediaStackEndsOnlyTheChild() {
  const QString path = dir_.filePath(QStringLiteral("done.wav"));
  QVERIFY(WriteFile(path, Wav(300)));
  ui::ChildSoundPlayer player;
  {
    const BrokenMediaStack broken(dir_.path());
    player.Play(path);
    const std::optional<ui::ChildSoundPlayer::ChildEnd> end = player.WaitForChild(kChildWaitMs);
    QVERIFY2(end.has_value(), "the child did not start or did not end");
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer turns the crash into a report and an exit code of its own.
    QVERIFY(end->crashed ||
            (end->exitCode != ui::kSoundPlayed && end->exitCode != ui::kSoundTimedOut));
#else
    QVERIFY(end->crashed);
#endif
  }
  // The player that asked for it goes on, and the next sound in a working stack plays.
  player.Play(path);
  const std::optional<ui::ChildSoundPlayer::ChildEnd> end = player.WaitForChild(kChildWaitMs);
  QVERIFY(end.has_value());
  QCOMPARE(end->exitCode, int(ui::kSoundPlayed));
}

void SoundPlayerTest::missingChildProgramIsSilent() {
  const QString path = dir_.filePath(QStringLiteral("done.wav"));
  QVERIFY(WriteFile(path, Wav(300)));
  ui::ChildSoundPlayer player(dir_.filePath(QStringLiteral("no-such-player")));
  player.Play(path);
  QVERIFY(!player.WaitForChild(kChildWaitMs).has_value());
  QCoreApplication::processEvents();
}

QTEST_MAIN(SoundPlayerTest)
#include "test_sound_player.moc"
