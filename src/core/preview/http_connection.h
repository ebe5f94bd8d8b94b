#pragma once

#include "preview/http_request_parser.h"
#include "preview/message_port.h"
#include "preview/preview_http_server.h"

#include <QObject>
#include <QTimer>

#include <coroutine>
#include <memory>

class QSocketNotifier;
class QThreadPool;

namespace vantrell::preview {

// One accepted connection on its raw descriptor: parses requests, runs the
// handler for each in turn and deletes itself once closed and idle. Body bytes go
// straight from the caller's buffer into the kernel (no copy in a user-space
// socket buffer that could not be wiped), and a writer waits while the kernel's
// send buffer is full: a slow peer holds the sender back. A large piece is handed
// to the kernel through a pipe: the copy into it is all the writer waits for, and
// the socket takes the pages over from the event loop while the caller prepares
// its next piece (which waits until the pipe is empty again). While several
// answers run, a large piece is sent from a pool thread instead, so that the
// copies of different answers into the kernel run side by side; a pool thread
// gives a piece back to this thread when its peer is slow.
class HttpConnection : public QObject {
 public:
  HttpConnection(qintptr descriptor, HttpHandler handler, PreviewHttpServer* server);
  ~HttpConnection() override;

  const HttpRequest& request() const { return _parser.request(); }
  void sendHead(int status, const HttpHeaders& headers, qint64 contentLength);
  QCoro::Task<bool> write(QByteArrayView bytes);
  void abort();
  void detachServer() { _server = nullptr; }

  // Whether a handler is running (its response may be streaming).
  bool answering() const { return _busy; }
  // When the connection last started to wait for a request (an ordinal).
  quint64 waitingSince() const { return _waitingSince; }

 private:
  enum class State { Open, Draining, Closed };

  void onReadable();
  void onWritable();
  void process();
  QCoro::Task<> runHandler();
  QCoro::Task<bool> sendAll(QByteArrayView bytes);
  QCoro::Task<bool> drainPipe();
  QCoro::Task<bool> sendOnPool(QByteArrayView bytes, QThreadPool& pool);
  void poolSendDone(qsizetype sent);
  QCoro::Task<bool> sendPiped(QByteArrayView bytes);
  bool openPipe();
  void spliceSome();
  void closeGracefully();
  void closeDescriptor();
  void onWatchdog();
  void awaitRequest();
  void wakeWriter();
  void finishIfIdle();

  int _fd;
  HttpHandler _handler;
  PreviewHttpServer* _server;
  HttpRequestParser _parser;
  HttpExchange _exchange{*this};
  QSocketNotifier* _readNotifier = nullptr;
  QSocketNotifier* _writeNotifier = nullptr;
  QTimer _watchdog;
  std::coroutine_handle<> _writer;
  State _state = State::Open;
  bool _busy = false;
  bool _headSent = false;
  bool _headStarted = false;  // bytes of the next request arrived; its deadline runs
  quint64 _waitingSince = 0;
  QByteArray _head;           // status line and headers not sent yet
  qint64 _bodyRemaining = 0;  // body bytes announced but not written yet
  int _pipeIn = -1;           // the pipe's read end (spliced into the socket)
  int _pipeOut = -1;          // its write end
  bool _pipeTried = false;
  qint64 _piped = 0;                          // bytes in the pipe, not in the socket yet
  std::shared_ptr<MessagePort> _poolAnswers;  // where pool threads report back
  bool _onPool = false;                       // a pool thread is sending for us
  std::coroutine_handle<> _poolWaiter;
  qsizetype _poolSent = 0;
};

}  // namespace vantrell::preview
