#include "service/api.h"

#include "service/paced_body.h"
#include "service/plain_http.h"
#include "support/log_categories.h"
#include "upload/bandwidth_limiter.h"
#include "util/errors.h"
#include "util/signal_wait.h"

#include <qcoro/qcorotimer.h>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QTimer>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace vantrell {

namespace {

constexpr int kAttempts = 4;
constexpr std::chrono::milliseconds kCancelPoll{100};
constexpr qint64 kMaxRetryAfterSeconds = 30;

// Replies are deleted through the event loop: the coroutine resumes inside the
// reply's finished() signal, where deleting it would crash.
struct DeleteLater {
  void operator()(QObject* object) const {
    if (object) object->deleteLater();
  }
};
using ReplyPtr = std::unique_ptr<QNetworkReply, DeleteLater>;

// Per-attempt flag shared with the timer that sets it (the timer may outlive the
// attempt's stack frame until the reply is deleted).
struct AttemptState {
  bool timedOut = false;
  bool bodySent = false;
};

// A part body may be sent again as it is, so a 500 on a PUT (storage's
// InternalError, or a service answering while it shuts down) is tried again
// like a 503; anywhere else a 500 stays the service's answer.
bool isRetriedStatus(int status, const QByteArray& verb) {
  return status == 429 || status == 502 || status == 503 || status == 504 || (status == 500 && verb == "PUT");
}

// Qt also flags HTTP error statuses through error() (400 even as a protocol
// error); those are responses for us. Connection-level codes stay transport
// errors even after a status line arrived (a connection cut mid-body).
bool isTransportError(const QNetworkReply& reply) {
  const QNetworkReply::NetworkError code = reply.error();
  if (code == QNetworkReply::NoError) return false;
  if (!reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) return true;
  const int value = static_cast<int>(code);
  const bool connectionLevel =
      value < 100 || (value > 100 && value < 200 && code != QNetworkReply::ProxyAuthenticationRequiredError);
  return connectionLevel || code == QNetworkReply::ProtocolUnknownError ||
         code == QNetworkReply::ProtocolFailure;
}

// A server may refuse a request from its header and close the connection
// while the body is still going out; the reply then fails as a transport error
// though the refusal's status already arrived. That refusal is the answer.
bool refusedWhileSending(const QNetworkReply& reply, const AttemptState& state) {
  return !state.bodySent && reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() >= 400;
}

// Retry-After given as whole seconds; nullopt for any other form (dates included).
std::optional<std::chrono::milliseconds> retryAfter(const HttpResponse& response) {
  const QByteArray value = response.header(QByteArrayLiteral("retry-after")).trimmed();
  if (value.isEmpty()) return std::nullopt;
  for (char c : value)
    if (c < '0' || c > '9') return std::nullopt;
  bool ok = false;
  const qint64 seconds = value.size() > 6 ? kMaxRetryAfterSeconds : value.toLongLong(&ok);
  return std::chrono::seconds(std::min(seconds, kMaxRetryAfterSeconds));
}

std::chrono::milliseconds backoff(int attempt, const ApiEnvironment& env) {
  return std::chrono::milliseconds((500LL << attempt) + (env.jitterMs ? env.jitterMs() : 0));
}

// The body text by the response's declared character set: UTF-8 for JSON without
// a charset, the named charset when Qt knows it, Latin-1 otherwise.
QString bodyTextByCharset(const HttpResponse& response) {
  const QByteArray contentType = response.header(QByteArrayLiteral("content-type")).toLower();
  QByteArray charset;
  for (const QByteArray& parameter : contentType.split(';')) {
    const QByteArray item = parameter.trimmed();
    if (item.startsWith("charset=")) {
      charset = item.mid(8).trimmed();
      if (charset.size() >= 2 && charset.startsWith('"') && charset.endsWith('"'))
        charset = charset.mid(1, charset.size() - 2);
    }
  }
  if (charset.isEmpty()) {
    const QByteArray mediaType = contentType.split(';').first().trimmed();
    if (mediaType == "application/json") return QString::fromUtf8(response.body);
    return QString::fromLatin1(response.body);
  }
  QStringDecoder decoder(charset.constData());
  if (!decoder.isValid()) return QString::fromLatin1(response.body);
  return decoder.decode(response.body);
}

[[noreturn]] void throwClosed() {
  throw TransportError(QNetworkReply::OperationCanceledError, u"The service client was closed"_s);
}

[[noreturn]] void throwPaused() {
  throw ApiException(499, u"Upload paused"_s);
}

}  // namespace

QByteArray HttpResponse::header(const QByteArray& name) const {
  for (const auto& [key, value] : headers)
    if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
  return {};
}

std::shared_ptr<const ApiEnvironment> ApiEnvironment::standard() {
  static const std::shared_ptr<const ApiEnvironment> environment = make(ServerConfig::build());
  return environment;
}

std::shared_ptr<ApiEnvironment> ApiEnvironment::make(const ServerConfig& servers) {
  auto environment = std::make_shared<ApiEnvironment>();
  environment->servers = servers;
  environment->sleep = [](std::chrono::milliseconds duration) { return QCoro::sleepFor(duration); };
  environment->jitterMs = [] { return static_cast<int>(QRandomGenerator::global()->bounded(250)); };
  return environment;
}

