// Request parsing and Range resolution of the loopback preview server: pure
// functions, no sockets.
#include "preview/byte_range.h"
#include "preview/http_request_parser.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using namespace vantrell::preview;
using Status = HttpRequestParser::Status;

// Checks two pieces in isolation: the resolver that turns a Range header and a file length into an
// inclusive byte range, and the parser that turns raw bytes into request heads. Range cases run
// through one table. Parser tests append bytes, call next(), and read request() after a Ready
// before they call next() again, because the parser keeps its buffer and its state between calls.
// Tests that need a clean state therefore build a new parser.
struct RangeCase {
  const char* header;
  qint64 length;
  std::optional<ByteRange> expected;  // nullopt: 416
};

TEST(PreviewHttpRange, ResolvesOneRangeOrRefuses) {
  constexpr qint64 N = 3'000'000;
  // Both ends are inclusive, so "bytes=-100" on 3,000,000 bytes gives 2,999,900 to 2,999,999. A
  // too-large start counts as N and is out of range; a too-large end counts as -1 and falls before
  // the start. 9223372036854775807 still fits a qint64, so as an end it is merely clamped to N -
  // 1.
  const RangeCase cases[] = {
      {"bytes=0-0", N, ByteRange{0, 0}},
      {"bytes=5-", N, ByteRange{5, N - 1}},
      {"bytes=10-20", N, ByteRange{10, 20}},
      {"bytes=10-99999999", N, ByteRange{10, N - 1}},  // end clamps to the file
      {"bytes=-100", N, ByteRange{N - 100, N - 1}},
      {"bytes=-3000001", N, ByteRange{0, N - 1}},  // suffix longer than the file: all of it
      {"bytes=0-0", 1, ByteRange{0, 0}},
      {"bytes=3000000-", N, std::nullopt},  // starts at N
      {"bytes=-0", N, std::nullopt},
      {"bytes=-", N, std::nullopt},
      {"bytes=0-1,4-5", N, std::nullopt},  // two ranges
      {"bytes=5-2", N, std::nullopt},
      {"Bytes=0-1", N, std::nullopt},  // case-sensitive
      {"bytes= 0-1", N, std::nullopt},
      {"bytes=0-1 ", N, std::nullopt},
      {"bytes=0--1", N, std::nullopt},
      {"bytes=+1-2", N, std::nullopt},
      {"items=0-1", N, std::nullopt},
      {"", N, std::nullopt},
      {"bytes=\xd9\xa1-2", N, std::nullopt},  // a non-ASCII digit is no digit
      // Numbers too large to read: F counts as N, E as -1, S as 0.
      {"bytes=99999999999999999999-", N, std::nullopt},
      {"bytes=0-99999999999999999999", N, std::nullopt},
      {"bytes=-99999999999999999999", N, std::nullopt},
      {"bytes=9223372036854775807-", N, std::nullopt},
      {"bytes=0-9223372036854775807", N, ByteRange{0, N - 1}},
  };
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(c.header);
    EXPECT_EQ(resolveByteRange(QByteArrayView(c.header), c.length), c.expected);
  }
}

// Calls next() once only: when the bytes hold several requests, the later ones stay buffered for
// further next() calls.
HttpRequestParser::Status feed(HttpRequestParser& parser, const QByteArray& bytes) {
  parser.append(bytes);
  return parser.next();
}

TEST(PreviewHttpParser, ReadsARequestHeadSentInPieces) {
  const QByteArray request =
      "GET /12?x=1 HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer abc=\r\nX-A: 1\r\nx-a: 2\r\n\r\n";
  HttpRequestParser parser;
  Status status = Status::NeedMore;
  for (const char c : request) {
    // Checked before each byte goes in, so the head may become Ready on its very last byte and no
    // sooner.
    ASSERT_EQ(status, Status::NeedMore);
    status = feed(parser, QByteArray(1, c));
  }
  ASSERT_EQ(status, Status::Ready);
  const HttpRequest& head = parser.request();
  EXPECT_EQ(head.method, "GET");
  // The query "?x=1" is not part of the path.
  EXPECT_EQ(head.path, "/12");
  EXPECT_EQ(head.header("authorization"), QByteArray("Bearer abc="));
  EXPECT_EQ(head.header("x-a"), QByteArray("1, 2"));  // repeated headers joined
  EXPECT_EQ(head.header("range"), std::nullopt);
  EXPECT_TRUE(head.keepAlive);
  EXPECT_FALSE(head.hasBody);
  // A request is handed out once; with the buffer used up, the parser waits for more.
  EXPECT_EQ(parser.next(), Status::NeedMore);
}

