// The loopback HTTP interface of an encrypted preview, spoken to with raw
// sockets: the check order of the status table, ranges, HEAD, the stream limit
// and malformed input.
#include "encrypted_preview_fixture.h"

#include "support/run_task.h"

#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

using namespace vantrell;
using namespace vantrell::test;
using namespace Qt::StringLiterals;

// Drives a running preview session over its loopback port and compares status, headers and body
// with the plaintext that the fixture folder gives for the same id. The encrypted folder is built
// once and shared by the main suite, while a new session is opened for each test, so tokens and
// the record of decrypted blocks do not carry over. Requests go out through a raw client when a
// test needs control of the connection, and through fetch when one answer is enough. The stream
// limit test builds its own larger folder and session.
constexpr qint64 kVideoBytes = 3'700'000;  // four blocks, the last one partial

// Two parts with four channels each make eight files, which is why "/8" serves as an unknown id
// below.
class PreviewHttpServing : public ::testing::Test {
 protected:
  // The temporary directory has to exist first, because the folder is written into its path.
  static void SetUpTestSuite() {
    tmp = new QTemporaryDir;
    folder = new EncryptedPreviewFolder(makeEncryptedPreviewFolder(
        tmp->path(),
        {u"--kit"_s, u"quad"_s, u"--parts"_s, u"2"_s, u"--video-bytes"_s, QString::number(kVideoBytes)}));
  }
  // Reverse order of creation: deleting the QTemporaryDir also removes the files the folder object
  // refers to.
  static void TearDownTestSuite() {
    delete folder;
    delete tmp;
  }
  void SetUp() override { session = openPreview(*folder); }
  void TearDown() override {
    // The session is null if opening it failed. Otherwise its close task is run here, before the
    // fixture destroys the session.
    if (session) runTask(session->close());
  }

  // The whole header value, scheme included: "Bearer " followed by the token.
  QByteArray auth() const { return session->authorization().toLatin1(); }

  // Applied to refusals and successes alike, so no answer may leave these headers out.
  static void expectCommonHeaders(const RawResponse& response) {
    EXPECT_EQ(response.headers.value("cache-control"), "no-store, no-cache, max-age=0");
    EXPECT_EQ(response.headers.value("x-content-type-options"), "nosniff");
  }

  static inline QTemporaryDir* tmp = nullptr;
  static inline EncryptedPreviewFolder* folder = nullptr;
  std::unique_ptr<EncryptedPreviewSession> session;
};

TEST_F(PreviewHttpServing, AppliesTheChecksInOrder) {
  // Drops the seven characters of "Bearer ".
  const QByteArray token = auth().mid(7);
  QByteArray otherToken = token;
  // Picks a letter that is sure to differ from the first one, which gives a wrong token of the
  // right length that is off by a single character.
  otherToken[0] = otherToken[0] == 'A' ? 'B' : 'A';
  struct Case {
    const char* name;
    QByteArray request;
    int status;
  };
  // Several rows fail more than one check, and the status shows which check came first. DELETE /99
  // without a token must give 403, with a token 405 for the method, and GET /99 with a bad range
  // 404 rather than 416.
  const Case cases[] = {
      {"no authorization", httpRequest("GET", "/0", {}), 403},
      {"wrong token", httpRequest("GET", "/0", "Bearer " + otherToken), 403},
      {"token only", httpRequest("GET", "/0", token), 403},
      {"lower-case scheme", httpRequest("GET", "/0", "bearer " + token), 403},
      {"token with a tail", httpRequest("GET", "/0", auth() + "x"), 403},
      {"any origin", httpRequest("GET", "/0", auth(), {"Origin: http://127.0.0.1"}), 403},
      {"empty origin", httpRequest("GET", "/0", auth(), {"Origin:"}), 403},
      {"origin before method", httpRequest("POST", "/0", auth(), {"Origin: null"}), 403},
      {"unauthorised before method", httpRequest("DELETE", "/99", {}), 403},
      {"post", httpRequest("POST", "/0", auth()), 405},
      {"put", httpRequest("PUT", "/0", auth()), 405},
      {"options", httpRequest("OPTIONS", "/0", auth()), 405},
      {"method before id", httpRequest("DELETE", "/99", auth()), 405},
      {"unknown id", httpRequest("GET", "/8", auth()), 404},
      {"root", httpRequest("GET", "/", auth()), 404},
      {"padded id", httpRequest("GET", "/00", auth()), 404},
      {"nested id", httpRequest("GET", "/0/0", auth()), 404},
      {"id before range", httpRequest("GET", "/99", auth(), {"Range: bytes=x"}), 404},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new connection for each case, so that no result depends on whether the previous answer
    // left its connection open.
    RawHttpClient client(session->url(u""_s));
    client.send(c.request);
    const std::optional<RawResponse> response = client.read();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, c.status);
    // An explicit zero length tells the client where the answer ends without the connection having
    // to close.
    EXPECT_EQ(response->headers.value("content-length"), "0");
    EXPECT_TRUE(response->body.isEmpty());
    expectCommonHeaders(*response);
  }
}

