/*
 * Plays generated plain and encrypted sessions in the preview page with real mpv players, and
 * checks what a user would see and hear of it. A test opens a session, puts a page over a window
 * with Shown, waits for ready() and then works through keys, buttons or the page's own methods.
 * Players, the page and the session all move on in the event loop, so nearly every expectation
 * waits with a time limit. The session must outlive the page, which is why it is declared first.
 * Tests that damage files make a folder of their own.
 */
#include "decryption/block_format.h"
#include "decryption/capture_key.h"
#include "gui/gui_fixture.h"
#include "pages/encrypted_preview_page.h"
#include "player/mpv_player.h"
#include "player/mpv_video_view.h"
#include "player/player_test_support.h"
#include "preview/encrypted_preview.h"
#include "preview/plain_preview.h"
#include "preview/preview_http_server.h"
#include "support/sessiongen.h"
#include "views/preview_video_tile.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QProcess>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>

#include <openssl/evp.h>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace vantrell;
using namespace vantrell::gui;
using namespace vantrell::test;
using namespace std::chrono_literals;

namespace {

// Some tests append further options. A repeated one, such as "--parts", "1" after the "2" here, is
// meant to replace the earlier value.
const QStringList kQuad = {"--kit", "quad", "--video", "real", "--parts", "2", "--duration-s", "4"};

// The folder and key are taken by value, so the coroutine's frame owns them while it is suspended;
// references could outlive the caller's objects. The opened session is moved into a shared
// pointer, which can be handed on as the task's result.
QCoro::Task<std::shared_ptr<EncryptedPreviewSession>> openShared(QString folder, QByteArray key) {
  auto open = EncryptedPreviewSession::_open(folder, key);
  co_return std::shared_ptr<EncryptedPreviewSession>(co_await std::move(open));
}

// Follows the way a real session is unlocked: the wrapped key is read from batch.key, unwrapped
// with the private key the generator returned, and passed on to open the folder. The event loop
// runs for up to 30 s while that happens.
std::shared_ptr<EncryptedPreviewSession> openEncrypted(const EncryptedSession& made) {
  const CaptureBatch batch = _readBatch(QDir(made.folder).filePath("batch.key"));
  const QByteArray key = _unwrap(batch.wrappedKey, made.privateKeyPem);
  return runTask(openShared(made.folder, key), 30s);
}

// A program that cannot be started fails the first ASSERT, as does one that runs longer than a
// minute. The exit code has a meaning only after that. An ASSERT leaves this function alone, and
// the calling test carries on unless it checks for it.
void runProcessOrFail(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.start(program, arguments);
  ASSERT_TRUE(process.waitForFinished(60'000)) << program.toStdString();
  ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
}

// Seals a clip into a ".enc" block file the way a capture rig does: 1 MiB
// blocks, each AES-128-GCM with its own nonce, ciphertext then tag.
void sealBlockFile(const QString& plainPath, const QString& sealedPath, const QByteArray& key,
                   const QByteArray& iv) {
  QFile in(plainPath);
  QFile out(sealedPath);
  ASSERT_TRUE(in.open(QIODevice::ReadOnly));
  // Truncates, because the target may be a longer file that the generator already wrote; bytes
  // left over at its end would be read as further blocks.
  ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                      &EVP_CIPHER_CTX_free);
  // The index counts blocks from 0 and goes into the nonce, so no two blocks of the file share one
  // under the same key. A clip of two and a half blocks gives indexes 0, 1 and 2, the last block
  // being short. An empty clip writes nothing.
  for (std::uint32_t index = 0; !in.atEnd(); ++index) {
    const QByteArray plain = in.read(kPlainBlockSize);
    const QByteArray nonce = blockNonce(iv, index);
    // GCM ciphertext is as long as its plaintext, so a block of n bytes needs exactly n +
    // kBlockTagSize and the buffer can be written out whole.
    QByteArray sealed(plain.size() + kBlockTagSize, Qt::Uninitialized);
    auto* bytes = reinterpret_cast<unsigned char*>(sealed.data());
    int length = 0;
    int tail = 0;
    // The order matters to OpenSSL: the cipher first, then the nonce length, and the key and nonce
    // last, since the nonce is read with the length set by then. Starting over like this also lets
    // one context serve all blocks.
    ASSERT_EQ(EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_gcm(), nullptr, nullptr, nullptr), 1);
    ASSERT_EQ(EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, int(nonce.size()), nullptr), 1);
    ASSERT_EQ(
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                           reinterpret_cast<const unsigned char*>(nonce.data())),
        1);
    ASSERT_EQ(EVP_EncryptUpdate(ctx.get(), bytes, &length,
                                reinterpret_cast<const unsigned char*>(plain.data()), int(plain.size())),
              1);
    ASSERT_EQ(EVP_EncryptFinal_ex(ctx.get(), bytes + length, &tail), 1);
    // The tag exists only once the final step has run. That step adds no bytes in GCM, so tail is
    // 0 and the tag lands directly behind the ciphertext.
    ASSERT_EQ(EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, int(kBlockTagSize), bytes + length + tail),
              1);
    ASSERT_EQ(out.write(sealed), sealed.size());
  }
}

