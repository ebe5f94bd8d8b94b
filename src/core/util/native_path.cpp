/*
 * Carries paths that are not UTF-8 through APIs that take text, in two separate ways. The text
 * functions map each undecodable byte to a lone surrogate and back. The core path functions
 * instead open the path and hand out a /proc/self/fd alias, recorded in a mutex-guarded table that
 * nativeFromCorePath consults to recover the bytes. Printing a path chains both: alias to bytes,
 * bytes to text, surrogates to U+FFFD.
 */
#include "util/native_path.h"

#include <QByteArrayView>
#include <QHash>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>

using namespace Qt::StringLiterals;

namespace vantrell {

namespace {

// Bytes below 0x80 always decode as ASCII, so only 0xDC80 to 0xDCFF occur as escapes; byte 0xE9
// becomes 0xDCE9.
constexpr char16_t kEscapeBase = 0xDC00;
constexpr char16_t kReplacement = 0xFFFD;

bool inRange(unsigned char byte, unsigned char low, unsigned char high) {
  return byte >= low && byte <= high;
}

// Length of the well-formed UTF-8 sequence at `p` (Unicode's table of
// well-formed byte sequences: no overlong forms, no surrogates, nothing past
// U+10FFFF); 0 when there is none. `code` gets its code point.
int sequenceAt(const unsigned char* p, qsizetype left, char32_t& code) {
  const unsigned char b0 = p[0];
  if (b0 < 0x80) {
    code = b0;
    return 1;
  }
  int length = 0;
  unsigned char low = 0x80, high = 0xBF;  // bounds of the second byte
  // 0xC0 and 0xC1 could only start overlong forms, so two-byte sequences begin at 0xC2.
  if (inRange(b0, 0xC2, 0xDF)) {
    length = 2;
  } else if (inRange(b0, 0xE0, 0xEF)) {
    length = 3;
    if (b0 == 0xE0) low = 0xA0;
    if (b0 == 0xED) high = 0x9F;
  } else if (inRange(b0, 0xF0, 0xF4)) {
    length = 4;
    if (b0 == 0xF0) low = 0x90;
    if (b0 == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // The length test comes first so that a sequence cut off by the end of the input is rejected
  // without reading past it.
  if (left < length || !inRange(p[1], low, high)) return 0;
  for (int i = 2; i < length; ++i)
    if (!inRange(p[i], 0x80, 0xBF)) return 0;
  // Keeps the payload bits of the lead byte, then each later byte adds six: E2 82 AC gives 0x2,
  // 0x82, then 0x20AC.
  code = b0 & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
  for (int i = 1; i < length; ++i) code = (code << 6) | (p[i] & 0x3F);
  return length;
}

bool isEscapedByte(const QString& text, qsizetype i) {
  const char16_t c = text.at(i).unicode();
  if (c < 0xDC80 || c > 0xDCFF) return false;
  // After a high surrogate the same code unit is the second half of an ordinary character, not an
  // escaped byte.
  return i == 0 || !text.at(i - 1).isHighSurrogate();
}

void appendUtf8(QByteArray& out, char32_t code) {
  if (code < 0x80) {
    out += char(code);
  } else if (code < 0x800) {
    out += char(0xC0 | (code >> 6));
    out += char(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += char(0xE0 | (code >> 12));
    out += char(0x80 | ((code >> 6) & 0x3F));
    out += char(0x80 | (code & 0x3F));
  } else {
    out += char(0xF0 | (code >> 18));
    out += char(0x80 | ((code >> 12) & 0x3F));
    out += char(0x80 | ((code >> 6) & 0x3F));
    out += char(0x80 | (code & 0x3F));
  }
}

// Descriptors held for aliases, both ways; they stay open for the process.
struct AliasTable {
  // Guards both maps, which are read and changed from whichever thread converts a path.
  std::mutex mutex;
  QHash<QByteArray, int> byPath;
  QHash<int, QByteArray> byDescriptor;
};

AliasTable& aliases() {
  static AliasTable table;
  return table;
}

const QString kAliasPrefix = u"/proc/self/fd/"_s;

QString aliasOf(int fd) {
  return kAliasPrefix + QString::number(fd);
}

// Compares device and inode, so a different file now found under the same name is told apart from
// the one held.
bool sameFile(int fd, const QByteArray& native) {
  struct stat held {};
  struct stat now {};
  return ::fstat(fd, &held) == 0 && ::stat(native.constData(), &now) == 0 && held.st_dev == now.st_dev &&
         held.st_ino == now.st_ino;
}

}  // namespace

QString textFromNativeBytes(const QByteArray& bytes) {
  if (QByteArrayView(bytes).isValidUtf8()) return QString::fromUtf8(bytes);
  QString text;
  text.reserve(bytes.size());
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
  for (qsizetype i = 0; i < bytes.size();) {
    char32_t code = 0;
    const int length = sequenceAt(p + i, bytes.size() - i, code);
    if (length == 0) {
      text += QChar(char16_t(kEscapeBase + p[i]));
      // Only one byte is consumed, so decoding picks up again at the very next one: 61 E9 62
      // becomes "a", 0xDCE9, "b".
      ++i;
      continue;
    }
    if (code > 0xFFFF) {
      text += QChar(QChar::highSurrogate(code));
      text += QChar(QChar::lowSurrogate(code));
    } else {
      text += QChar(char16_t(code));
    }
    i += length;
  }
  return text;
}

QByteArray nativeBytesFromText(const QString& text) {
  if (!hasNativeBytes(text)) return text.toUtf8();
  QByteArray bytes;
  // One UTF-16 unit needs at most three bytes; a surrogate pair needs four for its two units.
  bytes.reserve(text.size() * 3);
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
      appendUtf8(bytes, QChar::surrogateToUcs4(c, text.at(i + 1)));
      ++i;
    } else if (isEscapedByte(text, i)) {
      bytes += char(c.unicode() - kEscapeBase);
    } else {
      appendUtf8(bytes, c.isSurrogate() ? kReplacement : c.unicode());
    }
  }
  return bytes;
}

bool hasNativeBytes(const QString& text) {
  for (qsizetype i = 0; i < text.size(); ++i)
    if (isEscapedByte(text, i)) return true;
  return false;
}

QString printableText(const QString& text) {
  if (!hasNativeBytes(text)) return text;
  QString shown = text;
  for (qsizetype i = 0; i < shown.size(); ++i)
    if (isEscapedByte(text, i)) shown[i] = QChar(kReplacement);
  return shown;
}

QByteArray absoluteNativePath(const QByteArray& native) {
  QByteArray full = native;
  if (!full.startsWith('/')) {
    std::error_code error;
    const std::filesystem::path current = std::filesystem::current_path(error);
    full = QByteArray::fromStdString(current.native()) + '/' + native;
  }
  QList<QByteArray> kept;
  for (const QByteArray& part : full.split('/')) {
    if (part.isEmpty() || part == ".") continue;
    if (part == "..") {
      // ".." is resolved on the text alone, without following symbolic links, and is dropped at
      // the root: "/a/b//../c" gives "/a/c" and "/.." gives "/".
      if (!kept.isEmpty()) kept.removeLast();
      continue;
    }
    kept.append(part);
  }
  return kept.isEmpty() ? QByteArray("/") : '/' + kept.join('/');
}

std::optional<QString> corePathFromNative(const QByteArray& native) {
  // A UTF-8 path returns here without touching the file system, so a result does not prove that
  // the path exists.
  if (QByteArrayView(native).isValidUtf8()) return QString::fromUtf8(native);
  AliasTable& table = aliases();
  // Held across lookup, open and insert, so two threads asking for the same path cannot each open
  // a descriptor for it.
  std::lock_guard lock(table.mutex);
  // A path replaced since it was first held gets a descriptor of its own.
  if (const auto held = table.byPath.constFind(native);
      held != table.byPath.constEnd() && sameFile(*held, native))
    return aliasOf(*held);
  // O_PATH needs no read permission on the file itself, and O_CLOEXEC keeps the descriptor out of
  // programs started with exec.
  const int fd = ::open(native.constData(), O_PATH | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  const QString alias = aliasOf(fd);
  struct stat through {};
  if (::stat(alias.toUtf8().constData(), &through) != 0) {  // no /proc here
    // close() may overwrite errno, which callers read for the reason.
    const int error = errno;
    ::close(fd);
    errno = error;
    return std::nullopt;
  }
  // Replaces the entry of an earlier file at this path, while byDescriptor keeps the old number,
  // so aliases already handed out still translate back.
  table.byPath.insert(native, fd);
  table.byDescriptor.insert(fd, native);
  return alias;
}

std::optional<QString> canonicalCorePath(const QString& corePath) {
  if (corePath.isEmpty()) return std::nullopt;
  // realpath follows an alias's /proc link to the bytes of the real path.
  const std::unique_ptr<char, decltype(&std::free)> real(::realpath(corePath.toUtf8().constData(), nullptr),
                                                         &std::free);
  if (!real) return std::nullopt;
  return corePathFromNative(QByteArray(real.get()));
}

QByteArray nativeFromCorePath(const QString& path) {
  if (path.startsWith(kAliasPrefix)) {
    // Splits off anything below the alias: "/proc/self/fd/12/sub" gives descriptor 12 and the rest
    // "/sub". A descriptor not in the table leaves the path as it is.
    const qsizetype end = path.indexOf(u'/', kAliasPrefix.size());
    bool number = false;
    const int fd = path.mid(kAliasPrefix.size(), end < 0 ? -1 : end - kAliasPrefix.size()).toInt(&number);
    if (number) {
      AliasTable& table = aliases();
      std::lock_guard lock(table.mutex);
      if (const auto held = table.byDescriptor.constFind(fd); held != table.byDescriptor.constEnd())
        return *held + (end < 0 ? QByteArray() : path.mid(end).toUtf8());
    }
  }
  return path.toUtf8();
}

QString printablePath(const QString& corePath) {
  return printableText(textFromNativeBytes(nativeFromCorePath(corePath)));
}

QUrl shareableUrl(const QUrl& url) {
  if (!url.isLocalFile()) return url;
  const QString path = url.toLocalFile();
  const QByteArray native = nativeFromCorePath(path);
  // Equal bytes mean that no alias was translated, so the URL is returned untouched.
  if (native == path.toUtf8()) return url;
  // Built from encoded bytes because a QString path would be encoded as UTF-8; byte 0xE9 must come
  // out as %E9. Slashes are exempted to remain separators.
  return QUrl::fromEncoded("file://" + native.toPercentEncoding("/"), QUrl::StrictMode);
}

}  // namespace vantrell