TEST(PreviewHttpParser, HandsOutPipelinedRequestsOneAtATime) {
  HttpRequestParser parser;
  parser.append(
      "GET /1 HTTP/1.1\r\n\r\nHEAD /2 HTTP/1.1\r\n\r\nGET /3 HTTP/1.0\r\n\r\nGET /4 HTTP/1.1\r\n\r\n");
  ASSERT_EQ(parser.next(), Status::Ready);
  EXPECT_EQ(parser.request().path, "/1");
  EXPECT_GT(parser.buffered(), 0);  // the rest waits
  ASSERT_EQ(parser.next(), Status::Ready);
  EXPECT_EQ(parser.request().method, "HEAD");
  ASSERT_EQ(parser.next(), Status::Ready);
  EXPECT_EQ(parser.request().path, "/3");
  EXPECT_FALSE(parser.request().keepAlive);  // HTTP/1.0: the connection ends after it
  // The fourth request is complete in the buffer, but nothing may follow one that ends the
  // connection.
  EXPECT_EQ(parser.next(), Status::Error);
}

TEST(PreviewHttpParser, RefusesWhatItCannotServe) {
  // The padding alone fills the limit, so the request line and header name push this head over it
  // even though it ends properly.
  const QByteArray bigHeader =
      "GET /1 HTTP/1.1\r\nX-Big: " + QByteArray(HttpRequestParser::kMaxHeadBytes, 'a') + "\r\n\r\n";
  const QByteArray endless =
      "GET /1 HTTP/1.1\r\nX-Big: " + QByteArray(HttpRequestParser::kMaxHeadBytes + 10, 'a');
  const QByteArray cases[] = {
      "\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03",  // a TLS hello
      "GET\r\n\r\n",
      "BREW /1 HTTP/1.1\r\n\r\n",
      "GET /1 HTTP/1.1\r\nBad Header\r\n\r\n",
      "GET /1 HTTP/1.1\r\nContent-Length: -5\r\n\r\n",
      bigHeader,
      endless,  // never ends: refused once past the limit
  };
  for (const QByteArray& bytes : cases) {
    SCOPED_TRACE(bytes.left(40).toStdString());
    HttpRequestParser parser;
    EXPECT_EQ(feed(parser, bytes), Status::Error);
    // Even a well-formed request cannot revive a parser that has failed, since the start of the
    // next request is no longer known.
    EXPECT_EQ(feed(parser, "GET /1 HTTP/1.1\r\n\r\n"), Status::Error);  // stays refused
  }
}

TEST(PreviewHttpParser, AnswersARequestWithABodyThenStops) {
  HttpRequestParser parser;
  ASSERT_EQ(feed(parser, "POST /1 HTTP/1.1\r\nContent-Length: 4\r\n\r\nabcdGET /2 HTTP/1.1\r\n\r\n"),
            Status::Ready);
  EXPECT_EQ(parser.request().method, "POST");
  EXPECT_TRUE(parser.request().hasBody);
  EXPECT_EQ(parser.next(), Status::Error);  // the body is never read: close after answering

  HttpRequestParser chunked;
  // No Content-Length here: Transfer-Encoding alone marks the request as having a body.
  ASSERT_EQ(feed(chunked, "GET /1 HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n"), Status::Ready);
  EXPECT_TRUE(chunked.request().hasBody);
}

TEST(PreviewHttpParser, TakesAbsoluteTargetsAndMissingPaths) {
  HttpRequestParser absolute;
  // Scheme, host, port and query are all dropped, which leaves "/7".
  ASSERT_EQ(feed(absolute, "GET http://127.0.0.1:9/7?a HTTP/1.1\r\n\r\n"), Status::Ready);
  EXPECT_EQ(absolute.request().path, "/7");

  HttpRequestParser star;
  ASSERT_EQ(feed(star, "OPTIONS * HTTP/1.1\r\n\r\n"), Status::Ready);
  EXPECT_FALSE(star.request().path.startsWith('/'));  // never a served id
}

}  // namespace
