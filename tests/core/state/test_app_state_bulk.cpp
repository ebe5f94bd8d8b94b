#include "state/app_state.h"
#include "state/job_filter.h"
#include "support/app_harness.h"
#include "support/app_state_access.h"
#include "support/jobs_in_every_state.h"
#include "support/run_task.h"
#include "upload/bandwidth_limiter.h"

#include <gtest/gtest.h>

using namespace vantrell;
using namespace vantrell::test;
using namespace std::chrono_literals;

namespace {

enum class Bulk { pause, resume, retry, remove };

struct BulkCase {
  Bulk action;
  // State by state (kAllStates order): what it becomes; nullopt = removed.
  std::vector<std::optional<JobStatusUi>> after;
};

}  // namespace

TEST(AppStateBulk, EachActionChangesOnlyTheStatesItAppliesTo) {
  using S = JobStatusUi;
  const std::vector<BulkCase> cases = {
      {Bulk::pause, {S::paused, S::paused, S::paused, S::failed, S::submitted, S::paused}},
      {Bulk::resume, {S::queued, S::uploading, S::queued, S::failed, S::submitted, S::waiting}},
      {Bulk::retry, {S::queued, S::uploading, S::paused, S::queued, S::submitted, S::waiting}},
      {Bulk::remove, {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
  };
  for (const BulkCase& c : cases) {
    AppHarness h;
    auto state = h.make();
    access(*state).jobs = jobsInEveryState();
    const JobList before = access(*state).jobs;
    int notifications = 0;
    state->addListener([&] { ++notifications; });
    const QStringList all = state->jobIds();

    int changed = 0;
    switch (c.action) {
      case Bulk::pause:
        changed = state->pauseJobs(all);
        break;
      case Bulk::resume:
        changed = state->resumeJobs(all);
        break;
      case Bulk::retry:
        changed = state->retryJobs(all);
        break;
      case Bulk::remove:
        changed = state->removeJobs(all);
        break;
    }
    SCOPED_TRACE(static_cast<int>(c.action));
    int expectedChanges = 0;
    for (std::size_t i = 0; i < c.after.size(); ++i) {
      const auto& job = before[static_cast<qsizetype>(i)];
      SCOPED_TRACE(job->id.toStdString());
      const bool present = access(*state).jobs.contains(job);
      ASSERT_EQ(present, c.after[i].has_value());
      if (!present) {
        ++expectedChanges;
        EXPECT_TRUE(job->pauseRequested);  // a routine still running stops
        continue;
      }
      EXPECT_EQ(job->status, *c.after[i]);
      if (job->status != kAllStates[i]) ++expectedChanges;
      // Nothing is started over: the upload stays the same one.
      EXPECT_EQ(job->uploadId, 40);
      if (job->status == S::queued) {
        EXPECT_FALSE(job->error);
        EXPECT_FALSE(job->pauseRequested);
      }
      if (job->status == S::paused) {
        EXPECT_TRUE(job->pauseRequested);
      }
    }
    EXPECT_EQ(changed, expectedChanges);
    EXPECT_EQ(notifications, 1);  // one notification for the whole action
    // Written once the action is done.
    ASSERT_TRUE(spinUntil([&] { return h.prefs->syncs > 0; }, 5s));
    const QString stored = h.stored(QStringLiteral("jobs")).toString();
    for (const auto& job : before)
      EXPECT_EQ(stored.contains(QStringLiteral("\"id\":\"%1\"").arg(job->id)),
                access(*state).jobs.contains(job));
  }
}

TEST(AppStateBulk, OnlyTheGivenIdsAreTouchedAndUnknownIdsAreIgnored) {
  AppHarness h;
  auto state = h.make();
  access(*state).jobs = jobsInEveryState();
  int notifications = 0;
  state->addListener([&] { ++notifications; });

  EXPECT_EQ(state->pauseJobs({QStringLiteral("queued"), QStringLiteral("nope")}), 1);
  EXPECT_EQ(state->job(QStringLiteral("queued"))->status, JobStatusUi::paused);
  EXPECT_EQ(state->job(QStringLiteral("waiting"))->status, JobStatusUi::waiting);
  // Nothing applies: no notification, no write.
  EXPECT_EQ(state->retryJobs({QStringLiteral("submitted"), QStringLiteral("nope")}), 0);
  EXPECT_EQ(state->removeJobs({}), 0);
  EXPECT_EQ(notifications, 1);

  // Clearing the finished ones is removing the ids the filter shows.
  const QStringList finished = jobIdsMatching(access(*state).jobs, JobFilter::finished);
  EXPECT_EQ(finished, QStringList{QStringLiteral("submitted")});
  EXPECT_EQ(state->removeJobs(finished), 1);
  EXPECT_FALSE(state->job(QStringLiteral("submitted")));
}

TEST(AppStateBulk, FilterCounts) {
  const JobList list = jobsInEveryState();
  const JobFilterCounts counts = countJobs(list);
  EXPECT_EQ(counts[static_cast<int>(JobFilter::all)], 6);
  EXPECT_EQ(counts[static_cast<int>(JobFilter::active)], 4);  // queued, uploading, paused, waiting
  EXPECT_EQ(counts[static_cast<int>(JobFilter::failed)], 1);
  EXPECT_EQ(counts[static_cast<int>(JobFilter::finished)], 1);
  EXPECT_EQ(jobIdsMatching(list, JobFilter::active),
            (QStringList{"queued", "uploading", "paused", "waiting"}));
}

TEST(AppStateUploadLimit, WindowAndRate) {
  UploadLimit limit;
  EXPECT_EQ(limit.rateAt(QTime(12, 0)), 0);  // off by default
  limit.enabled = true;
  limit.megabytesPerSecond = 5;
  EXPECT_EQ(limit.rateAt(QTime(3, 0)), 5 * 1024 * 1024);
  limit.onlyDuringWindow = true;
  struct Case {
    QTime start, end, now;
    bool capped;
  };
  const Case cases[] = {
      {QTime(9, 0), QTime(18, 0), QTime(9, 0), true},   {QTime(9, 0), QTime(18, 0), QTime(18, 0), false},
      {QTime(9, 0), QTime(18, 0), QTime(8, 59), false}, {QTime(22, 0), QTime(6, 0), QTime(23, 30), true},
      {QTime(22, 0), QTime(6, 0), QTime(5, 59), true},  {QTime(22, 0), QTime(6, 0), QTime(12, 0), false},
      {QTime(7, 0), QTime(7, 0), QTime(15, 0), true},  // equal ends: all day
  };
  for (const Case& c : cases) {
    limit.windowStart = c.start;
    limit.windowEnd = c.end;
    EXPECT_EQ(limit.rateAt(c.now) > 0, c.capped)
        << c.start.toString().toStdString() << "-" << c.end.toString().toStdString() << " at "
        << c.now.toString().toStdString();
  }
}

TEST(AppStateUploadLimit, StoredUnderItsOwnKeyAppliedAtOnceAndReadBack) {
  AppHarness h;
  {
    auto state = h.make();
    runTask(state->restore());
    EXPECT_FALSE(state->bandwidthLimiter()->limited());  // an old store: no key, no cap
    const QString bundleBefore = h.stored(QString::fromLatin1("upload_state_v2")).toString();

    int preferences = 0;
    QObject::connect(state.get(), &AppState::preferencesChanged, [&] { ++preferences; });
    UploadLimit limit;
    limit.enabled = true;
    limit.megabytesPerSecond = 2.5;
    limit.onlyDuringWindow = true;
    limit.windowStart = QTime(11, 0);  // the harness clock says 12:00
    limit.windowEnd = QTime(13, 0);
    state->setUploadLimit(limit);
    EXPECT_EQ(preferences, 1);
    EXPECT_EQ(state->bandwidthLimiter()->rate(), qint64(2.5 * 1024 * 1024));
    runTask(state->flush());
    // The layout bundle keeps its keys; the limit is a key beside it.
    const QString bundle = h.stored(QString::fromLatin1("upload_state_v2")).toString();
    EXPECT_FALSE(bundle.contains(QStringLiteral("upload_limit")));
    EXPECT_EQ(bundle.isEmpty(), bundleBefore.isEmpty());
    EXPECT_TRUE(
        h.stored(QStringLiteral("upload_limit")).toString().contains(QStringLiteral("\"mb_per_s\":2.5")));
  }
  // Outside the window the stored cap is not in force.
  h.clock = h.clock.addSecs(3 * 3600);
  auto again = h.make();
  runTask(again->restore());
  EXPECT_TRUE(again->fields().uploadLimit.enabled);
  EXPECT_EQ(again->fields().uploadLimit.windowEnd, QTime(13, 0));
  EXPECT_FALSE(again->bandwidthLimiter()->limited());

  // A malformed stored value is ignored, not fatal.
  h.prefs->values.insert(QStringLiteral("upload_limit"),
                         QStringLiteral("{\"enabled\":\"yes\",\"mb_per_s\":-4}"));
  auto third = h.make();
  runTask(third->restore());
  EXPECT_FALSE(third->fields().uploadLimit.enabled);
  EXPECT_DOUBLE_EQ(third->fields().uploadLimit.megabytesPerSecond, UploadLimit::kMinMegabytes);
}
