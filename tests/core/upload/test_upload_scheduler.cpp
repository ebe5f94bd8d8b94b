/*
 * Exercises the upload queue of a complete state object against a test service: which jobs hold a
 * running slot, and how pausing, removal, version checks, sign-out and shutdown change that. Most
 * tests add jobs, arrange a delay or a fault, call `kickQueue` and then spin until a condition on
 * a job holds. Jobs are shared pointers, so a test watches the very object that the upload routine
 * changes. The delay or fault has to be set before the kick, and slow storage is lifted before a
 * stopped job is resumed. Besides the jobs, the tests read the private `_running` set, the stored
 * job list and the service's byte counters.
 */
#include "queue_fixture.h"
#include "util/native_path.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cstdio>

using namespace vantrell;
using namespace vantrell::test;
using namespace std::chrono_literals;

// Jobs are added oldest first, yet the last two added take the two slots during the kick itself.
// The first one added stays queued until one of the others ends.
TEST(UploadScheduler, TwoNewestStartAndTheThirdFollows) {
  QueueLive live;
  auto& s = *live.state;
  UploadFolder f1(21, "one"), f2(22, "two"), f3(23, "three");
  auto oldest = live.add(f1);
  auto middle = live.add(f2);
  auto newest = live.add(f3);
  live.slowStorage();

  // Turns true when a notification finds `oldest` uploading with at least one of the other two
  // already submitted, and then stays true.
  bool oldestStartedAfterAnEnd = false;
  s.addListener([&] {
    if (oldest->status == JobStatusUi::uploading && !oldestStartedAfterAnEnd) {
      oldestStartedAfterAnEnd =
          middle->status == JobStatusUi::submitted || newest->status == JobStatusUi::submitted;
    }
  });
  s.kickQueue();
  EXPECT_TRUE(access(s)._running.contains(newest->id));
  EXPECT_TRUE(access(s)._running.contains(middle->id));
  EXPECT_FALSE(access(s)._running.contains(oldest->id));
  EXPECT_TRUE(s.hasActiveTransfers());
  s.kickQueue();  // full: nothing more starts
  EXPECT_EQ(access(s)._running.size(), 2);
  EXPECT_EQ(oldest->status, JobStatusUi::queued);

  ASSERT_TRUE(spinUntil([&] { return oldest->status == JobStatusUi::submitted; }, 30s));
  EXPECT_TRUE(oldestStartedAfterAnEnd);
  EXPECT_EQ(middle->status, JobStatusUi::submitted);
  EXPECT_EQ(newest->status, JobStatusUi::submitted);
  // The submitted status may be visible before the routine has left the running set, so the end of
  // the transfers is awaited separately.
  ASSERT_TRUE(spinUntil([&] { return !s.hasActiveTransfers(); }));
  live.service.clearFaults();
  for (const auto& [job, folder] : {std::pair{oldest, &f1}, std::pair{middle, &f2}, std::pair{newest, &f3}}) {
    UploadLive::expectAssembledOn(live.service, *job, *folder);
  }
  EXPECT_TRUE(live.storedJobs().contains(QStringLiteral("\"status\":\"submitted\"")));
}

