// A small HTTP server on a loopback address and a random port, standing in for the
// update server, over TLS when given a certificate. Each path gets a scripted answer;
// any other path gets 404. It runs on the test's own event loop.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSslConfiguration>
#include <QSslServer>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

class LocalHttpServer : public QObject {
 public:
  struct Answer {
    enum class Kind {
      kRespond,  // status line, headers and body, then the connection closes
      kStall,    // the request is read and never answered
      kDrop,     // the connection is cut without an answer
    };
    Kind kind = Kind::kRespond;
    int status = 200;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    // Without Content-Length the body ends where the connection closes.
    bool announceLength = true;
  };

  static Answer Ok(const QByteArray& body) { return Answer{Answer::Kind::kRespond, 200, body, {}, true}; }
  static Answer Status(int status, const QByteArray& body = "error page") {
    return Answer{Answer::Kind::kRespond, status, body, {}, true};
  }
  static Answer Redirect(const QByteArray& location) {
    return Answer{Answer::Kind::kRespond, 302, {}, {{"Location", location}}, true};
  }
  static Answer Of(Answer::Kind kind) { return Answer{kind, 0, {}, {}, true}; }

  // False when the address cannot be listened on. With `tls` the server speaks HTTPS
  // with that certificate.
  bool Listen(const QHostAddress& address = QHostAddress::LocalHost,
              const QSslConfiguration* tls = nullptr) {
    if (tls) {
      auto secure = std::make_unique<QSslServer>();
      secure->setSslConfiguration(*tls);
      server_ = std::move(secure);
    } else {
      server_ = std::make_unique<QTcpServer>();
    }
    // A TLS connection is pending once its handshake is done.
    connect(server_.get(), &QTcpServer::pendingConnectionAvailable, this, &LocalHttpServer::Accept);
    return server_->listen(address, 0);
  }
  quint16 Port() const { return server_->serverPort(); }
  // "http://127.0.0.1:port" (or https), no trailing slash.
  QString Address() const {
    return QStringLiteral("%1://%2:%3")
        .arg(qobject_cast<QSslServer*>(server_.get()) ? "https" : "http",
             server_->serverAddress().toString())
        .arg(Port());
  }

  void Set(const QString& path, const Answer& answer) { answers_.insert(path, answer); }
  // The paths asked for, in order.
  QStringList requests;

 private:
  void Accept() {
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
      socket->setParent(this);
      connect(socket, &QTcpSocket::readyRead, this, [this, socket] { Read(socket); });
      connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
  }

  void Read(QTcpSocket* socket) {
    QByteArray& pending = pending_[socket];
    pending += socket->readAll();
    const qsizetype end = pending.indexOf("\r\n\r\n");
    if (end < 0) return;
    const QList<QByteArray> requestLine = pending.left(pending.indexOf("\r\n")).split(' ');
    pending_.remove(socket);
    const QString path = requestLine.size() >= 2 ? QString::fromLatin1(requestLine[1]) : QString();
    requests << path;
    const Answer answer = answers_.value(path, Status(404, "not found"));
    switch (answer.kind) {
      case Answer::Kind::kStall:
        return;
      case Answer::Kind::kDrop:
        socket->abort();
        socket->deleteLater();
        return;
      case Answer::Kind::kRespond:
        break;
    }
    QByteArray out = "HTTP/1.1 " + QByteArray::number(answer.status) + " " +
                     ReasonPhrase(answer.status) + "\r\n";
    for (const auto& [name, value] : answer.headers) out += name + ": " + value + "\r\n";
    if (answer.announceLength) out += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n" + answer.body;
    socket->write(out);
    socket->disconnectFromHost();
  }

  static QByteArray ReasonPhrase(int status) {
    switch (status) {
      case 200: return "OK";
      case 302: return "Found";
      case 404: return "Not Found";
      case 500: return "Internal Server Error";
      default: return "Status";
    }
  }

  std::unique_ptr<QTcpServer> server_;
  QHash<QString, Answer> answers_;
  QHash<QTcpSocket*, QByteArray> pending_;
};
