// The loopback server under hostile or stalled peers: connections that hold a
// place without finishing a request (slowly trickled heads, idle keep-alives) can
// neither lock a player out nor outstay their deadlines, and a response whose
// reader pauses is never cut.
#include "encrypted_preview_fixture.h"

#include "preview/preview_http_server.h"
#include "support/run_task.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace vantrell;
using namespace vantrell::preview;
using namespace vantrell::test;
using namespace Qt::StringLiterals;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A raw client socket, so that tests control exactly when bytes go out and
// whether anything is read.
class Peer {
 public:
  explicit Peer(quint16 port) {
    _fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
      ADD_FAILURE() << "cannot connect to " << port;
  }
  ~Peer() { ::close(_fd); }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  // False once the server has closed the connection.
  bool send(QByteArrayView bytes) {
    return ::send(_fd, bytes.data(), size_t(bytes.size()), MSG_NOSIGNAL) > 0;
  }

  // Up to `wanted` bytes, or fewer when the connection ends or the limit passes.
  QByteArray receive(qsizetype wanted, milliseconds limit) {
    QByteArray got;
    const auto deadline = Clock::now() + limit;
    char chunk[65536];
    while (got.size() < wanted) {
      const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
      pollfd poller{_fd, POLLIN, 0};
      if (left <= 0 || ::poll(&poller, 1, int(left)) <= 0) break;
      const ssize_t n = ::recv(_fd, chunk, size_t(std::min<qsizetype>(sizeof chunk, wanted - got.size())), 0);
      if (n <= 0) break;
      got.append(chunk, n);
    }
    return got;
  }

  // Whether the server ends the connection within the limit (reading and
  // dropping whatever else arrives).
  bool closedWithin(milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    char chunk[4096];
    for (;;) {
      const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
      pollfd poller{_fd, POLLIN, 0};
      if (left <= 0 || ::poll(&poller, 1, int(left)) <= 0) return false;
      if (::recv(_fd, chunk, sizeof chunk, 0) <= 0) return true;
    }
  }

 private:
  int _fd = -1;
};

// ---------------------------------------------------------------------------
// The server on its own thread with short, injected limits and a handler that
// streams a body of `kBody` bytes in 64 KiB writes.

constexpr qint64 kBody = 24 * 1024 * 1024;  // far more than loopback socket buffers hold

QCoro::Task<> streamBody(HttpExchange& exchange) {
  exchange.sendHead(200, {{"content-type", "application/octet-stream"}}, kBody);
  if (exchange.request().method == "HEAD") co_return;
  QByteArray chunk(65536, Qt::Uninitialized);
  for (qint64 sent = 0; sent < kBody; sent += chunk.size()) {
    std::fill(chunk.begin(), chunk.end(), char('a' + (sent / chunk.size()) % 26));
    auto writing = exchange.write(chunk);
    if (!co_await std::move(writing)) co_return;
  }
}

class ServerThread {
 public:
  explicit ServerThread(HttpServerLimits limits) {
    _thread.start();
    _context.moveToThread(&_thread);
    QMetaObject::invokeMethod(
        &_context,
        [this, limits] {
          _server = new PreviewHttpServer([](HttpExchange& exchange) { return streamBody(exchange); },
                                          &_context, limits);
          _server->listen();
          _port = _server->port();
        },
        Qt::BlockingQueuedConnection);
  }
  ~ServerThread() {
    QMetaObject::invokeMethod(
        &_context, [this] { delete _server; }, Qt::BlockingQueuedConnection);
    _thread.quit();
    _thread.wait();
  }
  quint16 port() const { return _port; }

 private:
  QThread _thread;
  QObject _context;
  PreviewHttpServer* _server = nullptr;
  quint16 _port = 0;
};

constexpr HttpServerLimits kShort{milliseconds(600), milliseconds(300), 64};

TEST(PreviewHttpLimits, HeadDeadlineIsNotExtendedByTrickledBytes) {
  ServerThread server(kShort);
  Peer trickler(server.port());
  Peer silent(server.port());
  const QByteArray head = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Padding: ";
  QElapsedTimer elapsed;
  elapsed.start();
  bool open = true;
  // One byte every 50 ms would reset a per-byte timer for ever.
  for (qsizetype i = 0; open && elapsed.elapsed() < 3000; ++i) {
    open = trickler.send(QByteArrayView(head).sliced(i % head.size(), 1)) &&
           !trickler.closedWithin(milliseconds(50));
  }
  EXPECT_FALSE(open) << "the trickling connection outlived three head deadlines";
  EXPECT_GE(elapsed.elapsed(), 550);
  EXPECT_TRUE(silent.closedWithin(milliseconds(1000)));
}

