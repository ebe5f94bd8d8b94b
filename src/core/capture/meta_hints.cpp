/*
 * Gathers a device serial and a recording length from the names and contents of the files in a
 * session folder. metaHintsFromFolder keeps the files whose names may matter, sorts them and
 * passes them to metaHintsFromFiles, which goes over the list in several passes. Values are only
 * written into fields that are still empty, so the order of the passes, and the name order within
 * a pass, decides which source wins. The two hints are filled independently and may come from
 * different files.
 */
#include "capture/meta_hints.h"

#include "capture/folder_listing.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace vantrell {

using capture_internal::FolderFile;

namespace {

// Underscores separate the fields and cannot be part of the serial.
// "lab_3_sn-42_00000001_000002_task_overview.json" gives "sn-42". Letter case is ignored in
// matching but kept in the captured text.
const QRegularExpression& _overviewFile() {
  static const QRegularExpression re(u"^[a-z0-9-]+_\\d+_([a-z0-9-]+)_\\d{8}_\\d{6}_task_overview\\.json\\z"_s,
                                     QRegularExpression::CaseInsensitiveOption);
  return re;
}

// Anchored at the start only, so anything may follow the underscore after the serial:
// "aperego4_12_ab34_x.mp4" gives "ab34". Unlike in the overview pattern, a hyphen is not allowed
// in the serial.
const QRegularExpression& _aperFile() {
  static const QRegularExpression re(u"^aperego4_\\d+_([a-z0-9]+)_"_s,
                                     QRegularExpression::CaseInsensitiveOption);
  return re;
}

const QRegularExpression& _egoFolder() {
  static const QRegularExpression re(u"^ego_([A-Za-z0-9]+)_\\d{8}_\\d{6}\\z"_s,
                                     QRegularExpression::CaseInsensitiveOption);
  return re;
}

// Whole seconds, halves away from zero; nullopt for values no duration can have.
std::optional<qint64> roundedSeconds(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  const double rounded = std::round(value);
  // The limit lies just under the largest qint64, about 9.22e18. Casting a double outside the
  // integer's range is undefined, so such values must leave before the cast.
  if (std::fabs(rounded) >= 9.0e18) return std::nullopt;
  return static_cast<qint64>(rounded);
}

std::optional<double> parseDecimal(const QString& text) {
  bool ok = false;
  const double value = text.toDouble(&ok);
  if (!ok) return std::nullopt;
  return value;
}

// The trimmed text of a member, numbers in their decimal form; nullopt when the
// member is absent, null or blank.
std::optional<QString> memberText(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::nullopt;
  const QString text = jsonDisplayText(*it).trimmed();
  if (text.isEmpty()) return std::nullopt;
  return text;
}

// Expects a lower-cased name. "meta_cam.json" qualifies, "metadata.json" does not.
bool isMetaFile(const QString& lower) {
  return lower == u"meta.json" || (lower.startsWith(u"meta_") && lower.endsWith(u".json"));
}

bool isOverviewFile(const QString& lower) {
  return lower == u"task_overview.txt" || lower == u"task_overview.json" ||
         lower.endsWith(u"_task_overview.txt") || lower.endsWith(u"_task_overview.json");
}

// Fills only what is still open: the earliest source wins.
void fill(MetaHints& hints, const MetaHints& found) {
  if (!hints.serial) hints.serial = found.serial;
  if (!hints.durationSeconds) hints.durationSeconds = found.durationSeconds;
}

MetaHints hintsFromObject(const Json& object) {
  return {durationFromMetaMap(object), serialFromMetaMap(object)};
}

// The members hintsFromObject reads at the top of a meta or overview object.
bool isHintMember(const std::string& key) {
  // Must list every top-level key that serialFromMetaMap and durationFromMetaMap look up. A key
  // missing here is dropped by parseHintObject before they can see it.
  for (const char* name : {"device", "recording", "serial_number", "sn", "device_sn", "duration_sec",
                           "recording_duration_s", "duration_s"}) {
    if (key == name) return true;
  }
  return false;
}

// parseJson, keeping of a top-level object only the members hintsFromObject
// reads: a meta file may list every frame of the session (megabytes of values
// that would sit in memory next to the whole scan).
std::optional<Json> parseHintObject(const QByteArray& utf8) {
  return parseJsonKeeping(utf8, [](int depth, Json::parse_event_t event, Json& parsed) {
    // Only keys of the outermost object, at depth 1, are tested. Deeper keys pass, so the device
    // and recording blocks keep all their members.
    return event != Json::parse_event_t::key || depth != 1 ||
           isHintMember(parsed.get_ref<const std::string&>());
  });
}

// Relies on group 1 of the given pattern being the serial.
std::optional<QString> capturedSerial(const QRegularExpression& re, const QString& name) {
  const auto match = re.match(name);
  if (!match.hasMatch()) return std::nullopt;
  return match.captured(1);
}

}  // namespace