// A pause has two stages. `pauseJob` itself changes the status and the stored list, but the id
// stays in `_running` until the routine has noticed `pauseRequested` and returned. Handing the
// slot on before that would let three routines run at once.
TEST(UploadScheduler, PauseReleasesTheSlotOnlyWhenTheRoutineStops) {
  QueueLive live;
  auto& s = *live.state;
  UploadFolder f1(31, "one"), f2(32, "two"), f3(33, "three");
  auto waiting = live.add(f1);
  auto other = live.add(f2);
  auto paused = live.add(f3);
  live.slowStorage(250);
  s.kickQueue();
  // Waiting for some bytes to count as sent puts the pause in the middle of the transfer, with an
  // upload to continue later.
  ASSERT_TRUE(spinUntil([&] { return paused->bytesDone > 0; }));

  s.pauseJob(paused->id);
  EXPECT_EQ(paused->status, JobStatusUi::paused);  // at once
  EXPECT_TRUE(paused->pauseRequested);
  EXPECT_TRUE(access(s)._running.contains(paused->id));  // the routine is still stopping
  EXPECT_EQ(waiting->status, JobStatusUi::queued);
  EXPECT_TRUE(live.storedJobs().contains(QStringLiteral("\"status\":\"paused\"")));

  ASSERT_TRUE(spinUntil([&] { return !access(s)._running.contains(paused->id); }, 5s));
  EXPECT_EQ(paused->status, JobStatusUi::paused);  // a stop, not a failure
  EXPECT_FALSE(paused->error);
  // With the slot free, the waiting job starts without another `kickQueue` from the test.
  EXPECT_TRUE(spinUntil([&] { return waiting->status != JobStatusUi::queued; }, 5s));

  live.service.clearFaults();
  // Taken after the pause, so it includes whatever has arrived so far, also from `other`, which
  // kept running meanwhile.
  const qint64 sentBefore = live.service.partBytes().total();
  s.resumeJob(paused->id);
  ASSERT_TRUE(spinUntil(
      [&] {
        return paused->status == JobStatusUi::submitted && other->status == JobStatusUi::submitted &&
               waiting->status == JobStatusUi::submitted;
      },
      30s));
  UploadLive::expectAssembledOn(live.service, *paused, f3);
  const auto bytes = live.service.partBytes();
  EXPECT_EQ(bytes.redundant, 0);
  // Only an upper bound, because how much had been sent before `sentBefore` was read varies
  // between runs. The zero in `redundant` is the strict check that no part was sent again
  // needlessly.
  EXPECT_LE(bytes.total() - sentBefore, paused->bytesTotal() + other->bytesTotal() + waiting->bytesTotal());
}

// Whether a job can be removed depends on its status: an uploading job stays in the list, while
// paused, queued, failed and submitted ones go.
TEST(UploadScheduler, RemovalRules) {
  QueueLive live;
  auto& s = *live.state;
  UploadFolder f1(41, "one"), f2(42, "two");
  auto running = live.add(f1);
  live.slowStorage(250);
  s.kickQueue();
  ASSERT_TRUE(spinUntil([&] { return running->bytesDone > 0; }));
  // Keep everything else from starting while the queue is inspected.
  access(s).versionStatus = VersionStatus::checking;
  auto queued = live.add(f2);
  // Built directly and appended to the list, so that the jobs have their final status without ever
  // having run.
  auto failed = std::make_shared<UploadJob>(*makeJob(f2));
  failed->status = JobStatusUi::failed;
  auto submitted = std::make_shared<UploadJob>(*makeJob(f2));
  submitted->status = JobStatusUi::submitted;
  access(s).jobs.append({failed, submitted});

  s.removeJob(running->id);  // uploading: left alone
  EXPECT_TRUE(access(s).jobs.contains(running));
  // The refused removal must not ask the routine to stop either.
  EXPECT_FALSE(running->pauseRequested);

  // Paused, its routine still winding down: removed at once, and the routine's
  // final write no longer holds it.
  s.pauseJob(running->id);
  // Counting starts after `pauseJob`, so the notifications of the pause itself are left out.
  int notifications = 0;
  s.addListener([&] { ++notifications; });
  s.removeJob(running->id);
  EXPECT_FALSE(access(s).jobs.contains(running));
  EXPECT_FALSE(access(s)._running.contains(running->id));
  EXPECT_FALSE(live.storedJobs().contains(running->id));
  // Separates the removal's own notifications from the later one of the stopping routine. Only
  // after that later one can the test tell that the routine's last write did not put the job back
  // into storage.
  const int afterRemoval = notifications;
  ASSERT_TRUE(spinUntil([&] { return notifications > afterRemoval; }, 5s));  // the routine's clean-up
  EXPECT_FALSE(live.storedJobs().contains(running->id));
  EXPECT_EQ(access(s).jobs.size(), 3);

  // Queued, failed and submitted jobs go; nothing is deleted on the service.
  for (const auto& job : {queued, failed, submitted}) s.removeJob(job->id);
  EXPECT_TRUE(access(s).jobs.isEmpty());
  EXPECT_EQ(live.storedJobs(), QStringLiteral("[]"));
  // The test's own shared pointer keeps the removed job alive, so its upload id can still be used
  // to ask the service.
  const qint64 uploadId = *running->uploadId;
  EXPECT_EQ(live.service.upload(uploadId).at("id"), uploadId);
  s.removeJob(QStringLiteral("no such job"));
}

