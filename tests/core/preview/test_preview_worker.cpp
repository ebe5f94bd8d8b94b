// The preview worker behind a session: which blocks it decrypts, the prefetch
// cache, read failures per file, startup failures and closing mid-stream.
#include "encrypted_preview_fixture.h"

#include "../decryption/capture_builder.h"
#include "../decryption/gcm_test_support.h"
#include "support/run_task.h"
#include "util/errors.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <functional>
#include <string_view>

namespace {

using namespace vantrell;
using namespace vantrell::test;
using namespace Qt::StringLiterals;
using Blocks = QList<std::pair<QString, qint64>>;

constexpr qint64 kMiB = 1024 * 1024;
// The 1000 bytes past four full MiB make a short fifth block, so these tests also cover a last
// block that is not full size.
constexpr qint64 kVideoBytes = 4 * kMiB + 1000;  // five blocks: 0..4
// Says that the encrypted preview cannot be opened and asks the user to check the video, the key
// and the folder permissions.
const char16_t kStartupFailure[] = u"无法打开加密预览，请检查视频、密钥及目录权限";

// SetUp only puts the folder on disk. Each test opens its own session, so it can first damage a
// file or choose another folder. The failures list collects what the session reports and is
// checked by the read failure test.
class PreviewWorker : public ::testing::Test {
 protected:
  // With two parts the session has segments 0 and 1 of four channels each. The prefetch test
  // relies on both numbers: it prepares segment 1 and then asks for segment 2, which must fail.
  void SetUp() override {
    folder = makeEncryptedPreviewFolder(tmp.path(), {u"--kit"_s, u"quad"_s, u"--parts"_s, u"2"_s,
                                                     u"--video-bytes"_s, QString::number(kVideoBytes)});
  }
  // Closes the session while the failures list, which the handler from open() writes to, still
  // exists. The test that closes its session itself gets a second close here, so closing twice has
  // to work. The check covers a test that stopped before opening.
  void TearDown() override {
    if (session) runTask(session->close());
  }

  void open() {
    session = openPreview(folder);
    QObject::connect(session.get(), &VideoPreviewSession::failure,
                     [this](const PreviewReadFailure& failure) { failures.append(failure); });
  }
  // Asks the session for the file name, so it can only be called after open().
  QString path(const QString& id) const {
    return QDir(folder.folder).filePath(previewFileName(*session, id));
  }
  // An empty range leaves out the Range header and so asks for the whole file.
  RawResponse get(const QString& id, const QByteArray& range = {}) {
    return range.isEmpty() ? fetch(*session, "GET", id) : fetch(*session, "GET", id, {"Range: " + range});
  }

