#pragma once

#include <QByteArrayView>
#include <QtGlobal>

#include <optional>

namespace vantrell::preview {

// An inclusive byte range of a served file.
struct ByteRange {
  qint64 first = 0;
  qint64 last = -1;

  qint64 length() const { return last - first + 1; }
  bool operator==(const ByteRange&) const = default;
};

// The range to serve from a file of `length` bytes for a "range" header value,
// or nullopt when the header is malformed or unsatisfiable (answered with 416).
// Only one "bytes=F-E", "bytes=F-" or "bytes=-S" range is accepted; numbers too
// large to read count as `length` for F, -1 for E and 0 for S.
std::optional<ByteRange> resolveByteRange(QByteArrayView header, qint64 length);

// The whole file: 0 to length - 1.
inline ByteRange wholeFile(qint64 length) {
  return ByteRange{0, length - 1};
}

}  // namespace vantrell::preview
