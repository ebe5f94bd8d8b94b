// Loopback preview requests: the request parser fed in arbitrary pieces, then
// Range resolution of every request it accepts. Nothing may crash, every
// accepted range must lie inside the file, and a refused connection stays refused.
#include "preview/byte_range.h"
#include "preview/http_request_parser.h"

#include <QByteArray>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

using vantrell::preview::ByteRange;
using vantrell::preview::HttpRequestParser;

[[noreturn]] void finding(const char* what) {
  std::fprintf(stderr, "preview_request: %s\n", what);
  std::abort();
}

void checkRange(const QByteArray& header, qint64 length) {
  const std::optional<ByteRange> range = vantrell::preview::resolveByteRange(header, length);
  if (!range) return;
  if (range->first < 0 || range->first > range->last || range->last >= length)
    finding("range outside the file");
  if (!header.startsWith("bytes=") || header.count('-') != 1) finding("accepted a malformed range");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // First byte: piece size for feeding; second: which file length the ranges apply to.
  const qsizetype piece = qsizetype(data[0] % 64) + 1;
  static constexpr qint64 kLengths[] = {1, 2, 1'048'576, 1'048'577, 3'700'000, 4'294'967'296LL * 1'048'576};
  const qint64 length = kLengths[data[1] % (sizeof(kLengths) / sizeof(kLengths[0]))];
  const QByteArray input(reinterpret_cast<const char*>(data + 2), qsizetype(size - 2));

  // The whole input as one range header too, so the range grammar gets direct coverage.
  checkRange(input, length);

  HttpRequestParser parser;
  bool refused = false;
  int requests = 0;
  for (qsizetype at = 0; at < input.size(); at += piece) {
    parser.append(QByteArrayView(input).sliced(at, qMin(piece, input.size() - at)));
    for (;;) {
      const HttpRequestParser::Status status = parser.next();
      if (status == HttpRequestParser::Status::NeedMore) break;
      if (status == HttpRequestParser::Status::Error) {
        refused = true;
        break;
      }
      if (refused) finding("a request after the connection was refused");
      ++requests;
      const auto& request = parser.request();
      if (request.method.isEmpty()) finding("request without a method");
      qsizetype headBytes = request.target.size();
      for (const auto& [name, value] : request.headers) {
        headBytes += name.size() + value.size();
        if (name != name.toLower()) finding("header name not lower-cased");
      }
      if (headBytes > HttpRequestParser::kMaxHeadBytes) finding("head larger than the limit accepted");
      if (const auto range = request.header("range")) checkRange(*range, length);
    }
    if (refused) break;
    if (parser.buffered() > input.size()) finding("parser holds more than it was given");
  }
  (void)requests;
  return 0;
}
