/*
 * Checks, without sending any request, how VantrellApi turns a finished HttpResponse into JSON,
 * text or an ApiException, and how a client builds its headers and addresses. The responses are
 * made by hand and passed to _decode, which returns a value for the success statuses and throws
 * for those from 400 up. The error text follows the order of sources that _detail applies, and the
 * status decides the error kind. The last tests create clients only to look at what they would
 * send or which addresses they refuse.
 */
#include "service/api.h"
#include "util/errors.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace vantrell {
namespace {

// An empty content type adds no header at all, which is how the tests express an answer that
// declares no charset.
HttpResponse response(int status, const QByteArray& body, const QByteArray& contentType = {}) {
  HttpResponse r;
  r.status = status;
  if (!contentType.isEmpty()) r.headers.append({QByteArrayLiteral("Content-Type"), contentType});
  r.body = body;
  return r;
}

// Status 0 with a marker text stands for "nothing thrown", so a response wrongly taken as a
// success fails the comparisons that follow.
ApiException errorOf(const HttpResponse& r) {
  try {
    VantrellApi::_decode(r);
  } catch (const ApiException& error) {
    return error;
  }
  return ApiException(0, u"<no error>"_s);
}

TEST(ApiTransportDecode, EveryFailureHasAKind) {
  // The kind does not follow the hundreds of the status: 502, 503 and 504 count as unreachable,
  // while 500 and 507 are failures of the service itself.
  const std::pair<int, ApiErrorKind> statuses[] = {
      {400, ApiErrorKind::refused},     {401, ApiErrorKind::unauthorized},
      {403, ApiErrorKind::forbidden},   {404, ApiErrorKind::notFound},
      {409, ApiErrorKind::conflict},    {422, ApiErrorKind::refused},
      {429, ApiErrorKind::refused},     {500, ApiErrorKind::serviceFailure},
      {502, ApiErrorKind::unreachable}, {503, ApiErrorKind::unreachable},
      {504, ApiErrorKind::unreachable}, {507, ApiErrorKind::serviceFailure},
  };
  for (const auto& [status, kind] : statuses) {
    SCOPED_TRACE(status);
    const ApiException error = errorOf(response(status, R"({"detail":"x"})"));
    EXPECT_EQ(error.kind, kind);
    // The kind must also be found through an exception_ptr, where the static type is lost.
    EXPECT_EQ(apiErrorKindOf(std::make_exception_ptr(error)), kind);
  }
  // Local codes and explicit kinds.
  EXPECT_EQ(ApiException(408, u"t"_s).kind, ApiErrorKind::timedOut);
  EXPECT_EQ(ApiException(499, u"p"_s).kind, ApiErrorKind::paused);
  // The fourth argument wins over the status, which alone would make 400 a plain refusal.
  EXPECT_EQ(ApiException(400, u"x"_s, std::nullopt, ApiErrorKind::localRefusal).kind,
            ApiErrorKind::localRefusal);
  // Transport failures and anything else.
  EXPECT_EQ(
      apiErrorKindOf(std::make_exception_ptr(TransportError(QNetworkReply::ConnectionRefusedError, u"r"_s))),
      ApiErrorKind::unreachable);
  EXPECT_EQ(
      apiErrorKindOf(std::make_exception_ptr(TransportError(QNetworkReply::SslHandshakeFailedError, u"s"_s))),
      ApiErrorKind::tlsFailure);
  // Exceptions that are neither service answers nor transport failures have no kind, and a null
  // pointer is accepted and has none either.
  EXPECT_EQ(apiErrorKindOf(std::make_exception_ptr(FormatError(u"f"_s))), std::nullopt);
  EXPECT_EQ(apiErrorKindOf(nullptr), std::nullopt);
}

TEST(ApiTransportDecode, ErrorMessagesFollowTheServiceBody) {
  struct Case {
    QByteArray body;
    QString message;
    // Set only when the body's "detail" is an object; text, numbers and arrays under "detail"
    // appear in the message alone.
    std::optional<Json> detail;
  };
  // The first usable source gives the message: error.message, then detail.message, then detail
  // itself (text as it is, other values as compact JSON), then the whole body, and "request
  // failed" for an empty one. So the first case gives m1 and not m2, and an error object without a
  // message falls through to m2. A null detail counts as absent.
  const Case cases[] = {
      {R"({"error":{"message":"m1"},"detail":"m2"})", u"m1"_s, std::nullopt},
      {R"({"detail":{"message":"m3","code":7}})", u"m3"_s, Json::parse(R"({"message":"m3","code":7})")},
      {R"({"detail":{"code":"device_bound_to_other"}})", uR"({"code":"device_bound_to_other"})"_s,
       Json::parse(R"({"code":"device_bound_to_other"})")},
      {R"({"detail":["a"]})", uR"(["a"])"_s, std::nullopt},
      {R"({"detail":12})", u"12"_s, std::nullopt},
      {R"({"detail":"plain words"})", u"plain words"_s, std::nullopt},
      {R"({"error":{"code":1},"detail":"m2"})", u"m2"_s, std::nullopt},
      {R"({"error":"flat","detail":null})", uR"({"error":"flat","detail":null})"_s, std::nullopt},
      {R"(["x"])", uR"(["x"])"_s, std::nullopt},
      {"", u"request failed"_s, std::nullopt},
      {"Bad gateway", u"Bad gateway"_s, std::nullopt},
  };
  for (const Case& c : cases) {
    const ApiException error = errorOf(response(502, c.body, "application/json"));
    EXPECT_EQ(error.statusCode, 502) << c.body.toStdString();
    EXPECT_EQ(error.message, c.message) << c.body.toStdString();
    EXPECT_EQ(error.detail, c.detail) << c.body.toStdString();
  }
}

TEST(ApiTransportDecode, SuccessBodiesDecodeToJsonOrText) {
  EXPECT_EQ(VantrellApi::_decode(response(204, "")), std::nullopt);
  // 204 means no value, even if a body is present.
  EXPECT_EQ(VantrellApi::_decode(response(204, R"({"a":1})")), std::nullopt);
  EXPECT_EQ(VantrellApi::_decode(response(200, R"({"a":[1,"\u00e9"]})")), Json::parse(R"({"a":[1,"é"]})"));
  EXPECT_EQ(VantrellApi::_decode(response(201, "  7 ")), Json(7));
  // An empty body with 200 becomes an empty string, which stays distinct from the nullopt of a
  // 204.
  EXPECT_EQ(VantrellApi::_decode(response(200, "")), Json(""));
  // 399 is the last status before the errors. Text that is not JSON is returned unchanged,
  // including its final newline.
  EXPECT_EQ(VantrellApi::_decode(response(399, "-----BEGIN KEY-----\n")), Json("-----BEGIN KEY-----\n"));
}

TEST(ApiTransportDecode, NonJsonTextUsesTheDeclaredCharset) {
  const QByteArray latin1("caf\xe9", 4);
  // The trailing " {" keeps the text from parsing as JSON. The accented letter takes two bytes
  // here and one in latin1, so a wrong charset shows in the result.
  const QByteArray utf8("caf\xc3\xa9 {", 7);
  struct Case {
    QByteArray body;
    QByteArray contentType;
    QString text;
  };
  // JSON types without a charset are read as UTF-8, whatever the case of the type's name. Other
  // types, a missing type and an unknown charset fall back to Latin-1. Quotes around the charset
  // are accepted.
  const Case cases[] = {
      {utf8, "application/json", u"café {"_s},
      {utf8, "Application/JSON; foo=bar", u"café {"_s},
      {utf8, "text/plain; charset=utf-8", u"café {"_s},
      {utf8, "text/plain; charset=\"UTF-8\"", u"café {"_s},
      {latin1, "text/plain", u"café"_s},
      {latin1, "", u"café"_s},
      {latin1, "text/plain; charset=iso-8859-1", u"café"_s},
      {latin1, "text/plain; charset=x-no-such-charset", u"café"_s},
      // Invalid UTF-8 is never JSON, even when the bytes look like JSON.
      {QByteArray("\"caf\xe9\"", 6), "application/json; charset=latin1", u"\"café\""_s},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VantrellApi::_decode(response(200, c.body, c.contentType)), Json(ustr(c.text)))
        << c.contentType.toStdString();
    // Error bodies go through the same charset rules, so the message holds the same text.
    EXPECT_EQ(errorOf(response(500, c.body, c.contentType)).message, c.text) << c.contentType.toStdString();
  }
}

