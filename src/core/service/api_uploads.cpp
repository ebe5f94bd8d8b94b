// Upload calls of the service client: uploads, files, parts and the presigned
// storage PUT.
#include "service/api.h"

using namespace Qt::StringLiterals;

namespace vantrell {

namespace {

QString uploadPath(qint64 uploadId) {
  return u"/api/collect/uploads/"_s + QString::number(uploadId);
}

QString filePath(qint64 uploadId, qint64 fileId) {
  return uploadPath(uploadId) + u"/files/"_s + QString::number(fileId);
}

// Paths nest, so partPath(7, 3, 2) gives /api/collect/uploads/7/files/3/parts/2. partUrl and
// putPart share this path and differ in the verb; ackPart appends /ack.
QString partPath(qint64 uploadId, qint64 fileId, qint64 part) {
  return filePath(uploadId, fileId) + u"/parts/"_s + QString::number(part);
}

// An answer without a value becomes JSON null, so callers get a plain Json to test instead of an
// optional to unwrap.
Json orNull(std::optional<Json> result) {
  return result ? std::move(*result) : Json();
}

}  // namespace

// An empty idempotencyKey sends no header at all, while k1 goes out as "k1", quotes included.
QCoro::Task<Json> VantrellApi::createUpload(Json body, QString idempotencyKey) {
  const QString path = u"/api/collect/uploads"_s;
  Headers headers;
  // A structured-field string, as the header's definition asks; the key never
  // holds quotes or backslashes, so it needs no escapes.
  if (!idempotencyKey.isEmpty()) headers.append({u"Idempotency-Key"_s, u'"' + idempotencyKey + u'"'});
  RequestOptions options(std::move(body), std::nullopt, std::move(headers));
  auto call = request(QByteArrayLiteral("POST"), path, std::move(options));
  co_return orNull(co_await std::move(call));
}

QCoro::Task<Json> VantrellApi::session(qint64 uploadId) {
  const QString path = uploadPath(uploadId) + u"/detail"_s;
  auto call = request(QByteArrayLiteral("GET"), path, RequestOptions());
  co_return orNull(co_await std::move(call));
}

QCoro::Task<Json> VantrellApi::initFile(qint64 uploadId, qint64 fileId) {
  const QString path = filePath(uploadId, fileId) + u"/init"_s;
  auto call = request(QByteArrayLiteral("POST"), path, RequestOptions());
  co_return orNull(co_await std::move(call));
}

// The answer is handed back whole as JSON; the caller picks out what it needs.
QCoro::Task<Json> VantrellApi::partUrl(qint64 uploadId, qint64 fileId, qint64 part) {
  const QString path = partPath(uploadId, fileId, part);
  auto call = request(QByteArrayLiteral("GET"), path, RequestOptions());
  co_return orNull(co_await std::move(call));
}

// Uses _send directly, as putPart does, because the body is raw bytes with a cancel check and a
// limiter, while the JSON calls go through request. The parameters are taken by value so that they
// live in the coroutine frame across the wait.
QCoro::Task<QString> VantrellApi::putPresigned(QString url, Json headers, QByteArray bytes,
                                               std::function<bool()> cancelled,
                                               std::shared_ptr<BandwidthLimiter> limiter) {
  // This reference sits in the coroutine frame, so the client survives the suspension even if the
  // caller drops its own pointer meanwhile.
  auto self = shared_from_this();
  const QUrl target(url, QUrl::StrictMode);
  const QString scheme = target.scheme().toLower();
  // Strict parsing turns malformed text down instead of repairing it, and a relative URL fails for
  // want of a host. Nothing has been sent yet; the explicit kind lets callers see invalidAnswer
  // and not the kind a bare 400 maps to.
  if (!target.isValid() || target.host().isEmpty() || (scheme != u"http"_s && scheme != u"https"_s)) {
    throw ApiException(400, u"invalid presigned URL"_s, std::nullopt, ApiErrorKind::invalidAnswer);
  }
  // Exactly the storage's headers: no bearer token, nothing of our own.
  Headers sent;
  // Iterating by key needs an object; null or any other JSON type means no headers are added.
  if (headers.is_object()) {
    for (auto it = headers.begin(); it != headers.end(); ++it)
      sent.append({qstr(it.key()), jsonDisplayText(it.value())});
  }
  SendOptions options(std::nullopt, std::move(bytes), std::move(cancelled), /*retry=*/true);
  options.limiter = std::move(limiter);
  auto call = _send(QByteArrayLiteral("PUT"), target, std::move(sent), std::move(options));
  const HttpResponse response = co_await std::move(call);
  // Any status below 400 counts as stored. No kind is passed, so it follows from the status, and
  // the storage's own text becomes the message when there is some.
  if (response.status >= 400) {
    const QString body = QString::fromUtf8(response.body);
    throw ApiException(response.status, body.isEmpty() ? u"presign PUT failed"_s : body);
  }
  // The quotes are part of the header's syntax: "9b2c" comes back as 9b2c.
  co_return QString::fromUtf8(response.header(QByteArrayLiteral("etag"))).remove(u'"');
}

// The answer's value is dropped, but a failure still reaches the caller, since co_await rethrows
// it.
QCoro::Task<> VantrellApi::ackPart(qint64 uploadId, qint64 fileId, qint64 part, QString etag) {
  const QString path = partPath(uploadId, fileId, part) + u"/ack"_s;
  Json body = Json::object();
  body["etag"] = ustr(etag);
  RequestOptions options(std::move(body));
  auto call = request(QByteArrayLiteral("POST"), path, std::move(options));
  co_await std::move(call);
}

QCoro::Task<> VantrellApi::putPart(qint64 uploadId, qint64 fileId, qint64 part, QByteArray bytes,
                                   std::function<bool()> cancelled,
                                   std::shared_ptr<BandwidthLimiter> limiter) {
  auto self = shared_from_this();
  const QString path = partPath(uploadId, fileId, part);
  // This PUT goes to the service itself, so it starts from the _auth() headers that putPresigned
  // leaves out.
  Headers headers = _auth();
  headers.append({u"Content-Type"_s, u"application/octet-stream"_s});
  SendOptions options(std::nullopt, std::move(bytes), std::move(cancelled), /*retry=*/true);
  options.limiter = std::move(limiter);
  const QUrl url = _uri(path);
  auto call = _send(QByteArrayLiteral("PUT"), url, std::move(headers), std::move(options));
  const HttpResponse response = co_await std::move(call);
  _decode(response);
}

QCoro::Task<> VantrellApi::completeFile(qint64 uploadId, qint64 fileId, std::optional<QString> sha256) {
  const QString path = filePath(uploadId, fileId) + u"/complete"_s;
  Json body = Json::object();
  // Without a hash the key is left out and the body is {}; a present but empty string is still
  // sent.
  if (sha256) body["sha256"] = ustr(*sha256);
  RequestOptions options(std::move(body));
  auto call = request(QByteArrayLiteral("POST"), path, std::move(options));
  co_await std::move(call);
}

QCoro::Task<> VantrellApi::commit(qint64 uploadId, bool validateData) {
  const QString path = uploadPath(uploadId) + u"/commit"_s;
  Json body = Json::object();
  body["validate_data"] = validateData;
  RequestOptions options(std::move(body));
  auto call = request(QByteArrayLiteral("POST"), path, std::move(options));
  co_await std::move(call);
}

}  // namespace vantrell
