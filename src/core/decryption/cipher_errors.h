#pragma once

#include <stdexcept>

namespace vantrell {

// The tag of a sealed block did not verify: wrong key, wrong nonce or altered data.
// Callers tell it apart from other failures by its type.
class CipherAuthenticationError : public std::runtime_error {
 public:
  CipherAuthenticationError() : std::runtime_error("AES-GCM authentication failed") {}
};

namespace detail {
// Any cipher failure other than a tag mismatch. The text is the one the product
// has always shown, whichever path (native library or in-process) failed.
inline constexpr char kCipherFailedMessage[] = "macOS AES-GCM failed";
}  // namespace detail

}  // namespace vantrell
