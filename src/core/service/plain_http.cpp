#include "service/plain_http.h"

#include "upload/bandwidth_limiter.h"

#include <http_parser.h>
#include <QNetworkAccessManager>
#include <QTcpSocket>
#include <QTimer>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace vantrell::service_internal {

namespace {

// Large bodies are handed to the socket a slice at a time: its write buffer is a
// copy, and a whole 32 MiB part there would double the part's memory.
constexpr qsizetype kBodySlice = 1 << 20;
constexpr qint64 kRefillBelow = 256 * 1024;
// Idle connections kept per host; more only happen with many parallel calls.
constexpr int kMaxIdlePerHost = 6;

QString hostKey(const QUrl& url) {
  return url.host() + u':' + QString::number(url.port(80));
}

QNetworkReply::NetworkError replyError(QAbstractSocket::SocketError error) {
  switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
      return QNetworkReply::ConnectionRefusedError;
    case QAbstractSocket::RemoteHostClosedError:
      return QNetworkReply::RemoteHostClosedError;
    case QAbstractSocket::HostNotFoundError:
      return QNetworkReply::HostNotFoundError;
    case QAbstractSocket::SocketTimeoutError:
      return QNetworkReply::TimeoutError;
    default:
      return QNetworkReply::UnknownNetworkError;
  }
}

// The texts QNetworkAccessManager gives for the same failures.
QString replyErrorText(QNetworkReply::NetworkError code, const QTcpSocket& socket, const QString& host) {
  switch (code) {
    case QNetworkReply::ConnectionRefusedError:
      return u"Connection refused"_s;
    case QNetworkReply::RemoteHostClosedError:
      return u"Connection closed"_s;
    case QNetworkReply::HostNotFoundError:
      return u"Host %1 not found"_s.arg(host);
    case QNetworkReply::TimeoutError:
      return u"Socket operation timed out"_s;
    default:
      return socket.errorString();
  }
}

}  // namespace

