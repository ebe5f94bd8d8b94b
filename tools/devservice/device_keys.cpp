/*
 * Recovers a 16-byte content key from a Base64 envelope with a device's RSA private key. The
 * envelope is decoded and its size checked before the PEM is parsed, then OpenSSL decrypts it and
 * the key is encoded as Base64 again. Both public functions load keys through readPrivateKey, so
 * they accept the same kinds of key.
 */
#include "device_keys.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <memory>
#include <vector>

namespace vantrell::devservice {

namespace {

// Ciphertext is as long as the modulus: 2048 / 8 = 256 bytes. Change this together with the bit
// check in readPrivateKey.
constexpr std::size_t kWrappedKeyBytes = 256;
constexpr std::size_t kContentKeyBytes = 16;

struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct PkeyCtxFree {
  void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

Pkey readPrivateKey(const std::string& pem) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())),
                                                &BIO_free);
  if (!bio) return nullptr;
  // No passphrase callback: an encrypted key is refused rather than prompted for.
  static char empty[] = "";
  Pkey key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, empty));
  if (!key || !EVP_PKEY_is_a(key.get(), "RSA") || EVP_PKEY_get_bits(key.get()) != 2048) return nullptr;
  return key;
}

// Strict standard Base64 with padding.
std::optional<std::vector<unsigned char>> decodeBase64(std::string_view text) {
  if (text.empty() || text.size() % 4 != 0) return std::nullopt;
  std::vector<unsigned char> out(text.size() / 4 * 3);
  const int length = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                     static_cast<int>(text.size()));
  if (length < 0) return std::nullopt;
  // The decoder yields three bytes for every four characters and counts padding as zero bytes,
  // which are cut off here. A 256-byte envelope has 344 characters ending in two '=': 344 / 4 * 3
  // = 258, less 2 is 256.
  std::size_t padding = 0;
  if (text.back() == '=') ++padding;
  if (text.size() >= 2 && text[text.size() - 2] == '=') ++padding;
  out.resize(static_cast<std::size_t>(length) - padding);
  return out;
}

std::string encodeBase64(const unsigned char* data, std::size_t size) {
  // The extra byte takes the NUL that EVP_EncodeBlock writes; the resize drops it. 16 bytes need 4
  // * 6 + 1 = 25, leaving 24 characters.
  std::string out(4 * ((size + 2) / 3) + 1, '\0');
  const int length =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(size));
  out.resize(static_cast<std::size_t>(length));
  return out;
}

}  // namespace

bool isDevicePrivateKey(const std::string& pem) {
  return readPrivateKey(pem) != nullptr;
}

std::optional<std::string> unwrapEnvelope(const std::string& privateKeyPem, std::string_view envelopeBase64) {
  const auto wrapped = decodeBase64(envelopeBase64);
  if (!wrapped || wrapped->size() != kWrappedKeyBytes) return std::nullopt;
  const Pkey key = readPrivateKey(privateKeyPem);
  if (!key) return std::nullopt;

  std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
  // The padding mode comes first because the digest settings apply only to OAEP. Both digests are
  // named since OAEP otherwise defaults to SHA-1.
  if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_OAEP_PADDING) != 1 ||
      EVP_PKEY_CTX_set_rsa_oaep_md(ctx.get(), EVP_sha256()) != 1 ||
      EVP_PKEY_CTX_set_rsa_mgf1_md(ctx.get(), EVP_sha256()) != 1) {
    return std::nullopt;
  }
  std::vector<unsigned char> message(kWrappedKeyBytes);
  std::size_t length = message.size();
  const bool opened =
      EVP_PKEY_decrypt(ctx.get(), message.data(), &length, wrapped->data(), wrapped->size()) == 1 &&
      length == kContentKeyBytes;
  std::optional<std::string> result;
  if (opened) result = encodeBase64(message.data(), length);
  // Runs on success and failure alike, so the plain key bytes do not linger in freed memory.
  OPENSSL_cleanse(message.data(), message.size());
  return result;
}

}  // namespace vantrell::devservice
