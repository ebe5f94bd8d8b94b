/*
 * Turns the cap settings into a byte rate for a given moment and carries them to and from JSON.
 * Loading starts from a default object and overwrites only the fields that hold usable values.
 * Window times are stored to the minute, so seconds do not survive a save.
 */
#include "upload/upload_limit.h"

#include <algorithm>
#include <cmath>

namespace vantrell {

namespace {

constexpr double kBytesPerMegabyte = 1024.0 * 1024.0;

QTime timeFrom(const Json& value, const char* key, QTime fallback) {
  const auto it = value.find(key);
  if (it == value.end() || !it->is_string()) return fallback;
  // A well-formed string can still be no time of day: "25:00" parses to an invalid QTime and gives
  // the fallback.
  const QTime parsed = QTime::fromString(qstr(it->get<std::string>()), QStringLiteral("HH:mm"));
  return parsed.isValid() ? parsed : fallback;
}

bool boolFrom(const Json& value, const char* key, bool fallback) {
  const auto it = value.find(key);
  return it != value.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

}  // namespace

bool UploadLimit::inWindow(const QTime& now) const {
  if (!onlyDuringWindow || windowStart == windowEnd) return true;
  // The start belongs to the window and the end does not: 09:00 to 18:00 covers 09:00 but not
  // 18:00.
  if (windowStart < windowEnd) return now >= windowStart && now < windowEnd;
  // For 22:00 to 06:00, 23:30 passes the first test, 05:00 the second and 12:00 neither.
  return now >= windowStart || now < windowEnd;
}

qint64 UploadLimit::rateAt(const QTime& now) const {
  if (!enabled || !inWindow(now)) return 0;
  // Clamped again here because the field can be set without fromJson. The lower bound also keeps
  // an enabled cap of 0 from reading as uncapped: it becomes 0.1, or 104858 bytes per second.
  const double megabytes = std::clamp(megabytesPerSecond, kMinMegabytes, kMaxMegabytes);
  return static_cast<qint64>(std::llround(megabytes * kBytesPerMegabyte));
}

Json UploadLimit::toJson() const {
  Json value = Json::object();
  value["enabled"] = enabled;
  value["mb_per_s"] = megabytesPerSecond;
  value["only_window"] = onlyDuringWindow;
  value["window_start"] = ustr(windowStart.toString(QStringLiteral("HH:mm")));
  value["window_end"] = ustr(windowEnd.toString(QStringLiteral("HH:mm")));
  return value;
}

UploadLimit UploadLimit::fromJson(const Json& value) {
  UploadLimit limit;
  if (!value.is_object()) return limit;
  limit.enabled = boolFrom(value, "enabled", limit.enabled);
  limit.onlyDuringWindow = boolFrom(value, "only_window", limit.onlyDuringWindow);
  const auto rate = value.find("mb_per_s");
  if (rate != value.end() && rate->is_number()) {
    const double megabytes = rate->get<double>();
    // std::clamp would let a NaN through.
    if (std::isfinite(megabytes))
      limit.megabytesPerSecond = std::clamp(megabytes, kMinMegabytes, kMaxMegabytes);
  }
  limit.windowStart = timeFrom(value, "window_start", limit.windowStart);
  limit.windowEnd = timeFrom(value, "window_end", limit.windowEnd);
  return limit;
}

}  // namespace vantrell
