/*
 * Checks signing in, registering, resetting a password, editing a profile and resuming a saved
 * session, with requests that really travel to a local service. Most tests call restore() first,
 * which passes the version check, and then run one account call; an empty result means success,
 * otherwise it holds the text for the user. Faults added to the service replace, delay or drop its
 * answers, and its request counters show what was sent and what was held back. Two tests start a
 * call without waiting for it, to change the server or sign out while the answer is still under
 * way.
 */
#include "state/app_state.h"
#include "support/app_harness.h"
#include "support/app_state_access.h"
#include "support/devservice.h"
#include "support/run_task.h"

#include <gtest/gtest.h>
#include "util/translations.h"

using namespace vantrell;
using namespace vantrell::test;
using namespace std::chrono_literals;

namespace {

// AppState against the real reference service, with the version check and the
// session calls going over loopback HTTP.
struct Live {
  // The order of the members matters: the service must be running before make() takes its address,
  // and destruction in reverse order ends the state before the harness and the service it uses.
  DevService service;
  AppHarness h;
  std::unique_ptr<AppState> state;

  // With the stub off, version requests reach the service too, so tests can count them and make
  // them fail.
  Live() { state = h.make(service.baseUrl(), /*stubVersion=*/false); }
};

}  // namespace

TEST(AppStateSession, PasswordSignInEstablishesTheSessionAndPersists) {
  Live live;
  auto& s = *live.state;
  runTask(s.restore());
  ASSERT_EQ(access(s).versionStatus, VersionStatus::allowed);
  // The blanks around the account are trimmed: "  demo " signs in and is stored as "demo".
  EXPECT_EQ(runTask(s.login("  demo ", "demo1234")), std::nullopt);
  EXPECT_TRUE(access(s).signedIn);
  ASSERT_TRUE(access(s).api);
  // The client left after a sign-in must carry the session timeout.
  EXPECT_EQ(access(s).api->timeout(), VantrellApi::kSessionTimeout);
  EXPECT_EQ(access(s).username, "demo");
  EXPECT_EQ(access(s).phone, "13800138000");
  EXPECT_EQ(access(s).role, "collector");
  EXPECT_TRUE(s.isCollector());
  EXPECT_EQ(access(s).operatorName, "演示采集员");
  // The scope now comes from the service's user id. "account:" with the name is the form used
  // while only a username is known.
  EXPECT_EQ(access(s)._queueAccount, "user:1");
  // Of the eleven digits the first three and the last four stay: 13800138000 becomes 138****8000.
  EXPECT_EQ(s.phoneDisplay(), "138****8000");
  EXPECT_EQ(s.signedInLabel(), "演示采集员 · demo");
  // The token goes to the credential store alone; its place in the preferences stays blank while
  // the username is written there.
  EXPECT_EQ(live.h.credentials->stored, access(s).token);
  EXPECT_EQ(live.h.stored("token").toString(), "");
  EXPECT_EQ(live.h.stored("username").toString(), "demo");

  runTask(s.logout());
  EXPECT_FALSE(access(s).signedIn);
  // Signing out drops the client as well, so no later call can go out with the old token.
  EXPECT_FALSE(access(s).api);
  EXPECT_EQ(access(s)._queueAccount, "user:1");  // the queue keeps its scope
  EXPECT_FALSE(live.h.credentials->stored.has_value());
}