MetaHints parseOverviewText(const QString& text) {
  MetaHints hints;
  const QStringList lines = text.split(u'\n');
  for (const QString& line : lines) {
    // Splits at the first colon only, so "sn: AB:12" keeps "AB:12" as its value.
    const qsizetype colon = line.indexOf(u':');
    if (colon < 0) continue;
    const QString key = line.left(colon).trimmed().toLower();
    const QString value = line.mid(colon + 1).trimmed();
    if (value.isEmpty()) continue;

    if (key == u"device_sn" || key == u"serial_number" || key == u"sn") {
      // The first line with a serial wins, and later ones are ignored.
      if (!hints.serial) hints.serial = value;
    } else if (key == u"duration_s" || key == u"duration_sec" || key == u"duration") {
      // Only a stored duration closes the search. After "duration: unknown" a later "duration_s:
      // 90" still gives 90.
      if (hints.durationSeconds) continue;
      const auto seconds = parseDecimal(value);
      if (seconds && *seconds > 0) hints.durationSeconds = roundedSeconds(*seconds);
    }
  }
  return hints;
}

std::optional<QString> serialFromOverviewFilename(const QString& filename) {
  return capturedSerial(_overviewFile(), filename);
}

std::optional<QString> serialFromMetaMap(const Json& object) {
  if (!object.is_object()) return std::nullopt;
  const auto device = object.find("device");
  if (device != object.end() && device->is_object()) {
    // A device block without a usable serial does not end the search; the top-level keys are tried
    // next.
    if (auto serial = memberText(*device, "serial_number")) return serial;
  }
  for (const char* key : {"serial_number", "sn", "device_sn"}) {
    // A blank member counts as absent: with "serial_number" holding only spaces and "sn" holding
    // "X1", the result is "X1".
    if (auto serial = memberText(object, key)) return serial;
  }
  return std::nullopt;
}

std::optional<qint64> durationFromMetaMap(const Json& object) {
  if (!object.is_object()) return std::nullopt;

  const Json* candidate = nullptr;
  const auto recording = object.find("recording");
  if (recording != object.end() && recording->is_object()) {
    // The recording block is authoritative: no fallback to top-level members.
    const auto it = recording->find("duration_sec");
    if (it != recording->end() && !it->is_null()) candidate = &*it;
  } else {
    for (const char* key : {"duration_sec", "recording_duration_s", "duration_s"}) {
      const auto it = object.find(key);
      if (it != object.end() && !it->is_null()) {
        // The first member that is not null is final, even if it turns out unusable. With
        // "duration_sec" set to "abc" and "duration_s" to 30 there is no duration.
        candidate = &*it;
        break;
      }
    }
  }
  if (!candidate) return std::nullopt;

  std::optional<double> seconds;
  // Accepts numbers and numeric text, so 12.5 and "12.5" both give 13. Other JSON types leave the
  // value unset.
  if (candidate->is_number()) {
    seconds = candidate->get<double>();
  } else if (candidate->is_string()) {
    seconds = parseDecimal(qstr(candidate->get<std::string>()));
  }
  if (!seconds) return std::nullopt;
  const auto rounded = roundedSeconds(*seconds);
  // Tested after rounding: 0.4 becomes 0 and is refused, while 0.5 becomes 1 and is kept.
  if (!rounded || *rounded <= 0) return std::nullopt;
  return rounded;
}