TEST(UploadScheduler, NothingStartsWhileTheVersionIsBeingChecked) {
  QueueLive live;
  auto& s = *live.state;
  UploadFolder f1(51);
  auto job = live.add(f1);
  // A blocked kick leaves the job queued instead of failing it, so the same job can start once the
  // version is allowed.
  for (const VersionStatus blocked :
       {VersionStatus::checking, VersionStatus::upgradeRequired, VersionStatus::unavailable}) {
    access(s).versionStatus = blocked;
    s.kickQueue();
    EXPECT_TRUE(access(s)._running.isEmpty());
    EXPECT_EQ(job->status, JobStatusUi::queued);
  }
  runTask(s.retryVersion());  // the check ends: the queue is kicked
  EXPECT_EQ(access(s).versionStatus, VersionStatus::allowed);
  // No `kickQueue` comes before this wait: the end of the version check alone has to start the
  // job.
  ASSERT_TRUE(spinUntil([&] { return job->status == JobStatusUi::submitted; }, 20s));

  // Signed out: nothing starts either.
  UploadFolder f2(52, "two");
  auto later = live.add(f2);
  runTask(s.logout());
  s.kickQueue();
  EXPECT_EQ(later->status, JobStatusUi::queued);
  EXPECT_TRUE(access(s)._running.isEmpty());
}

TEST(UploadScheduler, PartTimeoutMakesTheJobWaitAndRetryNowContinues) {
  QueueLive live(400ms);
  auto& s = *live.state;
  UploadFolder f1(61);
  auto job = live.add(f1);
  // Every attempt of one part upload hangs past the time limit.
  live.service.addFault({.method = "PUT", .path = "/storage/*", .count = 4, .hang = true});
  s.kickQueue();
  ASSERT_TRUE(spinUntil([&] { return live.settled(job); }, 20s));
  // A timeout leaves the job waiting and not failed, and the upload id is kept so that a retry
  // continues the same upload.
  EXPECT_EQ(job->status, JobStatusUi::waiting);
  EXPECT_EQ(job->error, QStringLiteral("Request timed out. Retry to resume."));
  EXPECT_TRUE(job->uploadId);

  // The four hanging answers are used up by now, so the retry reaches working storage without
  // `clearFaults`.
  s.resumeJob(job->id);
  EXPECT_FALSE(job->error);
  ASSERT_TRUE(spinUntil([&] { return job->status == JobStatusUi::submitted; }, 20s));
  UploadLive::expectAssembledOn(live.service, *job, f1);
  EXPECT_EQ(live.service.partBytes().redundant, 0);
}

TEST(UploadScheduler, FailuresAreRecordedAndTheQueueMovesOn) {
  QueueLive live;
  auto& s = *live.state;
  UploadFolder broken(71, "broken"), fine(72, "fine");
  auto good = live.add(fine);
  auto bad = live.add(broken);
  // Removed after the job was made, so the job still lists a file that its folder no longer has.
  broken.remove("imu.csv");
  s.kickQueue();
  ASSERT_TRUE(spinUntil([&] { return good->status == JobStatusUi::submitted && live.settled(bad); }, 20s));
  EXPECT_EQ(bad->status, JobStatusUi::failed);
  EXPECT_EQ(bad->error, QStringLiteral("文件不齐套，缺少: imu"));

  // Resuming a job with nothing to resume does nothing.
  auto empty = std::make_shared<UploadJob>();
  // This job has no folder, files or upload id. `resumeJob` must leave it failed and not put it
  // back into the queue.
  empty->id = QStringLiteral("empty");
  empty->status = JobStatusUi::failed;
  access(s).jobs.append(empty);
  s.resumeJob(empty->id);
  EXPECT_EQ(empty->status, JobStatusUi::failed);
}

// The same status code is treated in two ways: from storage, during a part, it is temporary and
// the part is repeated; from the service, at creation, it is final and the job fails.
TEST(UploadScheduler, AStorage500OnAPartIsTriedAgainButACreationRefusedWith500Fails) {
  QueueLive live;
  auto& s = *live.state;
  // Storage answering 500 twice (as one does while it shuts down): the part goes again.
  live.service.addFault({.method = "PUT", .path = "/storage/*", .status = 500, .count = 2});
  UploadFolder first(81, "first");
  auto job = live.add(first);
  s.kickQueue();
  ASSERT_TRUE(spinUntil([&] { return live.settled(job); }, 30s));
  EXPECT_EQ(job->status, JobStatusUi::submitted) << job->error.value_or(QString()).toStdString();
  EXPECT_EQ(live.service.partBytes().redundant, 0);

  // A 500 anywhere else is the service's answer.
  live.service.addFault({.method = "POST", .path = "/api/collect/uploads", .status = 500, .count = -1});
  UploadFolder second(82, "second");
  auto refused = live.add(second);
  s.kickQueue();
  ASSERT_TRUE(spinUntil([&] { return live.settled(refused); }, 30s));
  EXPECT_EQ(refused->status, JobStatusUi::failed);
}

