// The checking phase of an upload (SHA-256 of every file on a worker, chunk by
// chunk, through runUpload) against `sha256sum` of the same files.
//
//   bench_upload_hash [--mib N (1024)] [--reps N (5)]
//
// The session folder (eight video parts plus small files, N MiB in all) is
// written into a temporary directory; both sides run once to warm the page
// cache, then alternate. Our side stops right after hashing, before any request.

#include "capture/scan.h"
#include "upload/uploader.h"
#include "util/shared_result.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

using namespace Qt::StringLiterals;
using namespace vantrell;

namespace {

[[noreturn]] void fail(const QString& message) {
  std::fprintf(stderr, "bench_upload_hash: %s\n", qPrintable(message));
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

// A stereo session of `mib` MiB: camera_{left,right}[_partN].mp4 share the bulk.
QString makeFolder(const QString& root, int mib) {
  const QString folder = root + u"/ego_SNBENCH_20260101_120000"_s;
  QDir().mkpath(folder);
  const auto write = [&](const QString& name, qint64 bytes) {
    QFile file(folder + u'/' + name);
    if (!file.open(QIODevice::WriteOnly)) fail(u"cannot write "_s + name);
    QByteArray block(1 << 20, Qt::Uninitialized);
    QRandomGenerator random(quint32(qHash(name)));
    while (bytes > 0) {
      random.fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
      const qint64 n = std::min<qint64>(bytes, block.size());
      if (file.write(block.constData(), n) != n) fail(u"cannot write "_s + name);
      bytes -= n;
    }
  };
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

struct HashingDone {};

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
  const int mib = intOption(args, u"--mib"_s, 1024);
  const int reps = intOption(args, u"--reps"_s, 5);

  QTemporaryDir tmp;
  if (!tmp.isValid()) fail(u"cannot create a temporary folder"_s);
  const QString folder = makeFolder(tmp.path(), mib);
  const QList<LocalAsset> assets = scanSessionFolder(folder).assets;

  // Never contacted: hashing ends before the first request.
  const QString unused = u"http://127.0.0.1:9/vantrell"_s;
  auto env = ApiEnvironment::make(ServerConfig::withDefault(unused));
  const auto client = VantrellApi::create(unused, QString(), std::chrono::seconds(5), env);

  const auto ours = [&] {
    auto job = std::make_shared<UploadJob>();
    job->id = u"bench"_s;
    job->folder = folder;
    job->files = assets;
    job->labelId = 1;
    job->validateAfterUpload = true;
    bool hashed = false;
    std::function<void()> onChange = [&] {
      if (job->phase == u"uploading"_s) {
        hashed = job->checkedBytes == job->bytesTotal();
        throw HashingDone();
      }
    };
    const auto pending = SharedResult<>::start(runUpload(client, job, std::move(onChange)));
    while (!pending.isDone())
      QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    try {
      pending.result();
    } catch (const HashingDone&) {
    } catch (const std::exception& error) {
      fail(u"the checking phase failed: "_s + QString::fromUtf8(error.what()));
    }
    if (!hashed) fail(u"the checking phase did not hash every byte"_s);
  };
  QStringList paths;
  for (const LocalAsset& asset : assets) paths.append(asset.path);
  const auto base = [&] {
    QProcess process;
    process.start(u"sha256sum"_s, paths);
    if (!process.waitForFinished(600'000) || process.exitCode() != 0) fail(u"sha256sum failed"_s);
    if (process.readAllStandardOutput().count('\n') != paths.size()) fail(u"sha256sum missed files"_s);
  };

  ours();
  base();
  std::vector<double> oursTimes;
  std::vector<double> baseTimes;
  for (int i = 0; i < reps; ++i) {
    oursTimes.push_back(seconds(ours));
    baseTimes.push_back(seconds(base));
  }

  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const double oursS = median(oursTimes);
  const double baseS = median(baseTimes);
  std::printf("SHA-256 of a %d MiB session (%lld files), %d repetitions\n", mib,
              static_cast<long long>(assets.size()), reps);
  std::printf("RESULT name=upload_hash ratio=%.3f ours_s=%.6f base_s=%.6f rss_mib=%.1f\n", oursS / baseS,
              oursS, baseS, static_cast<double>(usage.ru_maxrss) / 1024.0);
  return 0;
}