// A window with the page over it, the way the panel shows it.
struct Shown {
  QMainWindow window;
  // Turns null by itself when the page is destroyed, which is how the tests see that leaving has
  // finished.
  QPointer<EncryptedPreviewPage> page;

  // The scope may be null, for tests that need neither a signed-in state nor a quit. The session
  // is passed as a plain pointer and stays owned by the caller.
  Shown(AppScope* scope, VideoPreviewSession* session, const QString& folder, QSize size = {1280, 720}) {
    window.resize(size);
    window.setCentralWidget(new QWidget);
    window.show();
    page = showPreviewPage(window.centralWidget(), scope, session, QFileInfo(folder).fileName(), folder);
  }
  // Leaving takes several rounds of the event loop, so the destructor runs them until the page has
  // gone, for at most 10 s. Without this the page could still be closing its players when the
  // caller's session is destroyed. A test that has already left finds a null page here and nothing
  // is done.
  ~Shown() {
    if (page) {
      page->_leave();
      spinUntil([&] { return page.isNull(); }, 10s);
    }
  }

  // True once opening is over and as many channels are ready as the segment has. A segment that
  // fails to open does not count as ready, so tests print the page's error along with the failure.
  bool ready(std::chrono::milliseconds limit = 30s) {
    return spinUntil(
        [&] { return page && !page->opening() && page->readyChannels() == page->channelCount(); }, limit);
  }
  // Distance in seconds from the leader, whichever side the channel is on: 2.4 against a leader at
  // 2.0 gives 0.4. Both players must exist, as neither pointer is checked.
  double drift(int key) const {
    return std::abs(page->player(key)->position() - page->player(page->leader())->position());
  }
};

// Both sessions are generated once and shared by the tests of the suite, so a test must not change
// their files.
class PreviewPageTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root = new QTemporaryDir;
    plainFolder = makePlainSession(root->filePath("plain"), kQuad);
    encrypted = new EncryptedSession(makeEncryptedSession(root->filePath("enc"), kQuad));
  }
  // Deleting root removes the folder on disk with both sessions in it, so plainFolder names
  // nothing after this.
  static void TearDownTestSuite() {
    delete encrypted;
    delete root;
  }
  static inline QTemporaryDir* root = nullptr;
  static inline QString plainFolder;
  static inline EncryptedSession* encrypted = nullptr;
};

}  // namespace

TEST(PreviewPageTexts, ClockAndDecoderTexts) {
  // The half second is cut off and not rounded: 61.5 s is one minute and one second. Minutes go on
  // past 59, with no hours field.
  EXPECT_EQ(EncryptedPreviewPage::clock(61500ms), "01:01");
  EXPECT_EQ(EncryptedPreviewPage::clock(100min), "100:00");
  EXPECT_EQ(EncryptedPreviewPage::clock(0ms), "00:00");
  // The address is replaced up to the next space, query included, the run of line breaks becomes
  // one space, the given secret is replaced and the ends are trimmed. Both must be gone before the
  // text reaches the screen.
  EXPECT_EQ(EncryptedPreviewPage::cleanDecoderText(
                "Failed to open http://127.0.0.1:4711/v1?x=y\r\n\nwith Bearer abc123 ", "Bearer abc123"),
            "Failed to open [local stream] with [redacted]");
  EXPECT_EQ(EncryptedPreviewPage::cleanDecoderText("  \n ", ""), "");
}

