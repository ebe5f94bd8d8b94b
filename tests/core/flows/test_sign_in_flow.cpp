/*
 * Drives the sign-in form against a running reference service, from typed fields and mode switches
 * to a signed-in session. A test builds a LiveFlow, acts on its SignInFlow, then spins the event
 * loop until the flow is idle or the AppState reports a session, because requests finish later
 * than the calls that start them. Request counters show what reached the service, and faults
 * decide what it answers. A fault has to be added before the action whose request should meet it,
 * and a mode has to be set before its fields are filled, since some mode switches empty inputs.
 */
#include "flows/sign_in_flow.h"
#include "state/app_state.h"
#include "support/app_harness.h"
#include "support/devservice.h"
#include "support/run_task.h"

#include <gtest/gtest.h>
#include <QSignalSpy>

#include <memory>

using namespace vantrell;
using namespace vantrell::test;
using namespace std::chrono_literals;
using Mode = SignInFlow::Mode;
using Field = SignInFlow::Field;

namespace {

// A sign-in flow over an AppState that talks to the reference service.
struct LiveFlow {
  // The state takes the service's address and comes out of the harness, so both must be declared
  // before it. The flow comes last because it works on the state.
  DevService service;
  AppHarness h;
  std::unique_ptr<AppState> state = h.make(service.baseUrl(), /*stubVersion=*/false);
  std::unique_ptr<SignInFlow> flow;

  // With restore false the test chooses when restore() and open() run. Until open() the flow is
  // null, so fill(), idle() and listLoaded() must wait for it.
  explicit LiveFlow(bool restore = true) {
    if (!restore) return;
    runTask(state->restore());
    open();
  }
  // A signed-in state ends the wait as well, because after submit() the flow stays busy for as
  // long as its session runs; waiting for idle alone would then use up the full 25 s.
  ~LiveFlow() {
    // A pending sign-in or code request ends before the state goes.
    if (flow) spinUntil([this] { return !flow->isBusy() || state->fields().signedIn; }, 25s);
    flow.reset();
    state.reset();
  }
  void open() { flow = std::make_unique<SignInFlow>(*state); }
  // Call this after setMode() and while the flow is idle: a switch to registration or reset
  // empties the passwords, and a busy flow ignores input.
  void fill(const QList<QPair<Field, QString>>& inputs) const {
    for (const auto& [field, text] : inputs) flow->setField(field, text);
  }
  // After a successful submit() the flow remains busy, so this would time out; tests that submit
  // valid credentials wait with signedIn() instead.
  bool idle() const {
    return spinUntil([this] { return !flow->isBusy(); });
  }
  bool signedIn() const {
    return spinUntil([this] { return state->fields().signedIn; });
  }
  bool listLoaded() const {
    return spinUntil([this] { return !flow->organizations().isLoading(); }, 5s);
  }
};

}  // namespace

