/*
 * Pins down the stored form of an UploadJob, how forgiving the read is, and the figures and labels
 * worked out from a job. Small builders supply a full, a minimal and a committed but failed
 * record; the read tests edit a fresh copy of one and pass it to UploadJob::fromJson(). Missing or
 * null optional values take defaults, a failed record can turn out to be submitted, and many
 * values of the wrong type raise FormatError. The full record exists twice, as fullJob() and as
 * kFullJobText, and the two must be changed together.
 */
#include "model/l10n.h"
#include "model/models.h"
#include "util/errors.h"
#include "util/json.h"

#include <gtest/gtest.h>
#include "util/translations.h"

#include <functional>

using namespace Qt::StringLiterals;
using vantrell::FormatError;
using vantrell::installLanguage;
using vantrell::JobStatusUi;
using vantrell::Json;
using vantrell::L10n;
using vantrell::Language;
using vantrell::LocalAsset;
using vantrell::UploadJob;

namespace {

// Role and type are the same whatever the name, so even meta.json is a video_left file of type
// video/mp4, as kFullJobText repeats. The path is made from the name: "left.mp4" gives
// "/data/S20240610/left.mp4".
LocalAsset asset(const QString& name, qint64 size, qint64 sent, bool complete) {
  LocalAsset file;
  file.path = u"/data/S20240610/"_s + name;
  file.role = u"video_left"_s;
  file.filename = name;
  file.sizeBytes = size;
  file.mime = u"video/mp4"_s;
  file.bytesSent = sent;
  file.complete = complete;
  return file;
}

// The idempotency key is fixed here because a new job makes its own, which could not be compared
// with a fixed text.
UploadJob fullJob() {
  UploadJob job;
  job.id = u"1718000000000"_s;
  job.uploadId = 42;
  job.idempotencyKey = u"0f6e3f0c-9a51-4cbb-9a4b-3f1c1d2e5a77"_s;
  job.validateAfterUpload = true;
  job.sessionId = u"S20240610"_s;
  job.labelId = 7;
  job.labelTitle = u"室内/走廊"_s;
  job.taskId = u"T-9"_s;
  job.taskTitle = u"Corridor"_s;
  job.collectorName = u"张三"_s;
  job.serial = u"VK-0001"_s;
  job.operatorName = u"Li Si"_s;
  job.folder = u"/data/S20240610"_s;
  job.status = JobStatusUi::paused;
  job.progress = 0.25;
  job.bytesDone = 1024;
  job.phase = u"uploading"_s;
  job.missing = {u"imu"_s};
  job.requiredRoles = {u"video_left"_s, u"imu"_s};
  job.dataFormat = Json::parse(R"({"kit":"stereo","roles":[{"role":"imu","min_count":1}]})");
  job.error = u"网络中断"_s;
  job.files = {asset(u"left.mp4"_s, 4096, 1024, false), asset(u"meta.json"_s, 10, 10, true)};
  job.files[0].labelId = 3;
  job.files[0].remoteId = 900;
  return job;
}

// Compared character by character, so key order, the lack of spaces, 0.25 as a fraction and
// Chinese text without escapes are all part of the stored form. The task keys are here because
// fullJob() sets them; a job without a task leaves them out.
constexpr const char* kFullJobText =
    R"({"id":"1718000000000","upload_id":42,"idempotency_key":"0f6e3f0c-9a51-4cbb-9a4b-3f1c1d2e5a77",)"
    R"("validate_after_upload":true,"session_id":"S20240610",)"
    R"("label_id":7,"label_title":"室内/走廊","task_id":"T-9","task_title":"Corridor",)"
    R"("collector_name":"张三","serial":"VK-0001","operator_name":"Li Si","folder":"/data/S20240610",)"
    R"("status":"paused","progress":0.25,"bytes_done":1024,"phase":"uploading","missing":["imu"],)"
    R"("required_roles":["video_left","imu"],)"
    R"("data_format":{"kit":"stereo","roles":[{"role":"imu","min_count":1}]},"error":"网络中断",)"
    R"("from_sd":false,"files":[)"
    R"({"label_id":3,"path":"/data/S20240610/left.mp4","role":"video_left","filename":"left.mp4",)"
    R"("size_bytes":4096,"mime":"video/mp4","remote_id":900,"complete":false,"bytes_sent":1024},)"
    R"({"label_id":null,"path":"/data/S20240610/meta.json","role":"video_left","filename":"meta.json",)"
    R"("size_bytes":10,"mime":"video/mp4","remote_id":null,"complete":true,"bytes_sent":10}]})";

// The stored form of a job that failed after its upload was committed.
Json committedFailedJob() {
  // Meets the conditions for counting as submitted: an upload id, progress 1, the phase processing
  // and at least one file, with the files complete. The read tests break one condition at a time.
  return Json::parse(R"({"id":"1","session_id":"S","upload_id":5,"status":"failed","phase":"processing",
    "progress":1.0,"error":"timeout","files":[
    {"path":"/a","role":"imu","filename":"a","size_bytes":1,"mime":"x","complete":true},
    {"path":"/b","role":"imu","filename":"b","size_bytes":2,"mime":"x","complete":true}]})");
}

