/*
 * Writes text to the standard streams as UTF-8, flushing each write, and shortens byte counts for
 * display.
 */
#include "console.h"

#include <unistd.h>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace vantrell::cli {

namespace {

void write(std::FILE* stream, const QString& text) {
  const QByteArray bytes = text.toUtf8();
  // The length is that of the encoded bytes: 家 is one QChar but three bytes.
  std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
  std::fflush(stream);
}

}  // namespace

Console::Console() : _stdoutTty(::isatty(STDOUT_FILENO) == 1), _stderrTty(::isatty(STDERR_FILENO) == 1) {}

void Console::out(const QString& text) const {
  write(stdout, text);
}

void Console::err(const QString& text) const {
  write(stderr, text);
}

QString humanBytes(qint64 bytes) {
  if (bytes < 1024) return u"%1 B"_s.arg(bytes);
  static const char* const units[] = {"KiB", "MiB", "GiB", "TiB"};
  double value = double(bytes) / 1024.0;
  int unit = 0;
  // The bound keeps unit inside the table; larger values stay in TiB.
  while (value >= 1024.0 && unit < 3) {
    value /= 1024.0;
    ++unit;
  }
  // One decimal below 10, none from there: 1536 gives "1.5 KiB", 10240 gives "10 KiB".
  return u"%1 %2"_s.arg(value, 0, 'f', value < 10 ? 1 : 0).arg(QLatin1StringView(units[unit]));
}

}  // namespace vantrell::cli
