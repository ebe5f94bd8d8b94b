/*
 * Shared helpers for reading JSON requests and writing JSON answers, plus a few text functions. A
 * handler parses the body once and then picks members by type; whatever does not fit is thrown as
 * an HttpError with status 422. Answers go out through sendJson, and sendError wraps its detail
 * for it.
 */
#include "http_util.h"

namespace vantrell::devservice {

// The base class copies the message before it is moved into the detail. A bare string literal
// would fit both constructors equally well, so callers wrap it in std::string.
HttpError::HttpError(int status, std::string message)
    : std::runtime_error(message), m_status(status), m_detail(std::move(message)) {}

HttpError::HttpError(int status, Json detail)
    : std::runtime_error(detail.dump()), m_status(status), m_detail(std::move(detail)) {}

void sendJson(httplib::Response& res, const Json& body, int status) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

void sendError(httplib::Response& res, int status, const Json& detail) {
  sendJson(res, Json{{"detail", detail}}, status);
}

Json parseJsonObject(const httplib::Request& req) {
  // No request of the contract nests deeply; a body of brackets is refused
  // where it passes the limit instead of being built.
  constexpr int kMaxDepth = 64;
  const Json::parser_callback_t limitDepth = [](int depth, Json::parse_event_t event, Json&) {
    const bool opens =
        event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
    // The outermost object opens at depth 0, so 64 nested levels pass and the 65th throws.
    if (opens && depth >= kMaxDepth) throw HttpError(422, std::string("请求体嵌套过深"));
    return true;
  };
  // Switching exceptions off covers only the parser's own errors, which give a discarded value;
  // the HttpError from the callback still gets through. An empty body is discarded too.
  Json body = Json::parse(req.body, limitDepth, /*allow_exceptions=*/false);
  if (body.is_discarded() || !body.is_object()) throw HttpError(422, std::string("请求体必须是 JSON 对象"));
  return body;
}

namespace {

[[noreturn]] void invalidField(std::string_view key) {
  throw HttpError(422, "请求参数无效：" + std::string(key));
}

}  // namespace

// An empty string is accepted; callers that need content must check for it.
std::string requireString(const Json& body, std::string_view key) {
  const auto it = body.find(key);
  if (it == body.end() || !it->is_string()) invalidField(key);
  return it->get<std::string>();
}

std::optional<std::string> optionalString(const Json& body, std::string_view key) {
  const auto it = body.find(key);
  if (it == body.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) invalidField(key);
  return it->get<std::string>();
}

std::optional<std::int64_t> optionalInt(const Json& body, std::string_view key) {
  const auto it = body.find(key);
  if (it == body.end() || it->is_null()) return std::nullopt;
  // Numbers written with a fraction are refused, even 5.0, and so is the text "5".
  if (!it->is_number_integer()) invalidField(key);
  return it->get<std::int64_t>();
}

std::string trimmed(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n\f\v";
  const auto first = text.find_first_not_of(kSpace);
  // Empty or all-blank text ends here, so the search from the back always finds a character.
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kSpace);
  return std::string(text.substr(first, last - first + 1));
}

// Counts lead bytes without validating: an ASCII letter, a three-byte Chinese character and a
// four-byte emoji give 1 + 1 + 2 = 4.
std::size_t utf16Length(std::string_view utf8) {
  std::size_t units = 0;
  for (const char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte & 0xC0) == 0x80) continue;  // continuation byte
    units += byte >= 0xF0 ? 2 : 1;        // four-byte sequences are surrogate pairs
  }
  return units;
}

std::string regexEscape(std::string_view literal) {
  std::string out;
  for (const char c : literal) {
    // Makes "/a.b" into "/a\.b", so the dot matches only itself.
    if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

}  // namespace vantrell::devservice