Json minimalJob() {
  return Json::parse(R"({"id":"1","session_id":"S"})");
}

}  // namespace

TEST(JobModelJson, FullJobHasExactKeyOrderAndForm) {
  EXPECT_EQ(vantrell::jsonText(fullJob().toJson()), QString::fromUtf8(kFullJobText));
}

// Unset ids, data_format and error are written as null, but an unset task_id or task_title is left
// out altogether.
TEST(JobModelJson, NewJobWritesNullsFractionAndNoTaskKeys) {
  UploadJob job;
  job.id = u"1"_s;
  job.sessionId = u"S"_s;
  job.idempotencyKey = u"k-1"_s;
  EXPECT_EQ(
      vantrell::jsonText(job.toJson()),
      uR"({"id":"1","upload_id":null,"idempotency_key":"k-1","validate_after_upload":false,"session_id":"S","label_id":null,)"
      uR"("label_title":"","collector_name":"","serial":"","operator_name":"","folder":"",)"
      uR"("status":"queued","progress":0.0,"bytes_done":0,"phase":"uploading","missing":[],)"
      uR"("required_roles":[],"data_format":null,"error":null,"from_sd":false,"files":[]})"_s);

  // Stored with a fraction even for a whole number, so the key keeps one number type: 1 becomes
  // 1.0.
  job.progress = 1;
  EXPECT_EQ(job.toJson()["progress"].dump(), "1.0");
}

// The transient fields get values other than their defaults first. Finding defaults after the read
// then shows that they were not stored. Comparing the JSON of both jobs covers the persisted
// fields and would miss these.
TEST(JobModelJson, RoundTripKeepsPersistedAndResetsTransientFields) {
  UploadJob job = fullJob();
  job.fromSd = true;
  job.checkedBytes = 5;
  job.checkTotalBytes = 9;
  job.checkingFile = u"left.mp4"_s;
  job.pauseRequested = true;
  job.speedSince = QDateTime::currentDateTimeUtc();
  job.lastTransferAt = QDateTime::currentDateTimeUtc();
  job.speedBytes = 77;
  job.currentSpeed = 12.5;
  job.averageSpeed = 10;

  // Through text, as the preference store keeps it.
  const auto parsed = vantrell::parseJson(vantrell::jsonText(job.toJson()));
  ASSERT_TRUE(parsed);
  const UploadJob back = UploadJob::fromJson(*parsed);
  EXPECT_EQ(back.toJson(), job.toJson());
  EXPECT_TRUE(back.fromSd);
  EXPECT_EQ(back.checkedBytes, 0);
  EXPECT_EQ(back.checkTotalBytes, 0);
  EXPECT_TRUE(back.checkingFile.isEmpty());
  EXPECT_FALSE(back.pauseRequested);
  EXPECT_FALSE(back.speedSince);
  EXPECT_FALSE(back.lastTransferAt);
  EXPECT_EQ(back.speedBytes, 0);
  EXPECT_EQ(back.currentSpeed, 0);
  EXPECT_EQ(back.averageSpeed, 0);
}

