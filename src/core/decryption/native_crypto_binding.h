#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>

namespace vantrell::detail {

// The C entry point of libvantrell_crypto.so (a fixed ABI: see
// src/crypto_native/vantrell_crypto.h).
using NativeDecryptFunction = int32_t (*)(const uint8_t* key, const uint8_t* nonce, const uint8_t* input,
                                          intptr_t inputLength, uint8_t* output);
inline constexpr char kNativeDecryptSymbol[] = "vantrell_aes128_gcm_decrypt";

// Loads the library at path (once per process, thread-safe; never unloaded) and
// returns its entry point, or nullptr when the library cannot be loaded or lacks
// the symbol.
NativeDecryptFunction loadNativeDecrypt(const QString& path);

// One key bound to the native entry point. The key lives in this object's own
// buffer and is wiped when the object is destroyed.
class NativeCryptoBinding {
 public:
  // nullptr when the library at libraryPath cannot be loaded or lacks the entry
  // point; every other failure (such as running out of memory) is thrown.
  static std::unique_ptr<NativeCryptoBinding> tryOpen(const std::array<unsigned char, 16>& key,
                                                      const QString& libraryPath);

  NativeCryptoBinding(NativeDecryptFunction function, const std::array<unsigned char, 16>& key);
  ~NativeCryptoBinding();
  NativeCryptoBinding(const NativeCryptoBinding&) = delete;
  NativeCryptoBinding& operator=(const NativeCryptoBinding&) = delete;

  // block is longer than 16 bytes and nonce is 12 bytes (the caller has checked).
  QByteArray decrypt(const QByteArray& block, const QByteArray& nonce) const;

 private:
  NativeDecryptFunction _function;
  std::array<unsigned char, 16> _key{};
};

}  // namespace vantrell::detail
