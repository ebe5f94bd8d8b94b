/*
 * Turns a byte stream into HTTP/1.x request heads using libhttp-parser. Bytes collect in a buffer,
 * and the parser's callbacks assemble a request in `_building` while `parseBuffered()` runs. The
 * end of a head pauses the parser, so the finished request can move to `_request` while later
 * bytes stay buffered; the following `next()` lifts the pause. A failure is permanent: from then
 * on `append()` drops its input and `next()` returns Error.
 */
#include "preview/http_request_parser.h"

#include <http_parser.h>

#include <cstring>

namespace vantrell::preview {

// The comparison is exact, so `name` must already be lower case. An absent header gives nullopt,
// while one present with no value gives an empty array.
std::optional<QByteArray> HttpRequest::header(QByteArrayView name) const {
  std::optional<QByteArray> value;
  for (const auto& [key, text] : headers) {
    if (key != name) continue;
    if (value)
      value->append(", ").append(text);
    else
      value = text;
  }
  return value;
}

struct HttpRequestParser::Callbacks {
  static HttpRequestParser& self(http_parser* parser) {
    return *static_cast<HttpRequestParser*>(parser->data);
  }

  static int onMessageBegin(http_parser* parser) {
    HttpRequestParser& p = self(parser);
    p._building = HttpRequest{};
    p._field.clear();
    p._inValue = false;
    p._inHead = true;
    return 0;
  }
  static int onUrl(http_parser* parser, const char* at, size_t length) {
    self(parser)._building.target.append(at, qsizetype(length));
    return 0;
  }
  static int onHeaderField(http_parser* parser, const char* at, size_t length) {
    HttpRequestParser& p = self(parser);
    // A name may arrive in pieces when the input is split, "Ho" then "st", so pieces are appended.
    // Only a name piece that follows a value starts a new header.
    if (p._inValue) {
      p._field.clear();
      p._inValue = false;
    }
    p._field.append(at, qsizetype(length));
    return 0;
  }
  static int onHeaderValue(http_parser* parser, const char* at, size_t length) {
    HttpRequestParser& p = self(parser);
    if (!p._inValue) {
      p._building.headers.append({p._field.toLower(), QByteArray()});
      p._inValue = true;
    }
    p._building.headers.last().second.append(at, qsizetype(length));
    return 0;
  }
  static int onHeadersComplete(http_parser* parser) {
    HttpRequestParser& p = self(parser);
    HttpRequest& request = p._building;
    request.method = http_method_str(static_cast<http_method>(parser->method));
    request.keepAlive = http_should_keep_alive(parser) != 0;
    // The library sets content_length to ULLONG_MAX when no length was given, so that value must
    // not count as a body.
    request.hasBody =
        (parser->flags & F_CHUNKED) || (parser->content_length > 0 && parser->content_length != ULLONG_MAX);
    // A target that cannot be parsed is no error here; it just leaves `path` empty. "/3?x=1" gives
    // "/3".
    http_parser_url url;
    http_parser_url_init(&url);
    if (http_parser_parse_url(request.target.constData(), size_t(request.target.size()),
                              parser->method == HTTP_CONNECT, &url) == 0 &&
        (url.field_set & (1 << UF_PATH)))
      request.path = request.target.mid(url.field_data[UF_PATH].off, url.field_data[UF_PATH].len);
    p._inHead = false;
    p._headDone = true;
    http_parser_pause(parser, 1);
    return 0;
  }
  static int onMessageComplete(http_parser*) { return 0; }

  static const http_parser_settings& settings() {
    static const http_parser_settings value = [] {
      http_parser_settings s;
      http_parser_settings_init(&s);
      s.on_message_begin = &onMessageBegin;
      s.on_url = &onUrl;
      s.on_header_field = &onHeaderField;
      s.on_header_value = &onHeaderValue;
      s.on_headers_complete = &onHeadersComplete;
      s.on_message_complete = &onMessageComplete;
      return s;
    }();
    return value;
  }
};

HttpRequestParser::HttpRequestParser() : _parser(std::make_unique<http_parser>()) {
  http_parser_init(_parser.get(), HTTP_REQUEST);
  // The static callbacks find their object through this pointer, so the object must keep its
  // address.
  _parser->data = this;
}

HttpRequestParser::~HttpRequestParser() = default;

void HttpRequestParser::append(QByteArrayView bytes) {
  if (!_failed) _buffer.append(bytes);
}

HttpRequestParser::Status HttpRequestParser::next() {
  if (_failed) return Status::Error;
  if (_paused) {
    // Also covers a request without keep-alive: it is delivered as Ready, and the next call ends
    // in Error.
    _paused = false;
    // We never read bodies: a request with one ends the connection after its answer.
    if (_mustClose) {
      _failed = true;
      return Status::Error;
    }
    http_parser_pause(_parser.get(), 0);
  }
  return parseBuffered();
}

HttpRequestParser::Status HttpRequestParser::parseBuffered() {
  while (!_buffer.isEmpty()) {
    _headDone = false;
    // Taken before the callbacks change `_inHead`. A head that begins and ends within one call
    // shows false both before and after, and only `_headDone` reveals it. A head arriving as 10000
    // and then 7000 bytes adds up to 17000, over the limit of 16384.
    const bool wasInHead = _inHead;
    const size_t consumed = http_parser_execute(_parser.get(), &Callbacks::settings(), _buffer.constData(),
                                                size_t(_buffer.size()));
    // Bytes of the head so far: whatever was consumed while it was open.
    if (wasInHead || _inHead || _headDone) _headBytes += qsizetype(consumed);
    const http_errno error = HTTP_PARSER_ERRNO(_parser.get());
    _buffer.remove(0, qsizetype(consumed));
    if (_headDone) {
      const bool tooLarge = _headBytes > kMaxHeadBytes;
      _headBytes = 0;
      // The pause set by onHeadersComplete is the expected outcome here; any other code means that
      // parsing failed.
      if (tooLarge || error != HPE_PAUSED) {
        _failed = true;
        return Status::Error;
      }
      // Overwrites the previous request, so references obtained from `request()` see new contents
      // after the next Ready.
      _request = std::move(_building);
      _building = HttpRequest{};
      _paused = true;
      _mustClose = _request.hasBody || !_request.keepAlive;
      return Status::Ready;
    }
    if (error != HPE_OK || _headBytes > kMaxHeadBytes) {
      _failed = true;
      return Status::Error;
    }
    if (!_inHead) _headBytes = 0;
  }
  if (_headBytes > kMaxHeadBytes) {
    _failed = true;
    return Status::Error;
  }
  return Status::NeedMore;
}

}  // namespace vantrell::preview
