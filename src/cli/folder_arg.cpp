/*
 * Turns path arguments into the paths the core takes, going through their native bytes so that
 * names outside UTF-8 still reach the right file. Input folders are tested by really opening them.
 * Output folders with such names are made here, and each one made goes into a process-wide list
 * that the clean-up later walks backwards. Failures leave as CliFailure with the path in printable
 * form.
 */
#include "folder_arg.h"

#include "console.h"

#include "util/native_path.h"
#include "util/ui_text.h"

#include <QByteArrayView>

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <optional>

using namespace Qt::StringLiterals;

namespace vantrell::cli {

namespace {

// Reads errno, so it must run right after the failed call. Callers keep the result in a local
// before building the message, since that work could overwrite errno.
QString reasonText() {
  return QString::fromLocal8Bit(std::strerror(errno));
}

// Folders made for output arguments, in the order they were made.
QList<QByteArray>& createdFolders() {
  static QList<QByteArray> folders;
  return folders;
}

}  // namespace

void refuseEmpty(const QString& argument) {
  if (argument.isEmpty())
    throw CliFailure(trText("vantrell::cli::FolderArg", "folder not found: %1").arg(u"\"\""_s));
}

QString requireReadableFolder(const QString& argument) {
  refuseEmpty(argument);
  const QString shown = printableText(argument);
  const QByteArray native = absoluteNativePath(nativeBytesFromText(argument));
  struct stat info {};
  if (::stat(native.constData(), &info) != 0)
    throw CliFailure(trText("vantrell::cli::FolderArg", "folder not found: %1").arg(shown));
  if (!S_ISDIR(info.st_mode))
    throw CliFailure(trText("vantrell::cli::FolderArg", "not a folder: %1").arg(shown));
  // Listing it is the only sure test: permissions, ACLs and mounts all count.
  DIR* dir = ::opendir(native.constData());
  if (!dir) {
    const QString reason = reasonText();
    throw CliFailure(trText("vantrell::cli::FolderArg", "cannot read folder %1: %2").arg(shown, reason));
  }
  ::closedir(dir);
  const std::optional<QString> path = corePathFromNative(native);
  if (!path) {
    const QString reason = reasonText();
    throw CliFailure(trText("vantrell::cli::FolderArg", "cannot read folder %1: %2").arg(shown, reason));
  }
  return *path;
}

QString filePathArgument(const QString& argument) {
  // Ordinary text is returned untouched and unchecked; whether the file exists is then for the
  // caller to find out.
  if (!hasNativeBytes(argument)) return argument;
  const std::optional<QString> path = corePathFromNative(nativeBytesFromText(argument));
  if (!path)
    throw CliFailure(trText("vantrell::cli::FolderArg", "file not found: %1").arg(printableText(argument)));
  return *path;
}

QString outputFolderArgument(const QString& argument) {
  refuseEmpty(argument);
  if (!hasNativeBytes(argument)) return argument;
  const QByteArray native = absoluteNativePath(nativeBytesFromText(argument));
  // Each missing folder from the top down; one that cannot be made is reported
  // with the reason, and the export never starts.
  for (qsizetype slash = native.indexOf('/', 1);; slash = native.indexOf('/', slash + 1)) {
    // For "/a/b/c" the prefixes are "/a", "/a/b" and "/a/b/c". The search starts at index 1 to
    // step over the root slash, and a negative slash marks the last round, with the whole path.
    const QByteArray prefix = slash < 0 ? native : native.left(slash);
    struct stat info {};
    if (::stat(prefix.constData(), &info) == 0) {
      if (slash < 0) break;
      continue;
    }
    if (::mkdir(prefix.constData(), 0777) == 0) {
      // Only folders this process made are listed. EEXIST means someone else made it after the
      // stat; that is fine to use, but not ours to remove later.
      createdFolders().append(prefix);
    } else if (errno != EEXIST) {
      const QString reason = reasonText();
      throw CliFailure(trText("vantrell::cli::FolderArg", "cannot create folder %1: %2")
                           .arg(printableText(textFromNativeBytes(prefix)), reason));
    }
    if (slash < 0) break;
  }
  const std::optional<QString> path = corePathFromNative(native);
  if (!path) {
    const QString reason = reasonText();
    throw CliFailure(
        trText("vantrell::cli::FolderArg", "cannot open folder %1: %2").arg(printableText(argument), reason));
  }
  return *path;
}

void removeUnusedCreatedFolders() {
  QList<QByteArray>& folders = createdFolders();
  // Deepest first; a folder that holds anything now stays.
  for (auto it = folders.crbegin(); it != folders.crend(); ++it) ::rmdir(it->constData());
  // rmdir refuses a folder that is not empty, which is why its result is ignored above. Clearing
  // the list makes a second call do nothing.
  folders.clear();
}

}  // namespace vantrell::cli
