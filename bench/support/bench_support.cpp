/*
 * Supplies the plumbing that the benchmark programs share: reading options, running child
 * processes, generating input files, timing two workloads in turn and printing the result. Errors
 * go through fail(), which ends the process, so the helpers return plain values instead of error
 * codes. Durations flow from seconds() through median() inside alternate(), and printResult()
 * turns the two medians into a ratio. A skipped baseline travels as an empty optional and is
 * printed as "skipped".
 */
#include "bench_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>

#include <sys/prctl.h>
#include <sys/resource.h>

#include <csignal>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace vantrell::bench {

namespace {

// Only the pointer is kept, so the name passed in must outlive every later message; a string
// literal does.
const char* programName = "bench";

}  // namespace

void setProgramName(const char* name) {
  programName = name;
}

void fail(const QString& message) {
  // qPrintable yields a const char*, which selects the other overload rather than recursing.
  fail(qPrintable(message));
}

void fail(const char* message) {
  std::fprintf(stderr, "%s: %s\n", programName, message);
  std::exit(1);
}

bool quickMode(const QStringList& args) {
  return args.contains(u"--quick"_s);
}

bool baselineAvailable(const QString& program, bool quick) {
  if (!QStandardPaths::findExecutable(program).isEmpty()) return true;
  // Each baseline program comes from the Debian package of the same name.
  if (!quick) fail(u"the baseline needs %1 on the PATH (Debian package %1)"_s.arg(program));
  std::printf("%s: %s is not on the PATH: the quick mode skips the baseline and runs our side alone\n",
              programName, qPrintable(program));
  std::fflush(stdout);
  return false;
}

int intOption(const QStringList& args, const QString& name, int fallback) {
  // "--name N" and "--name=N" alike: a silently ignored option would measure the default size.
  QString text;
  const qsizetype at = args.indexOf(name);
  if (at >= 0) {
    // A name in last place gives an empty text, which fails the number check below instead of
    // quietly using the fallback.
    text = at + 1 < args.size() ? args.at(at + 1) : QString();
  } else {
    const QString prefix = name + u'=';
    const auto joined =
        std::find_if(args.begin(), args.end(), [&](const QString& arg) { return arg.startsWith(prefix); });
    if (joined == args.end()) return fallback;
    text = joined->mid(prefix.size());
  }
  bool ok = false;
  const int value = text.toInt(&ok);
  // toInt also clears ok on trailing characters and on overflow, so callers can count on a value
  // of at least 1; median() needs that of a repetition count.
  if (!ok || value < 1) fail(u"%1 needs a positive whole number"_s.arg(name));
  return value;
}

