// The presigned storage PUT against a bare loopback server that records the
// request exactly as it arrives, and part PUTs the service refuses early.
#include "upload_fixture.h"

#include "support/run_task.h"
#include "upload/remote_records.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <algorithm>

using namespace vantrell;
using namespace vantrell::test;
using namespace Qt::StringLiterals;

namespace {

// Answers every request on 127.0.0.1 with one canned response.
class RecordingServer {
 public:
  explicit RecordingServer(QByteArray response) : _response(std::move(response)) {
    // Port 0 lets the system pick a free port, which url() and origin() read back.
    _server.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&_server, &QTcpServer::newConnection, [this] {
      // One signal can stand for several pending connections, so the queue is drained.
      while (QTcpSocket* socket = _server.nextPendingConnection()) {
        // A request may arrive in pieces over several readyRead signals; the handler's captured
        // buffer collects them, one buffer for each connection.
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
          *buffer += socket->readAll();
          const qsizetype end = buffer->indexOf("\r\n\r\n");
          if (end < 0) return;
          qsizetype length = 0;
          for (const QByteArray& line : buffer->left(end).split('\n')) {
            // 15 is the length of "content-length:". From "Content-Length: 10\r" the rest trims to
            // "10"; without such a header the length stays 0 and the request ends at the blank
            // line.
            if (line.toLower().startsWith("content-length:")) length = line.mid(15).trimmed().toLongLong();
          }
          // The 4 is the blank line's "\r\n\r\n": with it at offset 100 and a length of 10,
          // nothing is answered before 114 bytes are in.
          if (buffer->size() < end + 4 + length) return;
          // Recorded before the answer is written, so a caller that has its answer also finds the
          // request here.
          requests.append(buffer->left(end + 4 + length));
          socket->write(_response);
          // Closes after the pending answer has been written out, where abort() would drop it.
          socket->disconnectFromHost();
        });
      }
    });
  }

  QString url() const { return u"http://127.0.0.1:%1/bucket/part?sig=abc"_s.arg(_server.serverPort()); }
  QString origin() const { return u"http://127.0.0.1:%1"_s.arg(_server.serverPort()); }

  QList<QByteArray> requests;

 private:
  QTcpServer _server;
  QByteArray _response;
};

// "<status> <message>" of the ApiException that `call` throws.
template <typename Call>
std::string refusalOf(Call call) {
  try {
    // Any other standard exception becomes a text with its own prefix, so a comparison with an
    // expected status fails and shows what was thrown.
    call();
  } catch (const ApiException& error) {
    return std::to_string(error.statusCode) + ' ' + error.message.toStdString();
  } catch (const std::exception& error) {
    return std::string("other error: ") + error.what();
  }
  return "no error";
}

// Expects a complete header block, as RecordingServer stores it. Splitting at the line feed leaves
// a carriage return on the lines, which trimming removes.
QList<QByteArray> headerLines(const QByteArray& request) {
  QList<QByteArray> lines = request.left(request.indexOf("\r\n\r\n")).split('\n');
  for (QByteArray& line : lines) line = line.trimmed();
  lines.removeFirst();  // the request line
  return lines;
}

}  // namespace

TEST(Uploader, PresignedPutSendsExactlyTheStorageHeaders) {
  // The tag has quotes in the middle as well as around it: the expected abcdef shows that all of
  // them go, not just the outer pair.
  RecordingServer storage("HTTP/1.1 200 OK\r\nETag: \"abc\"\"def\"\r\nContent-Length: 0\r\n\r\n");
  // The client's base address differs from the storage address, so the request can reach the
  // recorder only through the presigned URL. The token is set so that the missing authorization
  // header below proves something.
  auto client =
      VantrellApi::create(u"http://127.0.0.1:1/vantrell"_s, u"secret-token"_s, std::chrono::seconds(5),
                          fastEnvironment(u"http://127.0.0.1:1/vantrell"_s));
  // The number and the boolean must go out as the plain texts 3 and true.
  const Json headers =
      Json::parse(R"({"Content-Type": "application/octet-stream", "x-part": 3, "x-flag": true})");
  const QString etag = runTask(client->putPresigned(storage.url(), headers, QByteArray("0123456789"), {}));
  EXPECT_EQ(etag, "abcdef");

  ASSERT_EQ(storage.requests.size(), 1);
  const QByteArray request = storage.requests.first();
  EXPECT_TRUE(request.startsWith("PUT /bucket/part?sig=abc HTTP/1.1\r\n"));
  EXPECT_TRUE(request.endsWith("\r\n\r\n0123456789"));
  const QList<QByteArray> lines = headerLines(request);
  EXPECT_TRUE(lines.contains("Content-Type: application/octet-stream"));
  EXPECT_TRUE(lines.contains("x-part: 3"));
  EXPECT_TRUE(lines.contains("x-flag: true"));
  // Header names are case-insensitive, hence the lower-casing before the check.
  for (const QByteArray& line : lines)
    EXPECT_FALSE(line.toLower().startsWith("authorization")) << line.data();
}

