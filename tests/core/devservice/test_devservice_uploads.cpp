// The reference service's upload creation with an Idempotency-Key, and bodies
// it refuses before reading them.
#include "support/devservice.h"
#include "support/run_task.h"
#include "util/json.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpSocket>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace Qt::StringLiterals;
using namespace vantrell;
using vantrell::test::DevService;
using vantrell::test::spinUntil;

namespace {

// `status` is 0 when no HTTP answer came, and `json` is null when the body does not parse.
// `replayed` is set from a response header, not from the body.
struct Answer {
  int status = 0;
  Json json;
  bool replayed = false;
};

class DevServiceUploads : public ::testing::Test {
 protected:
  // No key means no header at all, while an empty key would still be sent. The key goes out byte
  // for byte, so a caller adds the quotes itself when it wants them.
  Answer create(const Json& body, const std::optional<QByteArray>& key) {
    QNetworkRequest request(QUrl(service.baseUrl() + u"/api/collect/uploads"_s));
    request.setHeader(QNetworkRequest::ContentTypeHeader, u"application/json"_s);
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    if (key) request.setRawHeader("Idempotency-Key", *key);
    std::unique_ptr<QNetworkReply> reply(nam.post(request, jsonText(body).toUtf8()));
    // A fatal assertion can only be used in a function that returns void, so a timeout is recorded
    // here and the unfinished reply is read anyway.
    EXPECT_TRUE(spinUntil([&] { return reply->isFinished(); }, std::chrono::seconds(10)));
    Answer answer;
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.json = parseJson(reply->readAll()).value_or(Json());
    answer.replayed = reply->rawHeader("Idempotent-Replayed") == "true";
    return answer;
  }

  // Equal arguments give equal bodies, which is what makes a repeated request a true repeat.
  // Changing `size` alters the file list and nothing else.
  static Json body(const char* session, qint64 size = 10) {
    return Json{{"session_id", session},
                {"label_id", 7},
                {"title", session},
                {"serial_number", "SN"},
                {"duration_sec", 1},
                {"files", Json::array({Json{{"role", "imu"},
                                            {"filename", "imu.csv"},
                                            {"size_bytes", size},
                                            {"sha256", ""},
                                            {"mime", "text/csv"}}})}};
  }

  // Must come before `token`, whose initializer already signs in through the running service.
  DevService service;
  QString token = service.signInToken(u"demo"_s, u"demo1234"_s);
  QNetworkAccessManager nam;
};

// Sends a request head by hand and returns the status line of the answer.
QByteArray statusLineFor(quint16 port, const QByteArray& head, const QByteArray& bodyStart) {
  QTcpSocket socket;
  socket.connectToHost(u"127.0.0.1"_s, port);
  if (!socket.waitForConnected(5000)) return "not connected";
  // Each header line in `head` brings its own line end, so this extra one forms the blank line
  // that closes the headers.
  socket.write(head + "\r\n" + bodyStart);
  socket.flush();
  // The status line may arrive in pieces, so reading goes on until its line end is there. A
  // timeout or a closed connection ends the loop too, and the caller's comparison then fails.
  QByteArray answer;
  // The rest of the body never comes: only a service that refuses from the
  // headers answers at all.
  while (!answer.contains("\r\n") && socket.waitForReadyRead(10000)) answer += socket.readAll();
  return answer.left(answer.indexOf("\r\n"));
}

}  // namespace

TEST_F(DevServiceUploads, OneKeyNamesOneUpload) {
  const Answer first = create(body("s1"), QByteArray("\"k-1\""));
  ASSERT_EQ(first.status, 200) << first.json.dump();
  const Json id = first.json["id"];
  EXPECT_FALSE(first.replayed);

  // The same key again, quoted or bare: the same upload and its files.
  for (const QByteArray& key : {QByteArray("\"k-1\""), QByteArray("k-1")}) {
    const Answer again = create(body("s1"), key);
    EXPECT_EQ(again.status, 200);
    EXPECT_EQ(again.json["id"], id);
    EXPECT_EQ(again.json["files"], first.json["files"]);
    EXPECT_TRUE(again.replayed);
  }
  // The key is stored without its quotes, which is why both spellings find the same upload.
  EXPECT_EQ(qstr(service.upload(id.get<qint64>()).value("idempotency_key", "")), u"k-1"_s);

  // Without a key, or with another one, each create makes an upload.
  EXPECT_EQ(create(body("s1"), std::nullopt).json["id"], id.get<qint64>() + 1);
  // Ids rise by one per upload. The create without a key got id + 1, so the two repeats before it
  // took no id, and this one is id + 2.
  EXPECT_EQ(create(body("s1"), QByteArray("k-2")).json["id"], id.get<qint64>() + 2);

  struct Case {
    const char* name;
    Json body;
    QByteArray key;
    int status;
  };
  // 422 means a well-formed key that already belongs to a different request: another session, or a
  // file of 11 bytes where the first had 10. 400 means the key itself is malformed or too long,
  // whatever the body says.
  const Case refused[] = {
      {"the key of another upload", body("s2"), "\"k-1\"", 422},
      {"the key with other files", body("s1", 11), "k-1", 422},
      {"an empty key", body("s1"), "\"\"", 400},
      {"an unclosed quote", body("s1"), "\"k-1", 400},
      {"a bad escape", body("s1"), "\"k\\x\"", 400},
      {"an overlong key", body("s1"), QByteArray(256, 'k'), 400},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(create(c.body, c.key).status, c.status);
  }
  // Still the next id in line after six refusals.
  EXPECT_EQ(create(body("s3"), std::nullopt).json["id"], id.get<qint64>() + 3);  // nothing made meanwhile
}

TEST_F(DevServiceUploads, BodiesPastTheLimitAreRefusedFromTheirHeaders) {
  // Ends after a complete header line, so each case can append the header that describes its body.
  const QByteArray login =
      "POST /vantrell/api/auth/login HTTP/1.1\r\nHost: 127.0.0.1\r\n"
      "Content-Type: application/json\r\n";
  // Announces 300 * 1024 * 1024 bytes and sends a few, so the refusal has to come from the
  // announced length.
  EXPECT_EQ(statusLineFor(service.port(), login + "Content-Length: 314572800\r\n", "{\"username\":"),
            "HTTP/1.1 413 Payload Too Large");
  // A chunked body states no total length in advance, so there is nothing to check against the
  // limit and the service asks for a length.
  EXPECT_EQ(statusLineFor(service.port(), login + "Transfer-Encoding: chunked\r\n", "5\r\n{\"a\":\r\n"),
            "HTTP/1.1 411 Length Required");

  // Small but deep: refused where it passes the limit.
  const QByteArray deep = QByteArray("{\"a\":").repeated(10000);
  EXPECT_EQ(statusLineFor(service.port(),
                          login + "Content-Length: " + QByteArray::number(deep.size()) + "\r\n", deep),
            "HTTP/1.1 422 Unprocessable Entity");

  // The service still answers afterwards.
  EXPECT_EQ(create(body("after"), std::nullopt).status, 200);
}
