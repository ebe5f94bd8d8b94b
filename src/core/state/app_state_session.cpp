/*
 * Signs users in and out and keeps the token, the client and the user fields in step. Password
 * login, phone login, registration and password reset check their input, wrap the service request
 * in a SignInCall and hand it to _finishLogin, which checks the version, runs the request and
 * switches to the new account. _restoreSession reaches the same state from a saved token. They
 * share _sessionEpoch: a sign-in, a logout and a server change raise it, and a coroutine that
 * finds a different value after an await drops its result. An empty optional means success; a
 * UiText is the message to show.
 */
#include "state/app_state.h"
#include "support/log_categories.h"

#include "service/api_exception.h"
#include "state/phone.h"
#include "util/errors.h"

#include <QDebug>

namespace vantrell {

namespace {

const QStringList kCollectorRoles = {QStringLiteral("system_admin"), QStringLiteral("admin"),
                                     QStringLiteral("org_admin"), QStringLiteral("collector")};

// Lengths are counted in UTF-16 code units, which is what QString::size() gives.
int units(const QString& text) {
  return static_cast<int>(text.size());
}

// "organization_id" must be an integer when present; checked before anything changes.
void checkUser(const Json& user) {
  if (!user.is_object()) throw FormatError(QStringLiteral("Invalid user"));
  // An absent or null value passes; a string such as "12" throws.
  auto it = user.find("organization_id");
  if (it != user.end() && !it->is_null() && !it->is_number_integer())
    throw FormatError(QStringLiteral("Invalid user: organization_id"));
}

}  // namespace

// A sign-in that could not reach the service says so in the chosen language,
// keeping the transport's own words for whoever has to look further.
UiText AppState::timedOutText() const {
  return uiText("vantrell::AppStateSession", "Request timed out. Retry to resume.");
}

UiText AppState::unreachableText(const QString& detail) const {
  return uiText("vantrell::AppStateSession",
                "Cannot reach the service (%1). Check your connection and retry.")
      .arg(detail);
}

QCoro::Task<std::optional<UiText>> AppState::login(QString account, QString password) {
  // The password is tested and sent untrimmed, as spaces may belong to it, while an account made
  // only of spaces is refused.
  if (account.trimmed().isEmpty() || password.isEmpty())
    co_return uiText("vantrell::AppStateSession", "Enter account and password");
  const QString name = account.trimmed();
  // The lambda holds its own copy of env, so it does not reach through this when it runs later,
  // after the version check.
  auto env = _deps.api;
  // Named call and task: temporaries inside a co_await expression are not safe with GCC 12.
  SignInCall call = [env, name, password](const QString& base) {
    return VantrellApi::login(env, base, name, password);
  };
  auto task = _finishLogin(std::move(call), name);
  co_return co_await std::move(task);
}

QCoro::Task<std::optional<UiText>> AppState::loginPhone(QString phoneNumber, QString code) {
  if (phoneNumber.trimmed().isEmpty() || code.trimmed().isEmpty())
    co_return uiText("vantrell::AppStateSession", "Enter phone and code");
  const QString number = phoneNumber.trimmed();
  const QString trimmedCode = code.trimmed();
  auto env = _deps.api;
  SignInCall call = [env, number, trimmedCode](const QString& base) {
    return VantrellApi::loginPhone(env, base, number, trimmedCode);
  };
  // The number becomes the user name if the service returns neither a username nor a phone.
  auto task = _finishLogin(std::move(call), number);
  co_return co_await std::move(task);
}

QCoro::Task<std::optional<UiText>> AppState::registerAccount(QString phoneNumber, QString code,
                                                             QString displayName, QString password,
                                                             std::optional<qint64> organizationId,
                                                             std::optional<QString> organizationName) {
  const QString number = phoneNumber.trimmed();
  const QString trimmedCode = code.trimmed();
  const QString name = displayName.trimmed();
  if (number.isEmpty() || trimmedCode.isEmpty() || name.isEmpty() || password.isEmpty())
    co_return uiText("vantrell::AppStateSession", "Enter display name, phone, code, and password");
  if (units(name) > 64)
    co_return uiText("vantrell::AppStateSession", "Display name must be at most 64 characters");
  // Both limits are inclusive and count UTF-16 units, so an emoji that takes a surrogate pair
  // counts as two: three of them make 6 and pass, 37 make 74 and are refused.
  if (units(password) < 6 || units(password) > 72)
    co_return uiText("vantrell::AppStateSession", "Password must be 6–72 characters");
  std::optional<QString> orgName;
  if (organizationName) orgName = organizationName->trimmed();
  // True when one of the two is given, false for both or neither. Presence is judged on the
  // untrimmed argument, so a name of spaces passes here and is then refused by nameOk, its trimmed
  // length being 0.
  const bool exactlyOne = organizationId.has_value() != organizationName.has_value();
  const bool idOk = !organizationId || *organizationId >= 1;
  const bool nameOk = !orgName || (units(*orgName) >= 1 && units(*orgName) <= 80);
  if (!exactlyOne || !idOk || !nameOk)
    co_return uiText("vantrell::AppStateSession",
                     "Select your organization or enter a new name (1–80 characters)");

  auto env = _deps.api;
  SignInCall call = [env, number, trimmedCode, name, password, organizationId, orgName](const QString& base) {
    return VantrellApi::registerAccount(env, base, number, trimmedCode, name, password, organizationId,
                                        orgName);
  };
  auto task = _finishLogin(std::move(call), number);
  std::optional<UiText> result = co_await std::move(task);
  // The service words these in Chinese only: known ones read in the language in force.
  if (result) {
    // The match is on the whole text. A failure with other wording, and the empty result of a
    // success, fall through to the last return unchanged.
    if (*result == UiText::verbatim(QStringLiteral("所属组织不存在")))
      co_return uiText("vantrell::AppStateSession", "This organization no longer exists. Refresh the list.");
    if (*result == UiText::verbatim(QStringLiteral("组织名称已存在，请从列表选择")))
      co_return uiText("vantrell::AppStateSession",
                       "This organization already exists. Select it from the list.");
    if (*result == UiText::verbatim(QStringLiteral("手机号或组织名称已存在，请刷新后重试")))
      co_return uiText("vantrell::AppStateSession",
                       "The phone or organization name already exists. Refresh and retry.");
  }
  co_return result;
}

QCoro::Task<std::optional<UiText>> AppState::resetPassword(QString phoneNumber, QString code,
                                                           QString newPassword) {
  const QString number = phoneNumber.trimmed();
  const QString trimmedCode = code.trimmed();
  if (number.isEmpty() || trimmedCode.isEmpty() || newPassword.isEmpty())
    co_return uiText("vantrell::AppStateSession", "Enter phone, code, and new password");
  if (units(newPassword) < 6)
    co_return uiText("vantrell::AppStateSession", "Password must be at least 6 characters");
  auto env = _deps.api;
  SignInCall call = [env, number, trimmedCode, newPassword](const QString& base) {
    return VantrellApi::resetPassword(env, base, number, trimmedCode, newPassword);
  };
  // A reset ends like a login: once the service accepts the new password, the user it returns is
  // signed in.
  auto task = _finishLogin(std::move(call), number);
  co_return co_await std::move(task);
}

QCoro::Task<std::optional<UiText>> AppState::_finishLogin(SignInCall call, QString fallbackName) {
  // Raising the epoch makes this the newest attempt. An older one still waiting then sees a
  // different number and returns without touching the session.
  const int generation = ++_sessionEpoch;
  const QString baseUrl = server;
  // The weak pointer expires with the object's scheduler state. It is a local, so it can be tested
  // after an await before members are read.
  const std::weak_ptr<int> alive = _schedulerAlive;
  const UiText changed = uiText("vantrell::AppStateSession", "Service changed. Sign in again.");
  std::optional<UiText> failure;
  bool persist = false;
  try {
    // Forced, so a result cached within the last minute is not enough to sign in on.
    const bool allowed = co_await checkVersion(true);
    if (alive.expired()) co_return changed;
    // A check that got no answer says nothing about the version: no update is asked for.
    if (!allowed && versionStatus == VersionStatus::unavailable) {
      co_return uiText("vantrell::AppStateSession",
                       "Cannot reach the service. Check your connection and retry.");
    }
    if (!allowed) {
      co_return uiText("vantrell::AppStateSession", "Check the supported version and update the app");
    }
    // Tested before the request as well as after it: an attempt that was overtaken during the
    // version check does not send its credentials.
    if (_sessionEpoch != generation || server != baseUrl) co_return changed;
    const SignInResult result = co_await call(baseUrl);
    if (alive.expired()) co_return changed;
    if (_sessionEpoch != generation || server != baseUrl) co_return changed;
    // Validation and client creation can throw, so both come before the first change. A malformed
    // user leaves the previous token, queue and client in place.
    checkUser(result.user);
    auto client = VantrellApi::create(server, result.accessToken, VantrellApi::kSessionTimeout, _deps.api);
    _activateUserQueue(result.user, fallbackName);
    notice.reset();
    token = result.accessToken;
    _tokenStoreKnown = true;
    _applyUser(result.user, fallbackName);
    // Runs while api still holds the previous client; the new one is stored afterwards.
    _closeApi();
    api = std::move(client);
    signedIn = true;
    notifyListeners();
    // Saving is left until after the try block, so an error while writing preferences is not
    // reported as a failed request.
    persist = true;
  } catch (const ApiException& error) {
    // Status 408 gets the retry wording; other service errors keep their own text. The specific
    // handlers stand before the std::exception one because the first matching handler wins.
    failure = error.statusCode == 408 ? timedOutText() : errorUiText(error);
  } catch (const TransportError& error) {
    failure = unreachableText(error.text);
  } catch (const std::exception& error) {
    failure = errorUiText(error);
  }
  if (failure) co_return failure;
  if (persist) {
    try {
      // signedIn is already true here, so a failed save returns its message without undoing the
      // sign-in, and the queue is not kicked.
      co_await _persistPrefs();
    } catch (const std::exception& error) {
      co_return errorUiText(error);
    }
    kickQueue();
  }
  co_return std::nullopt;
}

void AppState::_applyUser(const Json& user, const QString& fallbackName) {
  // Throws before a field is assigned. updateProfile relies on this, as it passes the service's
  // answer straight in.
  checkUser(user);
  phone = jsonString(user, "phone").value_or(QString());
  role = jsonString(user, "role").value_or(QString());
  organizationName = jsonString(user, "organization_name").value_or(QString());
  const QString name = jsonString(user, "username").value_or(QString());
  // Reads the phone set above, so the order matters. With no username and phone "555", username
  // becomes "555"; with neither, the fallback is used. operatorName then prefers the display name
  // and otherwise repeats username.
  username = !name.isEmpty() ? name : !phone.isEmpty() ? phone : fallbackName;
  const QString display = jsonString(user, "display_name").value_or(QString());
  operatorName = !display.isEmpty() ? display : !username.isEmpty() ? username : fallbackName;
}

QCoro::Task<> AppState::_restoreSession() {
  // The epoch is read, not raised: restoring gives way to a sign-in or logout that starts
  // meanwhile.
  const int generation = _sessionEpoch;
  const QString baseUrl = server;
  const QString savedToken = token;
  const std::weak_ptr<int> alive = _schedulerAlive;

  const bool allowed = co_await checkVersion();
  // A refused or unanswered version check ends here with the token kept, so retrySession can try
  // again.
  if (alive.expired() || !allowed) co_return;

  const UiText unavailable =
      uiText("vantrell::AppStateSession",
             "Service unavailable. Your saved session is retained; retry the connection.");
  // Declared outside the try block so that the handlers can close it. This client only asks who
  // the token belongs to; a second one with the session timeout is made once the answer is
  // accepted.
  std::shared_ptr<VantrellApi> check;
  try {
    check = VantrellApi::create(baseUrl, savedToken, VantrellApi::kCheckTimeout, _deps.api);
    const Json user = co_await check->me();
    check->close();
    if (alive.expired()) co_return;
    if (_sessionEpoch != generation || server != baseUrl) co_return;
    checkUser(user);
    auto client = VantrellApi::create(server, savedToken, VantrellApi::kSessionTimeout, _deps.api);
    _activateUserQueue(user, username);
    _applyUser(user, username);
    _closeApi();
    api = std::move(client);
    signedIn = true;
    notice.reset();
  } catch (const ApiException& error) {
    if (check) check->close();
    if (alive.expired() || _sessionEpoch != generation) co_return;
    // Only these two codes mean that the token was refused, so only they clear it. Another status,
    // such as 500, keeps it for a later retry.
    if (error.statusCode == 401 || error.statusCode == 403) {
      token.clear();
      notice = uiText("vantrell::AppStateSession", "Your session has expired. Sign in again.");
    } else {
      notice = unavailable;
    }
  } catch (const std::exception& error) {
    if (check) check->close();
    qCWarning(lcSession) << "Session check failed:" << error.what();
    if (alive.expired() || _sessionEpoch != generation) co_return;
    notice = unavailable;
  }
}

QCoro::Task<> AppState::retrySession() {
  // Without a saved token there is nothing to restore, and a running transfer must not have its
  // client replaced.
  if (token.isEmpty() || hasActiveTransfers()) co_return;
  co_await _restoreSession();
  notifyListeners();
  // Saved whatever the outcome, so that a token cleared by a 401 or 403 is also cleared in the
  // stored preferences.
  co_await _persistPrefs();
  if (signedIn) kickQueue();
}

QCoro::Task<> AppState::logout() {
  if (hasActiveTransfers()) co_return;
  // Raised before the sign-out so that a sign-in, restore or profile save still in flight finds
  // its epoch outdated and cannot bring the old account back.
  ++_sessionEpoch;
  _signOutLocally();
  notifyListeners();
  co_await _persistPrefs();
}

QCoro::Task<std::optional<UiText>> AppState::updateProfile(QString displayName) {
  const QString name = displayName.trimmed();
  if (units(name) < 1 || units(name) > 64)
    co_return uiText("vantrell::AppStateSession", "Name must be 1–64 characters");
  if (!signedIn || !api) co_return uiText("vantrell::AppStateSession", "Sign in first");

  const int generation = _sessionEpoch;
  // The shared pointer keeps the client alive across the await, and comparing it with api
  // afterwards shows whether the session was replaced.
  const std::shared_ptr<VantrellApi> client = api;
  std::optional<UiText> failure;
  try {
    const Json user = co_await client->updateProfile(name);
    if (_sessionEpoch != generation || api != client) {
      co_return uiText("vantrell::AppStateSession", "Account changed. Reopen the editor.");
    }
    // The current username is the fallback, so an answer without username and phone does not blank
    // it.
    _applyUser(user, username);
    notifyListeners();
  } catch (const ApiException& error) {
    failure = error.statusCode == 404 ? uiText("vantrell::AppStateSession",
                                               "This service needs an update before profiles can be edited.")
                                      : errorUiText(error);
  } catch (const std::exception&) {
    failure = uiText("vantrell::AppStateSession", "Unable to save. Check your connection and retry.");
  }
  // A sign-out or a new sign-in while saving closes the old client: say what
  // happened rather than blaming the connection.
  if (failure && (_sessionEpoch != generation || api != client))
    co_return uiText("vantrell::AppStateSession", "Account changed. Reopen the editor.");
  if (failure) co_return failure;
  try {
    // The service and the fields already hold the new name; a failure here concerns the local
    // copy.
    co_await _persistPrefs();
  } catch (const std::exception&) {
    co_return uiText("vantrell::AppStateSession", "Unable to save. Check your connection and retry.");
  }
  co_return std::nullopt;
}

bool AppState::isCollector() const {
  // An exact, case-sensitive match: "Admin" or an empty role gives false.
  return kCollectorRoles.contains(role);
}

QString AppState::phoneDisplay() const {
  return phone.isEmpty() ? QString() : maskPhone(phone);
}

QString AppState::accountDisplay() const {
  const QString name = username.trimmed();
  // Masked even as a username, because _applyUser may have put the phone number there.
  return !name.isEmpty() ? maskPhoneLike(name) : maskPhone(phone);
}

QString AppState::signedInLabel() const {
  const QString n = maskPhoneLike(operatorName.trimmed());
  const QString a = accountDisplay();
  // Without a display name operatorName equals username, so both parts match and one is shown. If
  // masking leaves them unchanged, "Anna" and "bob" give "Anna · bob".
  if (!n.isEmpty() && !a.isEmpty() && n != a) return n + QStringLiteral(" · ") + a;
  return !a.isEmpty() ? a : n;
}

}  // namespace vantrell
