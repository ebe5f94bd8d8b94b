// The reference service and its fixture, seen through Qt's own HTTP client:
// fault injection, request counting and the account endpoints.

#include "support/devservice.h"
#include "support/run_task.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <memory>

using namespace Qt::StringLiterals;
using vantrell::test::DevService;

namespace {

// A copy of what the tests need from a reply, so the reply can be deleted afterwards. `finished`
// stays false when the wait ran out.
struct Answer {
  QNetworkReply::NetworkError error = QNetworkReply::NoError;
  int status = 0;
  QByteArray retryAfter;
  QJsonValue json;
  bool finished = false;
};

Answer readAnswer(QNetworkReply* reply) {
  Answer answer;
  answer.finished = reply->isFinished();
  answer.error = reply->error();
  // Without an HTTP answer the attribute is an invalid QVariant, which converts to 0. A status of
  // 0 therefore means that no status line arrived.
  answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  answer.retryAfter = reply->rawHeader("Retry-After");
  // An empty or malformed body gives a null document, which ends up as an empty array in `json`.
  // Reading a field from it through toObject() yields an empty value and does not fail.
  const QJsonDocument doc = QJsonDocument::fromJson(reply->readAll());
  answer.json = doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array());
  return answer;
}

bool waitFinished(QNetworkReply* reply, int limitMs) {
  // The reply belongs to this thread and makes progress only while events are processed, so the
  // wait has to spin and cannot just sleep.
  return vantrell::test::spinUntil([reply] { return reply->isFinished(); },
                                   std::chrono::milliseconds(limitMs));
}

// Returns without waiting; the caller owns the reply and deletes it. An empty token leaves the
// Authorization header out, and an empty object sends no payload, so a literal {} cannot be sent
// this way.
QNetworkReply* start(QNetworkAccessManager& nam, const QByteArray& method, const QString& url,
                     const QJsonObject& body = {}, const QString& token = {}) {
  QNetworkRequest request{QUrl(url)};
  request.setHeader(QNetworkRequest::ContentTypeHeader, u"application/json"_s);
  if (!token.isEmpty()) request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
  const QByteArray payload =
      body.isEmpty() ? QByteArray() : QJsonDocument(body).toJson(QJsonDocument::Compact);
  return nam.sendCustomRequest(request, method, payload);
}

Answer call(QNetworkAccessManager& nam, const QByteArray& method, const QString& url,
            const QJsonObject& body = {}, const QString& token = {}) {
  std::unique_ptr<QNetworkReply> reply(start(nam, method, url, body, token));
  // The result of the wait is dropped on purpose of simplicity for callers: after 10 seconds the
  // reply is read as it stands, and `finished` tells the two outcomes apart.
  waitFinished(reply.get(), 10000);
  return readAnswer(reply.get());
}

QString detailOf(const Answer& answer) {
  // Empty when the body is not an object or has no text under `detail`, so a missing message shows
  // up as a failed comparison.
  return answer.json.toObject().value(u"detail"_s).toString();
}

class DevServiceTest : public ::testing::Test {
 protected:
  // Each test gets its own service, so accounts, faults and counters do not carry over. It is held
  // by pointer so that a test can stop it early with reset().
  std::unique_ptr<DevService> service = std::make_unique<DevService>();
  QNetworkAccessManager nam;

  // Goes through `service`, so it must not be called once a test has reset that pointer.
  QString url(const QString& path) const { return service->baseUrl() + path; }
};

TEST_F(DevServiceTest, FaultAppliesCountTimesThenEndpointAnswersNormally) {
  service->setMinimumVersion(u"1.2.3"_s);
  // Two requests use the fault up, and the third reaches the real endpoint.
  service->addFault({.method = u"GET"_s,
                     .path = u"/api/auth/uploader-version"_s,
                     .status = 503,
                     .retryAfter = u"120"_s,
                     .count = 2});
  for (int i = 0; i < 2; ++i) {
    const Answer faulted = call(nam, "GET", url(u"/api/auth/uploader-version"_s));
    EXPECT_EQ(faulted.status, 503);
    EXPECT_EQ(faulted.retryAfter, "120");
    EXPECT_FALSE(detailOf(faulted).isEmpty());
  }
  const Answer normal = call(nam, "GET", url(u"/api/auth/uploader-version"_s));
  EXPECT_EQ(normal.status, 200);
  EXPECT_EQ(normal.json.toObject().value(u"minimum_version"_s).toString(), u"1.2.3"_s);

  // 2 faulted + 1 normal = 3: a request answered by a fault is counted too.
  EXPECT_EQ(service->requestCount(u"GET"_s, u"/api/auth/uploader-version"_s), 3);
  // A null method counts requests of any method for the path.
  EXPECT_EQ(service->requestCount(QString(), u"/api/auth/uploader-version"_s), 3);
  EXPECT_EQ(service->requestCount(u"POST"_s, u"/api/auth/uploader-version"_s), 0);
  service->resetCounters();
  EXPECT_EQ(service->requestCount(u"GET"_s, u"/api/auth/uploader-version"_s), 0);
}

