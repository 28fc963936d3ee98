#include "dialogs/UpdateTransfer.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace update {

bool IsLoopbackHost(const QString& host) {
  if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
  // QHostAddress reads only a complete IPv4 or IPv6 address, so a name such as
  // "127.0.0.1.example.org" stays a name.
  QHostAddress address;
  return address.setAddress(host) && address.isLoopback();
}

bool IsAllowedAddress(const QUrl& url) {
  if (!url.isValid() || url.host().isEmpty()) return false;
  const QString scheme = url.scheme().toLower();
  if (scheme == QLatin1String("https")) return true;
  return scheme == QLatin1String("http") && IsLoopbackHost(url.host());
}

bool IsAllowedRedirect(const QUrl& from, const QUrl& to) {
  // QUrl keeps host names in lower case, so equal hosts compare equal.
  return IsAllowedAddress(to) && from.host() == to.host();
}

std::optional<QUrl> ServerFileUrl(const QString& serverAddress, const QString& fileName) {
  QString base = serverAddress.trimmed();
  while (base.endsWith(QLatin1Char('/'))) base.chop(1);
  const QUrl server(base, QUrl::StrictMode);
  // The server address names a host and perhaps a folder, nothing that would end up
  // after the file name.
  if (!IsAllowedAddress(server) || server.hasQuery() || server.hasFragment()) return std::nullopt;
  QUrl url(base + QLatin1Char('/') + fileName, QUrl::StrictMode);
  if (!IsAllowedAddress(url)) return std::nullopt;
  return url;
}

UpdateTransfer::UpdateTransfer(QObject* parent)
    : QObject(parent), manager_(new QNetworkAccessManager(this)) {
  idleTimer_.setSingleShot(true);
  connect(&idleTimer_, &QTimer::timeout, this, &UpdateTransfer::OnTimedOut);
}

UpdateTransfer::~UpdateTransfer() { Abort(); }

void UpdateTransfer::Start(const QUrl& url, const QString& localFile, qint64 maxBytes,
                           int timeoutMs) {
  Abort();
  url_ = url;
  maxBytes_ = maxBytes;
  written_ = 0;
  refused_ = timedOut_ = writeFailed_ = false;
  if (!IsAllowedAddress(url)) {
    Report(Outcome::kConnectionFailed,
           QStringLiteral("Not an address the update may come from: %1").arg(url.toString()));
    return;
  }
  file_.setFileName(localFile);
  if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    // The answer would have nowhere to go: the request fails as a whole.
    Report(Outcome::kHttpError, file_.errorString());
    return;
  }

  // A server on this computer is reached directly, never through a proxy.
  manager_->setProxy(IsLoopbackHost(url.host()) ? QNetworkProxy(QNetworkProxy::NoProxy)
                                                : QNetworkProxy(QNetworkProxy::DefaultProxy));
  QNetworkRequest request(url);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::UserVerifiedRedirectPolicy);
  request.setMaximumRedirectsAllowed(10);
  reply_ = manager_->get(request);
  QNetworkReply* reply = reply_.data();
  connect(reply, &QNetworkReply::requestSent, this, [this] {
    idleTimer_.start();
    emit connected();
  });
  connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
    idleTimer_.start();
    emit progress(received, total);
  });
  connect(reply, &QNetworkReply::readyRead, this, &UpdateTransfer::OnReadyRead);
  connect(reply, &QNetworkReply::metaDataChanged, this, &UpdateTransfer::OnMetaDataChanged);
  connect(reply, &QNetworkReply::redirected, this, &UpdateTransfer::OnRedirected);
  connect(reply, &QNetworkReply::finished, this, &UpdateTransfer::OnFinished);
  idleTimer_.start(timeoutMs);
}

void UpdateTransfer::Abort() {
  ++generation_;
  idleTimer_.stop();
  if (QNetworkReply* reply = reply_.data()) {
    disconnect(reply, nullptr, this, nullptr);
    reply->abort();
    reply->deleteLater();
  }
  reply_ = nullptr;
  file_.close();
}

void UpdateTransfer::OnReadyRead() {
  // An aborted reply is closed and has nothing more to give.
  if (!reply_ || refused_ || !reply_->isOpen()) return;
  const QByteArray chunk = reply_->readAll();
  written_ += chunk.size();
  if (written_ > maxBytes_) return Refuse();
  if (file_.write(chunk) != chunk.size()) {
    writeFailed_ = true;
    return Refuse();
  }
}

void UpdateTransfer::OnMetaDataChanged() {
  if (!reply_) return;
  const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
  // A body announced as too large is not waited for.
  if (length.isValid() && length.toLongLong() > maxBytes_) Refuse();
}

void UpdateTransfer::OnRedirected(const QUrl& to) {
  if (!reply_) return;
  if (!IsAllowedRedirect(url_, to)) return Refuse();
  emit reply_->redirectAllowed();
}

void UpdateTransfer::OnTimedOut() {
  if (!reply_) return;
  timedOut_ = true;
  reply_->abort();
}

void UpdateTransfer::Refuse() {
  refused_ = true;
  if (reply_) reply_->abort();
}

void UpdateTransfer::OnFinished() {
  QNetworkReply* reply = reply_.data();
  if (!reply) return;
  OnReadyRead();  // whatever is still buffered
  idleTimer_.stop();
  file_.close();
  disconnect(reply, nullptr, this, nullptr);
  reply->deleteLater();
  reply_ = nullptr;

  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (refused_ || writeFailed_) {
    Report(Outcome::kHttpError, QString());
  } else if (timedOut_) {
    Report(Outcome::kConnectionFailed, QStringLiteral("Connection timed out"));
  } else if (!status.isValid()) {
    // Not a single answer came back: no connection, or no secure one.
    Report(Outcome::kConnectionFailed, reply->errorString());
  } else if (reply->error() == QNetworkReply::NoError && status.toInt() >= 200 &&
             status.toInt() <= 299) {
    Report(Outcome::kSuccess, QString());
  } else {
    Report(Outcome::kHttpError, QString());
  }
}

void UpdateTransfer::Report(Outcome outcome, const QString& errorText) {
  const int generation = generation_;
  QMetaObject::invokeMethod(
      this,
      [this, generation, outcome, errorText] {
        if (generation == generation_) emit finished(outcome, errorText);
      },
      Qt::QueuedConnection);
}

}  // namespace update
