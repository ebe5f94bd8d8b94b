/*
 * Keeps the service's users, bearer sessions and verification codes in SQLite and resolves a
 * request to its user. ensureAccountSchema has to run first, since the other functions query the
 * tables it creates. Sign-in stores a random token in sessions, and requireUser later follows that
 * token back to a user row. Codes take a separate path: createCode stores one, codeMatches checks
 * it and consumeCode removes it.
 */
#include "accounts.h"

#include "crypto_util.h"
#include "service.h"

#include <chrono>

namespace vantrell::devservice {

namespace {

constexpr std::int64_t kCodeLifetimeSeconds = 600;

// IF NOT EXISTS lets this run on a data folder that already has the tables. The (phone, purpose)
// key of sms_codes is what makes createCode's INSERT OR REPLACE overwrite the earlier code.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS organizations (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL UNIQUE COLLATE NOCASE
);
CREATE TABLE IF NOT EXISTS users (
  id INTEGER PRIMARY KEY,
  username TEXT NOT NULL UNIQUE,
  phone TEXT NOT NULL UNIQUE,
  display_name TEXT NOT NULL,
  role TEXT NOT NULL,
  organization_id INTEGER REFERENCES organizations(id),
  password_hash TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS sessions (
  token TEXT PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users(id),
  created_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS sms_codes (
  phone TEXT NOT NULL,
  purpose TEXT NOT NULL,
  code TEXT NOT NULL,
  expires_at INTEGER NOT NULL,
  PRIMARY KEY (phone, purpose)
);
)sql";

struct SeedUser {
  std::int64_t id;
  const char* username;
  const char* password;
  const char* phone;
  const char* displayName;
  const char* role;
  std::int64_t organizationId;
};

constexpr SeedUser kSeedUsers[] = {
    {1, "demo", "demo1234", "13800138000", "演示采集员", "collector", 1},
    {2, "viewer", "viewer1234", "13900139000", "演示查看员", "viewer", 1},
    {3, "admin", "admin1234", "13700137000", "组织管理员", "org_admin", 2},
};

std::int64_t nowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// readUser reads these columns by position, so the order here and the indexes there must change
// together. The LEFT JOIN keeps users without an organization, whose name then becomes an empty
// string.
constexpr const char* kUserSelect =
    "SELECT u.id, u.username, u.phone, u.display_name, u.role, u.organization_id, COALESCE(o.name, '') "
    "FROM users u LEFT JOIN organizations o ON o.id = u.organization_id ";

// Takes at most one row, from a statement that is already bound but not yet stepped; no row gives
// nullopt.
std::optional<User> readUser(Statement& st) {
  if (!st.step()) return std::nullopt;
  User user;
  user.id = st.int64(0);
  user.username = st.text(1);
  user.phone = st.text(2);
  user.displayName = st.text(3);
  user.role = st.text(4);
  user.organizationId = st.optInt64(5);
  user.organizationName = st.text(6);
  return user;
}

}  // namespace

Json User::toJson() const {
  Json out{{"id", id},
           {"username", username},
           {"phone", phone},
           {"display_name", displayName},
           {"role", role},
           {"organization_id", nullptr},
           {"organization_name", organizationName}};
  // The key is present even without an organization: it starts as null and is replaced only when
  // there is an id.
  if (organizationId) out["organization_id"] = *organizationId;
  return out;
}

void ensureAccountSchema(Connection& conn) {
  conn.exec(kSchema);
  // Organizations go in before the users because users.organization_id references them and foreign
  // keys are enforced on the connection.
  conn.exec(
      "INSERT OR IGNORE INTO organizations (id, name) VALUES (1, 'Vantrell Demo'), (2, 'Field Team North')");
  for (const SeedUser& seed : kSeedUsers) {
    // An existing id is left untouched, so changes to a seed account survive a restart, and the
    // slow password hash is computed only for missing ones.
    if (findUserById(conn, seed.id)) continue;
    conn.query(
            "INSERT INTO users (id, username, phone, display_name, role, organization_id, password_hash) "
            "VALUES (?, ?, ?, ?, ?, ?, ?)",
            seed.id, seed.username, seed.phone, seed.displayName, seed.role, seed.organizationId,
            hashPassword(seed.password))
        .run();
  }
}

std::optional<User> findUserById(Connection& conn, std::int64_t id) {
  Statement st = conn.query(std::string(kUserSelect) + "WHERE u.id = ?", id);
  return readUser(st);
}

// One user's name may equal another's phone, as each column is unique only by itself; the lowest
// id then wins, which keeps the result stable.
std::optional<User> findUserByLogin(Connection& conn, const std::string& login) {
  Statement st = conn.query(
      std::string(kUserSelect) + "WHERE u.username = ? OR u.phone = ? ORDER BY u.id LIMIT 1", login, login);
  return readUser(st);
}

std::optional<User> findUserByPhone(Connection& conn, const std::string& phone) {
  Statement st = conn.query(std::string(kUserSelect) + "WHERE u.phone = ?", phone);
  return readUser(st);
}

std::optional<std::string> passwordHashOf(Connection& conn, std::int64_t userId) {
  Statement st = conn.query("SELECT password_hash FROM users WHERE id = ?", userId);
  if (!st.step()) return std::nullopt;
  return st.text(0);
}

// 32 random bytes give a token of 64 hex characters. Earlier sessions of the user are not removed,
// so several tokens can be valid at once.
std::string issueToken(Connection& conn, std::int64_t userId) {
  std::string token = randomHex(32);
  conn.query("INSERT INTO sessions (token, user_id, created_at) VALUES (?, ?, ?)", token, userId,
             nowSeconds())
      .run();
  return token;
}

Json signInResult(Connection& conn, const User& user) {
  return Json{{"access_token", issueToken(conn, user.id)}, {"token_type", "bearer"}, {"user", user.toJson()}};
}

User requireUser(ServiceContext& ctx, const httplib::Request& req) {
  const std::string header = req.get_header_value("Authorization");
  constexpr std::string_view kScheme = "bearer ";
  std::string token;
  // "Bearer abc" has 10 characters against the scheme's 7: the first 7 are lowercased and
  // compared, and "abc" remains as the token. A bare "Bearer " is not longer than the scheme, so
  // the token stays empty and the answer is 401.
  if (header.size() > kScheme.size()) {
    std::string scheme = header.substr(0, kScheme.size());
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (scheme == kScheme) token = trimmed(std::string_view(header).substr(kScheme.size()));
  }
  // Checked before the database is locked, so a request without a token never has to wait for it.
  if (token.empty()) throw HttpError(401, std::string("未登录"));
  Connection conn = ctx.db.lock();
  Statement st = conn.query("SELECT user_id FROM sessions WHERE token = ?", token);
  if (!st.step()) throw HttpError(401, std::string("登录已失效，请重新登录"));
  const std::int64_t userId = st.int64(0);
  std::optional<User> user = findUserById(conn, userId);
  // A session whose user no longer exists gets the same answer as an unknown token.
  if (!user) throw HttpError(401, std::string("登录已失效，请重新登录"));
  return *user;
}

std::string createCode(Connection& conn, const std::string& phone, const std::string& purpose) {
  std::string code = randomDigits(6);
  conn.query("INSERT OR REPLACE INTO sms_codes (phone, purpose, code, expires_at) VALUES (?, ?, ?, ?)", phone,
             purpose, code, nowSeconds() + kCodeLifetimeSeconds)
      .run();
  return code;
}

bool codeMatches(Connection& conn, const std::string& phone, const std::string& purpose,
                 const std::string& code) {
  Statement st =
      conn.query("SELECT code, expires_at FROM sms_codes WHERE phone = ? AND purpose = ?", phone, purpose);
  if (!st.step()) return false;
  // The expiry second itself no longer counts: a code created at second 1000 expires at 1600,
  // matches at 1599 and fails at 1600. The row stays in place, so the code can match again until
  // consumeCode deletes it.
  return st.text(0) == code && st.int64(1) > nowSeconds();
}

void consumeCode(Connection& conn, const std::string& phone, const std::string& purpose) {
  conn.query("DELETE FROM sms_codes WHERE phone = ? AND purpose = ?", phone, purpose).run();
}

}  // namespace vantrell::devservice
