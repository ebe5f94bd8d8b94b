#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <vector>

namespace vantrell {

// One entry of the register in batch.key: an encrypted file directly inside the
// capture folder and the 12-byte IV from which its block nonces derive.
struct BatchRecord {
  QString name;  // as stored, letter case kept
  QByteArray iv;
};

// A parsed batch.key: the RSA-wrapped content key and the register of the
// batch's encrypted files, in file order.
struct CaptureBatch {
  QByteArray wrappedKey;  // 256 bytes of RSAES-OAEP ciphertext
  std::vector<BatchRecord> records;

  // The IV registered under exactly this name, or nullptr.
  const QByteArray* ivFor(const QString& name) const;

  QHash<QString, qsizetype> index;  // name -> position in records
};

inline constexpr qint64 kBatchKeyMaxBytes = 4'194'304;

// Reads and checks the batch.key file at `path`. Throws FormatError with the
// product's fixed message for every malformed file, and
// std::filesystem::filesystem_error when the file cannot be read at all.
CaptureBatch _readBatch(const QString& path);

// The same checks over bytes already in memory (the file's whole content).
CaptureBatch parseBatch(const QByteArray& bytes);

// Standard Base64 (with padding, 344 characters) of the wrapped content key in
// the folder's batch.key, read with _readBatch: the envelope that the service
// unwraps for a preview.
QString envelopeBase64(const QString& captureFolder);

// Unwraps the 16-byte content key from the 256-byte wrapped key with the device's
// RSA-2048 private key (unencrypted PKCS#8 PEM), using RSAES-OAEP with SHA-256
// and MGF1-SHA-256. Every failure is the one FormatError
// "任务密钥解封失败，请核对设备及密钥": the caller never learns which check failed.
// The caller owns the returned key and wipes it when done.
QByteArray _unwrap(const QByteArray& wrappedKey, const QString& privateKeyPem);

}  // namespace vantrell
