// The checking phase of an upload (SHA-256 of every file on a worker, chunk by
// chunk, through runUpload) against `sha256sum` of the same files.
//
//   bench_upload_hash [--mib N (1024)] [--reps N (5)]
//
// The session folder (eight video parts plus small files, N MiB in all) is
// written into a temporary directory; both sides run once to warm the page
// cache, then alternate. Our side stops right after hashing, before any request.

#include "bench_support.h"
#include "capture/scan.h"
#include "upload/uploader.h"

#include <QCoreApplication>
#include <QProcess>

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
  const int mib = intOption(args, u"--mib"_s, 1024);
  const int reps = intOption(args, u"--reps"_s, 5);

  const QTemporaryDir tmp = temporaryFolder();
  const QString folder = writeStereoSession(tmp.path(), mib);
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
    const auto pending = runToEnd(runUpload(client, job, std::move(onChange)));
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

  const Medians times = alternate(reps, ours, base);
  std::printf("SHA-256 of a %d MiB session (%lld files), %d repetitions\n", mib,
              static_cast<long long>(assets.size()), reps);
  printResult("upload_hash", times.ours, times.base);
  return 0;
}
