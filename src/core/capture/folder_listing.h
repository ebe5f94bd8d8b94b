#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace vantrell::capture_internal {

// One regular file directly inside a session folder (symbolic links followed).
struct FolderFile {
  QString name;  // last path component, as decoded for display and matching
  // The path as the file system knows it when the name is not plain ASCII (names
  // need not be UTF-8); empty otherwise, as `path` then says the same.
  QByteArray nativePath;
  QString path;  // folder + "/" + name
  qint64 sizeBytes = 0;

  // The path to open: nativePath, or `path` encoded.
  QByteArray openPath() const;
};

// Calls `visit` with each direct regular file of a folder, in directory order,
// each sized once; before the first, `expect` (when set) receives the number of
// entries the folder holds, an upper bound of the files to come. False when the
// folder does not exist or is not a directory; the rules of listFolderFiles
// apply otherwise (vanished or unresolvable entries left out, listing errors
// thrown).
bool forEachFolderFile(const QString& folder, const std::function<void(FolderFile&)>& visit,
                       const std::function<void(qsizetype)>& expect = {});

// The direct regular files of a folder, sorted by path (UTF-16 code units), each
// sized once. nullopt when the folder does not exist or is not a directory.
// Entries that vanish or cannot be resolved while listing (dangling links, link
// loops) are not regular files and are left out. A folder that exists but
// cannot be listed throws std::filesystem::filesystem_error.
std::optional<QList<FolderFile>> listFolderFiles(const QString& folder);

// The whole content of a small metadata file; nullopt when it cannot be read,
// is no longer a regular file, or is larger than any metadata file can be.
std::optional<QByteArray> readSmallFile(const FolderFile& file);

// Whether decodeUtf8 would give a text, without holding that text.
bool isUtf8(const QByteArray& bytes);

// The decoded text of UTF-8 bytes (a leading byte order mark dropped); nullopt
// when the bytes are not valid UTF-8.
std::optional<QString> decodeUtf8(const QByteArray& bytes);

}  // namespace vantrell::capture_internal

namespace vantrell::capture_internal {

// The last component of a path after normalising it (redundant separators, "."
// and ".." segments and a trailing separator removed); "/" for the root.
QString lastPathComponent(const QString& path);

}  // namespace vantrell::capture_internal
