// The upload scheduler: which queued jobs run (at most two, newest first), how
// each run's outcome becomes the job's status, and pause, resume and removal.
#include "state/app_state.h"
#include "state/app_state_internal.h"
#include "support/log_categories.h"

#include "upload/job_speed.h"
#include "upload/service_outage.h"
#include "upload/uploader.h"
#include "util/errors.h"

#include <QDebug>
#include <QTimer>

#include <algorithm>

namespace vantrell {

namespace {

constexpr std::chrono::milliseconds kProgressWriteInterval{1000};
constexpr std::chrono::milliseconds kRetryTick{1000};

// The text a failed run leaves on its job.
QString failureText(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const ApiException& error) {
    return error.message;
  } catch (const std::exception& error) {
    return errorText(error);
  } catch (...) {
  }
  return QStringLiteral("unknown error");
}

// Whether the failure is the client's own, closed while the run used it (not an
// answer of the service).
bool closedUnder(std::exception_ptr failure, const VantrellApi& client) {
  try {
    std::rethrow_exception(failure);
  } catch (const ApiException&) {
    return false;
  } catch (const std::exception&) {
    return client.isClosed();
  } catch (...) {
  }
  return false;
}

// What a resumed run starts from; progress counters are left out on purpose.
QString resumableShape(const UploadJob& job) {
  QString shape = jobStatusName(job.status) + u'|' + job.phase + u'|' +
                  (job.uploadId ? QString::number(*job.uploadId) : QString()) + u'|' +
                  QString::number(job.files.size());
  for (const LocalAsset& file : job.files) {
    shape += u'|' + (file.remoteId ? QString::number(*file.remoteId) : QString()) +
             (file.complete ? QStringLiteral("+") : QStringLiteral("-"));
  }
  return shape;
}

}  // namespace

void AppState::kickQueue() {
  if (!api || api->isClosed() || !signedIn || !runsQueue() || !_deps.startsUploads) return;
  if (versionStatus == VersionStatus::upgradeRequired || versionStatus == VersionStatus::unavailable ||
      versionStatus == VersionStatus::checking) {
    return;
  }
  const auto uploading = std::count_if(jobs.cbegin(), jobs.cend(),
                                       [](const auto& job) { return job->status == JobStatusUi::uploading; });
  const qsizetype busy = std::max<qsizetype>(uploading, _running.size());
  const qsizetype free = kQueueCapacity - busy;
  if (free <= 0) return;

  // Chosen first, started after: a start may run synchronously up to its first wait.
  JobList picked;
  for (const auto& job : jobs) {
    if (picked.size() >= free) break;
    if (job->status == JobStatusUi::queued && !_running.contains(job->id)) picked.append(job);
  }
  for (const auto& job : picked) (void)_start(job);
}

