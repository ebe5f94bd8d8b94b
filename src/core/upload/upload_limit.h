#pragma once

// The user's cap on upload speed: off by default; in MB/s (MiB, as speeds are
// shown); optionally only inside a daily time window.

#include "util/json.h"

#include <QTime>
#include <QtGlobal>

namespace vantrell {

struct UploadLimit {
  bool enabled = false;
  double megabytesPerSecond = 10;
  bool onlyDuringWindow = false;
  QTime windowStart{9, 0};
  QTime windowEnd{18, 0};

  static constexpr double kMinMegabytes = 0.1;
  static constexpr double kMaxMegabytes = 10000;

  // Bytes per second in force at the local time `now`; 0 when uncapped. A
  // window whose end is before its start runs over midnight; equal ends mean
  // all day.
  qint64 rateAt(const QTime& now) const;
  bool inWindow(const QTime& now) const;

  Json toJson() const;
  // Lenient: what is missing or malformed keeps its default, a rate is clamped.
  static UploadLimit fromJson(const Json& value);

  bool operator==(const UploadLimit&) const = default;
};

}  // namespace vantrell
