/*
 * Tests how VantrellApi sends requests: which failures it repeats, how long it waits in between,
 * and which exception or value the caller finally gets. Most tests plant a fault in the fixture's
 * service, run a call to its end with runTask, then compare the service's request count and the
 * recorded waits with exact numbers. Tests about connection reuse and message framing use
 * ScriptedServer instead, which controls each answer byte by byte. Because counts and waits add up
 * within a test, loops over several cases call SetUp before each one.
 */
#include "api_test_fixture.h"
#include "support/run_task.h"
#include "util/errors.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <functional>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace vantrell::test {
namespace {

using Waits = std::vector<std::chrono::milliseconds>;

const QString kVersionPath = u"/api/auth/uploader-version"_s;
const QString kPartPath = u"/api/collect/uploads/9/files/9/parts/1"_s;

// A loopback HTTP/1.1 server whose answers are scripted per request: by the
// connection's number (from 0) and the request's number on that connection.
// An empty answer drops the connection without a word.
class ScriptedServer {
 public:
  struct Answer {
    QByteArray bytes;
    bool closeAfter = false;
  };
  using Script = std::function<Answer(int connection, int request)>;

  // Port 0 lets the system pick a free port, which baseUrl() then reports. The handlers run from
  // the event loop, so answers are given only while a test is spinning it.
  explicit ScriptedServer(Script script) : _script(std::move(script)) {
    EXPECT_TRUE(_server.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&_server, &QTcpServer::newConnection, [this] {
      while (QTcpSocket* socket = _server.nextPendingConnection()) {
        const int connection = connections++;
        // Buffer and counter belong to one connection. The handler below copies the shared
        // pointers, so both live as long as its connection to the socket does.
        auto buffer = std::make_shared<QByteArray>();
        auto served = std::make_shared<int>(0);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [=, this] {
          buffer->append(socket->readAll());
          // One read may bring half a request or several. Each pass takes one whole request off
          // the front; an incomplete one stays in the buffer until the next readyRead.
          for (;;) {
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0) return;
            qsizetype length = 0;
            for (const QByteArray& line : buffer->left(end).split('\n')) {
              // Header names are compared in lower case, and 15 is the length of
              // "content-length:". trimmed() also removes the '\r' left by splitting at '\n'.
              // Without this header the body length stays 0.
              if (line.toLower().startsWith("content-length:")) length = line.mid(15).trimmed().toLongLong();
            }
            // The 4 is the blank line that ends the headers. With headers ending at 100 and a body
            // of 2 bytes, the request is whole at 106 bytes.
            if (buffer->size() < end + 4 + length) return;
            buffer->remove(0, end + 4 + length);
            // Counted before the script answers, so a request that is dropped unanswered counts
            // too.
            ++requests;
            const Answer answer = _script(connection, (*served)++);
            if (answer.bytes.isEmpty()) {
              socket->abort();
              return;
            }
            socket->write(answer.bytes);
            if (answer.closeAfter) {
              // Unlike abort(), this closes only after the pending bytes have been written, so the
              // client can receive the whole answer first.
              socket->disconnectFromHost();
              return;
            }
          }
        });
      }
    });
  }

  QString baseUrl() const { return u"http://127.0.0.1:%1/vantrell"_s.arg(_server.serverPort()); }

  int connections = 0;
  int requests = 0;

 private:
  QTcpServer _server;
  Script _script;
};

// Each line in extraHeaders must bring its own "\r\n", since the blank line that ends the headers
// follows directly.
QByteArray jsonAnswer(const QByteArray& body, const QByteArray& extraHeaders = {}) {
  return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
         QByteArray::number(body.size()) + "\r\n" + extraHeaders + "\r\n" + body;
}

class ApiTransport : public ServiceTest {
 protected:
  std::optional<Json> getVersion(const std::shared_ptr<VantrellApi>& api) {
    return runTask(api->request("GET", kVersionPath));
  }
  // Counts what reached the service, so attempts that were answered with a fault are included.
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
    // The waits expected in these tests fit 500 ms doubled for each further retry, plus 7 ms: 507,
    // 1007, 2007.
    EXPECT_EQ(waits(), (Waits{507ms})) << status;
  }
}

// 500 belongs to this group although 502, 503 and 504 are retried, so the rule is a list of
// statuses and not the whole 5xx range.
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

// The fault hits only the first request. Two attempts therefore mean that the call was repeated,
// and one means that the 503 went straight to the caller. For POST the path decides: the upload
// paths are repeated, other POSTs are not.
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
    // A retry gets the service's real answer, which may itself be an error status for an empty
    // JSON object. A TransportError is not caught and fails the test.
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
  // Whole seconds replace the computed backoff: 120 is cut to 30 s, and 0 still records a wait, of
  // 0 ms. A date or a fraction is not taken as seconds, so the usual 507 ms applies.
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
  // Four faults cover the first attempt and all three retries, so no attempt succeeds. The caller
  // gets the last response as an ApiException whose message comes from the body's "detail".
  fault.count = 4;
  fault.bodyJson = R"({"detail":"upstream down"})";
  service().addFault(fault);
  const ApiException error = apiErrorOf([&] { getVersion(client()); });
  EXPECT_EQ(error.statusCode, 502);
  EXPECT_EQ(error.message, u"upstream down"_s);
  EXPECT_EQ(versionRequests(), 4);
  EXPECT_EQ(waits(), (Waits{507ms, 1007ms, 2007ms}));
}

