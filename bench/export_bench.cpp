// Decrypted export of a generated encrypted session (about 2 GiB of video by
// default) against `cp -r` of the same folder, both reading from the page cache.
//
//   bench_export [--mib N (2048)] [--reps N (5)]
//
// vantrell-sessiongen writes a quad session of 16 sealed videos into a temporary
// directory; both sides run once to warm the cache, then alternate, each writing
// a new copy that is deleted untimed. rss_mib is the peak resident memory of this
// process, which runs only the export (cp and the generator are children).

#include "decryption/local_decryption.h"
#include "util/shared_result.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr int kVideoFiles = 16;  // quad kit, 4 parts

[[noreturn]] void fail(const QString& message) {
  std::fprintf(stderr, "bench_export: %s\n", qPrintable(message));
  std::exit(1);
}

int intOption(const QStringList& args, const QString& name, int fallback) {
  const qsizetype at = args.indexOf(name);
  if (at < 0) return fallback;
  bool ok = false;
  const int value = at + 1 < args.size() ? args.at(at + 1).toInt(&ok) : 0;
  if (!ok || value < 1) fail(u"%1 needs a positive whole number"_s.arg(name));
  return value;
}

QString runProcess(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.start(program, arguments);
  if (!process.waitForStarted(10'000)) fail(u"cannot start %1: %2"_s.arg(program, process.errorString()));
  if (!process.waitForFinished(1'800'000)) fail(u"%1 did not finish"_s.arg(program));
  if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
    fail(u"%1 failed: %2"_s.arg(program, QString::fromUtf8(process.readAllStandardError())));
  return QString::fromUtf8(process.readAllStandardOutput());
}

struct Session {
  QString folder;
  QString privateKeyPem;
};

Session makeSession(const QString& outDir, int mib) {
#ifndef VANTRELL_SESSIONGEN_BIN
  fail(u"vantrell-sessiongen is not part of this build"_s);
#else
  const qint64 videoBytes = qint64(mib) * 1024 * 1024 / kVideoFiles;
  const QString keyPath = QDir(outDir).filePath(u"device.pem"_s);
  const QString folder =
      runProcess(QString::fromUtf8(VANTRELL_SESSIONGEN_BIN),
                 {u"encrypted"_s, outDir, u"--kit"_s, u"quad"_s, u"--parts"_s, u"4"_s, u"--video-bytes"_s,
                  QString::number(videoBytes), u"--key-out"_s, keyPath})
          .split(u'\n')
          .first()
          .trimmed();
  QFile key(keyPath);
  if (!QDir(folder).exists() || !key.open(QIODevice::ReadOnly)) fail(u"the generator made no session"_s);
  return Session{folder, QString::fromUtf8(key.readAll())};
#endif
}

QString exportOnce(const Session& session, const QString& destination) {
  vantrell::ExportProgress none;
  QString target = destination, pem = session.privateKeyPem, source = session.folder;
  auto task = vantrell::decryptCaptureDirectory(std::move(none), std::move(target), std::move(pem),
                                                std::move(source));
  const auto pending = vantrell::SharedResult<QString>::start(std::move(task));
  while (!pending.isDone())
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
  try {
    return pending.result();
  } catch (const std::exception& error) {
    fail(u"the export failed: %1"_s.arg(QString::fromUtf8(error.what())));
  }
}

double seconds(const std::function<void()>& run) {
  QElapsedTimer timer;
  timer.start();
  run();
  return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  const int mib = intOption(args, u"--mib"_s, 2048);
  const int reps = intOption(args, u"--reps"_s, 5);

  QTemporaryDir tmp;
  if (!tmp.isValid()) fail(u"cannot create a temporary folder"_s);
  const Session session = makeSession(tmp.filePath(u"source"_s), mib);
  const QString ourDestination = tmp.filePath(u"ours"_s);
  const QString copy = tmp.filePath(u"copy"_s);

  // Each side writes one copy; only the writing is timed, the removal is not.
  QString exported;
  const auto ours = [&] { exported = exportOnce(session, ourDestination); };
  const auto base = [&] { runProcess(u"cp"_s, {u"-r"_s, session.folder, copy}); };
  const auto clean = [&] {
    QDir(exported).removeRecursively();
    QDir(copy).removeRecursively();
  };
  ours();
  base();
  clean();
  std::vector<double> oursTimes;
  std::vector<double> baseTimes;
  for (int i = 0; i < reps; ++i) {
    oursTimes.push_back(seconds(ours));
    baseTimes.push_back(seconds(base));
    clean();
  }

  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const double oursS = median(oursTimes);
  const double baseS = median(baseTimes);
  std::printf("export of %d MiB in %d sealed videos, %d repetitions\n", mib, kVideoFiles, reps);
  std::printf("RESULT name=export_2g ratio=%.3f ours_s=%.6f base_s=%.6f rss_mib=%.1f\n", oursS / baseS, oursS,
              baseS, static_cast<double>(usage.ru_maxrss) / 1024.0);
  return 0;
}
