/*
 * Drives the sign-in page and the organization picker as a user would, against a development
 * service that answers real requests. A test types into widgets found by object name, clicks or
 * presses Enter, runs the event loop until a condition holds, then compares the visible texts, the
 * page's own getters and the fields of the shared AppState. Failures are arranged by giving the
 * service a fault before the action that sends the request. Session restore has to come before the
 * page is opened, because the page is checked for the outcome of that restore.
 */
#include "gui_fixture.h"
#include "pages/login_page.h"
#include "support/devservice.h"
#include "views/registration_organization_picker.h"

#include <QComboBox>
#include <QPushButton>

#include <memory>

using namespace vantrell;
using namespace vantrell::gui;
using namespace vantrell::test;
using namespace std::chrono_literals;
using Mode = LoginPage::LoginMode;

namespace {

// The sign-in page over an AppState that talks to the reference service.
struct LivePage {
  // Declaration order matters here: the fixture takes its address from the service, so the service
  // must be built first. Destruction runs the other way, so the page goes first and the service
  // last.
  DevService service;
  GuiFixture f{service.baseUrl(), /*stubVersion=*/false};
  std::unique_ptr<LoginPage> page;

  // Called by the constructor, or by the test itself once it has restored a session. Showing the
  // page matters because many checks ask whether a widget is shown.
  void open() {
    page = std::make_unique<LoginPage>(*f.scope);
    page->resize(960, 640);
    page->show();
  }
  // With restore set to false neither step runs and page stays null. The test then stores a token,
  // adds its fault, and calls f.restore() and open() in that order.
  explicit LivePage(bool restore = true) {
    if (restore) f.restore();
    if (restore) open();
  }
  // A password sign-in that succeeds leaves the page busy, so waiting for idleness alone would use
  // up the whole 25 seconds; signedIn is the second way out. A page that was never opened or was
  // already reset skips the wait.
  ~LivePage() {
    // Let a pending sign-in or code request end before the state goes.
    if (page)
      runEventsUntil([this] { return !page->isBusy() || f.state->fields().signedIn; }, QDeadlineTimer(25s));
    page.reset();
  }

  QWidget* w() const { return page.get(); }
  void render() const { f.scope->renderNow(); }
  // Returns false when the limit passes first. It suits refused attempts, code requests and the
  // session retry; after a successful password sign-in the page stays busy, so those tests wait
  // for signedIn instead.
  bool idle(std::chrono::milliseconds limit = 10s) const {
    return runEventsUntil([this] { return !page->isBusy(); }, QDeadlineTimer(limit));
  }
  // The key goes to the named field itself, so this exercises the field's Enter handling and not
  // the submit button's click.
  void enter(const QString& field) const {
    auto* edit = find<QLineEdit>(w(), field);
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Return);
  }
  // Null while the page is in a mode without registration, so callers check it or go through
  // pickerLoaded().
  RegistrationOrganizationPicker* picker() const { return page->organizationPicker(); }
  // A missing picker counts as not loaded, so this returns false after 5 seconds instead of
  // dereferencing null. A failed load also ends the wait; hasFailed() tells the two results apart.
  bool pickerLoaded() const {
    return runEventsUntil([this] { return picker() && !picker()->isLoading(); }, QDeadlineTimer(5s));
  }
  QComboBox* combo() const { return find<QComboBox>(w(), "registrationOrganizationCombo"); }
};

// The button's Chinese label when no countdown runs; it is compared both before the count starts
// and after it has reached 0.
const QString kSendCode = "获取验证码";

}  // namespace