TEST_F(PreviewPageTest, PlainQuadPlaysInStepThroughEverySegment) {
  auto session = PlainPreviewSession::open(plainFolder);
  Shown shown(nullptr, session.get(), plainFolder);
  EncryptedPreviewPage& page = *shown.page;
  ASSERT_TRUE(shown.ready()) << page.error().value_or("").toStdString();
  EXPECT_EQ(page.channelCount(), 4);
  EXPECT_EQ(page.leader(), 0);
  EXPECT_FALSE(page.error().has_value());
  for (int key = 0; key < 4; ++key) {
    ASSERT_NE(page.player(key), nullptr);
    // The decoded session must not leave traces: mpv may not put its cache on disk, nor keep data
    // that was already played.
    EXPECT_EQ(page.player(key)->property("cache-on-disk"), "no");
    EXPECT_EQ(page.player(key)->property("demuxer-max-back-bytes"), "0");
    MpvVideoView* view = page.videoView(key);
    EXPECT_TRUE(spinUntil([&] { return hasPicture(view); }, 10s)) << "channel " << key;
  }
  // Tiles run keys 3, 2, 1, 0 from the left, labelled by camera.
  EXPECT_LT(page.tile(3)->x(), page.tile(0)->x());
  // Keys and cameras count in opposite directions in a set of four: camera = 3 - key, so key 3 is
  // CAM0 and key 0 is CAM3. Object names and messages use the camera's number.
  EXPECT_EQ(page.tile(3)->findChild<QLabel*>("previewTileLabel0")->text(), "CAM0");
  EXPECT_EQ(page.tile(0)->accessibleName(), "CAM3, 点击放大");

  ASSERT_TRUE(spinUntil([&] { return page.playing() && page.position() > 0.3; }, 10s));
  EXPECT_TRUE(page.keepsDisplayAwake());

  // A follower pushed a second away is brought back by the correction.
  auto push = page.player(2)->seek(page.player(0)->position() + 1.0);
  runTask(std::move(push));
  // The push has to show up first, or the wait below would pass without any correction having
  // taken place.
  EXPECT_GT(shown.drift(2), 0.5);
  EXPECT_TRUE(spinUntil([&] { return page.position() > 0 && shown.drift(2) <= 0.35; }, 2s));

  // Rate and seek reach every player.
  runTask(page._changeRate(1.5));
  // mpv returns the number as text that may carry more decimals, so the first three characters are
  // compared.
  for (int key = 0; key < 4; ++key)
    EXPECT_EQ(page.player(key)->property("speed").value_or("").left(3), "1.5");
  runTask(page._setPlaying(false));
  runTask(page._seek(0.2));
  EXPECT_NEAR(page.position(), 0.2, 0.001);
  // The page reports the target itself, while each player shows the nearest frame it could reach.
  // The 0.05 s allowed is a little more than one frame at 30 per second, 0.033 s.
  EXPECT_TRUE(spinUntil(
      [&] {
        for (int key = 0; key < 4; ++key)
          if (std::abs(page.player(key)->position() - 0.2) > 0.05) return false;
        return true;
      },
      2s));
  runTask(page._setPlaying(true));

  // The end of the first segment opens the second; the end of the last stops.
  ASSERT_TRUE(spinUntil([&] { return page.part() == 1 && !page.opening(); }, 10s));
  // Playback carries over into the new segment without a key press.
  EXPECT_TRUE(spinUntil([&] { return page.playing(); }, 5s));
  ASSERT_TRUE(spinUntil([&] { return !page.playing(); }, 10s));
  EXPECT_EQ(page.part(), 1);
  EXPECT_FALSE(page.error().has_value());
  // Chart time counts the first segment's length.
  ASSERT_TRUE(page._sensorPosition().has_value());
  EXPECT_GT(*page._sensorPosition(), 2.0);
  EXPECT_TRUE(page.player(0)->completed());
}

TEST_F(PreviewPageTest, EncryptedQuadShowsFramesAndStopsAtTheSegmentEndWhenNotContinuous) {
  auto session = openEncrypted(*encrypted);
  Shown shown(nullptr, session.get(), encrypted->folder);
  EncryptedPreviewPage& page = *shown.page;
  ASSERT_TRUE(shown.ready()) << page.error().value_or("").toStdString();
  for (int key = 0; key < 4; ++key) {
    MpvVideoView* view = page.videoView(key);
    EXPECT_TRUE(spinUntil([&] { return hasPicture(view); }, 10s)) << "channel " << key;
  }
  ASSERT_TRUE(spinUntil([&] { return page.position() > 0.3; }, 10s));
  // Switched off while the first segment is still running, so its end must stop playback there;
  // part 0 below shows that the second was not opened.
  page.setContinuous(false);
  ASSERT_TRUE(spinUntil([&] { return !page.playing(); }, 10s));
  EXPECT_EQ(page.part(), 0);
  EXPECT_FALSE(page.error().has_value());

  // Leaving closes players and the session before the page goes.
  page._leave();
  ASSERT_TRUE(spinUntil([&] { return shown.page.isNull(); }, 10s));
  // The shared pointer held here keeps the session object alive after the page has gone, so it can
  // still be asked.
  EXPECT_TRUE(session->isClosed());
}

TEST_F(PreviewPageTest, APreviewWithoutAGpuPrintsNoDecoderProbeLines) {
  // Where a GPU exists, hardware decoders are worth probing for.
  if (!QDir("/dev/dri").entryList(QDir::System | QDir::Files).isEmpty() || QFile::exists("/dev/nvidiactl"))
    GTEST_SKIP() << "this machine has a GPU device";
  // Capturing starts before the first player exists, and the inner block ends before the text is
  // read, so lines printed while players start up or shut down are included.
  CapturedStderr captured;
  {
    auto session = PlainPreviewSession::open(plainFolder);
    Shown shown(nullptr, session.get(), plainFolder);
    ASSERT_TRUE(shown.ready()) << shown.page->error().value_or("").toStdString();
    // Waiting for the second segment means both have been opened, each with its own chance to
    // probe for decoders.
    ASSERT_TRUE(spinUntil([&] { return shown.page->part() == 1 && shown.page->position() > 0.3; }, 20s));
  }
  const QString printed = captured.finish();
  EXPECT_FALSE(printed.contains("VDPAU")) << printed.toStdString();
}