TEST(Uploader, PresignedPutRefusalsCarryTheBodyOrAFixedText) {
  struct Case {
    QByteArray response;
    int status;
    QString message;
  };
  // The first answer has a 21-byte body, which becomes the message; the second has none, so the
  // fixed text takes its place.
  const Case cases[] = {
      {"HTTP/1.1 403 Forbidden\r\nContent-Length: 21\r\n\r\nSignatureDoesNotMatch", 403,
       "SignatureDoesNotMatch"},
      {"HTTP/1.1 500 Internal\r\nContent-Length: 0\r\n\r\n", 500, "presign PUT failed"},
  };
  auto client = VantrellApi::create(u"http://127.0.0.1:1/vantrell"_s, QString(), std::chrono::seconds(5),
                                    fastEnvironment(u"http://127.0.0.1:1/vantrell"_s));
  for (const Case& c : cases) {
    // A fresh server for each case, since one server knows a single answer.
    RecordingServer storage(c.response);
    try {
      runTask(client->putPresigned(storage.url(), Json::object(), QByteArray("x"), {}));
      ADD_FAILURE() << "no failure for " << c.status;
    } catch (const ApiException& error) {
      EXPECT_EQ(error.statusCode, c.status);
      EXPECT_EQ(error.message, c.message);
    }
  }
  // A URL that is not HTTP must also surface as an ApiException, not as another error type.
  EXPECT_THROW(runTask(client->putPresigned(u"ftp://127.0.0.1/x"_s, Json::object(), QByteArray("x"), {})),
               ApiException);
}

TEST(Uploader, PartRefusedWhileItsBodyIsStillGoingOutReportsTheAnswer) {
  // Both services refuse a part over the part size from its headers and close
  // the connection while most of the body has not left yet: the client must
  // report their answer, not the closed connection.
  UploadLive live;
  // The file is declared as ten parts long, so part 1 is a full one and not a shorter last part.
  const Json file{{"role", "video_left"},
                  {"filename", "camera_left.mp4"},
                  {"size_bytes", 10 * kPart},
                  {"sha256", ""},
                  {"mime", "video/mp4"}};
  const Json created = runTask(live.client->createUpload(Json{{"session_id", "early-answer"},
                                                              {"label_id", 7},
                                                              {"title", "early-answer"},
                                                              {"serial_number", "SN-UP-1"},
                                                              {"duration_sec", 1},
                                                              {"files", Json::array({file})}}));
  const qint64 uploadId = createdUploadId(created);
  const qint64 fileId = *remoteFileRecords(created).first().id;
  // The file is initialised before a part URL is requested for it.
  runTask(live.client->initFile(uploadId, fileId));
  const PartTarget target = PartTarget::fromJson(runTask(live.client->partUrl(uploadId, fileId, 1)));
  ASSERT_FALSE(target.url.isEmpty());

  // Far more than the socket buffers on both sides hold.
  const QByteArray oversized(48 * 1024 * 1024, 'p');
  // The same body goes out twice, first to storage through the presigned URL, then to the service
  // through putPart. Each has its own wording, so a match shows that the answer itself came
  // through; a transport failure would give a different text.
  EXPECT_EQ(refusalOf([&] { runTask(live.client->putPresigned(target.url, target.headers, oversized, {})); }),
            "413 EntityTooLarge: the part is larger than its part size");
  EXPECT_EQ(refusalOf([&] { runTask(live.client->putPart(uploadId, fileId, 1, oversized, {})); }),
            "413 分片超过分片大小");
  // Neither refused body may count towards the part bytes taken.
  EXPECT_EQ(live.service.partBytes().total(), 0);
}

TEST(Uploader, CreateCarriesTheIdempotencyKeyAsAStructuredString) {
  // The empty key covers a create without one.
  for (const QString& key : {u"0f6e3f0c-9a51-4cbb-9a4b-3f1c1d2e5a77"_s, QString()}) {
    SCOPED_TRACE(key.toStdString());
    RecordingServer service(
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 8\r\n\r\n{\"id\":5}");
    // The client talks straight to the recorder, so the checks see the request as it was sent.
    auto client = VantrellApi::create(service.origin(), u"token"_s, std::chrono::seconds(5),
                                      fastEnvironment(service.origin()));
    const Json answer = runTask(client->createUpload(Json::object({{"session_id", "s"}}), key));
    EXPECT_EQ(answer.value("id", 0), 5);
    // Exactly one request also shows that the create was not repeated.
    ASSERT_EQ(service.requests.size(), 1);
    EXPECT_TRUE(service.requests.first().startsWith("POST /api/collect/uploads HTTP/1.1\r\n"));
    const QList<QByteArray> lines = headerLines(service.requests.first());
    const auto sent = std::find_if(lines.cbegin(), lines.cend(), [](const QByteArray& line) {
      return line.toLower().startsWith("idempotency-key:");
    });
    if (key.isEmpty()) {
      // Without a key the header is left out entirely, not sent as an empty quoted string.
      EXPECT_EQ(sent, lines.cend());
    } else {
      // Has to stop the test here, because the next line dereferences the iterator.
      ASSERT_NE(sent, lines.cend());
      // The double quotes are part of the header value, around the unchanged key.
      EXPECT_EQ(*sent, "Idempotency-Key: \"" + key.toLatin1() + '"');
    }
  }
}
