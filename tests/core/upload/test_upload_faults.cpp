// Fault tolerance of the upload engine against the reference service: injected
// error statuses, resets and hanging replies, and a driver process killed at
// chosen points of its progress. VANTRELL_UPLOAD_SOAK=1 runs the long variants.
#include "queue_fixture.h"

#include "support/memory_stores.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <random>

using namespace vantrell;
using namespace vantrell::test;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

bool soak() {
  return qEnvironmentVariableIsSet("VANTRELL_UPLOAD_SOAK");
}

// One random misbehaviour on some upload request, service or storage.
DevService::Fault randomFault(std::mt19937& random) {
  DevService::Fault fault;
  fault.path =
      std::uniform_int_distribution<int>(0, 1)(random) == 0 ? u"/api/collect/uploads*"_s : u"/storage/*"_s;
  const int count = std::uniform_int_distribution<int>(0, 19)(random);
  fault.count = count < 12 ? 1 : count < 17 ? 2 : 4;  // four in a row exhaust the retries
  switch (std::uniform_int_distribution<int>(0, 4)(random)) {
    case 0:
      fault.status = 503;
      fault.retryAfter = u"1"_s;
      break;
    case 1:
      fault.status = 429;
      break;
    case 2:
      fault.status = 502;
      break;
    case 3:
      fault.reset = true;
      break;
    default:
      fault.hang = true;
      break;
  }
  return fault;
}

// The layout a driver process starts from and writes back to.
QString driverPrefsPath(const QString& dir) {
  return dir + u"/prefs.ini"_s;
}

}  // namespace

TEST(UploadFaults, EveryJobCompletesDespiteFaultsAtRandomPoints) {
  QueueLive live(500ms);
  auto& s = *live.state;
  std::mt19937 random(20261217);
  const int jobCount = soak() ? 8 : 3;
  const int maxFaults = soak() ? 400 : 30;

  std::vector<std::unique_ptr<UploadFolder>> folders;
  JobList queued;
  for (int i = 0; i < jobCount; ++i) {
    folders.push_back(std::make_unique<UploadFolder>(100 + i, u"session%1"_s.arg(i)));
    queued.append(live.add(*folders.back(), /*validate=*/i % 2 == 1));
  }

  int injected = 0;
  QStringList failures;
  s.addListener([&] {
    for (const auto& job : queued) {
      // A failed job is resumed, as a user would; the error must say something.
      if (job->status == JobStatusUi::failed && !job->pauseRequested) {
        failures.append(job->error.value_or(QString()));
        job->pauseRequested = true;  // marks it as handled until the resume runs
        QTimer::singleShot(0, live.state.get(), [&s, job] { s.resumeJob(job->id); });
      }
      // One that could not reach the service tries again by itself once the
      // state's clock passes its wait.
      if (job->status == JobStatusUi::waiting && job->retryAt && *job->retryAt > live.h.clock)
        live.h.clock = *job->retryAt;
    }
    if (injected < maxFaults && std::uniform_real_distribution<double>(0, 1)(random) < 0.2) {
      ++injected;
      live.service.addFault(randomFault(random));
    }
  });
  s.kickQueue();
  const bool done = spinUntil(
      [&] {
        return !s.hasActiveTransfers() && std::all_of(queued.cbegin(), queued.cend(), [](const auto& job) {
          return job->status == JobStatusUi::submitted;
        });
      },
      soak() ? 600s : 90s);
  live.service.clearFaults();
  ASSERT_TRUE(done) << injected << " faults, failures: " << failures.join(u" | "_s).toStdString();

  EXPECT_GE(injected, 10);
  for (const QString& failure : failures) EXPECT_FALSE(failure.isEmpty());
  for (int i = 0; i < jobCount; ++i) UploadLive::expectAssembledOn(live.service, *queued[i], *folders[i]);
  EXPECT_EQ(live.service.partBytes().redundant, 0);
}

