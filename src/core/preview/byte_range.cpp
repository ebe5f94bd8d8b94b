/*
 * Resolves a range header in two passes: a scan finds the one dash and rejects other characters,
 * then both digit runs become inclusive bounds. A single check at the end refuses whatever the
 * file length cannot satisfy, fallback values included.
 */
#include "preview/byte_range.h"

#include <algorithm>
#include <limits>

namespace vantrell::preview {

namespace {

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// A run of decimal digits, or nullopt when it does not fit in 63 bits.
std::optional<qint64> readNumber(QByteArrayView digits) {
  qint64 value = 0;
  for (const char c : digits) {
    const int digit = c - '0';
    // Tested before the multiplication, because signed overflow is undefined behaviour.
    if (value > (std::numeric_limits<qint64>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

std::optional<ByteRange> resolveByteRange(QByteArrayView header, qint64 length) {
  // ^bytes=(\d*)-(\d*)$, case-sensitive, one range only.
  constexpr QByteArrayView kPrefix("bytes=");
  if (!header.startsWith(kPrefix)) return std::nullopt;
  const QByteArrayView rangeSet = header.sliced(kPrefix.size());
  qsizetype dash = -1;
  for (qsizetype i = 0; i < rangeSet.size(); ++i) {
    if (isDigit(rangeSet[i])) continue;
    if (rangeSet[i] == '-' && dash < 0) {
      dash = i;
      continue;
    }
    return std::nullopt;
  }
  if (dash < 0) return std::nullopt;
  const QByteArrayView firstText = rangeSet.first(dash);
  const QByteArrayView lastText = rangeSet.sliced(dash + 1);
  if (firstText.isEmpty() && lastText.isEmpty()) return std::nullopt;

  ByteRange range;
  if (firstText.isEmpty()) {
    const qint64 suffix = readNumber(lastText).value_or(0);
    // A suffix longer than the file is clamped to the whole file: "bytes=-500" gives 500-999 for
    // 1000 bytes, but 0-199 for 200.
    range.first = std::max<qint64>(length - suffix, 0);
    range.last = length - 1;
  } else {
    range.first = readNumber(firstText).value_or(length);
    range.last = lastText.isEmpty() ? length - 1 : std::min(length - 1, readNumber(lastText).value_or(-1));
  }
  // A zero suffix lands here with first == length, and an empty file fails for every header.
  if (range.first < 0 || range.first >= length || range.last < range.first) return std::nullopt;
  return range;
}

}  // namespace vantrell::preview