TEST_F(PreviewHttpServing, ServesEveryFileWholeAndTheTokenIsPerSession) {
  ASSERT_EQ(session->segments().size(), 2);
  for (const PreviewSegment& segment : session->segments()) {
    ASSERT_EQ(segment.channels.size(), 4);
    for (const QString& id : segment.channels) {
      SCOPED_TRACE(id.toStdString());
      const RawResponse response = fetch(*session, "GET", id);
      EXPECT_EQ(response.status, 200);
      EXPECT_EQ(response.headers.value("content-type"), "video/mp4");
      EXPECT_EQ(response.headers.value("accept-ranges"), "bytes");
      EXPECT_EQ(response.headers.value("content-length"), QByteArray::number(kVideoBytes));
      EXPECT_FALSE(response.headers.contains("content-range"));
      expectCommonHeaders(response);
      // Compared inside EXPECT_TRUE, so a mismatch does not print megabytes of video bytes as
      // EXPECT_EQ would.
      EXPECT_TRUE(response.body == folder->plaintextOf(*session, id));
    }
  }

  // Another preview of the same folder has its own token; neither opens the other.
  std::unique_ptr<EncryptedPreviewSession> other = openPreview(*folder);
  EXPECT_NE(other->authorization(), session->authorization());
  RawHttpClient client(other->url(u""_s));
  // auth() belongs to the fixture's session, but the client is connected to the other one.
  client.send(httpRequest("GET", "/0", auth()));
  EXPECT_EQ(client.read()->status, 403);
  runTask(other->close());
}

TEST_F(PreviewHttpServing, AnswersRanges) {
  const QByteArray plain = folder->plaintextOf(*session, u"1"_s);
  const QByteArray N = QByteArray::number(kVideoBytes);
  struct Case {
    QByteArray range;
    int status;
    QByteArray contentRange;
    // Rows that expect 416 leave both at zero, which stands for an empty body.
    qint64 first = 0, length = 0;
  };
  // The row across a block edge takes 16 bytes around 1,048,576: six from the end of the first
  // block and ten from the start of the second. "bytes=-10" starts at 3,700,000 - 10 = 3,699,990.
  // A suffix longer than the file covers all of it, yet the answer is still 206 and not 200.
  const Case cases[] = {
      {"bytes=0-0", 206, "bytes 0-0/" + N, 0, 1},
      {"bytes=" + N + "-", 416, "bytes */" + N},
      {"bytes=-0", 416, "bytes */" + N},
      {"bytes=-9999999", 206, "bytes 0-" + QByteArray::number(kVideoBytes - 1) + "/" + N, 0, kVideoBytes},
      {"bytes=0-1,4-5", 416, "bytes */" + N},
      {"bytes=99999999999999999999999-", 416, "bytes */" + N},
      {"bytes=0-99999999999999999999999", 416, "bytes */" + N},
      {"bytes=1048570-1048585", 206, "bytes 1048570-1048585/" + N, 1048570, 16},  // across a block edge
      {"bytes=3699990-", 206, "bytes 3699990-3699999/" + N, 3699990, 10},
      {"bytes=-10", 206, "bytes 3699990-3699999/" + N, 3699990, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.range.toStdString());
    const RawResponse response = fetch(*session, "GET", u"1"_s, {"Range: " + c.range});
    EXPECT_EQ(response.status, c.status);
    EXPECT_EQ(response.headers.value("content-range"), c.contentRange);
    EXPECT_EQ(response.headers.value("content-length"), QByteArray::number(c.length));
    expectCommonHeaders(response);
    // For a refused range this is plain.mid(0, 0), so the same line also checks that no body came.
    EXPECT_TRUE(response.body == plain.mid(c.first, c.length));
  }
}

