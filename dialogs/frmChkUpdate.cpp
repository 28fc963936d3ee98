#include "dialogs/frmChkUpdate.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/Dialogs.h"
#include "ui/Forms.h"
#include "ui/LanguageAppliers.h"
#include "ui/Services.h"
#include "ui/Settings.h"

#ifndef BRIVEL_UPDATE_SERVER
#error "BRIVEL_UPDATE_SERVER names the build's update server"
#endif

namespace {

const QString kReleaseNoteName = QStringLiteral("release.note.brivel");
// The release note's first bytes hold the version.
constexpr qsizetype kVersionBytes = 8;

// Delphi-style trimming: blanks and control characters off both ends.
QString TrimControls(const QString& text) {
  qsizetype first = 0, last = text.size();
  while (first < last && text.at(first).unicode() <= 0x20) ++first;
  while (last > first && text.at(last - 1).unicode() <= 0x20) --last;
  return text.mid(first, last - first);
}

QByteArray TrimControls(const QByteArray& bytes) {
  qsizetype first = 0, last = bytes.size();
  while (first < last && static_cast<uint8_t>(bytes.at(first)) <= 0x20) ++first;
  while (last > first && static_cast<uint8_t>(bytes.at(last - 1)) <= 0x20) --last;
  return bytes.mid(first, last - first);
}

// The version text of a release note: its first 8 bytes up to a zero byte, trimmed.
QString ReleaseNoteVersion(const QByteArray& note) {
  QByteArray head = note.left(kVersionBytes);
  const qsizetype zero = head.indexOf('\0');
  if (zero >= 0) head.truncate(zero);
  return TrimControls(QString::fromLatin1(head));
}

bool HasLineBreak(const QByteArray& bytes) { return bytes.contains('\n') || bytes.contains('\r'); }

// Decimal numbers joined by single points: the only version text that may become part
// of an address or a file name.
bool IsPlainVersion(const QString& version) {
  static const QRegularExpression plain(QStringLiteral("^[0-9]+(\\.[0-9]+)*$"));
  return plain.match(version).hasMatch();
}

// The SHA-256 on the release note's second line, in lower case; empty when that line
// is not 64 hexadecimal digits.
QByteArray ReleaseNoteSha256(const QByteArray& note) {
  const qsizetype firstBreak = note.indexOf('\n');
  if (firstBreak < 0) return {};
  qsizetype end = note.indexOf('\n', firstBreak + 1);
  if (end < 0) end = note.size();
  const QByteArray line = TrimControls(note.mid(firstBreak + 1, end - firstBreak - 1));
  static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]{64}$"));
  if (!hex.match(QString::fromLatin1(line)).hasMatch()) return {};
  return line.toLower();
}

// The file's SHA-256 in lower-case hexadecimal; empty when it cannot be read.
QByteArray FileSha256(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  QCryptographicHash hash(QCryptographicHash::Sha256);
  if (!hash.addData(&file)) return {};
  return hash.result().toHex();
}

TChkUpdate::SetupLauncher& InstalledLauncher() {
  static TChkUpdate::SetupLauncher installed;
  return installed;
}

bool StartSetupProgram(const QString& program, const QString& folder) {
  const TChkUpdate::SetupLauncher& installed = InstalledLauncher();
  if (installed.start) return installed.start(program, folder);
  // QProcess runs the file itself (fork and exec), no shell in between.
  return QProcess::startDetached(program, QStringList(), folder);
}

void QuitProgram() {
  const TChkUpdate::SetupLauncher& installed = InstalledLauncher();
  if (installed.quit) return installed.quit();
  // Leaves every running event loop, the open dialog's and then the main one.
  QCoreApplication::exit(0);
}

}  // namespace

TChkUpdate::TChkUpdate(QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("ChkUpdate"));
  BuildLayout();
  FormCreate();
}

TChkUpdate::~TChkUpdate() { EndCheck(); }

void TChkUpdate::SetLauncherForTesting(const SetupLauncher& launcher) {
  InstalledLauncher() = launcher;
}