QCoro::Task<> AppState::_start(std::shared_ptr<UploadJob> job) {
  // Needs an open client, and one run per job.
  if (!api || api->isClosed() || _running.contains(job->id)) co_return;
  const std::shared_ptr<VantrellApi> client = api;
  const int sessionEpoch = _sessionEpoch;
  const QString id = job->id;
  const std::weak_ptr<int> alive = _schedulerAlive;
  _running.insert(id);

  // No upload from a version the service no longer allows.
  bool allowed = false;
  try {
    auto check = checkVersion();
    allowed = co_await std::move(check);
  } catch (const std::exception& error) {
    qCWarning(lcSession) << "Version check before an upload failed:" << error.what();
  }
  if (alive.expired()) co_return;

  // A run started under another session, service or queue does nothing.
  const bool stillOurs = allowed && api == client && _sessionEpoch == sessionEpoch && signedIn;
  const bool stillQueued = jobs.contains(job) && !job->pauseRequested && job->status == JobStatusUi::queued;
  if (!stillOurs || !stillQueued) {
    _running.remove(id);
    // The check could not reach the service: the job waits for it like a run
    // that could not, and its waits ask the service again.
    const bool sameSession = api == client && _sessionEpoch == sessionEpoch && signedIn;
    if (stillQueued && sameSession && versionStatus == VersionStatus::unavailable) {
      _waitForService(*job, false);
      notifyListeners();
    }
    co_return;
  }

  job->status = JobStatusUi::uploading;
  job->pauseRequested = false;
  job->error.reset();
  job->retryAt.reset();
  notifyListeners();

  // A run that moves data ends any series of waits: the next outage starts
  // again from the shortest wait.
  const qint64 bytesAtStart = job->bytesDone;
  const bool hadUpload = job->uploadId.has_value();
  // Progress reaches the state only while the scheduler lives.
  std::function<void()> onChange = [this, alive, job] {
    if (!alive.expired()) _uploadChanged(job);
  };
  bool stopped = false;
  std::exception_ptr failure;
  try {
    // A folder read back by its bytes may be reachable again (a drive plugged
    // back in); until it is, its text must not reach the files of a look-alike.
    if (!job->reopenNativePaths())
      throw ApiException(
          400, uiText("vantrell::AppStateQueue", "Session folder not found: %1").arg(job->shownFolder()),
          std::nullopt, ApiErrorKind::localRefusal);
    UploadTuning tuning;
    tuning.limiter = _limiter;
    auto run = runUpload(client, job, std::move(onChange), std::move(tuning));
    co_await std::move(run);
  } catch (const PauseRequested&) {
    stopped = true;
  } catch (...) {
    failure = std::current_exception();
  }
  // Speeds are those of data that moves; the run is over.
  resetSpeed(*job);
  const bool progressed = job->bytesDone > bytesAtStart || (!hadUpload && job->uploadId);
  if (stopped) {
    // A version check that could not reach the service stops running jobs too:
    // an outage, which the job waits out. Any other stop is a pause.
    if (job->status == JobStatusUi::uploading) {
      if (!alive.expired() && versionStatus == VersionStatus::unavailable && jobs.contains(job))
        _waitForService(*job, progressed);
      else
        job->status = JobStatusUi::paused;
    }
  } else if (failure) {
    if (closedUnder(failure, *client) && job->status == JobStatusUi::uploading) {
      // The session client went away under the run (shutdown, sign-out,
      // change of service): an interruption, not a failure of the upload. The
      // job waits in the queue and resumes with the next session.
      job->status = JobStatusUi::queued;
    } else if (isServiceUnreachable(failure)) {
      // A pause asked for meanwhile stays a pause.
      if (job->status == JobStatusUi::uploading && !alive.expired()) {
        job->error = failureText(failure);
        _waitForService(*job, progressed);
      }
    } else {
      job->status = JobStatusUi::failed;
      job->error = failureText(failure);
      qCWarning(lcUpload).noquote() << QStringLiteral("Job %1 failed: %2").arg(job->id, *job->error);
    }
  }
  if (job->status == JobStatusUi::submitted || job->status == JobStatusUi::failed) {
    job->retryDelay = std::chrono::seconds::zero();
    job->retryAt.reset();
  }
  if (alive.expired()) co_return;

  // The run is over: store the outcome.
  _running.remove(id);
  _persistedUploadShape.remove(id);
  notifyListeners();
  _persistInBackground();
  kickQueue();
}

void AppState::pauseJob(const QString& jobId) {
  const auto job = _find(jobId);
  if (!job) return;
  if (handsQueueOver()) {
    _handOver({jobRequest(QueueRequest::Action::pause, jobId, username)});
    return;
  }
  job->pauseRequested = true;
  if (job->status == JobStatusUi::uploading || job->status == JobStatusUi::waiting)
    job->status = JobStatusUi::paused;
  job->retryAt.reset();
  notifyListeners();
  _persistInBackground();
}

void AppState::resumeJob(const QString& jobId) {
  const auto job = _find(jobId);
  if (!job) return;
  if (job->files.isEmpty() && job->folder.isEmpty()) return;
  if (handsQueueOver()) {
    _handOver({jobRequest(QueueRequest::Action::resume, jobId, username)});
    return;
  }
  job->pauseRequested = false;
  job->error.reset();
  job->retryAt.reset();
  job->status = JobStatusUi::queued;
  notifyListeners();
  _persistInBackground();
  kickQueue();
}

void AppState::removeJob(const QString& jobId) {
  const auto job = _find(jobId);
  if (!job) return;
  if (job->status == JobStatusUi::uploading) return;
  if (handsQueueOver()) {
    _handOver({jobRequest(QueueRequest::Action::remove, jobId, username)});
    return;
  }
  // A routine still winding down stops at its next check.
  job->pauseRequested = true;
  jobs.removeIf([&jobId](const auto& candidate) { return candidate->id == jobId; });
  _running.remove(jobId);
  notifyListeners();
  _persistInBackground();
}

void AppState::retryWaitingJobs() {
  const QDateTime now = _deps.now();
  bool any = false;
  for (const auto& job : jobs) {
    if (job->status != JobStatusUi::waiting) continue;
    job->retryAt = now;
    any = true;
  }
  if (any) _retryDueJobs();
}