TEST(UploadScheduler, FailedVersionCheckStopsRunningJobsAsPaused) {
  QueueLive live;
  auto& s = *live.state;
  UploadFolder f1(81);
  auto job = live.add(f1);
  live.slowStorage(250);
  s.kickQueue();
  ASSERT_TRUE(spinUntil([&] { return job->bytesDone > 0; }));
  // Raised only once the job is running, since a version refused earlier would have kept it from
  // starting at all.
  live.service.setMinimumVersion(QStringLiteral("9.0.0"));
  EXPECT_FALSE(runTask(s.checkVersion(true)));
  EXPECT_EQ(access(s).versionStatus, VersionStatus::upgradeRequired);
  ASSERT_TRUE(spinUntil([&] { return live.settled(job); }, 5s));
  // The stop is recorded like a pause by the user, without an error, so the job can be resumed
  // later.
  EXPECT_EQ(job->status, JobStatusUi::paused);
  EXPECT_FALSE(job->error);
  EXPECT_FALSE(s.hasActiveTransfers());
}

TEST(UploadScheduler, ResumableStateIsWrittenAtOnceProgressAtMostEverySecond) {
  QueueLive live;
  auto& s = *live.state;
  UploadFolder f1(91);
  // Sixty parts give many progress notifications in a short time, so a limit on writes shows up
  // clearly in the counts.
  f1.put("camera_right.mp4", QByteArray(60 * kPart, 'c'));
  auto job = live.add(f1);

  int notifications = 0;
  std::optional<qint64> seenUploadId;
  bool storedWithNextNotification = false;
  bool checkedNext = false;
  s.addListener([&] {
    ++notifications;
    // This check stands before the line that records the id, so it runs on the notification after
    // the one that first showed it. In the other order, storage would be read within that first
    // notification, possibly ahead of the write.
    if (seenUploadId && !checkedNext) {
      checkedNext = true;
      storedWithNextNotification =
          live.storedJobs().contains(QStringLiteral("\"upload_id\":%1").arg(*seenUploadId));
    }
    if (job->uploadId && !seenUploadId) seenUploadId = job->uploadId;
  });
  // Leaves out the writes made while the job was being added.
  const int syncsBefore = live.h.prefs->syncs;
  s.kickQueue();
  ASSERT_TRUE(spinUntil([&] { return job->status == JobStatusUi::submitted && live.settled(job); }, 30s));
  EXPECT_TRUE(storedWithNextNotification);
  const int syncs = live.h.prefs->syncs - syncsBefore;
  // With 200 notifications, for example, at most 99 writes pass.
  EXPECT_LT(syncs, notifications / 2) << syncs << " writes for " << notifications << " notifications";
  EXPECT_TRUE(live.storedJobs().contains(QStringLiteral("\"status\":\"submitted\"")));
}