TEST_F(DevServiceTest, FaultMatchesMethodAndPathPrefixAndAnswersTheGivenBody) {
  // The trailing * makes the path a prefix, so this one fault covers both endpoints called below.
  // A count of -1 does not run out, and bodyJson replaces the usual error body.
  service->addFault({.method = u"POST"_s,
                     .path = u"/api/auth/*"_s,
                     .status = 418,
                     .count = -1,
                     .delayMs = 200,
                     .bodyJson = R"({"error": {"message": "m1"}, "detail": "m2"})"});
  // Another method is not affected.
  EXPECT_EQ(call(nam, "GET", url(u"/api/auth/organizations"_s)).status, 200);

  QElapsedTimer timer;
  timer.start();
  for (const QString& path : {u"/api/auth/otp"_s, u"/api/auth/login/password"_s}) {
    const Answer answer = call(nam, "POST", url(path), {{u"phone"_s, u"13800138000"_s}});
    EXPECT_EQ(answer.status, 418);
    EXPECT_EQ(answer.json.toObject().value(u"error"_s).toObject().value(u"message"_s).toString(), u"m1"_s);
  }
  // The two calls run one after the other, each delayed by 200 ms, so 2 * 200 = 400 ms is the
  // least they can take.
  EXPECT_GE(timer.elapsed(), 400);

  // The fault has no limit on its count, so it has to be removed before the service can answer
  // these paths normally again.
  service->clearFaults();
  EXPECT_FALSE(service->smsCode(u"13800138000"_s, u"login"_s).isEmpty());
}

TEST_F(DevServiceTest, ResetFaultIsATransportErrorForTheClient) {
  service->addFault({.path = u"/api/auth/login"_s, .reset = true});
  const Answer answer = call(nam, "POST", url(u"/api/auth/login"_s), {{u"phone"_s, u"13800138000"_s}});
  EXPECT_TRUE(answer.finished);
  EXPECT_NE(answer.error, QNetworkReply::NoError);
  // Qt numbers its connection errors below the proxy errors, which start at
  // ProxyConnectionRefusedError, and HTTP content errors come higher still. Together with the
  // check above, this rules out an answer that did arrive with an error status.
  EXPECT_LT(answer.error, QNetworkReply::ProxyConnectionRefusedError) << "expected a connection-level error";
  // The request reached the service before the reset, and the client did not send it a second
  // time.
  EXPECT_EQ(service->requestCount(u"POST"_s, u"/api/auth/login"_s), 1);
}

TEST_F(DevServiceTest, HangingRepliesStarveNothingAndEndWhenTheClientAborts) {
  service->addFault({.path = u"/api/auth/me"_s, .count = -1, .hang = true});
  // Qt opens at most six connections per host and manager.
  constexpr int kManagers = 3;
  // 3 * 6 = 18 requests hang at once. A seventh request on one manager would wait in Qt's queue
  // and not reach the service.
  constexpr int kPerManager = 6;
  QNetworkAccessManager managers[kManagers];
  // Declared after the managers and so destroyed before them: each reply is deleted by its pointer
  // while its manager, which is its parent, still exists.
  std::vector<std::unique_ptr<QNetworkReply>> hanging;
  for (auto& manager : managers) {
    for (int i = 0; i < kPerManager; ++i) hanging.emplace_back(start(manager, "GET", url(u"/api/auth/me"_s)));
  }
  QElapsedTimer timer;
  timer.start();
  // The requests leave this process only while events run. The loop ends once all 18 have been
  // counted or after 5 seconds, and the check below tells which.
  while (service->requestCount(u"GET"_s, u"/api/auth/me"_s) < kManagers * kPerManager &&
         timer.elapsed() < 5000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  EXPECT_EQ(service->requestCount(u"GET"_s, u"/api/auth/me"_s), kManagers * kPerManager);
  // A fresh manager, because the connections of the other three are all taken by hanging replies.
  QNetworkAccessManager other;
  EXPECT_EQ(call(other, "GET", url(u"/api/auth/uploader-version"_s)).status, 200);
  for (auto& reply : hanging) EXPECT_FALSE(reply->isFinished());

  for (auto& reply : hanging) reply->abort();
  // Aborting the replies does not remove the fault, and with a count of -1 it would hang the next
  // request as well. Once it is gone, the endpoint gives its normal 401 for a request without a
  // token.
  service->clearFaults();
  EXPECT_EQ(call(other, "GET", url(u"/api/auth/me"_s)).status, 401);
}

TEST_F(DevServiceTest, HangingReplyIsReleasedWhenTheServiceStops) {
  service->addFault({.path = u"/api/auth/me"_s, .hang = true});
  std::unique_ptr<QNetworkReply> reply(start(nam, "GET", url(u"/api/auth/me"_s)));
  // Running out of time is the wanted result: the reply must still be open when the service is
  // stopped.
  ASSERT_FALSE(waitFinished(reply.get(), 300));

  QElapsedTimer timer;
  timer.start();
  // Destroys the service while it still holds the open request. The time limit separates an
  // orderly stop from one that had to be forced.
  service.reset();
  EXPECT_LT(timer.elapsed(), 4000) << "the service had to be killed";
  ASSERT_TRUE(waitFinished(reply.get(), 5000));
  EXPECT_NE(reply->error(), QNetworkReply::NoError);
  // No status line was ever sent, so the client sees a broken connection and not an HTTP error.
  EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 0);
}

