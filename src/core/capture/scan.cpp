#include "capture/scan.h"

#include "capture/folder_listing.h"

#include <algorithm>

namespace vantrell {

using capture_internal::CompiledTemplate;
using capture_internal::FolderFile;

QStringList FolderScan::missingFor(const std::optional<QStringList>& requiredRoles,
                                   const std::optional<QString>& kit) const {
  return vantrell::missingFor(assets, requiredRoles, kit);
}

namespace {

bool byName(const FolderFile& a, const FolderFile& b) {
  return a.name < b.name;
}

void takeHints(FolderScan& scan, const QList<FolderFile>& sortedHintFiles, const QString& folder) {
  const MetaHints hints = capture_internal::metaHintsFromFiles(sortedHintFiles);
  scan.serialFromFiles = hints.serial.has_value();
  scan.serial = hints.serial ? hints.serial : serialFromFolderName(folder);
  scan.durationSeconds = hints.durationSeconds;
}

// The built-in rules in one pass over the folder: no full listing is kept, only
// the assets and the few files the hints read.
FolderScan scanByName(const QString& folder) {
  FolderScan scan;
  QList<FolderFile> hintFiles;
  const bool exists = capture_internal::forEachFolderFile(
      folder,
      [&](FolderFile& file) {
        if (capture_internal::mayGiveHints(file.name)) hintFiles.append(file);
        if (file.name.startsWith(u'.')) return;
        std::optional<FileClass> kind = classifyFilename(file.name);
        if (!kind) return;
        LocalAsset& asset = scan.assets.emplace_back();
        asset.path = std::move(file.path);
        asset.role = std::move(kind->role);
        asset.filename = std::move(file.name);
        asset.sizeBytes = file.sizeBytes;
        asset.mime = std::move(kind->mime);
      },
      [&](qsizetype entries) { scan.assets.reserve(entries); });
  if (!exists) {
    scan.serial = serialFromFolderName(folder);
    return scan;
  }
  // Reserved for every entry; give back what non-capture files left unused.
  if (scan.assets.size() < scan.assets.capacity() / 2) scan.assets.squeeze();
  // All paths share the folder prefix, so sorting by name sorts by path.
  std::sort(scan.assets.begin(), scan.assets.end(),
            [](const LocalAsset& a, const LocalAsset& b) { return a.filename < b.filename; });
  std::sort(hintFiles.begin(), hintFiles.end(), byName);
  takeHints(scan, hintFiles, folder);
  return scan;
}

}  // namespace

FolderScan scanSessionFolder(const QString& folder, const std::optional<Json>& dataFormat) {
  if (!dataFormat) return scanByName(folder);

  FolderScan scan;
  const auto files = capture_internal::listFolderFiles(folder);
  if (!files) {
    scan.serial = serialFromFolderName(folder);
    return scan;
  }

  // Compiled on the first file that needs it: an empty folder never reads the
  // template. Files go in name order, so a conflict names the same file every time.
  std::optional<CompiledTemplate> rules;
  QList<FolderFile> hintFiles;
  for (const FolderFile& file : *files) {
    if (capture_internal::mayGiveHints(file.name)) hintFiles.append(file);
    if (file.name.startsWith(u'.')) continue;
    if (!rules) rules = CompiledTemplate::compile(*dataFormat);
    const std::optional<QString> role = rules->roleFor(file.name);
    if (!role) continue;

    LocalAsset asset;
    asset.path = file.path;
    asset.role = *role;
    asset.filename = file.name;
    asset.sizeBytes = file.sizeBytes;
    asset.mime = mimeForRole(*role, file.name);
    scan.assets.append(std::move(asset));
  }
  takeHints(scan, hintFiles, folder);
  return scan;
}

}  // namespace vantrell
