/*
 * Turns local file URLs into core paths by decoding their percent-encoding to raw bytes first.
 * Valid UTF-8 takes Qt's own conversion; other bytes go through corePathFromNative, which may open
 * the path.
 */
#include "util/local_url_path.h"

#include "util/native_path.h"

#include <QByteArrayView>
#include <QMimeData>

#include <sys/stat.h>

#include <algorithm>

namespace vantrell {

std::optional<QByteArray> nativePathOfLocalUrl(const QUrl& url) {
  if (!url.isLocalFile()) return std::nullopt;
  // The fully encoded path is pure ASCII, so toLatin1 loses nothing, and decoding gives the
  // original bytes: "/tmp/%E9" ends in the single byte 0xE9.
  QByteArray native = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
  // A host other than this one is kept the way toLocalFile() keeps it.
  const QString host = url.host();
  if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0)
    native = "//" + host.toUtf8() + native;
  return native;
}

std::optional<QString> corePathFromLocalUrl(const QUrl& url) {
  const std::optional<QByteArray> native = nativePathOfLocalUrl(url);
  if (!native) return std::nullopt;
  if (QByteArrayView(*native).isValidUtf8()) return url.toLocalFile();
  return corePathFromNative(*native);
}

QStringList droppedCorePaths(const QList<QUrl>& urls) {
  QStringList paths;
  for (const QUrl& url : urls) {
    const std::optional<QByteArray> native = nativePathOfLocalUrl(url);
    if (!native) continue;
    if (QByteArrayView(*native).isValidUtf8()) {
      paths.append(url.toLocalFile());
      continue;
    }
    QByteArray target = absoluteNativePath(*native);
    struct stat info {};
    // A regular file is cut back to its folder, and a folder stays itself. The minimum of 1 keeps
    // the slash for a file directly under the root, where lastIndexOf gives 0.
    if (::stat(target.constData(), &info) == 0 && S_ISREG(info.st_mode))
      target = target.left(std::max<qsizetype>(target.lastIndexOf('/'), 1));
    // Paths that cannot be reached are passed over like any missing path.
    if (const std::optional<QString> path = corePathFromNative(target)) paths.append(*path);
  }
  return paths;
}

QStringList droppedCorePaths(const QMimeData* mime) {
  if (!mime || !mime->hasUrls()) return {};
  return droppedCorePaths(mime->urls());
}

}  // namespace vantrell
