#pragma once

// What every benchmark program shares: options, child processes, timing and the
// RESULT line (format at the top of bench/CMakeLists.txt).

#include "service/api_exception.h"
#include "util/shared_result.h"

#include <QCoreApplication>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <optional>
#include <vector>

namespace vantrell::bench {

// The name error messages start with; set once at the top of main().
void setProgramName(const char* name);

// Prints "<program>: <message>" to stderr and exits with status 1.
[[noreturn]] void fail(const QString& message);
[[noreturn]] void fail(const char* message);

// Whether `args` ask for the quick mode ("--quick"): small sizes and one timed
// round, so the suite can run every benchmark in seconds. Its ratios mean nothing.
bool quickMode(const QStringList& args);

// Whether the baseline's `program` is on the PATH. When it is not, the full
// benchmark fails, while the quick mode says that it skips the baseline and
// goes on with our side alone.
bool baselineAvailable(const QString& program, bool quick);

// The positive whole number after `name` in `args` ("--reps 5"), or `fallback`
// when the option is absent; anything else fails.
int intOption(const QStringList& args, const QString& name, int fallback);

// Runs `program` to its end and returns its standard output; fails when it
// cannot start, outlives `finishMs` or exits other than with status 0.
QString runProcess(const QString& program, const QStringList& arguments, int finishMs = 1'800'000);

// Runs vantrell-sessiongen with `arguments`; returns the session folder it made
// (the first line it prints).
QString runSessiongen(const QStringList& arguments);

// Starts the reference service (vantrell-devservice) on an ephemeral loopback
// port with `dataDir` as its data folder; returns its base URL. The service is
// killed with the benchmark, however that ends.
QString startReferenceService(QProcess& process, const QString& dataDir);

// A stereo session folder of `mib` MiB under `root`: eight camera_{left,right}
// parts share the bulk, plus imu.csv, audio.wav and meta.json.
QString writeStereoSession(const QString& root, int mib);

// A fresh temporary folder, removed when the returned object goes.
QTemporaryDir temporaryFolder();

// Wall-clock seconds that `run` takes.
double seconds(const std::function<void()>& run);

double median(std::vector<double> values);

struct Medians {
  double ours = 0;
  std::optional<double> base;  // none when the baseline was skipped
};

// Runs each side once untimed (warming the page cache), then `reps` timed
// rounds of ours then base; `afterEach`, when set, runs untimed after the
// warm-up and after every round. An empty `base` is skipped.
Medians alternate(int reps, const std::function<void()>& ours, const std::function<void()>& base,
                  const std::function<void()>& afterEach = {});

// Peak resident memory of this process so far, in MiB.
double peakRssMib();

// The benchmark's last line:
//   RESULT name=<name> ratio=<ours/base> ours_s=<ours> base_s=<base> rss_mib=<peak> baseline=<what>[ <extra>]
// Without a base (skipped in the quick mode) ratio and base_s say "skipped".
// `baseline` names what ours is compared with, in one word (scripts/bench
// prints it in its table).
void printResult(const char* name, const char* baseline, double oursS, std::optional<double> baseS,
                 const QString& extra = {});

// Runs `task` on this thread's event loop until it ends; result() on the
// returned value gives its outcome or rethrows its failure.
template <typename T>
SharedResult<T> runToEnd(QCoro::Task<T> task) {
  auto pending = SharedResult<T>::start(std::move(task));
  // Sleep between events like the application's own loop: processEvents with a
  // time limit ignores WaitForMoreEvents and would spin the thread we measure.
  QTimer tick;
  tick.start(50);
  while (!pending.isDone())
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  return pending;
}

// runToEnd for a service call: its value, or the benchmark ends with the reason.
template <typename T>
T awaitOrFail(QCoro::Task<T> task) {
  const auto pending = runToEnd(std::move(task));
  try {
    return pending.result();
  } catch (const ApiException& error) {
    fail(QStringLiteral("service call failed: %1 %2").arg(error.statusCode).arg(error.message));
  } catch (const std::exception& error) {
    fail(QStringLiteral("failed: ") + QString::fromUtf8(error.what()));
  }
}

}  // namespace vantrell::bench
