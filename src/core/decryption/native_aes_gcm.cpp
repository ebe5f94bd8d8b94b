#include "decryption/native_aes_gcm.h"

#include "decryption/native_crypto_binding.h"
#include "util/errors.h"
#include "util/secure_zero.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <openssl/crypto.h>

#include <algorithm>

namespace vantrell {

using namespace Qt::StringLiterals;

namespace {

constexpr qsizetype kKeyLength = 16;
constexpr qsizetype kNonceLength = 12;
constexpr qsizetype kTagLength = 16;

}  // namespace

NativeAesGcm::NativeAesGcm(const QByteArray& key) : NativeAesGcm(key, defaultLibraryPath()) {}

NativeAesGcm::NativeAesGcm(const QByteArray& key, const QString& libraryPath) {
  // The library is not touched for a key it could never use.
  if (key.size() != kKeyLength) throw FormatError(u"Invalid AES key length"_s);
  std::copy_n(reinterpret_cast<const unsigned char*>(key.constData()), kKeyLength, _key.begin());
  try {
    _native = detail::NativeCryptoBinding::tryOpen(_key, libraryPath);
  } catch (...) {
    // The destructor does not run for a half-built object: wipe the key here.
    secureZero(_key.data(), _key.size());
    throw;
  }
}

NativeAesGcm::~NativeAesGcm() {
  close();
}

QByteArray NativeAesGcm::decrypt(const QByteArray& block, const QByteArray& nonce) {
  if (_closed) throw std::logic_error("Cipher closed");
  if (block.size() <= kTagLength || nonce.size() != kNonceLength) {
    throw FormatError(u"Invalid AES-GCM block or nonce length"_s);
  }
  if (_native) return _native->decrypt(block, nonce);
  return _fallback.open(_key.data(), nonce, block);
}

void NativeAesGcm::close() {
  if (_closed) return;
  _closed = true;
  _native.reset();  // wipes the binding's own key buffer
  secureZero(_key.data(), _key.size());
}

QString NativeAesGcm::defaultLibraryPath() {
  // Computed once: cipher instances are created on worker threads, and asking
  // QCoreApplication from several threads at once is not safe.
  static const QString path = [] {
    const QString binDir = QCoreApplication::instance() != nullptr
                               ? QCoreApplication::applicationDirPath()
                               : QFileInfo(u"/proc/self/exe"_s).canonicalPath();
    return QDir::cleanPath(binDir + u"/../lib/libvantrell_crypto.so"_s);
  }();
  return path;
}

}  // namespace vantrell
