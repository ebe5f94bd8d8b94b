/*
 * Runs single uploads to their end, a pause or a failure, without the queue, and compares what the
 * test service received with the local folder and the job's fields. A run checks the local files,
 * hashes them if validation is on, creates the upload, sends each file in parts, completes it and
 * finally commits. The change callback passed to `live.run` reports progress and is also where
 * tests set `pauseRequested`; the run then throws, and running the same job again resumes it. The
 * service counts part bytes as sent to storage, sent directly to it, or redundant, and tests that
 * prepare remote state by hand reset these counts before the run they measure.
 */
#include "upload_fixture.h"

#include "support/run_task.h"
#include "upload/job_speed.h"
#include "upload/worker_file.h"
#include "util/errors.h"
#include "util/translations.h"

#include <QElapsedTimer>
#include <QFile>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cstring>

using namespace vantrell;
using namespace vantrell::test;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

// Stops the run as soon as the remote upload exists (before any part).
std::function<void()> pauseOnceCreated(const std::shared_ptr<UploadJob>& job) {
  // The callback shares ownership of the job and sets the flag again on each later report.
  // `expectPaused` clears it once the run has thrown.
  return [job] {
    if (job->uploadId) job->pauseRequested = true;
  };
}

void expectPaused(UploadLive& live, const std::shared_ptr<UploadJob>& job, std::function<void()> onChange) {
  EXPECT_THROW(live.run(job, std::move(onChange)), PauseRequested);
  // The same job is run again afterwards, and a flag left set would stop that run as well.
  job->pauseRequested = false;
}

// Turns the outcome of a run into one text to compare. An `ApiException` gives its status code and
// message, as in "400 no files", while other exceptions give their text without a code. A run that
// succeeds gives "no failure", which matches none of the expected texts.
QString runFailure(UploadLive& live, const std::shared_ptr<UploadJob>& job) {
  try {
    live.run(job);
  } catch (const ApiException& error) {
    return QString::number(error.statusCode) + u' ' + error.message;
  } catch (const std::exception& error) {
    return errorText(error);
  }
  return QStringLiteral("no failure");
}

}  // namespace

TEST(Uploader, SendsEveryFileInPartsAndCommits) {
  UploadLive live;
  UploadFolder folder;
  auto job = makeJob(folder);
  int changes = 0;
  live.run(job, [&] { ++changes; });

  EXPECT_EQ(job->status, JobStatusUi::submitted);
  EXPECT_EQ(job->phase, "done");
  EXPECT_EQ(job->progress, 1.0);
  EXPECT_FALSE(job->error);
  EXPECT_EQ(job->bytesDone, job->bytesTotal());
  EXPECT_GT(changes, 10);
  for (const LocalAsset& asset : job->files) {
    EXPECT_TRUE(asset.complete) << asset.filename.toStdString();
    EXPECT_TRUE(asset.remoteId);
    EXPECT_EQ(asset.bytesSent, asset.sizeBytes);
  }
  live.expectAssembled(*job, folder);

  // Exact multiple: two full parts; the remainder file ends with a short part;
  // an empty file has no part at all and is completed at once.
  const auto partsOf = [&](const QString& name) { return live.remoteFile(*job, name).at("parts"); };
  // 131072 bytes are exactly 2 x 65536, so there must be no empty third part.
  EXPECT_EQ(partsOf("camera_left.mp4"), Json::parse(R"([{"part":1,"size":65536},{"part":2,"size":65536}])"));
  // Three full parts and 1000 bytes more: 3 x 65536 + 1000 = 197608 bytes.
  EXPECT_EQ(partsOf("camera_right.mp4").size(), 4u);
  EXPECT_EQ(partsOf("camera_right.mp4").back(), Json::parse(R"({"part":4,"size":1000})"));
  EXPECT_EQ(partsOf("imu.csv"), Json::array());

  // Without validation: empty digests at creation, empty completion bodies.
  const Json upload = live.service.upload(*job->uploadId);
  const Json& create = upload.at("create_body");
  std::vector<std::string> keys;
  // The expected names are not in alphabetical order, so the comparison fixes the order in which
  // the fields are sent, not just their presence.
  for (auto it = create.begin(); it != create.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"session_id", "label_id", "title", "serial_number",
                                            "duration_sec", "files"}));
  EXPECT_EQ(create.at("session_id"), ustr(job->sessionId));
  EXPECT_EQ(create.at("title"), ustr(job->sessionId));
  EXPECT_EQ(create.at("label_id"), 7);
  EXPECT_EQ(create.at("serial_number"), "SN-UP-1");
  EXPECT_EQ(create.at("duration_sec"), 12);
  EXPECT_EQ(
      create.at("files").at(1),
      Json::parse(R"({"role":"video_left","filename":"camera_left.mp4","size_bytes":131072,"sha256":"",)"
                  R"("mime":"video/mp4"})"));
  // One empty object in the list means that each file was completed by exactly one request, the
  // empty file included.
  for (const Json& file : upload.at("files")) EXPECT_EQ(file.at("complete_bodies"), Json::parse("[{}]"));
  EXPECT_EQ(upload.at("commit_body"), Json::parse(R"({"validate_data":false})"));

  // Every part went to storage once and was acknowledged there.
  const auto bytes = live.service.partBytes();
  EXPECT_EQ(bytes.storage, job->bytesTotal());
  EXPECT_EQ(bytes.direct, 0);
  EXPECT_EQ(bytes.redundant, 0);
}

