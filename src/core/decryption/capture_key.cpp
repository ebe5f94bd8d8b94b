/*
 * Reads batch.key into a CaptureBatch and hands its wrapped key on, either as Base64 text or to
 * the RSA unwrapping. The bytes go from readKeyFile, which bounds their number, to parseBatch,
 * which checks the signature, cuts out the wrapped key and then walks the variable-length records
 * up to the last byte. One bad record rejects the whole file, so callers get a complete register
 * or an exception. I/O errors surface as filesystem_error, bad content as FormatError.
 */
#include "decryption/capture_key.h"

#include "decryption/rsa_unwrap.h"
#include "util/errors.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QStringDecoder>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

using namespace Qt::StringLiterals;

namespace vantrell {

namespace {

constexpr char kSignature[16] = {'E',  '3',  '0',  '9',  'B',  'K',  'E',  'Y',
                                 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x01, 0x00};
constexpr qsizetype kSignatureSize = 16;
constexpr qsizetype kWrappedKeySize = 256;
constexpr qsizetype kHeaderSize = kSignatureSize + kWrappedKeySize;
constexpr int kMaxNameLength = 200;
constexpr qsizetype kMaxRecords = 10'000;
constexpr qsizetype kIvLength = 12;

[[noreturn]] void fail(const UiText& message) {
  throw FormatError(message);
}

[[noreturn]] void failFileSystem(const char* what, const QString& path, int error) {
  throw std::filesystem::filesystem_error(what, std::filesystem::path(QFile::encodeName(path).toStdString()),
                                          std::error_code(error, std::generic_category()));
}

// The whole file, or FormatError "batch.key 过大" when it is larger than any key
// file may be (also when it grows past the limit while being read).
QByteArray readKeyFile(const QString& path) {
  const QByteArray native = QFile::encodeName(path);
  const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) failFileSystem("cannot open batch.key", path, errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};

  struct stat info {};
  if (::fstat(fd, &info) != 0) failFileSystem("cannot read batch.key", path, errno);
  if (info.st_size > kBatchKeyMaxBytes) fail(uiText("vantrell::CaptureKey", "batch.key is too large"));

  // One byte over the limit, so that a file that grew after fstat fills the extra byte and is told
  // apart from one of exactly the maximum size.
  QByteArray bytes(kBatchKeyMaxBytes + 1, Qt::Uninitialized);
  qsizetype used = 0;
  while (used < bytes.size()) {
    const ssize_t got = ::read(fd, bytes.data() + used, size_t(bytes.size() - used));
    if (got < 0) {
      if (errno == EINTR) continue;
      failFileSystem("cannot read batch.key", path, errno);
    }
    if (got == 0) break;
    used += got;
  }
  if (used > kBatchKeyMaxBytes) fail(uiText("vantrell::CaptureKey", "batch.key is too large"));
  bytes.truncate(used);
  return bytes;
}

// Accepts a bare file name: no separators, colon or control characters, and something before the
// ".enc", so "a.enc" passes and ".enc" does not.
bool nameAllowed(const QString& name) {
  if (name.size() <= 4 || !name.toLower().endsWith(u".enc"_s)) return false;
  for (const QChar c : name) {
    const char16_t u = c.unicode();
    if (u == u'/' || u == u'\\' || u == u':' || u < 0x20 || u == 0x7F) return false;
  }
  return true;
}

}  // namespace

// The pointer goes into records, so it lasts only while the batch lives and records is not
// changed. Lookup is case-sensitive, although parseBatch refuses names that differ only in case.
const QByteArray* CaptureBatch::ivFor(const QString& name) const {
  const auto found = index.constFind(name);
  return found == index.constEnd() ? nullptr : &records[size_t(found.value())].iv;
}

CaptureBatch parseBatch(const QByteArray& bytes) {
  if (bytes.size() > kBatchKeyMaxBytes) fail(uiText("vantrell::CaptureKey", "batch.key is too large"));
  // The size is tested first: first() needs at least kSignatureSize bytes, and mid() below would
  // return a short key without complaint.
  if (bytes.size() < kHeaderSize ||
      QByteArrayView(bytes).first(kSignatureSize) != QByteArrayView(kSignature, kSignatureSize)) {
    fail(uiText("vantrell::CaptureKey", "Unsupported batch.key format; only E309BKEY v1 is supported"));
  }

  CaptureBatch batch;
  batch.wrappedKey = bytes.mid(kSignatureSize, kWrappedKeySize);
  QSet<QString> lowerNames;
  QSet<QByteArray> ivPrefixes;
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
  qsizetype offset = kHeaderSize;
  while (offset < bytes.size()) {
    if (bytes.size() - offset < 2) fail(uiText("vantrell::CaptureKey", "batch.key is truncated"));
    // Big-endian byte count of the name, not its characters: 00 0C means 12 bytes, which makes a
    // record of 2 + 12 + 12 = 26 bytes.
    const int nameLength = (data[offset] << 8) | data[offset + 1];
    if (nameLength == 0 || nameLength > kMaxNameLength)
      fail(uiText("vantrell::CaptureKey", "Invalid file record in batch.key"));
    const qsizetype recordEnd = offset + 2 + nameLength + kIvLength;
    // Must precede the slicing below, which relies on the whole record lying inside the buffer.
    if (recordEnd > bytes.size() || qsizetype(batch.records.size()) >= kMaxRecords)
      fail(uiText("vantrell::CaptureKey", "Invalid file record in batch.key"));

    // Strict: a byte order mark is kept as a character, invalid sequences fail.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    const QString name = decoder.decode(QByteArrayView(bytes).sliced(offset + 2, nameLength));
    // decode() is lazy: the conversion to QString above does the work, so the error state means
    // something only from here on.
    if (decoder.hasError()) throw FormatError(u"Invalid UTF-8 byte sequence in batch.key"_s);
    QByteArray iv = bytes.mid(offset + 2 + nameLength, kIvLength);

    const QString lower = name.toLower();
    const QByteArray prefix = iv.left(8);
    // blockNonce keeps just the first 8 IV bytes, so two files sharing them would repeat nonces
    // under one content key, which breaks AES-GCM.
    if (!nameAllowed(name) || lowerNames.contains(lower) || ivPrefixes.contains(prefix))
      fail(uiText("vantrell::CaptureKey", "Invalid file name, duplicate record or IV in batch.key"));
    lowerNames.insert(lower);
    ivPrefixes.insert(prefix);
    batch.index.insert(name, qsizetype(batch.records.size()));
    batch.records.push_back(BatchRecord{name, std::move(iv)});
    offset = recordEnd;
  }
  if (batch.records.empty()) fail(uiText("vantrell::CaptureKey", "batch.key has no file records"));
  return batch;
}

CaptureBatch _readBatch(const QString& path) {
  return parseBatch(readKeyFile(path));
}

QString envelopeBase64(const QString& captureFolder) {
  const CaptureBatch batch = _readBatch(QDir(captureFolder).filePath(u"batch.key"_s));
  return QString::fromLatin1(batch.wrappedKey.toBase64());
}

QByteArray _unwrap(const QByteArray& wrappedKey, const QString& privateKeyPem) {
  return detail::unwrapContentKey(wrappedKey, privateKeyPem);
}

}  // namespace vantrell
