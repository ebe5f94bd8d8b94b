#pragma once

#include <QByteArray>

#include <openssl/types.h>

namespace vantrell::detail {

// AES-128-GCM with 12-byte nonces, 16-byte tags and no associated data, through
// OpenSSL in this process: what NativeAesGcm uses when the native library is
// missing. Holds the fetched algorithm only, never a key.
class InProcessAesGcm {
 public:
  InProcessAesGcm();
  ~InProcessAesGcm();
  InProcessAesGcm(const InProcessAesGcm&) = delete;
  InProcessAesGcm& operator=(const InProcessAesGcm&) = delete;

  // key: 16 bytes; nonce: 12 bytes; block: ciphertext then tag, longer than 16
  // bytes (the caller has checked the lengths). Throws CipherAuthenticationError
  // when the tag does not verify, std::logic_error "macOS AES-GCM failed" on any
  // other cipher failure (the native path's error, so both paths fail alike).
  QByteArray open(const unsigned char* key, const QByteArray& nonce, const QByteArray& block) const;

 private:
  EVP_CIPHER* _cipher = nullptr;
};

}  // namespace vantrell::detail
