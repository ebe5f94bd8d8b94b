// The checking phase of an upload (SHA-256 of every file on a worker, chunk by
// chunk, through runUpload) against `openssl dgst -sha256` of the same files
// (OpenSSL uses the processor's SHA instructions where there are any).
//
//   bench_upload_hash [--mib N (1024)] [--reps N (5)] [--quick (64 MiB, 1 repetition)]
//
// Two cases, each written into a temporary directory: one file of N MiB (in an
// otherwise small complete session), and a session folder of N MiB in all
// (eight video parts plus small files). Both sides run once to warm the page
// cache, then alternate. Our side stops right after hashing, before any request.
// One RESULT line per case, the session last.

#include "bench_support.h"
#include "capture/scan.h"
#include "upload/uploader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>

#include <cstdio>
#include <exception>
#include <functional>
#include <memory>

using namespace Qt::StringLiterals;
using namespace vantrell;
using namespace vantrell::bench;

namespace {

struct HashingDone {};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  setProgramName("bench_upload_hash");
  const QStringList args = app.arguments();
  const bool quick = quickMode(args);
  const int mib = intOption(args, u"--mib"_s, quick ? 64 : 1024);
  const int reps = intOption(args, u"--reps"_s, quick ? 1 : 5);
  const bool withBase = baselineAvailable(u"openssl"_s, quick);

  const QTemporaryDir tmp = temporaryFolder();
  // Never contacted: hashing ends before the first request.
  const QString unused = u"http://127.0.0.1:9/vantrell"_s;
  auto env = ApiEnvironment::make(ServerConfig::withDefault(unused));
  const auto client = VantrellApi::create(unused, QString(), std::chrono::seconds(5), env);

  const auto measure = [&](const char* name, const QString& folder, const QList<LocalAsset>& assets) {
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
      const auto pending = runToEnd(runUpload(client, job, std::move(onChange)));
      try {
        pending.result();
      } catch (const HashingDone&) {
      } catch (const std::exception& error) {
        fail(u"the checking phase failed: "_s + QString::fromUtf8(error.what()));
      }
      if (!hashed) fail(u"the checking phase did not hash every byte"_s);
    };
    QStringList arguments{u"dgst"_s, u"-sha256"_s};
    for (const LocalAsset& asset : assets) arguments.append(asset.path);
    std::function<void()> base;
    if (withBase)
      base = [&] {
        QProcess process;
        process.start(u"openssl"_s, arguments);
        if (!process.waitForFinished(600'000) || process.exitCode() != 0) fail(u"openssl dgst failed"_s);
        if (process.readAllStandardOutput().count('\n') != assets.size())
          fail(u"openssl dgst missed files"_s);
      };
    const Medians times = alternate(reps, ours, base);
    qint64 bytes = 0;
    for (const LocalAsset& asset : assets) bytes += asset.sizeBytes;
    std::printf("SHA-256 of %lld MiB in %lld files, %d repetitions\n", bytes >> 20,
                static_cast<long long>(assets.size()), reps);
    printResult(name, "openssl-dgst", times.ours, times.base);
    std::fflush(stdout);
  };

  {
    // One large file: an attachment of a small complete session.
    const QString folder = writeStereoSession(tmp.path() + u"/one"_s, 8);
    QFile large(folder + u"/lidar.bag"_s);
    if (!large.open(QIODevice::WriteOnly)) fail(u"cannot write the large file"_s);
    QByteArray block(1 << 20, Qt::Uninitialized);
    QRandomGenerator random(7);
    for (int i = 0; i < mib; ++i) {
      random.fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
      if (large.write(block) != block.size()) fail(u"cannot write the large file"_s);
    }
    large.close();
    QList<LocalAsset> one;
    for (const LocalAsset& asset : scanSessionFolder(folder).assets)
      if (asset.filename == u"lidar.bag"_s) one.append(asset);
    if (one.size() != 1) fail(u"the large file is not an asset"_s);
    measure("upload_hash_file", folder, one);
    QDir(tmp.path() + u"/one"_s).removeRecursively();
  }

  const QString folder = writeStereoSession(tmp.path(), mib);
  measure("upload_hash", folder, scanSessionFolder(folder).assets);
  return 0;
}
