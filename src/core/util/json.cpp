#include "util/json.h"

#include "util/errors.h"

#include <algorithm>
#include <string>
#include <utility>

using namespace Qt::StringLiterals;

namespace vantrell {

namespace {

// The library's own document builder (`Dom`: the plain one, or the one that
// asks a callback what to keep), stopped as soon as an array or object would
// open past the depth limit. Without a limit, a text of nothing but brackets
// costs tens of bytes per input byte and recursion as deep as the text is long
// when the value is later copied or written.
template <class Dom>
class DepthLimitedBuilder {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  template <class... DomArguments>
  explicit DepthLimitedBuilder(DomArguments&&... arguments)
      : _dom(std::forward<DomArguments>(arguments)...) {}

  bool null() { return _dom.null(); }
  bool boolean(bool value) { return _dom.boolean(value); }
  bool number_integer(number_integer_t value) { return _dom.number_integer(value); }
  bool number_unsigned(number_unsigned_t value) { return _dom.number_unsigned(value); }
  bool number_float(number_float_t value, const string_t& text) { return _dom.number_float(value, text); }
  bool string(string_t& value) { return _dom.string(value); }
  bool binary(binary_t& value) { return _dom.binary(value); }
  bool key(string_t& value) { return _dom.key(value); }
  bool start_object(std::size_t length) { return enter() && _dom.start_object(length); }
  bool start_array(std::size_t length) { return enter() && _dom.start_array(length); }
  bool end_object() {
    --_depth;
    return _dom.end_object();
  }
  bool end_array() {
    --_depth;
    return _dom.end_array();
  }

  template <class Exception>
  bool parse_error(std::size_t position, const std::string&, const Exception& error) {
    _error.offset = static_cast<qint64>(position);
    // "[json.exception.parse_error.101] parse error at line 1, column 5: ..." without its tag.
    QString message = QString::fromUtf8(error.what());
    if (message.startsWith(u'[')) message = message.mid(message.indexOf(u']') + 1).trimmed();
    _error.message = message;
    return false;
  }

  const JsonParseError& error() const { return _error; }

 private:
  bool enter() {
    if (++_depth <= kMaxJsonDepth) return true;
    _error.tooDeep = true;
    _error.message = u"JSON nested deeper than %1 levels"_s.arg(kMaxJsonDepth);
    return false;
  }

  Dom _dom;
  int _depth = 0;
  JsonParseError _error;
};

// Byte offset of the bracket that opens nesting level kMaxJsonDepth + 1, for the
// message; the text up to there was valid JSON, so strings are simple to skip.
qint64 tooDeepOffset(const QByteArray& utf8) {
  int depth = 0;
  bool inString = false;
  for (qsizetype i = 0; i < utf8.size(); ++i) {
    const char c = utf8.at(i);
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxJsonDepth) return i;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return utf8.size();
}

// Runs `builder` over the text; fills `error` (when given) on failure.
template <class Builder>
bool buildJson(const QByteArray& utf8, Builder& builder, JsonParseError* error) {
  if (Json::sax_parse(utf8.begin(), utf8.end(), &builder)) return true;
  if (error) {
    *error = builder.error();
    // The library counts the end of the input as one more character.
    error->offset = std::min<qint64>(error->offset, utf8.size());
    if (error->tooDeep) {
      error->offset = tooDeepOffset(utf8);
      error->message += u" (at byte %1)"_s.arg(error->offset);
    }
  }
  return false;
}

}  // namespace

std::optional<Json> parseJson(const QByteArray& utf8, JsonParseError* error) {
  Json value;
  DepthLimitedBuilder<nlohmann::detail::json_sax_dom_parser<Json>> builder(value, /*allow_exceptions=*/false);
  if (!buildJson(utf8, builder, error)) return std::nullopt;
  return value;
}

std::optional<Json> parseJsonKeeping(const QByteArray& utf8, const JsonKeep& keep, JsonParseError* error) {
  Json value;
  DepthLimitedBuilder<nlohmann::detail::json_sax_dom_callback_parser<Json>> builder(
      value, keep,
      /*allow_exceptions=*/false);
  if (!buildJson(utf8, builder, error)) return std::nullopt;
  return value;
}

std::optional<Json> parseJson(const QString& text, JsonParseError* error) {
  return parseJson(text.toUtf8(), error);
}

Json parseJsonOrThrow(const QByteArray& utf8, const QString& what) {
  JsonParseError error;
  std::optional<Json> value = parseJson(utf8, &error);
  if (!value) throw FormatError(what.isEmpty() ? error.message : what + u": "_s + error.message);
  return std::move(*value);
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
