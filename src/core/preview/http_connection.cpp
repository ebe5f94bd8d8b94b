#include "preview/http_connection.h"
#include "support/log_categories.h"

#include <QDebug>
#include <QMetaObject>
#include <QSocketNotifier>
#include <QThreadPool>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace vantrell::preview {

namespace {

constexpr qsizetype kReadChunk = 64 * 1024;
// Pieces from this size on go through the pipe, which holds one block.
constexpr qsizetype kPipedPiece = 64 * 1024;
constexpr int kPipeSize = 1024 * 1024;
// How long a pool thread waits for a full socket before it gives the rest of its
// piece back to the connection's own thread.
constexpr int kPoolPatienceMs = 20;

// Sends from a pool thread on its own duplicate of the descriptor (closing the
// connection's never pulls it from under the send; shutting the socket down ends
// it at once). Returns how much went out.
qsizetype sendBlocking(int fd, const char* data, qsizetype size) {
  qsizetype offset = 0;
  while (offset < size) {
    const ssize_t sent = ::send(fd, data + offset, size_t(size - offset), MSG_NOSIGNAL);
    if (sent > 0) {
      offset += sent;
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd writable{fd, POLLOUT, 0};
      if (::poll(&writable, 1, kPoolPatienceMs) > 0 && (writable.revents & POLLOUT) != 0) continue;
    }
    break;  // slow peer, or gone: the connection's thread finds out which
  }
  return offset;
}
// How long a closing connection may take to read what the peer still sends
// (closing with unread input would reset the connection and lose our answer).
constexpr std::chrono::milliseconds kDrainLimit{2'000};

QByteArray reasonPhrase(int status) {
  switch (status) {
    case 200:
      return QByteArrayLiteral("OK");
    case 206:
      return QByteArrayLiteral("Partial Content");
    case 403:
      return QByteArrayLiteral("Forbidden");
    case 404:
      return QByteArrayLiteral("Not Found");
    case 405:
      return QByteArrayLiteral("Method Not Allowed");
    case 416:
      return QByteArrayLiteral("Range Not Satisfiable");
    case 503:
      return QByteArrayLiteral("Service Unavailable");
    default:
      return QByteArrayLiteral("Status");
  }
}

struct WriterAwaiter {
  std::coroutine_handle<>& slot;
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> handle) noexcept { slot = handle; }
  void await_resume() const noexcept {}
};

}  // namespace