TEST(Uploader, ValidationHashesFirstAndSendsTheDigests) {
  UploadLive live;
  UploadFolder folder(2);
  folder.put("camera_right.mp4", QByteArray(40 * kPart, 'r'));  // a few MiB to hash in many chunks
  auto job = makeJob(folder, /*validate=*/true);

  QElapsedTimer clock;
  int checkingReports = 0;
  qint64 hashingMs = 0;
  bool sawChecking = false;
  UploadTuning tuning;
  // At 16 KiB a chunk, the 40 x 65536 = 2621440 bytes of `camera_right.mp4` alone take 160 chunks.
  // A report for each of them would go far past the limit checked below.
  tuning.hashChunkBytes = 16 * 1024;
  live.run(
      job,
      [&] {
        if (job->phase == "checking") {
          if (!sawChecking) clock.start();
          sawChecking = true;
          ++checkingReports;
          // Overwritten at each report, so it ends as the time from the first checking report to
          // the last. With 5 files and 450 ms, for example, the limit is 1 + 5 + 2 + 1 = 9
          // reports; the last 1 makes up for the division rounding down.
          hashingMs = clock.elapsed();
        }
      },
      tuning);

  EXPECT_TRUE(sawChecking);
  EXPECT_EQ(job->checkTotalBytes, job->bytesTotal());
  EXPECT_EQ(job->checkedBytes, job->bytesTotal());
  // The opening report, one per hashed file, and at most one per 200 ms between.
  EXPECT_LE(checkingReports, 1 + job->fileCount() + int(hashingMs / 200) + 1);

  const Json upload = live.service.upload(*job->uploadId);
  // The digest has to appear twice for each file, in the creation body and in the single
  // completion body, and both must equal the hash of the folder's content.
  for (const Json& file : upload.at("files")) {
    const QString name = qstr(file.at("filename").get<std::string>());
    const std::string digest = ustr(sha256Hex(folder.contents.value(name)));
    EXPECT_EQ(file.at("sha256"), digest) << name.toStdString();
    EXPECT_EQ(file.at("complete_bodies"), Json::array({Json{{"sha256", digest}}})) << name.toStdString();
  }
  EXPECT_EQ(upload.at("commit_body"), Json::parse(R"({"validate_data":true})"));
  EXPECT_EQ(upload.at("validate_data"), true);
  live.expectAssembled(*job, folder);
}

