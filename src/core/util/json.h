#pragma once

#include <QString>
#include <nlohmann/json.hpp>

#include <functional>
#include <optional>

namespace vantrell {

// Insertion-ordered JSON: the stored layouts and request bodies have a fixed key
// order, and parked queues keep the order in which they were parked.
using Json = nlohmann::ordered_json;

inline QString qstr(const std::string& utf8) {
  return QString::fromStdString(utf8);
}
inline std::string ustr(const QString& text) {
  return text.toStdString();
}

// Deeper nesting than any file or answer of ours needs. Reading stops there, so
// a hostile text costs memory in proportion to its length, and nothing later
// (copies, writing it out) recurses deeper than this.
inline constexpr int kMaxJsonDepth = 128;

// Why a text is not accepted as JSON: invalid syntax or UTF-8, or nesting past
// kMaxJsonDepth.
struct JsonParseError {
  bool tooDeep = false;
  qint64 offset = 0;  // byte where reading stopped
  QString message;    // English, names the byte and the reason
};

// Parses UTF-8 JSON text; nullopt when it is not valid JSON (or not valid UTF-8,
// or nested deeper than kMaxJsonDepth). `error`, when given, says why.
std::optional<Json> parseJson(const QByteArray& utf8, JsonParseError* error = nullptr);
std::optional<Json> parseJson(const QString& text, JsonParseError* error = nullptr);

// Asked while parseJsonKeeping builds the value whether to keep what was just
// read (the library's parser callback: nesting depth, event, the value read).
using JsonKeep = std::function<bool(int depth, Json::parse_event_t event, Json& parsed)>;
// parseJson that holds only what `keep` keeps; accepts and rejects the same texts.
std::optional<Json> parseJsonKeeping(const QByteArray& utf8, const JsonKeep& keep,
                                     JsonParseError* error = nullptr);

// The same, throwing FormatError with the reason (prefixed by `what`, e.g. a
// file name) instead of answering nullopt.
Json parseJsonOrThrow(const QByteArray& utf8, const QString& what);

// Compact JSON text (no spaces, forward slashes not escaped, UTF-8 kept as is).
QString jsonText(const Json& value);

// The text a user sees for an arbitrary JSON value (strings without quotes).
QString jsonDisplayText(const Json& value);

// Member access helpers that return nullopt for absent, null or wrongly typed values.
std::optional<QString> jsonString(const Json& object, const char* key);
std::optional<qint64> jsonInt(const Json& object, const char* key);

}  // namespace vantrell