TEST(JobModelJson, AWaitForTheServiceIsStoredAsQueued) {
  UploadJob job = fullJob();
  job.status = JobStatusUi::waiting;
  job.error = u"Connection refused"_s;
  job.retryAt = QDateTime::currentDateTimeUtc().addSecs(40);
  job.retryDelay = std::chrono::seconds(40);
  // Every version reads "queued" and starts the job at once; the wait is not kept.
  const Json stored = job.toJson();
  EXPECT_EQ(stored.at("status"), "queued");
  const UploadJob back = UploadJob::fromJson(stored);
  EXPECT_EQ(back.status, JobStatusUi::queued);
  EXPECT_FALSE(back.retryAt);
  EXPECT_EQ(back.retryDelay, std::chrono::seconds(0));
  // A record that does say "waiting" is read as queued too, so a wait cannot come back from a
  // file.
  Json named = stored;
  named["status"] = "waiting";
  EXPECT_EQ(UploadJob::fromJson(named).status, JobStatusUi::queued);
}

// The waiting status is left out because it is stored as queued and would not come back as itself.
// Names are matched by exact case: "Queued" gives no status, nor does a null string.
TEST(JobModelJson, StatusNames) {
  for (auto status : {JobStatusUi::queued, JobStatusUi::uploading, JobStatusUi::paused, JobStatusUi::failed,
                      JobStatusUi::submitted}) {
    EXPECT_EQ(vantrell::jobStatusFromName(vantrell::jobStatusName(status)), status);
  }
  EXPECT_EQ(vantrell::jobStatusName(JobStatusUi::submitted), u"submitted"_s);
  EXPECT_FALSE(vantrell::jobStatusFromName(u"Queued"_s));
  EXPECT_FALSE(vantrell::jobStatusFromName(QString()));
}

struct ReadCase {
  const char* name;
  std::function<Json()> stored;
  JobStatusUi status;
  double progress;
  QString phase;
  std::optional<QString> error;
};

