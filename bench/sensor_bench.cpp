// IMU loading of a generated 128 MiB CSV (200 Hz nanosecond timestamps, six
// sensor columns and a temperature column) against `awk -F, '{s+=$2} END {print s}'`
// on the same file, both reading from the page cache.
//
//   bench_sensor [--mib N (128)] [--reps N (5)] [--quick (8 MiB, 1 repetition)]
//
// The file is written once into a temporary directory; both sides run once to warm
// the cache, then alternate. rss_mib is the peak resident memory of this process,
// which runs only the loader (awk is a child) and writes the file in small pieces.

#include "bench_support.h"
#include "preview/sensor_preview.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

using namespace Qt::StringLiterals;
using namespace vantrell::bench;

namespace {

void appendNumber(std::string& out, double value) {
  char text[32];
  const auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6);
  if (error != std::errc()) fail(u"cannot format a number"_s);
  out.append(text, end);
}

// Writes lines until the next one would pass `bytes` (the loader refuses files
// over 128 MiB, so the default stays just below that).
qint64 writeImuCsv(const QString& path, qint64 bytes) {
  std::FILE* file = std::fopen(QFile::encodeName(path).constData(), "wb");
  if (!file) fail(u"cannot create %1"_s.arg(path));
  std::string chunk = "timestamp,acc_x,acc_y,acc_z,gyro_x,gyro_y,gyro_z,temperature\n";
  qint64 written = 0;
  std::string line;
  long long timestamp = 1700000000000000000LL;
  for (long long i = 0;; ++i) {
    const double t = static_cast<double>(i) / 200;
    line.clear();
    line += std::to_string(timestamp + i * 5000000);
    for (const double value : {0.12 * std::sin(t), -9.81 + 0.05 * std::cos(3 * t), 0.3 * std::sin(0.7 * t),
                               0.01 * std::cos(t), -0.02 * std::sin(2 * t), 0.005 * std::cos(5 * t)}) {
      line += ',';
      appendNumber(line, value);
    }
    line += ",36.5\n";
    if (written + static_cast<qint64>(chunk.size() + line.size()) > bytes) break;
    chunk += line;
    if (chunk.size() >= (1 << 20)) {
      if (std::fwrite(chunk.data(), 1, chunk.size(), file) != chunk.size()) fail(u"cannot write"_s);
      written += static_cast<qint64>(chunk.size());
      chunk.clear();
    }
  }
  if (std::fwrite(chunk.data(), 1, chunk.size(), file) != chunk.size()) fail(u"cannot write"_s);
  written += static_cast<qint64>(chunk.size());
  std::fclose(file);
  return written;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  setProgramName("bench_sensor");
  const QStringList args = app.arguments();
  const bool quick = quickMode(args);
  const int mib = intOption(args, u"--mib"_s, quick ? 8 : 128);
  const int reps = intOption(args, u"--reps"_s, quick ? 1 : 5);

  const QTemporaryDir tmp = temporaryFolder();
  const QString folder = tmp.filePath(u"session"_s);
  QDir().mkpath(folder);
  const QString csv = QDir(folder).filePath(u"imu.csv"_s);
  const qint64 bytes = writeImuCsv(csv, qint64(mib) * 1024 * 1024);

  const auto ours = [&] {
    const vantrell::SensorPreviewData data = vantrell::sensor_internal::_load(folder);
    if (data.imuMessage() || data.imuRows().size() < 2048) fail(u"the loader kept no rows"_s);
  };
  const auto base = [&] {
    QProcess awk;
    awk.start(u"awk"_s, {u"-F,"_s, u"{s+=$2} END {print s}"_s, csv});
    if (!awk.waitForFinished(600'000) || awk.exitStatus() != QProcess::NormalExit || awk.exitCode() != 0)
      fail(u"awk failed"_s);
  };
  const Medians times = alternate(reps, ours, base);
  std::printf("IMU load of %.1f MiB, %d repetitions\n", static_cast<double>(bytes) / 1048576.0, reps);
  printResult("sensor_imu_128m", "awk", times.ours, times.base);
  return 0;
}
