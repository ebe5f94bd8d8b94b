#pragma once

#include "rsa_test_keys.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace vantrell::test {

// batch.key bytes: the signature, a 256-byte wrapped key and the records.
struct BatchEntry {
  QByteArray name;  // raw bytes, so that tests can store invalid UTF-8
  QByteArray iv;
};
QByteArray batchKeyBytes(const QByteArray& wrappedKey, const QList<BatchEntry>& entries);

// Seals plaintext into the ".enc" block layout: 1 MiB blocks, nonce = IV bytes
// 0..7 + big-endian block index.
QByteArray sealBlockFile(const QByteArray& contentKey, const QByteArray& iv, const QByteArray& plaintext);

// Writes a small encrypted capture folder by hand, so that tests control every
// byte: its files, the register and the key that wraps the content key.
class CaptureBuilder {
 public:
  CaptureBuilder(const QString& folder, const RsaTestKey& deviceKey);

  const QString& folder() const { return _folder; }
  const QByteArray& contentKey() const { return _contentKey; }

  // A registered ".enc" file sealed from plaintext; returns its IV.
  QByteArray addEncrypted(const QString& name, const QByteArray& plaintext);
  // A registered name with these exact file bytes (or no file at all).
  void addRawEncrypted(const QString& name, const QByteArray& bytes);
  void registerOnly(const QString& name);
  // Any file, unregistered (relative path; folders are created).
  void addFile(const QString& relativePath, const QByteArray& bytes);

  // Writes batch.key from everything registered so far.
  void writeBatchKey();

 private:
  QByteArray nextIv();

  QString _folder;
  RsaTestKey _deviceKey;
  QByteArray _contentKey;
  QList<BatchEntry> _entries;
};

void writeFile(const QString& path, const QByteArray& bytes);
QByteArray readFile(const QString& path);

}  // namespace vantrell::test
