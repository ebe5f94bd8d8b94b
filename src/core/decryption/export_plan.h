#pragma once

#include "decryption/capture_key.h"

#include <QByteArray>
#include <QString>

#include <filesystem>
#include <optional>
#include <vector>

namespace vantrell::detail {

// One file of a decrypted export.
struct ExportFile {
  std::filesystem::path source;  // absolute, inside the source folder's real path
  QString relativePath;          // "/"-separated, relative to the source folder
  std::filesystem::path output;  // relative output path (".enc" became ".mp4")
  std::optional<QByteArray> iv;  // absent: copied unchanged
  qint64 size = 0;
};

// Everything the export checked before it touches the key: where to write and
// what to decrypt, in listing order.
struct ExportPlan {
  std::filesystem::path sourceReal;
  std::filesystem::path destinationReal;  // exists (created when it was missing)
  CaptureBatch batch;
  std::vector<ExportFile> files;
  qint64 totalBytes = 0;
};

// Filesystem path of a user-visible path (names need not be UTF-8).
std::filesystem::path nativePath(const QString& path);
QString displayPath(const std::filesystem::path& path);

// The destination with its nearest existing ancestor's links resolved and the
// missing rest appended; FormatError "解密路径无效" when no ancestor exists.
std::filesystem::path resolveDestination(const std::filesystem::path& destination);

// Whether `path` is `folder` or lies inside it (both normalised, absolute).
bool isInside(const std::filesystem::path& path, const std::filesystem::path& folder);

// Steps before the key is unwrapped: the destination checks (creating the
// destination folder when it is missing), batch.key and the recursive listing.
// Throws FormatError with the export's fixed messages, or
// std::filesystem::filesystem_error.
ExportPlan planExport(const QString& source, const QString& destination);

}  // namespace vantrell::detail
