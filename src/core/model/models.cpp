/*
 * Turns upload jobs and their files into the JSON they are stored as, reads them back, and derives
 * from a job the numbers and labels that describe its progress. Reading goes through small typed
 * helpers that throw a FormatError on a value of the wrong type, so one bad required field rejects
 * the whole job. Before any status is taken over, the raw JSON is tested for work the service
 * already has; such a job comes back as submitted. Paths that are not UTF-8 travel as bytes, are
 * read as a text that carries those bytes, and become usable core paths only through
 * reopenNativePaths(). The progress methods at the end compute their results from the job's
 * current members on each call and keep nothing.
 */
#include "model/models.h"

#include "model/l10n.h"
#include "util/errors.h"
#include "util/native_path.h"

#include <QByteArrayView>
#include <QUuid>

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

using namespace Qt::StringLiterals;

namespace vantrell {

namespace {

// Read in both directions, by jobStatusName() for writing and jobStatusFromName() for reading.
// These names are in stored jobs: rename one and a job saved under the old name no longer matches
// and is loaded as queued.
constexpr std::array<std::pair<JobStatusUi, const char*>, 6> kStatusNames{{
    {JobStatusUi::queued, "queued"},
    {JobStatusUi::uploading, "uploading"},
    {JobStatusUi::paused, "paused"},
    {JobStatusUi::failed, "failed"},
    {JobStatusUi::submitted, "submitted"},
    {JobStatusUi::waiting, "waiting"},
}};

// Stored jobs are read like a typed reader would: a value of the wrong type is a
// broken record, while absent or null optional values take their defaults.
[[noreturn]] void fail(const char* what, const char* key, const char* expected) {
  // Names the record, the key and the expected type, as in: upload job: "id" must be a string.
  throw FormatError(u"%1: \"%2\" must be %3"_s.arg(QLatin1StringView(what), QLatin1StringView(key),
                                                   QLatin1StringView(expected)));
}

// Gives absent and null the same answer, nullptr, which is what makes a value optional for the
// helpers built on it. The pointer leads into the object passed in, so it holds only while that
// object lives and is not changed.
const Json* member(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

// The JSON library keeps signed and unsigned integers apart, so an unsigned one is compared with
// the largest qint64 before it is converted: 9223372036854775807 passes, 9223372036854775808 does
// not. A number with a fraction part, even 12.0, is not an integer here.
bool isInt64(const Json& value) {
  if (value.is_number_unsigned())
    return value.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<qint64>::max());
  return value.is_number_integer();
}

// Looks the key up directly instead of through member(): null is not a string, so it fails just as
// an absent key does.
QString requireString(const Json& object, const char* key, const char* what) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) fail(what, key, "a string");
  return qstr(it->get<std::string>());
}

std::optional<QString> optionalString(const Json& object, const char* key, const char* what) {
  const Json* value = member(object, key);
  if (!value) return std::nullopt;
  if (!value->is_string()) fail(what, key, "a string");
  return qstr(value->get<std::string>());
}

qint64 requireInt(const Json& object, const char* key, const char* what) {
  auto it = object.find(key);
  if (it == object.end() || !isInt64(*it)) fail(what, key, "an integer");
  return it->get<qint64>();
}

// Optional covers only absent and null. A value that is present but wrong, such as "12" in quotes,
// still throws instead of quietly falling back to the default.
std::optional<qint64> optionalInt(const Json& object, const char* key, const char* what) {
  const Json* value = member(object, key);
  if (!value) return std::nullopt;
  if (!isInt64(*value)) fail(what, key, "an integer");
  return value->get<qint64>();
}

// A path whose bytes are not UTF-8 is stored as its printable text under its
// own key, and its bytes, base64, under "<key>_native": the alias it has while
// the program runs means nothing after a restart. Readers that know nothing of
// the bytes still find a path to show.
std::string nativeKey(const char* key) {
  return std::string(key) + "_native";
}

// The bytes a path of a job stands for: those of an alias, or those kept in the
// text of a path that could not be reopened yet.
QByteArray nativeOfPath(const QString& path) {
  return hasNativeBytes(path) ? nativeBytesFromText(path) : nativeFromCorePath(path);
}

