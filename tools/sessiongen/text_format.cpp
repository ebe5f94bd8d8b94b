/*
 * Turns numbers into text through std::to_chars, which ignores the locale; the template forwards
 * its arguments, so their types pick the integer, fixed or shortest form.
 */
#include "text_format.h"

#include <array>
#include <charconv>

namespace vantrell::sessiongen {

namespace {
template <typename... Args>
QByteArray format(Args... args) {
  std::array<char, 64> buffer{};
  auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), args...);
  return QByteArray(buffer.data(), result.ptr - buffer.data());
}
}  // namespace

QByteArray fixedText(double value, int decimals) {
  // Avoid "-0.000000" for tiny negative values.
  QByteArray text = format(value, std::chars_format::fixed, decimals);
  // True when only zeros and the point follow the sign: "-0.000" has 5 such characters out of 6
  // and loses its minus, "-0.010" keeps it.
  if (text.startsWith('-') && text.count('0') + text.count('.') == text.size() - 1) text.remove(0, 1);
  return text;
}

QByteArray integerText(std::int64_t value) {
  return format(value);
}

QByteArray shortestText(double value) {
  return format(value);
}

}  // namespace vantrell::sessiongen
