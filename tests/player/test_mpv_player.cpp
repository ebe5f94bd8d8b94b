/*
 * Runs the real player against clips generated on the spot and checks it through its public state
 * and the frames its view draws. Playback state changes while events run, so the tests poll with
 * deadlines instead of reading a value once. Failed opens surface as PlayerError thrown through
 * runTask, and the last test reads what such failures print to stderr.
 */
#include "player/mpv_player.h"
#include "player/mpv_video_view.h"
#include "player/player_test_support.h"
#include "support/run_task.h"

#include <gtest/gtest.h>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

using namespace vantrell;
using namespace vantrell::gui;
using namespace vantrell::test;

namespace {

// A short test pattern clip in H.264.
QString makeClip(const QTemporaryDir& dir, double seconds = 2.0) {
  const QString path = dir.filePath("clip.mp4");
  QProcess ffmpeg;
  // At 25 frames a second the default 2.0 s gives 50 frames of 320x240, the size and duration the
  // playback test checks later.
  ffmpeg.start("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-t",
                          QString::number(seconds), "-c:v", "libx264", "-pix_fmt", "yuv420p", path});
  ffmpeg.waitForFinished(30000);
  return path;
}

// Samples every seventh pixel, so a 320x240 frame costs at most 46 x 35 = 1610 reads. An empty
// image skips both loops and counts as black.
bool hasColour(const QImage& image) {
  for (int y = 0; y < image.height(); y += 7)
    for (int x = 0; x < image.width(); x += 7)
      if (qGray(image.pixel(x, y)) > 40) return true;
  return false;
}

}  // namespace

TEST(MpvPlayer, ShowsFramesPlaysSeeksAndDisposesCleanly) {
  QTemporaryDir dir;
  const QString clip = makeClip(dir);
  ASSERT_TRUE(QFile::exists(clip));

  MpvPlayer player(PlayerConfig{.protocolWhitelist = {"file"}});
  player.setProperty("cache-on-disk", "no");
  EXPECT_EQ(player.property("cache-on-disk"), "no");
  player.setVolume(0);
  MpvVideoView view(&player);
  view.resize(320, 240);
  view.show();
  ASSERT_TRUE(runEventsUntil([&] { return view.hasRenderer(); }, QDeadlineTimer(5000)));

  runTask(player.open(clip));
  // An unknown width counts as 0, so the wait goes on until the player reports a real one.
  ASSERT_TRUE(runEventsUntil([&] { return player.videoWidth().value_or(0) > 0; }, QDeadlineTimer(10000)));
  EXPECT_EQ(player.videoWidth(), 320);
  EXPECT_EQ(player.videoHeight(), 240);
  ASSERT_TRUE(runEventsUntil([&] { return view.framesDrawn() > 0; }, QDeadlineTimer(10000)));
  // The first frames drawn may still be the black clear colour.
  EXPECT_TRUE(runEventsUntil([&] { return hasColour(view.grabFrame()); }, QDeadlineTimer(10000)));
  EXPECT_TRUE(player.paused());  // opening does not start playback

  player.play();
  ASSERT_TRUE(runEventsUntil([&] { return player.position() > 0.5; }, QDeadlineTimer(10000)));
  runTask(player.seek(0.2));
  // Playback is still running after the seek, so the bound leaves 0.4 s beyond the target of 0.2.
  EXPECT_LT(player.position(), 0.6);
  ASSERT_TRUE(runEventsUntil([&] { return player.completed(); }, QDeadlineTimer(10000)));
  EXPECT_NEAR(player.duration(), 2.0, 0.1);

  // The view is still alive here and no events run before the next check, so dispose itself must
  // take the renderer from it.
  player.dispose();
  EXPECT_FALSE(view.hasRenderer());
  EXPECT_TRUE(player.isDisposed());
  player.dispose();  // twice is harmless
}

TEST(MpvPlayer, AMissingOrForbiddenSourceFailsTheOpen) {
  MpvPlayer player(PlayerConfig{.protocolWhitelist = {"http", "tcp"}});
  // file:// is not on the whitelist of a loopback-stream player.
  QTemporaryDir dir;
  const QString clip = makeClip(dir, 0.5);
  EXPECT_THROW(runTask(player.open(clip)), PlayerError);
  // http is on the whitelist, so this open gets past the protocol check and has to fail on the
  // connection.
  EXPECT_THROW(runTask(player.open("http://127.0.0.1:1/none")), PlayerError);
}

TEST(MpvPlayer, ErrorLinesAreFilteredByModule) {
  EXPECT_TRUE(isPlayerErrorLine("vd", "Could not open codec."));
  EXPECT_TRUE(isPlayerErrorLine("stream", "Failed to open http://..."));
  // Lines from the ffmpeg module are judged by their text too: the tcp line counts, the h264 line
  // below does not.
  EXPECT_TRUE(isPlayerErrorLine("ffmpeg", "tcp: Connection refused"));
  EXPECT_FALSE(isPlayerErrorLine("ffmpeg", "h264: something"));
  EXPECT_FALSE(isPlayerErrorLine("vo/gpu", "GL error"));
}

TEST(MpvPlayer, ErrorsReachTheLogWithoutStreamAddresses) {
  QTemporaryDir dir;
  CapturedStderr captured;
  {
    MpvPlayer player(PlayerConfig{.protocolWhitelist = {"file", "http", "tcp"}});
    EXPECT_THROW(runTask(player.open(dir.filePath("missing.mp4"))), PlayerError);
    EXPECT_THROW(runTask(player.open("http://127.0.0.1:1/secret-reference")), PlayerError);
  }
  // The player is destroyed before the capture ends, so anything it prints while shutting down is
  // checked as well.
  const QString printed = captured.finish();
  EXPECT_TRUE(printed.contains("libmpv ")) << printed.toStdString();
  EXPECT_TRUE(printed.contains("missing.mp4")) << printed.toStdString();
  EXPECT_FALSE(printed.contains("secret-reference")) << printed.toStdString();
}
