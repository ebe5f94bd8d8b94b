#pragma once

// The resumable upload of one job: re-check the folder, optionally hash every
// file, create or refresh the remote upload, send each missing part (presigned
// PUT + acknowledgement, or a PUT through the service), complete every file and
// commit. Progress is written into the job and announced through onChange.

#include "model/models.h"
#include "service/api.h"
#include "upload/bandwidth_limiter.h"
#include "upload/pause_requested.h"
#include "upload/remote_records.h"

#include <qcoro/qcorotask.h>
#include <QDateTime>

#include <chrono>
#include <functional>
#include <memory>

namespace vantrell {

// Knobs with production defaults; tests shrink them. Not an aggregate on purpose
// (GCC 12 and aggregate temporaries passed to coroutines).
struct UploadTuning {
  UploadTuning() {}

  qint64 hashChunkBytes = 4 * 1024 * 1024;
  // At most one onChange per interval while a file is hashed.
  std::chrono::milliseconds hashReportInterval{200};
  std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
  // The cap shared by every running upload; none without one.
  std::shared_ptr<BandwidthLimiter> limiter;
};

// Runs the upload of `job` to its commit. Completes when the job is submitted;
// raises PauseRequested when the job was paused or stopped, ApiException for
// service failures and local refusals (status 400), FileReadError and others
// for local problems. Everything resumable stays in the job.
QCoro::Task<> runUpload(std::shared_ptr<VantrellApi> client, std::shared_ptr<UploadJob> job,
                        std::function<void()> onChange);
QCoro::Task<> runUpload(std::shared_ptr<VantrellApi> client, std::shared_ptr<UploadJob> job,
                        std::function<void()> onChange, UploadTuning tuning);

// Raises PauseRequested when the job asked to stop or is paused or failed.
void _throwIfPaused(const UploadJob& job);

// Copies id and completeness of every remote record that matches a local asset.
QCoro::Task<> _refreshRemote(std::shared_ptr<VantrellApi> client, std::shared_ptr<UploadJob> job);

// Counts `count` sent bytes of asset `index` towards its file, the job, the
// progress and the speed, then calls onChange.
void _noteBytes(UploadJob& job, qsizetype index, qint64 count, const std::function<void()>& onChange,
                const QDateTime& now = QDateTime::currentDateTime());

}  // namespace vantrell