TEST_F(PreviewPageTest, PlayAtTheEndStartsTheSegmentAgainFromItsStart) {
  auto session = PlainPreviewSession::open(plainFolder);
  Shown shown(nullptr, session.get(), plainFolder);
  EncryptedPreviewPage& page = *shown.page;
  ASSERT_TRUE(shown.ready()) << page.error().value_or("").toStdString();
  auto* clock = find<QLabel>(&page, "previewClock");
  auto* slider = find<QSlider>(&page, "previewSlider");
  // Sends the key directly to the page, so the result does not depend on which widget or window
  // has the focus.
  const auto press = [&](int key) {
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(&page, &event);
  };
  // The page counts in seconds and the clock takes milliseconds. A segment of 4 s gives "00:04 /
  // 00:04".
  const auto fullLength = [&] {
    const QString length =
        EncryptedPreviewPage::clock(std::chrono::milliseconds(qint64(page.duration() * 1000)));
    return length + " / " + length;
  };
  // Every channel plays again from the start of the same segment.
  const auto playsFromTheStart = [&](int part) {
    // The window from 0.3 s to half the length proves two things: the players have moved, and they
    // began at the start and did not linger at the end. All four must meet it in the same round,
    // none paused or completed.
    return spinUntil(
        [&] {
          if (!page.playing() || page.seeking() || page.part() != part) return false;
          for (int key = 0; key < 4; ++key) {
            MpvPlayer* player = page.player(key);
            if (!player || player->completed() || player->paused() || player->position() < 0.3 ||
                player->position() > page.duration() / 2)
              return false;
          }
          return page.position() > 0.3;
        },
        10s);
  };

  // Continuous off: the first segment stops at its end with the clock at its full length.
  page.setContinuous(false);
  // completed() tells the end of the clip from an ordinary pause.
  ASSERT_TRUE(spinUntil([&] { return !page.playing() && page.player(0)->completed(); }, 20s));
  EXPECT_EQ(page.part(), 0);
  // Exactly the duration, not the last frame's time a little before it; otherwise the clock could
  // stop one second short and the slider below its maximum.
  EXPECT_DOUBLE_EQ(page.position(), page.duration());
  EXPECT_EQ(clock->text(), fullLength());
  EXPECT_EQ(slider->value(), slider->maximum());
  press(Qt::Key_Space);
  EXPECT_TRUE(playsFromTheStart(0)) << page.position();

  // Sought to the end while paused: the Play button starts from the start as well.
  press(Qt::Key_Space);
  ASSERT_TRUE(spinUntil([&] { return page.player(0)->paused(); }, 2s));
  runTask(page._seek(page.duration()));
  ASSERT_FALSE(page.error().has_value()) << page.error()->toStdString();
  click(&page, "previewPlayButton");
  EXPECT_TRUE(playsFromTheStart(0)) << page.position();

  // The end of the last segment with continuous on: the same.
  page.setContinuous(true);
  ASSERT_TRUE(spinUntil([&] { return page.part() == 1 && !page.opening(); }, 20s));
  ASSERT_TRUE(spinUntil([&] { return !page.playing() && page.player(0)->completed(); }, 20s));
  EXPECT_EQ(clock->text(), fullLength());
  press(Qt::Key_Space);
  EXPECT_TRUE(playsFromTheStart(1)) << page.position();
  EXPECT_FALSE(page.error().has_value());
}