TEST_F(DevServiceTest, PasswordSignInSessionAndProfile) {
  const Answer bad = call(nam, "POST", url(u"/api/auth/login/password"_s),
                          {{u"username"_s, u"demo"_s}, {u"password"_s, u"wrong"_s}});
  EXPECT_EQ(bad.status, 401);
  EXPECT_EQ(detailOf(bad), u"账号或密码错误"_s);

  // The phone works as the account name too.
  const QString token = service->signInToken(u"13800138000"_s, u"demo1234"_s);
  EXPECT_EQ(token.size(), 64);
  const Answer me = call(nam, "GET", url(u"/api/auth/me"_s), {}, token);
  ASSERT_EQ(me.status, 200);
  const QJsonObject user = me.json.toObject();
  EXPECT_EQ(user.value(u"id"_s).toInt(), 1);
  EXPECT_EQ(user.value(u"username"_s).toString(), u"demo"_s);
  EXPECT_EQ(user.value(u"display_name"_s).toString(), u"演示采集员"_s);
  EXPECT_EQ(user.value(u"role"_s).toString(), u"collector"_s);
  EXPECT_EQ(user.value(u"organization_id"_s).toInt(), 1);
  EXPECT_EQ(user.value(u"organization_name"_s).toString(), u"Vantrell Demo"_s);

  // A missing token and an unknown one get the same answer.
  EXPECT_EQ(call(nam, "GET", url(u"/api/auth/me"_s)).status, 401);
  EXPECT_EQ(call(nam, "GET", url(u"/api/auth/me"_s), {}, u"0123"_s).status, 401);

  // The spaces around the name are trimmed before it is stored.
  const Answer renamed =
      call(nam, "PATCH", url(u"/api/auth/profile"_s), {{u"display_name"_s, u"  新名字 "_s}}, token);
  EXPECT_EQ(renamed.json.toObject().value(u"display_name"_s).toString(), u"新名字"_s);
  // Both sides of the allowed range: three spaces trim down to nothing, and 65 characters are one
  // more than the limit of 64.
  for (const QString& name : {u"   "_s, QString(65, u'名')}) {
    const Answer rejected =
        call(nam, "PATCH", url(u"/api/auth/profile"_s), {{u"display_name"_s, name}}, token);
    EXPECT_EQ(rejected.status, 400);
    EXPECT_EQ(detailOf(rejected), u"姓名须为 1～64 字符"_s);
  }
}

TEST_F(DevServiceTest, CodesAreSingleUseAndBoundToTheirPurpose) {
  const QString code = service->smsCode(u"13900139000"_s, u"login"_s);
  EXPECT_EQ(code.size(), 6);
  // Sent twice below without a change, so the second refusal can only come from the code having
  // been used.
  const QJsonObject body{{u"phone"_s, u"13900139000"_s}, {u"code"_s, code}};
  const Answer first = call(nam, "POST", url(u"/api/auth/login"_s), body);
  ASSERT_EQ(first.status, 200);
  EXPECT_EQ(first.json.toObject().value(u"user"_s).toObject().value(u"role"_s).toString(), u"viewer"_s);
  EXPECT_EQ(call(nam, "POST", url(u"/api/auth/login"_s), body).status, 400);

  // A code issued for a reset does not sign anyone in. That refused attempt does not use the code
  // up either: the reset below succeeds with the same one.
  const QString resetCode = service->smsCode(u"13900139000"_s, u"reset"_s);
  EXPECT_EQ(
      call(nam, "POST", url(u"/api/auth/login"_s), {{u"phone"_s, u"13900139000"_s}, {u"code"_s, resetCode}})
          .status,
      400);
  const Answer reset =
      call(nam, "POST", url(u"/api/auth/password/reset"_s),
           {{u"phone"_s, u"13900139000"_s}, {u"code"_s, resetCode}, {u"password"_s, u"fresh-pass"_s}});
  EXPECT_EQ(reset.status, 200);
  // Signs in by user name, while the reset named the phone: both lead to the same account.
  EXPECT_FALSE(service->signInToken(u"viewer"_s, u"fresh-pass"_s).isEmpty());
}

