#pragma once

// Time left of a transfer from a smoothed rate. Samples are (bytes done so far,
// when); the rate is an exponential average over a few seconds, so one slow or
// fast part moves it little. An estimate is given only once it is stable: the
// transfer has run for a while and the smoothed rate has settled, so the user
// never sees a figure jump from seconds to hours.

#include <QString>
#include <QtGlobal>

#include <chrono>
#include <optional>

namespace vantrell {

class RateEstimator {
 public:
  using Clock = std::chrono::steady_clock;
  // Samples closer together than this are merged (many small parts in a row).
  static constexpr std::chrono::milliseconds kMinStep{250};
  // How long a transfer runs before any estimate.
  static constexpr std::chrono::seconds kWarmUp{3};
  // The smoothing's time constant.
  static constexpr double kTau = 5.0;

  void add(qint64 bytesDone, Clock::time_point at);
  // Starts over (a pause, another run).
  void reset();

  // Bytes per second; 0 until known.
  double rate() const { return _rate; }
  bool stable() const;
  // Seconds for `remainingBytes` at the smoothed rate, once stable.
  std::optional<qint64> secondsLeft(qint64 remainingBytes) const;

 private:
  std::optional<Clock::time_point> _first;
  std::optional<Clock::time_point> _last;
  qint64 _lastBytes = 0;
  double _rate = 0;
  // How much the smoothed rate moved at the last samples (relative).
  double _drift = 1;
};

// "about 3 min left" and the like, in the program's language (Qt translation,
// context "vantrell::TimeLeft"): rounded to what a user plans with.
QString timeLeftText(qint64 seconds);

}  // namespace vantrell
