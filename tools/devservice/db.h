#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vantrell::devservice {

class DbError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One prepared statement; rows are read with step() and the column getters.
class Statement {
 public:
  Statement(sqlite3* db, std::string_view sql);
  ~Statement();
  Statement(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  Statement& operator=(Statement&&) = delete;

  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
  Statement& bind(int index, double value);
  Statement& bind(int index, std::string_view value);
  Statement& bind(int index, const std::string& value) { return bind(index, std::string_view(value)); }
  Statement& bind(int index, const char* value) { return bind(index, std::string_view(value)); }
  Statement& bind(int index, std::nullptr_t);
  template <typename T>
  Statement& bind(int index, const std::optional<T>& value) {
    return value ? bind(index, *value) : bind(index, nullptr);
  }

  // True while a row is available; false once the statement is done.
  bool step();
  // Runs a statement that returns no rows.
  void run();

  bool isNull(int column) const;
  std::int64_t int64(int column) const;
  double real(int column) const;
  std::string text(int column) const;
  std::optional<std::int64_t> optInt64(int column) const;
  std::optional<std::string> optText(int column) const;

 private:
  sqlite3* m_db = nullptr;
  sqlite3_stmt* m_stmt = nullptr;
};

// The database locked for the lifetime of this object: the service runs one
// SQLite connection shared by all request threads, serialised by the mutex.
class Connection {
 public:
  Statement prepare(std::string_view sql);
  template <typename... Args>
  Statement query(std::string_view sql, const Args&... args) {
    Statement st = prepare(sql);
    [[maybe_unused]] int index = 0;
    (st.bind(++index, args), ...);
    return st;
  }
  void exec(std::string_view sql);
  std::int64_t lastInsertId() const;
  int changes() const;

 private:
  friend class Db;
  Connection(sqlite3* db, std::mutex& mutex) : m_lock(mutex), m_db(db) {}
  std::unique_lock<std::mutex> m_lock;
  sqlite3* m_db;
};

// BEGIN IMMEDIATE ... COMMIT, rolled back when left without commit().
class Transaction {
 public:
  explicit Transaction(Connection& conn);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void commit();

 private:
  Connection& m_conn;
  bool m_done = false;
};

class Db {
 public:
  Db() = default;
  ~Db();
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  void open(const std::filesystem::path& file);
  void close();
  Connection lock();

 private:
  std::mutex m_mutex;
  sqlite3* m_db = nullptr;
};

}  // namespace vantrell::devservice
