#pragma once

// One token bucket for the bytes of part bodies of every running upload, so that
// a cap holds for the program as a whole. Writers ask for a slice, send what they
// are granted and come back after retryAfter() when granted nothing. The rate
// may change at any time; a writer sees the new rate at its next request, and no
// wait is longer than kMaxWait, so a change takes effect well within a second.
// Used on the thread that sends (the main thread).

#include <QtGlobal>

#include <chrono>
#include <functional>

namespace vantrell {

class BandwidthLimiter {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kMaxWait{100};

  explicit BandwidthLimiter(std::function<Clock::time_point()> clock = [] { return Clock::now(); });

  // Bytes per second; 0 (or less) removes the cap.
  void setRate(qint64 bytesPerSecond);
  qint64 rate() const { return _rate; }
  bool limited() const { return _rate > 0; }

  // Takes up to `wanted` bytes from the bucket and returns how many may be sent
  // now: all of them without a cap, possibly 0 with one.
  qint64 take(qint64 wanted);
  // How long a writer granted nothing waits before it asks again.
  std::chrono::milliseconds retryAfter();
  // What a writer asks for at once under the cap: about 20 ms of traffic, so
  // that sends stay smooth and no writer holds the bucket for long.
  qint64 slice() const;

 private:
  void refill();
  // The most the bucket holds: a short burst (200 ms of traffic, so that the
  // gaps between parts of one upload can go to another), never less than one
  // slice.
  double capacity() const;

  std::function<Clock::time_point()> _clock;
  qint64 _rate = 0;
  double _tokens = 0;
  Clock::time_point _last;
};

}  // namespace vantrell