HttpConnection::HttpConnection(qintptr descriptor, HttpHandler handler, PreviewHttpServer* server)
    : _fd(int(descriptor)), _handler(std::move(handler)), _server(server) {
  ::fcntl(_fd, F_SETFL, ::fcntl(_fd, F_GETFL) | O_NONBLOCK);
  ::fcntl(_fd, F_SETFD, FD_CLOEXEC);
  // A response's last small segment must not wait for the peer's delayed ACK.
  const int one = 1;
  ::setsockopt(_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

  _readNotifier = new QSocketNotifier(_fd, QSocketNotifier::Read, this);
  _writeNotifier = new QSocketNotifier(_fd, QSocketNotifier::Write, this);
  _writeNotifier->setEnabled(false);
  connect(_readNotifier, &QSocketNotifier::activated, this, &HttpConnection::onReadable);
  connect(_writeNotifier, &QSocketNotifier::activated, this, &HttpConnection::onWritable);
  _watchdog.setSingleShot(true);
  connect(&_watchdog, &QTimer::timeout, this, &HttpConnection::onWatchdog);
  // A new connection is there to send a request: its head's deadline runs now.
  _waitingSince = _server->nextTurn();
  _headStarted = true;
  _watchdog.start(_server->limits().headDeadline);
}

HttpConnection::~HttpConnection() {
  if (_poolAnswers) _poolAnswers->close();
  closeDescriptor();
  if (_server) _server->forget(this);
}

void HttpConnection::onReadable() {
  char chunk[kReadChunk];
  const ssize_t got = ::recv(_fd, chunk, sizeof chunk, 0);
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
  if (got <= 0) {
    // The peer is gone (or has finished sending, which a client only does when done).
    if (_state == State::Draining || !_busy) {
      closeDescriptor();
      finishIfIdle();
    } else {
      _readNotifier->setEnabled(false);  // the running answer finds out when it writes
    }
    return;
  }
  if (_state == State::Draining) return;  // discarded: we are closing
  if (!_headStarted && _server) {
    // The first byte of a request starts its deadline; later bytes do not move it.
    _headStarted = true;
    _watchdog.start(_server->limits().headDeadline);
  }
  _parser.append(QByteArrayView(chunk, got));
  process();
}

void HttpConnection::process() {
  while (!_busy && _state == State::Open) {
    const HttpRequestParser::Status status = _parser.next();
    if (status == HttpRequestParser::Status::Ready) {
      // An answer in progress is never timed out: it ends with its client, the
      // server's close or its handler.
      _watchdog.stop();
      _busy = true;
      _headSent = false;
      _bodyRemaining = 0;
      _readNotifier->setEnabled(false);  // one request at a time; the rest waits in the kernel
      runHandler();
      return;
    }
    if (status == HttpRequestParser::Status::Error) {
      // Malformed, too large, or the last request of the connection answered.
      closeGracefully();
      return;
    }
    _readNotifier->setEnabled(true);
    return;
  }
}

QCoro::Task<> HttpConnection::runHandler() {
  try {
    auto task = _handler(_exchange);
    co_await std::move(task);
    // Answers without a body may still hold their head, or the pipe a last piece.
    if (_state == State::Open && (!_head.isEmpty() || _piped > 0)) {
      auto flushing = sendAll({});
      co_await std::move(flushing);
    }
  } catch (const std::exception& error) {
    qCWarning(lcPreview) << "Preview request failed:" << error.what();
    abort();
  }
  _busy = false;
  // A response without head or short of its length cannot go on: drop it.
  if (_state == State::Open && (!_headSent || _bodyRemaining > 0)) abort();
  if (_state != State::Open) {
    finishIfIdle();
    co_return;
  }
  awaitRequest();
  QMetaObject::invokeMethod(this, &HttpConnection::process, Qt::QueuedConnection);
}

// Between requests: the idle limit runs, or the head deadline when the next
// request has begun to arrive already (pipelined).
void HttpConnection::awaitRequest() {
  if (!_server) {
    _watchdog.start(HttpServerLimits{}.idleLimit);
    return;
  }
  _waitingSince = _server->nextTurn();
  _headStarted = _parser.buffered() > 0;
  _watchdog.start(_headStarted ? _server->limits().headDeadline : _server->limits().idleLimit);
}

void HttpConnection::sendHead(int status, const HttpHeaders& headers, qint64 contentLength) {
  if (_state != State::Open || _headSent) return;
  QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
  head += "cache-control: no-store, no-cache, max-age=0\r\n";
  head += "X-Content-Type-Options: nosniff\r\n";
  for (const auto& [name, value] : headers) head += name + ": " + value + "\r\n";
  head += "content-length: " + QByteArray::number(contentLength) + "\r\n";
  const HttpRequest& req = _parser.request();
  if (!req.keepAlive || req.hasBody) head += "connection: close\r\n";
  head += "\r\n";
  _headSent = true;
  _bodyRemaining = req.method == "HEAD" ? 0 : contentLength;
  _head = std::move(head);
}

QCoro::Task<bool> HttpConnection::write(QByteArrayView bytes) {
  if (_state != State::Open || !_headSent || bytes.size() > _bodyRemaining) co_return false;
  bool sent = false;
  // The pipe costs the thread more work per byte: it pays only when this answer
  // is the only one running, so that the thread would otherwise sit idle while
  // the next piece is prepared. (Several answers keep each other's gaps filled.)
  const bool alone = _server && _server->answeringCount() == 1;
  if (bytes.size() >= kPipedPiece && (_piped > 0 || alone) && openPipe()) {
    auto sending = sendPiped(bytes);
    sent = co_await std::move(sending);
  } else if (bytes.size() >= kPipedPiece && _server) {
    auto sending = sendOnPool(bytes, _server->sendingPool());
    sent = co_await std::move(sending);
  } else {
    auto sending = sendAll(bytes);
    sent = co_await std::move(sending);
  }
  if (sent) _bodyRemaining -= bytes.size();
  co_return sent;
}

bool HttpConnection::openPipe() {
  if (_pipeTried) return _pipeIn >= 0;
  _pipeTried = true;
  int ends[2];
  if (::pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0) return false;
  // A pipe smaller than a block would make every piece wait for the socket.
  if (::fcntl(ends[1], F_SETPIPE_SZ, kPipeSize) < kPipeSize) {
    ::close(ends[0]);
    ::close(ends[1]);
    return false;
  }
  _pipeIn = ends[0];
  _pipeOut = ends[1];
  return true;
}

// Copies `bytes` into the pipe once it is empty, and lets the write notifier move
// them on into the socket.
QCoro::Task<bool> HttpConnection::sendPiped(QByteArrayView bytes) {
  // What is still in the pipe and the head go first, in order.
  auto flushing = sendAll({});
  if (!co_await std::move(flushing)) co_return false;
  qsizetype offset = 0;
  while (offset < bytes.size()) {
    if (_state != State::Open) co_return false;
    const ssize_t put = ::write(_pipeOut, bytes.data() + offset, size_t(bytes.size() - offset));
    if (put > 0) {
      offset += put;
      _piped += put;
      continue;
    }
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && errno == EAGAIN) {
      auto draining = drainPipe();
      if (!co_await std::move(draining)) co_return false;
      continue;
    }
    abort();
    co_return false;
  }
  _writeNotifier->setEnabled(true);
  co_return true;
}