// A reset gives no status, so it surfaces as TransportError. For this POST the first failure is
// final, whereas the same fault on a GET is retried in the next test.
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
  // The first two attempts are reset and the third succeeds: three requests with two waits between
  // them.
  fault.count = 2;
  service().addFault(fault);
  EXPECT_TRUE(getVersion(client()).has_value());
  EXPECT_EQ(versionRequests(), 3);
  EXPECT_EQ(waits(), (Waits{507ms, 1007ms}));

  SetUp();
  // With -1 the fault does not run out, so all four attempts fail and the last TransportError
  // reaches the caller.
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
    // The inner scope destroys the probe and so frees the port before the client connects to it.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    port = probe.serverPort();
  }
  auto api = VantrellApi::create(u"http://127.0.0.1:%1/vantrell"_s.arg(port), QString(), 2s, env());
  try {
    // A POST to this path is made once, so the refusal is reported without any backoff.
    runTask(api->request("POST", u"/api/auth/otp"_s, RequestOptions(Json::object())));
    ADD_FAILURE() << "no error";
  } catch (const TransportError& error) {
    EXPECT_EQ(error.code, QNetworkReply::ConnectionRefusedError);
    EXPECT_FALSE(error.isTlsFailure());
  }
}

// The service accepts the request but never answers. The client's own 300 ms limit ends the
// attempt and is reported as an ApiException with status 408, not as a TransportError. The 10 s
// bound only catches a limit that does not work.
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

// A timed-out GET is retried like a gateway error: four attempts of 200 ms each with three waits
// between them, and only then the 408.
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
  // Fires while runTask spins the event loop, when the PUT is already hanging. The lambdas hold
  // references to locals, so the call must end before this function returns.
  QTimer::singleShot(200ms, [&] {
    paused = true;
    sincePause.start();
  });
  RequestOptions options;
  options.bytes = QByteArray(64 * 1024, 'x');
  options.headers = {{u"Content-Type"_s, u"application/octet-stream"_s}};
  options.cancelled = [&] { return paused; };
  const ApiException error = apiErrorOf([&] { runTask(client()->request("PUT", kPartPath, options)); });
  // A PUT to this path is retried after a 503, but a pause ends the call at once: one request, no
  // wait, status 499.
  EXPECT_EQ(error.statusCode, 499);
  EXPECT_EQ(error.message, u"Upload paused"_s);
  // About one poll interval; the margin only guards against a stuck abort.
  EXPECT_LT(sincePause.elapsed(), 3'000);
  EXPECT_EQ(service().requestCount(u"PUT"_s, kPartPath), 1);
  EXPECT_TRUE(waits().empty());
}

TEST_F(ApiTransport, PausedBeforeTheCallSendsNothing) {
  RequestOptions options;
  // The flag is already set when the call starts, so it has to be checked before the first
  // attempt; checking only during a transfer would let one request out.
  options.cancelled = [] { return true; };
  const ApiException error = apiErrorOf([&] { runTask(client()->request("GET", kVersionPath, options)); });
  EXPECT_EQ(error.statusCode, 499);
  EXPECT_EQ(versionRequests(), 0);
}

TEST_F(ApiTransport, NoContentDecodesToNothing) {
  // The fault serves one request, so the second call on the same client gets the normal answer.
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
  // Both calls reached the service, so the 401 is the service's answer and not a check made in the
  // client.
  EXPECT_EQ(service().requestCount(u"GET"_s, u"/api/auth/me"_s), 2);
}

TEST_F(ApiTransport, CloseFailsRunningAndLaterCalls) {
  DevService::Fault fault{u"GET"_s, kVersionPath};
  fault.hang = true;
  service().addFault(fault);
  auto api = client();
  auto running = SharedResult<std::optional<Json>>::start(api->request("GET", kVersionPath));
  // Waits until the request has arrived, so that close() meets a running attempt and not one that
  // is yet to be sent.
  ASSERT_TRUE(spinUntil([&] { return versionRequests() == 1; }));
  api->close();
  EXPECT_TRUE(api->isClosed());
  EXPECT_THROW(runShared(running, 5s), TransportError);
  EXPECT_THROW(getVersion(api), TransportError);
  // The later call failed without sending anything, and the interrupted GET was not retried,
  // although transport errors on GET otherwise are.
  EXPECT_EQ(versionRequests(), 1);
  EXPECT_TRUE(waits().empty());
  api->close();  // idempotent
}