TEST(Uploader, CreationBodyFollowsTheTemplateAndDurationRules) {
  struct Case {
    const char* name;
    std::optional<Json> dataFormat;
    bool withFiles;
    bool metaWithDuration;
    // An empty value means that the key must be missing from the body, which is different from
    // being sent as null.
    std::optional<Json> templateId;  // expected format_template_id
    int duration;
  };
  const Json withId = Json::parse(
      R"({"template_id": 42, "config": {"allow_extra_files": true, "rules": [{"role": "imu", "patterns": ["imu.csv"]}]}})");
  Json nullId = withId;
  nullId["template_id"] = nullptr;
  const Case cases[] = {
      {"template id kept as given", withId, true, true, Json(42), 12},
      {"null template id left out", nullId, true, true, std::nullopt, 12},
      {"duration of the first scan", std::nullopt, false, true, std::nullopt, 12},
      {"no duration anywhere", std::nullopt, true, false, std::nullopt, 0},
  };
  UploadLive live;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UploadFolder folder;
    // Replaces the default metadata with one that has no duration, for which the body must carry 0
    // and still contain the field.
    if (!c.metaWithDuration) folder.put("meta.json", R"({"device": {"serial_number": "SN-UP-1"}})");
    auto job = makeJob(folder, false, c.withFiles);
    job->dataFormat = c.dataFormat;
    if (c.dataFormat) job->requiredRoles.clear();
    live.run(job);
    const Json create = live.service.upload(*job->uploadId).at("create_body");
    std::vector<std::string> keys;
    for (auto it = create.begin(); it != create.end(); ++it) keys.push_back(it.key());
    if (c.templateId) {
      // The template id comes third, right after `session_id` and `label_id`.
      EXPECT_EQ(keys.at(2), "format_template_id");
      EXPECT_EQ(create.at("format_template_id"), *c.templateId);
    } else {
      EXPECT_FALSE(create.contains("format_template_id"));
    }
    EXPECT_EQ(create.at("duration_sec"), c.duration);
    EXPECT_EQ(job->status, JobStatusUi::submitted);
  }
}

TEST(Uploader, ResumeSendsOnlyWhatTheServiceLacks) {
  UploadLive live;
  UploadFolder folder(3);
  auto job = makeJob(folder);
  // Leaves an upload whose files have ids on the service but no content yet, so the test can fill
  // in chosen parts itself.
  expectPaused(live, job, pauseOnceCreated(job));
  ASSERT_TRUE(job->uploadId);

  // The service already holds part 2 of camera_right with its full size, and a
  // short, stale part 1.
  const QByteArray right = folder.contents.value("camera_right.mp4");
  // Read from the job, which learned the id from the answer to the creation.
  const qint64 fileId = *assetNamed(*job, "camera_right.mp4").remoteId;
  runTask(live.client->initFile(*job->uploadId, fileId));
  runTask(live.client->putPart(*job->uploadId, fileId, 2, right.mid(kPart, kPart), {}));
  runTask(live.client->putPart(*job->uploadId, fileId, 1, right.left(1000), {}));
  // Keeps the parts sent by hand above out of the counts for the resumed run.
  live.service.resetPartBytes();
  live.service.resetCounters();

  live.run(job);
  EXPECT_EQ(job->status, JobStatusUi::submitted);
  live.expectAssembled(*job, folder);
  const auto bytes = live.service.partBytes();
  // The 1000 stale bytes of part 1 earn no credit: the part is sent again in full. From this file
  // go parts 1 and 3 and the last 1000 bytes, together 132072.
  EXPECT_EQ(bytes.total(), job->bytesTotal() - kPart);  // everything but the held part 2
  EXPECT_EQ(bytes.redundant, 0);
  const QString parts = u"/api/collect/uploads/%1/files/%2/parts/"_s.arg(*job->uploadId).arg(fileId);
  EXPECT_EQ(live.service.requestCount("GET", parts + "1"), 1);  // resent: a different size was held
  // A part URL is asked for only when the part is going to be sent, so no request for part 2 means
  // that it was skipped.
  EXPECT_EQ(live.service.requestCount("GET", parts + "2"), 0);
  EXPECT_EQ(live.service.requestCount("GET", parts + "3"), 1);
  EXPECT_EQ(live.service.requestCount("GET", parts + "4"), 1);
  // The resumed run learns what the service holds from a single detail request.
  EXPECT_EQ(live.service.requestCount("GET", u"/api/collect/uploads/%1/detail"_s.arg(*job->uploadId)), 1);
}

