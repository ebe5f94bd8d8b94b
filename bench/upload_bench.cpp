// A whole upload without validation (runUpload: presigned part PUTs with their
// acknowledgements, completion and commit) against `curl -T` of the same files
// to the same reference service's storage listener.
//
//   bench_upload [--mib N (1024)] [--reps N (3)] [--quick (272 MiB, 1 repetition)]
//
// The session folder (eight video parts plus small files, N MiB in all) is
// written into a temporary directory and the reference service runs on an
// ephemeral loopback port with the default 32 MiB parts. Each repetition
// makes a new upload on both sides; curl gets one presigned URL per file.
// The quick mode skips the warm-up round but still makes every video file
// larger than one part (34 MiB: a full part far over any request body limit,
// then a short one).

#include "bench_support.h"
#include "capture/scan.h"
#include "upload/remote_records.h"
#include "upload/uploader.h"
#include "util/signal_wait.h"

#include <qcoro/qcorotask.h>

#include <QCoreApplication>
#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;
using namespace vantrell;
using namespace vantrell::bench;

namespace {

constexpr qint64 kDefaultPartSize = 32LL * 1024 * 1024;

std::shared_ptr<UploadJob> newJob(const QString& folder, const QList<LocalAsset>& assets, int number) {
  auto job = std::make_shared<UploadJob>();
  job->id = QString::number(number);
  job->sessionId = u"bench-"_s + job->id;
  job->folder = folder;
  job->files = assets;
  job->labelId = 1;
  job->serial = u"SNBENCH"_s;
  return job;
}

// Sets the part size the reference service gives files at their first init.
void setServicePartSize(const QString& baseUrl, qint64 bytes) {
  QNetworkAccessManager manager;
  // The control endpoints sit at the root, beside the service's base path.
  QUrl url(baseUrl);
  url.setPath(u"/__dev/uploads/config"_s);
  QNetworkRequest request(url);
  request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
  QNetworkReply* reply =
      manager.post(request, QByteArray("{\"part_size\":") + QByteArray::number(bytes) + '}');
  const auto finished = [](QNetworkReply* pending) -> QCoro::Task<> {
    SignalWait done(pending, &QNetworkReply::finished, std::nullopt);
    co_await std::move(done);
  };
  if (!reply->isFinished()) QCoro::waitFor(finished(reply));
  const bool ok = reply->error() == QNetworkReply::NoError;
  const QString error = reply->errorString();
  reply->deleteLater();
  if (!ok) fail(u"could not set the service's part size: "_s + error);
}

// One curl command line per file: a presigned URL of a fresh upload that holds
// the same files, with the headers the storage asks for. curl sends each file
// in one PUT, so its files get a part size that holds the largest of them.
QList<QStringList> curlCommands(VantrellApi& client, const QString& baseUrl,
                                const std::shared_ptr<UploadJob>& job) {
  Json body = Json::object();
  body["session_id"] = ustr(job->sessionId);
  body["label_id"] = 1;
  body["title"] = ustr(job->sessionId);
  body["serial_number"] = "SNBENCH";
  body["duration_sec"] = 60;
  Json files = Json::array();
  for (const LocalAsset& asset : job->files) {
    files.push_back(Json{{"role", ustr(asset.role)},
                         {"filename", ustr(asset.filename)},
                         {"size_bytes", asset.sizeBytes},
                         {"sha256", ""},
                         {"mime", ustr(asset.mime)}});
  }
  body["files"] = files;
  qint64 largest = 1;
  for (const LocalAsset& asset : job->files) largest = std::max(largest, asset.sizeBytes);
  setServicePartSize(baseUrl, largest);
  const Json created = awaitOrFail(client.createUpload(body));
  const qint64 uploadId = createdUploadId(created);
  const QList<RemoteFileRecord> records = remoteFileRecords(created);
  QList<QStringList> commands;
  for (const LocalAsset& asset : job->files) {
    const RemoteFileRecord* record = _matchFile(records, asset.filename);
    if (!record || !record->id) fail(u"no remote file for "_s + asset.filename);
    awaitOrFail(client.initFile(uploadId, *record->id));
    const PartTarget target = PartTarget::fromJson(awaitOrFail(client.partUrl(uploadId, *record->id, 1)));
    if (target.url.isEmpty()) fail(u"the service handed out no storage URL"_s);
    QStringList command{u"-sS"_s, u"-f"_s,      u"-o"_s, u"/dev/null"_s,
                        u"-H"_s,  u"Expect:"_s, u"-T"_s, asset.path};
    for (auto it = target.headers.begin(); it != target.headers.end(); ++it)
      command << u"-H"_s << qstr(it.key()) + u": "_s + jsonDisplayText(it.value());
    command << target.url;
    commands.append(command);
  }
  setServicePartSize(baseUrl, kDefaultPartSize);
  return commands;
}

void removeStoredBytes(const QString& dataDir) {
  for (const QString& sub : {u"files"_s, u"storage"_s, u"uploads"_s})
    QDir(dataDir + u'/' + sub).removeRecursively();
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  setProgramName("bench_upload");
  const QStringList args = app.arguments();
  const bool quick = quickMode(args);
  const int mib = intOption(args, u"--mib"_s, quick ? 272 : 1024);
  const int reps = intOption(args, u"--reps"_s, quick ? 1 : 3);
  const bool withBase = baselineAvailable(u"curl"_s, quick);

  const QTemporaryDir tmp = temporaryFolder();
  const QString folder = writeStereoSession(tmp.path(), mib);
  const QList<LocalAsset> assets = scanSessionFolder(folder).assets;
  const QString dataDir = tmp.path() + u"/service"_s;
  QProcess service;
  const QString baseUrl = startReferenceService(service, dataDir);

  auto env = ApiEnvironment::make(ServerConfig::withDefault(baseUrl));
  const SignInResult session = awaitOrFail(VantrellApi::login(env, baseUrl, u"demo"_s, u"demo1234"_s));
  const auto client = VantrellApi::create(baseUrl, session.accessToken, VantrellApi::kSessionTimeout, env);

  int number = 0;
  const auto ours = [&] {
    auto job = newJob(folder, assets, ++number);
    awaitOrFail(runUpload(client, job, [] {}));
    if (job->status != JobStatusUi::submitted) fail(u"the upload did not finish"_s);
  };
  QList<QStringList> commands;
  const auto base = [&] {
    for (const QStringList& command : commands) {
      QProcess curl;
      curl.start(u"curl"_s, command);
      if (!curl.waitForFinished(600'000) || curl.exitCode() != 0)
        fail(u"curl failed: "_s + QString::fromUtf8(curl.readAllStandardError()));
    }
  };

  std::vector<double> oursTimes;
  std::vector<double> baseTimes;
  // Round 0 warms the page cache and is not counted (the quick mode skips it).
  for (int i = quick ? 1 : 0; i <= reps; ++i) {
    if (withBase) commands = curlCommands(*client, baseUrl, newJob(folder, assets, ++number));
    const double o = seconds(ours);
    const double b = withBase ? seconds(base) : 0;
    if (i > 0) {
      oursTimes.push_back(o);
      baseTimes.push_back(b);
    }
    removeStoredBytes(dataDir);
  }
  client->close();
  service.terminate();
  service.waitForFinished(10'000);

  const double oursS = median(oursTimes);
  const std::optional<double> baseS = withBase ? std::optional(median(baseTimes)) : std::nullopt;
  std::printf("upload of a %d MiB session (%lld files, 32 MiB parts), %d repetitions\n", mib,
              static_cast<long long>(assets.size()), reps);
  printResult("upload", "curl-T", oursS, baseS);
  return 0;
}