class PlainHttpReply : public QNetworkReply {
 public:
  PlainHttpReply(PlainHttpClient* client, const QByteArray& verb, const QUrl& url, const RawHeaders& headers,
                 const QByteArray& body, bool withBody, std::shared_ptr<BandwidthLimiter> limiter)
      : QNetworkReply(client),
        _client(client),
        _key(hostKey(url)),
        _body(body),
        _head(verb == "HEAD"),
        _limiter(std::move(limiter)) {
    setOperation(QNetworkAccessManager::CustomOperation);
    setUrl(url);
    setOpenMode(QIODevice::ReadOnly);

    QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty()) target = "/";
    if (url.hasQuery()) target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':')) host = '[' + host + ']';
    if (url.port() != -1 && url.port() != 80) host += ':' + QByteArray::number(url.port());

    _request.reserve(256 + target.size());
    _request += verb + ' ' + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
    for (const auto& [name, value] : headers) _request += name + ": " + value + "\r\n";
    if (withBody) _request += "Content-Length: " + QByteArray::number(_body.size()) + "\r\n";
    _request += "Connection: Keep-Alive\r\nAccept-Language: en-US,*\r\nUser-Agent: Mozilla/5.0\r\n\r\n";

    http_parser_settings_init(&_settings);
    _settings.on_status = [](http_parser* p, const char* at, size_t length) {
      self(p)->_reason.append(at, static_cast<qsizetype>(length));
      return 0;
    };
    _settings.on_header_field = [](http_parser* p, const char* at, size_t length) {
      auto* reply = self(p);
      if (reply->_inValue || reply->_headers.isEmpty()) {
        reply->_headers.append(QPair<QByteArray, QByteArray>());
        reply->_inValue = false;
      }
      reply->_headers.last().first.append(at, static_cast<qsizetype>(length));
      return 0;
    };
    _settings.on_header_value = [](http_parser* p, const char* at, size_t length) {
      auto* reply = self(p);
      reply->_inValue = true;
      if (!reply->_headers.isEmpty())
        reply->_headers.last().second.append(at, static_cast<qsizetype>(length));
      return 0;
    };
    _settings.on_headers_complete = [](http_parser* p) {
      auto* reply = self(p);
      if (p->status_code >= 200) reply->_answered = true;
      // HEAD answers announce a body that never comes.
      return reply->_head ? 1 : 0;
    };
    _settings.on_body = [](http_parser* p, const char* at, size_t length) {
      self(p)->_content.append(at, static_cast<qsizetype>(length));
      return 0;
    };
    _settings.on_message_complete = [](http_parser* p) {
      auto* reply = self(p);
      if (p->status_code >= 100 && p->status_code < 200 && p->status_code != 101) {
        // An interim answer (100 Continue): the real one follows.
        reply->_headers.clear();
        reply->_reason.clear();
        reply->_content.clear();
        reply->_inValue = false;
        return 0;
      }
      reply->_complete = true;
      reply->_keepAlive = http_should_keep_alive(p) != 0;
      http_parser_pause(p, 1);
      return 0;
    };

    start(_client->takeIdle(_key));
  }

  ~PlainHttpReply() override { releaseSocket(false); }

  void abort() override {
    if (isFinished()) return;
    releaseSocket(false);
    fail(OperationCanceledError, u"Operation canceled"_s);
  }

  void close() override {
    abort();
    QNetworkReply::close();
  }

  bool isSequential() const override { return true; }
  qint64 bytesAvailable() const override {
    return _content.size() - _readPos + QNetworkReply::bytesAvailable();
  }

 protected:
  qint64 readData(char* data, qint64 maxSize) override {
    const qint64 n = std::min<qint64>(maxSize, _content.size() - _readPos);
    if (n <= 0) return isFinished() ? -1 : 0;
    std::copy_n(_content.constData() + _readPos, n, data);
    _readPos += n;
    return n;
  }

 private:
  static PlainHttpReply* self(http_parser* parser) { return static_cast<PlainHttpReply*>(parser->data); }

  // Sends the request on `idle` when there is one, else on a new connection.
  void start(QTcpSocket* idle) {
    _reused = idle != nullptr;
    _received = false;
    _sent = 0;
    _headers.clear();
    _reason.clear();
    _content.clear();
    _inValue = false;
    _answered = false;
    _complete = false;
    http_parser_init(&_parser, HTTP_RESPONSE);
    _parser.data = this;

    _socket = idle ? idle : new QTcpSocket(_client);
    connect(_socket, &QAbstractSocket::readyRead, this, &PlainHttpReply::onReadyRead);
    connect(_socket, &QAbstractSocket::bytesWritten, this, &PlainHttpReply::sendMore);
    connect(_socket, &QAbstractSocket::errorOccurred, this, &PlainHttpReply::onSocketError);
    connect(_socket, &QAbstractSocket::disconnected, this,
            [this] { onSocketError(QAbstractSocket::RemoteHostClosedError); });
    if (idle) {
      sendRequest();
      return;
    }
    connect(_socket, &QAbstractSocket::connected, this, [this] {
      _socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
      _socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
      sendRequest();
    });
    _socket->connectToHost(url().host(), static_cast<quint16>(url().port(80)));
  }

  // Header and the first slice of the body in one write.
  void sendRequest() {
    QTcpSocket* socket = _socket;
    // A server may answer and close while the body is still going out; this
    // copy of the descriptor keeps that answer readable after a failed write.
    if (!_body.isEmpty() && socket->socketDescriptor() >= 0)
      _spare = ::fcntl(static_cast<int>(socket->socketDescriptor()), F_DUPFD_CLOEXEC, 0);
    const qsizetype first = granted(std::min(_body.size(), kBodySlice));
    QByteArray head = _request;
    head.append(_body.constData(), first);
    _sent = first;
    socket->write(head);
    if (_socket == socket) socket->flush();
    if (_socket == socket && first == 0 && !_body.isEmpty()) paceLater();
  }

  void sendMore() {
    while (_socket && _sent < _body.size() && _socket->bytesToWrite() < kRefillBelow) {
      const qsizetype n = granted(std::min(_body.size() - _sent, kBodySlice));
      if (n == 0) {
        paceLater();
        return;
      }
      _socket->write(_body.constData() + _sent, n);
      _sent += n;
    }
  }

  // How much of `wanted` body bytes may go out now under the shared cap.
  qsizetype granted(qsizetype wanted) {
    if (!_limiter || !_limiter->limited() || wanted == 0) return wanted;
    return static_cast<qsizetype>(_limiter->take(std::min<qint64>(wanted, _limiter->slice())));
  }

  // The bucket is empty: the body goes on once it has refilled. The socket says
  // nothing in the meantime, so a timer asks again.
  void paceLater() {
    if (!_pace) {
      _pace = new QTimer(this);
      _pace->setSingleShot(true);
      _pace->setTimerType(Qt::PreciseTimer);
      connect(_pace, &QTimer::timeout, this, &PlainHttpReply::sendMore);
    }
    if (!_pace->isActive()) _pace->start(_limiter->retryAfter());
  }

  void onReadyRead() {
    if (!_socket || isFinished()) return;
    consume(_socket->readAll());
  }

  // Feeds what arrived to the parser and finishes once the answer is whole.
  void consume(const QByteArray& data) {
    if (data.isEmpty()) return;
    _received = true;
    const size_t used =
        http_parser_execute(&_parser, &_settings, data.constData(), static_cast<size_t>(data.size()));
    if (_complete) {
      // Anything after the answer, or a body still unsent, leaves the connection unusable.
      const bool clean =
          used == static_cast<size_t>(data.size()) && _sent == _body.size() && _socket->bytesToWrite() == 0;
      finishResponse(_keepAlive && clean);
      return;
    }
    if (HTTP_PARSER_ERRNO(&_parser) != HPE_OK) {
      releaseSocket(false);
      fail(ProtocolFailure, u"Error parsing the response: %1"_s.arg(
                                QString::fromLatin1(http_errno_description(HTTP_PARSER_ERRNO(&_parser)))));
    }
  }

  // Everything that arrived, including what the socket never read: a write
  // that fails closes the socket's descriptor before the error is reported, so
  // an answer still waiting there is only reachable through our own copy.
  QByteArray arrived() {
    QByteArray data = _socket->readAll();
    if (_spare < 0) return data;
    char chunk[16384];
    for (;;) {
      const ssize_t n = ::recv(_spare, chunk, sizeof chunk, MSG_DONTWAIT);
      if (n <= 0) break;
      data.append(chunk, static_cast<qsizetype>(n));
    }
    return data;
  }

  void closeSpare() {
    if (_spare >= 0) ::close(_spare);
    _spare = -1;
  }

  void onSocketError(QAbstractSocket::SocketError error) {
    if (!_socket || isFinished()) return;
    // A server that refuses a request from its header answers and closes while
    // the body is still going out, so that sending fails; its answer, not the
    // failed send, is the outcome (as curl reports it).
    const bool sending = _sent < _body.size() || _socket->bytesToWrite() > 0;
    if (error == QAbstractSocket::RemoteHostClosedError || sending) {
      consume(arrived());
      if (isFinished()) return;
      // An answer that ends with the connection.
      if (_received) {
        http_parser_execute(&_parser, &_settings, nullptr, 0);
        // A refusal cut short still names its status; a success cut short is no answer.
        if (_complete || (sending && _answered && _parser.status_code >= 400)) {
          finishResponse(false);
          return;
        }
      }
    }
    const QNetworkReply::NetworkError code = replyError(error);
    const QString text = replyErrorText(code, *_socket, url().host());
    releaseSocket(false);
    // A kept-alive connection the server closed before it answered anything:
    // the request goes again, once, on a new connection.
    if (_reused && !_received) {
      start(nullptr);
      return;
    }
    fail(code, text);
  }

  void finishResponse(bool reusable) {
    setAttribute(QNetworkRequest::HttpStatusCodeAttribute, static_cast<int>(_parser.status_code));
    setAttribute(QNetworkRequest::HttpReasonPhraseAttribute, _reason);
    // Repeated fields are joined as QNetworkAccessManager joins them.
    RawHeaders merged;
    for (const auto& [name, value] : std::as_const(_headers)) {
      auto same = std::find_if(merged.begin(), merged.end(), [&](const auto& pair) {
        return pair.first.compare(name, Qt::CaseInsensitive) == 0;
      });
      if (same == merged.end()) {
        merged.append({name, value});
      } else {
        same->second += (name.compare("set-cookie", Qt::CaseInsensitive) == 0 ? "\n" : ", ") + value;
      }
    }
    for (const auto& [name, value] : std::as_const(merged)) setRawHeader(name, value);
    releaseSocket(reusable);
    setFinished(true);
    Q_EMIT metaDataChanged();
    Q_EMIT readyRead();
    Q_EMIT finished();
  }

  void fail(NetworkError code, const QString& text) {
    setError(code, text);
    setFinished(true);
    Q_EMIT errorOccurred(code);
    Q_EMIT finished();
  }

  void releaseSocket(bool reusable) {
    closeSpare();
    if (_pace) _pace->stop();
    if (!_socket) return;
    QTcpSocket* socket = _socket;
    _socket = nullptr;
    socket->disconnect(this);
    if (reusable && socket->state() == QAbstractSocket::ConnectedState) {
      _client->keepIdle(_key, socket);
      return;
    }
    socket->abort();
    socket->deleteLater();
  }

  PlainHttpClient* _client;
  QString _key;
  QByteArray _request;  // request line and header
  QByteArray _body;
  bool _head;
  std::shared_ptr<BandwidthLimiter> _limiter;
  QTimer* _pace = nullptr;  // while the body waits for the bucket
  QTcpSocket* _socket = nullptr;
  int _spare = -1;  // a second descriptor of _socket's connection while a body goes out
  bool _reused = false;
  bool _received = false;
  qsizetype _sent = 0;

  http_parser_settings _settings{};
  http_parser _parser{};
  RawHeaders _headers;
  QByteArray _reason;
  QByteArray _content;
  qsizetype _readPos = 0;
  bool _inValue = false;
  bool _answered = false;  // a final answer's header arrived
  bool _complete = false;
  bool _keepAlive = false;
};

