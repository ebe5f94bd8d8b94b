#include "upload_fixture.h"

#include "service/paced_body.h"
#include "support/run_task.h"
#include "upload/bandwidth_limiter.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

using namespace vantrell;
using namespace vantrell::test;
using namespace std::chrono_literals;

namespace {

// A limiter on a clock the test moves.
struct ManualClock {
  BandwidthLimiter::Clock::time_point now{};
  std::shared_ptr<BandwidthLimiter> make() {
    return std::make_shared<BandwidthLimiter>([this] { return now; });
  }
};

constexpr qint64 kMiB = 1024 * 1024;

}  // namespace

TEST(BandwidthLimiter, UncappedGrantsEverythingAndNeverWaits) {
  ManualClock clock;
  auto limiter = clock.make();
  EXPECT_FALSE(limiter->limited());
  EXPECT_EQ(limiter->take(64 * kMiB), 64 * kMiB);
  EXPECT_EQ(limiter->retryAfter(), 0ms);
  EXPECT_EQ(limiter->take(0), 0);
}

TEST(BandwidthLimiter, GrantsTheRateOverTimeAndNoBurstBeyondTheBucket) {
  ManualClock clock;
  auto limiter = clock.make();
  limiter->setRate(10 * kMiB);
  // A fresh cap starts empty: nothing saved up before it.
  EXPECT_EQ(limiter->take(kMiB), 0);
  EXPECT_GE(limiter->retryAfter(), 1ms);
  EXPECT_LE(limiter->retryAfter(), BandwidthLimiter::kMaxWait);

  // Two writers sharing it for 2 s of 10 ms steps (taking turns at asking
  // first) get 2 s worth together.
  qint64 first = 0;
  qint64 second = 0;
  for (int step = 0; step < 200; ++step) {
    clock.now += 10ms;
    qint64& early = step % 2 == 0 ? first : second;
    qint64& late = step % 2 == 0 ? second : first;
    early += limiter->take(limiter->slice());
    late += limiter->take(limiter->slice());
  }
  EXPECT_NEAR(static_cast<double>(first + second), 20.0 * kMiB, 0.01 * 20 * kMiB);
  EXPECT_GT(second, 0);

  // A long idle spell saves up one short burst only.
  clock.now += 10s;
  qint64 burst = 0;
  for (qint64 got = limiter->take(kMiB); got > 0; got = limiter->take(kMiB)) burst += got;
  EXPECT_LE(burst, 10 * kMiB / 5);
}

TEST(BandwidthLimiter, ARateChangeAppliesToTheNextRequest) {
  ManualClock clock;
  auto limiter = clock.make();
  limiter->setRate(1 * kMiB);
  clock.now += 1s;
  const qint64 slow = limiter->take(100 * kMiB);
  EXPECT_LE(slow, kMiB / 5 + 1);  // bounded by the small bucket

  limiter->setRate(50 * kMiB);
  qint64 fast = 0;
  for (int step = 0; step < 100; ++step) {
    clock.now += 10ms;
    fast += limiter->take(limiter->slice());
  }
  EXPECT_NEAR(static_cast<double>(fast), 50.0 * kMiB, 0.02 * 50 * kMiB);

  limiter->setRate(0);
  EXPECT_EQ(limiter->take(500 * kMiB), 500 * kMiB);
}

TEST(BandwidthLimiter, PacedBodyHandsOutOnlyWhatIsGrantedAndEndsWhole) {
  QByteArray body(kMiB + 123, '\0');
  for (qsizetype i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7);
  auto limiter = std::make_shared<BandwidthLimiter>();
  // Timed from the moment the cap is set: its bucket starts empty then, so
  // the bound below holds however slowly the test itself runs.
  QElapsedTimer elapsed;
  elapsed.start();
  limiter->setRate(4 * kMiB);
  service_internal::PacedBody paced(body, limiter);
  QSignalSpy ready(&paced, &QIODevice::readyRead);

  QByteArray read;
  for (;;) {
    QByteArray chunk(256 * 1024, '\0');
    const qint64 n = paced.read(chunk.data(), chunk.size());
    if (n < 0) break;
    ASSERT_LE(n, limiter->slice());
    if (n == 0) {
      // Nothing granted: the body says when to read again.
      ASSERT_TRUE(spinUntil([&] { return !ready.isEmpty(); }, 5s));
      ready.clear();
      continue;
    }
    read.append(chunk.constData(), n);
  }
  EXPECT_EQ(read, body);
  EXPECT_TRUE(paced.atEnd());
  // A lower bound only: 1 MiB at 4 MiB/s from an empty bucket.
  EXPECT_GE(elapsed.elapsed(), 200);
}

// Two jobs share one cap through the service: together they cannot go faster
// than it, and lifting the cap while they run lets them finish at once.
TEST(BandwidthLimiter, OneCapHoldsForTwoUploadsAndCanBeLiftedWhileTheyRun) {
  UploadLive live;
  UploadFolder first(61, "one"), second(62, "two");
  auto a = makeJob(first);
  auto b = makeJob(second);
  auto limiter = std::make_shared<BandwidthLimiter>();
  const qint64 total = a->bytesTotal() + b->bytesTotal();
  // The two sessions take about 1.2 s at this rate.
  QElapsedTimer elapsed;
  elapsed.start();
  limiter->setRate(total * 10 / 12);

  UploadTuning tuning;
  tuning.limiter = limiter;
  auto runA = runUpload(live.client, a, {}, tuning);
  auto runB = runUpload(live.client, b, {}, tuning);
  runTask(std::move(runA), 60s);
  runTask(std::move(runB), 60s);
  EXPECT_GE(elapsed.elapsed(), 1000);
  live.expectAssembled(*a, first);
  live.expectAssembled(*b, second);

  // A crawl (over a minute for this session), lifted while a part is on its
  // way: the run ends without waiting the crawl out.
  UploadFolder third(63, "three");
  auto c = makeJob(third);
  limiter->setRate(4 * 1024);
  QTimer::singleShot(300ms, [limiter] { limiter->setRate(0); });
  QElapsedTimer crawl;
  crawl.start();
  auto runC = runUpload(live.client, c, {}, tuning);
  runTask(std::move(runC), 60s);
  EXPECT_LT(crawl.elapsed(), 40'000);
  live.expectAssembled(*c, third);
}