// A failed record is read as submitted, with phase done and no error, when it meets the five
// conditions of committedFailedJob(). Break one and it stays failed with its phase and error. A
// stored submitted status wins over progress 0.3, phase uploading and an error, and an unknown or
// non-text status falls back to queued, keeping the other values.
TEST(JobModelRead, FinishedOnServiceAndTolerantDefaults) {
  // Returns a builder that makes a new committedFailedJob() when called and applies edit to it.
  // The edit is captured by value, since the builder outlives this call.
  const auto edited = [](std::function<void(Json&)> edit) {
    return [edit] {
      Json json = committedFailedJob();
      edit(json);
      return json;
    };
  };
  const std::vector<ReadCase> cases = {
      {"committed failure is submitted", committedFailedJob, JobStatusUi::submitted, 1.0, u"done"_s, {}},
      {"integer progress 1 counts",
       edited([](Json& j) { j["progress"] = 1; }),
       JobStatusUi::submitted,
       1.0,
       u"done"_s,
       {}},
      {"one file not complete", edited([](Json& j) { j["files"][1]["complete"] = false; }),
       JobStatusUi::failed, 1.0, u"processing"_s, u"timeout"_s},
      {"complete as text is not complete", edited([](Json& j) { j["files"][0]["complete"] = "true"; }),
       JobStatusUi::failed, 1.0, u"processing"_s, u"timeout"_s},
      {"no upload id", edited([](Json& j) { j["upload_id"] = nullptr; }), JobStatusUi::failed, 1.0,
       u"processing"_s, u"timeout"_s},
      {"progress below 1", edited([](Json& j) { j["progress"] = 0.99; }), JobStatusUi::failed, 0.99,
       u"processing"_s, u"timeout"_s},
      {"no files", edited([](Json& j) { j.erase("files"); }), JobStatusUi::failed, 1.0, u"processing"_s,
       u"timeout"_s},
      {"other phase", edited([](Json& j) { j["phase"] = "uploading"; }), JobStatusUi::failed, 1.0,
       u"uploading"_s, u"timeout"_s},
      {"submitted overrides progress, phase and error",
       [] {
         Json j = minimalJob();
         j["status"] = "submitted";
         j["progress"] = 0.3;
         j["phase"] = "uploading";
         j["error"] = "x";
         return j;
       },
       JobStatusUi::submitted,
       1.0,
       u"done"_s,
       {}},
      {"minimal job", minimalJob, JobStatusUi::queued, 0.0, u"uploading"_s, {}},
      {"unknown status", edited([](Json& j) { j["status"] = "archived"; }), JobStatusUi::queued, 1.0,
       u"processing"_s, u"timeout"_s},
      {"status not a string", edited([](Json& j) { j["status"] = 3; }), JobStatusUi::queued, 1.0,
       u"processing"_s, u"timeout"_s},
      {"nulls take defaults",
       [] {
         Json j = minimalJob();
         for (const char* key : {"status", "progress", "phase", "error", "bytes_done", "files"})
           j[key] = nullptr;
         return j;
       },
       JobStatusUi::queued,
       0.0,
       u"uploading"_s,
       {}},
      {"uploading stays uploading (restore normalizes it)",
       [] {
         Json j = minimalJob();
         j["status"] = "uploading";
         j["phase"] = "checking";
         return j;
       },
       JobStatusUi::uploading,
       0.0,
       u"checking"_s,
       {}},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    const UploadJob job = UploadJob::fromJson(c.stored());
    EXPECT_EQ(job.status, c.status);
    EXPECT_DOUBLE_EQ(job.progress, c.progress);
    EXPECT_EQ(job.phase, c.phase);
    EXPECT_EQ(job.error, c.error);
  }
}

TEST(JobModelRead, OptionalValuesAndTextLists) {
  Json stored = minimalJob();
  // The two flags are true just for a JSON true: the text "yes" and the number 1 read as false
  // instead of raising an error.
  stored["validate_after_upload"] = "yes";
  stored["from_sd"] = 1;
  stored["task_id"] = nullptr;
  stored["data_format"] = nullptr;
  // Entries that are not text are kept as their JSON text, so 1 becomes "1", null becomes "null"
  // and the object becomes {"a":[true]}. The list itself must be an array, or the read fails.
  stored["missing"] = Json::parse(R"([1, null, "imu", {"a":[true]}, 2.5])");
  stored["files"] = Json::parse(R"([{"path":"/a","role":"imu","filename":"a","size_bytes":-1,"mime":"x",
      "label_id":null,"remote_id":8}])");

  const UploadJob job = UploadJob::fromJson(stored);
  EXPECT_FALSE(job.validateAfterUpload);
  EXPECT_FALSE(job.fromSd);
  EXPECT_FALSE(job.taskId);
  EXPECT_FALSE(job.dataFormat);
  EXPECT_TRUE(job.labelTitle.isEmpty());
  EXPECT_TRUE(job.folder.isEmpty());
  EXPECT_EQ(job.bytesDone, 0);
  EXPECT_EQ(job.missing, (QStringList{u"1"_s, u"null"_s, u"imu"_s, uR"({"a":[true]})"_s, u"2.5"_s}));
  EXPECT_TRUE(job.requiredRoles.isEmpty());
  ASSERT_EQ(job.files.size(), 1);
  EXPECT_EQ(job.files[0].sizeBytes, -1);
  EXPECT_FALSE(job.files[0].labelId);
  EXPECT_EQ(job.files[0].remoteId, 8);
  EXPECT_FALSE(job.files[0].complete);
  EXPECT_EQ(job.files[0].bytesSent, 0);

  const Json written = job.toJson();
  EXPECT_FALSE(written.contains("task_id"));
  EXPECT_FALSE(written.contains("task_title"));
}

