#include "util/json.h"

namespace vantrell {

std::optional<Json> parseJson(const QByteArray& utf8) {
  Json value = Json::parse(utf8.begin(), utf8.end(), nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

std::optional<Json> parseJson(const QString& text) {
  return parseJson(text.toUtf8());
}

QString jsonText(const Json& value) {
  // Invalid UTF-8 inside strings is replaced instead of throwing: stored text must
  // never make a whole write fail.
  return qstr(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

QString jsonDisplayText(const Json& value) {
  if (value.is_string()) return qstr(value.get<std::string>());
  return jsonText(value);
}

std::optional<QString> jsonString(const Json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return qstr(it->get<std::string>());
}

std::optional<qint64> jsonInt(const Json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(key);
  if (it == object.end() || !it->is_number_integer()) return std::nullopt;
  return it->get<qint64>();
}

}  // namespace vantrell
