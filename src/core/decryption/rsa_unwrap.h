#pragma once

#include <QByteArray>
#include <QString>

namespace vantrell::detail {

// The work of _unwrap (see capture_key.h): PEM, DER, key checks and RSA-OAEP.
QByteArray unwrapContentKey(const QByteArray& wrappedKey, const QString& privateKeyPem);

}  // namespace vantrell::detail
