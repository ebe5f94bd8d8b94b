// Decrypted export of generated encrypted sessions against `cp -r` of the same
// folder, both reading from the page cache. Two cases:
//   large   about 2 GiB of video in 16 sealed files (quad kit, 4 parts)
//   small   2 000 sealed videos of 64 KiB (quad kit, 500 parts, no pts files)
//
//   bench_export [--mib N (2048)] [--small-files N (2000)] [--small-kib N (64)] [--reps N (5)]
//                [--quick (64 MiB, 40 small files, 1 repetition)]
//
// vantrell-sessiongen writes each session into a temporary directory. Both sides
// run once untimed to warm the cache, then `--reps` rounds whose order alternates
// (ours first, then cp first), each side after `sync` so that neither pays for
// writing back the other's dirty pages; every copy is deleted untimed. One line
// per case, then RESULT with the worse case's ratio. rss_mib is the peak resident
// memory of this process, which runs only the export (cp and the generator are
// children).

#include "bench_support.h"
#include "decryption/local_decryption.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <unistd.h>

#include <cstdio>
#include <exception>
#include <functional>
#include <vector>

using namespace Qt::StringLiterals;
using namespace vantrell::bench;

namespace {

struct Session {
  QString folder;
  QString privateKeyPem;
};

Session makeSession(const QString& outDir, const QStringList& options) {
  const QString keyPath = QDir(outDir).filePath(u"device.pem"_s);
  const QString folder =
      runSessiongen(QStringList{u"encrypted"_s, outDir} + options + QStringList{u"--key-out"_s, keyPath});
  QFile key(keyPath);
  if (!QDir(folder).exists() || !key.open(QIODevice::ReadOnly)) fail(u"the generator made no session"_s);
  return Session{folder, QString::fromUtf8(key.readAll())};
}

QString exportOnce(const Session& session, const QString& destination) {
  vantrell::ExportProgress none;
  QString target = destination, pem = session.privateKeyPem, source = session.folder;
  auto task = vantrell::decryptCaptureDirectory(std::move(none), std::move(target), std::move(pem),
                                                std::move(source));
  const auto pending = runToEnd(std::move(task));
  try {
    return pending.result();
  } catch (const std::exception& error) {
    fail(u"the export failed: %1"_s.arg(QString::fromUtf8(error.what())));
  }
}

// One case: medians of `reps` rounds in alternating order, each side timed
// after the page cache was written back.
Medians compare(const Session& session, const QString& scratch, int reps) {
  const QString ourDestination = QDir(scratch).filePath(u"ours"_s);
  const QString copy = QDir(scratch).filePath(u"copy"_s);
  QString exported;
  const auto ours = [&] { exported = exportOnce(session, ourDestination); };
  const auto base = [&] { runProcess(u"cp"_s, {u"-r"_s, session.folder, copy}); };
  const auto clean = [&] {
    QDir(exported).removeRecursively();
    QDir(copy).removeRecursively();
  };
  const auto timed = [](const std::function<void()>& side) {
    ::sync();
    return seconds(side);
  };

  ours();
  base();
  clean();
  std::vector<double> oursTimes, baseTimes;
  for (int round = 0; round < reps; ++round) {
    if (round % 2 == 0) {
      oursTimes.push_back(timed(ours));
      baseTimes.push_back(timed(base));
    } else {
      baseTimes.push_back(timed(base));
      oursTimes.push_back(timed(ours));
    }
    clean();
  }
  return {median(std::move(oursTimes)), median(std::move(baseTimes))};
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  setProgramName("bench_export");
  const QStringList args = app.arguments();
  const bool quick = quickMode(args);
  const int mib = intOption(args, u"--mib"_s, quick ? 64 : 2048);
  const int smallFiles = intOption(args, u"--small-files"_s, quick ? 40 : 2000);
  const int smallKib = intOption(args, u"--small-kib"_s, 64);
  const int reps = intOption(args, u"--reps"_s, quick ? 1 : 5);
  if (smallFiles % 4 != 0 || smallFiles / 4 > 999) fail(u"--small-files: a multiple of 4 up to 3996"_s);

  const QTemporaryDir tmp = temporaryFolder();
  struct Case {
    const char* name;
    QStringList options;
    QString description;
  };
  const QList<Case> cases{
      {"large",
       {u"--kit"_s, u"quad"_s, u"--parts"_s, u"4"_s, u"--video-bytes"_s,
        QString::number(qint64(mib) * 1024 * 1024 / 16)},
       u"%1 MiB in 16 sealed videos"_s.arg(mib)},
      {"small",
       {u"--kit"_s, u"quad"_s, u"--parts"_s, QString::number(smallFiles / 4), u"--video-bytes"_s,
        QString::number(qint64(smallKib) * 1024), u"--omit"_s,
        u"video_ch0_pts,video_ch1_pts,video_ch2_pts,video_ch3_pts"_s},
       u"%1 sealed videos of %2 KiB"_s.arg(smallFiles).arg(smallKib)},
  };

  double worstOurs = 0, worstBase = 1;
  for (const Case& c : cases) {
    const QString root = tmp.filePath(QString::fromLatin1(c.name));
    const Session session = makeSession(QDir(root).filePath(u"source"_s), c.options);
    const Medians times = compare(session, root, reps);
    const double oursS = times.ours, baseS = *times.base;
    std::printf("%-6s ratio=%.3f ours_s=%.6f base_s=%.6f  (%s)\n", c.name, oursS / baseS, oursS, baseS,
                qPrintable(c.description));
    std::fflush(stdout);
    if (oursS / baseS > worstOurs / worstBase) {
      worstOurs = oursS;
      worstBase = baseS;
    }
    QDir(session.folder).removeRecursively();
  }
  std::printf("export against cp -r, %d repetitions in alternating order\n", reps);
  printResult("export", "cp-r", worstOurs, worstBase);
  return 0;
}
