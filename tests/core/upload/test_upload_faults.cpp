// Fault tolerance of the upload engine against the reference service: injected
// error statuses, resets and hanging replies, and a driver process killed at
// random moments. VANTRELL_UPLOAD_SOAK=1 runs the long variants.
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

TEST(UploadFaults, RestartsResumeFromTheStoredState) {
  DevService service;
  service.setUploadConfig(kPart);
  const QString token = service.signInToken(u"demo"_s, u"demo1234"_s);
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());

  // Two jobs with enough parts that kills land in the middle of transfers.
  std::vector<std::unique_ptr<UploadFolder>> folders;
  Json jobs = Json::array();
  for (int i = 0; i < 2; ++i) {
    folders.push_back(std::make_unique<UploadFolder>(200 + i, u"restart%1"_s.arg(i)));
    folders.back()->put(u"camera_right.mp4"_s, QByteArray((soak() ? 240 : 24) * kPart + 17, char('a' + i)));
    auto job = makeJob(*folders.back(), /*validate=*/i == 1);
    jobs.push_back(job->toJson());
  }
  {
    SettingsPreferenceStore store(driverPrefsPath(dir.path()));
    store.setValue(u"server"_s, service.baseUrl());
    store.setValue(u"queue_account"_s, u"user:1"_s);
    store.setValue(u"username"_s, u"demo"_s);
    store.setValue(u"jobs"_s, jsonText(jobs));
    store.sync();
  }

  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(u"VANTRELL_UPLOAD_DRIVER"_s, dir.path());
  env.insert(u"VANTRELL_UPLOAD_DRIVER_BASE"_s, service.baseUrl());
  env.insert(u"VANTRELL_UPLOAD_DRIVER_TOKEN"_s, token);
  const auto startDriver = [&](QProcess& process) {
    process.setProgram(QCoreApplication::applicationFilePath());
    process.setArguments({u"--gtest_filter=UploadRestartDriver.Run"_s});
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start();
    return process.waitForStarted(10000);
  };

  std::mt19937 random(4242);
  const int trials = soak() ? 25 : 3;
  int kills = 0;
  for (int trial = 0; trial < trials; ++trial) {
    QProcess driver;
    ASSERT_TRUE(startDriver(driver));
    const int wait = std::uniform_int_distribution<int>(150, 1200)(random);
    if (driver.waitForFinished(wait)) break;  // finished before the kill
    driver.kill();                            // SIGKILL
    driver.waitForFinished(5000);
    ++kills;
  }
  RecordProperty("kills", kills);
  EXPECT_GE(kills, soak() ? 20 : 1);
  QProcess last;
  ASSERT_TRUE(startDriver(last));
  ASSERT_TRUE(last.waitForFinished(120000));
  const QString output = QString::fromUtf8(last.readAllStandardOutput());
  ASSERT_EQ(last.exitCode(), 0) << output.toStdString();
  ASSERT_TRUE(output.contains(u"[  PASSED  ] 1 test"_s)) << output.toStdString();

  SettingsPreferenceStore store(driverPrefsPath(dir.path()));
  const auto stored = parseJson(store.value(u"jobs"_s).value_or(QVariant()).toString());
  ASSERT_TRUE(stored && stored->is_array() && stored->size() == 2);
  for (int i = 0; i < 2; ++i) {
    const UploadJob job = UploadJob::fromJson(stored->at(i));
    EXPECT_EQ(job.status, JobStatusUi::submitted);
    UploadLive::expectAssembledOn(service, job, *folders[i]);
  }
  // Parts the service held were never sent again by a restarted driver.
  EXPECT_EQ(service.partBytes().redundant, 0);
}
