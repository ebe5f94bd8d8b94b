// The window's actions while another process (here a second QueueOwner on the
// same paths, standing for `vantrell watch`) runs the queue: they reach that
// process as requests and hold after the window reads the stored queue again.
#include "state/app_state.h"
#include "state/queue_owner.h"
#include "support/app_harness.h"
#include "support/app_state_access.h"
#include "support/jobs_in_every_state.h"
#include "support/run_task.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace vantrell;
using namespace vantrell::test;
using namespace std::chrono_literals;

namespace {

AppState::JobDraft draft(const QString& name) {
  AppState::JobDraft d;
  d.collectorName = "Collector";
  d.folder = "/data/" + name;
  d.sessionId = name;
  d.labelId = 12;
  d.labelTitle = "Kitchen";
  d.serial = "VS24A0137";
  return d;
}

// Signed in to the same account as the other process, without a client:
// nothing uploads, the queue only changes.
void signIn(AppState& state) {
  auto fields = access(state);
  fields.signedIn = true;
  fields.username = "demo";
  fields.server = kTestDefaultServer;
  fields._queueAccount = "demo";
}

std::optional<JobStatusUi> statusOf(const AppState& state, const QString& id) {
  const auto job = state.job(id);
  return job ? std::optional(job->status) : std::nullopt;
}

// `vantrell watch` owns the queue; the window shares its store and does not.
struct SharedQueue {
  QTemporaryDir dir;
  QueuePaths paths = QueuePaths::beside(dir.filePath("Uploader.conf"));
  AppHarness harness;  // the store both processes read and write
  std::unique_ptr<QueueOwner> cliOwner;
  std::unique_ptr<AppState> cli;
  std::unique_ptr<QueueOwner> windowOwner;
  std::unique_ptr<AppState> window;

  SharedQueue() {
    cliOwner = std::make_unique<QueueOwner>(paths, "vantrell watch");
    cli = make(*cliOwner);
    windowOwner = std::make_unique<QueueOwner>(paths, "vantrell_uploader");
    window = make(*windowOwner);
    access(*cli).jobs = jobsInEveryState();
    runTask(access(*cli)._persistPrefs());
    cliOwner->attach(*cli, false);
    windowOwner->attach(*window, true);
    window->adoptStoredQueue();
  }

  ~SharedQueue() {
    // Each state goes before its lock, as in the programs.
    window.reset();
    windowOwner.reset();
    cli.reset();
    cliOwner.reset();
  }

  std::unique_ptr<AppState> make(QueueOwner& owner) {
    harness.adjustDeps = [&owner](AppStateDeps& deps) {
      deps.runsQueue = owner.runsQueueCheck();
      deps.handOver = owner.handOver();
    };
    auto state = harness.make();
    signIn(*state);
    return state;
  }

  QStringList waitingRequests() const { return QDir(paths.requestFolder).entryList(QDir::Files); }
};

}  // namespace

TEST(QueueHandOver, TheWindowsActionsReachTheOwnerAndHoldAfterTheReread) {
  SharedQueue q;
  ASSERT_TRUE(q.cliOwner->owns());
  ASSERT_FALSE(q.window->runsQueue());
  ASSERT_EQ(q.window->fields().jobs.size(), 6);
  ASSERT_TRUE(q.window->queueHolder());
  EXPECT_TRUE(q.window->queueHolder()->startsWith("vantrell watch (pid "))
      << q.window->queueHolder()->toStdString();

  QSignalSpy handed(q.window.get(), &AppState::queueHandedOver);
  int notifications = 0;
  q.window->addListener([&] { ++notifications; });
  q.window->pauseJob("queued");
  EXPECT_EQ(q.window->retryJobs(q.window->jobIds()), 1);  // retry all failed
  q.window->removeJob("submitted");
  // More jobs than fit in one millisecond's worth of names: the order holds.
  QList<AppState::JobDraft> drafts;
  for (int i = 0; i < 12; ++i) drafts.append(draft(QString("new%1").arg(i)));
  EXPECT_TRUE(q.window->addJobs(drafts).isEmpty());
  EXPECT_EQ(q.window->addJob(draft("single")), nullptr);

  ASSERT_EQ(handed.size(), 5);
  EXPECT_EQ(handed[3][0].toInt(), 12);
  EXPECT_TRUE(handed[0][1].toString().startsWith("vantrell watch (pid "));
  // Nothing changed here: the owner's queue is the one shown.
  EXPECT_EQ(notifications, 0);
  EXPECT_EQ(statusOf(*q.window, "queued"), JobStatusUi::queued);
  EXPECT_EQ(statusOf(*q.window, "failed"), JobStatusUi::failed);

  const auto applied = [&] {
    const JobList& jobs = q.window->fields().jobs;
    return jobs.size() == 6 - 1 + 13 && statusOf(*q.window, "queued") == JobStatusUi::paused &&
           statusOf(*q.window, "failed") == JobStatusUi::queued && !statusOf(*q.window, "submitted");
  };
  ASSERT_TRUE(spinUntil(applied, 20s));
  // Applied by the owner, in the order they were made.
  const JobList& jobs = q.cli->fields().jobs;
  ASSERT_EQ(jobs.size(), 18);
  EXPECT_EQ(jobs[0]->folder, "/data/single");
  for (int i = 0; i < 12; ++i) EXPECT_EQ(jobs[1 + i]->folder, QString("/data/new%1").arg(11 - i));
  // Later reads of the stored queue keep it so.
  spin(2500ms);
  EXPECT_TRUE(applied());
  EXPECT_TRUE(q.waitingRequests().isEmpty()) << q.waitingRequests().join(' ').toStdString();
}