TEST(UploadScheduler, ShutdownMidUploadLeavesTheJobToResume) {
  QueueLive live;
  UploadFolder f1(95);
  auto job = live.add(f1);
  live.slowStorage(150);
  live.state->kickQueue();
  ASSERT_TRUE(spinUntil([&] { return job->bytesDone > 0; }));
  live.state.reset();  // the program ends in the middle of a part
  // Gives anything left over from the destroyed state a chance to run, so that a late write would
  // show up in the stored list read next.
  spin(300ms);
  // Destruction writes nothing: the last write had the job uploading, which
  // the next start reads as queued.
  const auto stored = parseJson(live.storedJobs());
  ASSERT_TRUE(stored && stored->size() == 1);
  EXPECT_EQ(stored->at(0).at("status"), "uploading");
  EXPECT_EQ(stored->at(0).at("error"), nullptr);
  // The stored id lets the next start continue this upload and not create a second one.
  EXPECT_TRUE(stored->at(0).at("upload_id").is_number_integer());

  // The next start resumes it from the stored state.
  live.service.clearFaults();
  auto next = live.h.make(live.service.baseUrl(), /*stubVersion=*/false);
  // `restore` brings back the sign-in and the jobs and also starts the queue, as no `kickQueue`
  // follows.
  runTask(next->restore());
  ASSERT_TRUE(access(*next).signedIn);
  ASSERT_EQ(access(*next).jobs.size(), 1);
  auto resumed = access(*next).jobs.first();
  ASSERT_TRUE(spinUntil([&] { return resumed->status == JobStatusUi::submitted; }, 30s));
  UploadLive::expectAssembledOn(live.service, *resumed, f1);
  // The counters were not reset between the two runs, so this also covers the parts sent before
  // the shutdown.
  EXPECT_EQ(live.service.partBytes().redundant, 0);
}

// A folder name holding the byte 0xff is not valid UTF-8, and as plain text it shows U+FFFD in
// that place. A second folder really named with U+FFFD then looks the same, and the job must not
// upload from it.
TEST(UploadScheduler, JobStoredByFolderBytesRunsOnlyOnTheFolderWithThoseBytes) {
  QueueLive live;
  auto& s = *live.state;
  UploadFolder folder(73, "native"), other(74, "other");
  const QByteArray plain = QFile::encodeName(folder.path());
  const QByteArray raw = plain + "-\xff";
  const QString lookAlike = folder.path() + QStringLiteral(u"-\uFFFD");
  // Names are put back at the end, so that the temporary folders can be removed.
  struct Renamed {
    QByteArray from, to;
    // Runs before the `UploadFolder` objects are destroyed, because those were declared earlier
    // and locals are destroyed in reverse order.
    ~Renamed() { ::rename(from.constData(), to.constData()); }
  };

  // The job as the window makes it for the folder named with 0xff.
  auto job = makeJob(folder);
  ASSERT_EQ(::rename(plain.constData(), raw.constData()), 0);
  const std::optional<QString> alias = corePathFromNative(raw);
  ASSERT_TRUE(alias.has_value());
  job->folder = *alias;
  // Swaps the folder prefix of each path for the alias and keeps the rest, so the files stay below
  // the folder as it is now named.
  for (LocalAsset& file : job->files) file.path = *alias + file.path.mid(folder.path().size());
  const Json stored = job->toJson();
  // Such a path names an open descriptor of this process and would mean nothing after a restart,
  // so it must not be stored.
  ASSERT_FALSE(qstr(stored.dump()).contains(QStringLiteral("/proc/self/fd")));

  // After a restart, with the folder away and a look-alike in its place.
  ASSERT_EQ(::rename(raw.constData(), plain.constData()), 0);
  Renamed backFromLookAlike{QFile::encodeName(lookAlike), QFile::encodeName(other.path())};
  ASSERT_EQ(::rename(QFile::encodeName(other.path()).constData(), QFile::encodeName(lookAlike).constData()),
            0);
  auto restored = std::make_shared<UploadJob>(UploadJob::fromJson(stored));
  access(s).jobs.prepend(restored);
  s.kickQueue();
  ASSERT_TRUE(spinUntil([&] { return live.settled(restored); }, 20s));
  EXPECT_EQ(restored->status, JobStatusUi::failed);
  // The message shows the name with U+FFFD, the readable form of the raw name, although a folder
  // of exactly that name exists at this moment.
  EXPECT_EQ(restored->error, QStringLiteral("找不到会话目录：") + lookAlike);
  EXPECT_EQ(restored->uploadId, std::nullopt);

  // The folder is back: the retry reaches it and uploads its bytes.
  ASSERT_EQ(::rename(plain.constData(), raw.constData()), 0);
  Renamed backFromRaw{raw, plain};
  s.resumeJob(restored->id);
  ASSERT_TRUE(spinUntil([&] { return live.settled(restored); }, 20s));
  EXPECT_EQ(restored->status, JobStatusUi::submitted) << restored->error.value_or(QString()).toStdString();
  // The stored alias still turns back into the exact bytes, 0xff included.
  EXPECT_EQ(nativeFromCorePath(restored->folder), raw);
  UploadLive::expectAssembledOn(live.service, *restored, folder);
}
