/*
 * Loads small secrets and erases the buffers they passed through. readSecretFile() resolves and
 * opens the source, then readAllBounded() fills one buffer of fixed size, returns an exact copy
 * and wipes the buffer, also before it throws. looksLikeKeyMaterial() works on the option text and
 * lets a caller notice a key given where a file name belongs.
 */
#include "secret_file.h"

#include "console.h"

#include "util/native_path.h"
#include "util/ui_text.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <unistd.h>

#include <cstdio>
#include <optional>

using namespace Qt::StringLiterals;

namespace vantrell::cli {

namespace {

void zeroMemory(void* data, size_t size) {
  // Volatile writes count as observable, so the compiler may not drop them although the buffer is
  // released right afterwards.
  volatile unsigned char* bytes = static_cast<volatile unsigned char*>(data);
  for (size_t i = 0; i < size; ++i) bytes[i] = 0;
}

QByteArray readAllBounded(QFile& file, qint64 maxBytes, const QString& shown) {
  // One byte over the limit: with maxBytes 4096, a 4097th byte proves the input too large without
  // reading the rest. The size is fixed up front, as growing the array could leave copies of the
  // secret in freed memory.
  QByteArray bytes(maxBytes + 1, Qt::Uninitialized);
  qint64 total = 0;
  // A pipe may deliver its data in pieces, so a short read is not the end; only 0 is.
  while (total <= maxBytes) {
    const qint64 got = file.read(bytes.data() + total, maxBytes + 1 - total);
    if (got < 0) {
      wipe(bytes);
      throw CliFailure(
          trText("vantrell::cli::SecretFile", "cannot read %1: %2").arg(shown, file.errorString()));
    }
    if (got == 0) break;
    total += got;
  }
  if (total > maxBytes) {
    wipe(bytes);
    throw CliFailure(
        trText("vantrell::cli::SecretFile", "%1 is too large (at most %2 bytes)").arg(shown).arg(maxBytes));
  }
  if (total == 0) {
    wipe(bytes);
    throw CliFailure(trText("vantrell::cli::SecretFile", "%1 is empty").arg(shown));
  }
  // Copy out so the spare capacity holds nothing; the big buffer is wiped.
  QByteArray exact(bytes.constData(), total);
  wipe(bytes);
  return exact;
}

}  // namespace

void wipe(QByteArray& bytes) {
  if (bytes.isEmpty()) return;
  // A shared buffer would be copied by data(); only our own copy can be wiped.
  if (!bytes.isDetached()) {
    bytes.clear();
    return;
  }
  zeroMemory(bytes.data(), static_cast<size_t>(bytes.size()));
  bytes.clear();
}

void wipe(QString& text) {
  if (text.isEmpty()) return;
  if (!text.isDetached()) {
    text.clear();
    return;
  }
  // size() counts UTF-16 units of two bytes each: 10 units need 20 bytes cleared.
  zeroMemory(text.data(), static_cast<size_t>(text.size()) * sizeof(QChar));
  text.clear();
}

bool looksLikeKeyMaterial(const QString& value) {
  if (value.contains(u"-----BEGIN"_s) || value.contains(u'\n')) return true;
  // A pasted task key: Base64 text that names no file. Never echoed back.
  static const QRegularExpression base64(u"^[A-Za-z0-9+/]{16,}={0,2}$"_s);
  // A plain file name of 16 or more letters fits the pattern too, so text naming an existing file
  // counts as a path.
  return base64.match(value).hasMatch() && !QFileInfo::exists(value);
}

QByteArray readSecretFile(const QString& path, qint64 maxBytes) {
  QFile file;
  QString shown;
  if (path == u"-"_s) {
    shown = trText("vantrell::cli::SecretFile", "standard input");
    if (!file.open(STDIN_FILENO, QIODevice::ReadOnly | QIODevice::Unbuffered))
      throw CliFailure(trText("vantrell::cli::SecretFile", "cannot read standard input"));
  } else {
    shown = printableText(path);
    // The file with exactly the name given, even when that name is not UTF-8.
    const std::optional<QString> native = corePathFromNative(nativeBytesFromText(path));
    const QFileInfo info(native.value_or(QString()));
    if (!native || !info.exists())
      throw CliFailure(trText("vantrell::cli::SecretFile", "file not found: %1").arg(shown));
    if (!info.isFile()) throw CliFailure(trText("vantrell::cli::SecretFile", "not a file: %1").arg(shown));
    file.setFileName(*native);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
      throw CliFailure(
          trText("vantrell::cli::SecretFile", "cannot read %1: %2").arg(shown, file.errorString()));
  }
  return readAllBounded(file, maxBytes, shown);
}

}  // namespace vantrell::cli
