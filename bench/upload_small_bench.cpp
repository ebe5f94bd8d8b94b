// A whole upload of a session of many small files (runUpload without
// validation) against a minimal client that makes exactly the same requests:
// the upload's creation, then per file init, part URL, presigned PUT,
// acknowledgement and completion, one after the other, then the commit.
//
//   bench_upload_small [--files N (500)] [--kib N (256)] [--reps N (5)] [--quick (40 files, 1 repetition)]
//
// The folder holds a small but complete stereo set plus N lidar frames
// (lidar_partNNNNN.pcd) of the given size, written into a temporary directory.
// The baseline is cpp-httplib with one keep-alive connection to the service and
// one to its storage listener (TCP_NODELAY set, as any client that cares about
// latency does). Both sides run against the same reference service, in
// alternating order.

#include "bench_support.h"
#include "capture/scan.h"
#include "upload/remote_records.h"
#include "upload/uploader.h"

#include <httplib.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QUrl>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;
using namespace vantrell;
using namespace vantrell::bench;

namespace {

// Fills the file from a generator seeded by the caller, so the same seed gives the same bytes on
// every run. The generator writes whole 32-bit words, so `bytes` has to be a multiple of 4 for the
// block to be filled to its end; both callers pass multiples of 1024.
void writeFile(const QString& path, qint64 bytes, quint32 seed) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) fail(u"cannot write "_s + path);
  QByteArray block(bytes, Qt::Uninitialized);
  QRandomGenerator(seed).fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
  if (file.write(block) != block.size()) fail(u"cannot write "_s + path);
}

// A complete stereo set of small files plus `frames` lidar frames of `bytes` each.
QString writeSession(const QString& root, int frames, qint64 bytes) {
  const QString folder = root + u"/ego_SNBENCH_20260101_120000"_s;
  QDir().mkpath(folder);
  // Counts up with each file so that no two share their contents: the four fixed files take seeds
  // 1 to 4 and the lidar frames start at 5.
  quint32 seed = 1;
  for (const QString& name : {u"camera_left.mp4"_s, u"camera_right.mp4"_s, u"imu.csv"_s, u"audio.wav"_s})
    writeFile(folder + u'/' + name, 64 * 1024, seed++);
  QFile meta(folder + u"/meta.json"_s);
  if (!meta.open(QIODevice::WriteOnly) || meta.write(R"({"duration_sec": 60})") < 0)
    fail(u"cannot write meta"_s);
  // Numbers start at 1 and are padded to five digits, so frame 7 becomes lidar_part00007.pcd and
  // the names sort in frame order up to 99999.
  for (int i = 1; i <= frames; ++i)
    writeFile(folder + u"/lidar_part%1.pcd"_s.arg(i, 5, 10, QChar(u'0')), bytes, seed++);
  return folder;
}

// Each call needs a fresh `number`, because it becomes both the job id and the end of the session
// id: 3 gives the session bench-small-3. Both sides build their jobs here, so they upload the same
// folder and the same asset list.
std::shared_ptr<UploadJob> newJob(const QString& folder, const QList<LocalAsset>& assets, int number) {
  auto job = std::make_shared<UploadJob>();
  job->id = QString::number(number);
  job->sessionId = u"bench-small-"_s + job->id;
  job->folder = folder;
  job->files = assets;
  job->labelId = 1;
  job->serial = u"SNBENCH"_s;
  return job;
}

// Describes the upload to the service for the baseline. The fixed label, serial number and
// duration repeat what newJob() sets and what writeSession() puts in meta.json, so they have to
// change together.
Json creationBody(const UploadJob& job) {
  Json body = Json::object();
  body["session_id"] = ustr(job.sessionId);
  body["label_id"] = 1;
  body["title"] = ustr(job.sessionId);
  body["serial_number"] = "SNBENCH";
  body["duration_sec"] = 60;
  Json files = Json::array();
  for (const LocalAsset& asset : job.files) {
    files.push_back(Json{{"role", ustr(asset.role)},
                         {"filename", ustr(asset.filename)},
                         {"size_bytes", asset.sizeBytes},
                         {"sha256", ""},
                         {"mime", ustr(asset.mime)}});
  }
  body["files"] = files;
  return body;
}

