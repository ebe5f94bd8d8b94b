#include "state/app_state.h"
#include "support/app_harness.h"
#include "support/app_state_access.h"
#include "support/run_task.h"

#include <gtest/gtest.h>
#include <QTemporaryDir>
#include "util/translations.h"

using namespace vantrell;
using namespace vantrell::test;
using namespace std::chrono_literals;

namespace {

std::shared_ptr<UploadJob> job(const QString& id) {
  auto j = std::make_shared<UploadJob>();
  j->id = id;
  j->sessionId = QStringLiteral("S-") + id;
  return j;
}

QStringList ids(const JobList& list) {
  QStringList out;
  for (const auto& j : list) out << j->id;
  return out;
}

QString scope(const QString& account) {
  return AppState::_scopeKey(kTestDefaultServer, account);
}

}  // namespace

TEST(AppStatePrefs, LastCallWinsWhenTheFirstWriteIsSlow) {
  AppHarness h;
  h.credentials->writeDelay = [](int n) { return n == 0 ? 150ms : 0ms; };
  auto state = h.make();
  access(*state).username = "first";
  access(*state).token = "t1";
  auto first = SharedResult<>::start(access(*state)._persistPrefs());
  access(*state).username = "second";
  access(*state).token = "t2";
  auto second = SharedResult<>::start(access(*state)._persistPrefs());
  runShared(second, 5s);
  EXPECT_TRUE(first.isDone());
  EXPECT_EQ(h.stored("username").toString(), "second");
  EXPECT_EQ(h.credentials->stored, QStringLiteral("t2"));
  EXPECT_EQ(h.prefs->syncs, 2);
}

TEST(AppStatePrefs, FailedWriteDoesNotBlockTheNextOne) {
  AppHarness h;
  h.prefs->failSyncs = 1;
  auto state = h.make();
  access(*state).username = "a";
  auto first = SharedResult<>::start(access(*state)._persistPrefs());
  access(*state).username = "b";
  auto second = SharedResult<>::start(access(*state)._persistPrefs());
  EXPECT_THROW(runShared(first, 5s), std::runtime_error);
  runShared(second, 5s);
  EXPECT_EQ(h.stored("username").toString(), "b");
}

TEST(AppStatePrefs, LayoutIsWrittenByteForByteToTheSettingsFile) {
  QTemporaryDir dir;
  const QString path = dir.filePath("Uploader.conf");
  AppHarness h;
  AppStateDeps deps;
  deps.api = ApiEnvironment::make(ServerConfig::withDefault(kTestDefaultServer));
  deps.openPreferences = SettingsPreferenceStore::factory(path);
  deps.credentials = h.credentials;
  AppState state(std::move(deps));
  access(state).username = "alice";
  access(state).operatorName = "Alice Ng";
  access(state)._queueAccount = "user:7";
  access(state).token = "secret";
  access(state).zh = false;
  installLanguage(Language::english);
  access(state).themeMode = ThemeMode::light;
  runTask(access(state)._persistPrefs());

  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray expected =
      "[General]\n"
      "custom_server=\n"
      "jobs=[]\n"
      "operator=Alice Ng\n"
      "queue_account=user:7\n"
      "saved_queues={}\n"
      "server=http://127.0.0.1:8006/vantrell\n"
      "theme=light\n"
      "token=\n"
      "upload_state_v2=\"{\\\"server\\\":\\\"http://127.0.0.1:8006/"
      "vantrell\\\",\\\"custom_server\\\":\\\"\\\","
      "\\\"queue_account\\\":\\\"user:7\\\",\\\"token\\\":\\\"\\\",\\\"username\\\":\\\"alice\\\","
      "\\\"operator\\\":\\\"Alice "
      "Ng\\\",\\\"zh\\\":false,\\\"theme\\\":\\\"light\\\",\\\"jobs\\\":\\\"[]\\\","
      "\\\"saved_queues\\\":\\\"{}\\\"}\"\n"
      "username=alice\n"
      "zh=false\n";
  EXPECT_EQ(file.readAll(), expected);
  EXPECT_EQ(h.credentials->stored, QStringLiteral("secret"));

  // And it reads back into the same state.
  AppStateDeps again;
  again.api = ApiEnvironment::make(ServerConfig::withDefault(kTestDefaultServer));
  again.openPreferences = SettingsPreferenceStore::factory(path);
  again.credentials = h.credentials;
  AppState restored(std::move(again));
  access(restored).fetchVersionPolicy = [](const QString&) -> QCoro::Task<UploaderVersionPolicy> {
    throw std::runtime_error("offline");
  };
  runTask(restored.restore());
  EXPECT_EQ(access(restored).username, "alice");
  EXPECT_EQ(access(restored).operatorName, "Alice Ng");
  EXPECT_EQ(access(restored)._queueAccount, "user:7");
  EXPECT_FALSE(access(restored).zh);
  EXPECT_EQ(access(restored).themeMode, ThemeMode::light);
  EXPECT_EQ(access(restored).token, "secret");
}

