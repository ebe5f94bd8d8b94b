#include "folder_arg.h"

#include "console.h"

#include "util/native_path.h"

#include <QByteArrayView>

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <optional>

using namespace Qt::StringLiterals;

namespace vantrell::cli {

namespace {

QString reasonText() {
  return QString::fromLocal8Bit(std::strerror(errno));
}

// Folders made for output arguments, in the order they were made.
QList<QByteArray>& createdFolders() {
  static QList<QByteArray> folders;
  return folders;
}

}  // namespace

void refuseEmpty(const QString& argument, bool zh) {
  if (argument.isEmpty())
    throw CliFailure((zh ? u"找不到目录 %1"_s : u"folder not found: %1"_s).arg(u"\"\""_s));
}

QString requireReadableFolder(const QString& argument, bool zh) {
  refuseEmpty(argument, zh);
  const QString shown = printableText(argument);
  const QByteArray native = absoluteNativePath(nativeBytesFromText(argument));
  struct stat info {};
  if (::stat(native.constData(), &info) != 0)
    throw CliFailure((zh ? u"找不到目录 %1"_s : u"folder not found: %1"_s).arg(shown));
  if (!S_ISDIR(info.st_mode)) throw CliFailure((zh ? u"%1 不是目录"_s : u"not a folder: %1"_s).arg(shown));
  // Listing it is the only sure test: permissions, ACLs and mounts all count.
  DIR* dir = ::opendir(native.constData());
  if (!dir) {
    const QString reason = reasonText();
    throw CliFailure((zh ? u"无法读取目录 %1：%2"_s : u"cannot read folder %1: %2"_s).arg(shown, reason));
  }
  ::closedir(dir);
  const std::optional<QString> path = corePathFromNative(native);
  if (!path) {
    const QString reason = reasonText();
    throw CliFailure((zh ? u"无法读取目录 %1：%2"_s : u"cannot read folder %1: %2"_s).arg(shown, reason));
  }
  return *path;
}

QString filePathArgument(const QString& argument, bool zh) {
  if (!hasNativeBytes(argument)) return argument;
  const std::optional<QString> path = corePathFromNative(nativeBytesFromText(argument));
  if (!path)
    throw CliFailure((zh ? u"找不到文件 %1"_s : u"file not found: %1"_s).arg(printableText(argument)));
  return *path;
}

QString outputFolderArgument(const QString& argument, bool zh) {
  refuseEmpty(argument, zh);
  if (!hasNativeBytes(argument)) return argument;
  const QByteArray native = absoluteNativePath(nativeBytesFromText(argument));
  // Each missing folder from the top down; one that cannot be made is reported
  // with the reason, and the export never starts.
  for (qsizetype slash = native.indexOf('/', 1);; slash = native.indexOf('/', slash + 1)) {
    const QByteArray prefix = slash < 0 ? native : native.left(slash);
    struct stat info {};
    if (::stat(prefix.constData(), &info) == 0) {
      if (slash < 0) break;
      continue;
    }
    if (::mkdir(prefix.constData(), 0777) == 0) {
      createdFolders().append(prefix);
    } else if (errno != EEXIST) {
      const QString reason = reasonText();
      throw CliFailure((zh ? u"无法创建目录 %1：%2"_s : u"cannot create folder %1: %2"_s)
                           .arg(printableText(textFromNativeBytes(prefix)), reason));
    }
    if (slash < 0) break;
  }
  const std::optional<QString> path = corePathFromNative(native);
  if (!path) {
    const QString reason = reasonText();
    throw CliFailure((zh ? u"无法打开目录 %1：%2"_s : u"cannot open folder %1: %2"_s)
                         .arg(printableText(argument), reason));
  }
  return *path;
}

void removeUnusedCreatedFolders() {
  QList<QByteArray>& folders = createdFolders();
  // Deepest first; a folder that holds anything now stays.
  for (auto it = folders.crbegin(); it != folders.crend(); ++it) ::rmdir(it->constData());
  folders.clear();
}

}  // namespace vantrell::cli
