/*
 * Estimates the seconds left for one upload and for the whole queue. Job signals from AppState
 * trigger sample(), which feeds the byte count of each uploading job to its own RateEstimator; the
 * two queries combine those rates with the state's current byte counts.
 */
#include "state/transfer_estimates.h"

#include "state/app_state.h"

#include <algorithm>
#include <cmath>

namespace vantrell {

TransferEstimates::TransferEstimates(AppState& state, QObject* parent,
                                     std::function<Clock::time_point()> clock)
    : QObject(parent), _state(state), _clock(std::move(clock)) {
  connect(&state, &AppState::jobsUpdated, this, [this] { sample(); });
  connect(&state, &AppState::jobsRemoved, this, [this] { sample(); });
  connect(&state, &AppState::jobsInserted, this, [this] { sample(); });
}

void TransferEstimates::sample() {
  const Clock::time_point now = _clock();
  // Built anew each time, so jobs that were removed or no longer upload lose their estimator.
  QHash<QString, RateEstimator> next;
  for (const auto& job : _state.fields().jobs) {
    if (job->status != JobStatusUi::uploading) continue;
    // A job that stopped and runs again starts its rate over.
    RateEstimator estimator = _jobs.value(job->id);
    estimator.add(job->bytesDone, now);
    next.insert(job->id, estimator);
  }
  _jobs = std::move(next);
  Q_EMIT updated();
}

std::optional<qint64> TransferEstimates::jobSecondsLeft(const QString& jobId) const {
  const auto found = _jobs.constFind(jobId);
  if (found == _jobs.cend()) return std::nullopt;
  const auto job = _state.job(jobId);
  if (!job) return std::nullopt;
  return found->secondsLeft(job->bytesTotal() - job->bytesDone);
}

std::optional<qint64> TransferEstimates::queueSecondsLeft() const {
  if (_jobs.isEmpty()) return std::nullopt;
  double rate = 0;
  for (const RateEstimator& estimator : _jobs) {
    // One unsettled rate withholds the whole estimate, so it can vanish briefly when another
    // upload starts.
    if (!estimator.stable()) return std::nullopt;
    rate += estimator.rate();
  }
  // Queued and waiting jobs count as work for the current combined rate; paused ones do not.
  qint64 remaining = 0;
  for (const auto& job : _state.fields().jobs) {
    if (job->status != JobStatusUi::uploading && job->status != JobStatusUi::queued &&
        job->status != JobStatusUi::waiting)
      continue;
    remaining += std::max<qint64>(0, job->bytesTotal() - job->bytesDone);
  }
  // Guards the division below. With uploads at 300 and 200 bytes per second and 1201 bytes
  // remaining, 2.402 is rounded up to 3 seconds.
  if (rate <= 0) return std::nullopt;
  return static_cast<qint64>(std::ceil(static_cast<double>(remaining) / rate));
}

}  // namespace vantrell