void TChkUpdate::SetTimeoutsForTesting(int releaseNoteMs, int setupMs) {
  releaseNoteTimeoutMs_ = releaseNoteMs;
  setupTimeoutMs_ = setupMs;
}

std::vector<QString> TChkUpdate::BuiltInMessages() {
  return {
      QStringLiteral("Checking version ..."),
      QStringLiteral("New version found : "),
      QStringLiteral("Downloading ..."),
      QStringLiteral("Your Brivel is the lastest version ! "),
      QStringLiteral("Server error, please check update later !"),
      QStringLiteral("Release note not found , please check update later !"),
      QStringLiteral("Launching ..."),
      QStringLiteral("Download failed , please check update later !"),
      QStringLiteral("Connecting server ..."),
      QStringLiteral("Connected"),
      QStringLiteral("Connection failed !"),
      QStringLiteral("File size "),
      QStringLiteral(" bytes downloaded"),
      QStringLiteral("Start the setup program now ? Brivel will close."),
      QStringLiteral("The downloaded file failed its check , please check update later !"),
  };
}

QString TChkUpdate::Msg(int index) const { return smlMsg ? smlMsg->Text(index) : QString(); }

void TChkUpdate::BuildLayout() {
  setWindowTitle(QStringLiteral("Checking Update"));

  Memo1 = new QPlainTextEdit(this);
  Memo1->setObjectName(QStringLiteral("Memo1"));
  Memo1->setReadOnly(true);
  Memo1->setProperty(ui::kUntranslatedProperty, true);

  // Never shown: its click is the start of the check, which runs once, by itself.
  cmdOK = new QPushButton(QStringLiteral("OK"), this);
  cmdOK->setObjectName(QStringLiteral("cmdOK"));
  cmdOK->setVisible(false);
  connect(cmdOK, &QPushButton::clicked, this, &TChkUpdate::cmdOKClick);

  tmrAuto = new QTimer(this);
  tmrAuto->setObjectName(QStringLiteral("tmrAuto"));
  tmrAuto->setInterval(200);
  connect(tmrAuto, &QTimer::timeout, this, &TChkUpdate::tmrAutoTimer);

  tmrStep = new QTimer(this);
  tmrStep->setSingleShot(true);
  connect(tmrStep, &QTimer::timeout, this, [this] {
    std::function<void()> next = std::move(next_);
    next_ = nullptr;
    if (next) next();
  });

  nmhttp = new update::UpdateTransfer(this);
  connect(nmhttp, &update::UpdateTransfer::connected, this, &TChkUpdate::nmhttpConnect);
  connect(nmhttp, &update::UpdateTransfer::progress, this, &TChkUpdate::nmhttpPacketRecvd);
  connect(nmhttp, &update::UpdateTransfer::finished, this, &TChkUpdate::TransferFinished);

  auto* main = new QVBoxLayout(this);
  main->setContentsMargins(8, 8, 8, 8);
  main->addWidget(Memo1);

  resize(kDesignWidth, kDesignHeight);
  ui::CentreOnScreen(this);
}

void TChkUpdate::FormCreate() {
  // Language file: message texts only.
  smlMsg = std::make_unique<ui::MessageLanguage>("TChkUpdate", "ChkUpdate", BuiltInMessages());
  ui::ApplyLanguageSetting(nullptr, smlMsg.get());
  tmrAuto->start();
}

void TChkUpdate::tmrAutoTimer() {
  tmrAuto->stop();
  cmdOKClick();
}

void TChkUpdate::done(int result) {
  EndCheck();
  QDialog::done(result);
}

// ---------------------------------------------------------------------------------------
// The release note

void TChkUpdate::cmdOKClick() {
  if (step_ != Step::kIdle) return;
  cmdOK->setEnabled(false);
  Log(Msg(8));
  After(100, [this] { FetchReleaseNote(); });
}