TEST(Uploader, CompleteAndFinalizingFilesAreFinishedWithoutReading) {
  UploadLive live;
  UploadFolder folder(4);
  auto job = makeJob(folder);
  expectPaused(live, job, pauseOnceCreated(job));

  // camera_left's parts are all on the service, which is assembling it.
  const QByteArray left = folder.contents.value("camera_left.mp4");
  const qint64 leftId = *assetNamed(*job, "camera_left.mp4").remoteId;
  // The test follows the same order as a real run: initialise the file, put its parts, then
  // complete it.
  runTask(live.client->initFile(*job->uploadId, leftId));
  runTask(live.client->putPart(*job->uploadId, leftId, 1, left.left(kPart), {}));
  runTask(live.client->putPart(*job->uploadId, leftId, 2, left.mid(kPart), {}));
  live.service.setFileFinalizing(leftId, true);
  // audio.wav is complete already but the job does not know it yet.
  const QByteArray audio = folder.contents.value("audio.wav");
  const qint64 audioId = *assetNamed(*job, "audio.wav").remoteId;
  runTask(live.client->initFile(*job->uploadId, audioId));
  runTask(live.client->putPart(*job->uploadId, audioId, 1, audio, {}));
  // No digest is passed, as the job was made without validation.
  runTask(live.client->completeFile(*job->uploadId, audioId, std::nullopt));
  job->files[0].remoteId.reset();  // the refresh must bring it back from the detail
  live.service.resetPartBytes();

  // Changing the local bytes (same sizes) shows that nothing of them is read.
  folder.put("camera_left.mp4", QByteArray(left.size(), 'x'));
  live.run(job);
  EXPECT_EQ(job->status, JobStatusUi::submitted);
  EXPECT_EQ(live.service.partBytes().total(), job->bytesTotal() - left.size() - audio.size());
  // The digest is that of the original bytes. Had the resumed run sent the file again, the content
  // of 'x' would have changed it.
  EXPECT_EQ(live.remoteFile(*job, "camera_left.mp4").at("assembled_sha256"), ustr(sha256Hex(left)));
  // Files finished elsewhere count as fully sent, although this run moved none of their bytes.
  // Otherwise the job's progress could not reach its total.
  EXPECT_EQ(assetNamed(*job, "camera_left.mp4").bytesSent, left.size());
  EXPECT_EQ(assetNamed(*job, "audio.wav").bytesSent, audio.size());
}

