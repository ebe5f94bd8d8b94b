#include "folder_arg.h"

#include "console.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dirent.h>

#include <cerrno>
#include <cstring>

using namespace Qt::StringLiterals;

namespace vantrell::cli {

QString requireReadableFolder(const QString& path, bool zh) {
  const QFileInfo info(path);
  if (!info.exists()) throw CliFailure((zh ? u"找不到目录 %1"_s : u"folder not found: %1"_s).arg(path));
  if (!info.isDir()) throw CliFailure((zh ? u"%1 不是目录"_s : u"not a folder: %1"_s).arg(path));
  // Listing it is the only sure test: permissions, ACLs and mounts all count.
  DIR* dir = ::opendir(QFile::encodeName(path).constData());
  if (!dir) {
    const QString reason = QString::fromLocal8Bit(std::strerror(errno));
    throw CliFailure((zh ? u"无法读取目录 %1：%2"_s : u"cannot read folder %1: %2"_s).arg(path, reason));
  }
  ::closedir(dir);
  return QDir::cleanPath(info.absoluteFilePath());
}

}  // namespace vantrell::cli
