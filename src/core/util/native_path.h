#pragma once

// File system paths are bytes, and names need not be UTF-8. Text that stands
// for such a path (a command-line argument, a dropped file's URL) is carried
// without loss, and the core, whose file APIs take text, is handed a path that
// reaches the very same file.

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

namespace vantrell {

// The lossless text form of bytes that should be UTF-8: well-formed UTF-8 is
// decoded, every other byte b becomes the lone surrogate U+DC00 + b. Plain UTF-8
// gives exactly QString::fromUtf8.
QString textFromNativeBytes(const QByteArray& bytes);
// The bytes of such a text: those surrogates become their bytes again, the
// rest is UTF-8 (a stray surrogate of another kind as U+FFFD).
QByteArray nativeBytesFromText(const QString& text);
// Whether the text carries bytes that are not UTF-8.
bool hasNativeBytes(const QString& text);
// The text as shown to people: bytes that are not UTF-8 as U+FFFD.
QString printableText(const QString& text);

// `native` made absolute against the current folder (read as bytes) with "."
// and ".." segments and repeated separators removed, as QDir::cleanPath does.
QByteArray absoluteNativePath(const QByteArray& native);

// A path that Qt's file classes, std::filesystem and POSIX calls (which all
// encode text as UTF-8) resolve to the file or folder at `native`, for every
// core API that takes a path as text. UTF-8 paths come back decoded and
// unchanged. Any other existing path is reached through /proc/self/fd/N, N a
// path-only descriptor of it held until the process ends (one per path): the
// alias follows the file if it is renamed and means nothing to another process,
// so it is never stored or shown. nullopt when such a path cannot be opened;
// errno says why.
std::optional<QString> corePathFromNative(const QByteArray& native);

// The canonical form of a core path (symbolic links, "." and ".." resolved) as
// a core path. Resolved on the bytes: a path through an alias comes back as an
// alias of the same file, never as a text form that could name a look-alike.
// nullopt when the path does not exist or cannot be opened.
std::optional<QString> canonicalCorePath(const QString& corePath);

// The native path behind a core path: the bytes an alias of
// corePathFromNative stands for (followed by the rest of `path` below it), or
// the path's own UTF-8 bytes.
QByteArray nativeFromCorePath(const QString& path);

// A core path as shown to people (an alias as the path it stands for).
QString printablePath(const QString& corePath);

// A URL another program can open: a file URL of an alias becomes the file URL
// of the path it stands for (bytes that are not UTF-8 percent-encoded); any
// other URL is returned as it is.
QUrl shareableUrl(const QUrl& url);

}  // namespace vantrell
