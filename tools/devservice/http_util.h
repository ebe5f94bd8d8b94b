#pragma once

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vantrell::devservice {

using Json = nlohmann::ordered_json;

// Thrown by handlers; the server's exception handler turns it into
// {"detail": ...} with the status. `detail` may be a text or any JSON value.
class HttpError : public std::runtime_error {
 public:
  HttpError(int status, std::string message);
  HttpError(int status, Json detail);
  int status() const { return m_status; }
  const Json& detail() const { return m_detail; }

 private:
  int m_status;
  Json m_detail;
};

void sendJson(httplib::Response& res, const Json& body, int status = 200);
void sendError(httplib::Response& res, int status, const Json& detail);

// The request body as a JSON object, or HttpError 422.
Json parseJsonObject(const httplib::Request& req);

// Typed members of a request object; missing or mistyped members raise 422
// naming the member, optional ones give nullopt when absent or null.
std::string requireString(const Json& body, std::string_view key);
std::optional<std::string> optionalString(const Json& body, std::string_view key);
std::optional<std::int64_t> optionalInt(const Json& body, std::string_view key);

// ASCII white space trimmed from both ends.
std::string trimmed(std::string_view text);
// Length in UTF-16 code units, which is how the app counts text lengths.
std::size_t utf16Length(std::string_view utf8);

// Escapes a literal path for use in an httplib route pattern.
std::string regexEscape(std::string_view literal);

}  // namespace vantrell::devservice