TEST_F(PreviewHttpServing, HeadSendsHeadersOnlyAndKeepsTheConnection) {
  RawHttpClient client(session->url(u""_s));
  client.send(httpRequest("HEAD", "/2", auth()));
  // The argument true goes with answers to HEAD: content-length announces 3,700,000 bytes that
  // never follow, and a reader waiting for them would hang.
  const std::optional<RawResponse> whole = client.read(true);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->status, 200);
  EXPECT_EQ(whole->headers.value("content-length"), QByteArray::number(kVideoBytes));
  client.send(httpRequest("HEAD", "/2", auth(), {"Range: bytes=10-19"}));
  const std::optional<RawResponse> ranged = client.read(true);
  ASSERT_TRUE(ranged);
  EXPECT_EQ(ranged->status, 206);
  EXPECT_EQ(ranged->headers.value("content-range"), "bytes 10-19/" + QByteArray::number(kVideoBytes));
  // No body went out: the next answer on the same connection starts right away.
  client.send(httpRequest("GET", "/2", auth(), {"Range: bytes=0-3"}));
  const std::optional<RawResponse> next = client.read();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->status, 206);
  EXPECT_TRUE(next->body == folder->plaintextOf(*session, u"2"_s).left(4));
  // The one entry comes from the GET, whose bytes 0 to 3 lie in a single block. The count holds
  // only because this test has a session of its own.
  EXPECT_TRUE(session->decryptedBlocks().size() == 1);  // HEAD decrypts nothing
}

TEST_F(PreviewHttpServing, AnswersPipelinedRequestsInOrder) {
  RawHttpClient client(session->url(u""_s));
  // All four requests leave in one send. The 404 in the middle must not end the connection or
  // disturb the answers after it.
  client.send(httpRequest("GET", "/3", auth(), {"Range: bytes=0-9"}) + httpRequest("GET", "/9", auth()) +
              httpRequest("HEAD", "/3", auth()) + httpRequest("GET", "/3", auth(), {"Range: bytes=-5"}));
  const QByteArray plain = folder->plaintextOf(*session, u"3"_s);
  std::optional<RawResponse> first = client.read();
  std::optional<RawResponse> second = client.read();
  // Answers are told apart by position alone, so the read for the HEAD request has to be the
  // third.
  std::optional<RawResponse> third = client.read(true);
  std::optional<RawResponse> fourth = client.read();
  ASSERT_TRUE(first && second && third && fourth);
  EXPECT_TRUE(first->body == plain.left(10));
  EXPECT_EQ(second->status, 404);
  EXPECT_EQ(third->status, 200);
  EXPECT_TRUE(fourth->body == plain.right(5));
}

TEST_F(PreviewHttpServing, ClosesOnMalformedOrOversizedInput) {
  // In the oversized request the valid authorization comes after 20 KiB of padding, so it is the
  // size of the head that gets it refused and not a missing token.
  const QByteArray requests[] = {
      "\x16\x03\x01\x00\xa5\x01\x00\x00\xa1\x03\x03garbage\r\n\r\n",
      "GET /0 HTTP/1.1\r\nX-Big: " + QByteArray(20 * 1024, 'a') + "\r\nAuthorization: " + auth() + "\r\n\r\n",
      "GET /0 HTTP/1.1\r\nContent-Length: abc\r\n\r\n",
  };
  for (const QByteArray& request : requests) {
    SCOPED_TRACE(request.left(20).toStdString());
    RawHttpClient client(session->url(u""_s));
    client.send(request);
    // No response at all is expected here, not even an error status; the connection just ends.
    EXPECT_FALSE(client.read(false, 5000));
    EXPECT_TRUE(client.waitClosed());
  }
  // A body is never read: answered, then the connection ends.
  RawHttpClient client(session->url(u""_s));
  // Authorized, so the refusal is about the method. The connection has to close because the unread
  // "hello" would otherwise be taken for the start of the next request.
  client.send("POST /0 HTTP/1.1\r\nAuthorization: " + auth() + "\r\nContent-Length: 5\r\n\r\nhello");
  const std::optional<RawResponse> refused = client.read();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 405);
  EXPECT_EQ(refused->headers.value("connection"), "close");
  EXPECT_TRUE(client.waitClosed());
  // The server itself is unharmed.
  EXPECT_EQ(fetch(*session, "GET", u"0"_s, {"Range: bytes=0-0"}).status, 206);
}

