/*
 * Checks how the video files of a folder become preview segments, and what a plain session allows
 * before and after close. The folder cases write tiny files, open the folder and compare one line
 * of text: the segments as describe renders them, or the error message that openError catches. The
 * files hold a single byte, so names and locations decide the outcome. The session test runs
 * prepare and url first and close last, because both must be refused afterwards.
 */
#include "core/capture/session_folder.h"
#include "preview/plain_preview.h"
#include "support/run_task.h"
#include "util/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <unistd.h>

#include <stdexcept>

using namespace Qt::StringLiterals;
using namespace vantrell;
using vantrell::test::SessionFolder;

namespace {

// Segments as "part:channel=name ..." with file names relative to the folder.
QString describe(const PlainPreviewSession& session, const QString& folder) {
  // Segments are listed in the session's own order and not sorted here, so comparing the text also
  // checks that order. Relative names keep the temporary location out of the expected text.
  QStringList parts;
  for (const PreviewSegment& segment : session.segments()) {
    QStringList channels;
    for (auto it = segment.channels.cbegin(); it != segment.channels.cend(); ++it)
      channels.append(u"%1=%2"_s.arg(it.key()).arg(QDir(folder).relativeFilePath(it.value())));
    parts.append(u"%1:%2"_s.arg(segment.part).arg(channels.join(u',')));
  }
  return parts.join(u' ');
}

// Other error types pass through and fail the test. "(opened)" differs from both expected
// messages, so a folder that opens by mistake shows up in the comparison.
QString openError(const QString& folder) {
  try {
    PlainPreviewSession::open(folder);
  } catch (const FormatError& error) {
    return error.message();
  }
  return u"(opened)"_s;
}

}  // namespace

