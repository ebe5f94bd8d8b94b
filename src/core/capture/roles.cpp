/*
 * Maps file names to capture roles, and roles to MIME types, with built-in tables. A name is
 * lower-cased once, then looked up among the exact names, filtered by extension, tried against the
 * channel patterns and last against an ordered suffix table; the first hit decides. The internal
 * helpers expect names that are already lower-case, which the public functions take care of.
 * Tables and patterns are function-local statics, built on first use and not changed afterwards.
 */
#include "capture/roles.h"

#include <QHash>
#include <QList>
#include <QRegularExpression>

#include <algorithm>
#include <initializer_list>

using namespace Qt::StringLiterals;

namespace vantrell {
namespace {

// All patterns end in \z rather than $: PCRE's $ would also accept a name that
// ends in a newline after the extension.

const QRegularExpression& _chVideoPts() {
  // Not anchored at the start, so a prefix is allowed. In "dev1_ch2_video_part3_pts.csv" group 1
  // is "2"; the part number is matched but not used, so all parts of a channel share one role.
  static const QRegularExpression re(u"ch(\\d+)_video(_part\\d+)?_pts\\.csv\\z"_s);
  return re;
}

const QRegularExpression& _chVideo() {
  // Encrypted and plain videos of a channel match alike and get the same role; mimeForLower tells
  // them apart by extension.
  static const QRegularExpression re(u"ch(\\d+)_video(_part\\d+)?\\.(mp4|enc)\\z"_s);
  return re;
}

const QRegularExpression& _chIndex() {
  // Anchored at both ends, so the timestamp role "video_ch1_pts" has no channel index.
  static const QRegularExpression re(u"^video_ch(\\d+)\\z"_s);
  return re;
}

const QRegularExpression& _chVideoPtsRole() {
  static const QRegularExpression re(u"^video_ch\\d+_pts\\z"_s);
  return re;
}

struct SuffixRole {
  QRegularExpression pattern;
  QString role;
  // The pattern can only match names ending in one of these (lower case): a
  // cheap test that spares the regex for every other name.
  QList<QString> endings;
};

// Ordered: timestamp tables before their videos, camera_left/right before the
// general camera rule. The first match wins.
const QList<SuffixRole>& _suffixRoles() {
  // The lambda runs once, on the first call. The rows hold plain literals and short-lived lists,
  // which are copied into QStrings before it returns.
  static const QList<SuffixRole> table = [] {
    struct Row {
      const char16_t* pattern;
      const char16_t* role;
      std::initializer_list<const char16_t*> endings;
    };
    // "(^|_)" asks for the start of the name or an underscore: "front_camera.mp4" is video_main,
    // "mycamera.mp4" is not. A new row works only if its endings cover every name its pattern
    // accepts and hasCaptureExtension knows its extension; otherwise the pattern is never tried.
    const Row rows[] = {
        {u"camera_left(_part\\d+)?_pts\\.csv\\z", u"video_left_pts", {u"_pts.csv"}},
        {u"camera_right(_part\\d+)?_pts\\.csv\\z", u"video_right_pts", {u"_pts.csv"}},
        {u"(^|_)(camera|video)(_part\\d+)?_pts\\.csv\\z", u"video_main_pts", {u"_pts.csv"}},
        {u"(audio|mic)(_part\\d+)?_pts\\.csv\\z", u"audio_pts", {u"_pts.csv"}},
        {u"imu(_part\\d+)?_pts\\.csv\\z", u"imu_pts", {u"_pts.csv"}},
        {u"calibration_camera\\.ya?ml\\z",
         u"calibration_camera",
         {u"calibration_camera.yaml", u"calibration_camera.yml"}},
        {u"calibration_imu\\.ya?ml\\z",
         u"calibration_imu",
         {u"calibration_imu.yaml", u"calibration_imu.yml"}},
        {u"(^|_)task_overview\\.(txt|json)\\z", u"meta", {u"task_overview.txt", u"task_overview.json"}},
        {u"(^|_)calibration\\.json\\z", u"calibration", {u"calibration.json"}},
        {u"camera_left(_part\\d+)?\\.mp4\\z", u"video_left", {u".mp4"}},
        {u"camera_right(_part\\d+)?\\.mp4\\z", u"video_right", {u".mp4"}},
        {u"(^|_)(camera|video)(_part\\d+)?\\.mp4\\z", u"video_main", {u".mp4"}},
        {u"imu(_part\\d+)?\\.(csv|json|txt)\\z", u"imu", {u".csv", u".json", u".txt"}},
        {u"(audio|mic)(_part\\d+)?\\.(wav|m4a)\\z", u"audio", {u".wav", u".m4a"}},
        {u"(^meta_.*|meta)\\.json\\z", u"meta", {u".json"}},
        {u"lidar(_part\\d+)?\\.(pcd|bag)\\z", u"lidar", {u".pcd", u".bag"}},
    };
    QList<SuffixRole> list;
    for (const Row& row : rows) {
      QList<QString> endings;
      for (const char16_t* ending : row.endings) endings.append(QString::fromUtf16(ending));
      // Names may hold any character, newlines included; ".*" must span them.
      list.append({QRegularExpression(QString::fromUtf16(row.pattern),
                                      QRegularExpression::DotMatchesEverythingOption),
                   QString::fromUtf16(row.role), std::move(endings)});
    }
    return list;
  }();
  return table;
}

// Lower-cased names that need no regex. Some are known only here: "left.mp4" is video_left, but
// "front_left.mp4" fits no suffix pattern and has no role.
const QHash<QString, QString>& exactNames() {
  static const QHash<QString, QString> names = {
      {u"batch.key"_s, u"encryption_key"_s},
      {u"camera_left.mp4"_s, u"video_left"_s},
      {u"left.mp4"_s, u"video_left"_s},
      {u"camera_right.mp4"_s, u"video_right"_s},
      {u"right.mp4"_s, u"video_right"_s},
      {u"camera.mp4"_s, u"video_main"_s},
      {u"video.mp4"_s, u"video_main"_s},
      {u"imu.csv"_s, u"imu"_s},
      {u"imu.json"_s, u"imu"_s},
      {u"imu.txt"_s, u"imu"_s},
      {u"audio.wav"_s, u"audio"_s},
      {u"audio.m4a"_s, u"audio"_s},
      {u"mic.wav"_s, u"audio"_s},
      {u"meta.json"_s, u"meta"_s},
      {u"calibration.json"_s, u"calibration"_s},
      {u"lidar.pcd"_s, u"lidar"_s},
      {u"lidar.bag"_s, u"lidar"_s},
  };
  return names;
}

// Every pattern above ends in one of these; other names skip the regex work,
// which matters for folders with thousands of unrelated files.
bool hasCaptureExtension(const QString& lower) {
  static const QStringView extensions[] = {u".mp4", u".enc",  u".csv", u".json", u".txt", u".wav",
                                           u".m4a", u".yaml", u".yml", u".pcd",  u".bag"};
  for (QStringView extension : extensions) {
    if (lower.endsWith(extension)) return true;
  }
  return false;
}

// Holds fixed role names only. Channels above 3 and channel timestamp roles are settled by the
// tests at the end of mimeForLower.
const QHash<QString, QString>& mimeByRole() {
  static const QHash<QString, QString> table = {
      {u"video_left"_s, u"video/mp4"_s},
      {u"video_right"_s, u"video/mp4"_s},
      {u"video_main"_s, u"video/mp4"_s},
      {u"video_ch0"_s, u"video/mp4"_s},
      {u"video_ch1"_s, u"video/mp4"_s},
      {u"video_ch2"_s, u"video/mp4"_s},
      {u"video_ch3"_s, u"video/mp4"_s},
      {u"video_left_pts"_s, u"text/csv"_s},
      {u"video_right_pts"_s, u"text/csv"_s},
      {u"video_main_pts"_s, u"text/csv"_s},
      {u"audio_pts"_s, u"text/csv"_s},
      {u"imu_pts"_s, u"text/csv"_s},
      {u"audio"_s, u"audio/wav"_s},
      {u"imu"_s, u"application/octet-stream"_s},
      {u"meta"_s, u"application/json"_s},
      {u"calibration"_s, u"application/json"_s},
      {u"calibration_camera"_s, u"application/yaml"_s},
      {u"calibration_imu"_s, u"application/yaml"_s},
      {u"lidar"_s, u"application/octet-stream"_s},
      {u"encryption_key"_s, u"application/octet-stream"_s},
      {u"attachment"_s, u"application/octet-stream"_s},
  };
  return table;
}

// The role of an already lower-cased name.
std::optional<QString> roleForLower(const QString& lower) {
  // Has to come before the extension test, which would turn "batch.key" away.
  const auto exact = exactNames().constFind(lower);
  if (exact != exactNames().constEnd()) return *exact;
  if (!hasCaptureExtension(lower)) return std::nullopt;

  if (lower.endsWith(u"_pts.csv")) {
    if (const auto match = _chVideoPts().match(lower); match.hasMatch()) {
      // The digits are copied as text, leading zeros included: "ch01_video_pts.csv" gives
      // "video_ch01_pts".
      return u"video_ch"_s + match.captured(1) + u"_pts"_s;
    }
  }
  if (lower.endsWith(u".mp4") || lower.endsWith(u".enc")) {
    if (const auto match = _chVideo().match(lower); match.hasMatch()) {
      return u"video_ch"_s + match.captured(1);
    }
  }
  for (const SuffixRole& row : _suffixRoles()) {
    const bool possible = std::any_of(row.endings.begin(), row.endings.end(),
                                      [&](const QString& ending) { return lower.endsWith(ending); });
    if (possible && row.pattern.match(lower).hasMatch()) return row.role;
  }
  return std::nullopt;
}

QString mimeForLower(const QString& role, const QString& lower) {
  // Comes before the role lookup, because "ch1_video.enc" has the role video_ch1, which the table
  // maps to video/mp4.
  if (lower.endsWith(u".enc")) return u"application/octet-stream"_s;
  if (lower == u"batch.key") return u"application/octet-stream"_s;
  // The meta role covers JSON and plain-text overviews, while the table has only the JSON type.
  if (role == u"meta" && lower.endsWith(u".txt")) return u"text/plain"_s;
  const auto known = mimeByRole().constFind(role);
  if (known != mimeByRole().constEnd()) return *known;
  // Must precede the "video_" test below, since "video_ch4_pts" starts the same way and would be
  // taken for a video.
  if (_chVideoPtsRole().match(role).hasMatch()) return u"text/csv"_s;
  if (role.startsWith(u"video_")) return u"video/mp4"_s;
  return u"application/octet-stream"_s;
}

}  // namespace

// Returns nullopt for a name no rule knows and leaves the fallback to the caller;
// CompiledTemplate::roleFor uses "attachment".
std::optional<QString> roleForFilename(const QString& filename) {
  return roleForLower(filename.toLower());
}

QString mimeForRole(const QString& role, const QString& filename) {
  return mimeForLower(role, filename.toLower());
}

// Gives the same answers as roleForFilename followed by mimeForRole, but lower-cases the name only
// once.
std::optional<FileClass> classifyFilename(const QString& filename) {
  // Already lower-case names (the usual case) come back shared, not copied.
  const QString lower = filename.toLower();
  std::optional<QString> role = roleForLower(lower);
  if (!role) return std::nullopt;
  // Needs the role, so it has to be computed before the role is moved into the result.
  QString mime = mimeForLower(*role, lower);
  return FileClass{std::move(*role), std::move(mime)};
}

// Parses the digits as a number, so "video_ch12" gives 12 and "video_ch01" gives 1. Roles of any
// other form give nullopt.
std::optional<int> channelIndex(const QString& role) {
  const auto match = _chIndex().match(role);
  if (!match.hasMatch()) return std::nullopt;
  bool ok = false;
  const int index = match.capturedView(1).toInt(&ok);
  if (!ok) return std::nullopt;  // more digits than a channel number can have
  return index;
}

// Tests the ending alone, so it covers "imu_pts" and "video_ch2_pts" alike, for any channel
// number. The tables above yield no role ending in "_proxy" or "_poster"; such roles have to come
// from elsewhere.
bool isAuxiliaryRole(const QString& role) {
  return role.endsWith(u"_pts") || role.endsWith(u"_proxy") || role.endsWith(u"_poster");
}

}  // namespace vantrell