TEST(Uploader, TlsFailureSendsTheRestOfTheRunThroughTheService) {
  UploadLive live;
  UploadFolder folder(5);
  live.service.setUploadConfig(std::nullopt, QString("tls"));
  auto job = makeJob(folder);
  live.run(job);

  EXPECT_EQ(job->status, JobStatusUi::submitted);
  live.expectAssembled(*job, folder);
  const auto bytes = live.service.partBytes();
  // Not one byte reached storage, so the first part whose connection failed was sent again through
  // the service and the others followed it.
  EXPECT_EQ(bytes.storage, 0);
  EXPECT_EQ(bytes.direct, job->bytesTotal());
  // Part URLs are still asked for, one per part, after the fallback.
  const qint64 rightId = *assetNamed(*job, "camera_right.mp4").remoteId;
  EXPECT_EQ(live.service.requestCount(
                "GET", u"/api/collect/uploads/%1/files/%2/parts/4"_s.arg(*job->uploadId).arg(rightId)),
            1);

  // The next run tries presigned URLs again.
  UploadFolder second(6, "second");
  auto resumed = makeJob(second);
  live.service.setUploadConfig(std::nullopt, QString("tls"));
  // Limits the pause to one request, at the first report with bytes sent, when the run has already
  // fallen back to the service.
  bool switched = false;
  // After the first part went through the service, storage becomes reachable.
  expectPaused(live, resumed, [&] {
    if (resumed->bytesDone > 0 && !switched) {
      switched = true;
      resumed->pauseRequested = true;
    }
  });
  live.service.setUploadConfig(std::nullopt, QString("plain"));
  live.service.resetPartBytes();
  live.run(resumed);
  EXPECT_EQ(resumed->status, JobStatusUi::submitted);
  // The fallback belongs to one run and is not kept in the job. If it were, the resumed run would
  // still send everything through the service and this count would be zero.
  EXPECT_GT(live.service.partBytes().storage, 0);
  live.expectAssembled(*resumed, second);
}

TEST(Uploader, WithoutStorageUrlPartsGoThroughTheService) {
  UploadLive live;
  UploadFolder folder(7);
  // An answer without a storage URL is not an error: the parts go directly to the service from the
  // start.
  live.service.setUploadConfig(std::nullopt, QString("none"));
  auto job = makeJob(folder);
  live.run(job);
  EXPECT_EQ(job->status, JobStatusUi::submitted);
  EXPECT_EQ(live.service.partBytes().direct, job->bytesTotal());
  live.expectAssembled(*job, folder);
}

TEST(Uploader, FilesOfSeveralDefaultPartsArriveWholeThroughStorageAndService) {
  // Real recordings are hundreds of MiB: far past one 32 MiB part and past any
  // limit on request bodies. Every 8-byte word holds its own offset, so a part
  // stored twice, lost or out of place changes the assembled digest.
  constexpr qint64 kDefaultPart = 32LL * 1024 * 1024;
  // Multiplied before it is divided: 32 MiB x 5 / 2 = 80 MiB, which is two full parts and one half
  // part.
  constexpr qint64 kSize = kDefaultPart * 5 / 2;
  QByteArray video(kSize, Qt::Uninitialized);
  // The size is a multiple of 8, so the words fill the uninitialised array exactly, with nothing
  // left unset or written past the end.
  for (qint64 offset = 0; offset < kSize; offset += 8) {
    // A fixed byte order gives the same content on every machine.
    const quint64 word = qToLittleEndian(static_cast<quint64>(offset));
    std::memcpy(video.data() + offset, &word, sizeof word);
  }
  const Json digest = ustr(sha256Hex(video));

  UploadLive live(60s);
  for (const QString& storage : {u"plain"_s, u"none"_s}) {
    SCOPED_TRACE(storage.toStdString());
    UploadFolder folder(11, u"large-"_s + storage);
    // Has to come before `makeJob`, so that the job records the size of the large file.
    folder.put(u"camera_left.mp4"_s, video);
    live.service.setUploadConfig(kDefaultPart, storage);
    live.service.resetPartBytes();
    auto job = makeJob(folder);
    live.run(job);

    EXPECT_EQ(job->status, JobStatusUi::submitted);
    const Json remote = live.remoteFile(*job, u"camera_left.mp4"_s);
    EXPECT_EQ(remote.at("parts"), Json::parse(R"([{"part":1,"size":33554432},{"part":2,"size":33554432},)"
                                              R"({"part":3,"size":16777216}])"));
    // A missing digest is replaced by null, which fails the comparison with a readable message and
    // does not throw.
    EXPECT_EQ(remote.value("assembled_sha256", Json()), digest);
    const auto bytes = live.service.partBytes();
    EXPECT_EQ(storage == u"none"_s ? bytes.direct : bytes.storage, job->bytesTotal());
  }
}