std::shared_ptr<VantrellApi> VantrellApi::create(const QString& baseUrl, const QString& token,
                                                 std::chrono::milliseconds timeout,
                                                 std::shared_ptr<const ApiEnvironment> env) {
  if (!env) env = ApiEnvironment::standard();
  QString checked = clientServer(baseUrl, env->servers);
  return std::shared_ptr<VantrellApi>(new VantrellApi(std::move(checked), token, timeout, std::move(env)));
}

VantrellApi::VantrellApi(QString baseUrl, QString token, std::chrono::milliseconds timeout,
                         std::shared_ptr<const ApiEnvironment> env)
    : _baseUrl(std::move(baseUrl)),
      _token(std::move(token)),
      _timeout(timeout),
      _env(std::move(env)),
      _network(new QNetworkAccessManager()),
      _plain(new service_internal::PlainHttpClient()) {
  // Our own per-attempt timer is the only limit: Qt's idle timeout would cut a
  // slow 300 s part upload short.
  _network->setTransferTimeout(0);
}

VantrellApi::~VantrellApi() {
  // Running calls hold the client, so nothing is in flight here; the manager may
  // still be inside a signal of one of its replies, hence deleteLater.
  if (_network) _network->deleteLater();
  if (_plain) _plain->deleteLater();
}

QUrl VantrellApi::_uri(const QString& path) const {
  return QUrl(_baseUrl + path);
}

Headers VantrellApi::_auth() const {
  if (_token.isEmpty()) return {};
  return {{u"Authorization"_s, u"Bearer "_s + _token}};
}

QCoro::Task<std::optional<Json>> VantrellApi::request(const QByteArray& method, const QString& path,
                                                      RequestOptions options) {
  auto self = shared_from_this();
  const bool retry = method == "GET" || method == "PUT" || path.startsWith(u"/api/collect/uploads"_s);
  Headers headers = _auth();
  headers.append(options.headers);
  const QUrl url = _uri(path);
  SendOptions send(std::move(options.jsonBody), std::move(options.bytes), std::move(options.cancelled),
                   retry);
  auto call = _send(method, url, std::move(headers), std::move(send));
  const HttpResponse response = co_await std::move(call);
  co_return _decode(response);
}

QCoro::Task<HttpResponse> VantrellApi::_send(const QByteArray& method, const QUrl& url, Headers headers,
                                             SendOptions options) {
  auto self = shared_from_this();
  // Copies: the caller's references need not outlive the first suspension.
  const QByteArray verb = method;
  const QUrl target = url;
  const auto& cancelled = options.cancelled;
  const bool retry = options.retry;

  // Encoding errors surface here, before any attempt, and are never retried.
  QByteArray body;
  const bool hasBody = options.jsonBody.has_value() || options.bytes.has_value();
  if (options.jsonBody)
    body = jsonText(*options.jsonBody).toUtf8();
  else if (options.bytes)
    body = *options.bytes;

  // Later values of a header replace earlier ones, as QNetworkRequest does.
  service_internal::RawHeaders rawHeaders;
  const auto setHeader = [&rawHeaders](QByteArray name, QByteArray value) {
    rawHeaders.removeIf([&](const auto& pair) { return pair.first.compare(name, Qt::CaseInsensitive) == 0; });
    rawHeaders.append({std::move(name), std::move(value)});
  };
  for (const auto& [name, value] : headers) setHeader(name.toUtf8(), value.toUtf8());
  if (options.jsonBody)
    setHeader(QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json; charset=utf-8"));
  // GET and friends without a body go out without Content-Length; any other
  // method always carries one (an empty POST included).
  const bool bodyless = !hasBody && (verb == "GET" || verb == "HEAD" || verb == "DELETE");

  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const bool lastAttempt = !retry || attempt == kAttempts - 1;
    if (cancelled && cancelled()) throwPaused();
    if (_closed) throwClosed();

    ReplyPtr reply(startAttempt(verb, target, rawHeaders, body, !bodyless, options.limiter));
    _inFlight.insert(reply.get());

    auto state = std::make_shared<AttemptState>();
    state->bodySent = body.isEmpty();
    QNetworkReply* raw = reply.get();
    auto* timeoutTimer = new QTimer(raw);
    timeoutTimer->setSingleShot(true);
    QObject::connect(timeoutTimer, &QTimer::timeout, raw, [state, raw] {
      state->timedOut = true;
      if (raw->isRunning()) raw->abort();
    });
    timeoutTimer->start(_timeout);
    QObject::connect(raw, &QNetworkReply::uploadProgress, raw, [state](qint64 sent, qint64 total) {
      if (sent == total) state->bodySent = true;
    });
    QTimer* pollTimer = nullptr;
    if (cancelled) {
      pollTimer = new QTimer(raw);
      QObject::connect(pollTimer, &QTimer::timeout, raw, [cancelled, raw] {
        if (raw->isRunning() && cancelled()) raw->abort();
      });
      pollTimer->start(kCancelPoll);
    }

    // Once: QCoro 0.8's awaiter for a reply never disconnects, and a reply
    // aborted while its body is still going out emits finished() twice.
    if (!raw->isFinished()) {
      SignalWait finished(raw, &QNetworkReply::finished, std::nullopt);
      co_await std::move(finished);
    }

    timeoutTimer->stop();
    if (pollTimer) pollTimer->stop();
    _inFlight.remove(raw);

    if (isTransportError(*raw) && !refusedWhileSending(*raw, *state)) {
      const QNetworkReply::NetworkError code = raw->error();
      const QString text = raw->errorString();
      reply.reset();
      if (_closed) throwClosed();
      if (cancelled && cancelled()) throwPaused();
      if (lastAttempt) {
        if (state->timedOut) throw ApiException(408, u"Request timed out. Retry to resume."_s);
        throw TransportError(code, text);
      }
      const auto wait = backoff(attempt, *_env);
      qCWarning(lcService).noquote() << u"%1 %2: %3; retrying in %4 ms (attempt %5 of %6)"_s.arg(
          QString::fromLatin1(verb), target.path(), text, QString::number(wait.count()),
          QString::number(attempt + 2), QString::number(kAttempts));
      co_await _env->sleep(wait);
      continue;
    }

    HttpResponse response;
    response.status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    response.headers = raw->rawHeaderPairs();
    response.body = raw->readAll();
    reply.reset();

    if (lastAttempt || !isRetriedStatus(response.status, verb)) co_return response;
    const auto pause = retryAfter(response).value_or(backoff(attempt, *_env));
    qCWarning(lcService).noquote() << u"%1 %2: status %3; retrying in %4 ms (attempt %5 of %6)"_s.arg(
        QString::fromLatin1(verb), target.path(), QString::number(response.status),
        QString::number(pause.count()), QString::number(attempt + 2), QString::number(kAttempts));
    co_await _env->sleep(pause);
  }
  Q_UNREACHABLE();
}

