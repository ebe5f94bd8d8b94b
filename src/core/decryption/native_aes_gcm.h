#pragma once

#include "decryption/cipher_errors.h"
#include "decryption/in_process_aes_gcm.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <memory>

namespace vantrell {

namespace detail {
class NativeCryptoBinding;
}

// Opens AES-128-GCM blocks (ciphertext followed by a 16-byte tag, 12-byte nonce, no
// associated data) with one content key. Uses libvantrell_crypto.so when it can be
// loaded, else OpenSSL in-process; both give the same plaintext and the same errors.
//
// Errors: constructor — FormatError "Invalid AES key length" for a key that is not
// 16 bytes. decrypt, in this order — std::logic_error "Cipher closed";
// FormatError "Invalid AES-GCM block or nonce length" for a block of 16 bytes or
// less or a nonce that is not 12 bytes; CipherAuthenticationError; std::logic_error
// "macOS AES-GCM failed" for any other failure of the cipher. A failed decrypt
// leaves the cipher usable.
//
// An instance belongs to the thread that uses it and takes no locks; any number of
// instances may run on different threads at once. Not copyable or movable, so the
// key copies live in exactly one place and are wiped by close (or destruction).
class NativeAesGcm {
 public:
  // Looks for the library at defaultLibraryPath().
  explicit NativeAesGcm(const QByteArray& key);
  // Looks for the library at libraryPath instead; an empty path means "no native
  // library" (in-process only). Lets tests prove that both paths agree.
  NativeAesGcm(const QByteArray& key, const QString& libraryPath);
  ~NativeAesGcm();

  NativeAesGcm(const NativeAesGcm&) = delete;
  NativeAesGcm& operator=(const NativeAesGcm&) = delete;

  // Returns the plaintext, 16 bytes shorter than the block.
  QByteArray decrypt(const QByteArray& block, const QByteArray& nonce);
  // Wipes every key copy; later decrypts fail with "Cipher closed". Idempotent.
  void close();

  // Whether blocks go through the native library (for diagnostics and tests).
  bool usesNativeLibrary() const { return _native != nullptr; }

  // <dir of the executable>/../lib/libvantrell_crypto.so — the same bin/ + lib/
  // layout in the build tree and in an install.
  static QString defaultLibraryPath();

 private:
  std::array<unsigned char, 16> _key{};
  detail::InProcessAesGcm _fallback;
  std::unique_ptr<detail::NativeCryptoBinding> _native;
  bool _closed = false;
};

}  // namespace vantrell