TEST(ApiTransportDecode, DetailFallsBackToTheBodyText) {
  EXPECT_EQ(VantrellApi::_detail(std::nullopt, u""_s), u"request failed"_s);
  EXPECT_EQ(VantrellApi::_detail(std::nullopt, u"oops"_s), u"oops"_s);
  // The message is a number and therefore unusable, so the detail object is shown as compact JSON
  // instead of the raw text.
  EXPECT_EQ(VantrellApi::_detail(Json::parse(R"({"detail":{"message":5}})"), u"raw"_s),
            uR"({"message":5})"_s);
  EXPECT_EQ(VantrellApi::_detail(Json::parse(R"({"error":{"message":"m"}})"), u"raw"_s), u"m"_s);
}

TEST(ApiTransportHeaders, HeaderLookupIgnoresCase) {
  HttpResponse r;
  r.headers = {{"Retry-After", "3"}, {"ETag", "\"abc\""}};
  EXPECT_EQ(r.header("retry-after"), "3");
  EXPECT_EQ(r.header("etag"), "\"abc\"");
  // A missing header reads as empty and does not throw.
  EXPECT_TRUE(r.header("content-type").isEmpty());
}

TEST(ApiTransportClient, AuthorizationOnlyWithAToken) {
  auto env = ApiEnvironment::make(ServerConfig::withDefault(u"http://127.0.0.1:8006/vantrell"_s));
  auto anonymous =
      VantrellApi::create(u"http://127.0.0.1:8006/vantrell"_s, QString(), std::chrono::seconds(1), env);
  // Without a token the header is left out altogether, not sent as "Bearer" with nothing after it.
  EXPECT_TRUE(anonymous->_auth().isEmpty());
  auto signedIn = VantrellApi::create(u"http://localhost:9/x/"_s, u"tok"_s, std::chrono::seconds(1), env);
  // The final slash is dropped so that joining a path that starts with one gives a single slash.
  EXPECT_EQ(signedIn->baseUrl(), u"http://localhost:9/x"_s);
  EXPECT_EQ(signedIn->_auth(), (Headers{{u"Authorization"_s, u"Bearer tok"_s}}));
  // The escaped plus must stay %2B: a bare + in a query is commonly read as a space, which would
  // change the serial.
  EXPECT_EQ(signedIn->_uri(u"/api/collect/devices/lookup?serial=A%2BB"_s).toString(QUrl::FullyEncoded),
            u"http://localhost:9/x/api/collect/devices/lookup?serial=A%2BB"_s);
  anonymous->close();
  signedIn->close();
}

TEST(ApiTransportClient, OnlyQuellmarkServicesGetAClient) {
  auto env = ApiEnvironment::make(ServerConfig::withDefault(u"http://127.0.0.1:8006/vantrell"_s));
  for (const QString& address :
       {u"https://collect.quellmark.com/vantrell"_s, u"http://10.0.0.1:8006/vantrell"_s}) {
    try {
      VantrellApi::create(address, QString(), std::chrono::seconds(1), env);
      // Reached only if create does not throw; the failure is recorded and the loop goes on to the
      // next address.
      ADD_FAILURE() << "client made for " << address.toStdString();
    } catch (const FormatError& error) {
      EXPECT_EQ(error.message(), u"quellmark_only"_s);
    }
  }
  // Loopback hosts are accepted above, so here it is the path under /api that is refused.
  EXPECT_THROW(VantrellApi::create(u"http://127.0.0.1:8006/api/x"_s, QString(), std::chrono::seconds(1), env),
               FormatError);
}

}  // namespace
}  // namespace vantrell