TEST(AppStateSession, ServiceMessagesAndShapeErrorsReachTheUser) {
  Live live;
  auto& s = *live.state;
  runTask(s.restore());
  const auto wrong = runTask(s.login("demo", "nope"));
  ASSERT_TRUE(wrong.has_value());
  // The wording belongs to the service, so the test asks only that some text arrives.
  EXPECT_FALSE(wrong->isEmpty());
  EXPECT_FALSE(access(s).signedIn);

  // Status 200 with a user but no token: success by its status, yet unusable. The sign-in must
  // fail without leaving half a session behind.
  live.service.addFault({.method = "POST",
                         .path = "/api/auth/login/password",
                         .status = 200,
                         .bodyJson = R"({"user": {"id": 1}})"});
  const auto malformed = runTask(s.login("demo", "demo1234"));
  ASSERT_TRUE(malformed.has_value());
  EXPECT_EQ(*malformed, "登录响应无效");
  EXPECT_FALSE(access(s).signedIn);
  EXPECT_TRUE(access(s).token.isEmpty());

  // A dropped connection is said in the chosen language too.
  live.service.addFault({.method = "POST", .path = "/api/auth/login/password", .count = 4, .reset = true});
  const auto dropped = runTask(s.login("demo", "demo1234"));
  ASSERT_TRUE(dropped.has_value());
  // Only the start of the message is compared; the failing text is printed to show the rest.
  EXPECT_TRUE(dropped->toString().startsWith("无法连接服务")) << dropped->toString().toStdString();
  s.setZh(false);
  // Removes whatever is left of the four resets, so that the next sign-in gets the malformed body
  // and not another dropped connection.
  live.service.clearFaults();
  live.service.addFault({.method = "POST",
                         .path = "/api/auth/login/password",
                         .status = 200,
                         .bodyJson = R"({"user": {"id": 1}})"});
  EXPECT_EQ(runTask(s.login("demo", "demo1234")), "Invalid sign-in response");
}

