// Device private key (PEM from the service): the PEM, Base64 and DER readers and
// the key checks in front of RSA-OAEP. Every input gives a 16-byte key or the
// one unwrap error, never anything else. Each input is tried twice: as PEM text,
// and as DER bytes put into a well-formed PEM, so that mutations reach the DER
// reader directly instead of through Base64.
#include "decryption/capture_key.h"
#include "util/errors.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// The wrapped content key of the capture_batch seed valid_stereo.key, which the
// seed device.pem here unwraps: lets the fuzzer reach the RSA step with real keys.
const QByteArray& wrappedKey() {
  static const QByteArray key(
      "\x55\x0a\xef\x5e\xc2\xdd\x1d\x47\x89\x15\xd6\x97\x7d\x1a\x1f\xbb"
      "\x35\xb8\x44\x70\xc4\x0b\x79\x5e\x23\xac\xe7\xc1\xf8\xf5\xa3\xd5"
      "\x88\x47\x97\x15\x90\xa7\xbc\x71\x11\x8f\xae\xa0\x05\x9d\x62\x02"
      "\x0d\x95\xe7\x3a\xde\x55\x8f\xfb\xf0\x6b\xe6\x0e\x1b\xab\x9c\xee"
      "\x9f\xa5\x0a\x22\x82\x71\x46\x79\xa2\x3d\xaf\x47\x0f\x88\x73\x4a"
      "\x98\x6b\x80\x49\x22\xbe\x7c\x3d\x17\xf3\xb7\x26\xca\x8c\x8e\xea"
      "\xef\xea\x42\x10\xd7\xce\xd2\xfd\x5a\xb7\x87\x01\x36\x98\xbe\x85"
      "\x63\x5c\x0b\x1e\x0a\x52\x46\x7b\xdc\xab\x16\x3a\x1a\xee\x84\xa8"
      "\x6f\x3b\x2b\xda\xc8\xf4\xd5\x3e\x96\xc6\xf8\xce\x07\x4a\x89\xe2"
      "\x50\x01\x9b\x22\xcc\xc6\x13\x8d\xb3\xb6\x30\xdc\x78\x3d\xdc\xe1"
      "\x6b\xa8\xa3\x03\x8f\x0e\x03\x6f\x90\x41\x95\x1e\xb1\x0d\x5f\xef"
      "\x00\x2b\xf1\xe8\x97\xcf\xd3\x04\xb8\x16\x5f\x74\xb0\x66\x4a\x2c"
      "\xf1\x20\x71\x31\xe3\xd4\xba\x43\x61\x31\xc9\xb6\x8c\xb8\x30\xa1"
      "\x47\x62\xc7\x57\x81\x70\xb3\xa7\x4d\x46\x26\xa5\x00\x20\x65\xe0"
      "\xb7\x5e\xc3\x9e\xbd\x5f\xdc\xb9\xa5\xd6\x44\x8f\x3d\x06\x44\x34"
      "\x98\xcb\x47\x72\xf2\x8d\x31\x80\xe2\x34\xf4\xfb\x3f\x85\xe4\xd4",
      256);
  return key;
}

void unwrapOnce(const QString& pem) {
  try {
    QByteArray key = vantrell::_unwrap(wrappedKey(), pem);
    if (key.size() != 16) {
      std::fprintf(stderr, "device_key: unwrapped a key of %lld bytes\n", static_cast<long long>(key.size()));
      std::abort();
    }
  } catch (const vantrell::FormatError& error) {
    if (error.message() != QStringLiteral("Cannot unwrap the task key. Check the device and the key.")) {
      std::fprintf(stderr, "device_key: unexpected message: %s\n", error.what());
      std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The service's answer is capped at 16 KiB before it gets here.
  if (size > 16384) return 0;
  const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  unwrapOnce(QString::fromUtf8(bytes));
  unwrapOnce(QStringLiteral("-----BEGIN PRIVATE KEY-----\n") + QString::fromLatin1(bytes.toBase64()) +
             QStringLiteral("\n-----END PRIVATE KEY-----\n"));
  return 0;
}
