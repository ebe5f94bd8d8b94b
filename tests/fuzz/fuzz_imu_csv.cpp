// IMU table reader: every input either gives 1 to 4096 rows starting at time 0 in
// time order with finite sensor values, or fails with one of its own messages.
// The first byte chooses the overview duration (0: none, else that many seconds),
// so both ways of picking the timestamp unit are explored.
#include "preview/imu_csv_reader.h"
#include "util/errors.h"

#include <QSet>
#include <QString>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace {

[[noreturn]] void finding(const char* what) {
  std::fprintf(stderr, "imu_csv: %s\n", what);
  std::abort();
}

bool knownMessage(const QString& message) {
  // No translator is installed here: messages read in their English source.
  static const QSet<QString> known = {
      QStringLiteral("The IMU file is too large"),
      QStringLiteral("Unsupported IMU columns"),
      QStringLiteral("No valid IMU data"),
      QStringLiteral("The IMU file is not valid UTF-8 text"),
  };
  return known.contains(message);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::optional<double> duration = data[0] ? std::optional<double>(data[0]) : std::nullopt;
  vantrell::sensor_internal::MemoryByteSource source(
      std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
  try {
    const QList<vantrell::ImuRow> rows = vantrell::sensor_internal::readImuTable(source, duration);
    if (rows.isEmpty() || rows.size() > vantrell::sensor_internal::kMaxImuRows)
      finding("row count out of range");
    if (rows.first()[0] != 0) finding("first row not at time 0");
    double previous = 0;
    for (const vantrell::ImuRow& row : rows) {
      // Far-apart raw timestamps may overflow to infinity, never to NaN or backwards.
      if (std::isnan(row[0]) || row[0] < previous) finding("time not in order");
      previous = row[0];
      for (int i = 1; i < 7; ++i) {
        if (!std::isfinite(row[i])) finding("sensor value not finite");
      }
    }
  } catch (const vantrell::FormatError& error) {
    if (!knownMessage(error.message())) finding("unknown format error message");
  }
  return 0;
}