// The checks themselves are the flow's (tests/core/flows); the page shows
// their messages, submits on Enter and keeps its controls usable.
TEST(LoginPage, SignInAndItsValidationMessages) {
  LivePage p;
  EXPECT_EQ(p.page->mode(), Mode::password);

  struct Case {
    const char* name;
    Mode mode;
    bool zh;
    // The order carries meaning: Enter is pressed in the last field, and the first field is the
    // one checked for being usable again.
    QList<QPair<QString, QString>> typed;  // field -> text
    QString expected;
  };
  // The cases share one page, so each also shows that the previous refusal left the form working.
  // The wrong password text is the service's own wording, while the two English cases show
  // messages that follow the language setting.
  const Case cases[] = {
      {"empty password (English)",
       Mode::password,
       false,
       {{"loginAccountField", "demo"}, {"loginPasswordField", ""}},
       "Enter account and password"},
      {"wrong password",
       Mode::password,
       true,
       {{"loginAccountField", "demo"}, {"loginPasswordField", "wrong"}},
       "账号或密码错误"},
      {"reset mismatch",
       Mode::reset,
       true,
       {{"loginPhoneField", "13800138000"},
        {"loginCodeField", "123456"},
        {"loginPasswordField", "secret1"},
        {"loginConfirmField", "secret2"}},
       "两次密码不一致"},
      {"register blank name (English)",
       Mode::registerAccount,
       false,
       {{"loginDisplayNameField", "  "},
        {"loginPhoneField", "13500135000"},
        {"loginCodeField", "123456"},
        {"loginPasswordField", "secret1"},
        {"loginConfirmField", "secret1"}},
       "Enter display name, phone, code, and password"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The language is set and rendered before the mode changes and the form is submitted, so the
    // message is produced in the language the case expects.
    p.f.state->setZh(c.zh);
    p.render();
    p.page->_setMode(c.mode);
    for (const auto& [field, text] : c.typed) type(p.w(), field, text);
    // Enter in the last field submits, like the primary button.
    p.enter(c.typed.last().first);
    // Stops the test here if the page never becomes idle, since the checks below would otherwise
    // read a form that is still submitting.
    ASSERT_TRUE(p.idle());
    EXPECT_EQ(p.page->error(), c.expected);
    EXPECT_TRUE(shown(p.w(), "loginError"));
    // The getter and the label are compared separately: an error could be held by the page and
    // still not reach the widget.
    EXPECT_EQ(textOf(p.w(), "loginError"), c.expected);
    EXPECT_TRUE(find<QPushButton>(p.w(), "loginSubmitButton")->isEnabled());
    EXPECT_TRUE(find<QLineEdit>(p.w(), c.typed.first().first)->isEnabled());
    EXPECT_FALSE(p.f.state->fields().signedIn);
  }

  // Success: the page stays busy until the main view replaces it.
  p.f.state->setZh(true);
  // The last case left a registration error on display. Changing the mode has to remove it before
  // anything new is typed.
  p.page->_setMode(Mode::password);
  EXPECT_FALSE(shown(p.w(), "loginError"));
  type(p.w(), "loginAccountField", "demo");
  type(p.w(), "loginPasswordField", "demo1234");
  click(p.w(), "loginSubmitButton");
  // Checked directly after the click with no event loop run in between, so the page must turn busy
  // within the click itself. That is what blocks a second submit.
  EXPECT_TRUE(p.page->isBusy());
  EXPECT_EQ(textOf(p.w(), "loginSubmitButton"), "登录中…");
  ASSERT_TRUE(spinUntil([&] { return p.f.state->fields().signedIn; }));
  p.render();
  // Staying busy after success keeps the form locked, so the submit button cannot start another
  // sign-in before the page is replaced.
  EXPECT_TRUE(p.page->isBusy());
  EXPECT_FALSE(p.page->error().has_value());
  EXPECT_FALSE(find<QPushButton>(p.w(), "loginSubmitButton")->isEnabled());
  EXPECT_EQ(p.f.state->fields().username, "demo");
}

TEST(LoginPage, AFaultyServiceDuringSignInLeavesAMessageAndUsableControls) {
  LivePage p;
  struct Case {
    const char* name;
    DevService::Fault fault;
  };
  // Both faults hit the password sign-in request: one breaks the connection without an answer, the
  // other answers with status 500. The page must treat them alike.
  const Case cases[] = {
      {"dropped", {.method = "POST", .path = "/api/auth/login/password", .reset = true}},
      {"server error", {.method = "POST", .path = "/api/auth/login/password", .status = 500}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fault is expected to be used up by this attempt: nothing removes it, yet the sign-in
    // after the loop has to succeed.
    p.service.addFault(c.fault);
    type(p.w(), "loginAccountField", "demo");
    type(p.w(), "loginPasswordField", "demo1234");
    click(p.w(), "loginSubmitButton");
    ASSERT_TRUE(p.idle());
    // An assertion and not an expectation, because the next line dereferences the optional. The
    // exact wording is left open; it just may not be blank.
    ASSERT_TRUE(p.page->error().has_value());
    EXPECT_FALSE(p.page->error()->trimmed().isEmpty());
    EXPECT_FALSE(p.f.state->fields().signedIn);
    // A failed attempt must leave no token behind, or the state would look partly signed in.
    EXPECT_TRUE(p.f.state->fields().token.isEmpty());
    for (const char* name : {"loginSubmitButton", "loginRegisterLink", "loginLanguageButton"})
      EXPECT_TRUE(find<QWidget>(p.w(), name)->isEnabled()) << name;
    EXPECT_TRUE(find<QLineEdit>(p.w(), "loginPasswordField")->isEnabled());
    EXPECT_EQ(textOf(p.w(), "loginAccountField"), "demo");  // nothing typed is lost
  }
  // The service is back: the same form signs in.
  click(p.w(), "loginSubmitButton");
  EXPECT_TRUE(spinUntil([&] { return p.f.state->fields().signedIn; }));
}

TEST(LoginPage, ModeSwitchesClearTheRightFields) {
  LivePage p;
  type(p.w(), "loginAccountField", "demo");
  // This value must be gone once registration opens, whereas the account typed above must survive
  // until password mode returns.
  type(p.w(), "loginPasswordField", "typed-before");
  EXPECT_TRUE(shown(p.w(), "loginForgotPasswordButton"));
  EXPECT_FALSE(shown(p.w(), "loginPhoneField"));

  click(p.w(), "loginRegisterLink");
  EXPECT_EQ(p.page->mode(), Mode::registerAccount);
  EXPECT_EQ(textOf(p.w(), "loginPasswordField"), "");
  EXPECT_TRUE(shown(p.w(), "loginDisplayNameField"));
  EXPECT_TRUE(shown(p.w(), "loginOrganizationPicker"));
  EXPECT_FALSE(shown(p.w(), "loginAccountField"));

  // A dev code, an error and typed values to be cleared.
  p.page->setCountdownInterval(5ms);
  type(p.w(), "loginPhoneField", "13500135000");
  click(p.w(), "loginSendCodeButton");
  ASSERT_TRUE(p.idle());
  ASSERT_TRUE(p.page->devCode().has_value());
  // The page fills in the delivered code itself; the test never types into this field.
  EXPECT_EQ(textOf(p.w(), "loginCodeField"), *p.page->devCode());
  EXPECT_TRUE(shown(p.w(), "loginDevCode"));
  EXPECT_EQ(textOf(p.w(), "loginDevCode"), "开发验证码 " + *p.page->devCode());
  type(p.w(), "loginPasswordField", "abcdef");
  // Differs from the password in the last letter alone, abcdef against abcdeg, which is enough for
  // the mismatch message.
  type(p.w(), "loginConfirmField", "abcdeg");
  click(p.w(), "loginSubmitButton");
  // Read without waiting, so the mismatch has to be found during the click, before any answer from
  // the service could arrive.
  EXPECT_EQ(p.page->error(), "两次密码不一致");

  click(p.w(), "loginPasswordLink");
  EXPECT_EQ(p.page->mode(), Mode::password);
  EXPECT_FALSE(p.page->error().has_value());
  EXPECT_FALSE(shown(p.w(), "loginError"));
  EXPECT_FALSE(p.page->devCode().has_value());
  EXPECT_EQ(textOf(p.w(), "loginCodeField"), "");
  // The account was hidden during registration but not emptied. Account and phone outlive a mode
  // change, while the code, the dev code and the error do not.
  EXPECT_EQ(textOf(p.w(), "loginAccountField"), "demo");
  EXPECT_EQ(textOf(p.w(), "loginPhoneField"), "13500135000");
  // Leaving registration removes the picker altogether instead of hiding it, so pointers to it
  // must not be kept across a mode change.
  EXPECT_EQ(p.page->organizationPicker(), nullptr);
  EXPECT_FALSE(shown(p.w(), "loginConfirmField"));

  // Forgot password leads to reset with both passwords emptied; the phone stays.
  click(p.w(), "loginForgotPasswordButton");
  EXPECT_EQ(p.page->mode(), Mode::reset);
  EXPECT_EQ(textOf(p.w(), "loginPasswordField"), "");
  EXPECT_EQ(textOf(p.w(), "loginConfirmField"), "");
  EXPECT_EQ(textOf(p.w(), "loginPhoneField"), "13500135000");
  // Reset uses the same password widget as sign-in and gives it another accessible name, so the
  // name has to follow the mode.
  EXPECT_EQ(find<QLineEdit>(p.w(), "loginPasswordField")->accessibleName(), "新密码");
  EXPECT_EQ(textOf(p.w(), "loginSubmitButton"), "重置并登录");

  // SMS sign-in keeps the passwords (only reset and registration start them afresh).
  type(p.w(), "loginPasswordField", "kept1234");
  click(p.w(), "loginSmsLink");
  // The field is hidden in SMS mode, yet its text is still held, as the next line's visibility
  // check shows.
  EXPECT_EQ(textOf(p.w(), "loginPasswordField"), "kept1234");
  EXPECT_FALSE(shown(p.w(), "loginPasswordField"));
  EXPECT_EQ(textOf(p.w(), "loginSubmitButton"), "登录");
  // The count started by the code request may outlast the mode changes, and it must still run down
  // to 0.
  ASSERT_TRUE(runEventsUntil([&] { return p.page->countdown() == 0; }, QDeadlineTimer(5s)));
}

TEST(LoginPage, ShownMessagesFollowALanguageSwitch) {
  LivePage p;
  // The kept session's notice and a refused sign-in, both shown in Chinese.
  access(*p.f.state).notice = uiText("vantrell::AppStateSession", "Your session has expired. Sign in again.");
  // The notice was written straight into the state, so listeners have to be told before the page
  // can pick it up.
  p.f.state->notifyListeners();
  type(p.w(), "loginAccountField", "demo");
  type(p.w(), "loginPasswordField", "");
  click(p.w(), "loginSubmitButton");
  ASSERT_TRUE(p.idle());
  EXPECT_EQ(textOf(p.w(), "loginError"), "请填写账号和密码");
  EXPECT_EQ(textOf(p.w(), "loginNotice"), "登录已失效，请重新登录");

  // English comes first and Chinese second, so each round is a real change and the loop ends in
  // the language it began with.
  for (const bool zh : {false, true}) {
    SCOPED_TRACE(zh ? "back to Chinese" : "to English");
    p.f.state->setZh(zh);
    QCoreApplication::processEvents();  // the widgets' LanguageChange
    EXPECT_EQ(textOf(p.w(), "loginError"), zh ? "请填写账号和密码" : "Enter account and password");
    EXPECT_EQ(textOf(p.w(), "loginNotice"),
              zh ? "登录已失效，请重新登录" : "Your session has expired. Sign in again.");
  }

  // A service's own words stay as they came.
  type(p.w(), "loginPasswordField", "wrong");
  click(p.w(), "loginSubmitButton");
  ASSERT_TRUE(p.idle());
  EXPECT_EQ(textOf(p.w(), "loginError"), "账号或密码错误");
  // The refusal text came from the service as plain words with no translation behind it, so
  // switching to English must leave the label unchanged.
  p.f.state->setZh(false);
  QCoreApplication::processEvents();
  EXPECT_EQ(textOf(p.w(), "loginError"), "账号或密码错误");
}

TEST(LoginPage, CodeRequestCountsDownAndAFailureStopsTheCount) {
  LivePage p;
  click(p.w(), "loginSmsLink");
  EXPECT_EQ(textOf(p.w(), "loginSendCodeButton"), kSendCode);

  // No phone: a message and no request.
  p.service.resetCounters();
  // Three spaces count as no phone number: the page reports it and does not start the countdown.
  type(p.w(), "loginPhoneField", "   ");
  click(p.w(), "loginSendCodeButton");
  EXPECT_EQ(p.page->error(), "请填写手机号");
  EXPECT_EQ(p.page->countdown(), 0);
  EXPECT_EQ(p.service.requestCount("", "/api/auth/otp"), 0);

  // 60 steps of 15 ms take about 900 ms, long enough to catch the count in between and short
  // enough to wait for its end.
  p.page->setCountdownInterval(15ms);
  // The spaces around the number must not stand in the way: the request succeeds, and the code
  // sign-in at the end uses the same field.
  type(p.w(), "loginPhoneField", " 13800138000 ");
  click(p.w(), "loginSendCodeButton");
  // The count begins with the click, not with the answer, so the button is already locked while
  // the request is under way.
  EXPECT_EQ(p.page->countdown(), 60);
  EXPECT_FALSE(p.page->error().has_value());
  EXPECT_EQ(textOf(p.w(), "loginSendCodeButton"), "60 秒后重发");
  EXPECT_FALSE(find<QPushButton>(p.w(), "loginSendCodeButton")->isEnabled());
  ASSERT_TRUE(p.idle());
  ASSERT_TRUE(p.page->devCode().has_value());
  EXPECT_EQ(textOf(p.w(), "loginCodeField"), *p.page->devCode());

  // The label follows the count until the button is back.
  ASSERT_TRUE(runEventsUntil([&] { return p.page->countdown() > 0 && p.page->countdown() < 60; },
                             QDeadlineTimer(10s)));
  // No events run between the wait above and this line, so the count cannot move on between
  // reading the label and building the expected text.
  EXPECT_EQ(textOf(p.w(), "loginSendCodeButton"), QString("%1 秒后重发").arg(p.page->countdown()));
  ASSERT_TRUE(runEventsUntil([&] { return p.page->countdown() == 0; }, QDeadlineTimer(10s)));
  EXPECT_EQ(textOf(p.w(), "loginSendCodeButton"), kSendCode);
  EXPECT_TRUE(find<QPushButton>(p.w(), "loginSendCodeButton")->isEnabled());

  // A code sign-in with the delivered code.
  click(p.w(), "loginSubmitButton");
  ASSERT_TRUE(spinUntil([&] { return p.f.state->fields().signedIn; }));
}

TEST(LoginPage, CodeRequestFailuresResetTheCountAndShowTheMessage) {
  LivePage p;
  p.f.state->setZh(false);
  p.render();
  click(p.w(), "loginSmsLink");
  type(p.w(), "loginPhoneField", "13800138000");
  struct Case {
    const char* name;
    DevService::Fault fault;
    // Empty where the wording is not fixed. A refusal must show the service's detail text exactly;
    // a dropped connection just has to show something.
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
    p.service.addFault(c.fault);
    click(p.w(), "loginSendCodeButton");
    ASSERT_TRUE(p.idle());
    // The click had put the count at 60. A failed request must return it to 0 at once, so the user
    // can try again without waiting.
    EXPECT_EQ(p.page->countdown(), 0);
    ASSERT_TRUE(p.page->error().has_value());
    if (c.message) {
      EXPECT_EQ(p.page->error(), c.message);
    }
    EXPECT_FALSE(p.page->error()->isEmpty());
    EXPECT_EQ(textOf(p.w(), "loginSendCodeButton"), "Send code");
    EXPECT_TRUE(find<QPushButton>(p.w(), "loginSendCodeButton")->isEnabled());
  }
  // The countdown stays at 0 afterwards (no timer left running).
  spin(50ms);
  EXPECT_EQ(p.page->countdown(), 0);
}

TEST(LoginPage, OrganizationPickerFailsRefreshesAndRegisters) {
  LivePage p;

  struct Case {
    const char* name;
    DevService::Fault fault;
  };
  // The second failure arrives with status 200 but holds an object where a list is expected. The
  // picker must check the shape of the answer, not just its status.
  const Case failures[] = {
      {"server error", {.method = "GET", .path = "/api/auth/organizations", .status = 500}},
      {"not a list",
       {.method = "GET", .path = "/api/auth/organizations", .status = 200, .bodyJson = R"({"x": 1})"}},
  };
  // The first load is started by opening registration, later ones by the refresh button, so both
  // ways of loading are seen to fail properly.
  bool first = true;
  for (const Case& c : failures) {
    SCOPED_TRACE(c.name);
    // Added before the click because the click itself starts the request.
    p.service.addFault(c.fault);
    if (first) {
      click(p.w(), "loginRegisterLink");
      first = false;
    } else {
      click(p.w(), "registrationOrganizationRefresh");
    }
    ASSERT_NE(p.picker(), nullptr);
    EXPECT_TRUE(p.picker()->isLoading());
    EXPECT_FALSE(p.combo()->isEnabled());
    EXPECT_EQ(p.combo()->placeholderText(), "正在加载组织…");
    EXPECT_FALSE(find<QPushButton>(p.w(), "registrationOrganizationRefresh")->isEnabled());
    // On the second round the earlier error was visible, so this shows that a new load takes the
    // old message away as soon as it starts.
    EXPECT_FALSE(shown(p.w(), "registrationOrganizationError"));
    ASSERT_TRUE(p.pickerLoaded());
    EXPECT_TRUE(p.picker()->hasFailed());
    EXPECT_FALSE(p.combo()->isEnabled());
    EXPECT_TRUE(shown(p.w(), "registrationOrganizationError"));
    EXPECT_EQ(textOf(p.w(), "registrationOrganizationError"),
              "组织列表加载失败，请重试；旧服务需要升级后才能注册。");
    EXPECT_TRUE(find<QPushButton>(p.w(), "registrationOrganizationRefresh")->isEnabled());
  }

  // No fault is left for this request, so the picker must recover from two failures without being
  // rebuilt.
  click(p.w(), "registrationOrganizationRefresh");
  ASSERT_TRUE(p.pickerLoaded());
  EXPECT_FALSE(p.picker()->hasFailed());
  EXPECT_FALSE(shown(p.w(), "registrationOrganizationError"));
  EXPECT_TRUE(p.combo()->isEnabled());
  EXPECT_EQ(p.combo()->placeholderText(), "请选择所在组织");
  ASSERT_EQ(p.combo()->count(), 2);
  EXPECT_EQ(p.combo()->itemText(0), "Field Team North");
  EXPECT_EQ(p.combo()->itemText(1), "Vantrell Demo");
  // Nothing is chosen in advance: with index -1 the placeholder shows and the user has to pick an
  // organization.
  EXPECT_EQ(p.combo()->currentIndex(), -1);

  // QComboBox emits activated for a user's choice, not for a change made in code, so the test
  // emits it directly. The signal alone does not move the index; the picker has to do that, as
  // checked below.
  Q_EMIT p.combo()->activated(1);
  // The argument above is a row and this is an organization id; for this entry both happen to be
  // 1.
  EXPECT_EQ(p.page->organizationId(), 1);
  EXPECT_EQ(p.combo()->currentIndex(), 1);

  // Refresh clears the choice on the page and in the drop-down.
  click(p.w(), "registrationOrganizationRefresh");
  // Checked before the new list has arrived: the choice is dropped when the refresh starts, so an
  // id from the old list cannot be submitted meanwhile.
  EXPECT_FALSE(p.page->organizationId().has_value());
  ASSERT_TRUE(p.pickerLoaded());
  EXPECT_EQ(p.combo()->currentIndex(), -1);
  EXPECT_FALSE(p.picker()->selectedId().has_value());

  // Register with a chosen organization and the delivered code.
  Q_EMIT p.combo()->activated(1);
  type(p.w(), "loginDisplayNameField", "Field Tester");
  type(p.w(), "loginPhoneField", "13500135000");
  click(p.w(), "loginSendCodeButton");
  ASSERT_TRUE(p.idle());
  ASSERT_TRUE(p.page->devCode().has_value());
  type(p.w(), "loginPasswordField", "secret1");
  type(p.w(), "loginConfirmField", "secret1");
  p.enter("loginConfirmField");
  EXPECT_TRUE(p.page->isBusy());
  EXPECT_EQ(textOf(p.w(), "loginSubmitButton"), "注册中…");
  // The picker is locked together with the form, so the organization cannot change while the
  // registration is being sent.
  EXPECT_FALSE(p.combo()->isEnabled());
  EXPECT_FALSE(find<QPushButton>(p.w(), "registrationOrganizationRefresh")->isEnabled());
  ASSERT_TRUE(spinUntil([&] { return p.f.state->fields().signedIn; }));
  EXPECT_EQ(p.f.state->fields().operatorName, "Field Tester");
  EXPECT_EQ(p.f.state->fields().organizationName, "Vantrell Demo");
}

TEST(LoginPage, RestoredSessionNoticeWithRetry) {
  {
    SCOPED_TRACE("expired");
    LivePage p(/*restore=*/false);
    // The token has to be stored before restore() runs; the 401 below then makes the service
    // reject it.
    p.f.harness.credentials->stored = "stale";
    p.service.addFault({.method = "GET", .path = "/api/auth/me", .status = 401});
    p.f.restore();
    p.open();
    EXPECT_TRUE(shown(p.w(), "loginNotice"));
    EXPECT_EQ(textOf(p.w(), "loginNotice"), "登录已失效，请重新登录");
    EXPECT_FALSE(shown(p.w(), "loginRetrySessionButton"));  // no token left to retry with
  }
  for (const bool drop : {false, true}) {
    SCOPED_TRACE(drop ? "dropped" : "500");
    LivePage p(/*restore=*/false);
    // A genuine token, since the retry must succeed with it once the fault has been used up.
    p.f.harness.credentials->stored = p.service.signInToken("demo", "demo1234");
    // Exactly one failure is filled in below. A dropped connection and a 500 say nothing about the
    // token, so both keep it and offer a retry, unlike the 401 above.
    DevService::Fault fault{.method = "GET", .path = "/api/auth/me"};
    if (drop)
      fault.reset = true;
    else
      fault.status = 500;
    p.service.addFault(fault);
    p.f.restore();
    p.open();
    EXPECT_EQ(textOf(p.w(), "loginNotice"), "服务暂不可达，登录信息已保留，可重试连接");
    ASSERT_TRUE(shown(p.w(), "loginRetrySessionButton"));
    EXPECT_EQ(textOf(p.w(), "loginRetrySessionButton"), "重试登录连接");

    click(p.w(), "loginRetrySessionButton");
    EXPECT_TRUE(p.page->isBusy());
    for (const char* name : {"loginRetrySessionButton", "loginSubmitButton", "loginRegisterLink",
                             "loginSmsLink", "loginPasswordLink", "loginLanguageButton", "loginThemeButton",
                             "loginForgotPasswordButton", "loginAccountField"})
      EXPECT_FALSE(find<QWidget>(p.w(), name)->isEnabled()) << name;
    ASSERT_TRUE(spinUntil([&] { return p.f.state->fields().signedIn; }));
    // Unlike a password sign-in, the session retry leaves the page idle again after it succeeds.
    ASSERT_TRUE(p.idle());
    EXPECT_FALSE(p.f.state->fields().notice.has_value());
  }
}

TEST(LoginPage, LanguageThemeHiddenTextAndTabOrder) {
  LivePage p;
  // Language: the button names the other language.
  EXPECT_EQ(textOf(p.w(), "loginLanguageButton"), "English");
  click(p.w(), "loginLanguageButton");
  p.render();
  EXPECT_FALSE(p.f.state->fields().zh);
  EXPECT_EQ(textOf(p.w(), "loginLanguageButton"), "中文");
  EXPECT_EQ(textOf(p.w(), "loginSubmitButton"), "Sign in");
  EXPECT_EQ(find<QLineEdit>(p.w(), "loginAccountField")->accessibleName(), "Phone or username");
  EXPECT_EQ(textOf(p.w(), "loginRegisterLink"), "Create account");

  // Theme: dark offers light, light offers dark.
  EXPECT_EQ(textOf(p.w(), "loginThemeButton"), "Light");
  click(p.w(), "loginThemeButton");
  p.render();
  EXPECT_EQ(p.f.state->fields().themeMode, ThemeMode::light);
  EXPECT_EQ(textOf(p.w(), "loginThemeButton"), "Dark");
  click(p.w(), "loginThemeButton");
  p.render();
  EXPECT_EQ(p.f.state->fields().themeMode, ThemeMode::dark);

  // Hidden text shows one "•" per character.
  type(p.w(), "loginPasswordField", "abc");
  EXPECT_EQ(find<QLineEdit>(p.w(), "loginPasswordField")->displayText(), "•••");

  // Tab follows the layout, also for the picker that appears with registration.
  p.page->activateWindow();
  QApplication::setActiveWindow(p.page.get());
  // Lists the names a user would reach with Tab, the start included. The start must itself be
  // visible, named and open to Tab: the focus chain is a ring, so the inner loop ends there at the
  // latest.
  auto order = [&](const QString& start, int steps) {
    QStringList names;
    QWidget* widget = find<QWidget>(p.w(), start);
    for (int i = 0; i < steps && widget; ++i) {
      names << widget->objectName();
      // Passes over widgets that are hidden, refuse Tab or have no name, such as inner parts of
      // composite widgets. Disabled ones still count, so the picker's controls are listed even
      // while it loads.
      do widget = widget->nextInFocusChain();
      while (widget && (!widget->isVisibleTo(p.w()) || !(widget->focusPolicy() & Qt::TabFocus) ||
                        widget->objectName().isEmpty()));
    }
    return names;
  };
  EXPECT_EQ(order("loginAccountField", 4), QStringList({"loginAccountField", "loginPasswordField",
                                                        "loginForgotPasswordButton", "loginSubmitButton"}));
  click(p.w(), "loginRegisterLink");
  EXPECT_EQ(
      order("registrationOrganizationCombo", 10),
      QStringList({"registrationOrganizationCombo", "registrationOrganizationRefresh",
                   "loginDisplayNameField", "loginPhoneField", "loginCodeField", "loginSendCodeButton",
                   "loginPasswordField", "loginConfirmField", "loginSubmitButton", "loginRegisterLink"}));
  ASSERT_TRUE(p.pickerLoaded());
}

TEST(LoginPage, LateAnswersAfterThePageWentAwayAreDropped) {
  LivePage p;
  // Both answers are held back for 300 ms, which leaves time to destroy the page while they are
  // outstanding.
  p.service.addFault({.method = "GET", .path = "/api/auth/organizations", .delayMs = 300});
  p.service.addFault({.method = "POST", .path = "/api/auth/otp", .delayMs = 300});
  click(p.w(), "loginRegisterLink");
  // Makes sure the list request has reached the service; otherwise the page could go before there
  // was any answer to be late.
  ASSERT_TRUE(spinUntil([&] { return p.service.requestCount("GET", "/api/auth/organizations") == 1; }, 3s));
  type(p.w(), "loginPhoneField", "13500135000");
  click(p.w(), "loginSendCodeButton");
  EXPECT_TRUE(p.page->isBusy());
  // Destroys the page directly while it is busy. The fixture's destructor would wait for it to
  // finish, which is just what this test must avoid.
  p.page.reset();
  spin(500ms);  // both answers arrive for a page that is gone
  EXPECT_FALSE(p.f.state->fields().signedIn);
}

// The picker over a list of its own (the constructor other forms use): it loads
// from the address it is given, passes the choice on and follows a new address.
TEST(RegistrationOrganizationPicker, OwnListLoadsChoosesAndFollowsTheAddress) {
  DevService service;
  AppHarness harness;
  const std::unique_ptr<AppState> state = harness.make(service.baseUrl(), /*stubVersion=*/false);
  // No page fixture is used here, so the test installs English itself before the picker creates
  // its texts.
  installTestLanguage(false);
  RegistrationOrganizationPicker picker(state->apiEnvironment(), service.baseUrl());
  picker.show();
  auto* combo = find<QComboBox>(&picker, "registrationOrganizationCombo");
  // The constructor has already started the load, so the loading text is there without any call
  // from the test.
  EXPECT_EQ(combo->placeholderText(), "Loading organizations…");
  ASSERT_TRUE(runEventsUntil([&] { return !picker.isLoading(); }, QDeadlineTimer(5s)));
  ASSERT_EQ(combo->count(), 2);
  EXPECT_EQ(combo->placeholderText(), "Select your organization");

  // Collects the id from each signal, so the comparison below also fails if one choice is reported
  // twice.
  QList<std::optional<qint64>> chosen;
  QObject::connect(&picker, &RegistrationOrganizationPicker::organizationChanged,
                   [&](std::optional<qint64> id, const std::optional<QString>& name) {
                     chosen.append(id);
                     EXPECT_FALSE(name.has_value());
                   });
  Q_EMIT combo->activated(0);
  EXPECT_EQ(chosen, QList<std::optional<qint64>>({picker.organizations().at(0).id}));
  EXPECT_EQ(picker.selectedId(), picker.organizations().at(0).id);

  // Another address: the list and the choice are forgotten and loaded from there.
  service.addFault({.method = "GET", .path = "/api/auth/organizations", .status = 500});
  // The trailing slash makes the address text differ while it still leads to the same service. The
  // failure seen afterwards proves that a new request was sent.
  picker.setServer(service.baseUrl() + "/");
  EXPECT_TRUE(picker.isLoading());
  EXPECT_EQ(combo->count(), 0);
  EXPECT_FALSE(picker.selectedId().has_value());
  ASSERT_TRUE(runEventsUntil([&] { return !picker.isLoading(); }, QDeadlineTimer(5s)));
  EXPECT_TRUE(picker.hasFailed());
  EXPECT_TRUE(shown(&picker, "registrationOrganizationError"));
  EXPECT_FALSE(combo->isEnabled());
}
