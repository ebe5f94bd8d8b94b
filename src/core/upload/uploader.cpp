#include "upload/uploader.h"

#include "capture/scan.h"
#include "upload/job_speed.h"
#include "upload/part_sender.h"
#include "upload/worker_file.h"
#include "util/ui_text.h"

#include <QElapsedTimer>
#include <QHash>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace vantrell {

namespace {

void updateProgress(UploadJob& job) {
  const qint64 total = job.bytesTotal();
  job.progress =
      total > 0 ? std::clamp(static_cast<double>(job.bytesDone) / static_cast<double>(total), 0.0, 1.0) : 0.0;
}

// One run of the protocol for one job. Assets are always reached through their
// index: the job's file list may be copied (and so detached) while we wait.
class UploadRun {
 public:
  UploadRun(std::shared_ptr<VantrellApi> client, std::shared_ptr<UploadJob> job,
            std::function<void()> onChange, UploadTuning tuning)
      : _client(std::move(client)),
        _job(std::move(job)),
        _onChange(std::move(onChange)),
        _tuning(std::move(tuning)),
        _parts(_client, _job, _tuning.limiter) {}

  QCoro::Task<> run();

 private:
  UploadJob& job() { return *_job; }
  LocalAsset& asset(qsizetype index) { return _job->files[index]; }
  void changed() {
    if (_onChange) _onChange();
  }
  void noteBytes(qsizetype index, qint64 count) { _noteBytes(job(), index, count, _onChange, _tuning.now()); }

  std::optional<qint64> checkFolder();
  QCoro::Task<> hashFiles();
  QCoro::Task<> createRemote(std::optional<qint64> scannedDuration);
  QCoro::Task<> sendFile(qsizetype index);
  QCoro::Task<> finishFile(qsizetype index);

  std::shared_ptr<VantrellApi> _client;
  std::shared_ptr<UploadJob> _job;
  std::function<void()> _onChange;
  UploadTuning _tuning;
  PartSender _parts;
  // Memory for parts, reused: the network layer lets go of the part just sent
  // a little after its request ended, so the other buffer is the free one then.
  QByteArray* partBuffer() {
    for (QByteArray& buffer : _partBuffers)
      if (buffer.isDetached()) return &buffer;
    _nextBuffer ^= 1;
    return &_partBuffers[_nextBuffer];
  }

