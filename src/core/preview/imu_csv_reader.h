#pragma once

#include "preview/sensor_byte_source.h"

#include <QList>

#include <array>
#include <optional>

namespace vantrell {

// One kept IMU sample: seconds since the first accepted sample, then acc x/y/z
// and gyro x/y/z as found in the file.
using ImuRow = std::array<double, 7>;

}  // namespace vantrell

namespace vantrell::sensor_internal {

inline constexpr qint64 kMaxImuFileBytes = 134217728;
inline constexpr int kMaxImuRows = 4096;

// Streams an IMU CSV table (header with timestamp, acc_x … gyro_z in any order)
// into at most kMaxImuRows rows spread evenly over the file, with timestamps in
// seconds. `overviewDuration` (seconds, from the task overview) picks the
// timestamp unit when present. Throws FormatError with the user-facing text when
// the file is too large, lacks a column, is not UTF-8 or has no usable line;
// SensorReadError when reading fails.
// `divisor` (optional) receives the timestamp divisor chosen (1, 1e3, 1e6 or 1e9).
QList<ImuRow> readImuTable(ByteSource& source, std::optional<double> overviewDuration,
                           double* divisor = nullptr);

// The divisor that turns raw timestamps into seconds.
double imuTimestampDivisor(double span, double firstInterval, std::optional<double> overviewDuration);

}  // namespace vantrell::sensor_internal
