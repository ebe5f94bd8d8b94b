// Decryption permission and key calls of the service client.
#include "service/api.h"

#include "util/errors.h"

#include <QStringDecoder>

using namespace Qt::StringLiterals;

namespace vantrell {

namespace {

// The limit itself is accepted: a body of 16,384 bytes passes and one of 16,385 is refused.
constexpr qsizetype kMaxPrivateKeyBytes = 16'384;
// Lives at namespace scope because request() and _send() take the method by reference, and it
// outlasts every wait.
const QByteArray kPost = QByteArrayLiteral("POST");

// The serial goes out exactly as given, without trimming.
Json serialBody(const QString& serial) {
  Json body = Json::object();
  body["sn"] = ustr(serial);
  return body;
}

}  // namespace

QCoro::Task<DecryptionPermission> VantrellApi::appDecryptionPermission(const QString& serial) {
  // Arguments are named locals: GCC 12 mishandles temporaries inside co_await.
  const QString path = u"/api/customer-decryption/app-permission"_s;
  RequestOptions options(serialBody(serial));
  auto call = request(kPost, path, std::move(options));
  const std::optional<Json> result = co_await std::move(call);
  if (!result || !result->is_object()) throw FormatError(u"Invalid decryption permission response"_s);
  // Anything but a real true counts as a refusal: a missing member, null, 1 and "true" all give
  // false without an error.
  const auto flag = [&](const char* key) {
    const auto found = result->find(key);
    return found != result->end() && found->is_boolean() && found->get<bool>();
  };
  DecryptionPermission permission;
  // A missing "sn" leaves the serial empty and does not invalidate the flags.
  permission.serial = jsonString(*result, "sn");
  permission.previewAllowed = flag("preview_allowed");
  permission.exportAllowed = flag("allowed");
  co_return permission;
}

QCoro::Task<QString> VantrellApi::appPreviewTaskKey(const QString& serial, const QString& envelopeBase64) {
  Json body = serialBody(serial);
  body["envelope_base64"] = ustr(envelopeBase64);
  const QString path = u"/api/customer-decryption/app-preview-key"_s;
  RequestOptions options(std::move(body));
  auto call = request(kPost, path, std::move(options));
  const std::optional<Json> result = co_await std::move(call);
  // The tests run left to right, so the value is only looked into once it is known to be an
  // object. An absent algorithm is an empty optional, which never equals the expected name.
  const bool valid = result && result->is_object() && jsonString(*result, "algorithm") == u"AES-128-GCM"_s;
  const std::optional<QString> key = valid ? jsonString(*result, "key_base64") : std::nullopt;
  // All unusable answers, a 204 included, end here. The 502 is set locally and is not the status
  // the service sent. The key's Base64 text is passed on without being decoded or measured.
  if (!key)
    throw ApiException(502, uiText("vantrell::ApiDecryption", "Invalid preview key response"), std::nullopt,
                       ApiErrorKind::invalidAnswer);
  co_return *key;
}

// Uses _send directly because request() would run the PEM body through the JSON decoding. The
// retry flag keeps its default of false, giving one attempt.
QCoro::Task<QString> VantrellApi::appDecryptionPrivateKey(const QString& serial) {
  auto self = shared_from_this();
  Headers headers = _auth();
  SendOptions options(serialBody(serial));
  const QUrl url = _uri(u"/api/customer-decryption/app-private-key"_s);
  auto call = _send(kPost, url, std::move(headers), std::move(options));
  const HttpResponse response = co_await std::move(call);
  // The answer is PEM text, not JSON; errors still decode like every other call.
  if (response.status >= 400) _decode(response);
  // Only statuses below 400 get this far, so the first test catches answers such as 204.
  if (response.status != 200 || response.body.size() > kMaxPrivateKeyBytes)
    throw ApiException(response.status,
                       uiText("vantrell::ApiDecryption", "Invalid device private key response"), std::nullopt,
                       ApiErrorKind::invalidAnswer);
  // Stateless treats the body as one complete piece; a character cut off at its end is not held
  // back for a later call.
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  // decode() returns a lazy proxy, and the conversion happens on assignment to QString. With auto
  // here, hasError() would be asked before anything was decoded.
  QString pem = decoder.decode(response.body);
  if (decoder.hasError()) throw FormatError(u"Invalid UTF-8 in the private key response"_s);
  co_return pem;
}

}  // namespace vantrell