void TChkUpdate::FetchReleaseNote() {
  const QString tempFolder = QString::fromStdString(osInfo_.GetTempDir());
  // A folder of this check's own (mode 0700), so that no one else can put a file where
  // the setup program is to be started from.
  folder_ = std::make_unique<QTemporaryDir>(tempFolder + QStringLiteral("brivel-update-XXXXXX"));
  if (!folder_->isValid()) {
    const QString reason = folder_->errorString();
    EndCheck();
    ShowError(QStringLiteral("Cannot make a folder for the download in %1: %2")
                  .arg(tempFolder, reason));
    return;
  }
  server_ = QString::fromStdString(osInfo_.RegReadString(ui::kRegistrySection, "UPDATE_SERVER", ""))
                .trimmed();
  if (server_.isEmpty()) server_ = QStringLiteral(BRIVEL_UPDATE_SERVER);
  const std::optional<QUrl> url = update::ServerFileUrl(server_, kReleaseNoteName);
  if (!url) {
    nmhttpConnectionFailed(
        QStringLiteral("The update server must be an HTTPS address: %1").arg(server_));
    return;
  }
  step_ = Step::kReleaseNote;
  nmhttp->Start(*url, LocalFile(kReleaseNoteName), kReleaseNoteMaxBytes, releaseNoteTimeoutMs_);
}

void TChkUpdate::ReleaseNoteReceived() {
  Log(Msg(0));
  After(100, [this] { ReadReleaseNote(); });
}

void TChkUpdate::ReadReleaseNote() {
  QFile file(LocalFile(kReleaseNoteName));
  if (!file.open(QIODevice::ReadOnly)) return FailAndClose(Msg(5));
  const QByteArray note = file.read(kReleaseNoteMaxBytes);
  file.close();

  // A note without a version at all (empty, an HTML page, a leading zero byte), or whose
  // version was published without its padding (the next line starts within the version's
  // 8 bytes), is a server fault, not the news that the program is current.
  const QString version = ReleaseNoteVersion(note);
  if (version.isEmpty() || version.at(0) < QLatin1Char('0') || version.at(0) > QLatin1Char('9') ||
      HasLineBreak(note.left(kVersionBytes)))
    return FailAndClose(Msg(4));
  if (!IsNewerVersion(QString::fromStdString(osInfo_.GetExeVersion()), version)) {
    EndCheck();
    ShowWarning(Msg(3));
    close();
    return;
  }
  Log(Msg(1) + QStringLiteral(" : ") + version);
  // Only a plain version reaches the setup program's name, and only a setup program
  // with a checksum to check is fetched.
  setupSha256_ = ReleaseNoteSha256(note);
  if (!IsPlainVersion(version) || setupSha256_.isEmpty()) return FailAndClose(Msg(4));
  Log(Msg(2));
  Log(QString());
  const QString name = QStringLiteral("BV2Setup") + version + QStringLiteral(".exe");
  After(1000, [this, name] { DownloadSetup(name); });
}

bool TChkUpdate::IsNewerVersion(const QString& local, const QString& remote) {
  QString l = local, r = remote;
  for (;;) {
    const qsizetype lPoint = l.indexOf(QLatin1Char('.'));
    const qsizetype rPoint = r.indexOf(QLatin1Char('.'));
    const bool bothHavePoints = lPoint >= 0 && rPoint >= 0;
    const QString lField = TrimControls(bothHavePoints ? l.left(lPoint) : l);
    const QString rField = TrimControls(bothHavePoints ? r.left(rPoint) : r);
    if (lField.isEmpty() || rField.isEmpty()) return false;
    bool lOk = false, rOk = false;
    const int lNumber = lField.toInt(&lOk);
    const int rNumber = rField.toInt(&rOk);
    // A field that does not read counts as equal to the other.
    if (lOk && rOk) {
      if (rNumber > lNumber) return true;
      if (rNumber < lNumber) return false;
    }
    if (!bothHavePoints) return false;
    l = TrimControls(l.mid(lPoint + 1));
    r = TrimControls(r.mid(rPoint + 1));
  }
}

// ---------------------------------------------------------------------------------------
// The setup program

void TChkUpdate::DownloadSetup(const QString& name) {
  const std::optional<QUrl> url = update::ServerFileUrl(server_, name);
  if (!url) return FailAndClose(Msg(7));
  setupName_ = name;
  step_ = Step::kSetup;
  nmhttp->Start(*url, LocalFile(name), kSetupMaxBytes, setupTimeoutMs_);
}

