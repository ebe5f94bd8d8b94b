// vantrell preview-serve: the printed session serves ranged requests with its
// authorization value, refuses them without, and ends cleanly on a signal.
#include "cli_runner.h"
#include "decryption/capture_key.h"
#include "support/run_task.h"
#include "support/sessiongen.h"
#include "util/json.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

using namespace Qt::StringLiterals;
using namespace vantrell;
using namespace vantrell::test;

namespace {

// An unreadable file is recorded as a failure but does not stop the test: the read then yields an
// empty array, so a comparison with served bytes fails as well.
QByteArray readAll(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) ADD_FAILURE() << "cannot read " << path.toStdString();
  return file.readAll();
}

// A status of 0 stands for no HTTP answer at all, whether from a timeout or a failed connection,
// so it can't match an expected code such as 206 or 403.
struct Answer {
  int status = 0;
  QByteArray body;
};

// Sends one GET and waits up to 30 seconds for it. The reply finishes only while events are
// processed, hence the wait through spinUntil instead of a plain sleep. Each call has its own
// manager, so nothing carries over from an earlier authorized request to a later one without the
// header.
Answer get(const QUrl& url, const QList<std::pair<QByteArray, QByteArray>>& headers) {
  QNetworkAccessManager manager;
  QNetworkRequest request(url);
  for (const auto& [name, value] : headers) request.setRawHeader(name, value);
  // Declared after the manager, so the reply is destroyed before it on every return.
  std::unique_ptr<QNetworkReply> reply(manager.get(request));
  if (!spinUntil([&] { return reply->isFinished(); }, std::chrono::seconds(30))) {
    ADD_FAILURE() << "no answer from " << url.toString().toStdString();
    return {};
  }
  return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
}

// Returns an empty object on bad input, so that later value() lookups fall back to their defaults
// and fail as ordinary expectations; on a non-object they would throw.
Json parsedLine(const QString& line) {
  const std::optional<Json> json = parseJson(line);
  if (!json || !json->is_object()) {
    ADD_FAILURE() << "not a JSON object: " << line.toStdString();
    return Json::object();
  }
  return *json;
}

// The task key the service would hand out: the content key, in Base64.
QByteArray taskKeyOf(const EncryptedSession& session) {
  // Needs batch.key still in the session folder: the wrapped key is read from there and opened
  // with the session's private key.
  QByteArray key =
      _unwrap(_readBatch(QDir(session.folder).filePath(u"batch.key"_s)).wrappedKey, session.privateKeyPem);
  return key.toBase64() + '\n';
}

// Both the encrypted and the plain session are made from these same arguments, fixed seed
// included, so the plain files can serve as the expected bytes. The video size must stay above
// 1049999, the last byte the ranged request asks for.
const QStringList kSession{u"--kit"_s,         u"quad"_s,    u"--parts"_s, u"2"_s,
                           u"--video-bytes"_s, u"1100000"_s, u"--seed"_s,  u"3"_s};

class CliPreviewServe : public ::testing::Test {
 protected:
  QTemporaryDir tmp;
};

}  // namespace