PlainHttpClient::PlainHttpClient() = default;

PlainHttpClient::~PlainHttpClient() = default;

QNetworkReply* PlainHttpClient::send(const QByteArray& verb, const QUrl& url, const RawHeaders& headers,
                                     const QByteArray& body, bool withBody,
                                     std::shared_ptr<BandwidthLimiter> limiter) {
  return new PlainHttpReply(this, verb, url, headers, body, withBody, std::move(limiter));
}

int PlainHttpClient::idleConnections() const {
  int count = 0;
  for (const auto& sockets : _idle) count += static_cast<int>(sockets.size());
  return count;
}

QTcpSocket* PlainHttpClient::takeIdle(const QString& key) {
  auto found = _idle.find(key);
  if (found == _idle.end()) return nullptr;
  while (!found->isEmpty()) {
    QTcpSocket* socket = found->takeLast();
    socket->disconnect(this);
    // The server may have closed it, or sent something unasked: neither carries a request.
    if (socket->state() == QAbstractSocket::ConnectedState && socket->bytesAvailable() == 0) return socket;
    socket->abort();
    socket->deleteLater();
  }
  return nullptr;
}

void PlainHttpClient::keepIdle(const QString& key, QTcpSocket* socket) {
  QList<QTcpSocket*>& sockets = _idle[key];
  if (sockets.size() >= kMaxIdlePerHost) {
    socket->abort();
    socket->deleteLater();
    return;
  }
  sockets.append(socket);
  // Closed or talked to while idle: it goes.
  connect(socket, &QAbstractSocket::disconnected, this, [this, socket] { dropIdle(socket); });
  connect(socket, &QAbstractSocket::errorOccurred, this, [this, socket] { dropIdle(socket); });
  connect(socket, &QAbstractSocket::readyRead, this, [this, socket] { dropIdle(socket); });
}

void PlainHttpClient::dropIdle(QTcpSocket* socket) {
  for (auto it = _idle.begin(); it != _idle.end(); ++it) {
    if (it->removeOne(socket)) {
      socket->disconnect(this);
      socket->abort();
      socket->deleteLater();
      return;
    }
  }
}

}  // namespace vantrell::service_internal
