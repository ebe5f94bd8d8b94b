#pragma once

#include "service/api_exception.h"
#include "service/servers.h"
#include "service/version_policy.h"
#include "util/json.h"

#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace vantrell {

class BandwidthLimiter;

namespace service_internal {
class PlainHttpClient;
}

using Headers = QList<QPair<QString, QString>>;

// A complete HTTP response, read whole.
struct HttpResponse {
  int status = 0;
  QList<QPair<QByteArray, QByteArray>> headers;  // as received
  QByteArray body;

  // Case-insensitive header lookup; empty when absent.
  QByteArray header(const QByteArray& name) const;
};

// What a client needs from its surroundings; tests replace the waits and the
// service addresses.
struct ApiEnvironment {
  ServerConfig servers = ServerConfig::build();
  // Waits between attempts (back-off, Retry-After).
  std::function<QCoro::Task<>(std::chrono::milliseconds)> sleep;
  // Uniformly random 0..249 ms added to the exponential back-off.
  std::function<int()> jitterMs;

  static std::shared_ptr<const ApiEnvironment> standard();
  // Standard waits with other service addresses.
  static std::shared_ptr<ApiEnvironment> make(const ServerConfig& servers);
};

// The option structs have constructors on purpose: GCC 12 destroys an
// aggregate-initialized temporary that is passed by value to a coroutine twice
// (heap corruption). Positional brace initialization keeps working.
struct RequestOptions {
  RequestOptions() = default;
  RequestOptions(std::optional<Json> jsonBody, std::optional<QByteArray> bytes = std::nullopt,
                 Headers headers = {}, std::function<bool()> cancelled = {})
      : jsonBody(std::move(jsonBody)),
        bytes(std::move(bytes)),
        headers(std::move(headers)),
        cancelled(std::move(cancelled)) {}

  std::optional<Json> jsonBody;
  std::optional<QByteArray> bytes;
  Headers headers;
  std::function<bool()> cancelled;
};

struct SendOptions {
  SendOptions() = default;
  SendOptions(std::optional<Json> jsonBody, std::optional<QByteArray> bytes = std::nullopt,
              std::function<bool()> cancelled = {}, bool retry = false)
      : jsonBody(std::move(jsonBody)),
        bytes(std::move(bytes)),
        cancelled(std::move(cancelled)),
        retry(retry) {}

  std::optional<Json> jsonBody;
  std::optional<QByteArray> bytes;
  std::function<bool()> cancelled;
  bool retry = false;
  // Paces the body's bytes (part bodies only).
  std::shared_ptr<BandwidthLimiter> limiter;
};

// "access_token" and "user" of a sign-in answer.
struct SignInResult {
  QString accessToken;
  Json user;  // an object

  // Throws FormatError for any other shape.
  static SignInResult fromJson(const std::optional<Json>& result);
};

struct Organization {
  qint64 id = 0;
  QString name;
};

// The client of the collection service. Always held by shared_ptr (create()):
// running calls keep their client alive.
// What the account may do with one device's encrypted captures. `serial` is the
// service's spelling of the serial when it named one.
struct DecryptionPermission {
  std::optional<QString> serial;
  bool previewAllowed = false;  // "preview_allowed" is true
  bool exportAllowed = false;   // "allowed" is true
  bool operator==(const DecryptionPermission&) const = default;
};

