// batch.key reading and the unwrapping of the content key with the device key.
#include "capture_builder.h"
#include "decryption/capture_key.h"
#include "gcm_test_support.h"
#include "rsa_test_keys.h"
#include "support/run_task.h"
#include "util/errors.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace {

using namespace vantrell;
using namespace vantrell::test;
using namespace Qt::StringLiterals;

const std::string kRecordInvalid = "batch.key 文件记录无效";
const std::string kNameInvalid = "batch.key 文件名、重复记录或 IV 无效";
const std::string kUnsupported = "不支持的 batch.key 格式，仅支持 E309BKEY v1";
const std::string kUnwrapFailed = "任务密钥解封失败，请核对设备及密钥";

// The FormatError text of fn, "" when it succeeded, "<other>" for anything else.
std::string formatErrorOf(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const FormatError& e) {
    return e.message().toStdString();
  } catch (...) {
    return "<other>";
  }
  return {};
}

QByteArray iv(char first, char last = 0) {
  QByteArray bytes(12, '\x5a');
  bytes[0] = first;
  bytes[11] = last;
  return bytes;
}

class CaptureKey : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_key = new RsaTestKey(generateRsaKey(2048));
    s_otherKey = new RsaTestKey(generateRsaKey(2048));
  }
  static void TearDownTestSuite() {
    delete s_key;
    delete s_otherKey;
  }

  QString writeBatch(const QByteArray& bytes) {
    const QString path = tmp.filePath(u"batch.key"_s);
    writeFile(path, bytes);
    return path;
  }

  static inline RsaTestKey* s_key = nullptr;
  static inline RsaTestKey* s_otherKey = nullptr;
  QTemporaryDir tmp;
  const QByteArray wrapped = QByteArray(256, '\x77');
};

TEST_F(CaptureKey, ReadsWrappedKeyAndRegisterInFileOrder) {
  const CaptureBatch batch = _readBatch(writeBatch(batchKeyBytes(
      wrapped, {{"ch1_video_part1.ENC", iv(1)}, {"ch0_video_part1.enc", iv(2)}, {"\xc3\xa4.enc", iv(3)}})));
  EXPECT_EQ(batch.wrappedKey, wrapped);
  ASSERT_EQ(batch.records.size(), 3u);
  EXPECT_EQ(batch.records[0].name, u"ch1_video_part1.ENC"_s);
  EXPECT_EQ(batch.records[1].name, u"ch0_video_part1.enc"_s);
  EXPECT_EQ(batch.records[2].name, u"ä.enc"_s);
  ASSERT_NE(batch.ivFor(u"ch0_video_part1.enc"_s), nullptr);
  EXPECT_EQ(*batch.ivFor(u"ch0_video_part1.enc"_s), iv(2));
  // Lookups are exact: the export matches relative paths as stored.
  EXPECT_EQ(batch.ivFor(u"ch1_video_part1.enc"_s), nullptr);
}

