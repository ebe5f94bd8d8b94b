#include "api_test_fixture.h"
#include "support/run_task.h"
#include "util/errors.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTimer>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace vantrell::test {
namespace {

using Waits = std::vector<std::chrono::milliseconds>;

const QString kVersionPath = u"/api/auth/uploader-version"_s;
const QString kPartPath = u"/api/collect/uploads/9/files/9/parts/1"_s;

class ApiTransport : public ServiceTest {
 protected:
  std::optional<Json> getVersion(const std::shared_ptr<VantrellApi>& api) {
    return runTask(api->request("GET", kVersionPath));
  }
  int versionRequests() const { return service().requestCount(u"GET"_s, kVersionPath); }
};

TEST_F(ApiTransport, BusyAndGatewayStatusesAreRetriedAfterBackoff) {
  for (const int status : {429, 502, 503, 504}) {
    SetUp();
    service().addFault({u"GET"_s, kVersionPath, status});
    const auto result = getVersion(client());
    ASSERT_TRUE(result && result->is_object()) << status;
    EXPECT_TRUE(result->contains("minimum_version")) << status;
    EXPECT_EQ(versionRequests(), 2) << status;
    EXPECT_EQ(waits(), (Waits{507ms})) << status;
  }
}

TEST_F(ApiTransport, OtherErrorStatusesAreNotRetried) {
  for (const int status : {400, 401, 403, 404, 409, 500}) {
    SetUp();
    service().addFault({u"GET"_s, kVersionPath, status});
    const ApiException error = apiErrorOf([&] { getVersion(client()); });
    EXPECT_EQ(error.statusCode, status);
    EXPECT_FALSE(error.message.isEmpty());
    EXPECT_EQ(versionRequests(), 1) << status;
    EXPECT_TRUE(waits().empty()) << status;
  }
}

TEST_F(ApiTransport, RequestRetriesGetPutAndUploadPathsOnly) {
  struct Case {
    QByteArray method;
    QString path;
    int attempts;
  };
  const Case cases[] = {
      {"GET", kVersionPath, 2},
      {"PUT", kPartPath, 2},
      {"POST", u"/api/collect/uploads"_s, 2},
      {"POST", u"/api/collect/uploads/5/commit"_s, 2},
      {"POST", u"/api/auth/otp"_s, 1},
      {"POST", u"/api/collect/devices"_s, 1},
      {"PATCH", u"/api/auth/profile"_s, 1},
  };
  for (const Case& c : cases) {
    SetUp();
    const QString method = QString::fromLatin1(c.method);
    service().addFault({method, c.path, 503});
    try {
      runTask(client()->request(c.method, c.path, RequestOptions(Json::object())));
    } catch (const ApiException&) {
      // Only the number of attempts matters here.
    }
    EXPECT_EQ(service().requestCount(method, c.path), c.attempts)
        << c.method.toStdString() << " " << c.path.toStdString();
  }
}

TEST_F(ApiTransport, RetryAfterSecondsAreHonouredUpTo30s) {
  struct Case {
    QString retryAfter;
    std::chrono::milliseconds wait;
  };
  const Case cases[] = {{u"120"_s, 30s},
                        {u"2"_s, 2s},
                        {u"0"_s, 0ms},
                        {u"Wed, 21 Oct 2099 07:28:00 GMT"_s, 507ms},
                        {u"1.5"_s, 507ms}};
  for (const Case& c : cases) {
    SetUp();
    DevService::Fault fault{u"GET"_s, kVersionPath, 503};
    fault.retryAfter = c.retryAfter;
    service().addFault(fault);
    EXPECT_TRUE(getVersion(client()).has_value());
    EXPECT_EQ(waits(), (Waits{c.wait})) << c.retryAfter.toStdString();
    EXPECT_EQ(versionRequests(), 2);
  }
}

TEST_F(ApiTransport, FourGatewayErrorsEndWithTheLastResponse) {
  DevService::Fault fault{u"GET"_s, kVersionPath, 502};
  fault.count = 4;
  fault.bodyJson = R"({"detail":"upstream down"})";
  service().addFault(fault);
  const ApiException error = apiErrorOf([&] { getVersion(client()); });
  EXPECT_EQ(error.statusCode, 502);
  EXPECT_EQ(error.message, u"upstream down"_s);
  EXPECT_EQ(versionRequests(), 4);
  EXPECT_EQ(waits(), (Waits{507ms, 1007ms, 2007ms}));
}

TEST_F(ApiTransport, ResetPostIsNotRetried) {
  DevService::Fault fault{u"POST"_s, u"/api/auth/login"_s};
  fault.reset = true;
  service().addFault(fault);
  EXPECT_THROW(runTask(VantrellApi::loginPhone(env(), service().baseUrl(), u"13800138000"_s, u"000000"_s)),
               TransportError);
  EXPECT_EQ(service().requestCount(u"POST"_s, u"/api/auth/login"_s), 1);
  EXPECT_TRUE(waits().empty());
}

TEST_F(ApiTransport, TransportErrorsOnGetAreRetried) {
  DevService::Fault fault{u"GET"_s, kVersionPath};
  fault.reset = true;
  fault.count = 2;
  service().addFault(fault);
  EXPECT_TRUE(getVersion(client()).has_value());
  EXPECT_EQ(versionRequests(), 3);
  EXPECT_EQ(waits(), (Waits{507ms, 1007ms}));

  SetUp();
  fault.count = -1;
  service().addFault(fault);
  EXPECT_THROW(getVersion(client()), TransportError);
  EXPECT_EQ(versionRequests(), 4);
  EXPECT_EQ(waits(), (Waits{507ms, 1007ms, 2007ms}));
}

TEST_F(ApiTransport, ConnectionRefusedIsATransportError) {
  // A loopback port nobody listens on: bind one, remember it, let it go.
  quint16 port = 0;
  {
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    port = probe.serverPort();
  }
  auto api = VantrellApi::create(u"http://127.0.0.1:%1/vantrell"_s.arg(port), QString(), 2s, env());
  try {
    runTask(api->request("POST", u"/api/auth/otp"_s, RequestOptions(Json::object())));
    ADD_FAILURE() << "no error";
  } catch (const TransportError& error) {
    EXPECT_EQ(error.code, QNetworkReply::ConnectionRefusedError);
    EXPECT_FALSE(error.isTlsFailure());
  }
}

TEST_F(ApiTransport, AttemptOverTheTimeLimitIs408) {
  DevService::Fault fault{u"POST"_s, u"/api/auth/otp"_s};
  fault.hang = true;
  service().addFault(fault);
  QElapsedTimer elapsed;
  elapsed.start();
  const ApiException error = apiErrorOf(
      [&] { runTask(client(300ms)->request("POST", u"/api/auth/otp"_s, RequestOptions(Json::object()))); });
  EXPECT_EQ(error.statusCode, 408);
  EXPECT_EQ(error.message, u"Request timed out. Retry to resume."_s);
  EXPECT_LT(elapsed.elapsed(), 10'000);
  EXPECT_EQ(service().requestCount(u"POST"_s, u"/api/auth/otp"_s), 1);
}

TEST_F(ApiTransport, RetriedAttemptsThatAllTimeOutEndIn408) {
  DevService::Fault fault{u"GET"_s, kVersionPath};
  fault.hang = true;
  fault.count = -1;
  service().addFault(fault);
  const ApiException error = apiErrorOf([&] { getVersion(client(200ms)); });
  EXPECT_EQ(error.statusCode, 408);
  EXPECT_EQ(versionRequests(), 4);
  EXPECT_EQ(waits().size(), 3u);
}

TEST_F(ApiTransport, PauseAbortsTheRunningAttempt) {
  DevService::Fault fault{u"PUT"_s, kPartPath};
  fault.hang = true;
  service().addFault(fault);
  bool paused = false;
  QElapsedTimer sincePause;
  QTimer::singleShot(200ms, [&] {
    paused = true;
    sincePause.start();
  });
  RequestOptions options;
  options.bytes = QByteArray(64 * 1024, 'x');
  options.headers = {{u"Content-Type"_s, u"application/octet-stream"_s}};
  options.cancelled = [&] { return paused; };
  const ApiException error = apiErrorOf([&] { runTask(client()->request("PUT", kPartPath, options)); });
  EXPECT_EQ(error.statusCode, 499);
  EXPECT_EQ(error.message, u"Upload paused"_s);
  // About one poll interval; the margin only guards against a stuck abort.
  EXPECT_LT(sincePause.elapsed(), 3'000);
  EXPECT_EQ(service().requestCount(u"PUT"_s, kPartPath), 1);
  EXPECT_TRUE(waits().empty());
}

TEST_F(ApiTransport, PausedBeforeTheCallSendsNothing) {
  RequestOptions options;
  options.cancelled = [] { return true; };
  const ApiException error = apiErrorOf([&] { runTask(client()->request("GET", kVersionPath, options)); });
  EXPECT_EQ(error.statusCode, 499);
  EXPECT_EQ(versionRequests(), 0);
}

TEST_F(ApiTransport, NoContentDecodesToNothing) {
  service().addFault({u"GET"_s, kVersionPath, 204});
  auto api = client();
  EXPECT_EQ(getVersion(api), std::nullopt);
  // The connection stays usable after the empty answer.
  EXPECT_TRUE(getVersion(api).has_value());
}

TEST_F(ApiTransport, BearerTokenIsSentOnlyWhenPresent) {
  const QString token = service().signInToken(u"demo"_s, u"demo1234"_s);
  const Json user = runTask(client(10s, token)->me());
  EXPECT_EQ(user.value("username", ""), "demo");
  // Without a token the service sees no credentials at all.
  EXPECT_EQ(apiErrorOf([&] { runTask(client()->me()); }).statusCode, 401);
  EXPECT_EQ(service().requestCount(u"GET"_s, u"/api/auth/me"_s), 2);
}

TEST_F(ApiTransport, CloseFailsRunningAndLaterCalls) {
  DevService::Fault fault{u"GET"_s, kVersionPath};
  fault.hang = true;
  service().addFault(fault);
  auto api = client();
  auto running = SharedResult<std::optional<Json>>::start(api->request("GET", kVersionPath));
  ASSERT_TRUE(spinUntil([&] { return versionRequests() == 1; }));
  api->close();
  EXPECT_TRUE(api->isClosed());
  EXPECT_THROW(runShared(running, 5s), TransportError);
  EXPECT_THROW(getVersion(api), TransportError);
  EXPECT_EQ(versionRequests(), 1);
  EXPECT_TRUE(waits().empty());
  api->close();  // idempotent
}

TEST_F(ApiTransport, ConcurrentCallsShareOneClient) {
  auto api = client();
  std::vector<SharedResult<std::optional<Json>>> calls;
  for (int i = 0; i < 6; ++i)
    calls.push_back(SharedResult<std::optional<Json>>::start(api->request("GET", kVersionPath)));
  for (const auto& call : calls) EXPECT_TRUE(runShared(call, 10s).has_value());
  EXPECT_EQ(versionRequests(), 6);
}

}  // namespace
}  // namespace vantrell::test