class VantrellApi : public std::enable_shared_from_this<VantrellApi> {
 public:
  static constexpr std::chrono::milliseconds kSessionTimeout{300'000};
  static constexpr std::chrono::milliseconds kSignInTimeout{20'000};
  static constexpr std::chrono::milliseconds kCheckTimeout{8'000};
  static constexpr std::chrono::milliseconds kVersionTimeout{8'000};

  // Checks the address with clientServer (throws FormatError "quellmark_only"
  // or "invalid_server") before anything else.
  static std::shared_ptr<VantrellApi> create(
      const QString& baseUrl, const QString& token, std::chrono::milliseconds timeout,
      std::shared_ptr<const ApiEnvironment> env = ApiEnvironment::standard());
  ~VantrellApi();
  VantrellApi(const VantrellApi&) = delete;
  VantrellApi& operator=(const VantrellApi&) = delete;

  const QString& baseUrl() const { return _baseUrl; }
  const QString& token() const { return _token; }
  std::chrono::milliseconds timeout() const { return _timeout; }
  const std::shared_ptr<const ApiEnvironment>& environment() const { return _env; }

  QUrl _uri(const QString& path) const;
  Headers _auth() const;

  // Sends through _send (retrying GET, PUT and upload paths) and decodes.
  QCoro::Task<std::optional<Json>> request(const QByteArray& method, const QString& path,
                                           RequestOptions options = {});
  // The raw exchange with up to four attempts; throws ApiException (408, 499) or TransportError.
  QCoro::Task<HttpResponse> _send(const QByteArray& method, const QUrl& url, Headers headers,
                                  SendOptions options = {});
  // Nothing for 204; the JSON value, or the body text as a JSON string when it is
  // not JSON; throws ApiException for 400 and above.
  static std::optional<Json> _decode(const HttpResponse& response);
  static QString _detail(const std::optional<Json>& result, const QString& bodyText);

  // Aborts running requests (they fail with a TransportError) and releases the
  // HTTP client; later calls fail the same way.
  void close();
  bool isClosed() const { return _closed; }

  // Version policy (one-off client, 8 s, no retry).
  static QCoro::Task<UploaderVersionPolicy> uploaderVersion(
      const QString& baseUrl, std::shared_ptr<const ApiEnvironment> env = ApiEnvironment::standard());

  // Sign-in family (one-off client, 20 s each, closed in every outcome).
  static QCoro::Task<SignInResult> login(std::shared_ptr<const ApiEnvironment> env, const QString& baseUrl,
                                         const QString& username, const QString& password);
  static QCoro::Task<SignInResult> loginPhone(std::shared_ptr<const ApiEnvironment> env,
                                              const QString& baseUrl, const QString& phone,
                                              const QString& code);
  // The "dev_code" of the answer when it is a non-empty string.
  static QCoro::Task<std::optional<QString>> requestOtp(std::shared_ptr<const ApiEnvironment> env,
                                                        const QString& baseUrl, const QString& phone,
                                                        const QString& purpose);
  static QCoro::Task<SignInResult> registerAccount(std::shared_ptr<const ApiEnvironment> env,
                                                   const QString& baseUrl, const QString& phone,
                                                   const QString& code, const QString& displayName,
                                                   const QString& password,
                                                   std::optional<qint64> organizationId,
                                                   std::optional<QString> organizationName);
  static QCoro::Task<QList<Organization>> registrationOrganizations(std::shared_ptr<const ApiEnvironment> env,
                                                                    const QString& baseUrl);
  static QCoro::Task<SignInResult> resetPassword(std::shared_ptr<const ApiEnvironment> env,
                                                 const QString& baseUrl, const QString& phone,
                                                 const QString& code, const QString& password);

  // Session calls.
  QCoro::Task<Json> me();
  QCoro::Task<Json> updateProfile(const QString& displayName);

  // ---- devices and labels (api_devices.cpp) ----------------------------
  // Answers of the wrong overall shape throw FormatError; the members are read
  // by the callers (DeviceRecord, SelectableLabel, the devices page).

  // The device object for a serial. A 404 from the lookup endpoint (older
  // services) falls back to _lookupFromList.
  QCoro::Task<Json> lookupDevice(const QString& serial);
  // The first device of the device list whose trimmed serial_number equals the
  // trimmed serial (letter case counts); ApiException 400 "设备未绑定采集员" when
  // it has no collector, 400 "设备未登记" when there is none.
  QCoro::Task<Json> _lookupFromList(const QString& serial);
  // The label tree as an array of label objects, in the service's order.
  QCoro::Task<Json> labels();
  // The model catalogue: an array of objects (name, kit, client_model).
  QCoro::Task<Json> deviceNames();
  // The "devices" of the account (name, serial_number, kit, vendor, is_default);
  // an absent member gives an empty array.
  QCoro::Task<Json> myDevices();
  // Registers (binds) a device; sent once. Build the body with
  // DeviceRegistration (flows/device_registration.h). A device held by another
  // collector answers ApiException 409 whose detail DeviceTransferConflict reads.
  QCoro::Task<Json> createDevice(Json body);

  // ---- uploads (api_uploads.cpp) ---------------------------------------
  // Each returns the decoded answer (null for 204); shapes are checked by the
  // upload engine. All are retried as upload requests.
  // The create carries `idempotencyKey` (when not empty) in the standard
  // Idempotency-Key header, so a service that knows the header answers a
  // repeated create with the upload it made the first time.
  QCoro::Task<Json> createUpload(Json body, QString idempotencyKey = QString());
  // The upload's detail (GET .../detail).
  QCoro::Task<Json> session(qint64 uploadId);
  QCoro::Task<Json> initFile(qint64 uploadId, qint64 fileId);
  QCoro::Task<Json> partUrl(qint64 uploadId, qint64 fileId, qint64 part);
  // PUT of one part to a presigned storage URL with exactly `headers` (values
  // turned into text) and no bearer token; returns the ETag without quotes
  // ("" when absent). Status >= 400 raises ApiException with the body text.
  // Part bodies go out no faster than `limiter` grants.
  QCoro::Task<QString> putPresigned(QString url, Json headers, QByteArray bytes,
                                    std::function<bool()> cancelled,
                                    std::shared_ptr<BandwidthLimiter> limiter = {});
  QCoro::Task<> ackPart(qint64 uploadId, qint64 fileId, qint64 part, QString etag);
  // PUT of one part through the service; aborted with 499 once `cancelled` holds.
  QCoro::Task<> putPart(qint64 uploadId, qint64 fileId, qint64 part, QByteArray bytes,
                        std::function<bool()> cancelled, std::shared_ptr<BandwidthLimiter> limiter = {});
  // Body {"sha256": digest}, or {} without a digest.
  QCoro::Task<> completeFile(qint64 uploadId, qint64 fileId, std::optional<QString> sha256);
  QCoro::Task<> commit(qint64 uploadId, bool validateData);

  // ---- decryption permission and keys (api_decryption.cpp) -------------
  // Each a POST with {"sn": serial, ...}, sent once (no retry).
  // The permission answer ("sn", "preview_allowed", "allowed"; a flag counts only
  // when it is the boolean true). Throws FormatError when the answer is not an object.
  QCoro::Task<DecryptionPermission> appDecryptionPermission(const QString& serial);
  // The content key of a preview as Base64 text ("key_base64"). An answer without
  // "algorithm" "AES-128-GCM" or without a string "key_base64" is
  // ApiException 502 "预览密钥响应无效".
  QCoro::Task<QString> appPreviewTaskKey(const QString& serial, const QString& envelopeBase64);
  // The device's private key as PEM text (the body, not JSON). Status 400 and
  // above decode as any call; any other status than 200, or a body over 16,384
  // bytes, is ApiException(status, "设备私钥响应无效").
  QCoro::Task<QString> appDecryptionPrivateKey(const QString& serial);

 private:
  VantrellApi(QString baseUrl, QString token, std::chrono::milliseconds timeout,
              std::shared_ptr<const ApiEnvironment> env);
  // One attempt's reply; owned by the HTTP client that made it.
  QNetworkReply* startAttempt(const QByteArray& verb, const QUrl& target,
                              const QList<QPair<QByteArray, QByteArray>>& headers, const QByteArray& body,
                              bool withBody, const std::shared_ptr<BandwidthLimiter>& limiter);

  QString _baseUrl;
  QString _token;
  std::chrono::milliseconds _timeout;
  std::shared_ptr<const ApiEnvironment> _env;
  QNetworkAccessManager* _network = nullptr;            // deleted later on close; https
  service_internal::PlainHttpClient* _plain = nullptr;  // deleted later on close; http
  QSet<QNetworkReply*> _inFlight;
  bool _closed = false;
};

}  // namespace vantrell