TEST(QueueHandOver, RequestsTheOwnerLeftWhenItQuitIsAppliedByTheWindowTakingOver) {
  SharedQueue q;
  QSignalSpy ownership(q.windowOwner.get(), &QueueOwner::ownershipChanged);
  q.window->pauseJob("queued");
  q.window->resumeJobs({"paused"});
  ASSERT_EQ(q.waitingRequests().size(), 2);
  // Half-posted requests of a process that died before renaming them: only
  // the long-stale one is cleared away, a fresh one may still be renamed.
  const auto halfPosted = [&](const QString& name, const QDateTime& when) {
    QFile part(QDir(q.paths.requestFolder).filePath(name));
    EXPECT_TRUE(part.open(QIODevice::WriteOnly));
    part.write("{");
    part.flush();
    EXPECT_TRUE(part.setFileTime(when, QFileDevice::FileModificationTime));
  };
  halfPosted("000000000000001-1-000000001.json.part", QDateTime::currentDateTime().addSecs(-2 * 3600));
  halfPosted("000000000000002-1-000000001.json.part", QDateTime::currentDateTime());
  // The owner ends before its next look at the requests.
  q.cli.reset();
  q.cliOwner.reset();

  ASSERT_TRUE(spinUntil(
      [&] {
        return q.windowOwner->owns() && statusOf(*q.window, "queued") == JobStatusUi::paused &&
               statusOf(*q.window, "paused") == JobStatusUi::queued;
      },
      20s));
  EXPECT_EQ(ownership.size(), 1);
  EXPECT_FALSE(q.window->queueHolder());
  EXPECT_EQ(q.waitingRequests(), QStringList{"000000000000002-1-000000001.json.part"});
  // Now the window runs the queue: its actions change it directly.
  EXPECT_EQ(q.window->pauseJobs({"paused"}), 1);
  EXPECT_EQ(statusOf(*q.window, "paused"), JobStatusUi::paused);
}

TEST(QueueHandOver, ARequestThatCannotBeWrittenSaysSoAndChangesNothing) {
  SharedQueue q;
  // The request folder's place is taken by a file.
  QFile blocker(q.paths.requestFolder);
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();

  const auto statuses = [](const AppState& state) {
    QStringList list;
    for (const auto& job : state.fields().jobs) list << job->id + ":" + jobStatusName(job->status);
    return list;
  };
  const QStringList windowBefore = statuses(*q.window);
  const QStringList ownerBefore = statuses(*q.cli);
  ASSERT_EQ(windowBefore.size(), 6);
  QSignalSpy failed(q.window.get(), &AppState::queueHandOverFailed);
  QSignalSpy handed(q.window.get(), &AppState::queueHandedOver);
  int notifications = 0;
  q.window->addListener([&] { ++notifications; });
  q.window->pauseJob("queued");
  EXPECT_EQ(q.window->pauseJobs(q.window->jobIds()), 0);
  EXPECT_EQ(q.window->retryJobs({"failed"}), 0);
  EXPECT_EQ(q.window->removeJobs({"submitted"}), 0);
  EXPECT_EQ(q.window->addJob(draft("single")), nullptr);
  EXPECT_TRUE(q.window->addJobs({draft("a"), draft("b")}).isEmpty());

  EXPECT_EQ(failed.size(), 6);
  EXPECT_TRUE(handed.isEmpty());
  EXPECT_TRUE(failed[0][0].toString().contains(q.paths.requestFolder))
      << failed[0][0].toString().toStdString();
  EXPECT_EQ(notifications, 0);
  spin(2500ms);
  EXPECT_EQ(statuses(*q.window), windowBefore);
  EXPECT_EQ(statuses(*q.cli), ownerBefore);
}
