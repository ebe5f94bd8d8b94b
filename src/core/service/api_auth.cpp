// Version policy, sign-in family and account calls of the service client.
#include "service/api.h"

#include "util/errors.h"

using namespace Qt::StringLiterals;

namespace vantrell {

namespace {

// One call on a one-off client that is closed in every outcome.
QCoro::Task<std::optional<Json>> callOnce(std::shared_ptr<const ApiEnvironment> env, QString baseUrl,
                                          std::chrono::milliseconds timeout, QByteArray method, QString path,
                                          Headers headers, std::optional<Json> body, bool retry) {
  // create() refuses a bad address by throwing here, before the try, when there is no client yet
  // that would need closing.
  auto api = VantrellApi::create(baseUrl, QString(), timeout, std::move(env));
  std::optional<Json> result;
  // The failure is parked instead of leaving the handler at once, so success and failure meet at
  // the same close() below and the caller still receives the original exception type.
  std::exception_ptr failure;
  try {
    const QUrl url = api->_uri(path);
    // The options and the task are named locals that are moved on, which keeps temporaries out of
    // the co_await expression.
    SendOptions options(std::move(body), std::nullopt, {}, retry);
    auto send = api->_send(method, url, std::move(headers), std::move(options));
    const HttpResponse response = co_await std::move(send);
    // Decoding stays inside the try because it throws ApiException for a status of 400 and above,
    // and the client has to be closed then too.
    result = VantrellApi::_decode(response);
  } catch (...) {
    failure = std::current_exception();
  }
  api->close();
  if (failure) std::rethrow_exception(failure);
  co_return result;
}

// Gives the sign-in calls their shared settings: the 20 s limit, no extra headers and, unless the
// caller passes true, a single attempt. Arguments are taken by value so that the coroutine owns
// them across its wait, whatever happens to the caller's strings.
QCoro::Task<std::optional<Json>> signInCall(std::shared_ptr<const ApiEnvironment> env, QString baseUrl,
                                            QByteArray method, QString path, std::optional<Json> body,
                                            bool retry = false) {
  auto call = callOnce(std::move(env), std::move(baseUrl), VantrellApi::kSignInTimeout, std::move(method),
                       std::move(path), Headers(), std::move(body), retry);
  co_return co_await std::move(call);
}

// Rejects both a missing value (a 204 answer) and JSON of another type. The caller supplies the
// exception, so each call keeps its own message.
Json requireObject(const std::optional<Json>& result, const FormatError& invalid) {
  if (!result || !result->is_object()) throw invalid;
  return *result;
}

}  // namespace

// Both members are required and nothing is filled in: {"access_token": "t", "user": []} throws
// because the user is an array. Further members inside "user" are kept as they came.
SignInResult SignInResult::fromJson(const std::optional<Json>& result) {
  const FormatError invalid(uiText("vantrell::ApiAuth", "Invalid sign-in response"));
  if (!result || !result->is_object()) throw invalid;
  const auto token = jsonString(*result, "access_token");
  auto user = result->find("user");
  // The comparison with end() has to come before is_object(), since the iterator may not be
  // dereferenced when "user" is absent.
  if (!token || user == result->end() || !user->is_object()) throw invalid;
  return SignInResult{*token, *user};
}

// `baseUrl` is a reference, so it is read only before the first wait, when callOnce takes its own
// copy. The same holds for the reference parameters of the sign-in calls below; keep any new use
// of them above the co_await.
QCoro::Task<UploaderVersionPolicy> VantrellApi::uploaderVersion(const QString& baseUrl,
                                                                std::shared_ptr<const ApiEnvironment> env) {
  const Headers headers{{u"Cache-Control"_s, u"no-cache"_s}};
  auto call = callOnce(std::move(env), baseUrl, kVersionTimeout, "GET", u"/api/auth/uploader-version"_s,
                       headers, std::nullopt, false);
  const std::optional<Json> result = co_await std::move(call);
  // A 204 answer has no value to look into and ends in the same FormatError as an answer without
  // the member.
  const auto minimum = result ? jsonString(*result, "minimum_version") : std::nullopt;
  if (!minimum) throw FormatError(u"Invalid uploader version policy"_s);
  // The returned value is dropped. The call stands before the co_return so that anything it throws
  // about this text reaches the caller in place of a policy.
  UploaderVersionPolicy::_parts(*minimum);
  co_return UploaderVersionPolicy{*minimum};
}

// Fails in two distinct ways: a status of 400 or above surfaces as ApiException from the decoding,
// while a successful status with the wrong shape becomes FormatError in fromJson.
QCoro::Task<SignInResult> VantrellApi::login(std::shared_ptr<const ApiEnvironment> env,
                                             const QString& baseUrl, const QString& username,
                                             const QString& password) {
  Json body = Json::object();
  body["username"] = ustr(username);
  body["password"] = ustr(password);
  auto call = signInCall(std::move(env), baseUrl, "POST", u"/api/auth/login/password"_s, std::move(body));
  const std::optional<Json> result = co_await std::move(call);
  co_return SignInResult::fromJson(result);
}

QCoro::Task<SignInResult> VantrellApi::loginPhone(std::shared_ptr<const ApiEnvironment> env,
                                                  const QString& baseUrl, const QString& phone,
                                                  const QString& code) {
  Json body = Json::object();
  body["phone"] = ustr(phone);
  body["code"] = ustr(code);
  auto call = signInCall(std::move(env), baseUrl, "POST", u"/api/auth/login"_s, std::move(body));
  const std::optional<Json> result = co_await std::move(call);
  co_return SignInResult::fromJson(result);
}

// An empty optional means the request was accepted without a usable "dev_code", not that it
// failed. The answer must still be an object, so a 204 throws.
QCoro::Task<std::optional<QString>> VantrellApi::requestOtp(std::shared_ptr<const ApiEnvironment> env,
                                                            const QString& baseUrl, const QString& phone,
                                                            const QString& purpose) {
  Json body = Json::object();
  body["phone"] = ustr(phone);
  body["purpose"] = ustr(purpose);
  auto call = signInCall(std::move(env), baseUrl, "POST", u"/api/auth/otp"_s, std::move(body));
  const std::optional<Json> result = co_await std::move(call);
  const Json answer =
      requireObject(result, FormatError(uiText("vantrell::ApiAuth", "Invalid verification code response")));
  const auto code = jsonString(answer, "dev_code");
  // {"dev_code": ""} and {} give the caller the same empty optional.
  if (code && !code->isEmpty()) co_return code;
  co_return std::nullopt;
}

QCoro::Task<SignInResult> VantrellApi::registerAccount(std::shared_ptr<const ApiEnvironment> env,
                                                       const QString& baseUrl, const QString& phone,
                                                       const QString& code, const QString& displayName,
                                                       const QString& password,
                                                       std::optional<qint64> organizationId,
                                                       std::optional<QString> organizationName) {
  Json body = Json::object();
  body["phone"] = ustr(phone);
  body["code"] = ustr(code);
  body["display_name"] = ustr(displayName);
  body["password"] = ustr(password);
  // The two organization members are independent: each is left out of the body, not sent as null,
  // when its argument is empty, and both go out when both are set.
  if (organizationId) body["organization_id"] = *organizationId;
  if (organizationName) body["organization_name"] = ustr(*organizationName);
  auto call = signInCall(std::move(env), baseUrl, "POST", u"/api/auth/register"_s, std::move(body));
  const std::optional<Json> result = co_await std::move(call);
  co_return SignInResult::fromJson(result);
}

QCoro::Task<QList<Organization>> VantrellApi::registrationOrganizations(
    std::shared_ptr<const ApiEnvironment> env, const QString& baseUrl) {
  // The one sign-in call that asks for retries; it is a GET that only reads a list.
  auto call = signInCall(std::move(env), baseUrl, "GET", u"/api/auth/organizations"_s, std::nullopt, true);
  const std::optional<Json> result = co_await std::move(call);
  const FormatError invalid(uiText("vantrell::ApiAuth", "Invalid organization list"));
  if (!result || !result->is_array()) throw invalid;
  QList<Organization> organizations;
  for (const Json& entry : *result) {
    const auto id = jsonInt(entry, "id");
    const auto name = jsonString(entry, "name");
    // One bad entry rejects the whole list: [{"id": 1, "name": "A"}, {"id": 2}] throws and does
    // not return the first organization alone. An empty array is valid and gives an empty list.
    if (!id || !name) throw invalid;
    organizations.append(Organization{*id, *name});
  }
  co_return organizations;
}

// The answer is read like that of a login, so a successful reset hands back a token and user and
// needs no separate sign-in call.
QCoro::Task<SignInResult> VantrellApi::resetPassword(std::shared_ptr<const ApiEnvironment> env,
                                                     const QString& baseUrl, const QString& phone,
                                                     const QString& code, const QString& password) {
  Json body = Json::object();
  body["phone"] = ustr(phone);
  body["code"] = ustr(code);
  body["password"] = ustr(password);
  auto call = signInCall(std::move(env), baseUrl, "POST", u"/api/auth/password/reset"_s, std::move(body));
  const std::optional<Json> result = co_await std::move(call);
  co_return SignInResult::fromJson(result);
}

QCoro::Task<Json> VantrellApi::me() {
  // Holds the client until the coroutine ends, even if the caller drops its own pointer during the
  // wait. It must be taken before the first co_await and relies on the object being owned by a
  // shared_ptr, as create() arranges.
  auto self = shared_from_this();
  // Sent once: request() would retry a GET.
  const QUrl url = _uri(u"/api/auth/me"_s);
  // Method and URL are named because _send takes both by reference and they have to last through
  // the wait.
  const QByteArray method = "GET";
  auto send = _send(method, url, _auth());
  const HttpResponse response = co_await std::move(send);
  // _decode runs first, so an error status is reported as ApiException and only a successful
  // answer is judged by its shape.
  co_return requireObject(_decode(response),
                          FormatError(uiText("vantrell::ApiAuth", "Invalid user response")));
}

QCoro::Task<Json> VantrellApi::updateProfile(const QString& displayName) {
  auto self = shared_from_this();
  Json body = Json::object();
  body["display_name"] = ustr(displayName);
  // PATCH is not among the methods request() retries, so the change is sent once.
  auto call = request("PATCH", u"/api/auth/profile"_s, RequestOptions(std::move(body)));
  const std::optional<Json> result = co_await std::move(call);
  co_return requireObject(result, FormatError(uiText("vantrell::ApiAuth", "Invalid user response")));
}

}  // namespace vantrell
