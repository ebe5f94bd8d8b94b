// The upload speed cap: two sessions upload at once through the reference
// service (runUpload: presigned part PUTs with their acknowledgements) while one
// shared cap paces their part bodies; the measured rate of both together is
// compared with the cap, at 5, 20 and 80 MiB/s.
//
//   bench_bandwidth_limit [--seconds N (6)] [--quick (1 s per cap)]
//
// Each cap moves about N seconds' worth of data (two sessions of half that each,
// 32 MiB parts), so at 80 MiB/s every video file is larger than one part.
// ratio = measured rate / cap: the worst of the three (farthest from 1); the
// full run fails unless every ratio lies within 0.9 to 1.05. ours_s is the
// measured time of the worst cap, base_s the time its bytes take at exactly the
// cap. The quick mode judges nothing.

#include "bench_support.h"
#include "capture/scan.h"
#include "upload/bandwidth_limiter.h"
#include "upload/uploader.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;
using namespace vantrell;
using namespace vantrell::bench;

namespace {

constexpr qint64 kMiB = 1024 * 1024;

std::shared_ptr<UploadJob> newJob(const QString& folder, int number) {
  auto job = std::make_shared<UploadJob>();
  job->id = QString::number(number);
  job->sessionId = u"bench-cap-"_s + job->id;
  job->folder = folder;
  job->files = scanSessionFolder(folder).assets;
  job->labelId = 1;
  job->serial = u"SNBENCH"_s;
  return job;
}

qint64 bytesOf(const UploadJob& job) {
  qint64 total = 0;
  for (const LocalAsset& asset : job.files) total += asset.sizeBytes;
  return total;
}

void removeStoredBytes(const QString& dataDir) {
  for (const QString& sub : {u"files"_s, u"storage"_s, u"uploads"_s})
    QDir(dataDir + u'/' + sub).removeRecursively();
}

struct Measured {
  int capMib = 0;
  double seconds = 0;
  double ideal = 0;  // the bytes at exactly the cap
  double ratio() const { return ideal / seconds; }
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  setProgramName("bench_bandwidth_limit");
  const QStringList args = app.arguments();
  const bool quick = quickMode(args);
  const int seconds = intOption(args, u"--seconds"_s, quick ? 1 : 6);

  const QTemporaryDir tmp = temporaryFolder();
  const QString dataDir = tmp.path() + u"/service"_s;
  QProcess service;
  const QString baseUrl = startReferenceService(service, dataDir);
  auto env = ApiEnvironment::make(ServerConfig::withDefault(baseUrl));
  const SignInResult session = awaitOrFail(VantrellApi::login(env, baseUrl, u"demo"_s, u"demo1234"_s));
  const auto client = VantrellApi::create(baseUrl, session.accessToken, VantrellApi::kSessionTimeout, env);
  const auto limiter = std::make_shared<BandwidthLimiter>();

  std::vector<Measured> results;
  int number = 0;
  for (const int capMib : {5, 20, 80}) {
    // Two sessions of half the bytes each (at least 1 MiB apiece).
    const int mib = std::max(1, capMib * seconds / 2);
    const QString root = tmp.path() + u"/cap"_s + QString::number(capMib);
    const QString first = writeStereoSession(root + u"/a"_s, mib);
    const QString second = writeStereoSession(root + u"/b"_s, mib);
    auto a = newJob(first, ++number);
    auto b = newJob(second, ++number);
    const qint64 bytes = bytesOf(*a) + bytesOf(*b);

    limiter->setRate(capMib * kMiB);
    UploadTuning tuning;
    tuning.limiter = limiter;
    QElapsedTimer elapsed;
    elapsed.start();
    auto runA = SharedResult<>::start(runUpload(
        client, a, [] {}, tuning));
    auto runB = SharedResult<>::start(runUpload(
        client, b, [] {}, tuning));
    QTimer tick;
    tick.start(50);
    while (!runA.isDone() || !runB.isDone())
      QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    const double took = static_cast<double>(elapsed.nsecsElapsed()) / 1e9;
    for (const auto& run : {runA, runB}) {
      try {
        run.result();
      } catch (const std::exception& error) {
        fail(u"upload failed: "_s + QString::fromUtf8(error.what()));
      }
    }
    if (a->status != JobStatusUi::submitted || b->status != JobStatusUi::submitted)
      fail(u"an upload did not finish"_s);

    Measured m;
    m.capMib = capMib;
    m.seconds = took;
    m.ideal = static_cast<double>(bytes) / static_cast<double>(capMib * kMiB);
    std::printf("cap %3d MiB/s: %.1f MiB in %.3f s = %.2f MiB/s, ratio %.3f\n", capMib,
                static_cast<double>(bytes) / kMiB, took, static_cast<double>(bytes) / kMiB / took, m.ratio());
    std::fflush(stdout);
    results.push_back(m);
    removeStoredBytes(dataDir);
    QDir(root).removeRecursively();
  }
  client->close();
  service.terminate();
  service.waitForFinished(10'000);

  const Measured* worst = &results.front();
  QString extra;
  bool within = true;
  for (const Measured& m : results) {
    if (std::abs(m.ratio() - 1) > std::abs(worst->ratio() - 1)) worst = &m;
    extra += u"ratio_%1=%2 "_s.arg(m.capMib).arg(m.ratio(), 0, 'f', 3);
    within = within && m.ratio() >= 0.9 && m.ratio() <= 1.05;
  }
  std::printf("RESULT name=bandwidth_limit ratio=%.3f ours_s=%.6f base_s=%.6f rss_mib=%.1f %s\n",
              worst->ratio(), worst->seconds, worst->ideal, peakRssMib(), qPrintable(extra.trimmed()));
  std::fflush(stdout);
  if (!quick && !within) fail("a measured rate is outside 0.9 to 1.05 of its cap");
  return 0;
}
