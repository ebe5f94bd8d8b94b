// The decryption calls of the service client against the reference service:
// permission per account and device, the preview key, the device private key.
#include "core/service/api_test_fixture.h"
#include "decryption/capture_key.h"
#include "decryption/local_decryption.h"
#include "support/run_task.h"
#include "support/sessiongen.h"
#include "util/errors.h"

#include <QDir>
#include <QTemporaryDir>

namespace vantrell::test {
namespace {

using namespace Qt::StringLiterals;

const QString kSerial = u"VQ24T0777"_s;
const QString kPermission = u"/api/customer-decryption/app-permission"_s;
const QString kPreviewKey = u"/api/customer-decryption/app-preview-key"_s;
const QString kPrivateKey = u"/api/customer-decryption/app-private-key"_s;

class ApiDecryption : public ServiceTest {
 protected:
  static void SetUpTestSuite() {
    ServiceTest::SetUpTestSuite();
    s_tmp = new QTemporaryDir();
    s_session = new EncryptedSession(makeEncryptedSession(
        s_tmp->path(), {u"--kit"_s, u"quad"_s, u"--serial"_s, kSerial, u"--video-bytes"_s, u"1100000"_s}));
    service().registerDeviceKey(kSerial, s_session->privateKeyPem);
    service().setDecryptionPermission(u"demo"_s, kSerial, true, true);
  }
  static void TearDownTestSuite() {
    delete s_session;
    delete s_tmp;
    ServiceTest::TearDownTestSuite();
  }

  std::shared_ptr<VantrellApi> signedIn(const QString& user, const QString& password) {
    return client(std::chrono::seconds(10), service().signInToken(user, password));
  }
  std::shared_ptr<VantrellApi> demo() { return signedIn(u"demo"_s, u"demo1234"_s); }
  std::shared_ptr<VantrellApi> viewer() { return signedIn(u"viewer"_s, u"viewer1234"_s); }

  static DecryptionPermission permission(const std::shared_ptr<VantrellApi>& api, const QString& serial) {
    return runTask(api->appDecryptionPermission(serial));
  }

