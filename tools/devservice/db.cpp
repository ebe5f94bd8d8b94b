/*
 * Wraps the SQLite C API so that errors surface as DbError and statements and transactions end
 * with their objects. Db owns the single handle and lock() gives out a Connection on it, which
 * prepares Statements and carries a Transaction's BEGIN, COMMIT and ROLLBACK. A Statement is bound
 * first, then stepped, and its columns are read only after step() returned true.
 */
#include "db.h"

#include <utility>

namespace vantrell::devservice {

namespace {

// SQLite keeps the message of the latest call on the handle, so this has to be called before
// anything else uses that handle.
[[noreturn]] void fail(sqlite3* db, std::string_view what) {
  throw DbError(std::string(what) + ": " + (db ? sqlite3_errmsg(db) : "no database"));
}

}  // namespace

Statement::Statement(sqlite3* db, std::string_view sql) : m_db(db) {
  if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &m_stmt, nullptr) != SQLITE_OK) {
    fail(db, "prepare");
  }
}

Statement::~Statement() {
  if (m_stmt) sqlite3_finalize(m_stmt);
}

// The source is left with a null statement, so its destructor does not finalize the one that moved
// here.
Statement::Statement(Statement&& other) noexcept
    : m_db(other.m_db), m_stmt(std::exchange(other.m_stmt, nullptr)) {}

// Parameter indexes count from 1, while the column indexes of the readers below count from 0.
Statement& Statement::bind(int index, std::int64_t value) {
  if (sqlite3_bind_int64(m_stmt, index, value) != SQLITE_OK) fail(m_db, "bind");
  return *this;
}

Statement& Statement::bind(int index, double value) {
  if (sqlite3_bind_double(m_stmt, index, value) != SQLITE_OK) fail(m_db, "bind");
  return *this;
}

Statement& Statement::bind(int index, std::string_view value) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes at once, so the viewed string may go away before
  // the statement is stepped.
  if (sqlite3_bind_text(m_stmt, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT) !=
      SQLITE_OK) {
    fail(m_db, "bind");
  }
  return *this;
}

Statement& Statement::bind(int index, std::nullptr_t) {
  if (sqlite3_bind_null(m_stmt, index) != SQLITE_OK) fail(m_db, "bind");
  return *this;
}

bool Statement::step() {
  const int rc = sqlite3_step(m_stmt);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  fail(m_db, "step");
}

// Steps to the end and discards any rows, since a statement has its full effect only once it has
// run to completion.
void Statement::run() {
  while (step()) {
  }
}

bool Statement::isNull(int column) const {
  return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

std::int64_t Statement::int64(int column) const {
  return sqlite3_column_int64(m_stmt, column);
}

double Statement::real(int column) const {
  return sqlite3_column_double(m_stmt, column);
}

std::string Statement::text(int column) const {
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
  // The size is asked for after the text call, which may convert the value and change its length.
  // NULL becomes an empty string; optText tells the two apart.
  const int size = sqlite3_column_bytes(m_stmt, column);
  return data ? std::string(data, static_cast<std::size_t>(size)) : std::string();
}

std::optional<std::int64_t> Statement::optInt64(int column) const {
  if (isNull(column)) return std::nullopt;
  return int64(column);
}

std::optional<std::string> Statement::optText(int column) const {
  if (isNull(column)) return std::nullopt;
  return text(column);
}

Statement Connection::prepare(std::string_view sql) {
  return Statement(m_db, sql);
}

void Connection::exec(std::string_view sql) {
  char* error = nullptr;
  // sqlite3_exec needs a terminating zero, which a string_view does not promise.
  const std::string text(sql);
  if (sqlite3_exec(m_db, text.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    // The message is copied before its buffer is freed; SQLite allocated it, so sqlite3_free must
    // release it.
    std::string message = error ? error : "exec failed";
    sqlite3_free(error);
    throw DbError(message);
  }
}

std::int64_t Connection::lastInsertId() const {
  return sqlite3_last_insert_rowid(m_db);
}

int Connection::changes() const {
  return sqlite3_changes(m_db);
}

Transaction::Transaction(Connection& conn) : m_conn(conn) {
  // IMMEDIATE takes the write lock right away, so a conflict with another writer shows up here and
  // not halfway through the changes.
  m_conn.exec("BEGIN IMMEDIATE");
}

Transaction::~Transaction() {
  if (m_done) return;
  // A destructor must not throw, least of all while another exception unwinds the stack.
  try {
    m_conn.exec("ROLLBACK");
  } catch (const DbError&) {
    // Nothing more to undo; the connection stays usable.
  }
}

void Transaction::commit() {
  m_conn.exec("COMMIT");
  // Set only after COMMIT succeeded; if it throws, the destructor still rolls back.
  m_done = true;
}

Db::~Db() {
  close();
}

void Db::open(const std::filesystem::path& file) {
  std::lock_guard lock(m_mutex);
  if (sqlite3_open_v2(file.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                      nullptr) != SQLITE_OK) {
    // A failed open usually still yields a handle, which has to be closed, and its message must be
    // copied before that.
    const std::string message = m_db ? sqlite3_errmsg(m_db) : "out of memory";
    sqlite3_close(m_db);
    m_db = nullptr;
    throw DbError("cannot open " + file.string() + ": " + message);
  }
  sqlite3_busy_timeout(m_db, 5000);
  // foreign_keys applies per connection and is normally off, so it has to be set on each open for
  // the REFERENCES clauses to be enforced.
  for (const char* pragma :
       {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL", "PRAGMA foreign_keys=ON"}) {
    if (sqlite3_exec(m_db, pragma, nullptr, nullptr, nullptr) != SQLITE_OK) fail(m_db, pragma);
  }
}

void Db::close() {
  std::lock_guard lock(m_mutex);
  if (m_db) sqlite3_close(m_db);
  // Clearing the handle makes a second close, such as the destructor's, do nothing, and lets
  // lock() detect a closed database.
  m_db = nullptr;
}

Connection Db::lock() {
  Connection conn(m_db, m_mutex);
  if (!m_db) throw DbError("database is closed");
  return conn;
}

}  // namespace vantrell::devservice
