#pragma once

#include "util/json.h"

#include <QNetworkReply>
#include <QString>

#include <optional>
#include <stdexcept>

namespace vantrell {

// A failed service call: the HTTP status (or the local 408 time-out and
// 499 paused), the message for the user and the error body's "detail" object.
class ApiException : public std::runtime_error {
 public:
  ApiException(int statusCode, const QString& message, std::optional<Json> detail = std::nullopt)
      : std::runtime_error(message.toStdString()),
        statusCode(statusCode),
        message(message),
        detail(std::move(detail)) {}

  int statusCode;
  QString message;
  std::optional<Json> detail;  // an object when present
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

}  // namespace vantrell
