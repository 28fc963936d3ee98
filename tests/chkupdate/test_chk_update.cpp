// The update check against a local HTTP server: the whole way to a started setup
// program, every bad answer of either transfer, the version comparison and the rules
// for server addresses and redirects.
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSslCertificate>
#include <QSslKey>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>
#include <optional>
#include <vector>

#include "dialogs/UpdateTransfer.h"
#include "dialogs/frmChkUpdate.h"
#include "drive/OSInfo.h"
#include "ui/FakeServices.h"
#include "ui/LanguageAppliers.h"
#include "platform/Registry.h"
#include "platform/System.h"

#include "LocalHttpServer.h"

namespace {

// One instance serves every test: SetServer and messagesFromLanguageFile write through it into
// whatever registry file init has chosen, and init reads the faked own version back through it.
const OSInfo kOs;

// The built-in texts, as the user reads them.
const QString kConnecting = QStringLiteral("Connecting server ...");
const QString kConnected = QStringLiteral("Connected");
const QString kConnectionFailed = QStringLiteral("Connection failed !");
const QString kCheckingVersion = QStringLiteral("Checking version ...");
const QString kDownloading = QStringLiteral("Downloading ...");
const QString kLaunching = QStringLiteral("Launching ...");
// The trailing blank belongs to the text; box texts are compared exactly, so it must stay.
const QString kLatest = QStringLiteral("Your Brivel is the lastest version ! ");
const QString kServerError = QStringLiteral("Server error, please check update later !");
const QString kDownloadFailed = QStringLiteral("Download failed , please check update later !");
// Shown when the downloaded file's SHA-256 differs from the one in the release note, as in the
// "checksum mismatch" row of downloadedSetupNotRun.
const QString kCheckFailed =
    QStringLiteral("The downloaded file failed its check , please check update later !");
const QString kStartNow = QStringLiteral("Start the setup program now ? Brivel will close.");
// The log line for a newer note naming 2.5.3; releaseNoteOutcomes builds the same prefix around
// other versions read from the note.
const QString kFound253 = QStringLiteral("New version found :  : 2.5.3");

// Requested relative to the server address, so a server folder such as "/updates" is put in front
// of it.
const QString kNotePath = QStringLiteral("/release.note.brivel");
// The setup file's name carries the version from the note, so every test that expects a download
// publishes 2.5.3.
const QString kSetupPath = QStringLiteral("/BV2Setup2.5.3.exe");

// The setup program the server offers: a script that writes its working folder and its
// number of arguments into "started.txt", large enough to arrive in several pieces.
QByteArray SetupBody() {
  // "pwd -P" writes the working folder with links resolved, which is why
  // realLauncherRunsTheFileInItsFolder compares it with a canonical path; "$#" writes the argument
  // count.
  QByteArray body = "#!/bin/sh\npwd -P > started.txt\necho $# >> started.txt\n";
  // Filler lines grow the body to at least 300 * 1024 bytes, so it is read in several pieces and
  // the progress line must still end with the whole size. The filler is the same on every call, so
  // every call yields identical bytes and an identical checksum.
  for (int i = 0; body.size() < 300 * 1024; ++i) body += "# filler line " + QByteArray::number(i) + "\n";
  return body;
}

QByteArray Sha256Hex(const QByteArray& bytes) {
  // Lower-case hex digits; one row of newerVersionIsCheckedConfirmedAndStarted upper-cases them to
  // show that case does not matter.
  return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// A release note as the server publishes it: the version padded to 8 characters,
// then the setup program's SHA-256.
QByteArray Note(const QByteArray& version, const QByteArray& sha256 = Sha256Hex(SetupBody())) {
  // leftJustified pads with blanks and never cuts: "2.5.3" becomes "2.5.3   " (8 bytes) before the
  // line break, while a version of 8 or more characters stays as it is. The default checksum is
  // worked out anew on each call from SetupBody.
  return version.leftJustified(8, ' ') + "\n" + sha256 + "\n";
}

QByteArray ReadFile(const QString& path) {
  QFile file(path);
  // An empty result when the file cannot be opened, so the QTRY poll in
  // realLauncherRunsTheFileInItsFolder simply retries until the script has written its file.
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList LogOf(TChkUpdate& dialog) {
  // "Memo1" is the log's object name. Splitting on '\n' gives one entry per log line; an empty log
  // gives a single empty entry.
  return dialog.findChild<QPlainTextEdit*>(QStringLiteral("Memo1"))->toPlainText().split('\n');
}

QString ProgressLine(qint64 size) {
  // The same size appears twice, as the total and as the bytes received, because the final
  // progress line reports a complete download.
  return QStringLiteral("File size  %1 , %1  bytes downloaded").arg(size);
}

// Applied to QFileInfo::permissions to drop the ReadUser/WriteUser/ExeUser bits, which depend on
// who runs the test, so only the owner, group and other bits are compared.
constexpr QFileDevice::Permissions kAnyone =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
    QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
    QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
// Mode 0700, expected for both the downloaded program and its folder.
constexpr QFileDevice::Permissions kOwnerOnly =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// What goes wrong with a transfer in failedTransfers.
enum Fault {
  // The failing path answers 404.
  kNotFound,
  kServerError500,
  kRedirectElsewhere,
  // The request is read and never answered, so only the dialog's time-out ends the transfer.
  kStall,
  kDrop,
  // A note one byte over TChkUpdate::kReleaseNoteMaxBytes with Content-Length sent;
  // kOverCapUnannounced sends none, so the cap must be enforced while reading rather than from the
  // header.
  kOverCapAnnounced,
  kOverCapUnannounced,
  // The server address points at a port that was just freed, so the connection is refused.
  kNothingListening,
  // Plain http to a host that is not loopback, which ServerFileUrl refuses before any connection.
  kPlainHttpElsewhere,
  // HTTPS served with the self-signed certificate from initTestCase, which the client does not
  // trust.
  kUntrustedCertificate,
};

// What the user is shown after a failed transfer.
enum Box { kNoBox, kClientText, kDownloadFailedBox };

}  // namespace

// Each slot runs between init and cleanup, with a fresh registry, temp folder, servers and
// launcher record.
class ChkUpdateTest : public QObject {
  Q_OBJECT
 private slots:
  // Runs once, before all tests, and tries to make the self-signed certificate.
  void initTestCase();
  // Runs before each test and builds everything that test touches.
  void init();
  // Runs after each test and undoes init in reverse order.
  void cleanup();

  void isNewerVersion_data();
  void isNewerVersion();
  void serverAddresses_data();
  void serverAddresses();
  void redirectRule_data();
  void redirectRule();

  // Also checks the dialog's starting state: its title, a read-only empty log and a hidden OK
  // button.
  void startsByItselfAfter200ms();
  void newerVersionIsCheckedConfirmedAndStarted_data();
  void newerVersionIsCheckedConfirmedAndStarted();
  void releaseNoteOutcomes_data();
  void releaseNoteOutcomes();
  void failedTransfers_data();
  void failedTransfers();
  void downloadedSetupNotRun_data();
  void downloadedSetupNotRun();
  void closingStopsTheCheck();
  void noDownloadFolderNoRequest();
  void messagesFromLanguageFile_data();
  void messagesFromLanguageFile();
  void realLauncherRunsTheFileInItsFolder();

 private:
  // Opens the dialog and lets the check run to its end, with these time-outs for the
  // release note's and the setup program's transfers.
  std::unique_ptr<TChkUpdate> RunCheck(int noteTimeoutMs = TChkUpdate::kReleaseNoteTimeoutMs,
                                       int setupTimeoutMs = TChkUpdate::kReleaseNoteTimeoutMs);
  void SetServer(const QString& address) {
    // The dialog reads this value when its check runs, so tests may change it after init and
    // before RunCheck.
    kOs.RegWriteString("Brivel", "UPDATE_SERVER", address.toStdString());
  }
  // Download folders left in the temp folder.
  QStringList DownloadFolders() const {
    // Each check creates one "brivel-update-*" folder in the temp folder. Failed checks must leave
    // none, and a started setup program leaves exactly the one it runs from.
    return QDir(tempPath_).entryList({QStringLiteral("brivel-update-*")}, QDir::Dirs);
  }

  // One record for each call of the fake launcher, taken at the moment of the call.
  struct Start {
    QString program, folder;
    // Masked with kAnyone, so they compare against kOwnerOnly.
    QFileDevice::Permissions permissions;
    QFileDevice::Permissions folderPermissions;
    // The file's bytes at launch time, showing that what would run is what was served.
    QByteArray content;
    // How many message boxes had been shown when the launcher was called; 1 proves the
    // confirmation came first.
    size_t boxesBefore = 0;
  };

  // Holds the registry file, the language file and the temp folder, so cleanup resets it last.
  std::unique_ptr<QTemporaryDir> dir_;
  QString tempPath_;
  std::unique_ptr<ui::FakeServices> fakes_;
  // Keeps the fake services installed while it lives; cleanup drops it before fakes_ itself.
  std::unique_ptr<ui::ScopedServices> installed_;
  std::unique_ptr<LocalHttpServer> server_;
  std::unique_ptr<LocalHttpServer> otherHost_;  // on 127.0.0.2, when it can listen there
  std::vector<Start> starts_;
  // A self-signed certificate for 127.0.0.1, made for this run; unset without openssl.
  std::optional<QSslConfiguration> untrustedTls_;
  // What the fake launcher reports, so downloadedSetupNotRun can make the start fail.
  bool startSucceeds_ = true;
  // Counts calls of the launcher's second function, which stands in for ending the program.
  int quits_ = 0;
};

void ChkUpdateTest::initTestCase() {
  // openssl is optional: without it untrustedTls_ stays unset and only the certificate row of
  // failedTransfers is skipped.
  const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
  // Deleted when this function returns, so the key and certificate are read into memory before
  // that.
  QTemporaryDir made;
  if (openssl.isEmpty() || !made.isValid()) return;
  const QString key = made.filePath("key.pem"), certificate = made.filePath("cert.pem");
  QProcess make;
  // Both output streams are thrown away, so openssl's progress text does not mix into the test
  // output.
  make.setStandardOutputFile(QProcess::nullDevice());
  make.setStandardErrorFile(QProcess::nullDevice());
  make.start(openssl, {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                       "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key,
                       "-out", certificate});
  // Key generation gets up to 60 s; a time-out, crash or nonzero exit leaves untrustedTls_ unset.
  if (!make.waitForFinished(60'000) || make.exitStatus() != QProcess::NormalExit ||
      make.exitCode() != 0)
    return;
  QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
  tls.setLocalCertificate(QSslCertificate(ReadFile(certificate)));
  tls.setPrivateKey(QSslKey(ReadFile(key), QSsl::Rsa));
  // A file that does not parse also leaves untrustedTls_ unset instead of configuring a server
  // with a null certificate.
  if (tls.localCertificate().isNull() || tls.privateKey().isNull()) return;
  untrustedTls_ = tls;
}

void ChkUpdateTest::init() {
  dir_ = std::make_unique<QTemporaryDir>();
  QVERIFY(dir_->isValid());
  // A new file inside the new temporary folder, so every test starts with an empty registry.
  platform::registry::SetRegistryFile(dir_->filePath("registry").toStdString());
  // The folder where messagesFromLanguageFile writes Deutsch.ini.
  ui::SetLanguageFolderForTesting(dir_->path());
  // The temp path ends with a slash, the same form noDownloadFolderNoRequest uses for its missing
  // folder.
  tempPath_ = dir_->filePath("tmp") + "/";
  QVERIFY(QDir().mkpath(tempPath_));
  const std::string temp = tempPath_.toStdString();
  platform::SetTempPathForTesting(&temp);
  // The own version is 2.5.2, below the 2.5.3 the newer-version tests publish; the check that
  // follows confirms it reads back as three fields.
  const platform::FileVersion version{2, 5, 2, 0};
  platform::SetFileVersionForTesting(&version);
  QCOMPARE(QString::fromStdString(kOs.GetExeVersion()), QStringLiteral("2.5.2"));

  fakes_ = std::make_unique<ui::FakeServices>();
  installed_ = fakes_->Install();
  server_ = std::make_unique<LocalHttpServer>();
  // Loopback, on a port chosen by the system, so parallel runs do not collide.
  QVERIFY(server_->Listen());
  otherHost_ = std::make_unique<LocalHttpServer>();
  if (!otherHost_->Listen(QHostAddress(QStringLiteral("127.0.0.2")))) otherHost_.reset();
  // The default server address, with a trailing slash, so requests arrive as
  // "/release.note.brivel".
  SetServer(server_->Address() + "/");

  starts_.clear();
  startSucceeds_ = true;
  quits_ = 0;
  // The launcher records each start instead of running anything;
  // realLauncherRunsTheFileInItsFolder replaces it again.
  TChkUpdate::SetLauncherForTesting(
      {[this](const QString& program, const QString& folder) {
         QFile file(program);
         const bool read = file.open(QIODevice::ReadOnly);
         // Reads the file and the permissions of the file and its folder at the moment of the
         // call, before the dialog can delete anything.
         starts_.push_back({program, folder, QFileInfo(program).permissions() & kAnyone,
                            QFileInfo(folder).permissions() & kAnyone,
                            read ? file.readAll() : QByteArray(), fakes_->messages.calls.size()});
         return startSucceeds_;
       },
       [this] { ++quits_; }});
}

void ChkUpdateTest::cleanup() {
  // An empty launcher brings back the real one for later tests.
  TChkUpdate::SetLauncherForTesting({});
  server_.reset();
  otherHost_.reset();
  installed_.reset();
  fakes_.reset();
  ui::SetLanguageFolderForTesting(QString());
  platform::registry::SetRegistryFile("");
  platform::ResetFileVersionForTesting();
  platform::SetTempPathForTesting(nullptr);
  // Last, because the registry file and temp folder set above live inside it.
  dir_.reset();
}

std::unique_ptr<TChkUpdate> ChkUpdateTest::RunCheck(int noteTimeoutMs, int setupTimeoutMs) {
  auto dialog = std::make_unique<TChkUpdate>(nullptr);
  // Set before show, because the check starts by itself once the dialog is shown.
  dialog->SetTimeoutsForTesting(noteTimeoutMs, setupTimeoutMs);
  dialog->show();
  QElapsedTimer waited;
  waited.start();
  while (!dialog->CheckEnded() && waited.elapsed() < 30'000) QTest::qWait(20);
  return dialog;
}

// ---------------------------------------------------------------------------------------
// Rules

void ChkUpdateTest::isNewerVersion_data() {
  // IsNewerVersion is static, so these rows test the comparison without a dialog or a server.
  QTest::addColumn<QString>("local");
  QTest::addColumn<QString>("remote");
  QTest::addColumn<bool>("newer");
  QTest::newRow("next release") << "2.5.2" << "2.5.3" << true;
  QTest::newRow("next minor") << "2.5.2" << "2.6.0" << true;
  QTest::newRow("next major") << "2.5.2" << "3.0.0" << true;
  QTest::newRow("same") << "2.5.2" << "2.5.2" << false;
  QTest::newRow("older") << "2.5.2" << "2.4.9" << false;
  // Fields compare as numbers: 10 is above 5 even though "1" sorts before "5" as text.
  QTest::newRow("numbers, not text: newer") << "2.5.2" << "2.10.0" << true;
  QTest::newRow("numbers, not text: older") << "2.10.0" << "2.9.9" << false;
  // Only fields present in both are compared; with those equal, the longer or shorter version
  // counts as not newer.
  QTest::newRow("longer, common numbers equal") << "2.5.2" << "2.5.2.1" << false;
  QTest::newRow("shorter, common numbers equal") << "2.5.2" << "2.5" << false;
  // 3 is above 2 in the first field, yet the row expects false, as the "3 is not newer" row of
  // releaseNoteOutcomes does.
  QTest::newRow("one number against three") << "2.5.2" << "3" << false;
  // Blanks, tabs and CR LF around the fields are ignored, giving 2.5.3.
  QTest::newRow("blanks and controls around fields") << "2.5.2" << " 2 .\t5. 3\r\n" << true;
  QTest::newRow("text after a line break spoils the field") << "2.5.2" << "2.5.3\r\nab" << false;
  // The unreadable "x" counts as equal to 5 and the comparison goes on: 3 > 2 gives true, 1 < 2
  // gives false.
  QTest::newRow("unreadable field counts as equal, later one newer") << "2.5.2" << "2.x.3" << true;
  QTest::newRow("unreadable field counts as equal, later one older") << "2.5.2" << "2.x.1" << false;
  // An empty field ends the comparison with false, even though the following 3 is above 2.
  QTest::newRow("empty field stops") << "2.5.2" << "2..3" << false;
  QTest::newRow("empty remote") << "2.5.2" << "" << false;
  QTest::newRow("no own version") << "" << "2.5.3" << false;
}

void ChkUpdateTest::isNewerVersion() {
  QFETCH(QString, local);
  QFETCH(QString, remote);
  QFETCH(bool, newer);
  QCOMPARE(TChkUpdate::IsNewerVersion(local, remote), newer);
}

void ChkUpdateTest::serverAddresses_data() {
  QTest::addColumn<QString>("server");
  QTest::addColumn<QString>("url");  // empty: refused
  QTest::newRow("https") << "https://updates.example.org/"
                         << "https://updates.example.org/release.note.brivel";
  QTest::newRow("https folder, blanks, doubled slash")
      << "  https://updates.example.org/brivel//  "
      << "https://updates.example.org/brivel/release.note.brivel";
  QTest::newRow("http on 127.0.0.1") << "http://127.0.0.1:8080/"
                                     << "http://127.0.0.1:8080/release.note.brivel";
  // Every 127.x.y.z address counts as loopback, not only 127.0.0.1.
  QTest::newRow("http on 127.9.8.7") << "http://127.9.8.7" << "http://127.9.8.7/release.note.brivel";
  QTest::newRow("http on ::1") << "http://[::1]:8080" << "http://[::1]:8080/release.note.brivel";
  // The host is lower-cased in the resulting URL.
  QTest::newRow("http on localhost") << "http://LocalHost/" << "http://localhost/release.note.brivel";
  QTest::newRow("http elsewhere") << "http://updates.example.org/" << "";
  QTest::newRow("http on another machine's address") << "http://10.0.0.1/" << "";
  // Only real loopback addresses and the exact name localhost may use plain http; names that
  // merely begin like them are refused.
  QTest::newRow("http on a name that starts like loopback") << "http://127.0.0.1.example.org/" << "";
  QTest::newRow("http on a localhost subdomain") << "http://localhost.example.org/" << "";
  QTest::newRow("ftp") << "ftp://127.0.0.1/" << "";
  QTest::newRow("file") << "file:///tmp/" << "";
  QTest::newRow("no host") << "https:///updates" << "";
  QTest::newRow("no scheme") << "updates.example.org" << "";
  QTest::newRow("query") << "https://updates.example.org/?file=" << "";
  QTest::newRow("empty") << "" << "";
}

void ChkUpdateTest::serverAddresses() {
  QFETCH(QString, server);
  QFETCH(QString, url);
  // nullopt means refused and compares as an empty string, matching the empty url column.
  const std::optional<QUrl> got = update::ServerFileUrl(server, QStringLiteral("release.note.brivel"));
  QCOMPARE(got ? got->toString() : QString(), url);
}

void ChkUpdateTest::redirectRule_data() {
  QTest::addColumn<QString>("from");
  QTest::addColumn<QString>("to");
  QTest::addColumn<bool>("allowed");
  QTest::newRow("https, same host") << "https://a.example.org/x" << "https://a.example.org/y/x" << true;
  QTest::newRow("https, host in other case") << "https://a.example.org/x" << "https://A.Example.org/x" << true;
  QTest::newRow("https to plain http") << "https://a.example.org/x" << "http://a.example.org/x" << false;
  QTest::newRow("https, other host") << "https://a.example.org/x" << "https://b.example.org/x" << false;
  QTest::newRow("loopback, other port") << "http://127.0.0.1:80/x" << "http://127.0.0.1:81/x" << true;
  QTest::newRow("loopback to https") << "http://127.0.0.1/x" << "https://127.0.0.1/x" << true;
  QTest::newRow("loopback, other loopback host") << "http://127.0.0.1/x" << "http://127.0.0.2/x" << false;
  QTest::newRow("localhost to its address") << "http://localhost/x" << "http://127.0.0.1/x" << false;
  QTest::newRow("loopback to the internet") << "http://127.0.0.1/x" << "http://a.example.org/x" << false;
}

void ChkUpdateTest::redirectRule() {
  QFETCH(QString, from);
  QFETCH(QString, to);
  QFETCH(bool, allowed);
  QCOMPARE(update::IsAllowedRedirect(QUrl(from), QUrl(to)), allowed);
}

// ---------------------------------------------------------------------------------------
// The check

void ChkUpdateTest::startsByItselfAfter200ms() {
  // The same version, so the check ends after the note with the up-to-date box.
  server_->Set(kNotePath, LocalHttpServer::Ok(Note("2.5.2")));
  QElapsedTimer clock;
  // Started before the dialog exists, so the elapsed time covers the whole delay to the request.
  clock.start();
  TChkUpdate dialog(nullptr);
  dialog.show();
  QCOMPARE(dialog.windowTitle(), QStringLiteral("Checking Update"));
  auto* memo = dialog.findChild<QPlainTextEdit*>(QStringLiteral("Memo1"));
  QVERIFY(memo->isReadOnly());
  QVERIFY(memo->toPlainText().isEmpty());
  QVERIFY(!dialog.findChild<QPushButton*>(QStringLiteral("cmdOK"))->isVisible());

  // 200 ms to the start, then 100 ms with "Connecting server ..." before the request.
  QTRY_VERIFY_WITH_TIMEOUT(!server_->requests.isEmpty(), 10'000);
  // 200 ms to the start plus 100 ms before the request.
  QVERIFY2(clock.elapsed() >= 300, qPrintable(QString::number(clock.elapsed())));
  QCOMPARE(LogOf(dialog).front(), kConnecting);
  QTRY_VERIFY_WITH_TIMEOUT(dialog.CheckEnded(), 10'000);
  // Only the note is requested, because it names no newer version.
  QCOMPARE(server_->requests, QStringList{kNotePath});
}

void ChkUpdateTest::newerVersionIsCheckedConfirmedAndStarted_data() {
  QTest::addColumn<QString>("serverFolder");  // the server address after host and port
  QTest::addColumn<QByteArray>("note");
  QTest::addColumn<bool>("redirect");
  const QByteArray sha = Sha256Hex(SetupBody());
  QTest::newRow("padded note") << "/" << Note("2.5.3") << false;
  // "/updates" without a trailing slash still puts both files under "/updates/"; the note uses CR
  // LF and an upper-case checksum.
  QTest::newRow("folder without slash, CR LF, upper-case checksum")
      << "/updates" << QByteArray("2.5.3   \r\n" + sha.toUpper() + "\r\n") << false;
  QTest::newRow("both files redirected on the same host") << "/" << Note("2.5.3") << true;
}

void ChkUpdateTest::newerVersionIsCheckedConfirmedAndStarted() {
  QFETCH(QString, serverFolder);
  QFETCH(QByteArray, note);
  QFETCH(bool, redirect);
  // "/" maps to an empty prefix, giving "/release.note.brivel", while "/updates" gives
  // "/updates/release.note.brivel".
  const QString prefix = serverFolder == "/" ? QString() : serverFolder;
  SetServer(server_->Address() + serverFolder);
  QStringList requests{prefix + kNotePath, prefix + kSetupPath};
  if (redirect) {
    // One relative and one absolute redirect.
    server_->Set(kNotePath, LocalHttpServer::Redirect("/moved/release.note.brivel"));
    server_->Set(kSetupPath, LocalHttpServer::Redirect(
                                 (server_->Address() + "/moved" + kSetupPath).toLatin1()));
    // Each redirect is a request of its own on the same server, so four requests arrive in this
    // order.
    requests = QStringList{kNotePath, "/moved" + kNotePath, kSetupPath, "/moved" + kSetupPath};
    server_->Set("/moved" + kNotePath, LocalHttpServer::Ok(note));
    server_->Set("/moved" + kSetupPath, LocalHttpServer::Ok(SetupBody()));
  } else {
    server_->Set(prefix + kNotePath, LocalHttpServer::Ok(note));
    server_->Set(prefix + kSetupPath, LocalHttpServer::Ok(SetupBody()));
  }

  std::unique_ptr<TChkUpdate> dialog = RunCheck();
  QVERIFY(dialog->CheckEnded());
  QCOMPARE(server_->requests, requests);

  // Every connection logs "Connected"; the setup transfer's last one becomes the
  // progress line, which ends with the whole size.
  QStringList log{kConnecting, kConnected};
  // With redirects each transfer makes two connections: the note's extra "Connected" follows the
  // first, and the setup's follows the blank line.
  if (redirect) log << kConnected;
  log << kCheckingVersion << kFound253 << kDownloading << QString();
  if (redirect) log << kConnected;
  log << ProgressLine(SetupBody().size()) << kLaunching;
  QCOMPARE(LogOf(*dialog), log);

  // The user was asked, and only then was the checked file started from its own
  // private folder, directly under the temp folder; then the program ends.
  QCOMPARE(fakes_->messages.calls.size(), size_t{1});
  QCOMPARE(fakes_->messages.calls[0].kind, ui::MessageKind::kWarning);
  QCOMPARE(fakes_->messages.calls[0].text, kStartNow);
  QCOMPARE(fakes_->messages.calls[0].buttons, ui::MessageButtons::kOkCancel);
  QCOMPARE(starts_.size(), size_t{1});
  const Start& start = starts_[0];
  // The box was shown before the launcher was called.
  QCOMPARE(start.boxesBefore, size_t{1});
  const QFileInfo program(start.program);
  QCOMPARE(program.fileName(), QStringLiteral("BV2Setup2.5.3.exe"));
  // The program runs from the folder it was downloaded to.
  QCOMPARE(start.folder, program.absolutePath());
  // The only download folder is the one holding the program.
  QCOMPARE(DownloadFolders(), QStringList{program.absoluteDir().dirName()});
  QCOMPARE(start.content, SetupBody());
  // Owner-only permissions on both the file and its folder.
  QCOMPARE(start.permissions, kOwnerOnly);
  QCOMPARE(start.folderPermissions, kOwnerOnly);
  // Once the setup program is started, the program is asked to end exactly once.
  QCOMPARE(quits_, 1);
  QVERIFY(!dialog->isVisible());

  // The started program's folder outlives the dialog.
  dialog.reset();
  QVERIFY(QFileInfo::exists(start.program));
}

void ChkUpdateTest::releaseNoteOutcomes_data() {
  QTest::addColumn<QByteArray>("note");
  QTest::addColumn<QString>("warning");  // a warning box, or
  QTest::addColumn<QString>("error");    // an error box
  QTest::addColumn<bool>("foundNewer");  // "New version found" logged

  QTest::newRow("same version") << Note("2.5.2") << kLatest << "" << false;
  QTest::newRow("older") << Note("2.4.9") << kLatest << "" << false;
  // These versions are not newer under the comparison rules, so the box is the up-to-date warning.
  QTest::newRow("2.5.2.1 is not newer") << Note("2.5.2.1") << kLatest << "" << false;
  QTest::newRow("3 is not newer") << Note("3") << kLatest << "" << false;
  // Published without its padding, the version shares its 8 bytes with the next line: a
  // fault of the server, never the news that the program is current.
  QTest::newRow("line break and checksum in the first 8 bytes")
      << QByteArray("2.5.3\n" + Sha256Hex(SetupBody()) + "\n") << "" << kServerError << false;
  QTest::newRow("CR LF in the first 8 bytes")
      << QByteArray("2.5.3\r\n" + Sha256Hex(SetupBody()) + "\r\n") << "" << kServerError << false;
  QTest::newRow("older version, line break in the first 8 bytes")
      << QByteArray("2.4\n" + Sha256Hex(SetupBody()) + "\n") << "" << kServerError << false;
  // Only 6 bytes, fewer than the 8-byte version field.
  QTest::newRow("2.5.3 and a line break alone") << QByteArray("2.5.3\n") << "" << kServerError << false;
  // Padded with '#' to exactly kReleaseNoteMaxBytes; a note at the cap is accepted, one byte more
  // is not (see failedTransfers).
  QTest::newRow("note at its size cap is read")
      << Note("2.5.2").leftJustified(TChkUpdate::kReleaseNoteMaxBytes, '#') << kLatest << ""
      << false;

  QTest::newRow("empty") << QByteArray() << "" << kServerError << false;
  QTest::newRow("HTML page")
      << QByteArray("<!DOCTYPE html>\n<html><body>Moved</body></html>\n") << "" << kServerError
      << false;
  // The length 9 is given explicitly so the leading zero byte is kept.
  QTest::newRow("zero first byte") << QByteArray("\0" "2.5.3  \n", 9) << "" << kServerError << false;
  QTest::newRow("blanks only") << Note("") << "" << kServerError << false;
  // In these rows the version counts as newer and is logged as found; the fault is only noticed
  // afterwards, in the plain-numbers check or the checksum.
  QTest::newRow("newer, not plain numbers") << Note("2.x.9") << "" << kServerError << true;
  QTest::newRow("checksum not hexadecimal")
      << Note("2.5.3", QByteArray(64, 'g')) << "" << kServerError << true;
  QTest::newRow("checksum one digit short")
      << Note("2.5.3", Sha256Hex(SetupBody()).left(63)) << "" << kServerError << true;
}

void ChkUpdateTest::releaseNoteOutcomes() {
  QFETCH(QByteArray, note);
  QFETCH(QString, warning);
  QFETCH(QString, error);
  QFETCH(bool, foundNewer);
  server_->Set(kNotePath, LocalHttpServer::Ok(note));
  server_->Set(kSetupPath, LocalHttpServer::Ok(SetupBody()));

  std::unique_ptr<TChkUpdate> dialog = RunCheck();
  QVERIFY(dialog->CheckEnded());
  QStringList log{kConnecting, kConnected, kCheckingVersion};
  // The logged version is the first 8 bytes trimmed, e.g. "2.x.9   " becomes "2.x.9".
  const QString version = QString::fromLatin1(note.left(8)).trimmed();
  if (foundNewer) log << QStringLiteral("New version found :  : ") + version;
  QCOMPARE(LogOf(*dialog), log);
  QCOMPARE(fakes_->messages.calls.size(), size_t{1});
  // An empty warning column means the box is an error box carrying the error column's text.
  QCOMPARE(fakes_->messages.calls[0].kind,
           warning.isEmpty() ? ui::MessageKind::kError : ui::MessageKind::kWarning);
  QCOMPARE(fakes_->messages.calls[0].text, warning.isEmpty() ? error : warning);
  // Only an OK button: nothing is offered to the user.
  QCOMPARE(fakes_->messages.calls[0].buttons, ui::MessageButtons::kOk);

  // Nothing more is fetched, nothing runs, no file is left, the dialog closes.
  QCOMPARE(server_->requests, QStringList{kNotePath});
  QVERIFY(starts_.empty());
  QCOMPARE(quits_, 0);
  QVERIFY(DownloadFolders().isEmpty());
  QVERIFY(!dialog->isVisible());
}

void ChkUpdateTest::failedTransfers_data() {
  QTest::addColumn<bool>("setup");  // which transfer fails: the setup program's, or the note's
  QTest::addColumn<int>("fault");
  QTest::addColumn<int>("box");
  QTest::addColumn<QString>("clientText");  // for kClientText: the text, when it is ours

  QTest::newRow("note: 404") << false << int(kNotFound) << int(kNoBox) << "";
  QTest::newRow("note: 500") << false << int(kServerError500) << int(kNoBox) << "";
  QTest::newRow("note: redirect to another host") << false << int(kRedirectElsewhere) << int(kNoBox) << "";
  QTest::newRow("note: over the cap, size announced") << false << int(kOverCapAnnounced) << int(kNoBox) << "";
  QTest::newRow("note: over the cap, size unknown") << false << int(kOverCapUnannounced) << int(kNoBox) << "";
  // A stall ends at the client's time-out, whose text is checked; the other client-side rows only
  // need a nonempty text.
  QTest::newRow("note: stalled server") << false << int(kStall) << int(kClientText)
                                        << "Connection timed out";
  QTest::newRow("note: connection cut") << false << int(kDrop) << int(kClientText) << "";
  QTest::newRow("note: connection refused") << false << int(kNothingListening) << int(kClientText) << "";
  QTest::newRow("note: HTTPS with an untrusted certificate")
      << false << int(kUntrustedCertificate) << int(kClientText) << "";
  QTest::newRow("note: plain HTTP to another machine")
      << false << int(kPlainHttpElsewhere) << int(kClientText)
      << "The update server must be an HTTPS address: http://updates.example.org/";

  // Setup failures never reach the client-text checks of the note, except stall and cut
  // connection.
  QTest::newRow("setup: 404") << true << int(kNotFound) << int(kDownloadFailedBox) << "";
  QTest::newRow("setup: 500") << true << int(kServerError500) << int(kDownloadFailedBox) << "";
  QTest::newRow("setup: redirect to another host")
      << true << int(kRedirectElsewhere) << int(kDownloadFailedBox) << "";
  QTest::newRow("setup: stalled server") << true << int(kStall) << int(kClientText)
                                         << "Connection timed out";
  QTest::newRow("setup: connection cut") << true << int(kDrop) << int(kClientText) << "";
}

void ChkUpdateTest::failedTransfers() {
  QFETCH(bool, setup);
  QFETCH(int, fault);
  QFETCH(int, box);
  QFETCH(QString, clientText);
  // The path that gets the fault; the other file is served correctly.
  const QString failing = setup ? kSetupPath : kNotePath;
  // A valid newer version: were the fault ignored, the setup program would be started.
  const QByteArray note = Note("2.5.3");
  for (LocalHttpServer* server : {server_.get(), otherHost_.get()}) {
    if (!server) continue;
    server->Set(kNotePath, LocalHttpServer::Ok(note));
    server->Set(kSetupPath, LocalHttpServer::Ok(SetupBody()));
  }
  // One byte over the cap, padded with '#'.
  QByteArray overCap = note.leftJustified(TChkUpdate::kReleaseNoteMaxBytes + 1, '#');
  std::unique_ptr<LocalHttpServer> secure;
  switch (Fault(fault)) {
    case kNotFound: server_->Set(failing, LocalHttpServer::Status(404)); break;
    case kServerError500: server_->Set(failing, LocalHttpServer::Status(500)); break;
    case kRedirectElsewhere: {
      const quint16 port = otherHost_ ? otherHost_->Port() : server_->Port();
      server_->Set(failing, LocalHttpServer::Redirect(
                                QStringLiteral("http://127.0.0.2:%1%2").arg(port).arg(failing).toLatin1()));
      break;
    }
    case kStall: server_->Set(failing, LocalHttpServer::Of(LocalHttpServer::Answer::Kind::kStall)); break;
    case kDrop: server_->Set(failing, LocalHttpServer::Of(LocalHttpServer::Answer::Kind::kDrop)); break;
    case kOverCapAnnounced: server_->Set(failing, LocalHttpServer::Ok(overCap)); break;
    case kOverCapUnannounced: {
      LocalHttpServer::Answer answer = LocalHttpServer::Ok(overCap);
      answer.announceLength = false;
      server_->Set(failing, answer);
      break;
    }
    case kNothingListening: {
      // Binds a free port and closes it again, so connecting to it is refused.
      QTcpServer probe;
      QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
      const quint16 port = probe.serverPort();
      probe.close();
      SetServer(QStringLiteral("http://127.0.0.1:%1/").arg(port));
      break;
    }
    case kPlainHttpElsewhere: SetServer(QStringLiteral("http://updates.example.org/")); break;
    case kUntrustedCertificate:
      if (!untrustedTls_) QSKIP("openssl could not make a certificate");
      secure = std::make_unique<LocalHttpServer>();
      // The same files as server_, so the certificate is the only difference.
      QVERIFY(secure->Listen(QHostAddress::LocalHost, &*untrustedTls_));
      secure->Set(kNotePath, LocalHttpServer::Ok(note));
      secure->Set(kSetupPath, LocalHttpServer::Ok(SetupBody()));
      SetServer(secure->Address() + "/");
      break;
  }

  // The failing transfer times out soon; the one before it, which must succeed, has all
  // the time a busy machine may need.
  const int soon = 500, ample = TChkUpdate::kReleaseNoteTimeoutMs;
  // E.g. a failing setup transfer gets 500 ms, and the note before it gets the full
  // kReleaseNoteTimeoutMs.
  std::unique_ptr<TChkUpdate> dialog = RunCheck(setup ? ample : soon, setup ? soon : ample);
  QVERIFY(dialog->CheckEnded());
  const QStringList log = LogOf(*dialog);
  // Every failure ends the log with "Connection failed !"; "Downloading ..." appears only when the
  // note succeeded and the setup transfer failed.
  QCOMPARE(log.front(), kConnecting);
  QCOMPARE(log.back(), kConnectionFailed);
  QCOMPARE(log.contains(kDownloading), setup);

  switch (Box(box)) {
    case kNoBox:
      // HTTP errors and over-cap notes show no box; the log alone tells the user.
      QVERIFY(fakes_->messages.calls.empty());
      break;
    case kClientText:
      QCOMPARE(fakes_->messages.calls.size(), size_t{1});
      QCOMPARE(fakes_->messages.calls[0].kind, ui::MessageKind::kError);
      QVERIFY(!fakes_->messages.calls[0].text.isEmpty());
      if (!clientText.isEmpty()) QCOMPARE(fakes_->messages.calls[0].text, clientText);
      break;
    case kDownloadFailedBox:
      QCOMPARE(fakes_->messages.calls.size(), size_t{1});
      QCOMPARE(fakes_->messages.calls[0].kind, ui::MessageKind::kError);
      QCOMPARE(fakes_->messages.calls[0].text, kDownloadFailed);
      break;
  }
  // A failed setup request ends the check; otherwise the dialog stays with its log.
  QCOMPARE(dialog->isVisible(), box != kDownloadFailedBox);
  QVERIFY(starts_.empty());
  QCOMPARE(quits_, 0);
  QVERIFY(DownloadFolders().isEmpty());
  // A refused redirect sends no request to the other host.
  if (otherHost_) QVERIFY(otherHost_->requests.isEmpty());
  // The certificate is refused before any request is sent.
  if (secure) QVERIFY(secure->requests.isEmpty());
}

void ChkUpdateTest::downloadedSetupNotRun_data() {
  QTest::addColumn<QByteArray>("served");      // the setup program's body
  QTest::addColumn<bool>("confirm");           // the user's answer
  QTest::addColumn<bool>("startWorks");
  QTest::addColumn<QStringList>("boxes");      // texts of the boxes shown, in order
  QTest::addColumn<int>("startsTried");
  // Extra bytes change the SHA-256, so the check-failed box appears and no start is tried.
  QTest::newRow("checksum mismatch") << QByteArray(SetupBody() + "tampered") << true << true
                                     << QStringList{kCheckFailed} << 0;
  QTest::newRow("confirmation refused") << SetupBody() << false << true
                                        << QStringList{kStartNow} << 0;
  // The confirmation is accepted, then the launcher fails, producing a second, error box that
  // names the file.
  QTest::newRow("setup program cannot be started") << SetupBody() << true << false
                                                   << QStringList{kStartNow, "<start failed>"} << 1;
}

void ChkUpdateTest::downloadedSetupNotRun() {
  QFETCH(QByteArray, served);
  QFETCH(bool, confirm);
  QFETCH(bool, startWorks);
  QFETCH(QStringList, boxes);
  QFETCH(int, startsTried);
  server_->Set(kNotePath, LocalHttpServer::Ok(Note("2.5.3")));
  server_->Set(kSetupPath, LocalHttpServer::Ok(served));
  // The answer given to the confirmation box; the checksum row never shows that box.
  fakes_->messages.answers.push_back(confirm ? ui::MessageResult::kOk : ui::MessageResult::kCancel);
  startSucceeds_ = startWorks;

  std::unique_ptr<TChkUpdate> dialog = RunCheck();
  QVERIFY(dialog->CheckEnded());
  QCOMPARE(server_->requests, (QStringList{kNotePath, kSetupPath}));
  // Nothing was started: the log ends with the download, never with "Launching ...".
  QCOMPARE(LogOf(*dialog).back(), ProgressLine(served.size()));
  QVERIFY(!LogOf(*dialog).contains(kLaunching));
  QCOMPARE(int(fakes_->messages.calls.size()), boxes.size());
  for (int i = 0; i < boxes.size(); ++i) {
    // The error text for a failed start varies, so only its kind and file name are checked.
    if (boxes[i] == "<start failed>") {
      QCOMPARE(fakes_->messages.calls[i].kind, ui::MessageKind::kError);
      QVERIFY(fakes_->messages.calls[i].text.contains("BV2Setup2.5.3.exe"));
    } else {
      QCOMPARE(fakes_->messages.calls[i].text, boxes[i]);
    }
  }
  QCOMPARE(int(starts_.size()), startsTried);
  QCOMPARE(quits_, 0);
  // The download folder is removed in all three cases, even after a start that failed.
  QVERIFY(DownloadFolders().isEmpty());
  QVERIFY(!dialog->isVisible());
}

void ChkUpdateTest::closingStopsTheCheck() {
  server_->Set(kNotePath, LocalHttpServer::Of(LocalHttpServer::Answer::Kind::kStall));
  // The dialog is closed before its time-out can end the transfer. The transfer starts no
  // sooner than 300 ms after the dialog opens (200 ms to the start, 100 ms to the request),
  // so its time-out cannot come sooner than that much later. A machine so busy that it
  // may have come all the same tries again with a longer one.
  constexpr int kBeforeTheRequestMs = 300;
  // The first round uses a short time-out; a round spoiled by a busy machine moves on to 3 s and
  // then 30 s.
  for (const int timeoutMs : {300, 3'000, 30'000}) {
    QElapsedTimer sinceOpened;
    sinceOpened.start();
    TChkUpdate dialog(nullptr);
    dialog.SetTimeoutsForTesting(timeoutMs, timeoutMs);
    dialog.show();
    QTRY_VERIFY_WITH_TIMEOUT(!server_->requests.isEmpty(), 10'000);
    // The request came so late that the time-out may already have fired, so this round proves
    // nothing; the recorders are cleared and the next, longer time-out is tried.
    if (sinceOpened.elapsed() >= kBeforeTheRequestMs + timeoutMs) {
      server_->requests.clear();
      fakes_->messages.calls.clear();
      continue;
    }
    // No event is handled from here to the close: the time-out cannot come in between.
    QCOMPARE(DownloadFolders().size(), 1);

    // close ends the check on the spot and removes the folder, with no event loop run in between.
    dialog.close();
    QVERIFY(dialog.CheckEnded());
    QVERIFY(DownloadFolders().isEmpty());
    // Past the time-out nothing more happens: the transfer is gone.
    QTest::qWait(2 * timeoutMs);
    QVERIFY(fakes_->messages.calls.empty());
    QCOMPARE(LogOf(dialog), (QStringList{kConnecting, kConnected}));
    return;
  }
  // Reached only when all three rounds were spoiled.
  QFAIL("the machine never opened the connection within the time-out");
}

void ChkUpdateTest::noDownloadFolderNoRequest() {
  // A temp folder that does not exist, so no download folder can be created.
  const std::string missing = dir_->filePath("no such folder/").toStdString();
  platform::SetTempPathForTesting(&missing);
  server_->Set(kNotePath, LocalHttpServer::Ok(Note("2.5.3")));

  std::unique_ptr<TChkUpdate> dialog = RunCheck();
  QVERIFY(dialog->CheckEnded());
  // The download folder is made before the note is requested, so its failure stops the check
  // before any request.
  QVERIFY(server_->requests.isEmpty());
  QCOMPARE(fakes_->messages.calls.size(), size_t{1});
  QCOMPARE(fakes_->messages.calls[0].kind, ui::MessageKind::kError);
  // The error box names the missing folder.
  QVERIFY(fakes_->messages.calls[0].text.contains(QString::fromStdString(missing)));
  // The dialog stays open with its log after this error.
  QVERIFY(dialog->isVisible());
}

void ChkUpdateTest::messagesFromLanguageFile_data() {
  QTest::addColumn<QByteArray>("ini");
  QTest::addColumn<QStringList>("log");
  // Keys the file names take its texts; the others keep the built-in ones.
  QTest::newRow("texts")
      << QByteArray("[TChkUpdate]\r\nStr8=Verbinde ...\r\nStr3=<Aktuell ! >\r\n")
      << QStringList{"Verbinde ...", kConnected, kCheckingVersion};
  // An empty text is an empty line of the log, the first line too.
  QTest::newRow("empty first line")
      << QByteArray("[TChkUpdate]\r\nStr8=<>\r\nStr3=<Aktuell ! >\r\n")
      << QStringList{"", kConnected, kCheckingVersion};
}

void ChkUpdateTest::messagesFromLanguageFile() {
  QFETCH(QByteArray, ini);
  QFETCH(QStringList, log);
  // Written into the language folder set in init.
  QFile file(dir_->filePath("Deutsch.ini"));
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write(ini);
  file.close();
  // Only the file name counts: the folder named here is ignored and the file is found in the
  // language folder.
  kOs.RegWriteString("Brivel", "LanguageFile", "/anywhere/Deutsch.ini");
  // The same version, so the box shown is Str3's up-to-date text.
  server_->Set(kNotePath, LocalHttpServer::Ok(Note("2.5.2")));

  std::unique_ptr<TChkUpdate> dialog = RunCheck();
  QVERIFY(dialog->CheckEnded());
  QCOMPARE(LogOf(*dialog), log);
  QCOMPARE(fakes_->messages.calls.size(), size_t{1});
  QCOMPARE(fakes_->messages.calls[0].text, QStringLiteral("Aktuell ! "));
}

void ChkUpdateTest::realLauncherRunsTheFileInItsFolder() {
  // A null start function brings back the real launcher, while the quit function is still counted.
  TChkUpdate::SetLauncherForTesting({nullptr, [this] { ++quits_; }});
  server_->Set(kNotePath, LocalHttpServer::Ok(Note("2.5.3")));
  server_->Set(kSetupPath, LocalHttpServer::Ok(SetupBody()));

  std::unique_ptr<TChkUpdate> dialog = RunCheck();
  QVERIFY(dialog->CheckEnded());
  QCOMPARE(quits_, 1);
  const QStringList folders = DownloadFolders();
  QCOMPARE(folders.size(), 1);
  // Canonical, because "pwd -P" resolves links in the temp path.
  const QString folder = QFileInfo(QDir(tempPath_).filePath(folders[0])).canonicalFilePath();
  const QString started = folder + "/started.txt";
  // The script runs on its own, so the test waits until both lines are written.
  QTRY_COMPARE_WITH_TIMEOUT(ReadFile(started).count('\n'), 2, 10'000);
  // The working folder is the download folder, and no arguments were passed.
  QCOMPARE(QString::fromLocal8Bit(ReadFile(started)), folder + "\n0\n");
}

// Runs every private slot of ChkUpdateTest under the application object the dialogs need.
QTEST_MAIN(ChkUpdateTest)
#include "test_chk_update.moc"
