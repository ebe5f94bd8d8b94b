#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vantrell::devservice {

// `bytes` random bytes from OpenSSL's generator, hex encoded.
std::string randomHex(std::size_t bytes);
// A random decimal code of `digits` digits (leading zeros kept).
std::string randomDigits(int digits);

// "pbkdf2_sha256$<iterations>$<salt hex>$<hash hex>"
std::string hashPassword(std::string_view password);
bool verifyPassword(std::string_view password, std::string_view stored);

}  // namespace vantrell::devservice