// The cases fix the naming rules: ch0 to ch3 give the channel, left and right cameras give
// channels 0 and 1, and a name without a part number belongs to part 1. Letter case does not
// matter, and a prefix counts if an underscore separates it, so "rig_ch2_video_part3.mp4" is
// channel 2 of part 3 while "xch0_video.mp4" is an ordinary video.
TEST(PlainPreview, FoldersBecomeSegments) {
  struct Case {
    const char* name;
    QStringList files;
    QString segments;  // or the error text
  };
  // "ch0_video.mp4" has no part number and so meets "ch0_video_part1.mkv" on part 1, channel 0. A
  // left camera of part 1 takes the same place. Such a clash refuses the whole folder.
  const QString duplicate = u"同一分段存在重复通道"_s;
  const QString none = u"目录中没有可预览的视频"_s;
  // Videos that fit no naming rule get a segment each, on channel 0, numbered after the highest
  // part: part 2 is followed by 3, part 0 by 1, and without any parts they start at 1. Their order
  // is case-sensitive, so "C.avi" comes before "a.MKV".
  const QList<Case> cases = {
      {"two channels of part 1",
       {u"ch0_video.mp4"_s, u"ch1_video.mp4"_s},
       u"1:0=ch0_video.mp4,1=ch1_video.mp4"_s},
      {"a second part",
       {u"ch0_video.mp4"_s, u"ch1_video.mp4"_s, u"ch0_video_part2.MP4"_s},
       u"1:0=ch0_video.mp4,1=ch1_video.mp4 2:0=ch0_video_part2.MP4"_s},
      {"other videos follow the highest part",
       {u"ch0_video.mp4"_s, u"ch1_video.mp4"_s, u"ch0_video_part2.MP4"_s, u"walk.mov"_s},
       u"1:0=ch0_video.mp4,1=ch1_video.mp4 2:0=ch0_video_part2.MP4 3:0=walk.mov"_s},
      {"other videos alone, in path order",
       {u"b.webm"_s, u"a.MKV"_s, u"C.avi"_s},
       u"1:0=C.avi 2:0=a.MKV 3:0=b.webm"_s},
      {"prefixed channel names and parts out of order",
       {u"rig_CH3_Video_part10.m4v"_s, u"rig_ch2_video_part3.mp4"_s},
       u"3:2=rig_ch2_video_part3.mp4 10:3=rig_CH3_Video_part10.m4v"_s},
      {"part 0", {u"ch0_video_part0.mp4"_s, u"x.mp4"_s}, u"0:0=ch0_video_part0.mp4 1:0=x.mp4"_s},
      {"channel 4 and a glued prefix are other videos",
       {u"ch4_video.mp4"_s, u"xch0_video.mp4"_s},
       u"1:0=ch4_video.mp4 2:0=xch0_video.mp4"_s},
      {"non-video files ignored",
       {u"ch0_video.mp4"_s, u"ch1_video.enc"_s, u"ch1_video_pts.csv"_s, u"a.mp4.txt"_s},
       u"1:0=ch0_video.mp4"_s},
      {"stereo parts pair left and right",
       {u"camera_right_part2.mp4"_s, u"camera_left_part1.mp4"_s, u"camera_right_part1.mp4"_s,
        u"camera_left_part2.mp4"_s},
       u"1:0=camera_left_part1.mp4,1=camera_right_part1.mp4 2:0=camera_left_part2.mp4,1=camera_right_part2.mp4"_s},
      {"stereo names without part, prefixed and in any case",
       {u"left.mp4"_s, u"right.MOV"_s, u"rig_Camera_RIGHT_part3.mkv"_s},
       u"1:0=left.mp4,1=right.MOV 3:1=rig_Camera_RIGHT_part3.mkv"_s},
      {"left without right",
       {u"camera_left_part1.mp4"_s, u"camera_left_part2.mp4"_s},
       u"1:0=camera_left_part1.mp4 2:0=camera_left_part2.mp4"_s},
      {"other videos follow the stereo parts",
       {u"camera_left_part1.mp4"_s, u"camera_right_part1.mp4"_s, u"walk.mov"_s, u"turn_left.mp4"_s,
        u"xcamera_left_part2.mp4"_s, u"camera_left_part1_proxy.mp4"_s},
       u"1:0=camera_left_part1.mp4,1=camera_right_part1.mp4 2:0=camera_left_part1_proxy.mp4 "
       u"3:0=turn_left.mp4 4:0=walk.mov 5:0=xcamera_left_part2.mp4"_s},
      {"channel and stereo names share a part",
       {u"ch2_video_part1.mp4"_s, u"camera_right_part1.mp4"_s},
       u"1:1=camera_right_part1.mp4,2=ch2_video_part1.mp4"_s},
      {"same part and channel", {u"ch0_video.mp4"_s, u"ch0_video_part1.mkv"_s}, duplicate},
      {"a channel name and a left camera on one part",
       {u"ch0_video.mp4"_s, u"camera_left_part1.mp4"_s},
       duplicate},
      {"only a text file", {u"notes.txt"_s}, none},
      {"videos only in a subfolder", {u"sub/ch0_video.mp4"_s}, none},
      {"empty folder", {}, none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder per case keeps the files of one case out of the next.
    SessionFolder folder;
    for (const QString& file : c.files) folder.write(file, "v");
    // The expected text also selects the check: one of the two error messages means that open must
    // fail, and anything else is a segment list from a folder that must open.
    if (c.segments == duplicate || c.segments == none) {
      EXPECT_EQ(openError(folder.path()), c.segments);
    } else {
      const auto session = PlainPreviewSession::open(folder.path());
      EXPECT_EQ(describe(*session, folder.path()), c.segments);
    }
  }
}

TEST(PlainPreview, ReferencesAreAbsolutePathsAndLinksAreFollowed) {
  SessionFolder outside(u"outside"_s);
  const QString target = outside.write(u"take.mp4"_s, "v");
  SessionFolder folder;
  // The link is called "ch1_video.mp4" and its target "take.mp4". Channel 1 below thus shows that
  // the link's name decides, as the target's name would have given channel 0. The reference is
  // likewise the link's path and not the target's.
  ASSERT_EQ(::symlink(QFile::encodeName(target).constData(),
                      QFile::encodeName(folder.file(u"ch1_video.mp4"_s)).constData()),
            0);
  const QString previous = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(QFileInfo(folder.path()).path()));
  const auto session = PlainPreviewSession::open(u"session"_s);  // relative to the current folder
  // The current folder belongs to the whole process, so it is put back before an assertion below
  // can end the test. The references must already be absolute by then.
  QDir::setCurrent(previous);
  ASSERT_EQ(session->segments().size(), 1);
  EXPECT_EQ(session->segments()[0].channels.value(1), folder.file(u"ch1_video.mp4"_s));
}

