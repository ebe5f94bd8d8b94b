#pragma once

// The session folder scan: role-tagged files, serial and duration hints, and the
// completeness rules of kits and data format templates.

#include "capture/completeness.h"
#include "capture/format_template.h"
#include "capture/meta_hints.h"
#include "capture/roles.h"
#include "model/models.h"
#include "util/json.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace vantrell {

// The result of one scan of a session folder.
struct FolderScan {
  QList<LocalAsset> assets;               // one per classified file, sorted by path
  std::optional<QString> serial;          // device serial found in the folder
  bool serialFromFiles = false;           // from the folder's files, not its name
  std::optional<qint64> durationSeconds;  // recording length

  // The required roles that no asset has; see missingFor in completeness.h.
  QStringList missingFor(const std::optional<QStringList>& requiredRoles = std::nullopt,
                         const std::optional<QString>& kit = std::nullopt) const;
};

// Classifies the direct regular files of a session folder (symbolic links
// followed, hidden files and subfolders ignored) by name, or by the template when
// one is given (then every file becomes an asset), and reads the hints.
// A missing folder gives no assets and only the serial in the folder's name.
// Throws FormatError when a file matches two template roles, Json::type_error for
// a malformed template, std::filesystem::filesystem_error when the folder cannot
// be listed.
FolderScan scanSessionFolder(const QString& folder, const std::optional<Json>& dataFormat = std::nullopt);

}  // namespace vantrell
