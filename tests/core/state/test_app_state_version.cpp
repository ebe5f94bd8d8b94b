#include "state/app_state.h"
#include "support/app_harness.h"
#include "support/app_state_access.h"
#include "support/run_task.h"

#include <gtest/gtest.h>
#include <QTimer>
#include "util/translations.h"

using namespace vantrell;
using namespace vantrell::test;
using namespace std::chrono_literals;

TEST(AppStateVersion, ConcurrentChecksShareOneRequestAndRecentSuccessIsReused) {
  AppHarness h;
  h.versionDelay = 50ms;
  auto state = h.make();
  auto a = SharedResult<bool>::start(state->checkVersion(true));
  auto b = SharedResult<bool>::start(state->checkVersion(true));
  EXPECT_EQ(access(*state).versionStatus, VersionStatus::checking);
  EXPECT_TRUE(runShared(a, 5s));
  EXPECT_TRUE(runShared(b, 5s));
  EXPECT_EQ(h.versionFetches, 1);
  EXPECT_EQ(access(*state).minimumVersion, QStringLiteral("1.0.0"));

  h.clock = h.clock.addSecs(59);
  EXPECT_TRUE(runTask(state->checkVersion()));
  EXPECT_EQ(h.versionFetches, 1);
  h.clock = h.clock.addSecs(2);
  EXPECT_TRUE(runTask(state->checkVersion()));
  EXPECT_EQ(h.versionFetches, 2);
}

TEST(AppStateVersion, OutcomesAndTheirEffectOnRunningJobs) {
  AppHarness h;
  auto state = h.make();
  auto uploading = std::make_shared<UploadJob>();
  uploading->id = "1";
  uploading->status = JobStatusUi::uploading;
  access(*state).jobs = {uploading};

  EXPECT_TRUE(runTask(state->checkVersion(true)));
  EXPECT_FALSE(uploading->pauseRequested);

  // An allowed status stays allowed while it is re-checked.
  h.versionDelay = 50ms;
  h.minimumVersion = "9.0.0";
  auto pending = SharedResult<bool>::start(state->checkVersion(true));
  EXPECT_EQ(access(*state).versionStatus, VersionStatus::allowed);
  EXPECT_FALSE(runShared(pending, 5s));
  EXPECT_EQ(access(*state).versionStatus, VersionStatus::upgradeRequired);
  EXPECT_TRUE(uploading->pauseRequested);

  h.versionFails = true;
  EXPECT_FALSE(runTask(state->checkVersion(true)));
  EXPECT_EQ(access(*state).versionStatus, VersionStatus::unavailable);
  EXPECT_FALSE(access(*state).versionCheckedAt.has_value());
}

TEST(AppStateVersion, ResultArrivingAfterAServiceChangeIsIgnored) {
  AppHarness h;
  h.versionDelay = 100ms;
  auto state = h.make();
  const QString other = "http://localhost:9000/vantrell";
  access(*state).isAcceptedServer = [&](const QString& url) {
    return url == kTestDefaultServer || url == other;
  };
  auto pending = SharedResult<bool>::start(state->checkVersion(true));
  EXPECT_EQ(runTask(state->changeServer(other)), std::nullopt);
  EXPECT_EQ(access(*state).versionStatus, VersionStatus::unchecked);
  EXPECT_FALSE(runShared(pending, 5s));
  EXPECT_EQ(access(*state).versionStatus, VersionStatus::unchecked);
  EXPECT_FALSE(access(*state).minimumVersion.has_value());
  EXPECT_EQ(access(*state).server, other);
  EXPECT_EQ(access(*state).customServer, other);
}

TEST(AppStateVersion, ChangeServerMessagesAndEffects) {
  AppHarness h;
  auto state = h.make();
  access(*state).zh = false;
  installLanguage(Language::english);
  EXPECT_EQ(runTask(state->changeServer("ftp://x")),
            QStringLiteral("Enter a valid http:// or https:// service address"));
  EXPECT_EQ(runTask(state->changeServer("https://elsewhere.example.com/vantrell")),
            QStringLiteral("This client only connects to Quellmark"));
  EXPECT_EQ(runTask(state->changeServer(" HTTP://127.0.0.1:8006/vantrell/ ")), std::nullopt);

  const QString other = "http://localhost:9000/vantrell";
  access(*state).isAcceptedServer = [&](const QString& url) {
    return url == kTestDefaultServer || url == other;
  };
  auto uploading = std::make_shared<UploadJob>();
  uploading->id = "1";
  uploading->status = JobStatusUi::uploading;
  access(*state).jobs = {uploading};
  EXPECT_EQ(runTask(state->changeServer(other)),
            QStringLiteral("Pause uploads and wait for transfers to stop before switching services"));
  EXPECT_EQ(access(*state).server, kTestDefaultServer);

  uploading->status = JobStatusUi::paused;
  access(*state).signedIn = true;
  access(*state).token = "tok";
  access(*state).username = "alice";
  access(*state)._queueAccount = "user:1";
  EXPECT_EQ(runTask(state->changeServer(other)), std::nullopt);
  EXPECT_FALSE(access(*state).signedIn);
  EXPECT_TRUE(access(*state).token.isEmpty());
  EXPECT_TRUE(access(*state).jobs.isEmpty());
  EXPECT_EQ(access(*state)._queueAccount, "");
  EXPECT_TRUE(access(*state)._savedQueues.contains(AppState::_scopeKey(kTestDefaultServer, "user:1")));
  EXPECT_EQ(h.stored("server").toString(), other);
}

TEST(AppStateVersion, DownloadUrlFollowsTheService) {
  AppHarness h;
  auto state = h.make();
  EXPECT_EQ(state->uploaderDownloadUrl(), kTestDefaultServer + "/collect/software?app=uploader");
}

TEST(AppStateVersion, MonitorForcesAPeriodicCheck) {
  AppHarness h;
  auto state = h.make();
  state->startVersionMonitor();
  ASSERT_NE(access(*state)._versionTimer, nullptr);
  EXPECT_EQ(access(*state)._versionTimer->interval(), 300'000);
  EXPECT_TRUE(access(*state)._versionTimer->isActive());
  QTimer* first = access(*state)._versionTimer;
  state->startVersionMonitor();
  EXPECT_EQ(access(*state)._versionTimer, first);  // one monitor per process

  // Each tick forces a check even right after a successful one.
  EXPECT_TRUE(runTask(state->checkVersion()));
  const int before = h.versionFetches;
  access(*state)._versionTimer->setInterval(10);
  ASSERT_TRUE(spinUntil([&] { return h.versionFetches >= before + 2; }, 5s));
  access(*state)._versionTimer->stop();
  ASSERT_TRUE(spinUntil([&] { return !access(*state)._versionCheck.has_value(); }, 5s));
}
