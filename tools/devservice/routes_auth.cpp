/*
 * Signs users in by password or one-time code, registers accounts, resets passwords and serves the
 * signed-in user's profile. Handlers validate the body first, then take a connection from ctx.db
 * and check the database; failures leave as HttpError with the status to answer. Codes are tied to
 * a phone and a purpose: requestCode creates one, and login, registration and reset each check it
 * before consuming it. Registration and reset do their writes in a transaction that is committed
 * before the answer is set.
 */
#include "routes.h"

#include "accounts.h"
#include "crypto_util.h"
#include "http_util.h"
#include "service.h"

#include <regex>

namespace vantrell::devservice {

namespace {

const std::string kCodeInvalid = "验证码错误或已过期";
const std::string kPhoneNotRegistered = "该手机号未注册";

// Phones are kept without spaces, hyphens and parentheses; "+" and 6 to 20 digits remain.
std::string normalizedPhone(const std::string& raw) {
  std::string phone;
  for (const char c : trimmed(raw)) {
    if (c != ' ' && c != '-' && c != '(' && c != ')') phone += c;
  }
  // The whole remaining text must match, so letters or a second plus sign fail. "+1 (555)
  // 010-0000" becomes "+15550100000" and passes with 11 digits. The plus is kept, so the same
  // digits with and without it are different phones.
  static const std::regex kPattern(R"(\+?[0-9]{6,20})");
  if (!std::regex_match(phone, kPattern)) throw HttpError(400, std::string("手机号格式不正确"));
  return phone;
}

// Checks without consuming: callers call consumeCode themselves once the code has passed. A wrong
// code and an expired one get the same message.
void checkCode(Connection& conn, const std::string& phone, const std::string& purpose,
               const std::string& code) {
  if (!codeMatches(conn, phone, purpose, trimmed(code))) throw HttpError(400, kCodeInvalid);
}

// Both bounds are inclusive and count UTF-16 units, not bytes or visible characters: three emoji
// outside the basic plane count as 6 and pass.
void checkPassword(const std::string& password, const char* message) {
  const std::size_t length = utf16Length(password);
  if (length < 6 || length > 72) throw HttpError(400, std::string(message));
}

void passwordLogin(ServiceContext& ctx, const httplib::Request& req, httplib::Response& res) {
  const Json body = parseJsonObject(req);
  const std::string login = trimmed(requireString(body, "username"));
  const std::string password = requireString(body, "password");
  Connection conn = ctx.db.lock();
  std::optional<User> user = findUserByLogin(conn, login);
  if (!user) {
    // The phone may have been typed with spaces or hyphens.
    try {
      // normalizedPhone throws for a login that is not a phone, such as a mistyped username. That
      // error is swallowed so the request ends in the 401 below instead of a 400 about phone
      // format.
      user = findUserByPhone(conn, normalizedPhone(login));
    } catch (const HttpError&) {
    }
  }
  // An unknown login, an account without a password hash and a wrong password all end in the same
  // 401, so the answer does not tell which it was.
  const std::optional<std::string> hash = user ? passwordHashOf(conn, user->id) : std::nullopt;
  if (!hash || !verifyPassword(password, *hash)) throw HttpError(401, std::string("账号或密码错误"));
  sendJson(res, signInResult(conn, *user));
}

void requestCode(ServiceContext& ctx, const httplib::Request& req, httplib::Response& res) {
  const Json body = parseJsonObject(req);
  // The code is stored under the normalized phone, the same form the later handlers look up, so
  // spaces or hyphens may differ between the two requests.
  const std::string phone = normalizedPhone(requireString(body, "phone"));
  const std::string purpose = requireString(body, "purpose");
  // These texts must stay equal to the purposes passed to checkCode and consumeCode; a code
  // requested for "login" is not looked up for "reset".
  if (purpose != "login" && purpose != "register" && purpose != "reset") {
    throw HttpError(400, std::string("验证码用途无效"));
  }
  // No SMS leaves this service: the code comes back in the answer instead.
  Connection conn = ctx.db.lock();
  sendJson(res, Json{{"sent", true}, {"dev_code", createCode(conn, phone, purpose)}, {"expires_in", 600}});
}

void codeLogin(ServiceContext& ctx, const httplib::Request& req, httplib::Response& res) {
  const Json body = parseJsonObject(req);
  const std::string phone = normalizedPhone(requireString(body, "phone"));
  const std::string code = requireString(body, "code");
  Connection conn = ctx.db.lock();
  std::optional<User> user = findUserByPhone(conn, phone);
  // Comes before the code check, so an unregistered phone answers 404 whatever code was sent.
  if (!user) throw HttpError(404, kPhoneNotRegistered);
  checkCode(conn, phone, "login", code);
  consumeCode(conn, phone, "login");
  sendJson(res, signInResult(conn, *user));
}

void registerAccount(ServiceContext& ctx, const httplib::Request& req, httplib::Response& res) {
  const Json body = parseJsonObject(req);
  const std::string phone = normalizedPhone(requireString(body, "phone"));
  const std::string code = requireString(body, "code");
  const std::string displayName = trimmed(requireString(body, "display_name"));
  const std::string password = requireString(body, "password");
  const std::optional<std::int64_t> organizationId = optionalInt(body, "organization_id");
  std::optional<std::string> organizationName = optionalString(body, "organization_name");
  if (organizationName) organizationName = trimmed(*organizationName);

  if (displayName.empty()) throw HttpError(400, std::string("请填写显示名"));
  if (utf16Length(displayName) > 64) throw HttpError(400, std::string("显示名最多 64 个字符"));
  checkPassword(password, "密码须为 6–72 位");
  // Exactly one of the two must be given: an id of at least 1, or a name of 1 to 80 UTF-16 units
  // after trimming. Id 3 alone passes; id 3 with a name, or neither, is refused.
  const bool organizationValid = organizationId ? (!organizationName && *organizationId >= 1)
                                                : (organizationName && !organizationName->empty() &&
                                                   utf16Length(*organizationName) <= 80);
  if (!organizationValid) throw HttpError(400, std::string("请选择所在组织，或填写新组织名称（1～80字符）"));

  Connection conn = ctx.db.lock();
  // Every refusal below throws before tx.commit() is reached, so the new organization, the user
  // and the used code belong together.
  Transaction tx(conn);
  checkCode(conn, phone, "register", code);
  std::int64_t orgId = 0;
  if (organizationId) {
    if (!conn.query("SELECT 1 FROM organizations WHERE id = ?", *organizationId).step()) {
      throw HttpError(404, std::string("所属组织不存在"));
    }
    orgId = *organizationId;
  } else if (conn.query("SELECT 1 FROM organizations WHERE name = ?", *organizationName).step()) {
    throw HttpError(409, std::string("组织名称已存在，请从列表选择"));
  }
  // The phone is also stored as the username, so it must be free in both columns.
  if (conn.query("SELECT 1 FROM users WHERE phone = ? OR username = ?", phone, phone).step()) {
    throw HttpError(409, std::string("手机号或组织名称已存在，请刷新后重试"));
  }
  // Inserted after all the conflict checks, so a taken phone is found before anything is written.
  if (!organizationId) {
    conn.query("INSERT INTO organizations (name) VALUES (?)", *organizationName).run();
    // Must be read before the users INSERT, which replaces the last inserted id.
    orgId = conn.lastInsertId();
  }
  conn.query(
          "INSERT INTO users (username, phone, display_name, role, organization_id, password_hash) "
          "VALUES (?, ?, ?, 'collector', ?, ?)",
          phone, phone, displayName, orgId, hashPassword(password))
      .run();
  const std::int64_t userId = conn.lastInsertId();
  consumeCode(conn, phone, "register");
  // The user row was just inserted on this connection, so the lookup can be dereferenced. Building
  // the result before the commit puts anything it writes through conn into the same transaction.
  const Json result = signInResult(conn, *findUserById(conn, userId));
  tx.commit();
  sendJson(res, result);
}

// Does not call requireUser: a client needs this list to choose an organization_id before it has
// an account.
void listOrganizations(ServiceContext& ctx, const httplib::Request&, httplib::Response& res) {
  Connection conn = ctx.db.lock();
  Statement st = conn.prepare("SELECT id, name FROM organizations ORDER BY name, id");
  // Starting from an explicit array makes an empty table answer [] rather than null.
  Json list = Json::array();
  while (st.step()) list.push_back(Json{{"id", st.int64(0)}, {"name", st.text(1)}});
  sendJson(res, list);
}

void resetPassword(ServiceContext& ctx, const httplib::Request& req, httplib::Response& res) {
  const Json body = parseJsonObject(req);
  const std::string phone = normalizedPhone(requireString(body, "phone"));
  const std::string code = requireString(body, "code");
  const std::string password = requireString(body, "password");
  // Too short has its own message here, which leaves checkPassword to catch passwords over 72
  // units.
  if (utf16Length(password) < 6) throw HttpError(400, std::string("密码至少 6 位"));
  checkPassword(password, "密码须为 6–72 位");
  Connection conn = ctx.db.lock();
  std::optional<User> user = findUserByPhone(conn, phone);
  if (!user) throw HttpError(404, kPhoneNotRegistered);
  checkCode(conn, phone, "reset", code);
  Transaction tx(conn);
  conn.query("UPDATE users SET password_hash = ? WHERE id = ?", hashPassword(password), user->id).run();
  consumeCode(conn, phone, "reset");
  // Built before the commit, as in registerAccount, so the new hash, the consumed code and the
  // sign-in are committed together.
  const Json result = signInResult(conn, *user);
  tx.commit();
  sendJson(res, result);
}

void updateProfile(ServiceContext& ctx, const httplib::Request& req, httplib::Response& res) {
  const User user = requireUser(ctx, req);
  const Json body = parseJsonObject(req);
  const std::string displayName = trimmed(requireString(body, "display_name"));
  const std::size_t length = utf16Length(displayName);
  if (length < 1 || length > 64) throw HttpError(400, std::string("姓名须为 1～64 字符"));
  Connection conn = ctx.db.lock();
  conn.query("UPDATE users SET display_name = ? WHERE id = ?", displayName, user.id).run();
  // Read back from the database, since the user loaded above still holds the old display name.
  sendJson(res, findUserById(conn, user.id)->toJson());
}

}  // namespace

void registerAuthRoutes(httplib::Server& server, ServiceContext& ctx) {
  {
    // The tables must exist before a handler queries them. The block ends the connection's
    // lifetime before the routes are added.
    Connection conn = ctx.db.lock();
    ensureAccountSchema(conn);
  }
  // Turns a plain handler function into the two-argument callback httplib expects. The callback
  // keeps a reference to ctx, so ctx must outlive the server.
  const auto bind = [&ctx](void (*handler)(ServiceContext&, const httplib::Request&, httplib::Response&)) {
    return [&ctx, handler](const httplib::Request& req, httplib::Response& res) { handler(ctx, req, res); };
  };
  server.Post(ctx.route("/api/auth/login/password"), bind(passwordLogin));
  server.Post(ctx.route("/api/auth/otp"), bind(requestCode));
  server.Post(ctx.route("/api/auth/login"), bind(codeLogin));
  server.Post(ctx.route("/api/auth/register"), bind(registerAccount));
  server.Get(ctx.route("/api/auth/organizations"), bind(listOrganizations));
  server.Post(ctx.route("/api/auth/password/reset"), bind(resetPassword));
  server.Get(ctx.route("/api/auth/me"), [&ctx](const httplib::Request& req, httplib::Response& res) {
    sendJson(res, requireUser(ctx, req).toJson());
  });
  server.Patch(ctx.route("/api/auth/profile"), bind(updateProfile));
}

}  // namespace vantrell::devservice
