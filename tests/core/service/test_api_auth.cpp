/*
 * Drives the sign-in, registration, password reset and profile calls of VantrellApi against the
 * reference service that ServiceTest keeps for the whole suite. Each call is a coroutine that
 * runTask drives to its end, and failures surface as exceptions: apiErrorOf captures refusals by
 * the service, formatErrorOf captures unusable answers or addresses. Since the one service
 * outlives a single test, tests that register accounts use phone numbers of their own. Answers the
 * service would not give by itself are queued with addFault, and request counts show which calls
 * are retried.
 */
#include "api_test_fixture.h"
#include "support/run_task.h"
#include "util/errors.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace vantrell::test {
namespace {

// Counterpart of apiErrorOf for FormatError. The marker text returned when nothing is thrown
// matches no expected message, so a missing exception fails the comparison. Other exception types,
// such as ApiException, pass through and fail the test.
template <typename Call>
QString formatErrorOf(Call call) {
  try {
    call();
  } catch (const FormatError& error) {
    return QString::fromUtf8(error.what());  // the English source
  }
  return u"<no FormatError>"_s;
}

class ApiAuth : public ServiceTest {
 protected:
  QString base() const { return service().baseUrl(); }

  // A new account on a phone of its own, so tests do not depend on each other.
  SignInResult registerFresh(const QString& phone, const QString& password) {
    // The code is read from the service's answer, so no text message is involved.
    const auto code = runTask(VantrellApi::requestOtp(env(), base(), phone, u"register"_s));
    // Throws instead of asserting because gtest's ASSERT macros only work in functions that return
    // void; gtest reports the exception as a failure of the calling test.
    if (!code) throw std::runtime_error("no dev_code");
    // No organization id but a name means that a new organization is created. Deriving the name
    // from the phone keeps it distinct per account, and the tests rely on its form: 13911110001
    // gives "Org for 13911110001".
    return runTask(VantrellApi::registerAccount(env(), base(), phone, *code, u"测试 用户"_s, password,
                                                std::nullopt, u"Org for "_s + phone));
  }
};

TEST(ApiAuthSignInResult, RequiresTokenTextAndUserObject) {
  // Each text breaks one demand: the top level must be an object, access_token must be present as
  // a string, and user must be present as an object.
  const char* malformed[] = {R"([])",
                             R"("token")",
                             R"({})",
                             R"({"access_token":"t"})",
                             R"({"user":{}})",
                             R"({"access_token":7,"user":{}})",
                             R"({"access_token":"t","user":"demo"})",
                             R"({"access_token":null,"user":{}})"};
  for (const char* text : malformed) {
    EXPECT_EQ(formatErrorOf([&] { SignInResult::fromJson(Json::parse(text)); }),
              u"Invalid sign-in response"_s)
        << text;
  }
  // An absent value is what _decode gives for a 204 answer, so a sign-in without a body gets the
  // same error.
  EXPECT_EQ(formatErrorOf([] { SignInResult::fromJson(std::nullopt); }), u"Invalid sign-in response"_s);
  // The user object is kept as raw JSON; its fields are not checked, so an id alone is enough.
  const SignInResult ok = SignInResult::fromJson(Json::parse(R"({"access_token":"t","user":{"id":1}})"));
  EXPECT_EQ(ok.accessToken, u"t"_s);
  EXPECT_EQ(ok.user, Json::parse(R"({"id":1})"));
}

TEST_F(ApiAuth, PasswordLoginReturnsTokenAndUser) {
  const SignInResult result = runTask(VantrellApi::login(env(), base(), u"demo"_s, u"demo1234"_s));
  EXPECT_FALSE(result.accessToken.isEmpty());
  EXPECT_EQ(result.user.value("username", ""), "demo");
  EXPECT_EQ(result.user.value("phone", ""), "13800138000");

  const ApiException wrong =
      apiErrorOf([&] { runTask(VantrellApi::login(env(), base(), u"demo"_s, u"not-the-password"_s)); });
  EXPECT_EQ(wrong.statusCode, 401);
  EXPECT_EQ(wrong.message, u"账号或密码错误"_s);
  // Sign-in calls are made once.
  EXPECT_EQ(service().requestCount(u"POST"_s, u"/api/auth/login/password"_s), 2);
}

TEST_F(ApiAuth, SmsCodeLogin) {
  const auto code = runTask(VantrellApi::requestOtp(env(), base(), u"13800138000"_s, u"login"_s));
  ASSERT_TRUE(code.has_value());
  EXPECT_FALSE(code->isEmpty());
  const SignInResult result = runTask(VantrellApi::loginPhone(env(), base(), u"13800138000"_s, *code));
  EXPECT_EQ(result.user.value("username", ""), "demo");

  // The code was spent by the sign-in above. Using it again is refused with 400, unlike the 401
  // for a wrong password.
  const ApiException used =
      apiErrorOf([&] { runTask(VantrellApi::loginPhone(env(), base(), u"13800138000"_s, *code)); });
  EXPECT_EQ(used.statusCode, 400);
  EXPECT_FALSE(used.message.isEmpty());
}

TEST_F(ApiAuth, OtpWithoutDevCodeGivesNothing) {
  // A missing, empty or numeric dev_code is no error: the request still counts as sent, and the
  // caller gets nullopt.
  for (const char* body : {R"({"sent":true})", R"({"sent":true,"dev_code":""})", R"({"dev_code":123456})"}) {
    // Runs the fixture's set-up again so that each body starts with no faults or counts left from
    // the previous one.
    SetUp();
    DevService::Fault fault{u"POST"_s, u"/api/auth/otp"_s, 200};
    fault.bodyJson = body;
    service().addFault(fault);
    EXPECT_EQ(runTask(VantrellApi::requestOtp(env(), base(), u"13800138000"_s, u"login"_s)), std::nullopt)
        << body;
  }
  // An answer that is not an object at all is an error, in contrast to an object that merely lacks
  // a usable code.
  DevService::Fault notObject{u"POST"_s, u"/api/auth/otp"_s, 200};
  notObject.bodyJson = R"(["123456"])";
  service().addFault(notObject);
  EXPECT_THROW(runTask(VantrellApi::requestOtp(env(), base(), u"13800138000"_s, u"login"_s)), FormatError);
}

TEST_F(ApiAuth, RegistrationWithNewAndExistingOrganization) {
  const SignInResult created = registerFresh(u"13911110001"_s, u"secret-1"_s);
  EXPECT_FALSE(created.accessToken.isEmpty());
  EXPECT_EQ(created.user.value("display_name", ""), "测试 用户");
  EXPECT_EQ(created.user.value("organization_name", ""), "Org for 13911110001");

  const QList<Organization> organizations = runTask(VantrellApi::registrationOrganizations(env(), base()));
  // Searched by name because the service assigns the id, which the joining account below needs.
  const auto org = std::find_if(organizations.begin(), organizations.end(),
                                [](const Organization& o) { return o.name == u"Org for 13911110001"_s; });
  ASSERT_NE(org, organizations.end());
  EXPECT_GE(org->id, 1);

  const auto code = runTask(VantrellApi::requestOtp(env(), base(), u"13911110002"_s, u"register"_s));
  ASSERT_TRUE(code);
  // The reverse of registerFresh: an organization id and no name joins the existing organization.
  const SignInResult joined = runTask(VantrellApi::registerAccount(
      env(), base(), u"13911110002"_s, *code, u"Second"_s, u"secret-2"_s, org->id, std::nullopt));
  EXPECT_EQ(joined.user.value("organization_id", Json()), Json(org->id));

  // The service's own message comes through for a taken organization name.
  const auto again = runTask(VantrellApi::requestOtp(env(), base(), u"13911110003"_s, u"register"_s));
  ASSERT_TRUE(again);
  // Uses a fresh phone and a fresh code, so the taken organization name is the only reason left
  // for the refusal.
  const ApiException taken = apiErrorOf([&] {
    runTask(VantrellApi::registerAccount(env(), base(), u"13911110003"_s, *again, u"Third"_s, u"secret-3"_s,
                                         std::nullopt, u"Org for 13911110001"_s));
  });
  EXPECT_EQ(taken.statusCode, 409);
  EXPECT_EQ(taken.message, u"组织名称已存在，请从列表选择"_s);
}

TEST_F(ApiAuth, OrganizationListIsRetriedAndChecked) {
  // The fault serves one request. The first attempt gets 503 and the retry reaches the real list,
  // which makes 2 requests.
  service().addFault({u"GET"_s, u"/api/auth/organizations"_s, 503});
  EXPECT_FALSE(runTask(VantrellApi::registrationOrganizations(env(), base())).isEmpty());
  EXPECT_EQ(service().requestCount(u"GET"_s, u"/api/auth/organizations"_s), 2);

  // One bad entry rejects the whole list. The bodies are an object around the list, an id given as
  // text, an entry without a name, and an entry that is not an object.
  for (const char* body : {R"({"items":[]})", R"([{"id":"1","name":"x"}])", R"([{"id":1}])", R"([7])"}) {
    DevService::Fault fault{u"GET"_s, u"/api/auth/organizations"_s, 200};
    fault.bodyJson = body;
    service().addFault(fault);
    EXPECT_EQ(formatErrorOf([&] { runTask(VantrellApi::registrationOrganizations(env(), base())); }),
              u"Invalid organization list"_s)
        << body;
  }
  DevService::Fault ordered{u"GET"_s, u"/api/auth/organizations"_s, 200};
  // The ids run 5 then 2 to show that the service's order is kept and not sorted.
  ordered.bodyJson = R"([{"id":5,"name":"b"},{"id":2,"name":"a"}])";
  service().addFault(ordered);
  const QList<Organization> list = runTask(VantrellApi::registrationOrganizations(env(), base()));
  ASSERT_EQ(list.size(), 2);
  EXPECT_EQ(list[0].id, 5);
  EXPECT_EQ(list[0].name, u"b"_s);
  EXPECT_EQ(list[1].id, 2);
}

TEST_F(ApiAuth, PasswordResetSignsInWithTheNewPassword) {
  registerFresh(u"13922220001"_s, u"old-secret"_s);
  const auto code = runTask(VantrellApi::requestOtp(env(), base(), u"13922220001"_s, u"reset"_s));
  ASSERT_TRUE(code);
  const SignInResult reset =
      runTask(VantrellApi::resetPassword(env(), base(), u"13922220001"_s, *code, u"new-secret"_s));
  EXPECT_FALSE(reset.accessToken.isEmpty());
  // Both passwords are tried, since a new one that works does not prove that the old one stopped
  // working.
  EXPECT_NO_THROW(runTask(VantrellApi::login(env(), base(), u"13922220001"_s, u"new-secret"_s)));
  EXPECT_EQ(apiErrorOf([&] {
              runTask(VantrellApi::login(env(), base(), u"13922220001"_s, u"old-secret"_s));
            }).statusCode,
            401);
}

TEST_F(ApiAuth, MalformedSignInAnswerIsAFormatError) {
  DevService::Fault fault{u"POST"_s, u"/api/auth/login/password"_s, 200};
  // The status is 200 and the user is valid; only the token is missing. The message is the one
  // SignInResult::fromJson gives.
  fault.bodyJson = R"({"token_type":"bearer","user":{"id":1}})";
  service().addFault(fault);
  EXPECT_EQ(formatErrorOf([&] { runTask(VantrellApi::login(env(), base(), u"demo"_s, u"demo1234"_s)); }),
            u"Invalid sign-in response"_s);
}

TEST_F(ApiAuth, SignInRefusesOtherServicesBeforeAnyRequest) {
  // The address is an argument of each static call, so it is checked per call, even though env()
  // is set up for the reference service.
  EXPECT_EQ(formatErrorOf([&] {
              runTask(VantrellApi::login(env(), u"https://collect.quellmark.com/vantrell"_s, u"demo"_s,
                                         u"demo1234"_s));
            }),
            u"quellmark_only"_s);
  EXPECT_EQ(formatErrorOf([&] { runTask(VantrellApi::uploaderVersion(u"http://example.com/v"_s, env())); }),
            u"quellmark_only"_s);
}

TEST_F(ApiAuth, MeAndProfileUpdate) {
  const QString token = service().signInToken(u"viewer"_s, u"viewer1234"_s);
  auto api = client(10s, token);
  EXPECT_EQ(runTask(api->me()).value("username", ""), "viewer");

  const Json updated = runTask(api->updateProfile(u"新的名字 ✓"_s));
  EXPECT_EQ(updated.value("display_name", ""), "新的名字 ✓");
  // Asks the service again, which shows that the name was stored and not just echoed in the
  // update's answer.
  EXPECT_EQ(runTask(api->me()).value("display_name", ""), "新的名字 ✓");

  // 65 characters is one more than the limit of 64 that the message states.
  const ApiException tooLong = apiErrorOf([&] { runTask(api->updateProfile(QString(65, u'x'))); });
  EXPECT_EQ(tooLong.statusCode, 400);
  EXPECT_EQ(tooLong.message, u"姓名须为 1～64 字符"_s);
  api->close();
}

TEST_F(ApiAuth, MeIsSentOnceAndMustBeAnObject) {
  const QString token = service().signInToken(u"demo"_s, u"demo1234"_s);
  service().addFault({u"GET"_s, u"/api/auth/me"_s, 503});
  // The 503 reaches the caller after a single request, unlike the organization list, which is
  // retried. The temporary client lives until the end of the full expression, and runTask finishes
  // within it.
  EXPECT_EQ(apiErrorOf([&] { runTask(client(10s, token)->me()); }).statusCode, 503);
  EXPECT_EQ(service().requestCount(u"GET"_s, u"/api/auth/me"_s), 1);

  DevService::Fault list{u"GET"_s, u"/api/auth/me"_s, 200};
  list.bodyJson = R"([{"id":1}])";
  service().addFault(list);
  EXPECT_THROW(runTask(client(10s, token)->me()), FormatError);

  // The update's answer has to be an object as well; a JSON string with status 200 is refused.
  DevService::Fault profile{u"PATCH"_s, u"/api/auth/profile"_s, 200};
  profile.bodyJson = R"("ok")";
  service().addFault(profile);
  EXPECT_THROW(runTask(client(10s, token)->updateProfile(u"Name"_s)), FormatError);

  // No fault is queued here: the service itself rejects the unknown token.
  EXPECT_EQ(apiErrorOf([&] { runTask(client(10s, u"expired-token"_s)->me()); }).statusCode, 401);
}

}  // namespace
}  // namespace vantrell::test
