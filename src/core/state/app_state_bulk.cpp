// Actions over many jobs of the active queue at once (the queue's toolbar, its
// selection, the command line): one notification and one write per action.
#include "state/app_state.h"

#include <QSet>

namespace vantrell {

namespace {

bool pausable(JobStatusUi status) {
  return status == JobStatusUi::queued || status == JobStatusUi::uploading || status == JobStatusUi::waiting;
}

}  // namespace

QStringList AppState::jobIds() const {
  QStringList ids;
  ids.reserve(jobs.size());
  for (const auto& job : jobs) ids.append(job->id);
  return ids;
}

int AppState::pauseJobs(const QStringList& ids) {
  const QSet<QString> wanted(ids.cbegin(), ids.cend());
  int changed = 0;
  for (const auto& job : jobs) {
    if (!wanted.contains(job->id) || !pausable(job->status)) continue;
    // As pauseJob: a running part stops at its next cancellation check.
    job->pauseRequested = true;
    job->status = JobStatusUi::paused;
    job->retryAt.reset();
    ++changed;
  }
  if (changed == 0) return 0;
  notifyListeners();
  _persistInBackground();
  return changed;
}

int AppState::resumeJobs(const QStringList& ids) {
  const QSet<QString> wanted(ids.cbegin(), ids.cend());
  int changed = 0;
  for (const auto& job : jobs) {
    if (!wanted.contains(job->id) || job->status != JobStatusUi::paused) continue;
    if (job->files.isEmpty() && job->folder.isEmpty()) continue;
    job->pauseRequested = false;
    job->error.reset();
    job->retryAt.reset();
    job->status = JobStatusUi::queued;
    ++changed;
  }
  if (changed == 0) return 0;
  notifyListeners();
  _persistInBackground();
  kickQueue();
  return changed;
}

int AppState::retryJobs(const QStringList& ids) {
  const QSet<QString> wanted(ids.cbegin(), ids.cend());
  int changed = 0;
  for (const auto& job : jobs) {
    if (!wanted.contains(job->id) || job->status != JobStatusUi::failed) continue;
    if (job->files.isEmpty() && job->folder.isEmpty()) continue;
    // The upload id and the completed files stay: the run resumes the upload.
    job->pauseRequested = false;
    job->error.reset();
    job->retryAt.reset();
    job->retryDelay = std::chrono::seconds::zero();
    job->status = JobStatusUi::queued;
    ++changed;
  }
  if (changed == 0) return 0;
  notifyListeners();
  _persistInBackground();
  kickQueue();
  return changed;
}

int AppState::removeJobs(const QStringList& ids) {
  const QSet<QString> wanted(ids.cbegin(), ids.cend());
  int changed = 0;
  for (const auto& job : jobs) {
    if (!wanted.contains(job->id)) continue;
    // A routine still running stops at its next check; its id stays among the
    // running until it has, so no third job starts meanwhile.
    job->pauseRequested = true;
    if (job->status == JobStatusUi::uploading || job->status == JobStatusUi::waiting)
      job->status = JobStatusUi::paused;
    ++changed;
  }
  if (changed == 0) return 0;
  jobs.removeIf([&wanted](const auto& job) { return wanted.contains(job->id); });
  notifyListeners();
  _persistInBackground();
  return changed;
}

}  // namespace vantrell
