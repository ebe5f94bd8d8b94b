// The one JSON reader of the program: nesting has a limit with a reason past it,
// and a refused text costs no more than its own length.
#include "util/errors.h"
#include "util/json.h"

#include <gtest/gtest.h>

#include <string>

using namespace vantrell;
using namespace Qt::StringLiterals;

namespace {

// The innermost array is empty: nested(2) gives [[]].
QByteArray nested(int depth, char open = '[', char close = ']') {
  return QByteArray(depth, open) + QByteArray(depth, close);
}

}  // namespace

TEST(Json, NestingUpToTheLimitReadsAndPastItIsRefusedWithAReason) {
  EXPECT_TRUE(parseJson(nested(kMaxJsonDepth)).has_value());
  // 127 objects around one array make exactly 128 levels.
  const QByteArray objects =
      QByteArray("{\"a\":").repeated(kMaxJsonDepth - 1) + "[]" + QByteArray("}").repeated(kMaxJsonDepth - 1);
  EXPECT_TRUE(parseJson(objects).has_value());

  struct Case {
    const char* name;
    QByteArray text;
    // Index of the first bracket past the limit, counted in bytes from 0.
    qint64 offset;
  };
  // In the array cases 128 brackets fill bytes 0 to 127, so the refusal is at 128. Each object
  // opener takes 5 bytes, which gives 5 * 128 = 640. In the last case the outer bracket is level 1
  // and the inner run starts at byte 11, so its 128th bracket, level 129, is at byte 138.
  const Case refused[] = {
      {"arrays one level too deep", nested(kMaxJsonDepth + 1), kMaxJsonDepth},
      {"an unclosed run of brackets", QByteArray(15 * 1024 * 1024, '['), kMaxJsonDepth},
      {"objects", QByteArray("{\"a\":").repeated(kMaxJsonDepth + 1), 5 * kMaxJsonDepth},
      {"brackets inside strings do not count", "[\"[[[\\\"]]\"," + nested(kMaxJsonDepth) + "]",
       10 + kMaxJsonDepth},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    JsonParseError error;
    EXPECT_FALSE(parseJson(c.text, &error).has_value());
    EXPECT_TRUE(error.tooDeep);
    EXPECT_EQ(error.offset, c.offset);
    EXPECT_EQ(error.message, u"JSON nested deeper than 128 levels (at byte %1)"_s.arg(c.offset));
  }
}

TEST(Json, SyntaxErrorsSayWhereAndThrowingFormNamesTheSource) {
  JsonParseError error;
  EXPECT_FALSE(parseJson(QByteArray("[1, 2"), &error).has_value());
  EXPECT_FALSE(error.tooDeep);
  // The text ends after 5 bytes: the offset counts from 0, while the column in the message counts
  // from 1.
  EXPECT_EQ(error.offset, 5);
  EXPECT_TRUE(error.message.startsWith(u"parse error at line 1, column 6"_s)) << error.message.toStdString();

  EXPECT_FALSE(parseJson(QByteArray("\"\xff\"")).has_value());  // not UTF-8
  EXPECT_EQ(parseJsonOrThrow(QByteArray("{\"a\":[1]}"), u"x"_s), Json::parse(R"({"a":[1]})"));
  try {
    // The depth beyond the limit does not matter: 1000 levels are refused at byte 128 too, with
    // the source name put in front.
    parseJsonOrThrow(nested(1000), u"meta.json"_s);
    ADD_FAILURE() << "no error";
  } catch (const FormatError& thrown) {
    EXPECT_EQ(thrown.message(), u"meta.json: JSON nested deeper than 128 levels (at byte 128)"_s);
  }
}

TEST(Json, KeyOrderAndDuplicateKeysAsBefore) {
  const auto value = parseJson(QByteArray(R"({"b":1,"a":2,"b":3})"));
  ASSERT_TRUE(value);
  // The last value of a repeated key wins, but the key keeps the place where it first appeared.
  EXPECT_EQ(jsonText(*value), u"{\"b\":3,\"a\":2}"_s);
}