TEST_F(PreviewPageTest, AStreamHeldOpenThroughAPauseLongerThanTheIdleLimitPlaysToTheSegmentEnd) {
  // One channel whose clip is many times the player's forward buffer (and the
  // loopback socket buffers), so a pause leaves its answer stalled mid-body.
  QTemporaryDir dir;
  // With a single part and three channels omitted, ch0 is the one stream whose requests and blocks
  // have to be followed.
  const EncryptedSession made = makeEncryptedSession(
      dir.path(), kQuad + QStringList{"--parts", "1", "--omit", "video_ch1,video_ch2,video_ch3"});
  // 64 Mbit/s for 6 s is 384 Mbit, or 48 MB. The path is added after the split, so a space in it
  // cannot break it in two.
  const QString clip = dir.filePath("large.mp4");
  // Constant bit rate with filler: 48 MB for six seconds of a small picture, in well under a second.
  runProcessOrFail("ffmpeg", QString("-hide_banner -loglevel error -nostdin -y -f lavfi -i "
                                     "testsrc=size=160x120:rate=30:duration=6 -c:v libx264 -preset ultrafast "
                                     "-pix_fmt yuv420p -g 30 -b:v 64M -minrate 64M -maxrate 64M -bufsize 8M "
                                     "-x264-params nal-hrd=cbr:filler=1 -movflags +faststart -f mp4")
                                     .split(' ') +
                                 QStringList{clip});
  const QString name = "ch0_video_part1.enc";
  // The large clip takes the place of the generated one under the same name, key and IV, so the
  // session opens it as its own file.
  const QString sealedPath = QDir(made.folder).filePath(name);
  const CaptureBatch batch = _readBatch(QDir(made.folder).filePath("batch.key"));
  const QByteArray key = _unwrap(batch.wrappedKey, made.privateKeyPem);
  ASSERT_NE(batch.ivFor(name), nullptr);
  // An ASSERT inside the helper would merely return from it; this wrapper stops the test as well.
  ASSERT_NO_FATAL_FAILURE(sealBlockFile(clip, sealedPath, key, *batch.ivFor(name)));
  // About 48,000,000 bytes in blocks of 1 MiB is some 45.8, so 46 blocks, above the 40 asked for.
  const std::optional<BlockLayout> layout = blockLayout(QFileInfo(sealedPath).size());
  ASSERT_TRUE(layout && layout->plaintextLength > 40 * kPlainBlockSize);

  auto session = runTask(openShared(made.folder, key), 30s);
  Shown shown(nullptr, session.get(), made.folder);
  EncryptedPreviewPage& page = *shown.page;
  ASSERT_TRUE(shown.ready()) << page.error().value_or("").toStdString();
  ASSERT_EQ(page.channelCount(), 1);
  const QString id = session->segments().at(0).channels.first();
  MpvPlayer* player = page.player(page.leader());
  ASSERT_NE(player, nullptr);
  ASSERT_TRUE(spinUntil([&] { return page.playing() && page.position() > 0.3; }, 10s));
  runTask(page._setPlaying(false));
  ASSERT_TRUE(spinUntil([&] { return player->paused(); }, 2s));

  // Blocks of the clip decrypted for the player so far (every block is decrypted
  // when it is about to be sent, so this is how far the answer got).
  const auto decrypted = [&] {
    // Kept in the order of decryption and with repeats, so a later call returns the earlier list
    // with new blocks behind it. The comparison at the end relies on that.
    QList<qint64> blocks;
    for (const auto& [file, block] : session->decryptedBlocks())
      if (file == id) blocks.append(block);
    return blocks;
  };
  // Gives the sending side a second to fill the buffers and stall before the first count is taken.
  spin(1s);
  const QList<qint64> early = decrypted();
  // Waits the server's own default limit, on top of the second above, so the pause stays longer
  // than the limit if that value is changed.
  spin(preview::HttpServerLimits{}.idleLimit);
  const QList<qint64> held = decrypted();
  ASSERT_FALSE(held.isEmpty());
  // The answer stalled (nothing more was sent during the pause) short of the end.
  EXPECT_EQ(held, early);
  // (The last block may have been read ahead for the player's first look.)
  qint64 reached = -1;
  // Counting the last block would make the clip look fully sent. With 46 blocks and 0 to 12 plus
  // 45 decrypted, reached is 12, well below the 38 required.
  for (qint64 block : held)
    if (block != layout->blockCount - 1) reached = std::max(reached, block);
  EXPECT_LT(reached, layout->blockCount - 8) << "the clip was sent whole before the pause";

  runTask(page._setPlaying(true));
  ASSERT_TRUE(spinUntil([&] { return !page.playing(); }, 20s));
  EXPECT_FALSE(page.error().has_value()) << page.error().value_or("").toStdString();
  EXPECT_TRUE(player->completed());
  EXPECT_GT(page.position(), page.duration() - 0.5);
  // The same answer went on where it stalled: a new request would have had
  // blocks that were already sent decrypted again.
  QList<qint64> rest;
  // Continuing that example, the rest is 13 to 44, as 45 was decrypted before. The log after the
  // pause must hold just these, once each and in order.
  for (qint64 block = reached + 1; block < layout->blockCount; ++block)
    if (!held.contains(block)) rest.append(block);
  EXPECT_EQ(decrypted().mid(held.size()), rest);
}

TEST_F(PreviewPageTest, AFlippedBitShowsTheChannelsAuthenticationText) {
  QTemporaryDir dir;
  const EncryptedSession broken = makeEncryptedSession(dir.path(), kQuad);
  QFile file(QDir(broken.folder).filePath("ch1_video_part1.enc"));
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  // The middle of the file. Reading a byte moves the position on by one, hence the second seek
  // before it is written back with one bit changed. Closing flushes it before the session opens.
  const qint64 at = file.size() / 2;
  file.seek(at);
  char byte = 0;
  file.getChar(&byte);
  file.seek(at);
  file.putChar(char(byte ^ 0x10));
  file.close();

  auto session = openEncrypted(broken);
  Shown shown(nullptr, session.get(), broken.folder);
  ASSERT_TRUE(spinUntil([&] { return shown.page->error().has_value(); }, 30s));
  // The damaged file belongs to key 1, which is camera 3 - 1 = 2 in the message.
  EXPECT_EQ(*shown.page->error(), "通道 2: 加密数据认证失败，文件可能损坏或任务密钥不匹配");
  EXPECT_FALSE(shown.page->playing());
  EXPECT_FALSE(find<QPushButton>(shown.page, "previewPlayButton")->isEnabled());
  EXPECT_TRUE(find<QPushButton>(shown.page, "previewBackButton")->isEnabled());
}

