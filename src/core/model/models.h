#pragma once

#include "util/json.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace vantrell {

class L10n;

// `waiting`: the last run could not reach the service; the job tries again by
// itself at `retryAt`. It is stored as "queued" (see UploadJob::toJson).
enum class JobStatusUi { queued, uploading, paused, failed, submitted, waiting };

// The member name ("queued", ...), used as the JSON form.
QString jobStatusName(JobStatusUi status);
// nullopt for any text that is not a member name.
std::optional<JobStatusUi> jobStatusFromName(const QString& name);

// A fresh key that lets the service recognise a repeated create request of one
// job (a random UUID).
QString newIdempotencyKey();
// Whether a key can travel in the Idempotency-Key header as is: 1 to 255 visible
// ASCII characters, without quotes or backslashes.
bool isUsableIdempotencyKey(const QString& key);

// One file of a session folder, with its role and its transfer state.
struct LocalAsset {
  QString path;
  QString role;
  QString filename;
  qint64 sizeBytes = 0;
  QString mime;
  std::optional<qint64> labelId;
  std::optional<qint64> remoteId;
  bool complete = false;
  qint64 bytesSent = 0;

  bool operator==(const LocalAsset&) const = default;

  Json toJson() const;
  // Throws FormatError when a required member is missing or has the wrong type.
  static LocalAsset fromJson(const Json& json);
};

// One queued upload of one capture session folder.
struct UploadJob {
  // Persisted.
  QString id;
  std::optional<qint64> uploadId;
  // Sent with every create request of this job, so that a create whose answer
  // was lost, retried or repeated after a restart names the same upload. Made
  // with the job and stored with it before the first attempt.
  QString idempotencyKey = newIdempotencyKey();
  bool validateAfterUpload = false;
  QString sessionId;
  std::optional<qint64> labelId;
  QString labelTitle;
  std::optional<QString> taskId;
  std::optional<QString> taskTitle;
  QString collectorName;
  QString serial;
  QString operatorName;
  // A core path (util/native_path.h): an alias when its name is not UTF-8,
  // never stored as such. Read back while such a folder cannot be opened, this
  // and the files' paths hold the text of their bytes until reopenNativePaths().
  QString folder;
  JobStatusUi status = JobStatusUi::queued;
  double progress = 0;
  qint64 bytesDone = 0;
  QString phase = QStringLiteral("uploading");
  QStringList missing;
  QStringList requiredRoles;
  std::optional<Json> dataFormat;  // always an object when present
  std::optional<QString> error;
  bool fromSd = false;
  QList<LocalAsset> files;

  // Transient: never persisted, reset whenever a job is created or read.
  qint64 checkedBytes = 0;
  qint64 checkTotalBytes = 0;
  QString checkingFile;
  bool pauseRequested = false;
  std::optional<QDateTime> speedSince;
  std::optional<QDateTime> lastTransferAt;
  qint64 speedBytes = 0;
  double currentSpeed = 0;
  double averageSpeed = 0;
  // While `waiting`: when the next try starts. The wait that led there is kept
  // across tries so that the next one is longer; zero when none was needed.
  std::optional<QDateTime> retryAt;
  std::chrono::seconds retryDelay{0};

  Json toJson() const;
  // Tolerant where the stored form allows it; throws FormatError otherwise.
  static UploadJob fromJson(const Json& json);

  // Turns the folder and file paths read back as the text of bytes that are not
  // UTF-8 into core paths. False while one of them still cannot be opened; those
  // keep their text, which must not be handed to file APIs.
  bool reopenNativePaths();
  // The folder as shown to people.
  QString shownFolder() const;

  int fileCount() const;
  int filesDone() const;
  qint64 bytesTotal() const;
  // nullptr when there are no files.
  const LocalAsset* currentFile() const;
  int currentFileNumber() const;
  double currentFileProgress() const;
  double stageProgress() const;
  QString stageLabel() const;
  // The window still passes its formatter; the language in force decides.
  // Whole seconds until retryAt (rounded up, never below 0); 0 without a wait.
  int secondsUntilRetry(const QDateTime& now) const;
};

}  // namespace vantrell
