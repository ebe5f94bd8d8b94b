#pragma once

#include <optional>
#include <string_view>

// Byte-level text helpers for the IMU reader: it handles millions of lines and
// never turns a data line into a QString.
namespace vantrell::sensor_internal {

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or
// code points above U+10FFFF; a sequence cut off at the end is malformed).
bool isValidUtf8(std::string_view bytes);

// The bytes without leading and trailing white space: ASCII white space, the
// Unicode White_Space characters and U+FEFF. `bytes` must be valid UTF-8.
std::string_view trimUnicodeSpace(std::string_view bytes);

// A decimal real: optional sign, digits with an optional fraction (either side
// of the point may be empty, not both), optional exponent. No white space, no
// "NaN"/"Infinity". nullopt when the text is not of that form or its value is
// not finite; values too small for a double become a signed zero.
std::optional<double> parseDecimalReal(std::string_view text);

// parseDecimalReal(text).has_value(), without converting in the common case.
bool isFiniteDecimalReal(std::string_view text);

}  // namespace vantrell::sensor_internal
