#include "preview/preview_http_server.h"

#include "preview/http_connection.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QThread>
#include <QThreadPool>

#include <unistd.h>

#include <algorithm>

namespace vantrell::preview {

namespace {

// Hands accepted descriptors over as they are: connections do their own I/O.
class DescriptorServer : public QTcpServer {
 public:
  DescriptorServer(std::function<void(qintptr)> accept, QObject* parent)
      : QTcpServer(parent), _accept(std::move(accept)) {}

 protected:
  void incomingConnection(qintptr descriptor) override { _accept(descriptor); }

 private:
  std::function<void(qintptr)> _accept;
};

}  // namespace

const HttpRequest& HttpExchange::request() const {
  return _connection.request();
}

void HttpExchange::sendHead(int status, const HttpHeaders& headers, qint64 contentLength) {
  _connection.sendHead(status, headers, contentLength);
}

QCoro::Task<bool> HttpExchange::write(QByteArrayView bytes) {
  return _connection.write(bytes);
}

void HttpExchange::abort() {
  _connection.abort();
}

PreviewHttpServer::PreviewHttpServer(HttpHandler handler, QObject* parent, HttpServerLimits limits)
    : QObject(parent),
      _handler(std::move(handler)),
      _limits(limits),
      _server(new DescriptorServer([this](qintptr descriptor) { accept(descriptor); }, this)) {}

PreviewHttpServer::~PreviewHttpServer() {
  close();
  // Connections with a running handler outlive us; they delete themselves.
  for (HttpConnection* connection : std::as_const(_connections)) connection->detachServer();
}

bool PreviewHttpServer::listen() {
  return _server->listen(QHostAddress(QHostAddress::LocalHost), 0);
}

quint16 PreviewHttpServer::port() const {
  return _server->serverPort();
}

void PreviewHttpServer::close() {
  _server->close();
  const QSet<HttpConnection*> open = _connections;
  for (HttpConnection* connection : open) connection->abort();
}

void PreviewHttpServer::accept(qintptr descriptor) {
  if (_connections.size() >= _limits.maxConnections && !makeRoom()) {
    ::close(int(descriptor));  // every place holds a running answer
    return;
  }
  _connections.insert(new HttpConnection(descriptor, _handler, this));
}

// Closes the connection that has waited longest for a request (or for its close)
// without a running answer, so that nobody can hold every place by connecting
// and sending nothing, or a byte now and then.
bool PreviewHttpServer::makeRoom() {
  HttpConnection* oldest = nullptr;
  for (HttpConnection* connection : std::as_const(_connections)) {
    if (connection->answering()) continue;
    if (!oldest || connection->waitingSince() < oldest->waitingSince()) oldest = connection;
  }
  if (!oldest) return false;
  oldest->abort();  // forgets itself
  _connections.remove(oldest);
  return true;
}

QThreadPool& PreviewHttpServer::sendingPool() {
  if (!_sendingPool) {
    _sendingPool = new QThreadPool(this);
    // A thread per core at most: more would only queue for the same cores. A
    // slow peer never holds one long (it gives its piece back).
    _sendingPool->setMaxThreadCount(std::clamp(QThread::idealThreadCount(), 2, 8));
  }
  return *_sendingPool;
}

qsizetype PreviewHttpServer::answeringCount() const {
  return std::count_if(_connections.cbegin(), _connections.cend(),
                       [](const HttpConnection* connection) { return connection->answering(); });
}

}  // namespace vantrell::preview
