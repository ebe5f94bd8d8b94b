#include "encrypted_writer.h"

#include "gen_error.h"

#include <QDir>
#include <QFile>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

using namespace Qt::StringLiterals;

namespace vantrell::sessiongen {

namespace {

constexpr qsizetype kPlainBlock = 1 << 20;
constexpr int kTagBytes = 16;
constexpr int kIvBytes = 12;
constexpr int kKeyBytes = 16;
const QString kStagingFolder = u".sessiongen-staging"_s;

QByteArray randomBytes(int count) {
  QByteArray bytes(count, Qt::Uninitialized);
  if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), count) != 1)
    throw GenError(u"the random generator failed"_s);
  return bytes;
}

struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

// Writes one ".enc" file: each full 1 MiB of plaintext becomes one sealed block
// (ciphertext + tag) with the nonce IV[0..8) + big-endian block index.
class SealingFileSink : public FileSink {
 public:
  SealingFileSink(std::unique_ptr<FileSink> out, const QByteArray& key, const QByteArray& iv, QString name)
      : _out(std::move(out)), _key(key), _iv(iv), _name(std::move(name)), _ctx(EVP_CIPHER_CTX_new()) {
    if (!_ctx) throw GenError(u"cannot create a cipher context"_s);
    _pending.reserve(kPlainBlock);
  }
  ~SealingFileSink() override { OPENSSL_cleanse(_pending.data(), size_t(_pending.size())); }

  void write(QByteArrayView bytes) override {
    while (!bytes.isEmpty()) {
      const qsizetype take = std::min(bytes.size(), kPlainBlock - _pending.size());
      _pending.append(bytes.first(take));
      bytes = bytes.sliced(take);
      if (_pending.size() == kPlainBlock) sealPending();
    }
  }

  void finish() override {
    if (!_pending.isEmpty()) sealPending();
    if (_blocks == 0) throw GenError(u"%1: an empty file cannot be sealed into blocks"_s.arg(_name));
    _out->finish();
  }

 private:
  void sealPending() {
    if (_blocks > 0xFFFFFFFFLL) throw GenError(u"%1 has too many blocks"_s.arg(_name));
    QByteArray nonce = _iv.left(8);
    for (int shift = 24; shift >= 0; shift -= 8) nonce.append(char((quint64(_blocks) >> shift) & 0xFF));
    QByteArray sealed(_pending.size() + kTagBytes, Qt::Uninitialized);
    auto* out = reinterpret_cast<unsigned char*>(sealed.data());
    int length = 0;
    int tail = 0;
    const bool ok =
        EVP_EncryptInit_ex(_ctx.get(), EVP_aes_128_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(_ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kIvBytes, nullptr) == 1 &&
        EVP_EncryptInit_ex(_ctx.get(), nullptr, nullptr,
                           reinterpret_cast<const unsigned char*>(_key.constData()),
                           reinterpret_cast<const unsigned char*>(nonce.constData())) == 1 &&
        EVP_EncryptUpdate(_ctx.get(), out, &length,
                          reinterpret_cast<const unsigned char*>(_pending.constData()),
                          int(_pending.size())) == 1 &&
        EVP_EncryptFinal_ex(_ctx.get(), out + length, &tail) == 1 &&
        EVP_CIPHER_CTX_ctrl(_ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes, out + length + tail) == 1;
    if (!ok) throw GenError(u"cannot seal a block of %1"_s.arg(_name));
    OPENSSL_cleanse(_pending.data(), size_t(_pending.size()));
    _pending.clear();
    _out->write(sealed);
    ++_blocks;
  }

  std::unique_ptr<FileSink> _out;
  const QByteArray& _key;
  QByteArray _iv;
  QString _name;
  std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> _ctx;
  QByteArray _pending;
  qint64 _blocks = 0;
};

}  // namespace

EncryptedFolderWriter::EncryptedFolderWriter(const QString& folder, const DeviceKeyPair& device)
    : _folder(folder), _plain(folder), _device(device), _contentKey(randomBytes(kKeyBytes)) {}

EncryptedFolderWriter::~EncryptedFolderWriter() {
  OPENSSL_cleanse(_contentKey.data(), size_t(_contentKey.size()));
}

bool EncryptedFolderWriter::isSealed(const QString& name) {
  return !name.startsWith(u'.') && name.endsWith(u".enc"_s, Qt::CaseInsensitive) && name.size() > 4;
}

QByteArray EncryptedFolderWriter::newIv() {
  // batch.key promises that no two files share the first 8 IV bytes, so no
  // block nonce ever repeats within the batch.
  for (;;) {
    QByteArray iv = randomBytes(kIvBytes);
    if (_ivPrefixes.contains(iv.left(8))) continue;
    _ivPrefixes.insert(iv.left(8));
    return iv;
  }
}

std::unique_ptr<FileSink> EncryptedFolderWriter::create(const QString& name) {
  if (!isSealed(name)) return _plain.create(name);
  Record record{name, newIv()};
  auto sink = std::make_unique<SealingFileSink>(_plain.create(name), _contentKey, record.iv, name);
  _records.append(record);
  return sink;
}

QString EncryptedFolderWriter::stagingPath(const QString& name) {
  if (!isSealed(name)) return _plain.stagingPath(name);
  QDir folder(_folder);
  if (!folder.mkpath(kStagingFolder))
    throw GenError(u"cannot create %1"_s.arg(folder.filePath(kStagingFolder)));
  return folder.filePath(kStagingFolder + u'/' + name.left(name.size() - 4) + u".mp4"_s);
}

void EncryptedFolderWriter::adoptStaged(const QString& name) {
  if (!isSealed(name)) {
    _plain.adoptStaged(name);
    return;
  }
  QFile staged(stagingPath(name));
  if (!staged.open(QIODevice::ReadOnly) || staged.size() == 0)
    throw GenError(u"%1 was not produced"_s.arg(staged.fileName()));
  std::unique_ptr<FileSink> sink = create(name);
  QByteArray chunk;
  while (!(chunk = staged.read(kPlainBlock)).isEmpty()) sink->write(chunk);
  if (staged.error() != QFile::NoError)
    throw GenError(u"cannot read %1: %2"_s.arg(staged.fileName(), staged.errorString()));
  sink->finish();
  staged.close();
  staged.remove();
}

void EncryptedFolderWriter::finish() {
  QDir(QDir(_folder).filePath(kStagingFolder)).removeRecursively();
  if (_records.isEmpty()) throw GenError(u"an encrypted folder needs at least one video file"_s);

  static constexpr char kSignature[16] = {'E',  '3',  '0',  '9',  'B',  'K',  'E',  'Y',
                                          0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x01, 0x00};
  QByteArray batch(kSignature, sizeof kSignature);
  batch += _device.wrap(_contentKey);
  for (const Record& record : std::as_const(_records)) {
    const QByteArray name = record.name.toUtf8();
    if (name.size() > 200) throw GenError(u"%1: the name is too long for batch.key"_s.arg(record.name));
    batch.append(char(name.size() >> 8));
    batch.append(char(name.size() & 0xFF));
    batch += name;
    batch += record.iv;
  }
  std::unique_ptr<FileSink> sink = _plain.create(u"batch.key"_s);
  sink->write(batch);
  sink->finish();
}

}  // namespace vantrell::sessiongen
