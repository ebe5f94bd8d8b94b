#pragma once

#include "preview/http_request_parser.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSet>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <utility>

class QTcpServer;
class QThreadPool;

namespace vantrell::preview {

class HttpConnection;
using HttpHeaders = QList<std::pair<QByteArray, QByteArray>>;

// One request and its response, as a handler sees them. Valid until the
// handler's task ends.
class HttpExchange {
 public:
  explicit HttpExchange(HttpConnection& connection) : _connection(connection) {}

  const HttpRequest& request() const;
  // Sends the status line and headers with Content-Length `contentLength` (the
  // body that follows, or that a GET would get for a HEAD).
  void sendHead(int status, const HttpHeaders& headers, qint64 contentLength);
  // Sends body bytes, waiting while the peer is slow (write back-pressure).
  // False once the connection is gone.
  QCoro::Task<bool> write(QByteArrayView bytes);
  // Drops the connection instead of finishing the response.
  void abort();

 private:
  HttpConnection& _connection;
};

using HttpHandler = std::function<QCoro::Task<>(HttpExchange&)>;

// How long a connection may hold a place without a request being answered, and
// how many places there are. A response that is streaming is never cut by these:
// only its client, the server's close or the handler end it.
struct HttpServerLimits {
  // A request head must arrive whole within this, counted from the connection's
  // start or from the first byte of a later request; more bytes do not extend it.
  std::chrono::milliseconds headDeadline{10'000};
  // A kept-alive connection with no request started is closed after this.
  std::chrono::milliseconds idleLimit{5'000};
  // Far more than a player opens (one per channel, a few while seeking). At the
  // limit, the connection that has waited longest without a running answer makes
  // room for the newcomer.
  qsizetype maxConnections = 64;
};

// The loopback HTTP/1.1 server of a preview: 127.0.0.1 on a port the system
// picks, one handler for every request, requests of a connection one after the
// other. Every response carries the no-caching and no-sniffing headers.
// (Connections write on their descriptors themselves rather than through
// QTcpSocket: its write buffer would hold unwipeable plaintext copies.)
class PreviewHttpServer : public QObject {
 public:
  explicit PreviewHttpServer(HttpHandler handler, QObject* parent = nullptr, HttpServerLimits limits = {});
  ~PreviewHttpServer() override;

  bool listen();
  quint16 port() const;
  // Stops listening and aborts every connection; handlers that are running see
  // their writes fail and end.
  void close();

  const HttpServerLimits& limits() const { return _limits; }
  qsizetype connectionCount() const { return _connections.size(); }

 private:
  friend class HttpConnection;
  void accept(qintptr descriptor);
  bool makeRoom();
  void forget(HttpConnection* connection) { _connections.remove(connection); }
  quint64 nextTurn() { return ++_turns; }
  qsizetype answeringCount() const;
  QThreadPool& sendingPool();

  HttpHandler _handler;
  HttpServerLimits _limits;
  QTcpServer* _server;
  QSet<HttpConnection*> _connections;
  quint64 _turns = 0;
  QThreadPool* _sendingPool = nullptr;
};

}  // namespace vantrell::preview