  QHash<QString, QString> _digests;  // file name -> SHA-256 of this run
  QByteArray _partBuffers[2];
  int _nextBuffer = 0;
};

QCoro::Task<> UploadRun::run() {
  // The folder is scanned and checked for completeness before any request.
  const std::optional<qint64> scannedDuration = checkFolder();

  // A job that already has an upload learns what the service holds of it.
  if (job().uploadId) {
    auto refresh = _refreshRemote(_client, _job);
    co_await std::move(refresh);
  }

  // Digests are needed only when the service validates after the upload.
  if (job().validateAfterUpload) {
    auto hashing = hashFiles();
    co_await std::move(hashing);
  }

  job().phase = u"uploading"_s;
  changed();

  // The upload is created once; later runs reuse it.
  if (!job().uploadId) {
    auto create = createRemote(scannedDuration);
    co_await std::move(create);
  }

  // Progress starts from the files that are already complete.
  job().bytesDone = 0;
  for (const LocalAsset& file : job().files)
    if (file.complete) job().bytesDone += file.sizeBytes;
  updateProgress(job());
  resetSpeed(job());
  changed();

  // One file at a time, in order.
  for (qsizetype index = 0; index < job().files.size(); ++index) {
    auto send = sendFile(index);
    co_await std::move(send);
  }

  // Every file is in: hand the upload over.
  auto commit = _client->commit(*job().uploadId, job().validateAfterUpload);
  co_await std::move(commit);
  job().phase = u"done"_s;
  job().status = JobStatusUi::submitted;
  job().progress = 1;
  job().error.reset();
  changed();
}

// Re-scans the folder when the job holds no files yet and checks it is complete;
// returns the duration hint of the first scan when one was made.
std::optional<qint64> UploadRun::checkFolder() {
  std::optional<qint64> scannedDuration;
  if (job().files.isEmpty() && !job().folder.isEmpty()) {
    const FolderScan scan = scanSessionFolder(job().folder, job().dataFormat);
    job().files = scan.assets;
    scannedDuration = scan.durationSeconds;
  }
  if (job().files.isEmpty()) throw ApiException(400, u"no files"_s, std::nullopt, ApiErrorKind::localRefusal);

  const FolderScan now = scanSessionFolder(job().folder, job().dataFormat);
  QStringList problems;
  if (job().dataFormat) {
    problems = templateProblems(now.assets, *job().dataFormat);
  } else {
    const std::optional<QStringList> required =
        job().requiredRoles.isEmpty() ? std::nullopt : std::optional<QStringList>(job().requiredRoles);
    problems = now.missingFor(required, std::nullopt);
  }
  if (!problems.isEmpty())
    throw ApiException(
        400, uiText("vantrell::Uploader", "Incomplete files, missing: %1").arg(problems.join(u", "_s)),
        std::nullopt, ApiErrorKind::localRefusal);
  return scannedDuration;
}

QCoro::Task<> UploadRun::hashFiles() {
  job().phase = u"checking"_s;
  job().checkedBytes = 0;
  job().checkTotalBytes = 0;
  for (const LocalAsset& file : job().files)
    if (!file.complete) job().checkTotalBytes += file.sizeBytes;
  changed();

  for (qsizetype index = 0; index < job().files.size(); ++index) {
    if (asset(index).complete) continue;
    _throwIfPaused(job());
    const QString filename = asset(index).filename;
    job().checkingFile = filename;
    WorkerFile file(asset(index).path, filename, asset(index).sizeBytes);
    QElapsedTimer sinceReport;
    sinceReport.start();
    for (;;) {
      // Leaving here drops the file: the stream ends with the run.
      _throwIfPaused(job());
      auto chunk = file.hashNext(_tuning.hashChunkBytes);
      const qint64 length = co_await std::move(chunk);
      if (length == 0) break;
      job().checkedBytes += length;
      if (sinceReport.elapsed() >= _tuning.hashReportInterval.count()) {
        changed();
        sinceReport.restart();
      }
    }
    _digests.insert(filename, file.hexDigest());
    changed();
  }
}

QCoro::Task<> UploadRun::createRemote(std::optional<qint64> scannedDuration) {
  if (!job().labelId) {
    throw ApiException(400,
                       uiText("vantrell::Uploader",
                              "Choose a level 2 or level 3 label and add the job again; uploads already "
                              "created resume where they stopped"),
                       std::nullopt, ApiErrorKind::localRefusal);
  }
  Json body = Json::object();
  body["session_id"] = ustr(job().sessionId);
  body["label_id"] = *job().labelId;
  if (job().dataFormat) {
    const auto templateId = job().dataFormat->find("template_id");
    if (templateId != job().dataFormat->end() && !templateId->is_null())
      body["format_template_id"] = *templateId;
  }
  body["title"] = ustr(job().sessionId);
  body["serial_number"] = ustr(job().serial);
  std::optional<qint64> duration = scannedDuration;
  if (!duration) duration = metaHintsFromFolder(job().folder).durationSeconds;
  body["duration_sec"] = duration.value_or(0);
  Json files = Json::array();
  for (const LocalAsset& file : job().files) {
    Json entry = Json::object();
    entry["role"] = ustr(file.role);
    entry["filename"] = ustr(file.filename);
    entry["size_bytes"] = file.sizeBytes;
    entry["sha256"] = ustr(_digests.value(file.filename));
    entry["mime"] = ustr(file.mime);
    files.push_back(std::move(entry));
  }
  body["files"] = std::move(files);

  // Every attempt of this job names the same upload: retries of a create whose
  // answer was lost, and runs after a restart. A job that somehow lost its key
  // gets one here, announced before it is sent.
  if (!isUsableIdempotencyKey(job().idempotencyKey)) {
    job().idempotencyKey = newIdempotencyKey();
    changed();
  }
  const QString key = job().idempotencyKey;
  auto create = _client->createUpload(std::move(body), key);
  const Json answer = co_await std::move(create);
  // The id is kept before the file records are read: a run that fails on them
  // resumes this upload instead of creating another.
  job().uploadId = createdUploadId(answer);
  const QList<RemoteFileRecord> records = remoteFileRecords(answer);
  for (qsizetype index = 0; index < job().files.size(); ++index) {
    const RemoteFileRecord* record = _matchFile(records, asset(index).filename);
    asset(index).remoteId = record ? record->id : std::nullopt;
    asset(index).complete = record && record->complete;
  }
  changed();
}

QCoro::Task<> UploadRun::sendFile(qsizetype index) {
  // A complete file counts whole; any other needs its remote id.
  if (asset(index).complete) {
    asset(index).bytesSent = asset(index).sizeBytes;
    co_return;
  }
  if (!asset(index).remoteId)
    throw ApiException(400, u"missing remote file id for "_s + asset(index).filename, std::nullopt,
                       ApiErrorKind::invalidAnswer);
  _throwIfPaused(job());

  // Counted again from zero: the service says which parts it holds.
  asset(index).bytesSent = 0;
  changed();
  job().phase = u"uploading"_s;
  const qint64 uploadId = *job().uploadId;
  const qint64 fileId = *asset(index).remoteId;
  auto initCall = _client->initFile(uploadId, fileId);
  const InitAnswer init = InitAnswer::fromJson(co_await std::move(initCall));

  // The service already has the whole file (or is assembling it).
  if (init.complete || init.finalizing) {
    auto finish = finishFile(index);
    co_await std::move(finish);
    noteBytes(index, asset(index).sizeBytes);
    co_return;
  }

  // Parts the service holds with the same size are skipped unread.
  {
    const QString path = asset(index).path;
    const QString filename = asset(index).filename;
    const qint64 size = asset(index).sizeBytes;
    WorkerFile file(path, filename, size);
    qint64 offset = 0;
    qint64 part = 0;
    for (;;) {
      _throwIfPaused(job());
      const qint64 length = std::min(init.partSize, size - offset);
      if (length <= 0) break;
      ++part;
      if (init.parts.value(part, -1) == length) {
        asset(index).bytesSent += length;
        job().bytesDone += length;
        updateProgress(job());
        changed();
      } else {
        auto read = file.read(offset, length, partBuffer());
        QByteArray bytes = co_await std::move(read);
        auto send = _parts.send(fileId, part, std::move(bytes));
        co_await std::move(send);
        noteBytes(index, length);
      }
      offset += length;
    }
  }

  // All parts are there: complete the file.
  auto finish = finishFile(index);
  co_await std::move(finish);
  asset(index).bytesSent = asset(index).sizeBytes;
  changed();
}

// Completes the file on the service (with its digest when this run made one).
QCoro::Task<> UploadRun::finishFile(qsizetype index) {
  job().phase = u"verifying"_s;
  changed();
  const QString filename = asset(index).filename;
  std::optional<QString> digest;
  if (_digests.contains(filename)) digest = _digests.value(filename);
  auto complete = _client->completeFile(*job().uploadId, *asset(index).remoteId, std::move(digest));
  co_await std::move(complete);
  asset(index).complete = true;
}

}  // namespace

