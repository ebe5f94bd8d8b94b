#pragma once

// Time left of each uploading job and of the whole queue, from rates smoothed
// over the progress the state reports. Follows the state's job notifications;
// pages read it when they redraw.

#include "upload/rate_estimator.h"

#include <QHash>
#include <QObject>
#include <QStringList>

#include <functional>
#include <optional>

namespace vantrell {

class AppState;

class TransferEstimates : public QObject {
  Q_OBJECT

 public:
  using Clock = RateEstimator::Clock;
  explicit TransferEstimates(
      AppState& state, QObject* parent = nullptr,
      std::function<Clock::time_point()> clock = [] { return Clock::now(); });

  // Seconds left of an uploading job, once its rate is stable.
  std::optional<qint64> jobSecondsLeft(const QString& jobId) const;
  // Seconds until every queued, running and waiting job is done at the rate the
  // running ones make together; none while nothing runs or a rate is unsettled.
  std::optional<qint64> queueSecondsLeft() const;

  // Reads the jobs' progress now (done on every job notification).
  void sample();

 Q_SIGNALS:
  // After a sample: the estimates may have moved.
  void updated();

 private:
  AppState& _state;
  std::function<Clock::time_point()> _clock;
  QHash<QString, RateEstimator> _jobs;  // uploading jobs only
};

}  // namespace vantrell