TEST_F(CaptureKey, RejectsMalformedKeyFiles) {
  const QByteArray header = batchKeyBytes(wrapped, {});
  const QByteArray good = batchKeyBytes(wrapped, {{"a.enc", iv(1)}});
  QByteArray badVersion = good;
  badVersion[8] = '\x02';  // the first 8 bytes still read E309BKEY
  QList<BatchEntry> limit;
  for (int i = 0; i < 10'001; ++i) {
    QByteArray unique = iv(0);
    unique[1] = char(i >> 8);
    unique[2] = char(i);
    limit.append({QByteArray::number(i) + ".enc", unique});
  }

  struct Case {
    const char* what;
    QByteArray bytes;
    std::string message;
  };
  const QList<Case> cases{
      {"larger than 4 MiB", good + QByteArray(4'194'305 - good.size(), '\0'), "batch.key 过大"},
      {"shorter than the header", header.left(271), kUnsupported},
      {"signature differs in byte 9", badVersion, kUnsupported},
      {"no records", header, "batch.key 没有文件记录"},
      {"one byte of a length field", good + QByteArray(1, '\0'), "batch.key 被截断"},
      {"name length 0", header + QByteArray::fromHex("0000") + iv(1), kRecordInvalid},
      {"name length 201", batchKeyBytes(wrapped, {{QByteArray(197, 'a') + ".enc", iv(1)}}), kRecordInvalid},
      {"record runs past the end", good.chopped(1), kRecordInvalid},
      {"10,001 records", batchKeyBytes(wrapped, limit), kRecordInvalid},
      {"names differ in case only", batchKeyBytes(wrapped, {{"A_ch0.enc", iv(1)}, {"a_CH0.ENC", iv(2)}}),
       kNameInvalid},
      {"IVs differ in their last 4 bytes only",
       batchKeyBytes(wrapped, {{"a.enc", iv(1, 1)}, {"b.enc", iv(1, 2)}}), kNameInvalid},
      {"folder part", batchKeyBytes(wrapped, {{"x/ch0.enc", iv(1)}}), kNameInvalid},
      {"backslash", batchKeyBytes(wrapped, {{"x\\ch0.enc", iv(1)}}), kNameInvalid},
      {"colon", batchKeyBytes(wrapped, {{"c:ch0.enc", iv(1)}}), kNameInvalid},
      {"control character", batchKeyBytes(wrapped, {{"ch\x01.enc", iv(1)}}), kNameInvalid},
      {"DEL", batchKeyBytes(wrapped, {{"ch\x7f.enc", iv(1)}}), kNameInvalid},
      {"no .enc suffix", batchKeyBytes(wrapped, {{"ch0.mp4", iv(1)}}), kNameInvalid},
      {"the suffix alone", batchKeyBytes(wrapped, {{".enc", iv(1)}}), kNameInvalid},
  };
  for (const Case& c : cases) {
    const QString path = writeBatch(c.bytes);
    EXPECT_EQ(formatErrorOf([&] { _readBatch(path); }), c.message) << c.what;
  }

  // Exactly 10,000 records are fine.
  limit.removeLast();
  EXPECT_EQ(_readBatch(writeBatch(batchKeyBytes(wrapped, limit))).records.size(), 10'000u);
}

TEST_F(CaptureKey, InvalidUtf8NameFailsInTheDecoder) {
  const QString path = writeBatch(batchKeyBytes(wrapped, {{"\xff\xfe.enc", iv(1)}}));
  const std::string message = formatErrorOf([&] { _readBatch(path); });
  EXPECT_FALSE(message.empty());
  EXPECT_NE(message, "<other>");
  EXPECT_NE(message, kNameInvalid);
}

TEST_F(CaptureKey, MissingKeyFileIsAFileSystemError) {
  EXPECT_THROW(_readBatch(tmp.filePath(u"absent.key"_s)), std::filesystem::filesystem_error);
}

TEST_F(CaptureKey, EnvelopeIsTheBase64OfTheWrappedKey) {
  QByteArray key(256, '\0');
  for (int i = 0; i < 256; ++i) key[i] = char(i);
  writeBatch(batchKeyBytes(key, {{"a.enc", iv(1)}}));
  const QString envelope = envelopeBase64(tmp.path());
  EXPECT_EQ(envelope.size(), 344);
  EXPECT_EQ(QByteArray::fromBase64(envelope.toLatin1()), key);
  // The key file's checks apply.
  writeBatch(batchKeyBytes(key, {}));
  EXPECT_EQ(formatErrorOf([&] { envelopeBase64(tmp.path()); }), "batch.key 没有文件记录");
}

TEST_F(CaptureKey, UnwrapsWithThePkcs8PrivateKey) {
  const QByteArray contentKey = randomBytes(16);
  const QByteArray wrappedKey = oaepWrap(*s_key, contentKey);
  const QString pem = pkcs8Pem(*s_key);
  EXPECT_EQ(_unwrap(wrappedKey, pem), contentKey);

  // Line ends and the final newline do not matter.
  QString crlf = pem;
  crlf.replace(u"\n"_s, u"\r\n"_s);
  EXPECT_EQ(_unwrap(wrappedKey, crlf), contentKey);
  EXPECT_EQ(_unwrap(wrappedKey, pem.trimmed()), contentKey);
}

TEST_F(CaptureKey, EveryUnwrapFailureGivesTheSameMessage) {
  const QByteArray contentKey = randomBytes(16);
  const QByteArray wrappedKey = oaepWrap(*s_key, contentKey);
  const QString pem = pkcs8Pem(*s_key);

  static const RsaTestKey large = generateRsaKey(3072);
  static const RsaTestKey smallExponent = generateRsaKey(2048, 3);
  RsaTestKey foreignPrime = *s_key;
  foreignPrime.p = s_otherKey->p;  // p x q no longer equals n
  QString encrypted = pem;
  encrypted.replace(u"PRIVATE KEY"_s, u"ENCRYPTED PRIVATE KEY"_s);
  QString pkcs1 = pem;
  pkcs1.replace(u"PRIVATE KEY"_s, u"RSA PRIVATE KEY"_s);
  QString badBase64 = pem;
  badBase64.insert(40, u'*');
  const qsizetype bodyEnd = pem.indexOf(u"-----END"_s);
  const QString truncated = pem.left(bodyEnd - 80) + u"\n"_s + pem.mid(bodyEnd);

  struct Case {
    const char* what;
    QByteArray wrapped;
    QString pem;
  };
  const QList<Case> cases{
      {"leading blank line", wrappedKey, u"\n"_s + pem},
      {"leading space", wrappedKey, u" "_s + pem},
      {"encrypted PKCS#8 header", wrappedKey, encrypted},
      {"PKCS#1 header", wrappedKey, pkcs1},
      {"malformed Base64", wrappedKey, badBase64},
      {"truncated DER", wrappedKey, truncated},
      {"empty text", wrappedKey, QString()},
      {"3072-bit key", oaepWrap(large, contentKey), pkcs8Pem(large)},
      {"exponent 3", oaepWrap(smallExponent, contentKey), pkcs8Pem(smallExponent)},
      {"p x q differs from n", wrappedKey, pkcs8Pem(foreignPrime)},
      {"another device's key", wrappedKey, pkcs8Pem(*s_otherKey)},
      {"SHA-1 OAEP", oaepWrap(*s_key, contentKey, true), pem},
      {"17-byte message", oaepWrap(*s_key, randomBytes(17)), pem},
      {"wrapped key of 255 bytes", wrappedKey.left(255), pem},
      {"flipped bit in the wrapped key", flipBit(wrappedKey, 100), pem},
  };
  for (const Case& c : cases)
    EXPECT_EQ(formatErrorOf([&] { _unwrap(c.wrapped, c.pem); }), kUnwrapFailed) << c.what;
}

}  // namespace