TEST(JobModelRead, BrokenRecordsFailTheRead) {
  const Json file = Json::parse(R"({"path":"/a","role":"imu","filename":"a","size_bytes":1,"mime":"x"})");
  // Whole-number fields are strict: 2.0 is refused for label_id although it equals 2, and
  // 18446744073709551615, the largest unsigned 64-bit number, is refused for upload_id because it
  // exceeds a signed one. The optional keys edited here may be absent, but once present with
  // something other than null they need the right type.
  const std::vector<std::pair<const char*, std::function<void(Json&)>>> cases = {
      {"not an object", [](Json& j) { j = Json::array(); }},
      {"id missing", [](Json& j) { j.erase("id"); }},
      {"id a number", [](Json& j) { j["id"] = 1; }},
      {"session_id null", [](Json& j) { j["session_id"] = nullptr; }},
      {"files an object", [](Json& j) { j["files"] = Json::object(); }},
      {"file not an object", [](Json& j) { j["files"] = Json::array({1}); }},
      {"file without size_bytes",
       [&](Json& j) {
         j["files"] = Json::array({file, file});
         j["files"][1].erase("size_bytes");
       }},
      {"file size_bytes fractional",
       [&](Json& j) {
         j["files"] = Json::array({file});
         j["files"][0]["size_bytes"] = 1.5;
       }},
      {"file path a number",
       [&](Json& j) {
         j["files"] = Json::array({file});
         j["files"][0]["path"] = 3;
       }},
      {"file mime missing",
       [&](Json& j) {
         j["files"] = Json::array({file});
         j["files"][0].erase("mime");
       }},
      {"file bytes_sent text",
       [&](Json& j) {
         j["files"] = Json::array({file});
         j["files"][0]["bytes_sent"] = "1";
       }},
      {"file remote_id text",
       [&](Json& j) {
         j["files"] = Json::array({file});
         j["files"][0]["remote_id"] = "8";
       }},
      {"upload_id text", [](Json& j) { j["upload_id"] = "42"; }},
      {"upload_id beyond 64 bits", [](Json& j) { j["upload_id"] = 18446744073709551615ull; }},
      {"label_id fractional", [](Json& j) { j["label_id"] = 2.0; }},
      {"label_title a number", [](Json& j) { j["label_title"] = 5; }},
      {"task_title a bool", [](Json& j) { j["task_title"] = true; }},
      {"data_format an array", [](Json& j) { j["data_format"] = Json::array(); }},
      {"data_format text", [](Json& j) { j["data_format"] = "{}"; }},
      {"missing text", [](Json& j) { j["missing"] = "imu"; }},
      {"required_roles an object", [](Json& j) { j["required_roles"] = Json::object(); }},
      {"progress text", [](Json& j) { j["progress"] = "0.5"; }},
      {"phase a number", [](Json& j) { j["phase"] = 1; }},
      {"error a number", [](Json& j) { j["error"] = 1; }},
      {"bytes_done text", [](Json& j) { j["bytes_done"] = "1"; }},
  };
  // The unedited record reads, so each failure comes from its one edit.
  Json control = minimalJob();
  control["files"] = Json::array({file});
  EXPECT_NO_THROW(UploadJob::fromJson(control));
  for (const auto& [name, edit] : cases) {
    SCOPED_TRACE(name);
    Json stored = minimalJob();
    edit(stored);
    try {
      UploadJob::fromJson(stored);
      ADD_FAILURE() << "read succeeded";
    } catch (const FormatError& error) {
      EXPECT_FALSE(error.message().isEmpty());
    }
  }
}

// The message must name size_bytes, the required key this file lacks, so that a broken record can
// be traced.
TEST(JobModelRead, ErrorNamesTheKey) {
  Json stored = minimalJob();
  stored["files"] = Json::parse(R"([{"path":"/a","role":"imu","filename":"a","mime":"x"}])");
  try {
    UploadJob::fromJson(stored);
    FAIL() << "read succeeded";
  } catch (const FormatError& error) {
    EXPECT_TRUE(error.message().contains(u"size_bytes"_s)) << error.message().toStdString();
  }
}