// Sends `bytes` from a pool thread while this thread serves other answers; what a
// slow peer leaves over is sent from here.
QCoro::Task<bool> HttpConnection::sendOnPool(QByteArrayView bytes, QThreadPool& pool) {
  auto flushing = sendAll({});
  if (!co_await std::move(flushing)) co_return false;
  const int duplicate = ::fcntl(_fd, F_DUPFD_CLOEXEC, 0);
  qsizetype offset = 0;
  if (duplicate >= 0) {
    if (!_poolAnswers) _poolAnswers = MessagePort::create(this);
    _onPool = true;
    _poolSent = 0;
    pool.start([duplicate, bytes, answers = _poolAnswers, self = this] {
      const qsizetype sent = sendBlocking(duplicate, bytes.data(), bytes.size());
      ::close(duplicate);
      // Dropped when we are gone; nobody waits then (a running answer keeps us).
      answers->post([self, sent] { self->poolSendDone(sent); });
    });
    WriterAwaiter waiting{_poolWaiter};
    co_await waiting;
    offset = _poolSent;
  }
  if (_state != State::Open) co_return false;
  auto rest = sendAll(bytes.sliced(offset));
  co_return co_await std::move(rest);
}

void HttpConnection::poolSendDone(qsizetype sent) {
  _onPool = false;
  _poolSent = sent;
  if (auto waiter = std::exchange(_poolWaiter, {})) waiter.resume();
}

