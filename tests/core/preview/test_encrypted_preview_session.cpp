// EncryptedPreviewSession as the player page uses it: opening, addresses and
// headers, prepare, the failure signal and the memoised close.
#include "encrypted_preview_fixture.h"

#include "support/run_task.h"
#include "util/errors.h"

#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace vantrell;
using namespace vantrell::test;
using namespace Qt::StringLiterals;

// Turns the expected error into its text, so that it can be compared with EXPECT_EQ. Errors of
// other types pass through and fail the test, and a task that ends normally gives "(no error)",
// which matches none of the expected messages.
template <typename Error>
QString messageOf(QCoro::Task<> task) {
  try {
    runTask(std::move(task));
  } catch (const Error& error) {
    if constexpr (std::is_same_v<Error, FormatError>)
      return error.message();
    else
      return QString::fromUtf8(error.what());
  }
  return u"(no error)"_s;
}

// Gives every test its own quad folder with 2 parts of 4 channels, so 8 sealed videos, in a
// temporary directory that goes away with the fixture.
class EncryptedPreviewSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = makeEncryptedPreviewFolder(
        tmp.path(), {u"--kit"_s, u"quad"_s, u"--parts"_s, u"2"_s, u"--video-bytes"_s, u"5000"_s});
  }
  QTemporaryDir tmp;
  EncryptedPreviewFolder folder;
};

TEST_F(EncryptedPreviewSessionTest, RefusesABadKeyBeforeStartingAnything) {
  // The first two keys are well-formed Base64 of 24 and 15 bytes and so test the length alone. The
  // empty and the malformed text must end in the same message.
  const QByteArray keys[] = {QByteArray(24, 'k').toBase64(), QByteArray(15, 'k').toBase64(), "",
                             "not base64!"};
  for (const QByteArray& key : keys) {
    SCOPED_TRACE(key.toStdString());
    // The folder does not even exist: a started worker would answer with its own text.
    auto opening =
        EncryptedPreviewSession::openWithTaskKey(tmp.filePath(u"nowhere"_s), QString::fromLatin1(key));
    // Just the run is inside the try, so the refusal has to come through the awaited task. An
    // error thrown by the openWithTaskKey call itself would escape and fail the test.
    try {
      runOpen(std::move(opening));
      ADD_FAILURE() << "opened";
    } catch (const FormatError& error) {
      EXPECT_EQ(error.message(), u"预览密钥长度无效"_s);
    }
  }
}

TEST_F(EncryptedPreviewSessionTest, DescribesItsSegmentsAddressesAndHeaders) {
  std::unique_ptr<EncryptedPreviewSession> session = openPreview(folder);
  ASSERT_EQ(session->segments().size(), 2);
  EXPECT_EQ(session->segments()[0].part, 1);
  EXPECT_EQ(session->segments()[1].part, 2);
  // Ids count the preview files in register order.
  QStringList ids;
  for (const PreviewSegment& segment : session->segments()) {
    EXPECT_EQ(segment.channels.keys(), (QList<int>{0, 1, 2, 3}));
    ids += segment.channels.values();
  }
  // The ids were collected by part and channel, so they are sorted before the comparison. Sorting
  // as text works for these single digits; with more than ten files "10" would come before "2".
  ids.sort();
  EXPECT_EQ(ids, (QStringList{u"0"_s, u"1"_s, u"2"_s, u"3"_s, u"4"_s, u"5"_s, u"6"_s, u"7"_s}));

  EXPECT_TRUE(QRegularExpression(u"^http://127\\.0\\.0\\.1:\\d+$"_s).match(session->baseUrl()).hasMatch());
  // The token is URL-safe Base64: 43 characters and one "=" are the encoding of 32 bytes.
  EXPECT_TRUE(
      QRegularExpression(u"^Bearer [A-Za-z0-9_-]{43}=$"_s).match(session->authorization()).hasMatch());
  EXPECT_EQ(session->url(u"3"_s), QUrl(session->baseUrl() + u"/3"_s));
  EXPECT_EQ(
      session->requestHeaders(),
      (QList<std::pair<QByteArray, QByteArray>>{{"Authorization", session->authorization().toLatin1()}}));
  // Base64 writes 4 characters for every 3 bytes, so 344 characters stand for 256 to 258 bytes.
  EXPECT_EQ(EncryptedPreviewSession::envelopeBase64(folder.folder).size(), 344);
  runTask(session->close());
}

