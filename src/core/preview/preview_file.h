#pragma once

#include "decryption/block_format.h"

#include <QByteArray>
#include <QString>

#include <stdexcept>

namespace vantrell {
class NativeAesGcm;
}

namespace vantrell::preview {

// The source of a served file cannot be read at all (missing, unreadable).
class PreviewSourceError : public std::runtime_error {
 public:
  PreviewSourceError() : std::runtime_error("Source unavailable") {}
};

// One encrypted video segment of a preview (`_PreviewFile`): where it is, its IV,
// and the size and modification time it had when the preview opened. A file whose
// size or time has changed since is never decrypted again.
class PreviewFile {
 public:
  // Records the size and modification time of `path` (a regular file) and checks
  // its block layout: FormatError "加密视频长度无效".
  static PreviewFile open(const QString& path, const QByteArray& iv);

  const QString& path() const { return _path; }
  const QByteArray& iv() const { return _iv; }
  qint64 encryptedSize() const { return _layout.fileSize; }
  // Plaintext length.
  qint64 length() const { return _layout.plaintextLength; }
  qint64 blockCount() const { return _layout.blockCount; }

  // Reads and opens block `index` with `cipher`. Throws FormatError
  // "预览时源文件发生变化" (changed since opening, now and for ever after),
  // FormatError "加密视频已截断", PreviewSourceError, or the cipher's errors.
  // `sealed` is a scratch buffer for the ciphertext, reused between calls so that
  // a decryptor does not fault in a fresh megabyte for every block.
  // With `prefetched`, `sealed` already holds block `index` as readSealed() left
  // it: the source is still checked, but not read again.
  QByteArray readBlock(qint64 index, NativeAesGcm& cipher, QByteArray& sealed, bool prefetched = false);

  // Reads the sealed bytes of block `index` into `sealed` without opening them,
  // so that a decryptor can fetch the next block while the last one is being
  // sent. False (and nothing promised) when the read fails or comes up short.
  bool readSealed(qint64 index, QByteArray& sealed) const;

 private:
  QString _path;
  QByteArray _iv;
  BlockLayout _layout;
  qint64 _mtimeNs = 0;
  bool _changed = false;
};

}  // namespace vantrell::preview
