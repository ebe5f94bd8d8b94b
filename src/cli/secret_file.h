#pragma once

#include <QByteArray>
#include <QString>

namespace vantrell::cli {

// Reads a small file holding key material, or standard input for "-". At most
// `maxBytes`; the buffers used on the way are wiped. Throws CliFailure with one
// line naming the file when it is missing, not a regular file, unreadable, empty
// or too large.
QByteArray readSecretFile(const QString& path, qint64 maxBytes);

// Overwrites key material with zeros in a way the compiler keeps.
void wipe(QByteArray& bytes);
void wipe(QString& text);

// Whether an option value looks like key material (a PEM, a Base64 key that
// names no file) pasted in place of a file name.
bool looksLikeKeyMaterial(const QString& value);

}  // namespace vantrell::cli