TEST_F(PreviewPageTest, MissingAndBrokenChannels) {
  // Only keys 1 and 2: key 1 leads, two channels count, the others are unavailable.
  QTemporaryDir dir;
  const QString folder =
      makePlainSession(dir.path(), kQuad + QStringList{"--omit", "video_ch0,video_ch3", "--parts", "1"});
  {
    auto session = PlainPreviewSession::open(folder);
    Shown shown(nullptr, session.get(), folder);
    ASSERT_TRUE(shown.ready()) << shown.page->error().value_or("").toStdString();
    // With key 0 missing the lead passes to the next channel present.
    EXPECT_EQ(shown.page->leader(), 1);
    EXPECT_EQ(shown.page->channelCount(), 2);
    // Only the session's channels get a tile: two, side by side.
    EXPECT_FALSE(shown.page->tile(0)->isVisible());
    EXPECT_FALSE(shown.page->tile(3)->isVisible());
    EXPECT_TRUE(shown.page->tile(1)->isVisible());
    // Two pictures of 4:3 next to each other make 8:3, about 2.67. Enlarging one brings the area
    // back to that picture's own 160:120, about 1.33.
    EXPECT_NEAR(shown.page->canvasAspect(), 2 * 4.0 / 3.0, 1e-9);
    shown.page->_toggleChannel(1);
    EXPECT_NEAR(shown.page->canvasAspect(), 160.0 / 120.0, 1e-9);
    EXPECT_FALSE(shown.page->findChild<QWidget*>("sensorPreviewPanel")->isVisible());
    EXPECT_TRUE(find<QPushButton>(shown.page, "previewAllChannelsButton")->isEnabled());
  }
  // A zero-length video fails the segment with its text; the page can be left.
  QFile::resize(QDir(folder).filePath("ch2_video_part1.mp4"), 0);
  // The first page and session ended with the block above, so the file was cut while nothing had
  // it open.
  auto session = PlainPreviewSession::open(folder);
  Shown shown(nullptr, session.get(), folder);
  ASSERT_TRUE(spinUntil([&] { return shown.page->error().has_value(); }, 30s));
  EXPECT_EQ(*shown.page->error(), "无法播放此分段，请检查文件是否完整");
  EXPECT_FALSE(shown.page->opening());
  shown.page->_leave();
  EXPECT_TRUE(spinUntil([&] { return shown.page.isNull(); }, 10s))
      << shown.page->closing() << shown.page->closed() << shown.page->opening();
}

TEST(PreviewPageStereo, AStereoFolderPlaysItsTwoCamerasSideBySide) {
  // The right camera of the second part is missing: its tile stays, unavailable.
  QTemporaryDir dir;
  const QString folder = makePlainSession(
      dir.path(), {"--kit", "stereo", "--video", "real", "--parts", "2", "--duration-s", "4"});
  // Removed before the session is opened, as the session learns there which channels a segment
  // has.
  ASSERT_TRUE(QFile::remove(QDir(folder).filePath("camera_right_part2.mp4")));
  auto session = PlainPreviewSession::open(folder);
  Shown shown(nullptr, session.get(), folder, {960, 640});
  EncryptedPreviewPage& page = *shown.page;
  ASSERT_TRUE(shown.ready()) << page.error().value_or("").toStdString();
  ASSERT_EQ(page.channelCount(), 2);
  EXPECT_EQ(page.tileKeys(), (QList<int>{0, 1}));
  // Counts by visibility and not by key, so a tile wrongly shown for an absent channel would be
  // noticed.
  const auto shownTiles = [&] {
    QList<PreviewVideoTile*> tiles;
    for (PreviewVideoTile* tile : page.findChildren<PreviewVideoTile*>())
      if (tile->isVisible()) tiles.append(tile);
    return tiles;
  };
  ASSERT_TRUE(spinUntil([&] { return page.playing() && page.position() > 0.3; }, 10s));
  EXPECT_EQ(shownTiles().size(), 2);
  for (int key : {0, 1}) {
    ASSERT_NE(page.player(key), nullptr);
    EXPECT_GT(page.player(key)->position(), 0.2) << "channel " << key;
    EXPECT_FALSE(page.player(key)->paused()) << "channel " << key;
    EXPECT_EQ(page.tile(key)->video(), page.videoView(key));
    EXPECT_TRUE(spinUntil([&] { return hasPicture(page.videoView(key)); }, 10s)) << "channel " << key;
  }

  // One row that fills the height or the width of the video area, at both window sizes.
  const QWidget* canvas = page.findChild<QWidget*>("previewCanvas");
  for (QSize size : {QSize(960, 640), QSize(1280, 720)}) {
    SCOPED_TRACE(size.width());
    shown.window.resize(size);
    // Lets the new window size reach the layout before the tiles are measured.
    spin(100ms);
    // Tiles run from the highest key down, so key 1 stands at the left of the row although it
    // carries the right camera. It is also the tile that goes empty in the second part.
    const QRect left = page.tile(1)->geometry();
    const QRect right = page.tile(0)->geometry();
    EXPECT_EQ(left.top(), right.top());
    EXPECT_EQ(left.size(), right.size());
    EXPECT_LT(left.right(), right.left());
    const QRect both = left.united(right);
    // The row keeps its proportions, so it need fill just one direction; two pixels are allowed
    // for rounding.
    EXPECT_TRUE(both.height() >= canvas->height() - 2 || both.width() >= canvas->width() - 2)
        << both.width() << "x" << both.height() << " in " << canvas->width() << "x" << canvas->height();
  }

  // Number keys reach only the tiles there are: "2" is the left camera, "3" nothing.
  const auto press = [&](int key) {
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(&page, &event);
  };
  press(Qt::Key_2);
  EXPECT_EQ(page.focusedChannel(), 0);
  // Ends the enlargement first; otherwise the check after "3" could not tell an ignored key from
  // the channel chosen before.
  press(Qt::Key_Escape);
  press(Qt::Key_3);
  EXPECT_FALSE(page.focusedChannel().has_value());

  page._openPart(1, true);
  ASSERT_TRUE(spinUntil([&] { return page.part() == 1 && !page.opening() && page.playing(); }, 15s));
  // The count follows the channels that can play in this segment, while the tiles follow the whole
  // session: one channel, still two tiles.
  EXPECT_EQ(page.channelCount(), 1);
  EXPECT_EQ(shownTiles().size(), 2);
  EXPECT_EQ(page.tile(1)->video(), nullptr);
  EXPECT_TRUE(page.tile(1)->findChild<QLabel*>("previewTileUnavailable2")->isVisible());
  EXPECT_FALSE(page.error().has_value());
}