TEST_F(PreviewHttpServing, ServesASlowSender) {
  RawHttpClient client(session->url(u""_s));
  const QByteArray request = httpRequest("GET", "/4", auth(), {"Range: bytes=5-8"});
  // Seven bytes at a time cut through the request line, header names and values; mid() shortens
  // the last piece to what is left. The pause between pieces lets the server see an incomplete
  // head.
  for (qsizetype i = 0; i < request.size(); i += 7) {
    client.send(request.mid(i, 7));
    spin(std::chrono::milliseconds(5));
  }
  const std::optional<RawResponse> response = client.read();
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 206);
  // Range ends are inclusive, so 5-8 is four bytes.
  EXPECT_TRUE(response->body == folder->plaintextOf(*session, u"4"_s).mid(5, 4));
}

// Eight bodies stream into clients that do not read; the ninth request is
// refused at once, HEAD included, and served again once one stream ends.
class PreviewHttpStreams : public ::testing::Test {
 protected:
  // As a fixture member it outlives the session and folder that the test body creates inside it.
  QTemporaryDir tmp;
};

TEST_F(PreviewHttpStreams, RefusesANinthStreamAndRecovers) {
  // Big enough that socket buffers cannot swallow a whole body.
  const EncryptedPreviewFolder big =
      makeEncryptedPreviewFolder(tmp.path(), {u"--kit"_s, u"quad"_s, u"--parts"_s, u"1"_s, u"--omit"_s,
                                              u"video_ch1,video_ch2,video_ch3"_s, u"--video-bytes"_s,
                                              QString::number(40 * 1024 * 1024)});
  std::unique_ptr<EncryptedPreviewSession> session = openPreview(big);
  const QByteArray auth = session->authorization().toLatin1();
  std::vector<std::unique_ptr<RawHttpClient>> readers;
  // All eight ask for the same file, so the limit has to count running streams and not distinct
  // files.
  for (int i = 0; i < 8; ++i) {
    readers.push_back(std::make_unique<RawHttpClient>(session->url(u""_s)));
    // Qt's read buffer is unlimited by default and would drain the whole body in the background.
    // Capped at one byte, it lets the system's socket buffers fill up, so the server's writes
    // stall and the stream keeps its place.
    readers.back()->socket().setReadBufferSize(1);
    readers.back()->send(httpRequest("GET", "/0", auth));
  }
  // Each stream has started once its first block went out.
  ASSERT_TRUE(spinUntil([&] {
    const auto blocks = session->decryptedBlocks();
    // Every stream reads the same file, so block 0 has to be recorded eight times, once for each
    // stream. Asking for a ninth before that could find a free place.
    return std::count_if(blocks.begin(), blocks.end(), [](const auto& entry) { return entry.second == 0; }) >=
           8;
  }));
  // These requests must run while all eight readers are still stalled, or they would be served.
  for (const QByteArray& method : {QByteArray("GET"), QByteArray("HEAD")}) {
    const RawResponse refused = fetch(*session, method, u"0"_s);
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(refused.headers.value("content-length"), "0");
  }
  // abort() drops the connection at once, without waiting for pending data.
  readers.front()->socket().abort();  // one stream ends
  // Repeated because the server may take a moment to notice the lost connection, and answers of
  // 503 until then are expected. A range of one byte keeps each attempt short.
  EXPECT_TRUE(spinUntil([&] { return fetch(*session, "GET", u"0"_s, {"Range: bytes=0-0"}).status == 206; }));
  // Closes the session while the other seven clients are still connected and not reading.
  runTask(session->close());
}

}  // namespace
