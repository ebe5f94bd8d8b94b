/*
 * Turns a running byte counter into a smoothed rate, and the rate into seconds and a text. add()
 * does the work and records how far each sample moved the rate; secondsLeft() answers only when
 * stable() accepts that record.
 */
#include "upload/rate_estimator.h"

#include <QCoreApplication>

#include <cmath>

namespace vantrell {

void RateEstimator::reset() {
  *this = RateEstimator();
}

void RateEstimator::add(qint64 bytesDone, Clock::time_point at) {
  if (!_first || bytesDone < _lastBytes) {
    // First sample, or the counter went back (a file counted again): start over.
    reset();
    _first = at;
    _last = at;
    _lastBytes = bytesDone;
    return;
  }
  const double dt = std::chrono::duration<double>(at - *_last).count();
  // Returns without touching _last or _lastBytes, so the skipped bytes and time are part of the
  // next accepted sample.
  if (dt * 1000 < static_cast<double>(kMinStep.count())) return;
  const double instant = static_cast<double>(bytesDone - _lastBytes) / dt;
  const double previous = _rate;
  if (_rate <= 0) {
    _rate = instant;
  } else {
    // Exponential smoothing weighted by the time the sample covers.
    const double weight = 1.0 - std::exp(-dt / kTau);
    // A sample covering 5 s weighs about 0.63, so a rate of 100 with an instant 200 becomes about
    // 163; one covering 0.25 s weighs only about 0.05.
    _rate += (instant - _rate) * weight;
  }
  // The first rate has nothing to compare with and counts as fully unsettled.
  _drift = previous > 0 ? std::abs(_rate - previous) / previous : 1;
  _last = at;
  _lastBytes = bytesDone;
}

bool RateEstimator::stable() const {
  if (!_first || !_last || _rate <= 0) return false;
  // Measured up to the last accepted sample, so time without samples does not warm it up.
  if (*_last - *_first < kWarmUp) return false;
  return _drift < 0.15;
}

std::optional<qint64> RateEstimator::secondsLeft(qint64 remainingBytes) const {
  if (!stable()) return std::nullopt;
  if (remainingBytes <= 0) return 0;
  return static_cast<qint64>(std::ceil(static_cast<double>(remainingBytes) / _rate));
}

QString timeLeftText(qint64 seconds) {
  const char* context = "vantrell::TimeLeft";
  if (seconds < 60) return QCoreApplication::translate(context, "less than a minute left");
  // Rounds to the nearest minute: 89 s give 1, 90 s give 2.
  const qint64 minutes = (seconds + 30) / 60;
  if (minutes < 60) return QCoreApplication::translate(context, "about %n min left", nullptr, int(minutes));
  const qint64 hours = minutes / 60;
  const qint64 rest = minutes % 60;
  // 124 min read as 2 h and 125 as 2 h 5 min; from 10 h on the minutes only round, so 10 h 35 min
  // become 11 h.
  if (hours >= 10 || rest < 5)
    return QCoreApplication::translate(context, "about %n h left", nullptr,
                                       int(hours + (rest >= 30 ? 1 : 0)));
  return QCoreApplication::translate(context, "about %1 h %2 min left").arg(hours).arg(rest);
}

}  // namespace vantrell