TEST_F(ApiTransport, ConcurrentCallsShareOneClient) {
  auto api = client();
  std::vector<SharedResult<std::optional<Json>>> calls;
  // All six are started before the first is awaited, so they overlap on one client. Six requests
  // for six calls show that none was merged or repeated.
  for (int i = 0; i < 6; ++i)
    calls.push_back(SharedResult<std::optional<Json>>::start(api->request("GET", kVersionPath)));
  for (const auto& call : calls) EXPECT_TRUE(runShared(call, 10s).has_value());
  EXPECT_EQ(versionRequests(), 6);
}

TEST_F(ApiTransport, KeptAliveConnectionsAreReusedAndReplacedWhenTheServiceClosesThem) {
  struct Case {
    const char* name;
    // The first connection after its first answer: closed at once, or kept
    // until the next request arrives and then dropped unanswered.
    bool closeAfterAnswer;
    bool dropNextRequest;
    int connections;
    int requests;
  };
  // The last two numbers are connections and requests for three calls. In the last case connection
  // 0 answers one request and drops the second; that one is sent again on connection 1, which also
  // takes the third call: 2 connections, 4 requests.
  const Case cases[] = {
      {"kept", false, false, 1, 3},
      {"closed after the answer", true, false, 2, 3},
      {"closed on the next request", false, true, 2, 4},
  };
  for (const Case& c : cases) {
    ScriptedServer server([&](int connection, int request) -> ScriptedServer::Answer {
      // Only connection 0 drops its second request, so the resend on the new connection is
      // answered.
      if (connection == 0 && request == 1 && c.dropNextRequest) return {};
      const bool close = connection == 0 && request == 0 && c.closeAfterAnswer;
      return {jsonAnswer(R"({"n":)" + QByteArray::number(request) + "}"), close};
    });
    auto api = VantrellApi::create(server.baseUrl(), QString(), 5s, env());
    for (int call = 0; call < 3; ++call) {
      // POST is made once: a resend here is the transport's, not a retry.
      const auto result = runTask(api->request("POST", u"/api/auth/otp"_s, RequestOptions(Json::object())));
      ASSERT_TRUE(result && result->is_object()) << c.name;
    }
    EXPECT_EQ(server.connections, c.connections) << c.name;
    EXPECT_EQ(server.requests, c.requests) << c.name;
    EXPECT_TRUE(waits().empty()) << c.name;
    api->close();
  }
}

TEST_F(ApiTransport, AnswersAreReadWholeHoweverTheirLengthIsGiven) {
  struct Case {
    const char* name;
    QByteArray answer;
    bool closeAfter;
  };
  // The same 11-byte JSON is framed in three ways. The chunks hold 4 and 7 bytes. The last answer
  // gives no length, so it ends where the connection closes, and the interim 100 response before
  // it must be skipped.
  const Case cases[] = {
      {"length", jsonAnswer(R"({"a":[1,2]})", "X-Extra: 1\r\nx-extra: 2\r\n"), false},
      {"chunked",
       "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\nX-Extra: 1\r\n"
       "x-extra: 2\r\n\r\n4\r\n{\"a\"\r\n7\r\n:[1,2]}\r\n0\r\n\r\n",
       false},
      {"until closed",
       "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Type: application/json\r\nX-Extra: 1, 2\r\n"
       "Connection: close\r\n\r\n{\"a\":[1,2]}",
       true},
  };
  for (const Case& c : cases) {
    ScriptedServer server([&](int, int) { return ScriptedServer::Answer{c.answer, c.closeAfter}; });
    auto api = VantrellApi::create(server.baseUrl(), QString(), 5s, env());
    // _send returns the raw response, so status, headers and body can be checked before any JSON
    // decoding.
    const HttpResponse response = runTask(api->_send("GET", api->_uri(kVersionPath), {}));
    EXPECT_EQ(response.status, 200) << c.name;
    EXPECT_EQ(parseJson(response.body), parseJson(QByteArray(R"({"a":[1,2]})"))) << c.name;
    // Header lookup ignores case, and repeated headers are joined with ", " in the order they
    // arrived.
    EXPECT_EQ(response.header("X-EXTRA"), "1, 2") << c.name;
    // A second call works whether or not the connection could be kept.
    EXPECT_EQ(runTask(api->_send("GET", api->_uri(kVersionPath), {})).status, 200) << c.name;
    api->close();
  }
}

TEST_F(ApiTransport, ConnectionCutMidAnswerIsATransportError) {
  ScriptedServer server([](int, int) {
    // 100 bytes are announced but only 9 follow before the close. The part that arrived must not
    // be passed on as a body, and the request is not sent again.
    return ScriptedServer::Answer{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"partial", true};
  });
  auto api = VantrellApi::create(server.baseUrl(), QString(), 5s, env());
  try {
    runTask(api->request("POST", u"/api/auth/otp"_s, RequestOptions(Json::object())));
    ADD_FAILURE() << "no error";
  } catch (const TransportError& error) {
    EXPECT_EQ(error.code, QNetworkReply::RemoteHostClosedError);
  }
  EXPECT_EQ(server.requests, 1);
  api->close();
}

}  // namespace
}  // namespace vantrell::test