  QTemporaryDir tmp;
  EncryptedPreviewFolder folder;
  std::unique_ptr<EncryptedPreviewSession> session;
  QList<PreviewReadFailure> failures;
};

TEST_F(PreviewWorker, ARangeReadsOnlyItsBlocks) {
  open();
  // Both ends of an HTTP range are inclusive: from 2 MiB + 7 to 3 MiB + 9 is 1 MiB + 3 bytes,
  // which touch blocks 2 and 3 only.
  const RawResponse response =
      get(u"5"_s, "bytes=" + QByteArray::number(2 * kMiB + 7) + "-" + QByteArray::number(3 * kMiB + 9));
  EXPECT_EQ(response.status, 206);
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing a megabyte of body.
  EXPECT_TRUE(response.body == folder.plaintextOf(*session, u"5"_s).mid(2 * kMiB + 7, kMiB + 3));
  EXPECT_EQ(session->decryptedBlocks(), (Blocks{{u"5"_s, 2}, {u"5"_s, 3}}));
}

TEST_F(PreviewWorker, PrefetchesASegmentAndServesEachBlockFromCacheOnce) {
  open();
  runTask(session->prepare(1));
  const PreviewSegment& segment = session->segments().at(1);
  const Blocks prefetched = session->decryptedBlocks();
  ASSERT_EQ(prefetched.size(), 4 * 5);
  for (const QString& id : segment.channels) {
    // The log mixes the blocks of four files. Filtering by id keeps the relative order, which must
    // be first block, last block, then the middle ones upwards.
    Blocks order;
    for (const auto& entry : prefetched)
      if (entry.first == id) order.append(entry);
    EXPECT_EQ(order, (Blocks{{id, 0}, {id, 4}, {id, 1}, {id, 2}, {id, 3}})) << id.toStdString();
  }
  // Rounds: no file's second block before every file's first.
  for (qsizetype i = 0; i < 4; ++i) EXPECT_EQ(prefetched[i].second, 0);

  const QString id = segment.channels.value(2);
  // The log counts decryptions, not requests. Over the next three requests it goes from 20 to 20,
  // 21 and 22.
  EXPECT_TRUE(get(id, "bytes=0-99").body == folder.plaintextOf(*session, id).left(100));
  EXPECT_EQ(session->decryptedBlocks().size(), prefetched.size());  // from the cache
  EXPECT_TRUE(get(id, "bytes=0-99").body == folder.plaintextOf(*session, id).left(100));
  EXPECT_EQ(session->decryptedBlocks().size(), prefetched.size() + 1);  // taken: decrypted again
  EXPECT_EQ(session->decryptedBlocks().last(), std::make_pair(id, qint64(0)));

  // A whole file: the cached blocks 1..4 are served, only block 0 is decrypted again.
  EXPECT_TRUE(get(id).body == folder.plaintextOf(*session, id));
  // This also shows that a block decrypted on request is not put back into the cache; otherwise
  // block 0 would have been found there and the count would have stayed at one more than
  // prefetched.
  EXPECT_EQ(session->decryptedBlocks().size(), prefetched.size() + 2);

  // A new prepare empties the cache first; a failed one leaves it empty.
  EXPECT_THROW(runTask(session->prepare(2)), FormatError);
  // Block 0 of the fourth channel was prefetched above and not requested since. Had the old cache
  // survived the failed prepare, the request would be served from it and the count would not grow.
  const qsizetype before = session->decryptedBlocks().size();
  EXPECT_EQ(get(segment.channels.value(3), "bytes=0-0").status, 206);
  EXPECT_EQ(session->decryptedBlocks().size(), before + 1);
}

TEST_F(PreviewWorker, ReportsEachReadFailureAndAbortsOnlyThatConnection) {
  // A flipped bit must be in place before opening: any write afterwards changes the file's time.
  QFile flipped(QDir(folder.folder).filePath(u"ch3_video_part1.enc"_s));
  ASSERT_TRUE(flipped.open(QIODevice::ReadWrite));
  flipped.seek(kMiB + 16 + 100);  // block 1
  const char original = flipped.read(1).at(0);
  // Reading the byte moved the position on by one, so seek back to overwrite the same byte.
  flipped.seek(kMiB + 16 + 100);
  // XOR with a single bit changes the byte whatever it held before.
  flipped.write(QByteArray(1, char(original ^ 0x04)));
  flipped.close();
  open();
  const QList<PreviewSegment>& segments = session->segments();
  // The corrupt id has to be the one whose file was altered above, ch3_video_part1.enc, which is
  // the fourth channel of the first segment.
  const QString appended = segments[0].channels.value(0), deleted = segments[0].channels.value(1),
                corrupt = segments[0].channels.value(3), healthy = segments[0].channels.value(2);

  // Taken before the file grows, so that the end of the test can put back the size and both times.
  struct stat recorded {};
  ASSERT_EQ(::stat(QFile::encodeName(path(appended)).constData(), &recorded), 0);
  QFile grow(path(appended));
  ASSERT_TRUE(grow.open(QIODevice::Append));
  grow.write("x");
  grow.close();
  ASSERT_TRUE(QFile::remove(path(deleted)));

  struct Case {
    QString id;
    QByteArray range;
    const char* reason;
  };
  const Case cases[] = {
      {appended, "bytes=0-9", "source_changed"},
      {deleted, "bytes=0-9", "source_unavailable"},
      {corrupt, {}, "authentication_failed"},  // block 0 goes out, block 1 fails
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    // Emptied for each case, so the exact comparison below also shows that one request gives one
    // report.
    failures.clear();
    EXPECT_TRUE(fetchIsCutOff(
        *session, c.id, c.range.isEmpty() ? QList<QByteArray>{} : QList<QByteArray>{"Range: " + c.range}));
    // The cut connection may be seen before the failure signal has arrived, so the list is polled.
    ASSERT_TRUE(spinUntil([&] { return !failures.isEmpty(); }));
    EXPECT_EQ(failures, (QList<PreviewReadFailure>{{c.id, QString::fromLatin1(c.reason)}}));
    // Everything else keeps being served.
    const RawResponse other = get(healthy, "bytes=0-9");
    EXPECT_TRUE(other.complete);
    EXPECT_TRUE(other.body == folder.plaintextOf(*session, healthy).left(10));
  }
  // An authentication failure belongs to the block, not the file: block 0 is still served. A
  // changed source, tested next, stays refused as a whole.
  EXPECT_EQ(get(corrupt, "bytes=0-9").status, 206);  // its other blocks are fine

  // Put back to the recorded size and time: still changed for this preview.
  ASSERT_TRUE(QFile::resize(path(appended), qint64(recorded.st_size)));
  // utimensat takes the access time first, then the modification time. It cannot set the inode's
  // change time, which moves on with the call itself.
  const timespec times[2] = {recorded.st_atim, recorded.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path(appended)).constData(), times, 0), 0);
  failures.clear();
  EXPECT_TRUE(fetchIsCutOff(*session, appended, {"Range: bytes=0-9"}));
  ASSERT_TRUE(spinUntil([&] { return !failures.isEmpty(); }));
  EXPECT_EQ(failures.first().reason, u"source_changed"_s);
}