TEST(AppStateQueues, ScopeKeyIsCompactJsonWithUnescapedSlashes) {
  EXPECT_EQ(AppState::_scopeKey("http://127.0.0.1:8006/vantrell", "user:7"),
            R"(["http://127.0.0.1:8006/vantrell","user:7"])");
}

TEST(AppStateQueues, ActivatingTheActiveScopeChangesNothing) {
  AppHarness h;
  auto state = h.make();
  access(*state)._queueAccount = "user:1";
  access(*state).jobs = {job("1")};
  access(*state)._activateQueue(kTestDefaultServer, "user:1");
  EXPECT_EQ(ids(access(*state).jobs), QStringList{"1"});
  EXPECT_TRUE(access(*state)._savedQueues.isEmpty());
}

TEST(AppStateQueues, SwitchingParksNonEmptyQueuesOnlyAndBringsBackParkedOnes) {
  AppHarness h;
  auto state = h.make();
  access(*state)._queueAccount = "user:1";
  access(*state)._activateQueue(kTestDefaultServer, "user:2");  // empty queue: nothing parked
  EXPECT_TRUE(access(*state)._savedQueues.isEmpty());
  access(*state).jobs = {job("a"), job("b")};
  access(*state)._activateQueue(kTestDefaultServer, "user:3");
  EXPECT_TRUE(access(*state).jobs.isEmpty());
  ASSERT_NE(access(*state)._savedQueues.find(scope("user:2")), nullptr);
  access(*state)._activateQueue(kTestDefaultServer, "user:2");
  EXPECT_EQ(ids(access(*state).jobs), (QStringList{"a", "b"}));
  EXPECT_TRUE(access(*state)._savedQueues.isEmpty());
  EXPECT_EQ(access(*state)._queueAccount, "user:2");
}

TEST(AppStateQueues, UserQueueAdoptionTable) {
  const Json user = {{"id", 7}, {"username", "alice"}};
  {
    SCOPED_TRACE("active name-keyed queue is adopted in place");
    AppHarness h;
    auto state = h.make();
    access(*state)._queueAccount = "account:alice";
    access(*state).jobs = {job("1")};
    access(*state)._activateUserQueue(user, "alice");
    EXPECT_EQ(access(*state)._queueAccount, "user:7");
    EXPECT_EQ(ids(access(*state).jobs), QStringList{"1"});
    EXPECT_TRUE(access(*state)._savedQueues.isEmpty());
  }
  {
    SCOPED_TRACE("parked name-keyed queue becomes active under the id");
    AppHarness h;
    auto state = h.make();
    access(*state)._queueAccount = "";
    access(*state).jobs = {job("x")};
    access(*state)._savedQueues.put(scope("account:alice"), {job("2")});
    access(*state)._activateUserQueue(user, "alice");
    EXPECT_EQ(access(*state)._queueAccount, "user:7");
    EXPECT_EQ(ids(access(*state).jobs), QStringList{"2"});
    EXPECT_EQ(ids(*access(*state)._savedQueues.find(scope(""))), QStringList{"x"});
    EXPECT_FALSE(access(*state)._savedQueues.contains(scope("account:alice")));
  }
  {
    SCOPED_TRACE("an id-keyed queue wins; the name-keyed one stays parked");
    AppHarness h;
    auto state = h.make();
    access(*state)._savedQueues.put(scope("account:alice"), {job("n")});
    access(*state)._savedQueues.put(scope("user:7"), {job("i")});
    access(*state)._activateUserQueue(user, "alice");
    EXPECT_EQ(ids(access(*state).jobs), QStringList{"i"});
    EXPECT_TRUE(access(*state)._savedQueues.contains(scope("account:alice")));
  }
  {
    SCOPED_TRACE("without an id the typed name keys the queue");
    AppHarness h;
    auto state = h.make();
    access(*state)._activateUserQueue(Json{{"phone", " 13800138000 "}}, "typed");
    EXPECT_EQ(access(*state)._queueAccount, "account:13800138000");
  }
}

TEST(AppStateQueues, PreviousServiceJobsListsOnlyOtherServices) {
  AppHarness h;
  auto state = h.make();
  access(*state)._savedQueues.put(scope("account:bob"), {job("d")});
  EXPECT_TRUE(state->previousServiceJobs().isEmpty());
  access(*state)._savedQueues.put(AppState::_scopeKey("https://old.example.org/vantrell", ""),
                                  {job("o1"), job("o2")});
  access(*state)._savedQueues.put("not json", {job("bad")});
  EXPECT_EQ(ids(state->previousServiceJobs()), (QStringList{"o1", "o2"}));
}

TEST(AppStateQueues, FindSearchesOnlyTheActiveQueue) {
  AppHarness h;
  auto state = h.make();
  access(*state).jobs = {job("1"), job("2")};
  access(*state)._savedQueues.put(scope("user:9"), {job("3")});
  EXPECT_EQ(access(*state)._find("2"), access(*state).jobs[1]);
  EXPECT_EQ(access(*state)._find("3"), nullptr);
}

TEST(AppStateQueues, SettersNotifyAndPersist) {
  AppHarness h;
  auto state = h.make();
  int notified = 0;
  state->addListener([&] { ++notified; });
  state->setZh(false);
  state->setTheme(ThemeMode::system);
  EXPECT_EQ(notified, 2);
  ASSERT_TRUE(spinUntil([&] { return h.prefs->syncs == 2; }));
  EXPECT_EQ(h.stored("theme").toString(), "system");
  EXPECT_EQ(h.stored("zh").toBool(), false);
}