// Runs the refusals through one flow, one after another, then signs in with that same flow. Blank
// means empty after trimming: an account of three spaces is refused like an empty one. Local
// checks come before a request, so of the nine cases just the wrong password costs one.
TEST(SignInFlow, ChecksAndRefusalsLeaveAMessageAndOnlyValidFormsAreSent) {
  LiveFlow l;
  SignInFlow& flow = *l.flow;
  EXPECT_EQ(flow.mode(), Mode::password);
  l.service.resetCounters();

  struct Case {
    const char* name;
    Mode mode;
    bool zh;
    QList<QPair<Field, QString>> inputs;
    QString expected;
  };
  // No organization is chosen in the three registration cases. The mismatch and the blank name are
  // reported first nevertheless, so the organization is checked last, and its case needs valid
  // values in the other fields.
  const Case cases[] = {
      {"blank account",
       Mode::password,
       true,
       {{Field::account, "   "}, {Field::password, "pw"}},
       "请填写账号和密码"},
      {"empty password (English)",
       Mode::password,
       false,
       {{Field::account, "demo"}, {Field::password, ""}},
       "Enter account and password"},
      {"wrong password",
       Mode::password,
       true,
       {{Field::account, "demo"}, {Field::password, "wrong"}},
       "账号或密码错误"},
      {"sms without code",
       Mode::phone,
       true,
       {{Field::phone, "13800138000"}, {Field::code, " "}},
       "请填写手机号和验证码"},
      {"reset mismatch",
       Mode::reset,
       true,
       {{Field::phone, "13800138000"},
        {Field::code, "123456"},
        {Field::password, "secret1"},
        {Field::confirm, "secret2"}},
       "两次密码不一致"},
      {"reset short",
       Mode::reset,
       true,
       {{Field::phone, "13800138000"},
        {Field::code, "123456"},
        {Field::password, "12345"},
        {Field::confirm, "12345"}},
       "密码至少 6 位"},
      {"register mismatch (English)",
       Mode::registerAccount,
       false,
       {{Field::displayName, "N"},
        {Field::phone, "13500135000"},
        {Field::code, "123456"},
        {Field::password, "secret1"},
        {Field::confirm, "secret9"}},
       "Passwords do not match"},
      {"register blank name (English)",
       Mode::registerAccount,
       false,
       {{Field::displayName, "  "},
        {Field::phone, "13500135000"},
        {Field::code, "123456"},
        {Field::password, "secret1"},
        {Field::confirm, "secret1"}},
       "Enter display name, phone, code, and password"},
      {"register without organization",
       Mode::registerAccount,
       true,
       {{Field::displayName, "N"},
        {Field::phone, "13500135000"},
        {Field::code, "123456"},
        {Field::password, "secret1"},
        {Field::confirm, "secret1"}},
       "请选择所在组织，或填写新组织名称（1～80字符）"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    l.state->setZh(c.zh);
    // The mode goes first. Entering reset or registration empties the passwords, so filling before
    // the switch would lose "secret1" and "secret2" before they could be compared.
    flow.setMode(c.mode);
    l.fill(c.inputs);
    QSignalSpy errors(&flow, &SignInFlow::errorChanged);
    flow.submit();
    ASSERT_TRUE(l.idle());
    EXPECT_EQ(flow.error(), c.expected);
    ASSERT_FALSE(errors.isEmpty());
    EXPECT_EQ(errors.last().at(0).value<std::optional<QString>>(), c.expected);
    EXPECT_EQ(flow.field(c.inputs.first().first), c.inputs.first().second);  // nothing typed is lost
    EXPECT_FALSE(l.state->fields().signedIn);
  }
  // Only the wrong password reached the service; mismatches and blanks never did.
  EXPECT_EQ(l.service.requestCount("POST", "/api/auth/login/password"), 1);
  EXPECT_EQ(l.service.requestCount("", "/api/auth/register"), 0);
  EXPECT_EQ(l.service.requestCount("", "/api/auth/password/reset"), 0);
  EXPECT_EQ(l.service.requestCount("", "/api/auth/login"), 0);

  // Success: busy until the session ends, and inputs wait meanwhile.
  l.state->setZh(true);
  flow.setMode(Mode::password);
  l.fill({{Field::account, "demo"}, {Field::password, "demo1234"}});
  QSignalSpy busy(&flow, &SignInFlow::busyChanged);
  flow.submit();
  EXPECT_TRUE(flow.isBusy());
  ASSERT_TRUE(l.signedIn());
  // Gives late events time to run, so that a flow which stopped being busy shortly after the
  // sign-in would be caught here.
  spin(50ms);
  EXPECT_TRUE(flow.isBusy());
  EXPECT_FALSE(flow.error().has_value());
  EXPECT_EQ(l.state->fields().username, "demo");
  flow.setMode(Mode::phone);
  flow.setField(Field::account, "other");
  EXPECT_EQ(flow.mode(), Mode::password);
  EXPECT_EQ(flow.field(Field::account), "demo");

  // The session ends while the form is still around: the form is usable again.
  runTask(l.state->logout());
  EXPECT_FALSE(flow.isBusy());
  // One signal for true at submit() and one for false at logout. The ignored mode switch and input
  // in between add none.
  ASSERT_EQ(busy.size(), 2);
  EXPECT_FALSE(busy.last().at(0).toBool());
}

// A fault is used up by the request it meets, which is why the plain submit at the end succeeds.
// The fields are typed just once, before the loop, so a failure that lost them would also spoil
// the following rounds.
TEST(SignInFlow, AFaultyServiceLeavesAMessageAndTheInputs) {
  LiveFlow l;
  SignInFlow& flow = *l.flow;
  struct Case {
    const char* name;
    DevService::Fault fault;
  };
  const Case cases[] = {
      {"not an object",
       {.method = "POST", .path = "/api/auth/login/password", .status = 200, .bodyJson = "[1, 2]"}},
      {"no token",
       {.method = "POST", .path = "/api/auth/login/password", .status = 200, .bodyJson = R"({"user": {}})"}},
      {"dropped", {.method = "POST", .path = "/api/auth/login/password", .reset = true}},
      {"server error", {.method = "POST", .path = "/api/auth/login/password", .status = 500}},
  };
  l.fill({{Field::account, "demo"}, {Field::password, "demo1234"}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    l.service.addFault(c.fault);
    flow.submit();
    ASSERT_TRUE(l.idle());
    ASSERT_TRUE(flow.error().has_value());
    EXPECT_FALSE(flow.error()->trimmed().isEmpty());
    EXPECT_FALSE(l.state->fields().signedIn);
    EXPECT_TRUE(l.state->fields().token.isEmpty());
    EXPECT_EQ(flow.field(Field::account), "demo");
    EXPECT_EQ(flow.field(Field::password), "demo1234");
  }
  // The service is back: the same form signs in.
  flow.submit();
  EXPECT_TRUE(l.signedIn());
}

// Goes from password to registration, back, to reset and to phone with one set of inputs. Account
// and phone survive the switches checked here; the passwords are emptied on entering registration
// or reset, not on leaving registration.
TEST(SignInFlow, ModeSwitchesClearTheRightInputs) {
  LiveFlow l;
  SignInFlow& flow = *l.flow;
  flow.setCountdownInterval(5ms);
  l.fill({{Field::account, "demo"}, {Field::password, "typed-before"}});

  QSignalSpy modes(&flow, &SignInFlow::modeChanged);
  QSignalSpy fields(&flow, &SignInFlow::fieldChanged);
  flow.setMode(Mode::registerAccount);
  EXPECT_EQ(flow.mode(), Mode::registerAccount);
  ASSERT_EQ(modes.size(), 1);
  EXPECT_EQ(modes.at(0).at(0).value<Mode>(), Mode::registerAccount);
  EXPECT_EQ(flow.field(Field::password), "");
  ASSERT_EQ(fields.size(), 1);  // the password; the code and confirmation were empty already
  EXPECT_EQ(fields.at(0).at(0).value<Field>(), Field::password);
  EXPECT_TRUE(flow.organizations().isStarted());

  // A delivered code, an error and inputs to be cleared.
  l.fill({{Field::phone, "13500135000"}});
  flow.sendCode();
  ASSERT_TRUE(l.idle());
  ASSERT_TRUE(flow.devCode().has_value());
  EXPECT_EQ(flow.field(Field::code), *flow.devCode());
  // Display name and organization are still missing, yet the mismatch is what submit() reports, so
  // the two passwords are compared before those checks.
  l.fill({{Field::password, "abcdef"}, {Field::confirm, "abcdeg"}});
  flow.submit();
  EXPECT_EQ(flow.error(), "两次密码不一致");

  flow.setMode(Mode::password);
  EXPECT_FALSE(flow.error().has_value());
  EXPECT_FALSE(flow.devCode().has_value());
  EXPECT_EQ(flow.field(Field::code), "");
  EXPECT_EQ(flow.field(Field::account), "demo");
  EXPECT_EQ(flow.field(Field::phone), "13500135000");
  EXPECT_EQ(flow.field(Field::password), "abcdef");  // only reset and registration start afresh
  EXPECT_FALSE(flow.organizations().isStarted());

  // Reset empties both passwords and keeps the phone.
  flow.setMode(Mode::reset);
  EXPECT_EQ(flow.field(Field::password), "");
  EXPECT_EQ(flow.field(Field::confirm), "");
  EXPECT_EQ(flow.field(Field::phone), "13500135000");

  // SMS sign-in keeps the passwords.
  l.fill({{Field::password, "kept1234"}});
  flow.setMode(Mode::phone);
  EXPECT_EQ(flow.field(Field::password), "kept1234");
  ASSERT_TRUE(spinUntil([&] { return flow.countdown() == 0; }, 5s));
}

// A blank phone is refused before a request is made; a phone with spaces around it is sent
// trimmed. The count runs on after the answer has come, while isBusy() covers the request alone.
TEST(SignInFlow, CodeRequestCountsDownAndAFailureStopsTheCount) {
  LiveFlow l;
  SignInFlow& flow = *l.flow;
  flow.setMode(Mode::phone);

  // No phone: a message and no request.
  l.service.resetCounters();
  l.fill({{Field::phone, "   "}});
  flow.sendCode();
  EXPECT_EQ(flow.error(), "请填写手机号");
  EXPECT_FALSE(flow.isBusy());
  EXPECT_EQ(flow.countdown(), 0);
  EXPECT_EQ(l.service.requestCount("", "/api/auth/otp"), 0);

  flow.setCountdownInterval(15ms);
  l.fill({{Field::phone, " 13800138000 "}});
  QSignalSpy counts(&flow, &SignInFlow::countdownChanged);
  flow.sendCode();
  EXPECT_TRUE(flow.isBusy());
  ASSERT_TRUE(l.idle());
  EXPECT_FALSE(flow.error().has_value());
  ASSERT_TRUE(flow.devCode().has_value());
  EXPECT_EQ(flow.field(Field::code), *flow.devCode());

  // 60, then one step per tick down to 0.
  ASSERT_TRUE(spinUntil([&] { return flow.countdown() == 0; }));
  // One signal for 60 and sixty for the ticks down to 0: entry 0 holds 60, entry 1 holds 59 and
  // entry 60 holds 0.
  ASSERT_EQ(counts.size(), 61);
  for (int i = 0; i < counts.size(); ++i) EXPECT_EQ(counts.at(i).at(0).toInt(), 60 - i);

  // The code was sent for the trimmed number: signing in with it works.
  flow.submit();
  ASSERT_TRUE(l.signedIn());
}

TEST(SignInFlow, CodeRequestFailuresResetTheCountAndShowTheMessage) {
  LiveFlow l;
  SignInFlow& flow = *l.flow;
  // The form is in English, yet the refused case expects the Chinese detail from the answer: the
  // service's own text is shown as it came.
  l.state->setZh(false);
  // At 5 ms a step a full count needs about 300 ms, so a 0 straight after a quick failure means
  // the count was reset and did not run out. The 100 ms at the end leave room for some twenty
  // stray steps.
  flow.setCountdownInterval(5ms);
  flow.setMode(Mode::phone);
  l.fill({{Field::phone, "13800138000"}});
  struct Case {
    const char* name;
    DevService::Fault fault;
    std::optional<QString> message;
  };
  const Case cases[] = {
      {"refused",
       {.method = "POST",
        .path = "/api/auth/otp",
        .status = 400,
        .bodyJson = R"({"detail": "发送过于频繁"})"},
       "发送过于频繁"},
      {"dropped", {.method = "POST", .path = "/api/auth/otp", .reset = true}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    l.service.addFault(c.fault);
    flow.sendCode();
    ASSERT_TRUE(l.idle());
    EXPECT_EQ(flow.countdown(), 0);
    ASSERT_TRUE(flow.error().has_value());
    if (c.message) {
      EXPECT_EQ(flow.error(), c.message);
    }
    EXPECT_FALSE(flow.error()->isEmpty());
    EXPECT_FALSE(flow.devCode().has_value());
  }
  // No timer is left running to count down again.
  spin(100ms);
  EXPECT_EQ(flow.countdown(), 0);
}

TEST(SignInFlow, OrganizationListFailsRefreshesAndRegisters) {
  LiveFlow l;
  SignInFlow& flow = *l.flow;
  OrganizationSearch& list = flow.organizations();
  l.service.resetCounters();

  // Leaving registration before the debounce ends sends nothing.
  flow.setMode(Mode::registerAccount);
  // Loading includes the debounce: it is true before a request has been sent.
  EXPECT_TRUE(list.isLoading());
  flow.setMode(Mode::password);
  EXPECT_FALSE(list.isLoading());
  spin(OrganizationSearch::kDebounce + 150ms);
  EXPECT_EQ(l.service.requestCount("GET", "/api/auth/organizations"), 0);

  struct Case {
    const char* name;
    DevService::Fault fault;
  };
  const Case failures[] = {
      {"server error", {.method = "GET", .path = "/api/auth/organizations", .status = 500}},
      {"not a list",
       {.method = "GET", .path = "/api/auth/organizations", .status = 200, .bodyJson = R"({"x": 1})"}},
  };
  bool first = true;
  for (const Case& c : failures) {
    SCOPED_TRACE(c.name);
    l.service.addFault(c.fault);
    if (first)
      flow.setMode(Mode::registerAccount);
    else
      list.refresh();
    first = false;
    EXPECT_TRUE(list.isLoading());
    // In the second round the flag is still set from the first, so a new load has to clear it at
    // the start and not when the answer comes.
    EXPECT_FALSE(list.hasFailed());
    ASSERT_TRUE(l.listLoaded());
    EXPECT_TRUE(list.hasFailed());
    EXPECT_TRUE(list.organizations().isEmpty());
  }

  list.refresh();
  ASSERT_TRUE(l.listLoaded());
  EXPECT_FALSE(list.hasFailed());
  ASSERT_EQ(list.organizations().size(), 2);
  EXPECT_EQ(list.organizations().at(0).name, "Field Team North");
  EXPECT_EQ(list.organizations().at(1).name, "Vantrell Demo");
  EXPECT_FALSE(flow.organizationId().has_value());

  // Choosing clears the message; out of range changes nothing.
  flow.submit();
  ASSERT_TRUE(flow.error().has_value());
  QSignalSpy chosen(&flow, &SignInFlow::organizationChanged);
  list.choose(5);
  EXPECT_TRUE(chosen.isEmpty());
  list.choose(1);
  EXPECT_EQ(flow.organizationId(), list.organizations().at(1).id);
  EXPECT_FALSE(flow.error().has_value());
  ASSERT_EQ(chosen.size(), 1);

  // Refresh clears the choice; a refresh while loading is ignored.
  list.refresh();
  EXPECT_FALSE(flow.organizationId().has_value());
  const int generation = list.generation();
  list.refresh();
  EXPECT_EQ(list.generation(), generation);
  ASSERT_TRUE(l.listLoaded());

  // Register with a chosen organization and the delivered code.
  list.choose(1);
  l.fill({{Field::displayName, "Field Tester"}, {Field::phone, "13500135000"}});
  flow.sendCode();
  ASSERT_TRUE(l.idle());
  ASSERT_TRUE(flow.devCode().has_value());
  l.fill({{Field::password, "secret1"}, {Field::confirm, "secret1"}});
  flow.submit();
  EXPECT_TRUE(flow.isBusy());
  ASSERT_TRUE(l.signedIn());
  EXPECT_EQ(l.state->fields().operatorName, "Field Tester");
  EXPECT_EQ(l.state->fields().organizationName, "Vantrell Demo");
}

// Two loads overlap. The first answers 500 after 1.5 s, the second sooner with two organizations,
// and the late failure must not replace them.
TEST(SignInFlow, OrganizationListKeepsOnlyTheNewestAnswer) {
  LiveFlow l;
  SignInFlow& flow = *l.flow;
  OrganizationSearch& list = flow.organizations();
  // The first request fails, but late: its answer comes after the newer one.
  l.service.addFault({.method = "GET", .path = "/api/auth/organizations", .status = 500, .delayMs = 1500});
  flow.setMode(Mode::registerAccount);
  // The first request must be at the service before the second load starts. Otherwise the restart
  // could cancel it during the debounce, and the delayed fault would hit the newer request.
  ASSERT_TRUE(spinUntil([&] { return l.service.requestCount("GET", "/api/auth/organizations") == 1; }, 5s));
  flow.setMode(Mode::registerAccount);  // starts afresh
  ASSERT_TRUE(l.listLoaded());
  EXPECT_EQ(l.service.requestCount("GET", "/api/auth/organizations"), 2);
  EXPECT_EQ(list.organizations().size(), 2);
  spin(2s);  // the old failure arrives
  EXPECT_FALSE(list.hasFailed());
  EXPECT_FALSE(list.isLoading());
  EXPECT_EQ(list.organizations().size(), 2);
}

// A stored token whose check at start fails leaves a notice and no session. The fault is used up
// by then, so retrySession() gets a good answer.
TEST(SignInFlow, RetryingAKeptSessionIsBusyUntilItEnds) {
  LiveFlow l(/*restore=*/false);
  l.h.credentials->stored = l.service.signInToken("demo", "demo1234");
  l.service.addFault({.method = "GET", .path = "/api/auth/me", .status = 500});
  runTask(l.state->restore());
  l.open();
  ASSERT_TRUE(l.state->fields().notice.has_value());
  ASSERT_FALSE(l.state->fields().signedIn);

  l.flow->retrySession();
  EXPECT_TRUE(l.flow->isBusy());
  l.flow->setMode(Mode::phone);  // ignored while busy
  EXPECT_EQ(l.flow->mode(), Mode::password);
  // Unlike after submit(), the flow is idle again once the retry ends, though the session is
  // running.
  ASSERT_TRUE(l.idle());
  EXPECT_TRUE(l.state->fields().signedIn);
  EXPECT_FALSE(l.state->fields().notice.has_value());
}

TEST(SignInFlow, AnswersAfterTheFlowWentAwayAreDropped) {
  LiveFlow l;
  l.service.addFault({.method = "GET", .path = "/api/auth/organizations", .delayMs = 300});
  l.service.addFault({.method = "POST", .path = "/api/auth/otp", .delayMs = 300});
  l.flow->setMode(Mode::registerAccount);
  ASSERT_TRUE(spinUntil([&] { return l.service.requestCount("GET", "/api/auth/organizations") == 1; }, 3s));
  l.fill({{Field::phone, "13500135000"}});
  l.flow->sendCode();
  ASSERT_TRUE(spinUntil([&] { return l.service.requestCount("POST", "/api/auth/otp") == 1; }, 3s));
  // Destroys the flow while it is still busy, which ~LiveFlow() would have waited out.
  l.flow.reset();
  spin(600ms);  // both answers arrive for a flow that is gone
  EXPECT_FALSE(l.state->fields().signedIn);
}

TEST(SignInFlow, AFlowMadeBeforeStartupOutlivesSessionsWithoutKeepingSecrets) {
  // Made beside the state before the stored settings are read, as the program does.
  LiveFlow l(/*restore=*/false);
  l.open();
  runTask(l.state->restore());
  l.fill({{Field::account, "demo"}, {Field::password, "demo1234"}});
  l.flow->submit();
  ASSERT_TRUE(l.signedIn());
  // The password typed is dropped once the session runs.
  EXPECT_TRUE(spinUntil([&] { return l.flow->field(Field::password).isEmpty(); }, 2s));

  runTask(l.state->logout());
  EXPECT_FALSE(l.flow->isBusy());
  // The account outlives the session and the password does not, so the second sign-in needs just
  // the password typed.
  EXPECT_EQ(l.flow->field(Field::account), "demo");
  EXPECT_TRUE(l.flow->field(Field::password).isEmpty());
  // The same flow signs in again.
  l.fill({{Field::password, "demo1234"}});
  l.flow->submit();
  EXPECT_TRUE(l.signedIn());
}