void writePath(Json& json, const char* key, const QString& path) {
  const QByteArray native = nativeOfPath(path);
  // The choice depends on the bytes, not on the text: a path with valid UTF-8 bytes gets a single
  // key, and the absence of the second key is what tells readPath() to take the text as it is.
  if (QByteArrayView(native).isValidUtf8()) {
    json[key] = ustr(path);
    return;
  }
  json[key] = ustr(printableText(textFromNativeBytes(native)));
  json[nativeKey(key)] = native.toBase64().toStdString();
}

// The stored path; one stored with its bytes comes back as the text of those
// bytes, which reopenNativePaths() turns into a core path.
QString readPath(const Json& json, const char* key, const char* what, bool required) {
  // The plain text is checked even when the bytes are there too, so a required path without its
  // text key fails although the bytes could replace it.
  const QString text =
      required ? requireString(json, key, what) : optionalString(json, key, what).value_or(QString());
  const std::string bytesKey = nativeKey(key);
  const Json* stored = member(json, bytesKey.c_str());
  if (!stored) return text;
  std::optional<QByteArray> native;
  if (stored->is_string()) {
    // Without the abort option the decoder skips characters that are not base64 and would return
    // the bytes of a different path. A damaged value has to fail instead.
    auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(stored->get<std::string>()),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    if (decoded && !decoded.decoded.isEmpty()) native = decoded.decoded;
  }
  if (!native) fail(what, bytesKey.c_str(), "the base64 of a path");
  return textFromNativeBytes(*native);
}

// More lenient than the other readers: a flag that is absent, null or of another type, such as 1
// or "true", counts as false and does not throw.
bool isTrue(const Json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_boolean() && it->get<bool>();
}

// Role lists may hold other JSON values in old data; each element keeps its text form.
QStringList textList(const Json& object, const char* key, const char* what) {
  QStringList list;
  const Json* value = member(object, key);
  if (!value) return list;
  if (!value->is_array()) fail(what, key, "an array");
  for (const Json& element : *value) list.append(jsonDisplayText(element));
  return list;
}

// An unset value is written as an explicit null, which member() later reads the same way as a
// missing key.
Json optionalJson(const std::optional<qint64>& value) {
  return value ? Json(*value) : Json(nullptr);
}
Json optionalJson(const std::optional<QString>& value) {
  return value ? Json(ustr(*value)) : Json(nullptr);
}

Json stringArray(const QStringList& list) {
  Json array = Json::array();
  for (const QString& text : list) array.push_back(ustr(text));
  return array;
}

// A job that failed after its upload was committed (phase "processing", every part
// acknowledged) is in fact complete on the service.
bool finishedOnService(const Json& json, const Json& files) {
  // Works on the raw JSON and never throws, since it runs before the fields have been checked. A
  // status of submitted is enough by itself; failed needs all the conditions below, and any other
  // status means not finished.
  auto status = json.find("status");
  if (status != json.end() && status->is_string()) {
    if (*status == "submitted") return true;
    if (*status != "failed") return false;
  } else {
    return false;
  }
  auto phase = json.find("phase");
  if (phase == json.end() || *phase != "processing") return false;
  if (!member(json, "upload_id")) return false;
  auto progress = json.find("progress");
  // A missing or non-numeric progress counts as 0, so it cannot make a failed job look finished.
  const double progressValue =
      progress != json.end() && progress->is_number() ? progress->get<double>() : 0.0;
  if (!(progressValue >= 1.0)) return false;
  // std::all_of is true for an empty range, so without this test a failed job that lists no files
  // would pass as complete.
  if (files.empty()) return false;
  return std::all_of(files.begin(), files.end(), [](const Json& file) {
    if (!file.is_object()) return false;
    auto complete = file.find("complete");
    return complete != file.end() && complete->is_boolean() && complete->get<bool>();
  });
}

}  // namespace

QString jobStatusName(JobStatusUi status) {
  for (const auto& [value, name] : kStatusNames)
    if (value == status) return QString::fromLatin1(name);
  return QString();
}

// The comparison is exact and case-sensitive: "queued" is found, "Queued" is not. The caller
// decides what an unknown name means.
std::optional<JobStatusUi> jobStatusFromName(const QString& name) {
  for (const auto& [value, text] : kStatusNames)
    if (name == QLatin1StringView(text)) return value;
  return std::nullopt;
}

