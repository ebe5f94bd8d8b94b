// Decrypted export of a generated encrypted session (about 2 GiB of video by
// default) against `cp -r` of the same folder, both reading from the page cache.
//
//   bench_export [--mib N (2048)] [--reps N (5)]
//
// vantrell-sessiongen writes a quad session of 16 sealed videos into a temporary
// directory; both sides run once to warm the cache, then alternate, each writing
// a new copy that is deleted untimed. rss_mib is the peak resident memory of this
// process, which runs only the export (cp and the generator are children).

#include "bench_support.h"
#include "decryption/local_decryption.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>
#include <exception>

using namespace Qt::StringLiterals;
using namespace vantrell::bench;

namespace {

constexpr int kVideoFiles = 16;  // quad kit, 4 parts

struct Session {
  QString folder;
  QString privateKeyPem;
};

Session makeSession(const QString& outDir, int mib) {
  const qint64 videoBytes = qint64(mib) * 1024 * 1024 / kVideoFiles;
  const QString keyPath = QDir(outDir).filePath(u"device.pem"_s);
  const QString folder =
      runSessiongen({u"encrypted"_s, outDir, u"--kit"_s, u"quad"_s, u"--parts"_s, u"4"_s, u"--video-bytes"_s,
                     QString::number(videoBytes), u"--key-out"_s, keyPath});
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

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  setProgramName("bench_export");
  const QStringList args = app.arguments();
  const int mib = intOption(args, u"--mib"_s, 2048);
  const int reps = intOption(args, u"--reps"_s, 5);

  const QTemporaryDir tmp = temporaryFolder();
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
  const Medians times = alternate(reps, ours, base, clean);
  std::printf("export of %d MiB in %d sealed videos, %d repetitions\n", mib, kVideoFiles, reps);
  printResult("export_2g", times.ours, times.base);
  return 0;
}