// The same requests as runUpload, from a small synchronous client.
class MinimalClient {
 public:
  // The token goes only with requests to the service. put() leaves it out, since a presigned URL
  // carries its own authorization in its query.
  MinimalClient(const QUrl& base, const std::string& token)
      : _service(base.host().toStdString(), base.port()), _basePath(base.path().toStdString()) {
    _service.set_keep_alive(true);
    _service.set_tcp_nodelay(true);
    _auth = {{"Authorization", "Bearer " + token}};
  }

  // Sends every file whole as part 1, so the asset size must not exceed what the service accepts
  // as one part. The order is fixed by the data: the creation reply gives the ids, the part
  // request gives the URL, and the PUT gives the ETag that the acknowledgement reports.
  void upload(const UploadJob& job) {
    const Json created = call("POST", "/api/collect/uploads", creationBody(job).dump());
    const qint64 uploadId = createdUploadId(created);
    const QList<RemoteFileRecord> records = remoteFileRecords(created);
    const std::string uploadPath = "/api/collect/uploads/" + std::to_string(uploadId);
    // Declared outside the loop so that its memory is reused; files of equal size then need no new
    // allocation.
    std::string bytes;
    for (const LocalAsset& asset : job.files) {
      // Records are matched to assets by filename, so the service may list them in another order
      // than the request did.
      const RemoteFileRecord* record = _matchFile(records, asset.filename);
      if (!record || !record->id) fail(u"no remote file for "_s + asset.filename);
      const std::string filePath = uploadPath + "/files/" + std::to_string(*record->id);
      call("POST", filePath + "/init", "");
      const PartTarget target = PartTarget::fromJson(call("GET", filePath + "/parts/1", ""));
      readWhole(asset.path, asset.sizeBytes, bytes);
      const std::string etag = put(target, bytes);
      call("POST", filePath + "/parts/1/ack", Json{{"etag", etag}}.dump());
      call("POST", filePath + "/complete", "{}");
    }
    call("POST", uploadPath + "/commit", R"({"validate_data":false})");
  }

 private:
  // Any method other than "GET" is sent as a POST, and a GET ignores `body`. No reply at all and a
  // status of 400 or more both count as failure. A reply that is not JSON gives a null value,
  // which does no harm where the caller drops the result, as with acknowledgement and commit.
  Json call(const char* method, const std::string& path, const std::string& body) {
    const std::string target = _basePath + path;
    httplib::Result result = std::string(method) == "GET"
                                 ? _service.Get(target, _auth)
                                 : _service.Post(target, _auth, body, "application/json; charset=utf-8");
    if (!result || result->status >= 400)
      fail(u"baseline %1 %2 failed"_s.arg(QString::fromLatin1(method), QString::fromStdString(path)));
    const auto json = parseJson(QByteArray::fromStdString(result->body));
    return json ? *json : Json();
  }

  // Uploads one part to the presigned URL and returns its ETag for the acknowledgement.
  std::string put(const PartTarget& target, const std::string& bytes) {
    const QUrl url(target.url);
    // The storage address is known only from the first presigned URL, so the connection is made
    // here and then kept. Later targets contribute only their path and query, so they must all
    // name the same host and port.
    if (!_storage) {
      _storage = std::make_unique<httplib::Client>(url.host().toStdString(), url.port());
      _storage->set_keep_alive(true);
      _storage->set_tcp_nodelay(true);
    }
    httplib::Headers headers;
    std::string contentType = "application/octet-stream";
    // The content type is a separate argument of Put(), so it is taken out of the other headers;
    // left among them it would be sent twice. Header names ignore case, hence the comparison.
    for (auto it = target.headers.begin(); it != target.headers.end(); ++it) {
      const std::string value = jsonDisplayText(it.value()).toStdString();
      if (QString::fromStdString(it.key()).compare(u"content-type"_s, Qt::CaseInsensitive) == 0)
        contentType = value;
      else
        headers.emplace(it.key(), value);
    }
    // Path and query stay percent-encoded, as decoding them could change the characters that the
    // signature in the URL covers.
    const std::string path =
        url.path(QUrl::FullyEncoded).toStdString() + "?" + url.query(QUrl::FullyEncoded).toStdString();
    httplib::Result result = _storage->Put(path, headers, bytes, contentType);
    if (!result || result->status >= 400) fail(u"baseline PUT failed"_s);
    std::string etag = result->get_header_value("ETag");
    // The header carries the ETag in double quotes, while the acknowledgement sends the bare
    // value: "abc" with its quotes becomes abc.
    std::erase(etag, '"');
    return etag;
  }

