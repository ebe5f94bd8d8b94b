#include "upload/rate_estimator.h"

#include <gtest/gtest.h>

using namespace vantrell;
using namespace std::chrono_literals;

namespace {
constexpr qint64 kMiB = 1024 * 1024;
}

TEST(RateEstimator, HiddenUntilStableThenFollowsTheSmoothedRate) {
  RateEstimator estimator;
  RateEstimator::Clock::time_point t{};
  qint64 done = 0;
  estimator.add(done, t);
  EXPECT_FALSE(estimator.secondsLeft(100 * kMiB));
  // A fast first burst (a buffer filling), then a steady 4 MiB/s in 32 MiB parts
  // every 8 s: hidden during the warm-up and while the rate still settles.
  t += 500ms;
  done += 32 * kMiB;
  estimator.add(done, t);
  EXPECT_FALSE(estimator.secondsLeft(100 * kMiB));
  std::optional<qint64> last;
  for (int part = 0; part < 40; ++part) {
    t += 8s;
    done += 32 * kMiB;
    estimator.add(done, t);
    if (part < 2) {
      EXPECT_FALSE(estimator.stable()) << part;
    }
    last = estimator.secondsLeft(400 * kMiB);
  }
  ASSERT_TRUE(last);
  EXPECT_NEAR(static_cast<double>(*last), 100.0, 3.0);

  // Samples in quick succession are merged; a counter that goes back starts over.
  estimator.add(done + kMiB, t + 10ms);
  EXPECT_TRUE(estimator.stable());
  estimator.add(0, t + 20s);
  EXPECT_FALSE(estimator.stable());
  EXPECT_EQ(estimator.rate(), 0);
}

TEST(RateEstimator, TimeLeftTexts) {
  const std::pair<qint64, const char*> cases[] = {
      {0, "less than a minute left"},
      {59, "less than a minute left"},
      {89, "about 1 min left"},
      {90, "about 2 min left"},
      {3500, "about 58 min left"},
      {3600, "about 1 h left"},
      {2 * 3600 + 20 * 60, "about 2 h 20 min left"},
      {11 * 3600 + 40 * 60, "about 12 h left"},
  };
  for (const auto& [seconds, text] : cases)
    EXPECT_EQ(timeLeftText(seconds), QString::fromUtf8(text)) << seconds;
}
