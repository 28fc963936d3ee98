// The update check's network side: which update server addresses are accepted, and
// one HTTP GET of a file from that server into a local file.
//
// The server is reached over HTTPS with the system's certificate checks; plain HTTP is
// accepted only for a host on this computer (127.0.0.0/8, ::1, "localhost"), so that
// a test server can stand in for the real one. A transfer follows redirects only to
// the same host under the same rule, stops at a size cap and gives up after a time
// without data.
#pragma once

#include <QFile>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace update {

// True for "localhost" and for any address of 127.0.0.0/8 or ::1.
bool IsLoopbackHost(const QString& host);

// True when the address may be fetched from: https with a host, or http with a
// loopback host.
bool IsAllowedAddress(const QUrl& url);

// True when a transfer that asked for `from` may follow a redirect to `to`: the same
// host, reached by an allowed address. A secure transfer may thus never be redirected
// to plain HTTP, except on a loopback host.
bool IsAllowedRedirect(const QUrl& from, const QUrl& to);

// The address of a file on the update server: the server address (without its
// trailing slashes), a slash and the file name. nullopt when the server address is not
// a valid allowed address (see IsAllowedAddress).
std::optional<QUrl> ServerFileUrl(const QString& serverAddress, const QString& fileName);

// One GET of a file into a local file. Every signal arrives from the event loop, never
// from inside Start or Abort, so a receiver may start the next transfer or show a
// modal box from its slot.
class UpdateTransfer : public QObject {
  Q_OBJECT
 public:
  enum class Outcome {
    kSuccess,           // a 2xx answer, all of its body in the file
    kHttpError,         // the server answered, but not with the file: a status outside
                        // 2xx, a refused redirect, a body over the cap, a cut-off body
    kConnectionFailed,  // no answer: no connection, a TLS failure, a time-out, a
                        // refused address
  };

  explicit UpdateTransfer(QObject* parent = nullptr);
  // Stops a running transfer without a signal.
  ~UpdateTransfer() override;

  // Starts fetching `url` into `localFile` (created, or emptied when it exists). The
  // body may hold at most maxBytes; the transfer gives up when no data has come for
  // timeoutMs. An address that IsAllowedAddress refuses is never contacted: it ends as
  // kConnectionFailed. A running transfer is stopped first.
  void Start(const QUrl& url, const QString& localFile, qint64 maxBytes, int timeoutMs);
  // Stops a running transfer without a signal; the local file keeps what had come.
  void Abort();
  bool Running() const { return !reply_.isNull(); }

 signals:
  // A connection to the server was made and the request sent (again after a redirect).
  void connected();
  // Body bytes received so far, and the size the answer announced (-1 when unknown).
  void progress(qint64 received, qint64 total);
  // The transfer has ended; errorText says why for kConnectionFailed.
  void finished(update::UpdateTransfer::Outcome outcome, const QString& errorText);

 private:
  void OnReadyRead();
  void OnMetaDataChanged();
  void OnRedirected(const QUrl& to);
  void OnFinished();
  void OnTimedOut();
  // Stops the reply because of what it sent; its end counts as kHttpError.
  void Refuse();
  void Report(Outcome outcome, const QString& errorText);

  QNetworkAccessManager* manager_ = nullptr;
  QPointer<QNetworkReply> reply_;
  QFile file_;
  QTimer idleTimer_;
  QUrl url_;
  qint64 maxBytes_ = 0;
  qint64 written_ = 0;
  int generation_ = 0;  // a finish reported for an older one is dropped
  bool refused_ = false;
  bool timedOut_ = false;
  bool writeFailed_ = false;
};

}  // namespace update