TEST(Uploader, PauseDuringHashingStopsWithinOneChunk) {
  UploadLive live;
  UploadFolder folder(8);
  auto job = makeJob(folder, /*validate=*/true);
  live.service.resetCounters();
  UploadTuning tuning;
  tuning.hashChunkBytes = 16 * 1024;
  tuning.hashReportInterval = 0ms;  // a report after every chunk
  qint64 pausedAt = -1;
  const auto onChange = [&] {
    // The first report at or past 3 x 16384 = 49152 checked bytes asks for the pause. `pausedAt`
    // starts at -1, so this happens only once.
    if (job->phase == "checking" && job->checkedBytes >= 3 * tuning.hashChunkBytes && pausedAt < 0) {
      pausedAt = job->checkedBytes;
      job->pauseRequested = true;
    }
  };
  EXPECT_THROW(live.run(job, onChange, tuning), PauseRequested);
  // Not one more chunk was counted after the request, so the flag is looked at between chunks.
  EXPECT_EQ(job->checkedBytes, pausedAt);
  // Hashing comes before the creation, so a pause at this stage leaves nothing behind on the
  // service.
  EXPECT_FALSE(job->uploadId);
  EXPECT_EQ(live.service.requestCount("", "/api/collect/uploads"), 0);
}

// Each case changes the folder or the job after `makeJob`, as if something had happened while the
// job was queued. All of them must fail on local grounds, without creating an upload.
TEST(Uploader, LocalRefusalsComeBeforeAnyRequest) {
  UploadLive live;
  struct Case {
    const char* name;
    std::function<void(UploadFolder&, UploadJob&)> arrange;
    QString failure;
  };
  const Case cases[] = {
      {"folder lost a required file", [](UploadFolder& f, UploadJob&) { f.remove("imu.csv"); },
       "400 文件不齐套，缺少: imu"},
      {"inferred kit when no roles are stored",
       [](UploadFolder& f, UploadJob& j) {
         // Without stored roles the required files are inferred, and the missing audio file is
         // still noticed.
         j.requiredRoles.clear();
         f.remove("audio.wav");
       },
       "400 文件不齐套，缺少: audio"},
      {"template problems",
       [](UploadFolder&, UploadJob& j) {
         j.dataFormat = Json::parse(
             R"({"config": {"allow_extra_files": true, "rules": [{"role": "lidar", "patterns": ["*.pcd"], "required": true}]}})");
       },
       "400 文件不齐套，缺少: lidar 至少1个，当前0个"},
      {"no files at all",
       [](UploadFolder& f, UploadJob& j) {
         // `keys()` returns a separate list, so removing files inside the loop does not disturb
         // the iteration.
         for (const QString& name : f.contents.keys()) f.remove(name);
         j.files.clear();
       },
       "400 no files"},
      {"no label for a new upload", [](UploadFolder&, UploadJob& j) { j.labelId.reset(); },
       "400 请选择二级或三级标签后重新加入队列；已创建的上传可继续断点续传"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UploadFolder folder;
    auto job = makeJob(folder);
    c.arrange(folder, *job);
    // The service is shared by all cases, so its counters start again for each one.
    live.service.resetCounters();
    const QString failure = runFailure(live, job);
    EXPECT_EQ(failure, c.failure);
    EXPECT_EQ(live.service.requestCount("", "/api/collect/uploads"), 0);
    EXPECT_FALSE(job->uploadId);
  }
}

TEST(Uploader, DerivedRecordsNeverStandForLocalFiles) {
  // The first record has the right name and is complete, but it is derived. The match must pass
  // over it and return the original with id 6, although that one is unfinished.
  const QList<RemoteFileRecord> records = {
      {5, "camera_left.mp4", "derived", true},
      {6, "camera_left.mp4", "original", false},
      {7, "Camera_Left.mp4", "original", true},
  };
  ASSERT_NE(_matchFile(records, "camera_left.mp4"), nullptr);
  EXPECT_EQ(_matchFile(records, "camera_left.mp4")->id, 6);
  EXPECT_EQ(_matchFile(records, "camera_right.mp4"), nullptr);

  UploadLive live;
  UploadFolder folder(9);
  auto job = makeJob(folder);
  expectPaused(live, job, pauseOnceCreated(job));
  const qint64 originalId = *assetNamed(*job, "camera_left.mp4").remoteId;
  // If this complete record were taken for the local file, the file would count as finished and
  // its bytes would not be sent.
  live.service.addDerivedFile(*job->uploadId, "camera_left.mp4", /*complete=*/true);
  live.run(job);
  EXPECT_EQ(assetNamed(*job, "camera_left.mp4").remoteId, originalId);
  EXPECT_EQ(job->status, JobStatusUi::submitted);
  live.expectAssembled(*job, folder);
}

TEST(Uploader, PresignedRefusalsCarryTheStorageText) {
  UploadLive live;
  UploadFolder folder(10);
  live.service.setUploadConfig(std::nullopt, std::nullopt, -60);  // URLs expired when handed out
  auto job = makeJob(folder);
  // Unlike a failed TLS connection, a refusal by storage does not switch the run to the service:
  // the run fails with the storage's own text.
  EXPECT_EQ(runFailure(live, job), "403 AccessDenied: Request has expired");
  EXPECT_TRUE(job->uploadId);  // resumable
}

TEST(Uploader, MalformedAnswersFailClearlyAndKeepState) {
  struct Case {
    const char* name;
    QString method;
    QString path;
    std::string body;
    QString failure;
    // Tells whether the job has an upload id after the failure. The id is kept as soon as it is
    // valid, before the file list in the same answer is checked, so a bad list still leaves it
    // set.
    bool keepsUpload;
  };
  // Values of the wrong type are refused and not converted: the text "12" and the number 1.5 both
  // fail as ids. A part size of zero fails too, since no file can be divided by it.
  const Case cases[] = {
      {"create without id", "POST", "/api/collect/uploads", R"({"files": []})",
       "Invalid service answer: the new upload has no whole-number id", false},
      {"create with a text id", "POST", "/api/collect/uploads", R"({"id": "12"})",
       "Invalid service answer: the new upload has no whole-number id", false},
      {"create files not a list", "POST", "/api/collect/uploads", R"({"id": 99, "files": {}})",
       "Invalid service answer: \"files\" is not a list", true},
      {"file record with a fractional id", "POST", "/api/collect/uploads",
       R"({"id": 99, "files": [{"id": 1.5, "filename": "audio.wav"}]})",
       "Invalid service answer: the id of file audio.wav is not a whole number", true},
      {"record ids missing", "POST", "/api/collect/uploads", R"({"id": 99, "files": []})",
       "400 missing remote file id for audio.wav", true},
      {"init parts not a list", "POST", "/api/collect/uploads/*", R"({"parts": 5})",
       "Invalid service answer: \"parts\" is not a list", true},
      {"init part size zero", "POST", "/api/collect/uploads/*", R"({"part_size": 0})",
       "Invalid service answer: \"part_size\" is not a usable size", true},
      {"part url not a text", "GET", "/api/collect/uploads/*", R"({"url": 5})",
       "Invalid service answer: the part \"url\" is not a text", true},
  };
  UploadLive live;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UploadFolder folder;
    auto job = makeJob(folder);
    // The status is 200, so only the content of the answer can make the run fail.
    live.service.addFault({.method = c.method, .path = c.path, .status = 200, .bodyJson = c.body});
    EXPECT_EQ(runFailure(live, job), c.failure);
    EXPECT_EQ(job->uploadId.has_value(), c.keepsUpload);
    live.service.clearFaults();
    // Upload 99 exists only in the made-up answer. Resuming is therefore tried just in the cases
    // where the service really created the upload and a later answer was malformed.
    if (c.keepsUpload && *job->uploadId != 99) {
      // The stored state resumes to the end once the service answers properly.
      live.run(job);
      EXPECT_EQ(job->status, JobStatusUi::submitted);
    }
  }
}