// The driver side of the restart test: runs the stored queue of the layout in
// VANTRELL_UPLOAD_DRIVER until every job is submitted. Skipped otherwise.
TEST(UploadRestartDriver, Run) {
  const QString dir = qEnvironmentVariable("VANTRELL_UPLOAD_DRIVER");
  if (dir.isEmpty()) GTEST_SKIP() << "run by UploadFaults.RestartsResumeFromTheStoredState";
  const QString baseUrl = qEnvironmentVariable("VANTRELL_UPLOAD_DRIVER_BASE");
  AppStateDeps deps;
  deps.api = fastEnvironment(baseUrl);
  deps.openPreferences = SettingsPreferenceStore::factory(driverPrefsPath(dir));
  auto credentials = std::make_shared<MemoryCredentialStore>();
  credentials->stored = qEnvironmentVariable("VANTRELL_UPLOAD_DRIVER_TOKEN");
  deps.credentials = credentials;
  AppState state(std::move(deps));
  runTask(state.restore());
  ASSERT_TRUE(access(state).signedIn);
  const auto submitted = [&] {
    return std::all_of(access(state).jobs.cbegin(), access(state).jobs.cend(),
                       [](const auto& job) { return job->status == JobStatusUi::submitted; });
  };
  ASSERT_TRUE(spinUntil([&] { return submitted() && !state.hasActiveTransfers(); }, 120s));
  runTask(access(state)._persistPrefs());
}

namespace {

// The uploads the service holds (ids count up from 1 on a fresh service).
int uploadsOn(const DevService& service) {
  int count = 0;
  for (;; ++count) {
    try {
      (void)service.upload(count + 1);
    } catch (const std::exception&) {
      return count;
    }
  }
}

// A driver layout over the reference service: the stored queue a driver process
// restores, runs and writes back.
class RestartLayout {
 public:
  explicit RestartLayout(const Json& jobs) {
    service.setUploadConfig(kPart);
    const QString token = service.signInToken(u"demo"_s, u"demo1234"_s);
    EXPECT_TRUE(dir.isValid());
    {
      SettingsPreferenceStore store(driverPrefsPath(dir.path()));
      store.setValue(u"server"_s, service.baseUrl());
      store.setValue(u"queue_account"_s, u"user:1"_s);
      store.setValue(u"username"_s, u"demo"_s);
      store.setValue(u"jobs"_s, jsonText(jobs));
      store.sync();
    }
    env = QProcessEnvironment::systemEnvironment();
    env.insert(u"VANTRELL_UPLOAD_DRIVER"_s, dir.path());
    env.insert(u"VANTRELL_UPLOAD_DRIVER_BASE"_s, service.baseUrl());
    env.insert(u"VANTRELL_UPLOAD_DRIVER_TOKEN"_s, token);
  }

  bool start(QProcess& process) const {
    process.setProgram(QCoreApplication::applicationFilePath());
    process.setArguments({u"--gtest_filter=UploadRestartDriver.Run"_s});
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start();
    return process.waitForStarted(10000);
  }

  // A driver that runs the queue to its end.
  void finish() const {
    QProcess last;
    ASSERT_TRUE(start(last));
    ASSERT_TRUE(last.waitForFinished(120000));
    const QString output = QString::fromUtf8(last.readAllStandardOutput());
    ASSERT_EQ(last.exitCode(), 0) << output.toStdString();
    ASSERT_TRUE(output.contains(u"[  PASSED  ] 1 test"_s)) << output.toStdString();
  }

  QList<UploadJob> storedJobs() const {
    SettingsPreferenceStore store(driverPrefsPath(dir.path()));
    const auto stored = parseJson(store.value(u"jobs"_s).value_or(QVariant()).toString());
    QList<UploadJob> jobs;
    if (!stored || !stored->is_array()) {
      ADD_FAILURE() << "no stored queue";
      return jobs;
    }
    for (const Json& job : *stored) jobs.append(UploadJob::fromJson(job));
    return jobs;
  }

  DevService service;
  QTemporaryDir dir;
  QProcessEnvironment env;
};

}  // namespace

