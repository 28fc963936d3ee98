// The update check: 200 ms after it opens, the dialog fetches the release note from the
// update server, compares the version it names with the program's own and, when it is
// newer, downloads the setup program, checks it against the release note's SHA-256,
// asks the user and starts it; then the program ends. Every step is a line of the log;
// outcomes that end the check are shown in message boxes.
//
// The update server is the registry string "UPDATE_SERVER" under the program's key, or
// the build's default address when that is empty. It must be an HTTPS address, or a
// plain HTTP one on this computer (see UpdateTransfer.h).
//
// The release note: line 1 is the version, padded with blanks to 8 characters (its
// first 8 bytes are read as the version; a line break among them is a server error),
// line 2 the SHA-256 of the setup program in 64 hexadecimal digits. "Launching ..." is
// logged once the setup program has been started. The setup program is "BV2Setup" + version + ".exe". Both are
// downloaded into a folder of this check's own under the temp folder, readable by the
// user only; a check that starts nothing removes it.
#pragma once

#include <QDialog>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

#include "dialogs/UpdateTransfer.h"
#include "drive/OSInfo.h"

class QPlainTextEdit;
class QPushButton;
class QTemporaryDir;
class QTimer;

namespace ui {
class MessageLanguage;
}

class TChkUpdate : public QDialog {
  Q_OBJECT
 public:
  // Builds the window and runs FormCreate, which starts the check's 200 ms timer.
  explicit TChkUpdate(QWidget* owner);
  // Stops a transfer still running; a check that started nothing leaves no files.
  ~TChkUpdate() override;

  static constexpr int kDesignWidth = 385;
  static constexpr int kDesignHeight = 225;

  // ---- Message texts "Str0" ... "Str14", from the language file or built in.
  static std::vector<QString> BuiltInMessages();
  QString Msg(int index) const;

  // True when the remote version is the greater, compared number by number from the
  // left. Equal versions, a remote version that is longer or shorter but equal in
  // the numbers both have, and numbers that do not read all count as not newer.
  static bool IsNewerVersion(const QString& local, const QString& remote);

  // Waits without data before a transfer is given up, and the largest bodies taken.
  static constexpr int kReleaseNoteTimeoutMs = 60'000;
  static constexpr int kSetupTimeoutMs = 1'200'000;
  static constexpr qint64 kReleaseNoteMaxBytes = 64 * 1024;
  static constexpr qint64 kSetupMaxBytes = 256 * 1024 * 1024;
  // Shorter time-outs for tests; call before the check starts.
  void SetTimeoutsForTesting(int releaseNoteMs, int setupMs);

  // Starting the setup program and ending this program afterwards.
  struct SetupLauncher {
    // Starts the program directly, never through a shell, with no arguments and
    // `folder` as its working folder. False when it could not be started.
    std::function<bool(const QString& program, const QString& folder)> start;
    // Ends this program.
    std::function<void()> quit;
  };
  // Replaces the launcher for tests; a member left empty keeps the real one, and a
  // default-made launcher restores both.
  static void SetLauncherForTesting(const SetupLauncher& launcher);

  // True once the check has ended, whatever its outcome.
  bool CheckEnded() const { return step_ == Step::kEnded; }

  // Ending the dialog, however it happens, stops the check.
  void done(int result) override;

 public slots:
  void tmrAutoTimer();
  void cmdOKClick();

 private:
  enum class Step { kIdle, kReleaseNote, kSetup, kEnded };

  void BuildLayout();
  void FormCreate();

  void FetchReleaseNote();
  void ReleaseNoteReceived();
  void ReadReleaseNote();
  void DownloadSetup(const QString& name);
  void SetupDownloaded();
  void LaunchSetup(const QString& file);

  void TransferFinished(update::UpdateTransfer::Outcome outcome, const QString& errorText);
  void nmhttpConnect();
  void nmhttpConnectionFailed(const QString& errorText);
  void nmhttpFailure();
  void nmhttpPacketRecvd(qint64 received, qint64 total);

  // Ends the check: no transfer, no pending step, and the download folder removed
  // unless a started setup program lives in it.
  void EndCheck();
  // Ends the check with an error box, then closes the dialog.
  void FailAndClose(const QString& text);
  // Runs `next` after a pause in which the log can be read.
  void After(int milliseconds, std::function<void()> next);

  void ShowError(const QString& text);
  void ShowWarning(const QString& text);
  void Log(const QString& line);
  void ReplaceLastLog(const QString& line);
  QString LocalFile(const QString& name) const;

  QPlainTextEdit* Memo1 = nullptr;
  QPushButton* cmdOK = nullptr;
  QTimer* tmrAuto = nullptr;
  QTimer* tmrStep = nullptr;
  update::UpdateTransfer* nmhttp = nullptr;
  std::unique_ptr<ui::MessageLanguage> smlMsg;

  OSInfo osInfo_;
  Step step_ = Step::kIdle;
  std::function<void()> next_;
  // Where the log's last line starts in the memo; -1 before the first line. A line may
  // hold line breaks of its own, so the whole of it is replaced, not the memo's last line.
  int lastLogStart_ = -1;
  std::unique_ptr<QTemporaryDir> folder_;
  QString server_;
  QString setupName_;
  QByteArray setupSha256_;  // lower-case hexadecimal, from the release note
  int releaseNoteTimeoutMs_ = kReleaseNoteTimeoutMs;
  int setupTimeoutMs_ = kSetupTimeoutMs;
};
