#include "state/app_state.h"
#include "support/app_harness.h"
#include "support/run_task.h"
#include "util/errors.h"

#include <gtest/gtest.h>

using namespace vantrell;
using namespace vantrell::test;

namespace {

const QString kOtherServer = QStringLiteral("https://old.example.org/vantrell");

Json jobJson(const QString& id, const QString& status) {
  Json job = {{"id", ustr(id)},
              {"upload_id", nullptr},
              {"validate_after_upload", false},
              {"session_id", "S1"},
              {"status", ustr(status)},
              {"progress", 0.25},
              {"phase", "uploading"},
              {"files", Json::array({Json{{"path", "/data/a.mp4"},
                                          {"role", "video_left"},
                                          {"filename", "a.mp4"},
                                          {"size_bytes", 10},
                                          {"mime", "video/mp4"}}})}};
  return job;
}

QString jobsText(const std::vector<Json>& jobs) {
  return jsonText(Json(jobs));
}

}  // namespace

TEST(AppStateRestore, FirstStartUsesDefaultsAndWritesTheWholeLayout) {
  AppHarness h;
  auto state = h.make();
  runTask(state->restore());

  EXPECT_TRUE(state->zh);
  EXPECT_EQ(state->themeMode, ThemeMode::dark);
  EXPECT_EQ(state->server, kTestDefaultServer);
  EXPECT_TRUE(state->token.isEmpty());
  EXPECT_FALSE(state->signedIn);
  EXPECT_FALSE(state->notice.has_value());
  EXPECT_EQ(state->versionStatus, VersionStatus::allowed);

  const QStringList expectedKeys = {"custom_server",   "jobs",     "operator", "queue_account",
                                    "saved_queues",    "server",   "theme",    "token",
                                    "upload_state_v2", "username", "zh"};
  EXPECT_EQ(h.prefs->values.keys(), expectedKeys);
  EXPECT_EQ(
      h.stored("upload_state_v2").toString(),
      QStringLiteral(R"({"server":"http://127.0.0.1:8006/vantrell","custom_server":"","queue_account":"",)"
                     R"("token":"","username":"","operator":"","zh":true,"theme":"dark","jobs":"[]",)"
                     R"("saved_queues":"{}"})"));
  EXPECT_EQ(h.stored("zh").typeId(), QMetaType::Bool);
  EXPECT_FALSE(h.credentials->stored.has_value());
}

TEST(AppStateRestore, UnreadableBundleFallsBackToIndividualKeys) {
  AppHarness h;
  h.prefs->values = {{"upload_state_v2", "{not json"},
                     {"zh", false},
                     {"theme", "light"},
                     {"username", "alice"},
                     {"operator", "Alice"},
                     {"custom_server", "http://10.0.0.5:8006/vantrell"}};
  auto state = h.make();
  runTask(state->restore());
  EXPECT_FALSE(state->zh);
  EXPECT_EQ(state->themeMode, ThemeMode::light);
  EXPECT_EQ(state->username, "alice");
  EXPECT_EQ(state->operatorName, "Alice");
  EXPECT_EQ(state->_queueAccount, "account:alice");
  // A custom address never survives a restart.
  EXPECT_EQ(state->customServer, "");
}

TEST(AppStateRestore, BundleWinsOverIndividualKeysAndNullFallsThrough) {
  AppHarness h;
  Json bundle = {
      {"server", ustr(kTestDefaultServer)}, {"username", "bob"}, {"zh", nullptr}, {"theme", "system"}};
  h.prefs->values = {{"upload_state_v2", jsonText(bundle)}, {"username", "alice"}, {"zh", "false"}};
  auto state = h.make();
  runTask(state->restore());
  EXPECT_EQ(state->username, "bob");
  EXPECT_FALSE(state->zh);
  EXPECT_EQ(state->themeMode, ThemeMode::system);
}

