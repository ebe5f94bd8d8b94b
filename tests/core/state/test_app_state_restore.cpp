/*
 * Runs AppState::restore() against the harness's stored preferences and credential store, then
 * checks both the state's fields and what was written back. A test fills the stored values first,
 * because restore() reads them; it then builds the state with make() and drives the coroutine to
 * its end with runTask(). Private fields are reached through access(). The harness is declared
 * before the state in these tests, so it is destroyed after it. Failure switches on the harness
 * stand for a store that cannot be opened or read, a missing keyring and a version check without
 * an answer.
 */
#include "state/app_state.h"
#include "support/app_harness.h"
#include "support/app_state_access.h"
#include "support/run_task.h"
#include "util/errors.h"

#include <gtest/gtest.h>

using namespace vantrell;
using namespace vantrell::test;

namespace {

// Differs from kTestDefaultServer, so a layout saved under it has to go through the service
// switch.
const QString kOtherServer = QStringLiteral("https://old.example.org/vantrell");

// Gives a saved job complete enough to be restored as it stands; the malformed cases are made by
// erasing a key from this result. The status is the saved text, not the one the job has after a
// restore.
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

// With nothing stored, the defaults must be usable and the layout must be complete after one
// restore, so later starts find the same set of keys.
TEST(AppStateRestore, FirstStartUsesDefaultsAndWritesTheWholeLayout) {
  AppHarness h;
  auto state = h.make();
  runTask(state->restore());

  EXPECT_TRUE(access(*state).zh);
  EXPECT_EQ(access(*state).themeMode, ThemeMode::dark);
  EXPECT_EQ(access(*state).server, kTestDefaultServer);
  EXPECT_TRUE(access(*state).token.isEmpty());
  EXPECT_FALSE(access(*state).signedIn);
  EXPECT_FALSE(access(*state).notice.has_value());
  EXPECT_EQ(access(*state).versionStatus, VersionStatus::allowed);

  // keys() lists a map in ascending order, so a new key has to be added here at its alphabetical
  // place.
  const QStringList expectedKeys = {"custom_server",   "jobs",     "operator", "queue_account",
                                    "saved_queues",    "server",   "theme",    "token",
                                    "upload_state_v2", "username", "zh"};
  EXPECT_EQ(h.prefs->values.keys(), expectedKeys);
  // Compared as text, so the order of the members counts too. The queues sit in the bundle as
  // strings that hold JSON: an empty list is "[]" in quotes, not a nested array.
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
  // Text that does not parse is treated like a missing bundle. A bundle that parses but holds a
  // wrong type is an error instead, as WronglyTypedValueFailsAndWritesNothing shows.
  h.prefs->values = {{"upload_state_v2", "{not json"},
                     {"zh", false},
                     {"theme", "light"},
                     {"username", "alice"},
                     {"operator", "Alice"},
                     {"custom_server", "http://10.0.0.5:8006/vantrell"}};
  auto state = h.make();
  runTask(state->restore());
  EXPECT_FALSE(access(*state).zh);
  EXPECT_EQ(access(*state).themeMode, ThemeMode::light);
  EXPECT_EQ(access(*state).username, "alice");
  EXPECT_EQ(access(*state).operatorName, "Alice");
  // No queue_account was stored, so the scope is derived from the username: "alice" gives
  // "account:alice".
  EXPECT_EQ(access(*state)._queueAccount, "account:alice");
  // A custom address never survives a restart.
  EXPECT_EQ(access(*state).customServer, "");
}

TEST(AppStateRestore, BundleWinsOverIndividualKeysAndNullFallsThrough) {
  AppHarness h;
  // The username is in both places and the bundle's "bob" wins. The null zh counts as absent, so
  // the separate key decides, and its text "false" is accepted as a bool.
  Json bundle = {
      {"server", ustr(kTestDefaultServer)}, {"username", "bob"}, {"zh", nullptr}, {"theme", "system"}};
  h.prefs->values = {{"upload_state_v2", jsonText(bundle)}, {"username", "alice"}, {"zh", "false"}};
  auto state = h.make();
  runTask(state->restore());
  EXPECT_EQ(access(*state).username, "bob");
  EXPECT_FALSE(access(*state).zh);
  EXPECT_EQ(access(*state).themeMode, ThemeMode::system);
}

TEST(AppStateRestore, WronglyTypedValueFailsAndWritesNothing) {
  struct Case {
    const char* name;
    QMap<QString, QVariant> values;
  };
  // The text "false" is a valid bool elsewhere in these tests, but "yes" and "maybe" are not:
  // unknown words fail rather than turn into a default.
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
    // A failed restore must leave the layout untouched; writing defaults at this point would
    // overwrite the values that could not be read.
    EXPECT_EQ(h.prefs->syncs, 0);
    EXPECT_EQ(h.prefs->values, c.values);
  }
}