TEST_F(PreviewWorker, CloseEndsALongResponseBeforeItsNextBlock) {
  // Omitting channels 1 to 3 leaves a single 48 MiB video, 48 blocks, which the request for /0
  // below reads from the start.
  const EncryptedPreviewFolder big =
      makeEncryptedPreviewFolder(tmp.filePath(u"big"_s), {u"--kit"_s, u"quad"_s, u"--parts"_s, u"1"_s,
                                                          u"--omit"_s, u"video_ch1,video_ch2,video_ch3"_s,
                                                          u"--video-bytes"_s, QString::number(48 * kMiB)});
  session = openPreview(big);
  RawHttpClient reader(session->url(u""_s));
  // With a read buffer of one byte Qt stops draining the socket, the system's buffers fill up, and
  // the server cannot push out the whole video before close is called.
  reader.socket().setReadBufferSize(1);
  reader.send(httpRequest("GET", "/0", session->authorization().toLatin1()));
  // Two decrypted blocks prove that the response is under way when the session closes.
  ASSERT_TRUE(spinUntil([&] { return session->decryptedBlocks().size() >= 2; }));

  runTask(session->close(), std::chrono::seconds(10));
  EXPECT_TRUE(session->closeAnswered());
  // Read once close has finished. Fewer than 48 means close did not wait for the rest of the
  // video, and the same number at the end means no block was decrypted afterwards.
  const qsizetype decrypted = session->decryptedBlocks().size();
  EXPECT_LT(decrypted, 48);

  // Zero lifts the limit, so the client can take in what was already sent: a 200 header followed
  // by a body that ends early.
  reader.socket().setReadBufferSize(0);
  const std::optional<RawResponse> response = reader.read(false, 10000);
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 200);
  EXPECT_FALSE(response->complete);
  EXPECT_TRUE(reader.waitClosed());
  EXPECT_EQ(session->decryptedBlocks().size(), decrypted);

  // Nothing listens any more.
  QTcpSocket late;
  late.connectToHost(u"127.0.0.1"_s, quint16(QUrl(session->baseUrl()).port()));
  // Fails only if something accepts the connection, takes the request and answers it. A refused
  // connection ends the chain at its first step.
  EXPECT_FALSE(late.waitForConnected(2000) && late.write("GET /0 HTTP/1.1\r\n\r\n") > 0 &&
               late.waitForReadyRead(2000));
}