TEST_F(PreviewPageTest, SignOutAndQuitTearTheVideosDownFirst) {
  GuiFixture f;
  auto fields = access(*f.state);
  // Signed in before the page opens, so that the sign-out below is a real change for it to react
  // to.
  fields.signedIn = true;
  fields.token = "token-1";
  f.state->notifyListeners();
  f.scope->renderNow();

  {
    auto session = openEncrypted(*encrypted);
    Shown shown(f.scope.get(), session.get(), encrypted->folder);
    ASSERT_TRUE(shown.ready());
    // The player may be destroyed together with the page, so a null pointer is as good an outcome
    // below as a disposed player.
    QPointer<MpvPlayer> player = shown.page->player(0);
    // The test does not call _leave here: the change of state alone must make the page close its
    // players and session.
    fields.signedIn = false;
    f.state->notifyListeners();
    f.scope->renderNow();
    ASSERT_TRUE(spinUntil([&] { return shown.page.isNull(); }, 10s));
    EXPECT_TRUE(session->isClosed());
    EXPECT_TRUE(!player || player->isDisposed());
  }

  fields.signedIn = true;
  f.state->notifyListeners();
  auto session = openEncrypted(*encrypted);
  Shown shown(f.scope.get(), session.get(), encrypted->folder);
  ASSERT_TRUE(shown.ready());
  ASSERT_TRUE(spinUntil([&] { return shown.page->playing(); }, 5s));
  runTask(f.scope->prepareQuit(), 15s);
  // Quitting may leave the page object standing as long as it is closed. The session must be
  // closed by the time prepareQuit returns.
  EXPECT_TRUE(shown.page.isNull() || shown.page->closed());
  EXPECT_TRUE(session->isClosed());
}