QNetworkReply* VantrellApi::startAttempt(const QByteArray& verb, const QUrl& target,
                                         const QList<QPair<QByteArray, QByteArray>>& headers,
                                         const QByteArray& body, bool withBody,
                                         const std::shared_ptr<BandwidthLimiter>& limiter) {
  // Plain HTTP goes over our own low-delay, kept-alive connections; TLS stays
  // with the platform client (certificate checks, protocol negotiation).
  if (target.scheme() == u"http") return _plain->send(verb, target, headers, body, withBody, limiter);
  QNetworkRequest request(target);
  for (const auto& [name, value] : headers) request.setRawHeader(name, value);
  if (withBody && limiter && limiter->limited() && !body.isEmpty()) {
    // The platform client reads a paced body as it is granted; it needs the
    // length up front to stream it rather than collect it first.
    request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
    request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    auto* paced = new service_internal::PacedBody(body, limiter);
    QNetworkReply* reply = _network->sendCustomRequest(request, verb, paced);
    paced->setParent(reply);
    return reply;
  }
  return withBody ? _network->sendCustomRequest(request, verb, body)
                  : _network->sendCustomRequest(request, verb);
}

std::optional<Json> VantrellApi::_decode(const HttpResponse& response) {
  if (response.status == 204) return std::nullopt;

  Json result;
  QString bodyText;
  if (auto parsed = parseJson(response.body)) {
    result = std::move(*parsed);
    bodyText = QString::fromUtf8(response.body);
  } else {
    bodyText = bodyTextByCharset(response);
    result = ustr(bodyText);
  }
  if (response.status < 400) return result;

  std::optional<Json> detail;
  if (result.is_object()) {
    auto it = result.find("detail");
    if (it != result.end() && it->is_object()) detail = *it;
  }
  throw ApiException(response.status, _detail(result, bodyText), std::move(detail));
}

QString VantrellApi::_detail(const std::optional<Json>& result, const QString& bodyText) {
  if (result && result->is_object()) {
    auto error = result->find("error");
    if (error != result->end() && error->is_object()) {
      if (auto message = jsonString(*error, "message")) return *message;
    }
    auto detail = result->find("detail");
    if (detail != result->end() && !detail->is_null()) {
      if (detail->is_string()) return qstr(detail->get<std::string>());
      if (auto message = jsonString(*detail, "message")) return *message;
      return jsonText(*detail);
    }
  }
  if (!bodyText.isEmpty()) return bodyText;
  return u"request failed"_s;
}

void VantrellApi::close() {
  if (_closed) return;
  // The aborted calls may drop the last other owner while we are still here.
  const auto keepAlive = shared_from_this();
  _closed = true;
  // Aborting resumes the waiting calls synchronously; they see _closed and fail.
  const QList<QNetworkReply*> running(_inFlight.cbegin(), _inFlight.cend());
  _inFlight.clear();
  for (QNetworkReply* reply : running) reply->abort();
  if (_network) {
    _network->deleteLater();
    _network = nullptr;
  }
  if (_plain) {
    _plain->deleteLater();
    _plain = nullptr;
  }
}

}  // namespace vantrell
