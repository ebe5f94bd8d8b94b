#pragma once

#include <QByteArray>
#include <QString>

namespace vantrell::test {

// An RSA private key as its PKCS#1 numbers (big-endian, unsigned), so tests can
// build keys of any shape: other sizes and exponents, or numbers that do not fit.
struct RsaTestKey {
  QByteArray n, e, d, p, q, dp, dq, qinv;
};

// A fresh key from OpenSSL.
RsaTestKey generateRsaKey(int bits, unsigned long exponent = 65537);

// Unencrypted PKCS#8 PEM of the numbers as they are (no consistency check),
// 64-character lines, "\n" line ends, a final newline.
QString pkcs8Pem(const RsaTestKey& key);

// RSAES-OAEP of `message` under the key's public half; SHA-256 (or SHA-1 when
// asked) for both the hash and MGF1, empty label.
QByteArray oaepWrap(const RsaTestKey& key, const QByteArray& message, bool sha1 = false);

}  // namespace vantrell::test
