#pragma once

#include "util/json.h"

#include <QList>
#include <QString>

#include <optional>

namespace vantrell {

// What a session folder tells about its recording: the device serial number and
// the recording length in whole seconds.
struct MetaHints {
  std::optional<qint64> durationSeconds;
  std::optional<QString> serial;
};

// Hints from the folder's own files: overview file names, meta files, overview
// files, then other capture file names. Earlier sources win. Both absent when the
// folder does not exist; unreadable or malformed files are skipped.
MetaHints metaHintsFromFolder(const QString& folder);

// "key: value" lines of a plain-text overview.
MetaHints parseOverviewText(const QString& text);

// The serial in a "<site>_<n>_<serial>_<yyyymmdd>_<hhmmss>_task_overview.json" name.
std::optional<QString> serialFromOverviewFilename(const QString& filename);

// From a decoded meta or overview object ("device.serial_number", then the
// top-level "serial_number", "sn", "device_sn"); trimmed.
std::optional<QString> serialFromMetaMap(const Json& object);

// From a decoded meta or overview object; positive whole seconds, halves rounded
// away from zero.
std::optional<qint64> durationFromMetaMap(const Json& object);

// The serial in a folder named "ego_<serial>_<yyyymmdd>_<hhmmss>".
std::optional<QString> serialFromFolderName(const QString& folder);

namespace capture_internal {
struct FolderFile;
// metaHintsFromFolder over an existing listing (sorted by name), so a scan
// lists its folder once. Only files for which mayGiveHints holds matter.
MetaHints metaHintsFromFiles(const QList<FolderFile>& files);
// False for a file name that no hint rule reads or matches.
bool mayGiveHints(const QString& filename);
}  // namespace capture_internal

}  // namespace vantrell