TEST(AppStateRestore, StoreThatCannotBeOpenedFailsThenRetrySucceeds) {
  AppHarness h;
  // Only the first open fails. The second restore() runs on the same state object, so a failed
  // attempt must not leave it marked as restored.
  h.prefs->failOpens = 1;
  auto state = h.make();
  EXPECT_THROW(runTask(state->restore()), std::runtime_error);
  runTask(state->restore());
  EXPECT_EQ(access(*state).versionStatus, VersionStatus::allowed);
  EXPECT_GE(h.prefs->syncs, 1);
}

TEST(AppStateRestore, InterruptedUploadsComeBackQueued) {
  AppHarness h;
  // The active queue is stored under "jobs"; queues of other accounts are stored in "saved_queues"
  // under a key made of server and account.
  const QString scope = AppState::_scopeKey(kTestDefaultServer, "account:other");
  Json saved = {{ustr(scope), Json::array({jobJson("2", "uploading")})}};
  h.prefs->values = {{"jobs", jobsText({jobJson("1", "uploading"), jobJson("3", "paused")})},
                     {"saved_queues", jsonText(saved)}};
  auto state = h.make();
  runTask(state->restore());
  ASSERT_EQ(access(*state).jobs.size(), 2);
  // No transfer outlives the process, so "uploading" becomes queued and can start again. Job 3 was
  // paused and stays so; a restart must not resume it.
  EXPECT_EQ(access(*state).jobs[0]->status, JobStatusUi::queued);
  EXPECT_FALSE(access(*state).jobs[0]->pauseRequested);
  EXPECT_EQ(access(*state).jobs[1]->status, JobStatusUi::paused);
  ASSERT_NE(access(*state)._savedQueues.find(scope), nullptr);
  EXPECT_EQ(access(*state)._savedQueues.find(scope)->at(0)->status, JobStatusUi::queued);
}

// The two stores follow different rules: one bad job empties the active queue, while in the saved
// queues the entries before the bad one survive.
TEST(AppStateRestore, MalformedQueuesAreIgnoredAsAWholeOrFromTheBadEntryOn) {
  AppHarness h;
  Json bad = jobJson("9", "queued");
  // The job still has its file, but the file lacks its size, which is enough to make the whole
  // entry malformed.
  bad["files"][0].erase("size_bytes");
  Json saved = Json::object();
  saved[ustr(AppState::_scopeKey(kTestDefaultServer, "account:a"))] = Json::array({jobJson("5", "queued")});
  saved[ustr(AppState::_scopeKey(kTestDefaultServer, "account:b"))] = Json::array({bad});
  saved[ustr(AppState::_scopeKey(kTestDefaultServer, "account:c"))] = Json::array({jobJson("6", "queued")});
  h.prefs->values = {{"jobs", jobsText({jobJson("1", "queued"), bad})}, {"saved_queues", jsonText(saved)}};
  auto state = h.make();
  runTask(state->restore());
  // Job 1 was well formed and is dropped all the same, because it shares the list with the bad
  // one.
  EXPECT_TRUE(access(*state).jobs.isEmpty());
  // Of the scopes a, b and c, a is read, b is bad and ends the reading, so c is lost although its
  // job is valid.
  ASSERT_EQ(access(*state)._savedQueues.size(), 1);
  EXPECT_EQ(access(*state)._savedQueues.entries()[0].first,
            AppState::_scopeKey(kTestDefaultServer, "account:a"));

  // Not JSON at all: nothing restored, nothing fails.
  AppHarness h2;
  h2.prefs->values = {{"jobs", "[oops"}, {"saved_queues", "{oops"}};
  auto state2 = h2.make();
  runTask(state2->restore());
  EXPECT_TRUE(access(*state2).jobs.isEmpty());
  EXPECT_TRUE(access(*state2)._savedQueues.isEmpty());
}