// Stereo files carry camera names that previewFileName cannot build, so the expected bytes are
// looked up in the plaintext map by name.
TEST(EncryptedStereoPreview, PairsTheCamerasOfEachPartAsChannelsZeroAndOne) {
  QTemporaryDir tmp;
  const EncryptedPreviewFolder folder = makeEncryptedPreviewFolder(
      tmp.path(), {u"--kit"_s, u"stereo"_s, u"--parts"_s, u"2"_s, u"--video-bytes"_s, u"5000"_s});
  std::unique_ptr<EncryptedPreviewSession> session = openPreview(folder);
  ASSERT_EQ(session->segments().size(), 2);
  for (const PreviewSegment& segment : session->segments()) {
    SCOPED_TRACE(segment.part);
    ASSERT_EQ(segment.channels.keys(), (QList<int>{0, 1}));
    // Each channel serves its own camera's video.
    const QString suffix = u"_part%1.enc"_s.arg(segment.part);
    ASSERT_TRUE(folder.plaintext.contains(u"camera_left"_s + suffix));
    // The two videos must differ, or swapped channels would pass the comparisons below. The check
    // before it matters too, as a const map answers a missing name with an empty array.
    ASSERT_NE(folder.plaintext[u"camera_left"_s + suffix], folder.plaintext[u"camera_right"_s + suffix]);
    EXPECT_EQ(fetch(*session, "GET", segment.channels[0]).body, folder.plaintext[u"camera_left"_s + suffix]);
    EXPECT_EQ(fetch(*session, "GET", segment.channels[1]).body, folder.plaintext[u"camera_right"_s + suffix]);
  }
  EXPECT_EQ(session->segments()[0].part, 1);
  EXPECT_EQ(session->segments()[1].part, 2);
  runTask(session->close());
}

TEST_F(EncryptedPreviewSessionTest, PreparesSegmentsAndRefusesOthers) {
  std::unique_ptr<EncryptedPreviewSession> session = openPreview(folder);
  runTask(session->prepare(0));
  runTask(session->prepare(1));
  // With two segments, 0 and 1 are the valid indexes; 2 and -1 lie just outside. The message is
  // the same as for a segment that fails authentication, so the text does not tell the two apart.
  EXPECT_EQ(messageOf<FormatError>(session->prepare(2)), u"下一段认证失败"_s);
  EXPECT_EQ(messageOf<FormatError>(session->prepare(-1)), u"下一段认证失败"_s);
  runTask(session->close());
}

TEST_F(EncryptedPreviewSessionTest, ClosesOnceAndThenRefusesWork) {
  std::unique_ptr<EncryptedPreviewSession> session = openPreview(folder);
  QList<PreviewReadFailure> failures;
  QObject::connect(session.get(), &VideoPreviewSession::failure,
                   [&](const PreviewReadFailure& failure) { failures.append(failure); });
  const QUrl before = session->url(u"1"_s);

  // Both closes are started before either is waited for, and a third follows once they are done.
  // All three must share one close request.
  auto first = SharedResult<>::start(session->close());
  auto second = SharedResult<>::start(session->close());
  runShared(first, std::chrono::seconds(10));
  runShared(second, std::chrono::seconds(10));
  runTask(session->close());
  EXPECT_EQ(session->closeRequestsSent(), 1);
  EXPECT_TRUE(session->closeAnswered());
  EXPECT_TRUE(session->isClosed());

  EXPECT_EQ(messageOf<PreviewStateError>(session->prepare(0)), u"Preview closed"_s);
  EXPECT_EQ(session->url(u"1"_s), before);  // addresses still form
  // A requested close must not be reported as a read failure.
  EXPECT_TRUE(failures.isEmpty());
}

TEST_F(EncryptedPreviewSessionTest, AWrongKeyOpensButEveryBlockFailsAuthentication) {
  QByteArray wrong = folder.key;
  // Flipping the lowest bit of the first byte keeps the key length, so the length check passes and
  // opening succeeds. The wrong key shows up at the first read. Writing to the copy detaches it,
  // and folder.key stays as it was.
  wrong[0] = char(wrong[0] ^ 1);
  auto opening =
      EncryptedPreviewSession::openWithTaskKey(folder.folder, QString::fromLatin1(wrong.toBase64()));
  std::unique_ptr<EncryptedPreviewSession> session = runOpen(std::move(opening));
  QList<PreviewReadFailure> failures;
  QObject::connect(session.get(), &VideoPreviewSession::failure,
                   [&](const PreviewReadFailure& failure) { failures.append(failure); });
  EXPECT_TRUE(fetchIsCutOff(*session, u"0"_s));
  // The signal may come later than the dropped connection, as the raw client blocks without
  // running the event loop. The assertion also guards first(), which needs a non-empty list.
  ASSERT_TRUE(spinUntil([&] { return !failures.isEmpty(); }));
  EXPECT_EQ(failures.first(), (PreviewReadFailure{u"0"_s, u"authentication_failed"_s}));
  EXPECT_EQ(messageOf<FormatError>(session->prepare(0)), u"下一段认证失败"_s);
  runTask(session->close());
}

TEST_F(EncryptedPreviewSessionTest, ASessionDroppedWithoutCloseShutsItsWorkerDown) {
  QUrl url;
  {
    std::unique_ptr<EncryptedPreviewSession> session = openPreview(folder);
    // The address is copied out because the session is destroyed at the end of this block, without
    // a close().
    url = session->url(u"0"_s);
  }
  // The worker closes its server on its own.
  EXPECT_TRUE(spinUntil([&] {
    // Each poll needs a new socket, since just a fresh connection attempt shows whether the server
    // still listens. Failing to connect within 200 ms counts as closed.
    QTcpSocket probe;
    probe.connectToHost(url.host(), quint16(url.port()));
    return !probe.waitForConnected(200);
  }));
}

}  // namespace
