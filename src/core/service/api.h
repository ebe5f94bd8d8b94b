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

  // ---- uploads (api_uploads.cpp) ---------------------------------------

  // ---- decryption permission and keys (api_decryption.cpp) -------------

 private:
  VantrellApi(QString baseUrl, QString token, std::chrono::milliseconds timeout,
              std::shared_ptr<const ApiEnvironment> env);

  QString _baseUrl;
  QString _token;
  std::chrono::milliseconds _timeout;
  std::shared_ptr<const ApiEnvironment> _env;
  QNetworkAccessManager* _network = nullptr;  // deleted later on close
  QSet<QNetworkReply*> _inFlight;
  bool _closed = false;
};

}  // namespace vantrell