  // Reads exactly `size` bytes into `out`, replacing what it held.
  static void readWhole(const QString& path, qint64 size, std::string& out) {
    out.resize(static_cast<std::size_t>(size));
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail(u"cannot open "_s + path);
    qint64 done = 0;
    // pread may return less than asked, so the loop goes on from `done`. A result of 0 means that
    // the file is shorter than the scan reported, and it fails like a read error instead of
    // looping forever.
    while (done < size) {
      const ssize_t got = ::pread(fd, out.data() + done, static_cast<std::size_t>(size - done), done);
      if (got <= 0) fail(u"cannot read "_s + path);
      done += got;
    }
    ::close(fd);
  }

  httplib::Client _service;
  // Null until the first put().
  std::unique_ptr<httplib::Client> _storage;
  std::string _basePath;
  httplib::Headers _auth;
};

// Passed to alternate() to drop what uploads stored, so that the temporary directory need not hold
// every repetition at once. The service keeps running meanwhile. A folder that does not exist is
// no problem.
void removeStoredBytes(const QString& dataDir) {
  for (const QString& sub : {u"files"_s, u"storage"_s, u"uploads"_s})
    QDir(dataDir + u'/' + sub).removeRecursively();
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  setProgramName("bench_upload_small");
  const QStringList args = app.arguments();
  const bool quick = quickMode(args);
  const int frames = intOption(args, u"--files"_s, quick ? 40 : 500);
  const int kib = intOption(args, u"--kib"_s, 256);
  const int reps = intOption(args, u"--reps"_s, quick ? 1 : 5);

  // Holds both the session and the service's data. It is declared before the service process, so
  // it is destroyed after it.
  const QTemporaryDir tmp = temporaryFolder();
  // The size is widened before multiplying, as 2097152 KiB would already overflow a 32-bit int.
  const QString folder = writeSession(tmp.path(), frames, qint64(kib) * 1024);
  const FolderScan scan = scanSessionFolder(folder);
  // The 5 are the two videos, imu.csv, audio.wav and meta.json, so a quick run expects 45 assets.
  // A frame that the scan passed over would otherwise shrink the work unnoticed.
  if (!scan.missingFor().isEmpty() || scan.assets.size() != frames + 5)
    fail(u"the session is not complete: "_s + scan.missingFor().join(u", "_s));
  const QList<LocalAsset> assets = scan.assets;
  const QString dataDir = tmp.path() + u"/service"_s;
  QProcess service;
  const QString baseUrl = startReferenceService(service, dataDir);

  auto env = ApiEnvironment::make(ServerConfig::withDefault(baseUrl));
  const SignInResult session = awaitOrFail(VantrellApi::login(env, baseUrl, u"demo"_s, u"demo1234"_s));
  const auto client = VantrellApi::create(baseUrl, session.accessToken, VantrellApi::kSessionTimeout, env);
  auto minimal = std::make_unique<MinimalClient>(QUrl(baseUrl), session.accessToken.toStdString());

  // Shared by both sides, so no two uploads in a run use the same session id.
  int number = 0;
  const auto ours = [&] {
    auto job = newJob(folder, assets, ++number);
    awaitOrFail(runUpload(client, job, [] {}));
    // Returning without an exception is not enough to count as an upload; the job must have
    // reached `submitted`.
    if (job->status != JobStatusUi::submitted) fail(u"the upload did not finish"_s);
  };
  const auto base = [&] { minimal->upload(*newJob(folder, assets, ++number)); };

  const Medians times = alternate(reps, ours, base, [&] { removeStoredBytes(dataDir); });
  client->close();
  // Both clients' idle keep-alive connections go before the service does, which
  // otherwise waits for them before it exits.
  minimal.reset();
  // Objects released with deleteLater() normally wait for an event loop, and main does not return
  // to one, so their deletion is forced here.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  service.terminate();
  service.waitForFinished(10'000);

  std::printf("upload of %lld files (%d of %d KiB), %d repetitions\n", static_cast<long long>(assets.size()),
              frames, kib, reps);
  printResult("upload_small", "httplib-client", times.ours, times.base);
  return 0;
}
