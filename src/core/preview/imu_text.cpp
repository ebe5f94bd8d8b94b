/*
 * Checks, trims and parses text in place as raw bytes. isValidUtf8 has to pass before
 * trimUnicodeSpace, whose byte comparisons are only right on well-formed input. Both number
 * functions let realShape decide the grammar first, so from_chars never gets to accept a form of
 * its own such as "inf". leadingExponent is consulted only when from_chars reports a value out of
 * range. No state is kept between calls.
 */
#include "preview/imu_text.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace vantrell::sensor_internal {
namespace {

// The top bit of each of eight bytes: a word with none of them set is all ASCII, whatever the byte
// order.
constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

bool isContinuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

bool isAsciiSpace(unsigned char byte) {
  return byte == ' ' || (byte >= '\t' && byte <= '\r');
}

// Multi-byte white space in UTF-8: U+0085, U+00A0, U+1680, U+2000..U+200A,
// U+2028, U+2029, U+202F, U+205F, U+3000 and U+FEFF.
bool isTwoByteSpace(unsigned char a, unsigned char b) {
  return a == 0xC2 && (b == 0x85 || b == 0xA0);
}

bool isThreeByteSpace(unsigned char a, unsigned char b, unsigned char c) {
  switch (a) {
    case 0xE1:
      return b == 0x9A && c == 0x80;
    case 0xE2:
      // `c <= 0x8A` needs no lower bound, because a continuation byte in valid UTF-8 is at least
      // 0x80: E2 80 80 to E2 80 8A are U+2000 to U+200A.
      return (b == 0x80 && (c <= 0x8A || c == 0xA8 || c == 0xA9 || c == 0xAF)) || (b == 0x81 && c == 0x9F);
    case 0xE3:
      return b == 0x80 && c == 0x80;
    case 0xEF:
      return b == 0xBB && c == 0xBF;
    default:
      return false;
  }
}

struct RealShape {
  bool valid = false;
  bool negative = false;
  bool hasExponent = false;
  std::size_t numberStart = 0;  // where from_chars starts (after a '+')
  int integerDigits = 0;
};

// Walks the grammar once; `valid` stays false on an early return or when anything follows the
// number. "+.5e3" gives numberStart 1, integerDigits 0 and hasExponent true, while "." and "1e"
// stay invalid.
RealShape realShape(std::string_view text) {
  RealShape shape;
  std::size_t i = 0;
  const std::size_t n = text.size();
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    shape.negative = text[i] == '-';
    // from_chars takes '-' but not '+'.
    shape.numberStart = text[i] == '+' ? 1 : 0;
    ++i;
  }
  const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  int fractionDigits = 0;
  while (i < n && isDigit(text[i])) ++i, ++shape.integerDigits;
  if (i < n && text[i] == '.') {
    ++i;
    while (i < n && isDigit(text[i])) ++i, ++fractionDigits;
  }
  // This also rejects "+-5": the second sign is no digit, so from_chars, started after the '+',
  // never gets to see "-5".
  if (shape.integerDigits + fractionDigits == 0) return shape;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    int exponentDigits = 0;
    while (i < n && isDigit(text[i])) ++i, ++exponentDigits;
    if (exponentDigits == 0) return shape;
    shape.hasExponent = true;
  }
  shape.valid = i == n;
  return shape;
}

// Decimal exponent of the leading significant digit, for telling an underflow
// from an overflow once from_chars has reported that the value is out of range.
long long leadingExponent(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  long long position = 0;  // digits before the point, counted from the first significant one
  bool significant = false;
  long long leadingFractionZeros = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    if (text[i] != '0') significant = true;
    if (significant) ++position;
  }
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      if (significant) continue;
      if (text[i] != '0') {
        significant = true;
        break;
      }
      ++leadingFractionZeros;
    }
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  }
  long long exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    const bool negative = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    // The cap keeps an exponent of any length from overflowing; the caller looks only at the sign
    // of the result.
    for (; i < text.size(); ++i)
      exponent = std::min<long long>(exponent * 10 + (text[i] - '0'), 1'000'000'000);
    if (negative) exponent = -exponent;
  }
  // "123e4" has position 3, giving 2 + 4 = 6; "0.05e3" has one leading fraction zero, giving -2 +
  // 3 = 1, since 50 is 5 times 10^1.
  return (position > 0 ? position - 1 : -(leadingFractionZeros + 1)) + exponent;
}

}  // namespace

