/*
 * Builds what an upload test needs: a session folder whose bytes are also kept in memory, a job
 * that describes it, and a signed-in client with shortened waits. UploadLive::run() drives
 * runUpload() to its end, after which expectAssembledOn() compares the hashes the service recorded
 * with hashes of the kept bytes. Change the folder through put() and remove(), which keep disk and
 * map in step. makeJob() scans at the moment of the call, so files put later are not in that job.
 */
#include "upload_fixture.h"

#include "capture/scan.h"
#include "support/run_task.h"

#include <qcoro/qcorotimer.h>
#include <QCryptographicHash>
#include <QFile>
#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace vantrell::test {

std::shared_ptr<ApiEnvironment> fastEnvironment(const QString& baseUrl) {
  auto env = ApiEnvironment::make(ServerConfig::withDefault(baseUrl));
  // The asked duration is ignored, but the coroutine still suspends on a real timer, so the event
  // loop turns between attempts.
  env->sleep = [](std::chrono::milliseconds) -> QCoro::Task<> {
    co_await QCoro::sleepFor(std::chrono::milliseconds(1));
  };
  env->jitterMs = [] { return 0; };
  return env;
}

QString sha256Hex(const QByteArray& bytes) {
  return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

namespace {

QByteArray randomBytes(QRandomGenerator& random, qint64 size) {
  QByteArray bytes(size, Qt::Uninitialized);
  for (qint64 i = 0; i < size; ++i) bytes[i] = char(random.bounded(256));
  return bytes;
}

}  // namespace

UploadFolder::UploadFolder(quint32 seed, const QString& name) : folder(name) {
  // One generator feeds the files in turn, so reordering these calls or changing a size alters the
  // bytes of the random files after it.
  QRandomGenerator random(seed);
  put(u"audio.wav"_s, randomBytes(random, 5000));
  // 2 * 65536 = 131072 bytes end on a part boundary; the right camera's 197608 bytes need a fourth
  // part of 1000.
  put(u"camera_left.mp4"_s, randomBytes(random, 2 * kPart));
  put(u"camera_right.mp4"_s, randomBytes(random, 3 * kPart + 1000));
  put(u"imu.csv"_s, QByteArray());
  put(u"meta.json"_s, R"({"duration_sec": 12, "device": {"serial_number": "SN-UP-1"}})");
}

void UploadFolder::put(const QString& name, const QByteArray& content) {
  folder.write(name, content);
  contents.insert(name, content);
}

void UploadFolder::remove(const QString& name) {
  QFile::remove(folder.file(name));
  contents.remove(name);
}

std::shared_ptr<UploadJob> makeJob(const UploadFolder& folder, bool validate, bool withFiles) {
  auto job = std::make_shared<UploadJob>();
  // Shared by all calls in the process, so ids differ: the first job gets 1700000000001.
  static int counter = 0;
  job->id = QString::number(1700000000000LL + ++counter);
  job->sessionId = u"sess-"_s + job->id;
  job->labelId = 7;
  job->labelTitle = u"Kitchen"_s;
  job->serial = u"SN-UP-1"_s;
  job->folder = folder.path();
  job->validateAfterUpload = validate;
  job->requiredRoles = {u"video_left"_s, u"video_right"_s, u"imu"_s, u"audio"_s, u"meta"_s};
  if (withFiles) job->files = scanSessionFolder(folder.path()).assets;
  return job;
}

UploadLive::UploadLive(std::chrono::milliseconds timeout) {
  // makeClient() hands over env and token as they are, so both must be set before it is called.
  env = fastEnvironment(service.baseUrl());
  token = service.signInToken(u"demo"_s, u"demo1234"_s);
  client = makeClient(timeout);
  service.setUploadConfig(kPart);
}

std::shared_ptr<VantrellApi> UploadLive::makeClient(std::chrono::milliseconds timeout) const {
  return VantrellApi::create(service.baseUrl(), token, timeout, env);
}

void UploadLive::run(const std::shared_ptr<UploadJob>& job, std::function<void()> onChange,
                     UploadTuning tuning) {
  runTask(runUpload(client, job, std::move(onChange), std::move(tuning)), std::chrono::seconds(60));
}

Json UploadLive::remoteFileOn(const DevService& service, const UploadJob& job, const QString& filename) {
  const Json upload = service.upload(*job.uploadId);
  for (const Json& file : upload.at("files")) {
    if (file.at("filename") == ustr(filename) && file.at("kind") == "original") return file;
  }
  // Records the failure without leaving the caller; the empty object then makes its value()
  // lookups give their defaults.
  ADD_FAILURE() << "no remote file " << filename.toStdString();
  return Json::object();
}

void UploadLive::expectAssembledOn(const DevService& service, const UploadJob& job,
                                   const UploadFolder& folder) {
  // remoteFileOn() dereferences uploadId, so a job without one must stop here.
  ASSERT_TRUE(job.uploadId);
  for (auto it = folder.contents.cbegin(); it != folder.contents.cend(); ++it) {
    const Json file = remoteFileOn(service, job, it.key());
    EXPECT_EQ(file.value("complete", false), true) << it.key().toStdString();
    EXPECT_EQ(file.value("assembled_sha256", Json()), Json(ustr(sha256Hex(it.value()))))
        << it.key().toStdString();
  }
}

// The reference points into job.files and lasts only while that list is unchanged.
const LocalAsset& assetNamed(const UploadJob& job, const QString& filename) {
  for (const LocalAsset& asset : job.files)
    if (asset.filename == filename) return asset;
  throw std::runtime_error("no asset " + filename.toStdString());
}

}  // namespace vantrell::test
