/*
 * Produces random tokens and codes, and hashes and checks passwords with OpenSSL. Stored hashes
 * carry their own iteration count and salt, so verifyPassword can repeat the derivation that
 * hashPassword made from nothing but the stored string.
 */
#include "crypto_util.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>
#include <vector>

namespace vantrell::devservice {

namespace {

// Low on purpose: accounts are throw-away and tests sign in often.
constexpr int kIterations = 10000;
constexpr std::size_t kHashBytes = 32;

std::vector<unsigned char> randomBytes(std::size_t count) {
  std::vector<unsigned char> out(count);
  if (count > 0 && RAND_bytes(out.data(), static_cast<int>(count)) != 1) {
    throw std::runtime_error("random generator failed");
  }
  return out;
}

// High nibble first, two characters per byte: 0xAF becomes "af".
std::string toHex(const unsigned char* data, std::size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    out += kDigits[data[i] >> 4];
    out += kDigits[data[i] & 0x0F];
  }
  return out;
}

std::string pbkdf2Hex(std::string_view password, std::string_view salt, int iterations) {
  unsigned char out[kHashBytes];
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                        reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                        iterations, EVP_sha256(), sizeof out, out) != 1) {
    throw std::runtime_error("password hashing failed");
  }
  return toHex(out, sizeof out);
}

}  // namespace

std::string randomHex(std::size_t bytes) {
  const auto data = randomBytes(bytes);
  return toHex(data.data(), data.size());
}

std::string randomDigits(int digits) {
  std::string out;
  // One random byte per digit: byte 207 gives 207 % 10 = 7, so '7'.
  const auto data = randomBytes(static_cast<std::size_t>(digits));
  // The slight modulo bias does not matter for development codes.
  for (const unsigned char byte : data) out += static_cast<char>('0' + byte % 10);
  return out;
}

std::string hashPassword(std::string_view password) {
  // The hex text itself, 32 characters, is the salt fed to PBKDF2, not the 16 bytes behind it.
  // verifyPassword passes the same text, so decoding it on one side only would break every stored
  // hash.
  const std::string salt = randomHex(16);
  return "pbkdf2_sha256$" + std::to_string(kIterations) + "$" + salt + "$" +
         pbkdf2Hex(password, salt, kIterations);
}

bool verifyPassword(std::string_view password, std::string_view stored) {
  // Split "scheme$iterations$salt$hash".
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // "a$b" yields "a" here and leaves start at 2; the push after the loop adds the rest, "b". Empty
  // fields are kept, so a missing field cannot shift the others.
  for (std::size_t pos; (pos = stored.find('$', start)) != std::string_view::npos; start = pos + 1) {
    parts.push_back(stored.substr(start, pos - start));
  }
  parts.push_back(stored.substr(start));
  if (parts.size() != 4 || parts[0] != "pbkdf2_sha256") return false;
  int iterations = 0;
  try {
    // stoi throws for text that is no number or does not fit an int; both count as a mismatch, not
    // an error.
    iterations = std::stoi(std::string(parts[1]));
  } catch (const std::exception&) {
    return false;
  }
  if (iterations <= 0) return false;
  // Uses the stored count rather than kIterations, so older hashes still verify after that
  // constant changes.
  const std::string actual = pbkdf2Hex(password, parts[2], iterations);
  // The sizes must agree first because CRYPTO_memcmp reads that many bytes from both sides; its
  // running time does not depend on where they differ.
  return actual.size() == parts[3].size() &&
         CRYPTO_memcmp(actual.data(), parts[3].data(), actual.size()) == 0;
}

}  // namespace vantrell::devservice
