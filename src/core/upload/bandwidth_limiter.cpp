/*
 * Token bucket that refills lazily: no timer runs, refill() credits the time that passed since the
 * last reading whenever a capped call needs the balance. take() spends whole bytes, and
 * retryAfter() turns the shortfall to one slice into a wait. Without a cap both return before they
 * touch the bucket.
 */
#include "upload/bandwidth_limiter.h"

#include <algorithm>
#include <cmath>

namespace vantrell {

namespace {
constexpr qint64 kMinSlice = 16 * 1024;
}

BandwidthLimiter::BandwidthLimiter(std::function<Clock::time_point()> clock)
    : _clock(std::move(clock)), _last(_clock()) {}

void BandwidthLimiter::setRate(qint64 bytesPerSecond) {
  refill();
  const qint64 rate = std::max<qint64>(0, bytesPerSecond);
  if (rate == _rate) return;
  // A new cap starts from an empty bucket: what was saved up under the old
  // rate (or without one) must not come out as a burst.
  _rate = rate;
  _tokens = 0;
  _last = _clock();
}

void BandwidthLimiter::refill() {
  const Clock::time_point now = _clock();
  if (_rate > 0 && now > _last) {
    const double seconds = std::chrono::duration<double>(now - _last).count();
    _tokens = std::min(capacity(), _tokens + seconds * static_cast<double>(_rate));
  }
  // Moves on even without a cap, but never backwards, so no stretch of time is credited twice.
  _last = std::max(now, _last);
}

double BandwidthLimiter::capacity() const {
  // At 1,000,000 bytes/s this gives 200,000; at 50,000 a fifth is only 10,000, so the 16,384 of
  // one slice apply.
  return std::max(static_cast<double>(_rate) / 5.0, static_cast<double>(slice()));
}

qint64 BandwidthLimiter::slice() const {
  return std::max(kMinSlice, _rate / 50);
}

qint64 BandwidthLimiter::take(qint64 wanted) {
  if (wanted <= 0) return 0;
  if (_rate <= 0) return wanted;
  refill();
  // Rounding down leaves the fraction in the bucket and keeps _tokens from going negative.
  const qint64 granted = std::min<qint64>(wanted, static_cast<qint64>(std::floor(_tokens)));
  if (granted <= 0) return 0;
  _tokens -= static_cast<double>(granted);
  return granted;
}

std::chrono::milliseconds BandwidthLimiter::retryAfter() {
  if (_rate <= 0) return std::chrono::milliseconds(0);
  refill();
  const double missing = std::max(0.0, static_cast<double>(slice()) - _tokens);
  const auto ms = static_cast<qint64>(std::ceil(missing * 1000.0 / static_cast<double>(_rate)));
  return std::clamp(std::chrono::milliseconds(ms), std::chrono::milliseconds(1), kMaxWait);
}

}  // namespace vantrell