void TChkUpdate::SetupDownloaded() {
  const QString file = LocalFile(setupName_);
  if (!QFileInfo::exists(file)) return FailAndClose(Msg(7));
  if (FileSha256(file) != setupSha256_) {
    QFile::remove(file);
    return FailAndClose(Msg(14));
  }
  if (ui::ShowWarning(this, Msg(13), ui::MessageButtons::kOkCancel) != ui::MessageResult::kOk) {
    EndCheck();
    close();
    return;
  }
  LaunchSetup(file);
}

void TChkUpdate::LaunchSetup(const QString& file) {
  QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                  QFileDevice::ExeOwner);
  if (!StartSetupProgram(file, QFileInfo(file).absolutePath())) {
    return FailAndClose(QStringLiteral("The setup program could not be started: %1").arg(file));
  }
  Log(Msg(6));
  // The setup program runs from the folder: it stays, as the downloads of every
  // finished update do.
  folder_->setAutoRemove(false);
  EndCheck();
  QuitProgram();
  close();
}

// ---------------------------------------------------------------------------------------
// Transfer events

void TChkUpdate::TransferFinished(update::UpdateTransfer::Outcome outcome,
                                  const QString& errorText) {
  switch (outcome) {
    case update::UpdateTransfer::Outcome::kConnectionFailed:
      return nmhttpConnectionFailed(errorText);
    case update::UpdateTransfer::Outcome::kHttpError:
      return nmhttpFailure();
    case update::UpdateTransfer::Outcome::kSuccess:
      if (step_ == Step::kReleaseNote) return ReleaseNoteReceived();
      if (step_ == Step::kSetup) return SetupDownloaded();
      return;
  }
}

void TChkUpdate::nmhttpConnect() { Log(Msg(9)); }

void TChkUpdate::nmhttpConnectionFailed(const QString& errorText) {
  // The dialog stays open with its log.
  Log(Msg(10));
  EndCheck();
  ShowError(errorText);
}

void TChkUpdate::nmhttpFailure() {
  Log(Msg(10));
  // A failed release note leaves the dialog open with its log; a failed setup
  // download ends the check.
  if (step_ == Step::kSetup) return FailAndClose(Msg(7));
  EndCheck();
}

void TChkUpdate::nmhttpPacketRecvd(qint64 received, qint64 total) {
  if (step_ != Step::kSetup) return;
  ReplaceLastLog(Msg(11) + QLatin1Char(' ') + QString::number(std::max<qint64>(total, 0)) +
                 QStringLiteral(" , ") + QString::number(received) + QLatin1Char(' ') +
                 Msg(12));
}

// ---------------------------------------------------------------------------------------
// Helpers

void TChkUpdate::EndCheck() {
  step_ = Step::kEnded;
  next_ = nullptr;
  tmrAuto->stop();
  tmrStep->stop();
  nmhttp->Abort();
  folder_.reset();
  cmdOK->setEnabled(true);
}

void TChkUpdate::FailAndClose(const QString& text) {
  EndCheck();
  ShowError(text);
  close();
}

void TChkUpdate::After(int milliseconds, std::function<void()> next) {
  next_ = std::move(next);
  tmrStep->start(milliseconds);
}

void TChkUpdate::ShowError(const QString& text) { ui::ShowError(this, text); }

void TChkUpdate::ShowWarning(const QString& text) { ui::ShowWarning(this, text); }

void TChkUpdate::Log(const QString& line) {
  QTextCursor cursor(Memo1->document());
  cursor.movePosition(QTextCursor::End);
  // A line break before every line but the first, even when the lines so far are empty.
  if (lastLogStart_ >= 0) cursor.insertBlock();
  lastLogStart_ = cursor.position();
  cursor.insertText(line);
}

void TChkUpdate::ReplaceLastLog(const QString& line) {
  if (lastLogStart_ < 0) return Log(line);
  QTextCursor cursor(Memo1->document());
  cursor.setPosition(lastLogStart_);
  cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
  cursor.insertText(line);
}

QString TChkUpdate::LocalFile(const QString& name) const {
  return folder_ ? folder_->filePath(name) : QString();
}