void AppState::_waitForService(UploadJob& job, bool progressed) {
  job.retryDelay = progressed ? kFirstRetryDelay : nextRetryDelay(job.retryDelay);
  job.retryAt = _deps.now().addSecs(job.retryDelay.count());
  qCWarning(lcUpload).noquote() << QStringLiteral("Job %1 waits %2 s for the service%3")
                                       .arg(job.id, QString::number(job.retryDelay.count()),
                                            job.error ? QStringLiteral(": ") + *job.error : QString());
  job.status = JobStatusUi::waiting;
  job.pauseRequested = false;
  if (!_retryTimer) {
    _retryTimer = new QTimer(this);
    _retryTimer->setInterval(kRetryTick);
    connect(_retryTimer, &QTimer::timeout, this, [this] { _retryDueJobs(); });
  }
  if (!_retryTimer->isActive()) _retryTimer->start();
}

void AppState::_retryDueJobs() {
  const QDateTime now = _deps.now();
  JobList waiting;
  JobList due;
  for (const auto& job : jobs) {
    if (job->status != JobStatusUi::waiting) continue;
    waiting.append(job);
    if (!job->retryAt || *job->retryAt <= now) due.append(job);
  }
  if (waiting.isEmpty()) {
    if (_retryTimer) _retryTimer->stop();
    return;
  }
  if (!signedIn || !api) {
    _cancelWaits(jobs);
    notifyListeners();
    return;
  }
  // A check in flight decides for them when it ends; until then, and before
  // the wait is over, only the seconds shown change.
  if (due.isEmpty() || versionStatus == VersionStatus::checking) {
    notifyListeners();
    return;
  }
  if (versionStatus == VersionStatus::unavailable || versionStatus == VersionStatus::unchecked) {
    // Nothing starts before the service answers a check; its answer starts
    // every waiting job, and without one they wait longer.
    for (const auto& job : due) _waitForService(*job, false);
    notifyListeners();
    (void)checkVersion(true);
    return;
  }
  for (const auto& job : due) {
    job->status = JobStatusUi::queued;
    job->retryAt.reset();
    job->error.reset();
  }
  notifyListeners();
  kickQueue();
}

void AppState::_cancelWaits(const JobList& list) {
  for (const auto& job : list) {
    if (job->status != JobStatusUi::waiting) continue;
    job->status = JobStatusUi::queued;
    job->retryAt.reset();
    job->retryDelay = std::chrono::seconds::zero();
  }
}

bool AppState::hasActiveTransfers() const {
  if (!_running.isEmpty()) return true;
  return std::any_of(jobs.cbegin(), jobs.cend(),
                     [](const auto& job) { return job->status == JobStatusUi::uploading; });
}

void AppState::_uploadChanged(const std::shared_ptr<UploadJob>& job) {
  notifyListeners();
  const QString shape = resumableShape(*job);
  const auto now = std::chrono::steady_clock::now();
  const bool resumableChanged = _persistedUploadShape.value(job->id) != shape;
  const bool due = !_lastProgressWrite || now - *_lastProgressWrite >= kProgressWriteInterval;
  if (resumableChanged || due) {
    _persistedUploadShape.insert(job->id, shape);
    _lastProgressWrite = now;
    _persistInBackground();
    return;
  }
  // Progress alone: one trailing write, so the last figures are stored too.
  if (!_progressWriteTimer) {
    _progressWriteTimer = new QTimer(this);
    _progressWriteTimer->setSingleShot(true);
    connect(_progressWriteTimer, &QTimer::timeout, this, [this] {
      _lastProgressWrite = std::chrono::steady_clock::now();
      _persistInBackground();
    });
  }
  if (_progressWriteTimer->isActive()) return;
  const auto wait = kProgressWriteInterval -
                    std::chrono::duration_cast<std::chrono::milliseconds>(now - *_lastProgressWrite);
  _progressWriteTimer->start(std::max(wait, std::chrono::milliseconds(0)));
}

QCoro::Task<> AppState::flush() {
  // A deferred progress write goes out now instead of after the exit.
  if (_progressWriteTimer && _progressWriteTimer->isActive()) {
    _progressWriteTimer->stop();
    _lastProgressWrite = std::chrono::steady_clock::now();
    _persistInBackground();
  }
  // Every write is chained behind the previous one: the tail covers them all.
  const SharedResult<> tail = _prefsWrite;
  try {
    co_await tail;
  } catch (const std::exception& error) {
    qCWarning(lcState) << "Preferences not written:" << error.what();
  }
}

void AppState::_persistInBackground() {
  auto write = _persistPrefs();
  (void)_awaitQuietly(std::move(write));
}

QCoro::Task<> AppState::_awaitQuietly(QCoro::Task<> write) {
  try {
    co_await std::move(write);
  } catch (const std::exception& error) {
    qCWarning(lcState) << "Preferences not written:" << error.what();
  }
}

}  // namespace vantrell