TEST_F(DevServiceTest, RegistrationConflictsAndOrganizations) {
  struct Case {
    QString phone;
    QJsonObject organization;
    int status;
    QString detail;
  };
  // Apart from the organization or the phone, each request is complete and valid, so the expected
  // refusal has one cause. The first phone can be used again because no case gets as far as
  // creating an account.
  const Case cases[] = {
      {u"13600000001"_s, {{u"organization_id"_s, 99}}, 404, u"所属组织不存在"_s},
      {u"13600000001"_s,
       {{u"organization_name"_s, u"Vantrell Demo"_s}},
       409,
       u"组织名称已存在，请从列表选择"_s},
      {u"13800138000"_s, {{u"organization_id"_s, 1}}, 409, u"手机号或组织名称已存在，请刷新后重试"_s},
      {u"13600000001"_s,
       {{u"organization_id"_s, 1}, {u"organization_name"_s, u"X"_s}},
       400,
       u"请选择所在组织，或填写新组织名称（1～80字符）"_s},
  };
  for (const Case& c : cases) {
    QJsonObject body = c.organization;
    body.insert(u"phone"_s, c.phone);
    // A new code for each case, since a code works once and an old one would bring a different
    // refusal.
    body.insert(u"code"_s, service->smsCode(c.phone, u"register"_s));
    body.insert(u"display_name"_s, u"新用户"_s);
    body.insert(u"password"_s, u"secret1"_s);
    const Answer answer = call(nam, "POST", url(u"/api/auth/register"_s), body);
    EXPECT_EQ(answer.status, c.status) << c.detail.toStdString();
    EXPECT_EQ(detailOf(answer), c.detail);
  }

  const QJsonObject wrongCode{{u"phone"_s, u"13600000001"_s},
                              {u"code"_s, u"x"_s},
                              {u"display_name"_s, u"新用户"_s},
                              {u"password"_s, u"secret1"_s},
                              {u"organization_name"_s, u"Aurora"_s}};
  EXPECT_EQ(call(nam, "POST", url(u"/api/auth/register"_s), wrongCode).status, 400);

  // insert() replaces the value under an existing key, so this body differs from the refused one
  // in its code alone.
  QJsonObject good = wrongCode;
  good.insert(u"code"_s, service->smsCode(u"13600000001"_s, u"register"_s));
  const Answer created = call(nam, "POST", url(u"/api/auth/register"_s), good);
  ASSERT_EQ(created.status, 200);
  const QJsonObject user = created.json.toObject().value(u"user"_s).toObject();
  EXPECT_EQ(user.value(u"organization_name"_s).toString(), u"Aurora"_s);
  EXPECT_FALSE(created.json.toObject().value(u"access_token"_s).toString().isEmpty());

  QStringList names;
  // toArray() returns the array by value, and the loop keeps it alive after the temporary Answer
  // is gone.
  for (const QJsonValue& org : call(nam, "GET", url(u"/api/auth/organizations"_s)).json.toArray()) {
    names << org.toObject().value(u"name"_s).toString();
  }
  // The new organization comes first, so the list is ordered by name and not by creation. The name
  // X from the refused case is absent: a refusal leaves no organization behind.
  EXPECT_EQ(names, (QStringList{u"Aurora"_s, u"Field Team North"_s, u"Vantrell Demo"_s}));
}

TEST_F(DevServiceTest, PostWithoutBodyIsAnsweredAtOnce) {
  // Qt sends no Content-Length for a custom request without data.
  QElapsedTimer timer;
  timer.start();
  // Calls Qt directly because start() passes a payload argument even when it is empty. A service
  // that waited for a body here would run into the time limit below.
  std::unique_ptr<QNetworkReply> reply(
      nam.sendCustomRequest(QNetworkRequest(QUrl(url(u"/api/auth/login"_s))), "POST"));
  ASSERT_TRUE(waitFinished(reply.get(), 10000));
  EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 422);
  EXPECT_LT(timer.elapsed(), 2000);
}

}  // namespace