TEST_F(CliPreviewServe, EncryptedFolderServesRangesToTheBearerOnly) {
  const EncryptedSession session = makeEncryptedSession(tmp.filePath(u"enc"_s), kSession);
  const QString plain = makePlainSession(tmp.filePath(u"plain"_s), kSession);
  const QString keyFile = tmp.filePath(u"task.key"_s);
  {
    // The inner scope closes the file, which flushes the key to disk before the child process
    // reads it.
    QFile file(keyFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(taskKeyOf(session));
  }

  ServingCli serving({u"preview-serve"_s, session.folder, u"--task-key-file"_s, keyFile});
  const Json printed = parsedLine(serving.waitForLine());
  EXPECT_EQ(printed.value("kind", ""), "encrypted");
  EXPECT_EQ(printed.value("folder", ""), ustr(session.folder));
  const QString baseUrl = qstr(printed.value("base_url", ""));
  const QString authorization = qstr(printed.value("authorization", ""));
  EXPECT_TRUE(baseUrl.startsWith(u"http://127.0.0.1:"_s)) << baseUrl.toStdString();
  EXPECT_TRUE(authorization.startsWith(u"Bearer "_s));

  const Json segments = printed.value("segments", Json::array());
  ASSERT_EQ(segments.size(), 2u);
  for (size_t i = 0; i < segments.size(); ++i) {
    // Parts count from 1 while the array counts from 0: segments[1] is part 2.
    EXPECT_EQ(segments[i]["part"], int(i) + 1);
    ASSERT_EQ(segments[i]["channels"].size(), 4u);
    for (int channel = 0; channel < 4; ++channel) {
      const Json& entry = segments[i]["channels"][size_t(channel)];
      EXPECT_EQ(entry["channel"], channel);
      EXPECT_EQ(entry["url"], ustr(baseUrl + u'/' + qstr(entry["id"].get<std::string>())));
    }
  }

  // A range across the first block boundary, compared with the plaintext.
  const QUrl url(qstr(segments[1]["channels"][2]["url"].get<std::string>()));
  const QByteArray plaintext = readAll(QDir(plain).filePath(u"ch2_video_part2.mp4"_s));
  // Range ends are inclusive: 1048000 to 1049999 is 2000 bytes, the length passed to mid() below.
  const Answer ranged =
      get(url, {{"Authorization", authorization.toUtf8()}, {"Range", "bytes=1048000-1049999"}});
  EXPECT_EQ(ranged.status, 206);
  EXPECT_TRUE(ranged.body == plaintext.mid(1048000, 2000));

  // Both requests carry a valid range, so the 403 can only come from the absent or wrong
  // authorization value.
  EXPECT_EQ(get(url, {{"Range", "bytes=0-99"}}).status, 403);
  EXPECT_EQ(get(url, {{"Authorization", "Bearer wrong"}, {"Range", "bytes=0-99"}}).status, 403);

  const CliResult stopped = serving.stop(SIGTERM);
  // A process ended by the signal itself would count as crashed; a clean stop has to handle it and
  // exit with 0.
  EXPECT_FALSE(stopped.crashed);
  EXPECT_EQ(stopped.exitCode, 0) << stopped.err.toStdString();
  EXPECT_EQ(stopped.err, QString());
  EXPECT_EQ(stopped.out.count(u'\n'), 1);  // the one JSON line
}

TEST_F(CliPreviewServe, TaskKeyFromStandardInputAndCtrlC) {
  const EncryptedSession session =
      makeEncryptedSession(tmp.filePath(u"enc"_s), {u"--kit"_s, u"quad"_s, u"--parts"_s, u"1"_s});
  // With "-" as the key file, the key comes from the second constructor argument instead of a
  // path.
  ServingCli serving({u"preview-serve"_s, session.folder, u"--task-key-file"_s, u"-"_s}, taskKeyOf(session));
  const Json printed = parsedLine(serving.waitForLine());
  EXPECT_EQ(printed.value("kind", ""), "encrypted");
  EXPECT_EQ(printed.value("segments", Json::array()).size(), 1u);
  const CliResult stopped = serving.stop(SIGINT);
  EXPECT_FALSE(stopped.crashed);
  EXPECT_EQ(stopped.exitCode, 0) << stopped.err.toStdString();
}

TEST_F(CliPreviewServe, PlainFolderNeedsNoKey) {
  const QString plain = makePlainSession(tmp.path(), {u"--kit"_s, u"quad"_s, u"--parts"_s, u"1"_s});
  ServingCli serving({u"preview-serve"_s, plain});
  const Json printed = parsedLine(serving.waitForLine());
  EXPECT_EQ(printed.value("kind", ""), "plain");
  // The default is a non-null number, so a key absent from the output fails here instead of
  // passing as null.
  EXPECT_TRUE(printed.value("base_url", Json(1)).is_null());
  EXPECT_TRUE(printed.value("authorization", Json(1)).is_null());
  const Json segments = printed.value("segments", Json::array());
  ASSERT_EQ(segments.size(), 1u);
  ASSERT_EQ(segments[0]["channels"].size(), 4u);
  const Json& first = segments[0]["channels"][0];
  EXPECT_EQ(first["id"], ustr(QDir(plain).filePath(u"ch0_video_part1.mp4"_s)));
  // A plain folder has no server to go through: each id is the file's own path and its URL is the
  // matching file URL.
  EXPECT_EQ(first["url"],
            ustr(QUrl::fromLocalFile(QDir(plain).filePath(u"ch0_video_part1.mp4"_s)).toString()));

  const CliResult stopped = serving.stop(SIGTERM);
  EXPECT_EQ(stopped.exitCode, 0) << stopped.err.toStdString();
}