// Moves what the pipe holds into the socket, as far as the socket takes it now.
void HttpConnection::spliceSome() {
  while (_piped > 0 && _state == State::Open) {
    const ssize_t moved =
        ::splice(_pipeIn, nullptr, _fd, nullptr, size_t(_piped), SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
    if (moved > 0) {
      _piped -= moved;
      continue;
    }
    if (moved < 0 && errno == EINTR) continue;
    if (moved < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    abort();  // reset or closed by the peer
    return;
  }
}

// Waits until the pipe is empty; false when the connection ends first.
QCoro::Task<bool> HttpConnection::drainPipe() {
  while (true) {
    spliceSome();
    if (_state != State::Open) co_return false;
    if (_piped == 0) co_return true;
    _writeNotifier->setEnabled(true);
    WriterAwaiter waiting{_writer};
    co_await waiting;
  }
}

// Sends what the pipe holds, the pending head, then `bytes`; waits whenever the
// kernel's buffer is full.
QCoro::Task<bool> HttpConnection::sendAll(QByteArrayView bytes) {
  if (_piped > 0) {
    auto draining = drainPipe();
    if (!co_await std::move(draining)) co_return false;
  }
  const QByteArray head = std::exchange(_head, QByteArray());
  const QByteArrayView parts[2] = {head, bytes};
  for (const QByteArrayView part : parts) {
    qsizetype offset = 0;
    while (offset < part.size()) {
      if (_state != State::Open) co_return false;
      const ssize_t sent = ::send(_fd, part.data() + offset, size_t(part.size() - offset), MSG_NOSIGNAL);
      if (sent > 0) {
        offset += sent;
        continue;
      }
      if (sent < 0 && errno == EINTR) continue;
      if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        _writeNotifier->setEnabled(true);
        WriterAwaiter waiting{_writer};
        co_await waiting;
        continue;
      }
      abort();  // reset or closed by the peer
      co_return false;
    }
  }
  co_return _state == State::Open;
}

void HttpConnection::onWritable() {
  _writeNotifier->setEnabled(false);
  spliceSome();
  // Still more for the socket and nobody waiting to be told: keep watching.
  if (_state == State::Open && _piped > 0 && !_writer) _writeNotifier->setEnabled(true);
  wakeWriter();
}

void HttpConnection::closeGracefully() {
  if (_state != State::Open) return;
  // Everything we answered is in the kernel already; end our side and read what
  // the peer still sends until it closes too, so the close is not a reset.
  _state = State::Draining;
  ::shutdown(_fd, SHUT_WR);
  _readNotifier->setEnabled(true);
  _watchdog.start(kDrainLimit);
}

void HttpConnection::abort() {
  if (_state == State::Closed) return;
  closeDescriptor();
  wakeWriter();
  finishIfIdle();
}

void HttpConnection::closeDescriptor() {
  if (_fd < 0) return;
  _state = State::Closed;
  // The notifiers must stop watching before their descriptor goes; we may be
  // inside one's signal, so they are deleted later.
  for (QSocketNotifier* notifier : {_readNotifier, _writeNotifier}) {
    notifier->setEnabled(false);
    notifier->deleteLater();
  }
  _readNotifier = _writeNotifier = nullptr;
  // A pool thread sending on its duplicate would keep the socket open: end it.
  if (_onPool) ::shutdown(_fd, SHUT_RDWR);
  ::close(_fd);
  _fd = -1;
  for (int* end : {&_pipeIn, &_pipeOut}) {
    if (*end >= 0) ::close(*end);
    *end = -1;
  }
  _piped = 0;
}

void HttpConnection::onWatchdog() {
  // A head that took too long, an idle connection or a slow close. (A running
  // answer stops the timer; its waits are bounded elsewhere or by its client.)
  if (_busy && _state != State::Draining) return;
  abort();
}

void HttpConnection::wakeWriter() {
  // Resume from the event loop, never from inside a notifier's signal.
  if (auto handle = std::exchange(_writer, {}))
    QMetaObject::invokeMethod(
        this, [handle] { handle.resume(); }, Qt::QueuedConnection);
}

void HttpConnection::finishIfIdle() {
  if (_busy || _state != State::Closed) return;
  _watchdog.stop();
  if (_server) _server->forget(this);
  _server = nullptr;
  deleteLater();
}

}  // namespace vantrell::preview
