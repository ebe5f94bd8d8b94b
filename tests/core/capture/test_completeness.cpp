/*
 * Checks which required roles a folder scan reports as missing. scanOf builds scans from bare file
 * names, so no files are needed on disk; the tests then cover the kit inferred from the roles
 * found, a kit or explicit list given by the caller, and the role lists behind them.
 */
#include "capture/completeness.h"
#include "capture/scan.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace vantrell;

namespace {

FolderScan scanOf(const QStringList& names) {
  FolderScan scan;
  for (const QString& name : names) {
    LocalAsset asset;
    asset.filename = name;
    // A name without a known role becomes an attachment, which fills no required role.
    asset.role = roleForFilename(name).value_or(u"attachment"_s);
    scan.assets.append(asset);
  }
  return scan;
}

}  // namespace

// With no arguments, missingFor settles the kit from the scan itself. One channel video is enough
// for quad: ch0_video.mp4 beside video.mp4 still leaves channels 1 to 3 missing. Encrypted videos
// fill their channel roles but add encryption_key to the requirements, whatever the case of the
// extension.
TEST(Completeness, KitInferredFromTheRolesFound) {
  struct Case {
    const char* what;
    QStringList files;
    QStringList missing;
  };
  const Case cases[] = {
      {"stereo without meta",
       {u"camera_left.mp4"_s, u"camera_right.mp4"_s, u"imu.csv"_s, u"audio.wav"_s},
       {u"meta"_s}},
      {"channel videos make it quad even beside a main video",
       {u"ch0_video.mp4"_s, u"video.mp4"_s, u"imu.csv"_s, u"meta.json"_s},
       {u"video_ch1"_s, u"video_ch2"_s, u"video_ch3"_s, u"audio"_s, u"calibration"_s}},
      {"channel timestamp tables alone do not make it quad",
       {u"ch0_video_pts.csv"_s, u"ch1_video_pts.csv"_s},
       {u"video_left"_s, u"video_right"_s, u"imu"_s, u"audio"_s, u"meta"_s}},
      {"complete quad",
       {u"ch0_video.mp4"_s, u"ch1_video.mp4"_s, u"ch2_video_part1.mp4"_s, u"ch3_video.mp4"_s, u"imu.csv"_s,
        u"audio.wav"_s, u"calibration.json"_s, u"meta.json"_s},
       {}},
      {"encrypted blocks need the key",
       {u"ch0_video.ENC"_s, u"ch1_video.enc"_s, u"ch2_video.enc"_s, u"ch3_video.enc"_s, u"imu.csv"_s,
        u"audio.wav"_s, u"calibration.json"_s, u"meta.json"_s},
       {u"encryption_key"_s}},
      {"the key present",
       {u"ch0_video.ENC"_s, u"ch1_video.enc"_s, u"ch2_video.enc"_s, u"ch3_video.enc"_s, u"imu.csv"_s,
        u"audio.wav"_s, u"calibration.json"_s, u"meta.json"_s, u"batch.key"_s},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(scanOf(c.files).missingFor(), c.missing);
  }
}

TEST(Completeness, KitAndExplicitListOverrideInference) {
  const FolderScan stereo =
      scanOf({u"camera_left.mp4"_s, u"camera_right.mp4"_s, u"imu.csv"_s, u"audio.wav"_s});
  EXPECT_EQ(stereo.missingFor(std::nullopt, u"quad"_s),
            (QStringList{u"video_ch0"_s, u"video_ch1"_s, u"video_ch2"_s, u"video_ch3"_s, u"calibration"_s,
                         u"meta"_s}));
  // The unknown kit "mono" gives the stereo result: both cameras, imu and audio are present, which
  // leaves meta.
  EXPECT_EQ(stereo.missingFor(std::nullopt, u"mono"_s), QStringList{u"meta"_s});

  const FolderScan quad = scanOf({u"ch0_video.mp4"_s, u"imu.csv"_s});
  EXPECT_EQ(quad.missingFor(std::nullopt, u"stereo"_s),
            (QStringList{u"video_left"_s, u"video_right"_s, u"audio"_s, u"meta"_s}));
  // An explicit list wins over any kit and keeps its order; an empty list is a list.
  EXPECT_EQ(quad.missingFor(QStringList{u"meta"_s, u"imu"_s, u"lidar"_s}, u"quad"_s),
            (QStringList{u"meta"_s, u"lidar"_s}));
  EXPECT_EQ(quad.missingFor(QStringList{}), QStringList{});
  // The key is required by the encrypted file itself, so even an empty list does not waive it.
  EXPECT_EQ(scanOf({u"ch0_video.enc"_s}).missingFor(QStringList{}), QStringList{u"encryption_key"_s});
}

TEST(Completeness, RolesForKit) {
  EXPECT_EQ(rolesForKit(u"quad"_s, {}), quadKitRoles());
  EXPECT_EQ(rolesForKit(u"stereo"_s, {u"video_ch0"_s}), stereoKitRoles());
  // Without a kit, a channel video decides for quad, even with a number outside 0 to 3.
  EXPECT_EQ(rolesForKit(std::nullopt, {u"video_ch9"_s}), quadKitRoles());
  // Kit names are case-sensitive, so "Quad" is not taken as quad, and a proxy role does not count
  // as a channel video.
  EXPECT_EQ(rolesForKit(u"Quad"_s, {u"video_ch0_proxy"_s, u""_s}), stereoKitRoles());
  // Poster and timestamp roles do not count as channel videos either.
  EXPECT_EQ(requiredRolesFor({u"video_ch2_poster"_s, u"video_ch1_pts"_s, u"video_left"_s}), stereoKitRoles());
}