TEST(PreviewHttpLimits, IdleKeepAliveIsClosedAfterTheIdleLimit) {
  ServerThread server(kShort);
  Peer client(server.port());
  ASSERT_TRUE(client.send("HEAD / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  EXPECT_TRUE(client.receive(12, milliseconds(2000)).startsWith("HTTP/1.1 200"));
  QElapsedTimer idle;
  idle.start();
  EXPECT_TRUE(client.closedWithin(milliseconds(2000)));
  EXPECT_GE(idle.elapsed(), 250);
}

TEST(PreviewHttpLimits, AReaderPausingLongerThanEveryLimitGetsEveryByte) {
  ServerThread server(kShort);
  Peer reader(server.port());
  ASSERT_TRUE(reader.send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  QByteArray received = reader.receive(256 * 1024, milliseconds(5000));
  ASSERT_GT(received.size(), 0);
  QThread::msleep(2000);  // more than three times the head deadline and the idle limit
  const qsizetype headEnd = received.indexOf("\r\n\r\n") + 4;
  ASSERT_GT(headEnd, 4);
  received += reader.receive(headEnd + kBody - received.size(), milliseconds(30000));
  ASSERT_EQ(received.size() - headEnd, kBody);
  for (qint64 at = 0; at < kBody; at += 65536)
    ASSERT_EQ(received.at(headEnd + at), char('a' + (at / 65536) % 26)) << at;
}

// Reads one whole answer of streamBody and checks every 64 KiB piece of it;
// `pauseAfter` bytes in, the reader stops for a while.
void expectWholeBody(Peer& reader, const char* what, qint64 pauseAfter = kBody) {
  QByteArray head;
  while (!head.contains("\r\n\r\n") && head.size() < 4096) {
    const QByteArray more = reader.receive(1, milliseconds(5000));
    ASSERT_FALSE(more.isEmpty()) << what;
    head += more;
  }
  ASSERT_TRUE(head.startsWith("HTTP/1.1 200")) << what;
  QByteArray body = reader.receive(pauseAfter, milliseconds(30000));
  if (body.size() < kBody) {
    QThread::msleep(300);
    body += reader.receive(kBody - body.size(), milliseconds(30000));
  }
  ASSERT_EQ(body.size(), kBody) << what;
  for (qint64 at = 0; at < kBody; at += 65536) {
    ASSERT_EQ(body.at(at), char('a' + (at / 65536) % 26)) << what << " " << at;
    ASSERT_EQ(body.at(at + 65535), char('a' + (at / 65536) % 26)) << what << " " << at;
  }
}

// A body that goes out through the pipe (one answer running, large pieces) ends
// before the next answer on the connection begins; a peer leaving in the middle of
// one costs only its own connection.
TEST(PreviewHttpLimits, PipedBodiesStayWholeAndInOrder) {
  ServerThread server(kShort);
  {
    Peer leaving(server.port());
    ASSERT_TRUE(leaving.send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    ASSERT_GT(leaving.receive(1024 * 1024, milliseconds(5000)).size(), 0);
  }
  Peer reader(server.port());
  const QByteArray get = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  ASSERT_TRUE(reader.send(get + get));
  expectWholeBody(reader, "first answer");
  expectWholeBody(reader, "second answer");
}

// Answers running side by side send from pool threads; one whose reader pauses
// hands the rest of its pieces back, and neither loses or reorders a byte.
TEST(PreviewHttpLimits, AnswersSideBySideStayWhole) {
  ServerThread server(kShort);
  Peer steady(server.port());
  Peer pausing(server.port());
  ASSERT_TRUE(steady.send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  ASSERT_TRUE(pausing.send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  std::thread other([&] { expectWholeBody(pausing, "pausing reader", 3 * 1024 * 1024); });
  expectWholeBody(steady, "steady reader");
  other.join();
}

// ---------------------------------------------------------------------------
// A real encrypted preview (default limits) flooded by connections that never
// finish a request, or finish one and then sit idle: a client with the token
// keeps getting its ranged reads answered at once.

class PreviewHttpFlood : public ::testing::TestWithParam<int> {
 protected:
  static void SetUpTestSuite() {
    tmp = new QTemporaryDir;
    folder = new EncryptedPreviewFolder(makeEncryptedPreviewFolder(
        tmp->path(), {u"--kit"_s, u"quad"_s, u"--parts"_s, u"1"_s, u"--video-bytes"_s, u"3000000"_s}));
  }
  static void TearDownTestSuite() {
    delete folder;
    delete tmp;
  }
  static inline QTemporaryDir* tmp = nullptr;
  static inline EncryptedPreviewFolder* folder = nullptr;
};

TEST_P(PreviewHttpFlood, RangedReadsAreAnsweredPromptly) {
  const int flood = GetParam();
  std::unique_ptr<EncryptedPreviewSession> session = openPreview(*folder);
  const quint16 port = quint16(session->url(u""_s).port());
  const QByteArray auth = session->authorization().toLatin1();
  const QByteArray plain = folder->plaintextOf(*session, u"0"_s);

  // Half trickle a head that never ends, half ask once without the token and stay.
  std::vector<std::unique_ptr<Peer>> attackers;
  for (int i = 0; i < flood; ++i) {
    attackers.push_back(std::make_unique<Peer>(port));
    attackers.back()->send(i % 2 == 0 ? QByteArray("GET / HTTP/1.1\r\nX-A: ") : httpRequest("GET", "/0", {}));
  }

  for (int read = 0; read < 12; ++read) {
    for (auto& attacker : attackers) attacker->send("a");  // still trickling
    const qint64 first = (read * 700'001) % (plain.size() - 4096);
    QElapsedTimer answered;
    answered.start();
    RawHttpClient client(session->url(u""_s));
    client.send(
        httpRequest("GET", "/0", auth,
                    {"Range: bytes=" + QByteArray::number(first) + "-" + QByteArray::number(first + 4095)}));
    const std::optional<RawResponse> response = client.read(false, 5000);
    ASSERT_TRUE(response) << "read " << read << " got no answer";
    EXPECT_EQ(response->status, 206);
    EXPECT_TRUE(response->body == plain.mid(first, 4096));
    EXPECT_LT(answered.elapsed(), 3000) << "read " << read;
  }
  attackers.clear();
  runTask(session->close());
}

INSTANTIATE_TEST_SUITE_P(Connections, PreviewHttpFlood, ::testing::Values(64, 600));

}  // namespace