void _throwIfPaused(const UploadJob& job) {
  if (job.pauseRequested || job.status == JobStatusUi::paused || job.status == JobStatusUi::failed) {
    throw PauseRequested();
  }
}

QCoro::Task<> _refreshRemote(std::shared_ptr<VantrellApi> client, std::shared_ptr<UploadJob> job) {
  auto detail = client->session(*job->uploadId);
  const Json answer = co_await std::move(detail);
  const QList<RemoteFileRecord> records = remoteFileRecords(answer);
  for (qsizetype index = 0; index < job->files.size(); ++index) {
    if (const RemoteFileRecord* record = _matchFile(records, job->files[index].filename)) {
      job->files[index].remoteId = record->id;
      job->files[index].complete = record->complete;
    }
  }
}

void _noteBytes(UploadJob& job, qsizetype index, qint64 count, const std::function<void()>& onChange,
                const QDateTime& now) {
  job.files[index].bytesSent += count;
  job.bytesDone += count;
  updateProgress(job);
  markTransferred(job, count, now);
  if (onChange) onChange();
}

QCoro::Task<> runUpload(std::shared_ptr<VantrellApi> client, std::shared_ptr<UploadJob> job,
                        std::function<void()> onChange) {
  UploadTuning tuning;
  auto run = runUpload(std::move(client), std::move(job), std::move(onChange), std::move(tuning));
  co_await std::move(run);
}

QCoro::Task<> runUpload(std::shared_ptr<VantrellApi> client, std::shared_ptr<UploadJob> job,
                        std::function<void()> onChange, UploadTuning tuning) {
  UploadRun upload(std::move(client), std::move(job), std::move(onChange), std::move(tuning));
  auto run = upload.run();
  co_await std::move(run);
}

}  // namespace vantrell