struct FilesCase {
  const char* name;
  QList<LocalAsset> files;
  int currentIndex;  // -1: none
  // Files done plus one, capped at the number of files, and not the position of the current file.
  // In the gap case the current file is at index 0, but one file is done, so the number is 2. With
  // two of two done it stays at 2, and without files it is 0.
  int currentNumber;
  // Bytes sent over size, kept between 0 and 1: 50 of 200 gives 0.25, 150 of 100 gives 1 and -5
  // gives 0. A complete file counts as 1 whatever was sent, even with size 0, where an incomplete
  // one gives 0 instead of a division by zero.
  double currentProgress;
  int done;
  qint64 total;
};

// The current file is the first incomplete one; once the files are complete it is the last, and an
// empty list has none. Totals add up the sizes, so 100 and 50 give 150, regardless of what was
// sent.
TEST(JobModelFigures, CurrentFileAndProgress) {
  const std::vector<FilesCase> cases = {
      {"no files", {}, -1, 0, 0.0, 0, 0},
      {"first file partly sent",
       {asset(u"a"_s, 100, 30, false), asset(u"b"_s, 50, 0, false)},
       0,
       1,
       0.3,
       0,
       150},
      {"second file current",
       {asset(u"a"_s, 100, 100, true), asset(u"b"_s, 200, 50, false)},
       1,
       2,
       0.25,
       1,
       300},
      {"gap: first incomplete file wins",
       {asset(u"a"_s, 100, 0, false), asset(u"b"_s, 200, 200, true)},
       0,
       2,
       0.0,
       1,
       300},
      {"all complete: last file",
       {asset(u"a"_s, 100, 100, true), asset(u"b"_s, 200, 0, true)},
       1,
       2,
       1.0,
       2,
       300},
      {"sent beyond size is clamped", {asset(u"a"_s, 100, 150, false)}, 0, 1, 1.0, 0, 100},
      {"negative sent is clamped", {asset(u"a"_s, 100, -5, false)}, 0, 1, 0.0, 0, 100},
      {"empty current file", {asset(u"a"_s, 0, 0, false)}, 0, 1, 0.0, 0, 0},
      {"empty last file, all complete",
       {asset(u"a"_s, 10, 10, true), asset(u"b"_s, 0, 0, true)},
       1,
       2,
       1.0,
       2,
       10},
  };
  for (const FilesCase& c : cases) {
    SCOPED_TRACE(c.name);
    UploadJob job;
    job.files = c.files;
    EXPECT_EQ(job.fileCount(), c.files.size());
    EXPECT_EQ(job.filesDone(), c.done);
    EXPECT_EQ(job.bytesTotal(), c.total);
    EXPECT_EQ(job.currentFile(), c.currentIndex < 0 ? nullptr : &job.files[c.currentIndex]);
    EXPECT_EQ(job.currentFileNumber(), c.currentNumber);
    EXPECT_DOUBLE_EQ(job.currentFileProgress(), c.currentProgress);
  }
}

// While checking, the progress is checked bytes over the bytes to check, at most 1: 50 of 200
// gives 0.25, 300 of 200 gives 1, and a total of 0 gives 0. In the other phases tried the byte
// counts are ignored and the job's own progress is returned.
TEST(JobModelFigures, StageProgress) {
  struct Case {
    QString phase;
    qint64 checked, total;
    double expected;
  };
  for (const Case& c : {Case{u"checking"_s, 50, 0, 0.0}, Case{u"checking"_s, 50, 200, 0.25},
                        Case{u"checking"_s, 300, 200, 1.0}, Case{u"uploading"_s, 50, 200, 0.7},
                        Case{u"verifying"_s, 0, 0, 0.7}}) {
    SCOPED_TRACE(c.phase.toStdString() + " " + std::to_string(c.checked) + "/" + std::to_string(c.total));
    UploadJob job;
    job.progress = 0.7;
    job.phase = c.phase;
    job.checkedBytes = c.checked;
    job.checkTotalBytes = c.total;
    EXPECT_DOUBLE_EQ(job.stageProgress(), c.expected);
  }
}

