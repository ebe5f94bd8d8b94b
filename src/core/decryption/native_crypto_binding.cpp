#include "decryption/native_crypto_binding.h"

#include "decryption/cipher_errors.h"
#include "util/secure_zero.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <openssl/crypto.h>

#include <dlfcn.h>

#include <mutex>
#include <stdexcept>

namespace vantrell::detail {

NativeDecryptFunction loadNativeDecrypt(const QString& path) {
  if (path.isEmpty()) return nullptr;
  // An absolute path, so that dlopen never searches the library path instead.
  const QString file = QFileInfo(path).absoluteFilePath();

  // Cipher instances are created on worker threads; the first one loads the
  // library, later ones reuse the entry point. Failures are not remembered: a
  // missing file costs one failed dlopen per cipher, and nothing else.
  static std::mutex mutex;
  static QHash<QString, NativeDecryptFunction> loaded;
  std::lock_guard lock(mutex);
  if (auto found = loaded.constFind(file); found != loaded.constEnd()) return found.value();

  void* handle = dlopen(QFile::encodeName(file).constData(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return nullptr;
  auto function = reinterpret_cast<NativeDecryptFunction>(dlsym(handle, kNativeDecryptSymbol));
  if (function == nullptr) {
    dlclose(handle);
    return nullptr;
  }
  // Kept loaded for the life of the process: the handle is deliberately not closed.
  loaded.insert(file, function);
  return function;
}

std::unique_ptr<NativeCryptoBinding> NativeCryptoBinding::tryOpen(const std::array<unsigned char, 16>& key,
                                                                  const QString& libraryPath) {
  NativeDecryptFunction function = loadNativeDecrypt(libraryPath);
  if (function == nullptr) return nullptr;
  return std::make_unique<NativeCryptoBinding>(function, key);
}

NativeCryptoBinding::NativeCryptoBinding(NativeDecryptFunction function,
                                         const std::array<unsigned char, 16>& key)
    : _function(function), _key(key) {}

NativeCryptoBinding::~NativeCryptoBinding() {
  secureZero(_key.data(), _key.size());
}

QByteArray NativeCryptoBinding::decrypt(const QByteArray& block, const QByteArray& nonce) const {
  // The library reads the caller's buffers directly and writes the plaintext
  // straight into the result: no staging copies of block or plaintext here.
  QByteArray plaintext(block.size() - 16, Qt::Uninitialized);
  const int32_t result =
      _function(_key.data(), reinterpret_cast<const uint8_t*>(nonce.constData()),
                reinterpret_cast<const uint8_t*>(block.constData()), static_cast<intptr_t>(block.size()),
                reinterpret_cast<uint8_t*>(plaintext.data()));
  if (result == 0) return plaintext;
  // The library writes nothing on failure; wipe anyway, it costs little and
  // guarantees no plaintext of a rejected block lingers in freed memory.
  secureZero(plaintext.data(), static_cast<size_t>(plaintext.size()));
  if (result == 1) throw CipherAuthenticationError();
  throw std::logic_error(kCipherFailedMessage);
}

}  // namespace vantrell::detail
