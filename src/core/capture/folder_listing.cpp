#include "capture/folder_listing.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>
#include <type_traits>

namespace vantrell::capture_internal {
namespace {

// Meta and overview files are a few kilobytes; anything far larger is not one
// and is not worth holding in memory on the interface thread.
constexpr qint64 kMaxMetadataBytes = 16 * 1024 * 1024;

[[noreturn]] void throwListingError(const QByteArray& nativeFolder, int error) {
  throw std::filesystem::filesystem_error("cannot list folder",
                                          std::filesystem::path(nativeFolder.toStdString()),
                                          std::error_code(error, std::generic_category()));
}

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

// prefix + name in a block of exactly that size: `+` would leave the result
// with room to grow, about as much again per file.
template <class Name>
QString joinedPath(const QString& prefix, const Name& name) {
  QString path(prefix.size() + name.size(), Qt::Uninitialized);
  QChar* out = std::copy(prefix.cbegin(), prefix.cend(), path.data());
  if constexpr (std::is_same_v<Name, QLatin1StringView>) {
    std::transform(name.begin(), name.end(), out, [](char c) { return QLatin1Char(c); });
  } else {
    std::copy(name.cbegin(), name.cend(), out);
  }
  return path;
}

// The text of `path` from `from` on, sharing its block instead of holding a copy
// (a folder of 100 000 files would hold every name twice). The block ends with
// the path's terminating null, which is also the suffix's; changing either string
// detaches it as with any shared string.
QString pathSuffix(const QString& path, qsizetype from) {
  QString::DataPointer shared = path.data_ptr();  // one more reference to the block
  shared.setBegin(shared.data() + from);
  shared.size -= from;
  return QString(std::move(shared));
}

}  // namespace

QByteArray FolderFile::openPath() const {
  return nativePath.isEmpty() ? QFile::encodeName(path) : nativePath;
}

bool forEachFolderFile(const QString& folder, const std::function<void(FolderFile&)>& visit,
                       const std::function<void(qsizetype)>& expect) {
  const QByteArray nativeFolder = QFile::encodeName(folder);
  struct stat folderStat {};
  if (nativeFolder.isEmpty() || ::stat(nativeFolder.constData(), &folderStat) != 0 ||
      !S_ISDIR(folderStat.st_mode)) {
    return false;
  }

  std::unique_ptr<DIR, DirCloser> dir(::opendir(nativeFolder.constData()));
  if (!dir) throwListingError(nativeFolder, errno);
  const int dirFd = ::dirfd(dir.get());

  const auto next = [&]() -> const dirent* {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (!entry && errno != 0) throwListingError(nativeFolder, errno);
    return entry;
  };
  const auto isDots = [](const char* name) { return qstrcmp(name, ".") == 0 || qstrcmp(name, "..") == 0; };

  if (expect) {
    // Counting first lets the caller size its lists once: growing a list of
    // 100 000 entries holds the old and the new copy at the same time.
    qsizetype entries = 0;
    while (const dirent* entry = next()) {
      if (!isDots(entry->d_name) && entry->d_type != DT_DIR) ++entries;
    }
    ::rewinddir(dir.get());
    expect(entries);
  }

  const QString prefix = folder.endsWith(u'/') ? folder : folder + u'/';
  const QByteArray nativePrefix = nativeFolder.endsWith('/') ? nativeFolder : nativeFolder + '/';

  FolderFile file;
  while (const dirent* entry = next()) {
    const char* rawName = entry->d_name;
    if (isDots(rawName)) continue;
    if (entry->d_type == DT_DIR) continue;  // saves a stat for the common subfolder case

    // Follows symbolic links; a vanished entry, a dangling link or a link loop
    // fails here and is simply not a regular file.
    struct stat info {};
    if (::fstatat(dirFd, rawName, &info, 0) != 0 || !S_ISREG(info.st_mode)) continue;

    const auto length = static_cast<qsizetype>(std::strlen(rawName));
    const bool ascii = std::all_of(rawName, rawName + length, [](char c) { return (c & 0x80) == 0; });
    if (ascii) {
      file.path = joinedPath(prefix, QLatin1StringView(rawName, length));
      file.nativePath.clear();
    } else {
      file.path = joinedPath(prefix, QFile::decodeName(rawName));
      file.nativePath = nativePrefix + rawName;
    }
    file.name = pathSuffix(file.path, prefix.size());
    file.sizeBytes = static_cast<qint64>(info.st_size);
    visit(file);
  }
  return true;
}

std::optional<QList<FolderFile>> listFolderFiles(const QString& folder) {
  QList<FolderFile> files;
  const bool exists = forEachFolderFile(
      folder, [&](FolderFile& file) { files.append(std::move(file)); },
      [&](qsizetype entries) { files.reserve(entries); });
  if (!exists) return std::nullopt;
  // All paths share the folder prefix, so sorting by name sorts by path.
  std::sort(files.begin(), files.end(),
            [](const FolderFile& a, const FolderFile& b) { return a.name < b.name; });
  return files;
}

std::optional<QByteArray> readSmallFile(const FolderFile& file) {
  // Non-blocking open: if the name now leads to a FIFO or device, do not hang.
  FdCloser fd{::open(file.openPath().constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
  if (fd.fd < 0) return std::nullopt;
  struct stat info {};
  if (::fstat(fd.fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kMaxMetadataBytes) {
    return std::nullopt;
  }

  QByteArray content;
  // Sized once: growing by appending leaves up to as much again unused.
  content.reserve(static_cast<qsizetype>(info.st_size));
  char buffer[64 * 1024];
  while (true) {
    const ssize_t n = ::read(fd.fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    content.append(buffer, n);
    if (content.size() > kMaxMetadataBytes) return std::nullopt;  // grew while being read
  }
  return content;
}

bool isUtf8(const QByteArray& bytes) {
  // Decoded piece by piece (the decoder carries a sequence split between two
  // pieces over), so a large file never needs its whole text at once.
  constexpr qsizetype kPiece = 64 * 1024;
  QStringDecoder decoder(QStringDecoder::Utf8);
  for (qsizetype at = 0; at < bytes.size() && !decoder.hasError(); at += kPiece) {
    const QString piece =
        decoder.decode(QByteArrayView(bytes).sliced(at, std::min(kPiece, bytes.size() - at)));
  }
  return !decoder.hasError();
}

std::optional<QString> decodeUtf8(const QByteArray& bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8);
  QString text = decoder.decode(bytes);
  if (decoder.hasError()) return std::nullopt;
  if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
  return text;
}

}  // namespace vantrell::capture_internal

namespace vantrell::capture_internal {

QString lastPathComponent(const QString& path) {
  const QString clean = QDir::cleanPath(path);
  if (clean == u"/") return clean;
  return clean.mid(clean.lastIndexOf(u'/') + 1);
}

}  // namespace vantrell::capture_internal