QString runProcess(const QString& program, const QStringList& arguments, int finishMs) {
  QProcess process;
  process.start(program, arguments);
  if (!process.waitForStarted(10'000)) fail(u"cannot start %1: %2"_s.arg(program, process.errorString()));
  if (!process.waitForFinished(finishMs)) fail(u"%1 did not finish"_s.arg(program));
  if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
    fail(u"%1 failed: %2"_s.arg(program, QString::fromUtf8(process.readAllStandardError())));
  return QString::fromUtf8(process.readAllStandardOutput());
}

QString runSessiongen([[maybe_unused]] const QStringList& arguments) {
#ifndef VANTRELL_SESSIONGEN_BIN
  fail(u"vantrell-sessiongen is not part of this build"_s);
#else
  // Splitting empty output still gives one empty element, so first() is valid and the result is
  // then an empty string.
  return runProcess(QString::fromUtf8(VANTRELL_SESSIONGEN_BIN), arguments).split(u'\n').first().trimmed();
#endif
}

QString startReferenceService([[maybe_unused]] QProcess& process, [[maybe_unused]] const QString& dataDir) {
#ifndef VANTRELL_DEVSERVICE_BIN
  fail(u"vantrell-devservice is not part of this build"_s);
#else
  process.setProgram(QString::fromUtf8(VANTRELL_DEVSERVICE_BIN));
  // Port 0 lets the system pick a free port, so the real address is known only from the ready line
  // matched below.
  process.setArguments({u"--port"_s, u"0"_s, u"--data"_s, dataDir});
  process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  // Runs in the child before exec. fail() exits without destroying the callers' locals, so the
  // kernel has to end the service when the thread that started it dies.
  process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
  process.start();
  if (!process.waitForStarted(10'000)) fail(u"cannot start the reference service"_s);
  static const QRegularExpression ready(uR"(^VANTRELL_DEVSERVICE_READY port=\d+ base=(\S+))"_s);
  for (;;) {
    // The 10 seconds limit each silent wait, not the whole start-up; a partial line just leads to
    // another round.
    if (!process.canReadLine() && !process.waitForReadyRead(10'000))
      fail(u"the reference service did not start"_s);
    while (process.canReadLine()) {
      const auto match = ready.match(QString::fromUtf8(process.readLine()));
      if (match.hasMatch()) return match.captured(1);
    }
  }
#endif
}

QString writeStereoSession(const QString& root, int mib) {
  const QString folder = root + u"/ego_SNBENCH_20260101_120000"_s;
  QDir().mkpath(folder);
  const auto write = [&](const QString& name, qint64 bytes) {
    QFile file(folder + u'/' + name);
    if (!file.open(QIODevice::WriteOnly)) fail(u"cannot write "_s + name);
    QByteArray block(1 << 20, Qt::Uninitialized);
    // Seeding from the name gives the files different contents.
    QRandomGenerator random(quint32(qHash(name)));
    while (bytes > 0) {
      random.fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
      // The last block may be cut short: imu.csv takes only the first 4096 bytes of its 1 MiB
      // block.
      const qint64 n = std::min<qint64>(bytes, block.size());
      if (file.write(block.constData(), n) != n) fail(u"cannot write "_s + name);
      bytes -= n;
    }
  };
  // Two sides with four files each make eight parts, so 1024 MiB gives 128 MiB per file. Widening
  // to qint64 first keeps 2048 MiB and more from overflowing int.
  const qint64 part = qint64(mib) * 1024 * 1024 / 8;
  for (const QString& side : {u"left"_s, u"right"_s}) {
    write(u"camera_%1.mp4"_s.arg(side), part);
    for (int i = 1; i < 4; ++i) write(u"camera_%1_part%2.mp4"_s.arg(side).arg(i), part);
  }
  write(u"imu.csv"_s, 4096);
  write(u"audio.wav"_s, 65536);
  QFile meta(folder + u"/meta.json"_s);
  if (!meta.open(QIODevice::WriteOnly) || meta.write(R"({"duration_sec": 60})") < 0)
    fail(u"cannot write meta"_s);
  return folder;
}

QTemporaryDir temporaryFolder() {
  QTemporaryDir folder;
  if (!folder.isValid()) fail(u"cannot create a temporary folder"_s);
  return folder;
}

double seconds(const std::function<void()>& run) {
  QElapsedTimer timer;
  timer.start();
  run();
  return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

// Takes a copy to sort and needs at least one value. For 10, 1, 3, 2 the middle pair is 2 and 3,
// giving 2.5.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

Medians alternate(int reps, const std::function<void()>& ours, const std::function<void()>& base,
                  const std::function<void()>& afterEach) {
  ours();
  if (base) base();
  if (afterEach) afterEach();
  std::vector<double> oursTimes;
  std::vector<double> baseTimes;
  // Taking turns spreads slow drift in machine load over both sides.
  for (int i = 0; i < reps; ++i) {
    oursTimes.push_back(seconds(ours));
    if (base) baseTimes.push_back(seconds(base));
    if (afterEach) afterEach();
  }
  Medians result{median(std::move(oursTimes)), std::nullopt};
  if (base) result.base = median(std::move(baseTimes));
  return result;
}

double peakRssMib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // Linux reports ru_maxrss in KiB, and RUSAGE_SELF leaves out child processes.
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void printResult(const char* name, const char* baseline, double oursS, std::optional<double> baseS,
                 const QString& extra) {
  // Below 1 means ours is faster: 1.5 s against 2 s prints 0.750.
  const QByteArray ratio = baseS ? QByteArray::number(oursS / *baseS, 'f', 3) : "skipped";
  const QByteArray base = baseS ? QByteArray::number(*baseS, 'f', 6) : "skipped";
  std::printf("RESULT name=%s ratio=%s ours_s=%.6f base_s=%s rss_mib=%.1f baseline=%s%s%s\n", name,
              ratio.constData(), oursS, base.constData(), peakRssMib(), baseline, extra.isEmpty() ? "" : " ",
              qPrintable(extra));
  std::fflush(stdout);
}

}  // namespace vantrell::bench
