// Actions over many jobs of the active queue at once (the queue's toolbar, its
// selection, the command line): one notification and one write per action.
#include "state/app_state.h"
#include "state/app_state_internal.h"

#include <QSet>

namespace vantrell {

namespace {

bool pausable(JobStatusUi status) {
  return status == JobStatusUi::queued || status == JobStatusUi::uploading || status == JobStatusUi::waiting;
}

// Hands every job named in `ids` to `act`, which changes it and says so; the
// number changed.
template <typename Act>
int changeJobs(const JobList& jobs, const QStringList& ids, Act act) {
  const QSet<QString> wanted(ids.cbegin(), ids.cend());
  int changed = 0;
  for (const auto& job : jobs)
    if (wanted.contains(job->id) && act(*job)) ++changed;
  return changed;
}

// One request per job named in `ids` that `applies` accepts, in the queue's order.
template <typename Applies>
QList<QueueRequest> requestsFor(const JobList& jobs, const QStringList& ids, QueueRequest::Action action,
                                const QString& username, Applies applies) {
  const QSet<QString> wanted(ids.cbegin(), ids.cend());
  QList<QueueRequest> requests;
  for (const auto& job : jobs)
    if (wanted.contains(job->id) && applies(std::as_const(*job)))
      requests.append(jobRequest(action, job->id, username));
  return requests;
}

bool requeueable(const UploadJob& job) {
  return !job.files.isEmpty() || !job.folder.isEmpty();
}

// Back in the queue; the upload id and the completed files stay, so the run
// resumes the upload.
bool requeue(UploadJob& job) {
  if (!requeueable(job)) return false;
  job.pauseRequested = false;
  job.error.reset();
  job.retryAt.reset();
  job.status = JobStatusUi::queued;
  return true;
}

}  // namespace

QStringList AppState::jobIds() const {
  QStringList ids;
  ids.reserve(jobs.size());
  for (const auto& job : jobs) ids.append(job->id);
  return ids;
}

int AppState::pauseJobs(const QStringList& ids) {
  if (handsQueueOver())
    return _handOver(requestsFor(jobs, ids, QueueRequest::Action::pause, username,
                                 [](const UploadJob& job) { return pausable(job.status); }));
  const int changed = changeJobs(jobs, ids, [](UploadJob& job) {
    if (!pausable(job.status)) return false;
    // As pauseJob: a running part stops at its next cancellation check.
    job.pauseRequested = true;
    job.status = JobStatusUi::paused;
    job.retryAt.reset();
    return true;
  });
  if (changed == 0) return 0;
  notifyListeners();
  _persistInBackground();
  return changed;
}

int AppState::resumeJobs(const QStringList& ids) {
  if (handsQueueOver())
    return _handOver(requestsFor(jobs, ids, QueueRequest::Action::resume, username, [](const UploadJob& job) {
      return job.status == JobStatusUi::paused && requeueable(job);
    }));
  const int changed =
      changeJobs(jobs, ids, [](UploadJob& job) { return job.status == JobStatusUi::paused && requeue(job); });
  if (changed == 0) return 0;
  notifyListeners();
  _persistInBackground();
  kickQueue();
  return changed;
}

int AppState::retryJobs(const QStringList& ids) {
  if (handsQueueOver())
    return _handOver(requestsFor(jobs, ids, QueueRequest::Action::retry, username, [](const UploadJob& job) {
      return job.status == JobStatusUi::failed && requeueable(job);
    }));
  const int changed = changeJobs(jobs, ids, [](UploadJob& job) {
    if (job.status != JobStatusUi::failed || !requeue(job)) return false;
    job.retryDelay = std::chrono::seconds::zero();
    return true;
  });
  if (changed == 0) return 0;
  notifyListeners();
  _persistInBackground();
  kickQueue();
  return changed;
}

int AppState::removeJobs(const QStringList& ids) {
  if (handsQueueOver())
    return _handOver(requestsFor(jobs, ids, QueueRequest::Action::remove, username,
                                 [](const UploadJob&) { return true; }));
  const int changed = changeJobs(jobs, ids, [](UploadJob& job) {
    // A routine still running stops at its next check; its id stays among the
    // running until it has, so no third job starts meanwhile.
    job.pauseRequested = true;
    if (job.status == JobStatusUi::uploading || job.status == JobStatusUi::waiting)
      job.status = JobStatusUi::paused;
    return true;
  });
  if (changed == 0) return 0;
  const QSet<QString> wanted(ids.cbegin(), ids.cend());
  jobs.removeIf([&wanted](const auto& job) { return wanted.contains(job->id); });
  notifyListeners();
  _persistInBackground();
  return changed;
}

}  // namespace vantrell
