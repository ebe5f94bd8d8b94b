#pragma once

#include "db.h"
#include "http_util.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vantrell::devservice {

struct ServiceContext;

struct User {
  std::int64_t id = 0;
  std::string username;
  std::string phone;
  std::string displayName;
  std::string role;
  std::optional<std::int64_t> organizationId;
  std::string organizationName;

  Json toJson() const;
};

// Creates the account tables and the seed accounts when missing.
void ensureAccountSchema(Connection& conn);

std::optional<User> findUserById(Connection& conn, std::int64_t id);
// Matches the user name or the phone.
std::optional<User> findUserByLogin(Connection& conn, const std::string& login);
std::optional<User> findUserByPhone(Connection& conn, const std::string& phone);
std::optional<std::string> passwordHashOf(Connection& conn, std::int64_t userId);

// A new bearer token for the user.
std::string issueToken(Connection& conn, std::int64_t userId);
// {"access_token", "token_type", "user"} with a new token.
Json signInResult(Connection& conn, const User& user);

// The user of the request's bearer token, or HttpError 401.
User requireUser(ServiceContext& ctx, const httplib::Request& req);

// Verification codes: one per phone and purpose, valid for ten minutes.
std::string createCode(Connection& conn, const std::string& phone, const std::string& purpose);
bool codeMatches(Connection& conn, const std::string& phone, const std::string& purpose,
                 const std::string& code);
void consumeCode(Connection& conn, const std::string& phone, const std::string& purpose);

}  // namespace vantrell::devservice