// The status decides first and the phase matters just while uploading: a queued job in phase
// checking is labelled queued, and a submitted one is complete even if its phase still says
// uploading. A phase without a label of its own, such as processing, shows as uploading.
TEST(JobModelFigures, StageLabel) {
  struct Case {
    JobStatusUi status;
    QString phase;
    QString zh, en;
  };
  const std::vector<Case> cases = {
      {JobStatusUi::submitted, u"uploading"_s, u"上传完成"_s, u"Upload complete"_s},
      {JobStatusUi::uploading, u"checking"_s, u"校验文件"_s, u"Checking files"_s},
      {JobStatusUi::uploading, u"verifying"_s, u"确认上传"_s, u"Finalizing upload"_s},
      {JobStatusUi::uploading, u"done"_s, u"上传完成"_s, u"Upload complete"_s},
      {JobStatusUi::uploading, u"uploading"_s, u"上传中"_s, u"Uploading"_s},
      {JobStatusUi::uploading, u"processing"_s, u"上传中"_s, u"Uploading"_s},
      {JobStatusUi::queued, u"checking"_s, u"排队"_s, u"Queued"_s},
      {JobStatusUi::paused, u"done"_s, u"已暂停"_s, u"Paused"_s},
      {JobStatusUi::failed, u"verifying"_s, u"失败"_s, u"Failed"_s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE((vantrell::jobStatusName(c.status) + u' ' + c.phase).toStdString());
    UploadJob job;
    job.status = c.status;
    job.phase = c.phase;
    installLanguage(Language::chinese);
    EXPECT_EQ(job.stageLabel(), c.zh);
    installLanguage(Language::english);
    EXPECT_EQ(job.stageLabel(), c.en);
    // The language is shared by the whole process, so it is set back for the tests that follow.
    installLanguage(Language::chinese);
  }
}

// The key is made when a job is constructed and then has to stay the same through writing and
// reading. A stored key that cannot be used is replaced without failing the read, unlike the wrong
// types above.
TEST(JobModelJson, EveryJobHasItsOwnIdempotencyKeyKeptAcrossReads) {
  const UploadJob a;
  const UploadJob b;
  EXPECT_TRUE(vantrell::isUsableIdempotencyKey(a.idempotencyKey)) << a.idempotencyKey.toStdString();
  EXPECT_NE(a.idempotencyKey, b.idempotencyKey);
  EXPECT_EQ(UploadJob::fromJson(fullJob().toJson()).idempotencyKey, fullJob().idempotencyKey);

  // Stored before keys existed, or damaged: a fresh key instead of a lost queue.
  struct Case {
    const char* name;
    Json key;
  };
  const Case replaced[] = {
      {"absent", Json()},  // erased below
      {"null", Json(nullptr)},
      {"not a string", Json(42)},
      {"empty", Json("")},
      {"with a quote", Json("a\"b")},
      {"with a space", Json("a b")},
      {"not ASCII", Json("键")},
      {"too long", Json(std::string(256, 'k'))},
  };
  for (const Case& c : replaced) {
    SCOPED_TRACE(c.name);
    Json stored = minimalJob();
    // Json() and Json(nullptr) are both null, so the two cases differ by name: for absent the key
    // is not set at all, and minimalJob() has none.
    if (std::string_view(c.name) != "absent") stored["idempotency_key"] = c.key;
    const UploadJob job = UploadJob::fromJson(stored);
    EXPECT_TRUE(vantrell::isUsableIdempotencyKey(job.idempotencyKey));
    // Written back with the job, so the next read finds the same key.
    EXPECT_EQ(UploadJob::fromJson(job.toJson()).idempotencyKey, job.idempotencyKey);
  }
  // The longest key allowed: 255 characters pass, while the 256 in the table get replaced.
  EXPECT_TRUE(vantrell::isUsableIdempotencyKey(QString(255, u'k')));
}