  static inline QTemporaryDir* s_tmp = nullptr;
  static inline EncryptedSession* s_session = nullptr;
};

TEST_F(ApiDecryption, PermissionIsPerAccountAndDevice) {
  EXPECT_EQ(permission(demo(), u"vq24t0777"_s), (DecryptionPermission{u"VQ24T0777"_s, true, true}));
  EXPECT_EQ(permission(viewer(), kSerial), (DecryptionPermission{u"VQ24T0777"_s, false, false}));
  // The seeded demo device: the demo account may, the viewer may not.
  EXPECT_TRUE(permission(demo(), u"VQ24B0042"_s).exportAllowed);
  EXPECT_FALSE(permission(viewer(), u"VQ24B0042"_s).previewAllowed);
  // An unknown device confirms no serial.
  EXPECT_EQ(permission(demo(), u"VQ00X0000"_s), (DecryptionPermission{u""_s, false, false}));
  // Only the boolean true grants anything.
  service().addFault({.method = u"POST"_s,
                      .path = kPermission,
                      .status = 200,
                      .bodyJson = R"({"sn":"VQ24B0042","preview_allowed":"true","allowed":1})"});
  EXPECT_EQ(permission(demo(), kSerial), (DecryptionPermission{u"VQ24B0042"_s, false, false}));
  // Sent once: a POST is never retried.
  const auto api = demo();
  service().resetCounters();
  service().addFault({u"POST"_s, kPermission, 503});
  EXPECT_EQ(apiErrorOf([&] { permission(api, kSerial); }).statusCode, 503);
  EXPECT_EQ(service().requestCount(u"POST"_s, kPermission), 1);
}

TEST_F(ApiDecryption, PreviewKeyIsTheUnwrappedContentKey) {
  const QString envelope = envelopeBase64(s_session->folder);
  const QString key = runTask(demo()->appPreviewTaskKey(kSerial, envelope));
  const QByteArray expected = _unwrap(QByteArray::fromBase64(envelope.toLatin1()), s_session->privateKeyPem);
  EXPECT_EQ(QByteArray::fromBase64(key.toLatin1()), expected);

  const ApiException forbidden = apiErrorOf([&] { runTask(viewer()->appPreviewTaskKey(kSerial, envelope)); });
  EXPECT_EQ(forbidden.statusCode, 403);
  EXPECT_EQ(forbidden.message, u"当前账号无此设备的预览权限"_s);
}

TEST_F(ApiDecryption, PrivateKeyAnswerFeedsTheExport) {
  const QString pem = runTask(demo()->appDecryptionPrivateKey(kSerial));
  EXPECT_EQ(pem, s_session->privateKeyPem);

  QTemporaryDir out;
  ExportProgress none;
  QString destination = out.path(), key = pem, source = s_session->folder;
  auto task =
      decryptCaptureDirectory(std::move(none), std::move(destination), std::move(key), std::move(source));
  const QString folder = runTask(std::move(task), std::chrono::seconds(60));
  EXPECT_TRUE(QFileInfo(QDir(folder).filePath(u"ch3_video_part2.mp4"_s)).isFile());

  const ApiException forbidden = apiErrorOf([&] { runTask(viewer()->appDecryptionPrivateKey(kSerial)); });
  EXPECT_EQ(forbidden.statusCode, 403);
  EXPECT_EQ(forbidden.message, u"当前账号无此设备的解密导出权限"_s);
}

TEST_F(ApiDecryption, AnswersOfTheWrongShape) {
  struct Case {
    const char* what;
    QString path;
    int status;
    std::string body;
    int expectedStatus;
    QString expectedMessage;
  };
  const QString previewInvalid = u"预览密钥响应无效"_s;
  const QString keyInvalid = u"设备私钥响应无效"_s;
  const QList<Case> cases{
      {"no algorithm", kPreviewKey, 200, R"({"key_base64":"AAAA"})", 502, previewInvalid},
      {"other algorithm", kPreviewKey, 200, R"({"algorithm":"AES-256-GCM","key_base64":"AAAA"})", 502,
       previewInvalid},
      {"key not a text", kPreviewKey, 200, R"({"algorithm":"AES-128-GCM","key_base64":7})", 502,
       previewInvalid},
      {"not an object", kPreviewKey, 200, R"(["AES-128-GCM"])", 502, previewInvalid},
      {"16,385-byte key body", kPrivateKey, 200, '"' + std::string(16'383, 'a') + '"', 200, keyInvalid},
      {"status 201", kPrivateKey, 201, R"("pem")", 201, keyInvalid},
      {"an error status decodes as usual", kPrivateKey, 404, R"({"detail":"设备不存在"})", 404,
       u"设备不存在"_s},
  };
  for (const Case& c : cases) {
    service().clearFaults();
    DevService::Fault fault;
    fault.method = u"POST"_s;
    fault.path = c.path;
    fault.status = c.status;
    fault.bodyJson = c.body;
    service().addFault(fault);
    const ApiException error = apiErrorOf([&] {
      if (c.path == kPreviewKey)
        runTask(demo()->appPreviewTaskKey(kSerial, u"AAAA"_s));
      else
        runTask(demo()->appDecryptionPrivateKey(kSerial));
    });
    EXPECT_EQ(error.statusCode, c.expectedStatus) << c.what;
    EXPECT_EQ(error.message, c.expectedMessage) << c.what;
  }

  // 16,384 bytes are still a key answer.
  service().clearFaults();
  DevService::Fault limit;
  limit.method = u"POST"_s;
  limit.path = kPrivateKey;
  limit.status = 200;
  limit.bodyJson = '"' + std::string(16'382, 'a') + '"';
  service().addFault(limit);
  EXPECT_EQ(runTask(demo()->appDecryptionPrivateKey(kSerial)).size(), 16'384);
}

}  // namespace
}  // namespace vantrell::test