TEST(AppStateRestore, ServiceNoLongerServedParksTheQueueAndSignsOut) {
  AppHarness h;
  // A token has to be present at the start, or the later check that it was removed would prove
  // nothing.
  h.credentials->stored = "old-token";
  h.prefs->values = {{"server", kOtherServer},
                     {"username", "alice"},
                     {"queue_account", "user:7"},
                     {"jobs", jobsText({jobJson("1", "queued")})}};
  auto state = h.make();
  runTask(state->restore());
  EXPECT_EQ(access(*state).server, kTestDefaultServer);
  EXPECT_TRUE(access(*state).token.isEmpty());
  EXPECT_TRUE(access(*state).username.isEmpty());
  EXPECT_FALSE(access(*state).signedIn);
  EXPECT_TRUE(access(*state).jobs.isEmpty());
  // The parked queue is filed under the old server and the stored queue_account "user:7", not
  // under the new server or the username.
  const QString oldScope = AppState::_scopeKey(kOtherServer, "user:7");
  ASSERT_NE(access(*state)._savedQueues.find(oldScope), nullptr);
  EXPECT_EQ(state->previousServiceJobs().size(), 1);
  // The notice is in Chinese because no zh value was stored and the default is true.
  EXPECT_EQ(access(*state).notice,
            QStringLiteral("已切换至 Quellmark，请重新登录。旧服务的作业保留在本地历史中，不会自动重传。"));
  // The token was issued by the old service, so it must not remain to be used with the new one.
  EXPECT_FALSE(h.credentials->stored.has_value());
}

TEST(AppStateRestore, UnnormalizableServerIsReplacedWithTheSwitchNotice) {
  AppHarness h;
  // An address that cannot be normalized takes the same path as one no longer served. The stored
  // zh = false selects the English notice.
  h.prefs->values = {{"server", "not a url"}, {"zh", false}};
  auto state = h.make();
  runTask(state->restore());
  EXPECT_EQ(access(*state).server, kTestDefaultServer);
  EXPECT_EQ(access(*state).notice,
            QStringLiteral("Switched to Quellmark. Sign in again. Previous service jobs are archived "
                           "locally and will not be resent."));
}

TEST(AppStateRestore, UnreachableServiceKeepsTheTokenAndShowsTheGate) {
  AppHarness h;
  // Without a version answer the session check is not reached, so nothing has shown the token to
  // be bad and it must be kept.
  h.versionFails = true;
  h.credentials->stored = "tok-1";
  auto state = h.make();
  runTask(state->restore());
  EXPECT_EQ(access(*state).versionStatus, VersionStatus::unavailable);
  EXPECT_EQ(access(*state).token, "tok-1");
  EXPECT_FALSE(access(*state).signedIn);
  EXPECT_EQ(h.credentials->stored, QStringLiteral("tok-1"));
}

TEST(AppStateRestore, LegacyTokenInTheLayoutMovesToTheCredentialStore) {
  AppHarness h;
  h.versionFails = true;  // keeps the token without a session check
  // An empty token in the bundle does not hide the separate key, unlike a username, where the
  // bundle's value wins.
  Json bundle = {{"token", ""}, {"username", "alice"}};
  h.prefs->values = {{"upload_state_v2", jsonText(bundle)}, {"token", "legacy-token"}};
  auto state = h.make();
  runTask(state->restore());
  EXPECT_EQ(access(*state).token, "legacy-token");
  EXPECT_EQ(h.credentials->stored, QStringLiteral("legacy-token"));
  EXPECT_EQ(h.stored("token").toString(), "");
  // The move is complete only when both places in the layout are blank: the separate key and the
  // copy inside the bundle.
  EXPECT_FALSE(h.stored("upload_state_v2").toString().contains("legacy-token"));
}

TEST(AppStateRestore, WithoutACredentialStoreTheTokenIsNeverWrittenInClear) {
  AppHarness h;
  h.versionFails = true;
  h.credentials->unavailable = true;
  h.prefs->values = {{"token", "legacy-token"}};
  auto state = h.make();
  runTask(state->restore());
  EXPECT_EQ(access(*state).token, "legacy-token");  // usable for this run
  // Goes through all stored values, since the token could also leak as part of the bundle's text.
  for (auto it = h.prefs->values.begin(); it != h.prefs->values.end(); ++it)
    EXPECT_FALSE(it.value().toString().contains("legacy-token")) << it.key().toStdString();
}

