#pragma once

#include <qcoro/qcorotask.h>
#include <QString>

#include <chrono>
#include <optional>
#include <stdexcept>

namespace vantrell {

// The reason a credential store failed ("did not answer"); the store's name is
// left to whoever reports it.
class CredentialStoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reports a credential store problem on the terminal once per run: without a
// keyring every settings write fails the same way, and repeating it says nothing new.
void warnCredentialStore(const QString& what, const std::exception& error);

// Where the session token is kept between runs.
class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // The stored token; nullopt when none is stored. Throws CredentialStoreError
  // when the store does not answer.
  virtual QCoro::Task<std::optional<QString>> readToken() = 0;
  // Stores the token, or removes the item for an empty token. Throws CredentialStoreError.
  virtual QCoro::Task<> writeToken(const QString& token) = 0;
};

// The desktop's secret service through QtKeychain (never an insecure fallback).
class KeychainCredentialStore : public CredentialStore {
 public:
  static constexpr const char* kService = "Vantrell Uploader";
  static constexpr const char* kItem = "session_token";

  explicit KeychainCredentialStore(std::chrono::milliseconds limit = std::chrono::seconds(10));

  QCoro::Task<std::optional<QString>> readToken() override;
  QCoro::Task<> writeToken(const QString& token) override;

 private:
  std::chrono::milliseconds _limit;
  // What the store is known to hold, so that frequent layout writes do not
  // rewrite an unchanged secret each time.
  std::optional<QString> _known;
};

}  // namespace vantrell