TEST(Uploader, FilesChangedSinceQueuedFailWithTheirName) {
  UploadLive live;
  UploadFolder folder(11);
  auto job = makeJob(folder);
  // The job keeps the size from when it was made, and the file is now four bytes longer.
  folder.put("camera_right.mp4", folder.contents.value("camera_right.mp4") + "more");
  const ScopedLanguage english(Language::english);
  const QString failure = runFailure(live, job);
  EXPECT_TRUE(failure.startsWith("camera_right.mp4 changed since it was queued")) << failure.toStdString();
  {
    // Told in the language in force when it is shown.
    const ScopedLanguage chinese(Language::chinese);
    // The second run fails on the same file again, and only the language of the message differs.
    const QString told = runFailure(live, job);
    EXPECT_TRUE(told.startsWith(QString::fromUtf8("camera_right.mp4 在加入队列后已改变")))
        << told.toStdString();
  }
  EXPECT_TRUE(job->uploadId);
  // A failure on one file does not undo another that was finished before it, so a later run need
  // not send that one again.
  EXPECT_TRUE(assetNamed(*job, "camera_left.mp4").complete);  // what was sent stays sent
}

TEST(Uploader, SpeedIsSmoothedAndAveraged) {
  UploadJob job;
  const QDateTime t0(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC);
  // A report of zero bytes does not start the clock.
  markTransferred(job, 0, t0);
  EXPECT_FALSE(job.speedSince);
  // The first bytes only set the start time. With no earlier transfer there is no interval to
  // divide by, so both speeds stay 0.
  markTransferred(job, 1000, t0);
  EXPECT_EQ(job.speedSince, t0);
  EXPECT_EQ(job.currentSpeed, 0);  // no interval yet
  EXPECT_EQ(job.averageSpeed, 0);
  // 2000 bytes in 0.5 s are 4000 B/s, taken as they are because there is no earlier speed to
  // smooth with. The average also counts the first 1000 bytes.
  markTransferred(job, 2000, t0.addMSecs(500));  // 4000 B/s
  EXPECT_DOUBLE_EQ(job.currentSpeed, 4000);
  EXPECT_DOUBLE_EQ(job.averageSpeed, 6000);       // 3000 bytes in 0.5 s
  // The new value weighs 0.65 and the old one 0.35: 4000 x 0.35 + 1000 x 0.65 = 2050 B/s. The
  // average is 4000 bytes over 1.5 s, about 2667 B/s.
  markTransferred(job, 1000, t0.addMSecs(1500));  // 1000 B/s
  EXPECT_DOUBLE_EQ(job.currentSpeed, 4000 * 0.35 + 1000 * 0.65);
  EXPECT_DOUBLE_EQ(job.averageSpeed, 4000 / 1.5);
  // A second report at the same instant would mean dividing by zero, so the current speed stays as
  // it was. The bytes still count, which brings the sum to 4500.
  markTransferred(job, 500, t0.addMSecs(1500));  // no time passed: current speed kept
  EXPECT_DOUBLE_EQ(job.currentSpeed, 4000 * 0.35 + 1000 * 0.65);
  EXPECT_EQ(job.speedBytes, 4500);

  // Clears the times as well as the numbers, so the next transfer starts a new measurement and a
  // break in between does not lower the average.
  resetSpeed(job);
  EXPECT_FALSE(job.speedSince);
  EXPECT_FALSE(job.lastTransferAt);
  EXPECT_EQ(job.speedBytes, 0);
  EXPECT_EQ(job.currentSpeed, 0);
  EXPECT_EQ(job.averageSpeed, 0);
}
