#include "queue_fixture.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace vantrell;
using namespace vantrell::test;
using namespace std::chrono_literals;

namespace {

constexpr qint64 kBigPart = 4 * 1024 * 1024;

QByteArray randomBytes(qint64 size, quint32 seed) {
  QByteArray bytes(size, Qt::Uninitialized);
  QRandomGenerator random(seed);
  random.fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
  return bytes;
}

// Part bytes the service holds of an upload.
qint64 heldBytes(const Json& upload) {
  qint64 held = 0;
  for (const Json& file : upload.at("files"))
    for (const Json& part : file.at("parts")) held += part.at("size").get<qint64>();
  return held;
}

bool waitingFor(const UploadJob& job, std::chrono::seconds wait) {
  return job.status == JobStatusUi::waiting && job.retryDelay == wait;
}

}  // namespace

TEST(UploadOutage, AJobWaitsOutAStoppedServiceAndSendsOnlyWhatItLacks) {
  QueueLive live;
  auto& s = *live.state;
  live.service.setUploadConfig(kBigPart);
  UploadFolder folder(131, "outage");
  folder.put("camera_right.mp4", randomBytes(40 * 1024 * 1024, 131));
  auto job = live.add(folder);
  live.slowStorage(300);
  s.kickQueue();
  ASSERT_TRUE(spinUntil([&] { return job->bytesDone >= 3 * kBigPart; }, 60s));

  // The service goes away in the middle of the upload.
  live.service.stop();
  ASSERT_TRUE(spinUntil([&] { return live.settled(job); }, 30s));
  ASSERT_EQ(job->status, JobStatusUi::waiting) << job->error.value_or("").toStdString();
  EXPECT_FALSE(job->error.value_or("").isEmpty());
  EXPECT_EQ(job->retryAt, live.h.clock.addSecs(5));
  EXPECT_FALSE(s.hasActiveTransfers());
  EXPECT_TRUE(live.storedJobs().contains("\"status\":\"queued\""));
  spin(1500ms);  // the state's clock has not moved: no try yet
  EXPECT_TRUE(waitingFor(*job, 5s));

  // Its wait over, the job tries again, finds no service and waits twice as long.
  live.h.clock = live.h.clock.addSecs(5);
  ASSERT_TRUE(spinUntil([&] { return waitingFor(*job, 10s) && live.settled(job); }, 20s));
  EXPECT_EQ(job->retryAt, live.h.clock.addSecs(10));

  // Back on the same port with the same data; the system reports the network
  // back, so the job does not sit out its 10 s.
  live.service.restart();
  live.service.setUploadConfig(kBigPart);
  const qint64 held = heldBytes(live.service.upload(*job->uploadId));
  ASSERT_GT(held, 0);
  live.h.networkBack();
  ASSERT_TRUE(spinUntil([&] { return job->status == JobStatusUi::submitted && live.settled(job); }, 60s))
      << job->error.value_or("").toStdString();
  UploadLive::expectAssembledOn(live.service, *job, folder);
  const auto bytes = live.service.partBytes();
  EXPECT_EQ(bytes.redundant, 0);
  EXPECT_EQ(bytes.total(), job->bytesTotal() - held);
  EXPECT_FALSE(job->error);
  EXPECT_EQ(job->retryDelay, 0s);
}

TEST(UploadOutage, AWaitPastTheVersionCheckAsksTheServiceFirst) {
  QueueLive live;
  auto& s = *live.state;
  UploadFolder folder(141);
  auto job = live.add(folder);
  live.service.stop();
  s.kickQueue();
  ASSERT_TRUE(spinUntil([&] { return waitingFor(*job, 5s) && live.settled(job); }, 20s));

  // Past the minute a version check counts for: the next try checks first,
  // cannot reach the service and waits longer.
  live.h.clock = live.h.clock.addSecs(61);
  ASSERT_TRUE(spinUntil([&] { return waitingFor(*job, 10s) && live.settled(job); }, 20s));
  EXPECT_EQ(access(s).versionStatus, VersionStatus::unavailable);

  // The service is back: the next try passes the check and the job runs.
  live.service.restart();
  live.service.setUploadConfig(kPart);
  live.h.clock = live.h.clock.addSecs(10);
  ASSERT_TRUE(spinUntil([&] { return job->status == JobStatusUi::submitted && live.settled(job); }, 30s))
      << job->error.value_or("").toStdString();
  EXPECT_EQ(access(s).versionStatus, VersionStatus::allowed);
  UploadLive::expectAssembledOn(live.service, *job, folder);
}

TEST(UploadOutage, PauseRemovalAndSignOutEndTheWait) {
  QueueLive live;
  auto& s = *live.state;
  UploadFolder f1(151, "one"), f2(152, "two"), f3(153, "three");
  auto paused = live.add(f1);
  auto removed = live.add(f2);
  auto signedOut = live.add(f3);
  live.service.stop();
  s.kickQueue();
  ASSERT_TRUE(spinUntil(
      [&] {
        return waitingFor(*paused, 5s) && waitingFor(*removed, 5s) && waitingFor(*signedOut, 5s) &&
               !s.hasActiveTransfers();
      },
      30s));

  s.pauseJob(paused->id);
  EXPECT_EQ(paused->status, JobStatusUi::paused);
  EXPECT_FALSE(paused->retryAt);
  s.removeJob(removed->id);
  EXPECT_EQ(s.job(removed->id), nullptr);
  live.h.clock = live.h.clock.addSecs(5);
  ASSERT_TRUE(spinUntil([&] { return waitingFor(*signedOut, 10s) && live.settled(signedOut); }, 20s));
  EXPECT_EQ(paused->status, JobStatusUi::paused);
  EXPECT_FALSE(access(s)._running.contains(removed->id));

  // Signed out, the job is an ordinary queued one for the next session.
  runTask(s.logout());
  EXPECT_EQ(signedOut->status, JobStatusUi::queued);
  EXPECT_FALSE(signedOut->retryAt);
  live.h.clock = live.h.clock.addSecs(300);
  spin(1500ms);
  EXPECT_EQ(signedOut->status, JobStatusUi::queued);
  EXPECT_EQ(paused->status, JobStatusUi::paused);
  EXPECT_TRUE(access(s)._running.isEmpty());
}