TEST(AppStateSession, ValidationRefusesBeforeAnyRequest) {
  Live live;
  auto& s = *live.state;
  // The field is assigned without going through setZh(), so the translations are switched
  // separately to keep the two in step. restore() is left out on purpose here: no version check
  // has run yet, so one started by these calls would show in the counters.
  access(s).zh = false;
  installLanguage(Language::english);
  // Starts the counts from zero, so the checks after the loop cover just the calls in the table.
  live.service.resetCounters();
  struct Case {
    const char* name;
    // Held as a function so that the call starts inside the loop, under the trace that names its
    // case.
    std::function<QCoro::Task<std::optional<UiText>>()> call;
    QString message;
  };
  // Shared by the organization cases: exactly one of id and name must be given, the id must be
  // positive and the name must hold 1 to 80 characters after trimming.
  const QString org = "Select your organization or enter a new name (1–80 characters)";
  // The length cases lie one step outside their limits: 65 against 64, 5 and 73 against 6 to 72,
  // 81 against 80. The state is signed out throughout, so "profile empty" getting the name message
  // shows that the name is checked before the session.
  const Case cases[] = {
      {"blank account", [&] { return s.login("   ", "pw"); }, "Enter account and password"},
      {"empty password", [&] { return s.login("demo", ""); }, "Enter account and password"},
      {"phone code", [&] { return s.loginPhone(" ", "1"); }, "Enter phone and code"},
      {"register blanks", [&] { return s.registerAccount("1", "2", " ", "pw", 1, std::nullopt); },
       "Enter display name, phone, code, and password"},
      {"name 65", [&] { return s.registerAccount("1", "2", QString(65, 'n'), "secret", 1, std::nullopt); },
       "Display name must be at most 64 characters"},
      {"password 5", [&] { return s.registerAccount("1", "2", "N", "12345", 1, std::nullopt); },
       "Password must be 6–72 characters"},
      {"password 73", [&] { return s.registerAccount("1", "2", "N", QString(73, 'p'), 1, std::nullopt); },
       "Password must be 6–72 characters"},
      {"both org", [&] { return s.registerAccount("1", "2", "N", "secret", 1, QString("Org")); }, org},
      {"no org", [&] { return s.registerAccount("1", "2", "N", "secret", std::nullopt, std::nullopt); }, org},
      {"org id 0", [&] { return s.registerAccount("1", "2", "N", "secret", 0, std::nullopt); }, org},
      {"org name 81",
       [&] { return s.registerAccount("1", "2", "N", "secret", std::nullopt, QString(81, 'o')); }, org},
      {"org name blank",
       [&] { return s.registerAccount("1", "2", "N", "secret", std::nullopt, QString("  ")); }, org},
      {"reset blanks", [&] { return s.resetPassword("1", "", "secret"); },
       "Enter phone, code, and new password"},
      {"reset short", [&] { return s.resetPassword("1", "2", "12345"); },
       "Password must be at least 6 characters"},
      {"profile empty", [&] { return s.updateProfile("  "); }, "Name must be 1–64 characters"},
      {"profile signed out", [&] { return s.updateProfile("Ann"); }, "Sign in first"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(runTask(c.call()), c.message);
  }
  EXPECT_EQ(live.service.requestCount("", "/api/auth/login/password"), 0);
  EXPECT_EQ(live.service.requestCount("", "/api/auth/register"), 0);
  // Input is refused even before the version check, so a typing mistake costs no request at all.
  EXPECT_EQ(live.service.requestCount("", "/api/auth/uploader-version"), 0);

  // Limits are counted in UTF-16 units: 72 is fine, and 64 wide characters too.
  access(s).zh = true;
  installLanguage(Language::chinese);
  // These 64 characters take 192 bytes in UTF-8, so a limit counted in bytes would wrongly refuse
  // the name.
  const auto accepted = runTask(s.registerAccount("13600136000", "000000", QString(64, QChar(0x4E2D)),
                                                  QString(72, 'p'), 1, std::nullopt));
  ASSERT_TRUE(accepted.has_value());  // the service refuses the code, not the client
  // The service still refuses the made-up code, so success cannot be expected; that neither length
  // message appears is the proof that the client let the values through.
  EXPECT_NE(*accepted, "密码须为 6–72 位");
  EXPECT_NE(*accepted, "显示名最多 64 个字符");
}

TEST(AppStateSession, RegistrationSignsInAndRewritesConflictsInEnglish) {
  Live live;
  auto& s = *live.state;
  runTask(s.restore());
  access(s).zh = false;
  installLanguage(Language::english);
  const QString code = live.service.smsCode("13500135000", "register");
  // "Vantrell Demo" is already registered, so creating it conflicts. The user must get the app's
  // English sentence for this, with advice on what to do next.
  EXPECT_EQ(runTask(s.registerAccount("13500135000", code, "Field Tester", "secret1", std::nullopt,
                                      QString("Vantrell Demo"))),
            "This organization already exists. Select it from the list.");
  const QString code2 = live.service.smsCode("13500135000", "register");
  // The opposite conflict: the id passes the client's check for a positive number, but the service
  // knows no organization 999.
  EXPECT_EQ(runTask(s.registerAccount("13500135000", code2, "Field Tester", "secret1", 999, std::nullopt)),
            "This organization no longer exists. Refresh the list.");
  const QString code3 = live.service.smsCode("13500135000", "register");
  // Phone and display name are sent trimmed, as the values compared afterwards show. Registering
  // signs in by itself, with no separate login.
  EXPECT_EQ(runTask(s.registerAccount(" 13500135000 ", code3, " Field Tester ", "secret1", 1, std::nullopt)),
            std::nullopt);
  EXPECT_TRUE(access(s).signedIn);
  EXPECT_EQ(access(s).operatorName, "Field Tester");
  EXPECT_EQ(access(s).phone, "13500135000");
}

TEST(AppStateSession, SmsSignInAndPasswordReset) {
  Live live;
  auto& s = *live.state;
  runTask(s.restore());
  // Codes are issued for a purpose: this one is for "login", the later one for "reset".
  const QString code = live.service.smsCode("13800138000", "login");
  EXPECT_EQ(runTask(s.loginPhone(" 13800138000 ", code)), std::nullopt);
  EXPECT_TRUE(access(s).signedIn);
  runTask(s.logout());
  const QString reset = live.service.smsCode("13800138000", "reset");
  EXPECT_EQ(runTask(s.resetPassword("13800138000", reset, "newpass1")), std::nullopt);
  // A reset opens a session at once. The sign-out and password login that follow prove that the
  // new password really took effect on the same account.
  EXPECT_TRUE(access(s).signedIn);
  runTask(s.logout());
  EXPECT_EQ(runTask(s.login("demo", "newpass1")), std::nullopt);
}

// A saved token is dropped only when the service refuses it. A time-out or a server error says
// nothing about the token, so it stays for a later attempt.
TEST(AppStateSession, RestoreOutcomesForValidExpiredAndUnreachableSessions) {
  {
    SCOPED_TRACE("valid");
    Live live;
    live.h.credentials->stored = live.service.signInToken("demo", "demo1234");
    live.h.prefs->values = {{"username", "demo"}};
    runTask(live.state->restore());
    EXPECT_TRUE(access(*live.state).signedIn);
    // The saved name alone would give "account:demo"; the session check supplies the id and the
    // scope becomes "user:1".
    EXPECT_EQ(access(*live.state)._queueAccount, "user:1");
    EXPECT_FALSE(access(*live.state).notice.has_value());
  }
  {
    SCOPED_TRACE("expired");
    Live live;
    live.h.credentials->stored = "stale";
    // A 403 is a clear answer that the session is no longer valid, so the token goes from both the
    // state and the store.
    live.service.addFault({.method = "GET", .path = "/api/auth/me", .status = 403});
    runTask(live.state->restore());
    EXPECT_FALSE(access(*live.state).signedIn);
    EXPECT_TRUE(access(*live.state).token.isEmpty());
    EXPECT_EQ(access(*live.state).notice, QStringLiteral("登录已失效，请重新登录"));
    EXPECT_FALSE(live.h.credentials->stored.has_value());
  }
  for (const bool hang : {false, true}) {
    SCOPED_TRACE(hang ? "time-out" : "500");
    Live live;
    live.h.credentials->stored = "kept";
    DevService::Fault fault{.method = "GET", .path = "/api/auth/me"};
    if (hang)
      fault.hang = true;
    else
      fault.status = 500;
    live.service.addFault(fault);
    // The hanging request ends only when the client gives up, so this run needs a longer
    // allowance.
    runTask(live.state->restore(), 20s);
    EXPECT_FALSE(access(*live.state).signedIn);
    EXPECT_EQ(access(*live.state).token, "kept");
    EXPECT_EQ(access(*live.state).notice, QStringLiteral("服务暂不可达，登录信息已保留，可重试连接"));
    EXPECT_EQ(live.h.credentials->stored, QStringLiteral("kept"));
    EXPECT_EQ(live.service.requestCount("GET", "/api/auth/me"), 1);  // sent once, never retried

    // A later retry with the service back signs in... only with a valid token.
    access(*live.state).token = live.service.signInToken("demo", "demo1234");
    runTask(live.state->retrySession());
    EXPECT_TRUE(access(*live.state).signedIn);
    EXPECT_FALSE(access(*live.state).notice.has_value());
  }
}

TEST(AppStateSession, SignInRacingAServiceChangeIsDropped) {
  Live live;
  auto& s = *live.state;
  runTask(s.restore());
  const QString other = "http://localhost:1/vantrell";
  // Both addresses must count as accepted, or the change of server in the middle of the sign-in
  // would be turned down.
  access(s).isAcceptedServer = [&](const QString& url) {
    return url == live.service.baseUrl() || url == other;
  };
  // Holds the answer back for 300 ms, which leaves time to change the server while the sign-in
  // waits.
  live.service.addFault({.method = "POST", .path = "/api/auth/login/password", .delayMs = 300});
  auto pending = SharedResult<std::optional<UiText>>::start(s.login("demo", "demo1234"));
  // The change may begin only after the request has arrived. Otherwise the sign-in could still be
  // in its preparation, and the late answer would not be tested.
  ASSERT_TRUE(spinUntil([&] { return live.service.requestCount("POST", "/api/auth/login/password") == 1; }));
  EXPECT_EQ(runTask(s.changeServer(other)), std::nullopt);
  // The sign-in succeeded at the old service, but its token must not be applied to a state that
  // now points to another one.
  EXPECT_EQ(runShared(pending, 10s), QStringLiteral("服务已切换，请重新登录"));
  EXPECT_FALSE(access(s).signedIn);
  EXPECT_TRUE(access(s).token.isEmpty());
  EXPECT_EQ(access(s).server, other);
}

// Only a version the service refuses asks for an update; a check that got no
// answer says the service could not be reached.
TEST(AppStateSession, SignInRefusedByTheVersionCheckSaysWhy) {
  struct Case {
    const char* name;
    std::optional<DevService::Fault> fault;  // none: the service asks for a newer version
    bool zh;
    VersionStatus status;
    QString message;
  };
  const DevService::Fault hang{
      .method = "GET", .path = "/api/auth/uploader-version", .count = -1, .hang = true};
  const DevService::Fault reset{
      .method = "GET", .path = "/api/auth/uploader-version", .count = -1, .reset = true};
  const Case cases[] = {
      {"too old", std::nullopt, true, VersionStatus::upgradeRequired, "请完成版本检查并升级客户端"},
      {"too old, English", std::nullopt, false, VersionStatus::upgradeRequired,
       "Check the supported version and update the app"},
      {"time-out", hang, true, VersionStatus::unavailable, "无法连接服务，请检查网络后重试"},
      {"reset, English", reset, false, VersionStatus::unavailable,
       "Cannot reach the service. Check your connection and retry."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Live live;
    // Without a fault the service demands version 9.9.9 and answers properly, which separates a
    // refusal from a check that got no answer.
    if (c.fault)
      live.service.addFault(*c.fault);
    else
      live.service.setMinimumVersion("9.9.9");
    auto& s = *live.state;
    access(s).zh = c.zh;
    // login() runs without a restore() before it, so it has to make the version check itself. The
    // hanging case needs the long limit.
    EXPECT_EQ(runTask(s.login("demo", "demo1234"), 30s), c.message);
    EXPECT_EQ(access(s).versionStatus, c.status);
    // The password must not leave the client until the version has been accepted.
    EXPECT_EQ(live.service.requestCount("POST", "/api/auth/login/password"), 0);
  }
}

TEST(AppStateSession, ProfileUpdateAndItsFailures) {
  Live live;
  auto& s = *live.state;
  runTask(s.restore());
  ASSERT_EQ(runTask(s.login("demo", "demo1234")), std::nullopt);
  // Like the account name, the new name is trimmed. It is also written to the stored layout, so
  // the next start shows it.
  EXPECT_EQ(runTask(s.updateProfile("  新名字 ")), std::nullopt);
  EXPECT_EQ(access(s).operatorName, "新名字");
  EXPECT_EQ(live.h.stored("operator").toString(), "新名字");

  access(s).zh = false;

  installLanguage(Language::english);
  // A 404 on this path is read as a service too old to offer profile editing, not as a missing
  // user; hence the text about an update.
  live.service.addFault({.method = "PATCH", .path = "/api/auth/profile", .status = 404});
  EXPECT_EQ(runTask(s.updateProfile("Ann")),
            QStringLiteral("This service needs an update before profiles can be edited."));
  live.service.addFault({.method = "PATCH", .path = "/api/auth/profile", .reset = true});
  EXPECT_EQ(runTask(s.updateProfile("Ann")),
            QStringLiteral("Unable to save. Check your connection and retry."));
  live.service.addFault({.method = "PATCH", .path = "/api/auth/profile", .delayMs = 300});
  // Started without waiting, so the sign-out happens while the save is pending. Its late answer
  // belongs to the former session and must be reported as an account change, not as saved.
  auto pending = SharedResult<std::optional<UiText>>::start(s.updateProfile("Ann"));
  runTask(s.logout());
  EXPECT_EQ(runShared(pending, 10s), QStringLiteral("Account changed. Reopen the editor."));
}

TEST(AppStateSession, RetryVersionRestoresTheSavedSessionOnceTheServiceAnswers) {
  Live live;
  live.h.credentials->stored = live.service.signInToken("demo", "demo1234");
  // The fault serves one request: the check during restore() gets the 503 and the retry gets a
  // real answer.
  live.service.addFault({.method = "GET", .path = "/api/auth/uploader-version", .status = 503});
  runTask(live.state->restore());
  EXPECT_EQ(access(*live.state).versionStatus, VersionStatus::unavailable);
  EXPECT_FALSE(access(*live.state).signedIn);
  EXPECT_FALSE(access(*live.state).token.isEmpty());

  // Retrying the version must also take up the saved token again, so the user need not sign in by
  // hand.
  runTask(live.state->retryVersion());
  EXPECT_EQ(access(*live.state).versionStatus, VersionStatus::allowed);
  EXPECT_TRUE(access(*live.state).signedIn);
  // One session check in total: restore() made none because the version had not been accepted, and
  // the retry made the only one.
  EXPECT_EQ(live.service.requestCount("GET", "/api/auth/me"), 1);
}
