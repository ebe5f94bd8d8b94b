#include "capture_builder.h"

#include "gcm_test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace vantrell::test {

namespace {

constexpr qsizetype kPlainBlock = 1 << 20;

}  // namespace

void writeFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
    throw std::runtime_error("cannot write " + path.toStdString());
}

QByteArray readFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + path.toStdString());
  return file.readAll();
}

QByteArray batchKeyBytes(const QByteArray& wrappedKey, const QList<BatchEntry>& entries) {
  QByteArray bytes = QByteArray("E309BKEY") + QByteArray::fromHex("0001000100000100") + wrappedKey;
  for (const BatchEntry& entry : entries) {
    bytes.append(char(entry.name.size() >> 8));
    bytes.append(char(entry.name.size() & 0xFF));
    bytes += entry.name + entry.iv;
  }
  return bytes;
}

QByteArray sealBlockFile(const QByteArray& contentKey, const QByteArray& iv, const QByteArray& plaintext) {
  QByteArray sealed;
  for (qsizetype offset = 0, index = 0; offset < plaintext.size(); offset += kPlainBlock, ++index) {
    QByteArray nonce = iv.left(8);
    for (int shift = 24; shift >= 0; shift -= 8) nonce.append(char((index >> shift) & 0xFF));
    sealed += sealAes128Gcm(contentKey, nonce, plaintext.mid(offset, kPlainBlock));
  }
  return sealed;
}

CaptureBuilder::CaptureBuilder(const QString& folder, const RsaTestKey& deviceKey)
    : _folder(folder), _deviceKey(deviceKey), _contentKey(randomBytes(16)) {
  QDir().mkpath(folder);
}

QByteArray CaptureBuilder::nextIv() {
  // Distinct first bytes keep the 8-byte prefixes unique.
  QByteArray iv = randomBytes(12);
  iv[0] = char(_entries.size());
  iv[1] = char(_entries.size() >> 8);
  return iv;
}

QByteArray CaptureBuilder::addEncrypted(const QString& name, const QByteArray& plaintext) {
  const QByteArray iv = nextIv();
  _entries.append({name.toUtf8(), iv});
  writeFile(QDir(_folder).filePath(name), sealBlockFile(_contentKey, iv, plaintext));
  return iv;
}

void CaptureBuilder::addRawEncrypted(const QString& name, const QByteArray& bytes) {
  _entries.append({name.toUtf8(), nextIv()});
  writeFile(QDir(_folder).filePath(name), bytes);
}

void CaptureBuilder::registerOnly(const QString& name) {
  _entries.append({name.toUtf8(), nextIv()});
}

void CaptureBuilder::addFile(const QString& relativePath, const QByteArray& bytes) {
  writeFile(QDir(_folder).filePath(relativePath), bytes);
}

void CaptureBuilder::writeBatchKey() {
  writeFile(QDir(_folder).filePath(u"batch.key"_s),
            batchKeyBytes(oaepWrap(_deviceKey, _contentKey), _entries));
}

}  // namespace vantrell::test