TEST(AppStateRestore, WronglyTypedValueFailsAndWritesNothing) {
  struct Case {
    const char* name;
    QMap<QString, QVariant> values;
  };
  const Case cases[] = {
      {"number in bundle", {{"upload_state_v2", R"({"server": 5})"}}},
      {"string for bool in bundle", {{"upload_state_v2", R"({"zh": "yes"})"}}},
      {"word for bool", {{"zh", "maybe"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppHarness h;
    h.prefs->values = c.values;
    auto state = h.make();
    EXPECT_THROW(runTask(state->restore()), FormatError);
    EXPECT_EQ(h.prefs->syncs, 0);
    EXPECT_EQ(h.prefs->values, c.values);
  }
}

TEST(AppStateRestore, StoreThatCannotBeOpenedFailsThenRetrySucceeds) {
  AppHarness h;
  h.prefs->failOpens = 1;
  auto state = h.make();
  EXPECT_THROW(runTask(state->restore()), std::runtime_error);
  runTask(state->restore());
  EXPECT_EQ(state->versionStatus, VersionStatus::allowed);
  EXPECT_GE(h.prefs->syncs, 1);
}

TEST(AppStateRestore, InterruptedUploadsComeBackQueued) {
  AppHarness h;
  const QString scope = AppState::_scopeKey(kTestDefaultServer, "account:other");
  Json saved = {{ustr(scope), Json::array({jobJson("2", "uploading")})}};
  h.prefs->values = {{"jobs", jobsText({jobJson("1", "uploading"), jobJson("3", "paused")})},
                     {"saved_queues", jsonText(saved)}};
  auto state = h.make();
  runTask(state->restore());
  ASSERT_EQ(state->jobs.size(), 2);
  EXPECT_EQ(state->jobs[0]->status, JobStatusUi::queued);
  EXPECT_FALSE(state->jobs[0]->pauseRequested);
  EXPECT_EQ(state->jobs[1]->status, JobStatusUi::paused);
  ASSERT_NE(state->_savedQueues.find(scope), nullptr);
  EXPECT_EQ(state->_savedQueues.find(scope)->at(0)->status, JobStatusUi::queued);
}

TEST(AppStateRestore, MalformedQueuesAreIgnoredAsAWholeOrFromTheBadEntryOn) {
  AppHarness h;
  Json bad = jobJson("9", "queued");
  bad["files"][0].erase("size_bytes");
  Json saved = Json::object();
  saved[ustr(AppState::_scopeKey(kTestDefaultServer, "account:a"))] = Json::array({jobJson("5", "queued")});
  saved[ustr(AppState::_scopeKey(kTestDefaultServer, "account:b"))] = Json::array({bad});
  saved[ustr(AppState::_scopeKey(kTestDefaultServer, "account:c"))] = Json::array({jobJson("6", "queued")});
  h.prefs->values = {{"jobs", jobsText({jobJson("1", "queued"), bad})}, {"saved_queues", jsonText(saved)}};
  auto state = h.make();
  runTask(state->restore());
  EXPECT_TRUE(state->jobs.isEmpty());
  ASSERT_EQ(state->_savedQueues.size(), 1);
  EXPECT_EQ(state->_savedQueues.entries()[0].first, AppState::_scopeKey(kTestDefaultServer, "account:a"));

  // Not JSON at all: nothing restored, nothing fails.
  AppHarness h2;
  h2.prefs->values = {{"jobs", "[oops"}, {"saved_queues", "{oops"}};
  auto state2 = h2.make();
  runTask(state2->restore());
  EXPECT_TRUE(state2->jobs.isEmpty());
  EXPECT_TRUE(state2->_savedQueues.isEmpty());
}

TEST(AppStateRestore, ServiceNoLongerServedParksTheQueueAndSignsOut) {
  AppHarness h;
  h.credentials->stored = "old-token";
  h.prefs->values = {{"server", kOtherServer},
                     {"username", "alice"},
                     {"queue_account", "user:7"},
                     {"jobs", jobsText({jobJson("1", "queued")})}};
  auto state = h.make();
  runTask(state->restore());
  EXPECT_EQ(state->server, kTestDefaultServer);
  EXPECT_TRUE(state->token.isEmpty());
  EXPECT_TRUE(state->username.isEmpty());
  EXPECT_FALSE(state->signedIn);
  EXPECT_TRUE(state->jobs.isEmpty());
  const QString oldScope = AppState::_scopeKey(kOtherServer, "user:7");
  ASSERT_NE(state->_savedQueues.find(oldScope), nullptr);
  EXPECT_EQ(state->previousServiceJobs().size(), 1);
  EXPECT_EQ(state->notice,
            QStringLiteral("已切换至 Quellmark，请重新登录。旧服务的作业保留在本地历史中，不会自动重传。"));
  EXPECT_FALSE(h.credentials->stored.has_value());
}

TEST(AppStateRestore, UnnormalizableServerIsReplacedWithTheSwitchNotice) {
  AppHarness h;
  h.prefs->values = {{"server", "not a url"}, {"zh", false}};
  auto state = h.make();
  runTask(state->restore());
  EXPECT_EQ(state->server, kTestDefaultServer);
  EXPECT_EQ(state->notice,
            QStringLiteral("Switched to Quellmark. Sign in again. Previous service jobs are archived "
                           "locally and will not be resent."));
}

TEST(AppStateRestore, UnreachableServiceKeepsTheTokenAndShowsTheGate) {
  AppHarness h;
  h.versionFails = true;
  h.credentials->stored = "tok-1";
  auto state = h.make();
  runTask(state->restore());
  EXPECT_EQ(state->versionStatus, VersionStatus::unavailable);
  EXPECT_EQ(state->token, "tok-1");
  EXPECT_FALSE(state->signedIn);
  EXPECT_EQ(h.credentials->stored, QStringLiteral("tok-1"));
}

TEST(AppStateRestore, LegacyTokenInTheLayoutMovesToTheCredentialStore) {
  AppHarness h;
  h.versionFails = true;  // keeps the token without a session check
  Json bundle = {{"token", ""}, {"username", "alice"}};
  h.prefs->values = {{"upload_state_v2", jsonText(bundle)}, {"token", "legacy-token"}};
  auto state = h.make();
  runTask(state->restore());
  EXPECT_EQ(state->token, "legacy-token");
  EXPECT_EQ(h.credentials->stored, QStringLiteral("legacy-token"));
  EXPECT_EQ(h.stored("token").toString(), "");
  EXPECT_FALSE(h.stored("upload_state_v2").toString().contains("legacy-token"));
}

TEST(AppStateRestore, WithoutACredentialStoreTheTokenIsNeverWrittenInClear) {
  AppHarness h;
  h.versionFails = true;
  h.credentials->unavailable = true;
  h.prefs->values = {{"token", "legacy-token"}};
  auto state = h.make();
  runTask(state->restore());
  EXPECT_EQ(state->token, "legacy-token");  // usable for this run
  for (auto it = h.prefs->values.begin(); it != h.prefs->values.end(); ++it)
    EXPECT_FALSE(it.value().toString().contains("legacy-token")) << it.key().toStdString();
}