TEST_F(PreviewPageTest, KeysAndAnEnlargedChannelKeepEveryPlayerGoing) {
  auto session = PlainPreviewSession::open(plainFolder);
  Shown shown(nullptr, session.get(), plainFolder);
  EncryptedPreviewPage& page = *shown.page;
  ASSERT_TRUE(shown.ready());
  ASSERT_TRUE(spinUntil([&] { return page.playing() && page.position() > 0.1; }, 5s));
  const auto press = [&](int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent event(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(&page, &event);
  };

  // "2" enlarges the second camera from the left (CAM1, key 2); the hidden
  // channels still play in step.
  press(Qt::Key_2);
  EXPECT_EQ(page.focusedChannel(), 2);
  EXPECT_FALSE(page.tile(0)->isVisible());
  // The drift is measured after another 0.8 s of play, so it shows hidden channels being kept in
  // step and not how they stood when they were hidden.
  const double at = page.player(0)->position();
  ASSERT_TRUE(spinUntil([&] { return page.player(0)->position() > at + 0.8; }, 3s));
  for (int key = 1; key < 4; ++key) EXPECT_LE(shown.drift(key), 0.35) << "channel " << key;
  press(Qt::Key_Escape);
  EXPECT_FALSE(page.focusedChannel().has_value());
  EXPECT_TRUE(page.tile(0)->isVisible());

  // One step up reaches 1.5, and two steps down from there reach 0.5.
  press(Qt::Key_BracketRight);
  EXPECT_DOUBLE_EQ(page.rate(), 1.5);
  press(Qt::Key_BracketLeft);
  press(Qt::Key_BracketLeft);
  EXPECT_DOUBLE_EQ(page.rate(), 0.5);
  press(Qt::Key_Space);
  // The page's own flag changes at once; the player follows later, which is why its pause is
  // waited for.
  EXPECT_FALSE(page.playing());
  ASSERT_TRUE(spinUntil([&] { return page.player(0)->paused(); }, 2s));

  // Seek 5 s back lands on the start; one frame forward moves 1/30 s.
  press(Qt::Key_Left);
  ASSERT_TRUE(spinUntil([&] { return !page.seeking(); }, 5s));
  EXPECT_DOUBLE_EQ(page.position(), 0.0);
  press(Qt::Key_Right, Qt::ShiftModifier);
  ASSERT_TRUE(spinUntil([&] { return !page.seeking() && page.position() > 0; }, 5s));
  // One frame is 0.0333 s. The tolerance of 0.002 rules out both staying at 0 and moving two
  // frames to 0.0667.
  EXPECT_NEAR(page.position(), 1.0 / 30, 0.002);
  EXPECT_FALSE(page.playing());
  EXPECT_FALSE(page.keepsDisplayAwake());
  press(Qt::Key_Space);
  EXPECT_TRUE(page.playing());
  EXPECT_TRUE(page.keepsDisplayAwake());
}

TEST_F(PreviewPageTest, PartsOfUnequalLengthAndAVanishingFolderNeverHang) {
  // Camera 0 (key 3) is cut to one second of its four: the leader plays on to its end.
  QTemporaryDir dir;
  const QString folder = makePlainSession(dir.path(), kQuad + QStringList{"--parts", "1"});
  const QString longer = QDir(folder).filePath("ch3_video_part1.mp4");
  // ffmpeg cannot write to the file it reads from, so the cut goes to a second name. QFile::rename
  // does not overwrite, so the original has to be removed before the swap.
  const QString shorter = QDir(folder).filePath("short.mp4.tmp");
  runProcessOrFail("ffmpeg",
                   {"-v", "error", "-i", longer, "-t", "1", "-c", "copy", "-f", "mp4", "-y", shorter});
  QFile::remove(longer);
  QFile::rename(shorter, longer);
  {
    auto session = PlainPreviewSession::open(folder);
    Shown shown(nullptr, session.get(), folder);
    ASSERT_TRUE(shown.ready());
    // A stop past 3.5 s shows that the leader's length decides; the cut channel ran out at 1 s.
    ASSERT_TRUE(spinUntil([&] { return !shown.page->playing() && shown.page->position() > 3.5; }, 15s));
    EXPECT_FALSE(shown.page->error().has_value());
  }

  // An encrypted folder that disappears while it plays: a message or a normal
  // end, and the page can always be left.
  QTemporaryDir encryptedDir;
  const EncryptedSession made =
      makeEncryptedSession(encryptedDir.path(), kQuad + QStringList{"--parts", "1"});
  auto session = openEncrypted(made);
  Shown shown(nullptr, session.get(), made.folder);
  ASSERT_TRUE(shown.ready());
  ASSERT_TRUE(QDir(made.folder).removeRecursively());
  EXPECT_TRUE(spinUntil([&] { return !shown.page->playing(); }, 15s));
  // Which of the two happens depends on how much was already read, so the message is optional, but
  // one that appears must name its channel.
  if (shown.page->error()) {
    EXPECT_TRUE(shown.page->error()->startsWith("通道 ")) << shown.page->error()->toStdString();
  }
  shown.page->_leave();
  EXPECT_TRUE(spinUntil([&] { return shown.page.isNull(); }, 10s));
  EXPECT_TRUE(session->isClosed());
}

TEST_F(PreviewPageTest, DecoderWatchdogIgnoresAMovingChannelAndRetriesAStuckOneInSoftware) {
  QTemporaryDir dir;
  // Thirty seconds, so the segment does not reach its end during the waits below and pass for a
  // stuck or stopped channel.
  const QString folder =
      makePlainSession(dir.path(), kQuad + QStringList{"--parts", "1", "--duration-s", "30"});
  auto session = PlainPreviewSession::open(folder);
  Shown shown(nullptr, session.get(), folder);
  EncryptedPreviewPage& page = *shown.page;
  ASSERT_TRUE(shown.ready());
  ASSERT_TRUE(spinUntil([&] { return page.playing() && page.position() > 0.1; }, 5s));

  // A complaint from a channel that keeps advancing shows nothing.
  Q_EMIT page.player(1)->errorText("vd: glitch");
  // There is no event to wait for when nothing should happen, so a fixed time is let pass. The
  // unchanged decoder setting then shows that no retry was made either.
  spin(3500ms);
  EXPECT_FALSE(page.error().has_value());
  EXPECT_EQ(page.player(1)->property("hwdec"), MpvPlayer::hardwareDecoding());

  // The leader stops advancing: one retry in software, then the page fails with
  // the cleaned text (no stream address, one line).
  MpvPlayer* leader = page.player(0);
  // Pausing the player behind the page's back leaves the page believing it plays while the
  // position stands still, which is what a stuck decoder looks like.
  leader->pause();
  ASSERT_TRUE(spinUntil([&] { return leader->paused(); }, 2s));
  Q_EMIT leader->errorText("Failed reading http://127.0.0.1:4711/abc?token=1\r\nat block 3");
  // The retry plays the leader again in software; it stays stuck.
  ASSERT_TRUE(spinUntil([&] { return !leader->paused(); }, 8s));
  EXPECT_EQ(leader->property("hwdec"), "no");
  // Stopped a second time, so the software retry gets stuck as well and the page has to give up.
  leader->pause();
  ASSERT_TRUE(spinUntil([&] { return page.error().has_value(); }, 15s));
  // The leader is key 0, so the message says channel 3. The text is the complaint sent before the
  // retry, with the address replaced and the line break turned into a space.
  EXPECT_EQ(*page.error(), "通道 3 无法播放: Failed reading [local stream] at block 3");
  EXPECT_FALSE(page.playing());
}