// Only the last component is matched, so parent folders play no part and a trailing separator does
// no harm: "/data/ego_AB12_00000001_000002/" gives "AB12".
std::optional<QString> serialFromFolderName(const QString& folder) {
  return capturedSerial(_egoFolder(), capture_internal::lastPathComponent(folder));
}

MetaHints capture_internal::metaHintsFromFiles(const QList<FolderFile>& files) {
  MetaHints hints;

  // Runs before any content is read, so a serial in an overview file's name beats a different one
  // inside a meta file.
  for (const FolderFile& file : files) {
    if (auto serial = serialFromOverviewFilename(file.name)) {
      hints.serial = serial;
      break;
    }
  }

  for (const FolderFile& file : files) {
    if (!isMetaFile(file.name.toLower())) continue;
    const auto bytes = readSmallFile(file);
    if (!bytes || !capture_internal::isUtf8(*bytes)) continue;
    const auto json = parseHintObject(*bytes);
    if (json && json->is_object()) fill(hints, hintsFromObject(*json));
  }

  for (const FolderFile& file : files) {
    const QString lower = file.name.toLower();
    if (!isOverviewFile(lower)) continue;
    const auto bytes = readSmallFile(file);
    if (!bytes) continue;
    // Decoded for .json files as well, since the text is still needed if the JSON is not an
    // object.
    const auto text = decodeUtf8(*bytes);
    if (!text) continue;
    if (lower.endsWith(u".json")) {
      const auto json = parseHintObject(*bytes);
      if (!json) continue;
      if (json->is_object()) {
        fill(hints, hintsFromObject(*json));
        continue;
      }
      // Valid JSON that is not an object: maybe a text overview saved as .json.
    }
    fill(hints, parseOverviewText(*text));
  }

  // The last resort, for the serial only: names are asked again, now with the Aper pattern too,
  // once neither the first pass nor any content has given one.
  for (const FolderFile& file : files) {
    if (hints.serial) break;
    hints.serial = serialFromOverviewFilename(file.name);
    if (!hints.serial) hints.serial = capturedSerial(_aperFile(), file.name);
  }
  return hints;
}

// Has to let through every name that metaHintsFromFiles can use, because metaHintsFromFolder drops
// the others while listing. A new name pattern there needs a matching test here.
bool capture_internal::mayGiveHints(const QString& filename) {
  // Whatever the overview and Aper patterns accept also passes these literal
  // tests (their case-insensitive comparison folds at least what the patterns fold).
  if (filename.endsWith(u"_task_overview.json", Qt::CaseInsensitive)) return true;
  if (filename.startsWith(u"aperego4_", Qt::CaseInsensitive)) return true;
  const QString lower = filename.toLower();
  return isMetaFile(lower) || isOverviewFile(lower);
}

MetaHints metaHintsFromFolder(const QString& folder) {
  QList<FolderFile> files;
  const bool exists = capture_internal::forEachFolderFile(folder, [&](FolderFile& file) {
    if (capture_internal::mayGiveHints(file.name)) files.append(file);
  });
  if (!exists) return {};
  // The listing comes in directory order, which is arbitrary. Sorting makes the winner among
  // several files of one kind predictable.
  std::sort(files.begin(), files.end(),
            [](const FolderFile& a, const FolderFile& b) { return a.name < b.name; });
  return capture_internal::metaHintsFromFiles(files);
}

}  // namespace vantrell
