#include "capture/drop_paths.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace vantrell {

std::optional<QString> droppedSessionFolder(const QStringList& paths) {
  for (const QString& path : paths) {
    if (path.isEmpty()) continue;
    struct stat info {};
    // A path that cannot be examined (missing, dangling link, no permission) is passed over.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) continue;
    if (S_ISDIR(info.st_mode)) return path;
    if (S_ISREG(info.st_mode)) return QFileInfo(path).path();
  }
  return std::nullopt;
}

}  // namespace vantrell