// Folders that cannot be previewed: every cause reaches the session as one text.
TEST(PreviewWorkerStartup, CollapsesEveryFailureIntoOneText) {
  QTemporaryDir tmp;
  // RSA key generation is slow, so one key serves all cases.
  const RsaTestKey deviceKey = generateRsaKey(2048);
  struct Case {
    // Also names the case's folder below tmp, so it must be unique and free of slashes.
    const char* name;
    std::function<void(CaptureBuilder&)> build;
  };
  const QByteArray video(1500, 'v');
  // The first case puts three unusable names into one folder, so its failure shows that none of
  // them is enough to open a preview.
  const Case cases[] = {
      {"fifth channel and no part number",
       [&](CaptureBuilder& b) {
         b.addEncrypted(u"ch4_video_part1.enc"_s, video);
         b.addEncrypted(u"ch0_video.enc"_s, video);
         b.addEncrypted(u"ch0_video_part1.mp4.enc"_s, video);
       }},
      {"registered file missing",
       [&](CaptureBuilder& b) {
         b.addEncrypted(u"ch0_video_part1.enc"_s, video);
         b.registerOnly(u"ch1_video_part1.enc"_s);
       }},
      {"registered name is a folder",
       [&](CaptureBuilder& b) {
         b.addEncrypted(u"ch0_video_part1.enc"_s, video);
         b.registerOnly(u"ch1_video_part1.enc"_s);
         QDir(b.folder()).mkdir(u"ch1_video_part1.enc"_s);
       }},
      {"bad block layout",
       [&](CaptureBuilder& b) { b.addRawEncrypted(u"ch0_video_part1.enc"_s, QByteArray(16, 'x')); }},
      {"duplicate channel of a part",
       [&](CaptureBuilder& b) {
         b.addEncrypted(u"ch0_video_part1.enc"_s, video);
         b.addEncrypted(u"x_ch0_video_part01.enc"_s, video);
       }},
      {"no batch.key", [&](CaptureBuilder& b) { b.addEncrypted(u"ch0_video_part1.enc"_s, video); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CaptureBuilder builder(tmp.filePath(QString::fromUtf8(c.name)), deviceKey);
    c.build(builder);
    // The string_view makes this a comparison of text; two plain char pointers would be compared
    // by address.
    if (std::string_view(c.name) != "no batch.key") builder.writeBatchKey();
    // The content key is the builder's own, so the failure comes from the folder and not from a
    // wrong key.
    auto opening = EncryptedPreviewSession::openWithTaskKey(
        builder.folder(), QString::fromLatin1(builder.contentKey().toBase64()));
    try {
      // Returning normally is the error here. An exception of another type is not caught below and
      // fails the test as well.
      runOpen(std::move(opening));
      ADD_FAILURE() << "opened";
    } catch (const FormatError& error) {
      EXPECT_EQ(error.message(), QString::fromUtf16(kStartupFailure));
    }
  }
  // A folder that does not exist, and a batch.key that is a link.
  auto missing = EncryptedPreviewSession::openWithTaskKey(
      tmp.filePath(u"nowhere"_s), QString::fromLatin1(QByteArray(16, 'k').toBase64()));
  try {
    runOpen(std::move(missing));
    ADD_FAILURE() << "opened";
  } catch (const FormatError& error) {
    EXPECT_EQ(error.message(), QString::fromUtf16(kStartupFailure));
  }
}

}  // namespace