bool isValidUtf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = p + bytes.size();
  while (p < end) {
    // Nearly all IMU text is ASCII: skip it eight bytes at a time.
    while (end - p >= 8) {
      // Copied with memcpy because `p` need not be aligned for a 64-bit read.
      std::uint64_t word;
      std::memcpy(&word, p, 8);
      // The code below then steps over any ASCII bytes before the high one singly, and the outer
      // loop comes back here after each character.
      if (word & kHighBits) break;
      p += 8;
    }
    if (p == end) break;
    const unsigned char lead = *p;
    if (lead < 0x80) {
      ++p;
      continue;
    }
    std::ptrdiff_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;   // overlong
      if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;   // overlong
      if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
    } else {
      // A continuation byte without a lead, C0 or C1 (overlong forms only), or F5 and above.
      return false;
    }
    // The length is tested first, so a sequence cut off at the end fails before p[1] is read.
    if (end - p < length || p[1] < low || p[1] > high) return false;
    for (std::ptrdiff_t k = 2; k < length; ++k) {
      if (!isContinuation(p[k])) return false;
    }
    p += length;
  }
  return true;
}

std::string_view trimUnicodeSpace(std::string_view bytes) {
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  while (!bytes.empty()) {
    if (isAsciiSpace(at(0))) {
      bytes.remove_prefix(1);
    } else if (bytes.size() >= 2 && isTwoByteSpace(at(0), at(1))) {
      bytes.remove_prefix(2);
    } else if (bytes.size() >= 3 && isThreeByteSpace(at(0), at(1), at(2))) {
      bytes.remove_prefix(3);
    } else {
      break;
    }
  }
  // Matching backwards cannot cut a longer character in two: the first byte of each multi-byte
  // space is a lead byte, which never occurs inside another valid sequence.
  while (!bytes.empty()) {
    const std::size_t n = bytes.size();
    if (isAsciiSpace(at(n - 1))) {
      bytes.remove_suffix(1);
    } else if (n >= 2 && isTwoByteSpace(at(n - 2), at(n - 1))) {
      bytes.remove_suffix(2);
    } else if (n >= 3 && isThreeByteSpace(at(n - 3), at(n - 2), at(n - 1))) {
      bytes.remove_suffix(3);
    } else {
      break;
    }
  }
  return bytes;
}

std::optional<double> parseDecimalReal(std::string_view text) {
  const RealShape shape = realShape(text);
  if (!shape.valid) return std::nullopt;
  const char* first = text.data() + shape.numberStart;
  const char* last = text.data() + text.size();
  double value = 0;
  const auto [end, error] = std::from_chars(first, last, value, std::chars_format::general);
  // from_chars reports both directions with the same error and leaves `value` unset, so the text
  // itself has to tell them apart.
  if (error == std::errc::result_out_of_range) {
    // Too large is infinite (rejected); too small rounds to zero, as it would anywhere else.
    if (leadingExponent(text) >= 0) return std::nullopt;
    // "-1e-400" has leading exponent -400 and comes out as -0.0; "1e400" has 400 and was rejected
    // above.
    return shape.negative ? -0.0 : 0.0;
  }
  if (error != std::errc() || end != last || !std::isfinite(value)) return std::nullopt;
  return value;
}

bool isFiniteDecimalReal(std::string_view text) {
  const RealShape shape = realShape(text);
  if (!shape.valid) return false;
  // Without an exponent only a number of over 308 integer digits can overflow.
  if (!shape.hasExponent && shape.integerDigits <= 300) return true;
  // Leading zeros count as integer digits, so a long zero-padded number also takes this slower
  // path and is still accepted if finite.
  return parseDecimalReal(text).has_value();
}

}  // namespace vantrell::sensor_internal
