#include "capture/scan.h"

#include "capture/folder_listing.h"

namespace vantrell {

using capture_internal::CompiledTemplate;
using capture_internal::FolderFile;

QStringList FolderScan::missingFor(const std::optional<QStringList>& requiredRoles,
                                   const std::optional<QString>& kit) const {
  return vantrell::missingFor(assets, requiredRoles, kit);
}

FolderScan scanSessionFolder(const QString& folder, const std::optional<Json>& dataFormat) {
  FolderScan scan;
  const auto files = capture_internal::listFolderFiles(folder);
  if (!files) {
    scan.serial = serialFromFolderName(folder);
    return scan;
  }

  // Compiled on the first file that needs it: an empty folder never reads the template.
  std::optional<CompiledTemplate> rules;
  for (const FolderFile& file : *files) {
    if (file.name.startsWith(u'.')) continue;
    std::optional<QString> role;
    if (dataFormat) {
      if (!rules) rules = CompiledTemplate::compile(*dataFormat);
      role = rules->roleFor(file.name);
    } else {
      role = roleForFilename(file.name);
    }
    if (!role) continue;

    LocalAsset asset;
    asset.path = file.path;
    asset.role = *role;
    asset.filename = file.name;
    asset.sizeBytes = file.sizeBytes;
    asset.mime = mimeForRole(*role, file.name);
    scan.assets.append(std::move(asset));
  }

  const MetaHints hints = capture_internal::metaHintsFromFiles(*files);
  scan.serial = hints.serial ? hints.serial : serialFromFolderName(folder);
  scan.durationSeconds = hints.durationSeconds;
  return scan;
}

}  // namespace vantrell