TEST(UploadFaults, RestartsResumeFromTheStoredState) {
  // Two jobs with enough parts that every kill lands in the middle of a transfer.
  const int partsPerJob = soak() ? 240 : 24;
  std::vector<std::unique_ptr<UploadFolder>> folders;
  Json jobs = Json::array();
  for (int i = 0; i < 2; ++i) {
    folders.push_back(std::make_unique<UploadFolder>(200 + i, u"restart%1"_s.arg(i)));
    folders.back()->put(u"camera_right.mp4"_s, QByteArray(partsPerJob * kPart + 17, char('a' + i)));
    auto job = makeJob(*folders.back(), /*validate=*/i == 1);
    jobs.push_back(job->toJson());
  }
  RestartLayout layout(jobs);
  DevService& service = layout.service;

  // Each driver is killed once the service has taken 1 to 3 more parts from it:
  // progress, not time, picks the moment, so the kills all happen however fast
  // the machine is, and together they never use up the parts of the two jobs.
  std::mt19937 random(4242);
  const int kills = soak() ? 25 : 3;
  for (int kill = 0; kill < kills; ++kill) {
    const qint64 before = service.partBytes().total();
    const qint64 wanted = before + std::uniform_int_distribution<int>(1, 3)(random) * kPart;
    QProcess driver;
    ASSERT_TRUE(layout.start(driver));
    const bool progressed = spinUntil(
        [&] { return driver.state() == QProcess::NotRunning || service.partBytes().total() >= wanted; }, 60s);
    ASSERT_TRUE(progressed) << "kill " << kill << ": no progress in time";
    ASSERT_EQ(driver.state(), QProcess::Running) << "kill " << kill << ": the driver ended first";
    driver.kill();  // SIGKILL
    ASSERT_TRUE(driver.waitForFinished(5000));
  }
  RecordProperty("kills", kills);
  layout.finish();

  const QList<UploadJob> stored = layout.storedJobs();
  ASSERT_EQ(stored.size(), 2);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(stored[i].status, JobStatusUi::submitted);
    UploadLive::expectAssembledOn(service, stored[i], *folders[i]);
  }
  // Parts the service held were never sent again by a restarted driver.
  EXPECT_EQ(service.partBytes().redundant, 0);
  EXPECT_EQ(uploadsOn(service), 2);
}

// A driver killed after the service made the upload but before its answer
// arrived: the restarted job names the same upload again. Jobs stored before
// keys existed get theirs when the queue is restored, before the first create.
TEST(UploadFaults, KilledAfterTheCreateStillMakesOneUpload) {
  for (const bool storedKey : {true, false}) {
    SCOPED_TRACE(storedKey ? "stored with its key" : "stored before keys existed");
    UploadFolder folder(300, u"created_once"_s);
    Json stored = makeJob(folder)->toJson();
    if (!storedKey) stored.erase("idempotency_key");
    RestartLayout layout(Json::array({stored}));
    DevService& service = layout.service;
    service.addFault({.method = u"POST"_s,
                      .path = u"/api/collect/uploads"_s,
                      .count = 1,
                      .hang = true,
                      .afterHandling = true});

    QProcess driver;
    ASSERT_TRUE(layout.start(driver));
    ASSERT_TRUE(
        spinUntil([&] { return uploadsOn(service) == 1 || driver.state() == QProcess::NotRunning; }, 60s));
    ASSERT_EQ(driver.state(), QProcess::Running) << driver.readAllStandardOutput().toStdString();
    driver.kill();
    ASSERT_TRUE(driver.waitForFinished(5000));
    const QString key = qstr(service.upload(1).value("idempotency_key", ""));
    EXPECT_FALSE(key.isEmpty());

    layout.finish();
    const QList<UploadJob> jobs = layout.storedJobs();
    ASSERT_EQ(jobs.size(), 1);
    EXPECT_EQ(jobs[0].status, JobStatusUi::submitted);
    EXPECT_EQ(jobs[0].uploadId, 1);
    EXPECT_EQ(jobs[0].idempotencyKey, key);
    EXPECT_EQ(uploadsOn(service), 1);
    EXPECT_EQ(service.requestCount(u"POST"_s, u"/api/collect/uploads"_s), 2);
    UploadLive::expectAssembledOn(service, jobs[0], folder);
  }
}

// The service made the upload, but its answer was lost on the way: the
// transport's retry carries the same key and gets that upload back.
TEST(UploadFaults, ALostCreateAnswerIsRetriedIntoTheSameUpload) {
  UploadLive live;
  UploadFolder folder;
  auto job = makeJob(folder, /*validate=*/true);
  const QString key = job->idempotencyKey;
  live.service.addFault({.method = u"POST"_s,
                         .path = u"/api/collect/uploads"_s,
                         .count = 1,
                         .reset = true,
                         .afterHandling = true});
  live.run(job);

  EXPECT_EQ(live.service.requestCount(u"POST"_s, u"/api/collect/uploads"_s), 2);
  EXPECT_EQ(uploadsOn(live.service), 1);
  EXPECT_EQ(job->uploadId, 1);
  EXPECT_EQ(job->idempotencyKey, key);
  EXPECT_EQ(qstr(live.service.upload(1).value("idempotency_key", "")), key);
  live.expectAssembled(*job, folder);
}
