#pragma once

#include <QByteArray>
#include <QList>

#include <memory>
#include <optional>
#include <utility>

struct http_parser;

namespace vantrell::preview {

// The head of one HTTP/1.x request.
struct HttpRequest {
  QByteArray method;                                 // as sent, e.g. "GET"
  QByteArray target;                                 // the request target, e.g. "/3?x=1"
  QByteArray path;                                   // the target's path ("/3"), empty when it has none
  QList<std::pair<QByteArray, QByteArray>> headers;  // names lower-cased, in order
  bool keepAlive = false;                            // the connection may carry another request afterwards
  bool hasBody = false;                              // a body follows the head (we never read it)

  // The value of header `name` (lower case); repeated headers are joined with ", ".
  std::optional<QByteArray> header(QByteArrayView name) const;
};

// Incremental HTTP/1.x request parser over libhttp-parser with hard limits. Feed
// bytes with append(), then call next() until it stops returning Ready. Pipelined
// requests come out one at a time: bytes after a complete head stay buffered
// until the caller asks for the next request.
class HttpRequestParser {
 public:
  static constexpr qsizetype kMaxHeadBytes = 16 * 1024;

  enum class Status {
    NeedMore,  // no complete request head yet
    Ready,     // request() holds the next request
    Error,     // malformed, too large, or a body we cannot skip: close the connection
  };

  HttpRequestParser();
  ~HttpRequestParser();
  HttpRequestParser(const HttpRequestParser&) = delete;
  HttpRequestParser& operator=(const HttpRequestParser&) = delete;

  void append(QByteArrayView bytes);
  Status next();
  const HttpRequest& request() const { return _request; }
  // Bytes received but not parsed yet.
  qsizetype buffered() const { return _buffer.size(); }

 private:
  struct Callbacks;
  Status parseBuffered();

  std::unique_ptr<http_parser> _parser;
  QByteArray _buffer;
  HttpRequest _request;
  HttpRequest _building;
  QByteArray _field;
  bool _inValue = false;
  qsizetype _headBytes = 0;
  bool _inHead = false;
  bool _headDone = false;
  bool _failed = false;
  bool _paused = false;
  bool _mustClose = false;  // after a request with a body: nothing further is parsed
};

}  // namespace vantrell::preview