// The result is 36 characters of hex digits and hyphens, so it passes isUsableIdempotencyKey().
QString newIdempotencyKey() {
  return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Accepts 1 to 255 visible ASCII characters except the double quote and the backslash. A space
// (0x20) and DEL (0x7F) lie just outside the range, so "a b" is refused.
bool isUsableIdempotencyKey(const QString& key) {
  if (key.isEmpty() || key.size() > 255) return false;
  return std::all_of(key.cbegin(), key.cend(), [](QChar c) {
    return c.unicode() > 0x20 && c.unicode() < 0x7F && c != u'"' && c != u'\\';
  });
}

Json LocalAsset::toJson() const {
  Json json = Json::object();
  json["label_id"] = optionalJson(labelId);
  writePath(json, "path", path);
  json["role"] = ustr(role);
  json["filename"] = ustr(filename);
  json["size_bytes"] = sizeBytes;
  json["mime"] = ustr(mime);
  json["remote_id"] = optionalJson(remoteId);
  json["complete"] = complete;
  json["bytes_sent"] = bytesSent;
  return json;
}

LocalAsset LocalAsset::fromJson(const Json& json) {
  constexpr const char* what = "upload file";
  if (!json.is_object()) throw FormatError(u"upload file: not a JSON object"_s);
  LocalAsset asset;
  asset.path = readPath(json, "path", what, true);
  asset.role = requireString(json, "role", what);
  asset.filename = requireString(json, "filename", what);
  asset.sizeBytes = requireInt(json, "size_bytes", what);
  asset.mime = requireString(json, "mime", what);
  asset.labelId = optionalInt(json, "label_id", what);
  asset.remoteId = optionalInt(json, "remote_id", what);
  asset.complete = isTrue(json, "complete");
  asset.bytesSent = optionalInt(json, "bytes_sent", what).value_or(0);
  return asset;
}

Json UploadJob::toJson() const {
  Json json = Json::object();
  json["id"] = ustr(id);
  json["upload_id"] = optionalJson(uploadId);
  json["idempotency_key"] = idempotencyKey.isEmpty() ? Json(nullptr) : Json(ustr(idempotencyKey));
  json["validate_after_upload"] = validateAfterUpload;
  json["session_id"] = ustr(sessionId);
  json["label_id"] = optionalJson(labelId);
  json["label_title"] = ustr(labelTitle);
  // The task keys are left out when unset, where the other optional values are written as null.
  // Both forms read back as unset.
  if (taskId) json["task_id"] = ustr(*taskId);
  if (taskTitle) json["task_title"] = ustr(*taskTitle);
  json["collector_name"] = ustr(collectorName);
  json["serial"] = ustr(serial);
  json["operator_name"] = ustr(operatorName);
  writePath(json, "folder", folder);
  // The wait lives only in this run of the program: a waiting job is stored as
  // queued, which every version reads and starts at once.
  json["status"] = ustr(jobStatusName(status == JobStatusUi::waiting ? JobStatusUi::queued : status));
  json["progress"] = static_cast<double>(progress);  // always written with a fraction
  json["bytes_done"] = bytesDone;
  json["phase"] = ustr(phase);
  json["missing"] = stringArray(missing);
  json["required_roles"] = stringArray(requiredRoles);
  json["data_format"] = dataFormat ? *dataFormat : Json(nullptr);
  json["error"] = optionalJson(error);
  json["from_sd"] = fromSd;
  Json fileArray = Json::array();
  for (const LocalAsset& file : files) fileArray.push_back(file.toJson());
  json["files"] = std::move(fileArray);
  return json;
}

UploadJob UploadJob::fromJson(const Json& json) {
  constexpr const char* what = "upload job";
  if (!json.is_object()) throw FormatError(u"upload job: not a JSON object"_s);

  const Json* filesValue = member(json, "files");
  if (filesValue && !filesValue->is_array()) fail(what, "files", "an array");
  const Json files = filesValue ? *filesValue : Json::array();

  // Has to be known before the fields are read, because it decides whether the stored progress,
  // phase and error are checked or replaced.
  const bool finished = finishedOnService(json, files);

  UploadJob job;
  job.id = requireString(json, "id", what);
  job.sessionId = requireString(json, "session_id", what);
  job.validateAfterUpload = isTrue(json, "validate_after_upload");
  job.fromSd = isTrue(json, "from_sd");
  job.uploadId = optionalInt(json, "upload_id", what);
  job.labelId = optionalInt(json, "label_id", what);
  // Jobs stored before keys existed, and a damaged key, get a fresh one: the
  // queue is written back before any upload starts, so it is stored before the
  // first create. Only a job without an upload needs it.
  if (const Json* key = member(json, "idempotency_key"); key && key->is_string()) {
    // An unusable key is no reason to reject the job, unlike a bad id: the stored text is dropped
    // and the job keeps the key it was constructed with.
    const QString stored = qstr(key->get<std::string>());
    if (isUsableIdempotencyKey(stored)) job.idempotencyKey = stored;
  }
  if (const Json* format = member(json, "data_format")) {
    if (!format->is_object()) fail(what, "data_format", "an object");
    job.dataFormat = *format;
  }

  job.labelTitle = optionalString(json, "label_title", what).value_or(QString());
  job.collectorName = optionalString(json, "collector_name", what).value_or(QString());
  job.serial = optionalString(json, "serial", what).value_or(QString());
  job.operatorName = optionalString(json, "operator_name", what).value_or(QString());
  job.folder = readPath(json, "folder", what, false);
  job.taskId = optionalString(json, "task_id", what);
  job.taskTitle = optionalString(json, "task_title", what);

  // Progress, phase and error of a finished job are replaced, so their stored values
  // are not checked then.
  if (finished) {
    job.status = JobStatusUi::submitted;
    job.progress = 1.0;
    job.phase = u"done"_s;
    job.error = std::nullopt;
  } else {
    auto status = json.find("status");
    // A missing or non-string status leaves the job's initial one in place, and an unknown name
    // becomes queued, so a status by itself never makes a job unreadable.
    if (status != json.end() && status->is_string())
      job.status = jobStatusFromName(qstr(status->get<std::string>())).value_or(JobStatusUi::queued);
    // "waiting" is a name the table knows, so it can come out of the lookup. The time of the retry
    // is not among the stored keys, so such a job has nothing to wait for and is queued.
    if (job.status == JobStatusUi::waiting) job.status = JobStatusUi::queued;
    if (const Json* progress = member(json, "progress")) {
      if (!progress->is_number()) fail(what, "progress", "a number");
      job.progress = progress->get<double>();
    }
    job.phase = optionalString(json, "phase", what).value_or(u"uploading"_s);
    job.error = optionalString(json, "error", what);
  }

  job.bytesDone = optionalInt(json, "bytes_done", what).value_or(0);
  job.missing = textList(json, "missing", what);
  job.requiredRoles = textList(json, "required_roles", what);

  for (const Json& file : files) {
    if (!file.is_object()) throw FormatError(u"upload job: every element of \"files\" must be an object"_s);
    job.files.append(LocalAsset::fromJson(file));
  }
  // A folder missing now keeps its bytes; the run that starts it tries again.
  job.reopenNativePaths();
  return job;
}

// Returns true when no path is left as mere bytes. A path that cannot be opened keeps its text,
// and paths already opened are skipped, so the call can be repeated until it succeeds. The folder
// must come first, as the files below it build on its result.
bool UploadJob::reopenNativePaths() {
  bool reached = true;
  if (hasNativeBytes(folder)) {
    if (const std::optional<QString> path = corePathFromNative(nativeBytesFromText(folder)))
      folder = *path;
    else
      reached = false;
  }
  // Files below the folder go through the folder's alias: one descriptor for the job.
  const QByteArray folderBytes = nativeOfPath(folder);
  // True only when the folder has been opened and its bytes are not UTF-8. A folder still held as
  // bytes has no alias to build on, so its files are then tried one by one.
  const bool folderAliased = !hasNativeBytes(folder) && !QByteArrayView(folderBytes).isValidUtf8();
  for (LocalAsset& file : files) {
    if (!hasNativeBytes(file.path)) continue;
    const QByteArray native = nativeBytesFromText(file.path);
    // The added slash keeps a sibling out: with the folder "/m/X", "/m/X/a.bin" matches but
    // "/m/X2/a.bin" does not.
    if (folderAliased && native.startsWith(folderBytes + '/')) {
      // Cut at the folder's length, the rest keeps its leading slash: "/m/X/a.bin" leaves
      // "/a.bin", which can be appended to the folder as it is.
      const QByteArray below = native.mid(folderBytes.size());
      // A rest that is not UTF-8 itself cannot be appended as text without losing bytes, so that
      // file falls through to a core path of its own.
      if (QByteArrayView(below).isValidUtf8()) {
        file.path = folder + QString::fromUtf8(below);
        continue;
      }
    }
    if (const std::optional<QString> path = corePathFromNative(native))
      file.path = *path;
    else
      reached = false;
  }
  return reached;
}

QString UploadJob::shownFolder() const {
  return hasNativeBytes(folder) ? printableText(folder) : printablePath(folder);
}

int UploadJob::fileCount() const {
  return static_cast<int>(files.size());
}

int UploadJob::filesDone() const {
  return static_cast<int>(
      std::count_if(files.begin(), files.end(), [](const LocalAsset& file) { return file.complete; }));
}

qint64 UploadJob::bytesTotal() const {
  qint64 total = 0;
  for (const LocalAsset& file : files) total += file.sizeBytes;
  return total;
}

// The first file not yet complete, or the last one when all are, so a finished job still has a
// file to show. The pointer leads into the job's list and must not be kept across a change to it;
// it is null only for an empty list.
const LocalAsset* UploadJob::currentFile() const {
  if (files.isEmpty()) return nullptr;
  for (const LocalAsset& file : files)
    if (!file.complete) return &file;
  return &files.last();
}

// Counts from 1 and stops at the number of files: with three files, one done gives 2, and three
// done give 3 rather than 4. It is derived from the count of finished files, so it matches the
// position of currentFile() when files finish in list order.
int UploadJob::currentFileNumber() const {
  const int count = fileCount();
  if (count == 0) return 0;
  const int done = filesDone();
  return done < count ? done + 1 : count;
}

double UploadJob::currentFileProgress() const {
  const LocalAsset* file = currentFile();
  if (file && file->sizeBytes > 0) {
    if (file->complete) return 1.0;
    // Clamped so that a count of sent bytes beyond the file's size cannot show more than 100%.
    return std::clamp(static_cast<double>(file->bytesSent) / static_cast<double>(file->sizeBytes), 0.0, 1.0);
  }
  // Reached with no files or with a current file of size zero, where a ratio would divide by zero.
  // An empty file therefore shows 0 until every file is complete, then 1.
  return !files.isEmpty() && filesDone() == fileCount() ? 1.0 : 0.0;
}

// While files are being checked, the bar follows the bytes checked, a count separate from the
// upload's own progress. It starts again from that other value once the phase changes. A total
// that is not known yet gives 0.
double UploadJob::stageProgress() const {
  if (phase == u"checking"_s) {
    if (checkTotalBytes <= 0) return 0.0;
    return std::clamp(static_cast<double>(checkedBytes) / static_cast<double>(checkTotalBytes), 0.0, 1.0);
  }
  return progress;
}

// The phase matters only while uploading; a paused or failed job shows its status whatever phase
// it stopped in. Without a default case, the compiler can warn when a new status has no label.
QString UploadJob::stageLabel() const {
  switch (status) {
    case JobStatusUi::submitted:
      return trText("vantrell::Models", "Upload complete");
    case JobStatusUi::uploading:
      if (phase == u"checking"_s) return trText("vantrell::Models", "Checking files");
      if (phase == u"verifying"_s) return trText("vantrell::Models", "Finalizing upload");
      if (phase == u"done"_s) return trText("vantrell::Models", "Upload complete");
      return trText("vantrell::Models", "Uploading");
    case JobStatusUi::queued:
      return trText("vantrell::Models", "Queued");
    case JobStatusUi::paused:
      return trText("vantrell::Models", "Paused");
    case JobStatusUi::failed:
      return trText("vantrell::Models", "Failed");
    case JobStatusUi::waiting:
      return trText("vantrell::Models", "Waiting for service");
  }
  return QString();
}

int UploadJob::secondsUntilRetry(const QDateTime& now) const {
  if (!retryAt) return 0;
  const qint64 ms = now.msecsTo(*retryAt);
  if (ms <= 0) return 0;
  // Rounds up, so the countdown shows 0 only once the moment has come: 1 ms left gives 1, 1000 ms
  // gives 1 and 1001 ms gives 2.
  return static_cast<int>((ms + 999) / 1000);
}

}  // namespace vantrell