TEST(PlainPreview, MissingFolderHasNoVideos) {
  SessionFolder folder;
  EXPECT_EQ(openError(folder.sibling(u"missing"_s)), u"目录中没有可预览的视频"_s);
  // write returns the path of the file, so open gets a file in place of a folder here. It must
  // answer as for a missing or empty folder.
  EXPECT_EQ(openError(folder.write(u"ch0_video.mp4"_s, "v")), u"目录中没有可预览的视频"_s);
}

TEST(PlainPreview, PrepareUrlAndClose) {
  SessionFolder folder;
  const QString video = folder.write(u"ch0_video.mp4"_s, "v");
  folder.write(u"ch0_video_part2.mp4"_s, "v");
  const auto session = PlainPreviewSession::open(folder.path());
  ASSERT_EQ(session->segments().size(), 2);

  EXPECT_NO_THROW(test::runTask(session->prepare(0)));
  EXPECT_NO_THROW(test::runTask(session->prepare(1)));
  // Two segments make 0 and 1 valid, so these are the nearest indexes outside on either side.
  for (int index : {-1, 2}) {
    SCOPED_TRACE(index);
    EXPECT_THROW(
        {
          try {
            test::runTask(session->prepare(index));
          } catch (const std::out_of_range& error) {
            EXPECT_STREQ(error.what(), "Index out of range");
            // The inner catch checks the text, and the rethrow lets EXPECT_THROW see the type.
            // Without it the block would end normally and the expectation would fail.
            throw;
          }
        },
        std::out_of_range);
  }

  EXPECT_EQ(session->url(video), QUrl::fromLocalFile(video));
  EXPECT_EQ(session->url(video).scheme(), u"file"_s);
  EXPECT_TRUE(session->requestHeaders().isEmpty());
  // A reference must match as a whole: a full path that is not in the session, the bare name of a
  // video that is, and a null string are all refused.
  for (const QString& unknown : {folder.file(u"other.mp4"_s), u"ch0_video.mp4"_s, QString()}) {
    try {
      session->url(unknown);
      ADD_FAILURE() << "no error for " << unknown.toStdString();
    } catch (const std::invalid_argument& error) {
      EXPECT_STREQ(error.what(), "Unknown video");
    }
  }

  EXPECT_FALSE(session->isClosed());
  test::runTask(session->close());
  test::runTask(session->close());  // closing again is harmless
  EXPECT_TRUE(session->isClosed());
  // Index 0 was accepted before the close, so the refusal comes from the closed state and not from
  // the index.
  EXPECT_THROW(test::runTask(session->prepare(0)), PreviewStateError);
  try {
    // Unlike the encrypted session, which still forms addresses after its close, a plain one
    // refuses even a reference it knew.
    session->url(video);
    ADD_FAILURE() << "url after close";
  } catch (const PreviewStateError& error) {
    EXPECT_STREQ(error.what(), "Preview closed");
  }
}

// None of these files is created, so the answer rests on the path text. The extension must stand
// at the very end, in any letter case, and ".mp4" alone is enough. The name with a trailing line
// break is there because "$" in a regular expression also matches just before a final newline.
TEST(PlainPreview, VideoPattern) {
  struct Case {
    QString path;
    bool video;
  };
  const QList<Case> cases = {
      {u"/a/b.mp4"_s, true}, {u"B.MOV"_s, true}, {u"c.mkv"_s, true},  {u"d.Avi"_s, true},
      {u"e.webm"_s, true},   {u"f.m4v"_s, true}, {u".mp4"_s, true},   {u"g.mp4.txt"_s, false},
      {u"h.mp4\n"_s, false}, {u"mp4"_s, false},  {u"i.mp3"_s, false}, {u"j.enc"_s, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PlainPreviewSession::isVideo(c.path), c.video) << c.path.toStdString();
}