// Every write may put a keyring prompt in front of the user, and progress
// writes come several times a minute: the store is asked once per token, and
// what it answers is reported once per reason.
TEST(AppStateRestore, TheCredentialStoreIsAskedOncePerTokenAndFailuresReportedOncePerReason) {
  AppHarness h;
  h.versionFails = true;
  auto state = h.make();
  runTask(state->restore());
  // Set directly, without a sign-in, so the next layout write is the first to meet this token.
  access(*state).token = QStringLiteral("tok-1");

  // Static because a message handler is a plain function pointer and its lambda cannot capture.
  // Cleared at the start since it keeps its content when the test is repeated in one process.
  static QStringList lines;
  lines.clear();
  const QtMessageHandler previous = qInstallMessageHandler(
      [](QtMsgType, const QMessageLogContext&, const QString& text) { lines.append(text); });
  h.credentials->writeFailure = "No keychain service available";
  for (int i = 0; i < 100; ++i) runTask(access(*state)._persistPrefs());
  // A hundred layout writes lead to one request: a failed write is not tried again for the same
  // token.
  EXPECT_EQ(h.credentials->writes, 1);
  access(*state).token = QStringLiteral("tok-2");
  h.credentials->writeFailure = "did not answer";
  for (int i = 0; i < 100; ++i) runTask(access(*state)._persistPrefs());
  EXPECT_EQ(h.credentials->writes, 2);
  // A successful write also happens once, and it adds no line, so the log ends with the two
  // failures.
  h.credentials->writeFailure.reset();
  access(*state).token = QStringLiteral("tok-3");
  for (int i = 0; i < 100; ++i) runTask(access(*state)._persistPrefs());
  EXPECT_EQ(h.credentials->writes, 3);
  EXPECT_EQ(h.credentials->stored, QStringLiteral("tok-3"));
  // Put back before the test ends, or messages from later tests would land in this list too.
  qInstallMessageHandler(previous);

  EXPECT_EQ(lines.join(u'\n').toStdString(),
            "Credential store: session token not stored: No keychain service available\n"
            "Credential store: session token not stored: did not answer");
}

// A keyring that is slow to unlock at start must not sign the user out: the
// layout write that ends the restore leaves the stored token where it is, and
// only a sign-out decides otherwise.
TEST(AppStateRestore, UnreadableCredentialStoreKeepsTheStoredToken) {
  AppHarness h;
  h.credentials->stored = QStringLiteral("kept-token");
  h.credentials->failReads = 1;
  h.prefs->values.insert(QStringLiteral("username"), QStringLiteral("alice"));
  auto state = h.make();
  runTask(state->restore());
  EXPECT_FALSE(state->fields().signedIn);
  // The state holds no token now because the read failed, not because the user signed out. A
  // further layout write must not take that empty value as a reason to delete the stored one.
  runTask(access(*state)._persistPrefs());
  EXPECT_EQ(h.credentials->stored, QStringLiteral("kept-token"));

  // The next start reads it (the service is out of reach here, so the
  // session check is not attempted and the token simply stays).
  h.versionFails = true;
  // A second state on the same harness plays the next start: it sees what the first one left in
  // the stores.
  auto next = h.make();
  runTask(next->restore());
  EXPECT_EQ(next->fields().token, QStringLiteral("kept-token"));

  // An explicit sign-out does remove it.
  runTask(next->logout());
  EXPECT_FALSE(h.credentials->stored.has_value());
}

TEST(AppStateRestore, EveryNotificationAlsoEmitsChanged) {
  AppHarness h;
  auto state = h.make();
  int listened = 0;
  int emitted = 0;
  // The listener and the signal are counted separately; equal totals show that neither is notified
  // without the other.
  state->addListener([&] { ++listened; });
  QObject::connect(state.get(), &AppState::changed, [&] { ++emitted; });
  runTask(state->restore());
  state->setZh(false);
  EXPECT_GT(listened, 0);
  EXPECT_EQ(listened, emitted);
  // setZh() is a plain call that cannot be awaited, so the write is waited for here. The restore
  // had stored true, so false can only come from this change.
  runTask(state->flush());
  EXPECT_FALSE(h.stored(QStringLiteral("zh")).toBool());
}
