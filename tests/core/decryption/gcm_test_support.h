#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace vantrell::test {

// Cryptographically random bytes (test keys, nonces and plaintexts).
QByteArray randomBytes(qsizetype size);

// AES-128-GCM with OpenSSL: ciphertext followed by the 16-byte tag, no associated data.
QByteArray sealAes128Gcm(const QByteArray& key, const QByteArray& nonce, const QByteArray& plaintext);

// The same block with one bit inverted.
QByteArray flipBit(QByteArray block, qsizetype bit);

// libvantrell_crypto.so as built beside the tests (bin/ and lib/ side by side).
QString builtCryptoLibraryPath();

// A real shared library that lacks the entry point (OpenSSL's libcrypto).
QString libraryWithoutEntryPoint();

// Names of the symbols that an ELF shared library defines and exports.
QStringList exportedSymbols(const QString& libraryPath);

}  // namespace vantrell::test
