#pragma once

#include <QString>
#include <nlohmann/json.hpp>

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

// Parses UTF-8 JSON text; nullopt when it is not valid JSON (or not valid UTF-8).
std::optional<Json> parseJson(const QByteArray& utf8);
std::optional<Json> parseJson(const QString& text);

// Compact JSON text (no spaces, forward slashes not escaped, UTF-8 kept as is).
QString jsonText(const Json& value);

// The text a user sees for an arbitrary JSON value (strings without quotes).
QString jsonDisplayText(const Json& value);

// Member access helpers that return nullopt for absent, null or wrongly typed values.
std::optional<QString> jsonString(const Json& object, const char* key);
std::optional<qint64> jsonInt(const Json& object, const char* key);

}  // namespace vantrell
