#pragma once

#include "util/json.h"
#include "util/ui_text.h"

#include <QNetworkReply>
#include <QString>

#include <exception>
#include <optional>
#include <stdexcept>

namespace vantrell {

// What went wrong with a service call, so callers decide by kind and never by
// the wording of a message.
enum class ApiErrorKind {
  refused,                 // the service answered with another 4xx
  unauthorized,            // 401: the session is gone
  forbidden,               // 403: the account may not do this
  notFound,                // 404: no such thing on the service
  conflict,                // 409: clashes with what the service holds
  unregisteredDevice,      // the serial is unknown to the service
  deviceWithoutCollector,  // the device is known but bound to nobody
  unreachable,             // no answer: refused/reset connection, DNS, 502/503/504
  timedOut,                // the local 408
  paused,                  // the local 499: the caller stopped the call
  invalidAnswer,           // an answer that does not have the expected form
  serviceFailure,          // 500 and other 5xx
  tlsFailure,              // the TLS handshake failed
  localRefusal,            // refused here before anything was sent
};

// The kind a bare status means when nothing more specific is known.
ApiErrorKind apiErrorKindForStatus(int statusCode);

// A failed service call: the HTTP status (or the local 408 time-out and
// 499 paused), its kind, the message for the user and the error body's
// "detail" object.
class ApiException : public std::runtime_error {
 public:
  ApiException(int statusCode, const QString& message, std::optional<Json> detail = std::nullopt,
               std::optional<ApiErrorKind> kind = std::nullopt)
      : std::runtime_error(message.toStdString()),
        statusCode(statusCode),
        kind(kind.value_or(apiErrorKindForStatus(statusCode))),
        message(message),
        detail(std::move(detail)) {}
  // A message made here rather than by the service: translated when shown.
  ApiException(int statusCode, const UiText& text, std::optional<Json> detail = std::nullopt,
               std::optional<ApiErrorKind> kind = std::nullopt)
      : ApiException(statusCode, text.toString(), std::move(detail), kind) {
    this->text = text;
  }

  int statusCode;
  ApiErrorKind kind;
  QString message;
  std::optional<Json> detail;  // an object when present
  UiText text;                 // set for messages made here; message is then its translation
};

// The HTTP client could not complete an exchange (connection refused or reset,
// aborted, TLS handshake failure, client closed).
class TransportError : public std::runtime_error {
 public:
  TransportError(QNetworkReply::NetworkError code, const QString& text)
      : std::runtime_error(text.toStdString()), code(code), text(text) {}

  bool isTlsFailure() const { return code == QNetworkReply::SslHandshakeFailedError; }

  QNetworkReply::NetworkError code;
  QString text;
};

// The kind of any failure a service call can end with: an ApiException's own
// kind, unreachable or tlsFailure for a TransportError; nullopt for anything
// that is not a service failure.
std::optional<ApiErrorKind> apiErrorKindOf(std::exception_ptr error);

}  // namespace vantrell
