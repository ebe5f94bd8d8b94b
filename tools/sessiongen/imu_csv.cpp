#include "imu_csv.h"

#include "rng.h"
#include "text_format.h"

#include <cmath>
#include <numbers>

namespace vantrell::sessiongen {

void writeImuCsv(const PlannedFile& file, const Options& options, const SessionFacts& facts, FileSink& sink) {
  Rng rng = Rng::forFile(options.seed, file.name);
  const std::int64_t rows =
      options.imuRows.value_or(std::llround(options.durationSeconds * options.imuRateHz));
  const double periodNs = 1e9 / options.imuRateHz;
  constexpr double kTau = 2.0 * std::numbers::pi;

  sink.write("timestamp,acc_x,acc_y,acc_z,gyro_x,gyro_y,gyro_z\n");
  QByteArray line;
  for (std::int64_t row = 0; row < rows; ++row) {
    const std::int64_t offsetNs = std::llround(double(row) * periodNs);
    const double t = double(offsetNs) / 1e9;
    const double values[6] = {
        0.35 * std::sin(kTau * 0.5 * t) + 0.05 * rng.symmetric(),
        0.25 * std::sin(kTau * 0.8 * t + 1.0) + 0.05 * rng.symmetric(),
        9.81 + 0.15 * std::sin(kTau * 1.7 * t) + 0.05 * rng.symmetric(),
        0.40 * std::sin(kTau * 0.3 * t) + 0.01 * rng.symmetric(),
        0.20 * std::cos(kTau * 0.45 * t) + 0.01 * rng.symmetric(),
        0.10 * std::sin(kTau * 0.2 * t + 0.5) + 0.01 * rng.symmetric(),
    };
    line = integerText(facts.startClockNs + offsetNs);
    for (double value : values) {
      line += ',';
      line += fixedText(value, 6);
    }
    line += '\n';
    sink.write(line);
  }
}

}  // namespace vantrell::sessiongen
