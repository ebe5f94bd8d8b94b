/*
 * Pins down how a capture file's name decides its role, how role and name together decide the MIME
 * type, and how a channel number is read back out of a role. The first test runs a table of names
 * and hands each role it gets to the MIME lookup. The other two pass in handwritten roles, so they
 * also reach roles that no table row yields.
 */
#include "capture/roles.h"

#include <gtest/gtest.h>

#include <optional>

using namespace Qt::StringLiterals;
using namespace vantrell;

namespace {

// A row with a null role expects no role at all, and its MIME type is then not looked at.
struct NameCase {
  const char16_t* name;
  const char16_t* role;  // nullptr: not a capture file
  const char16_t* mime;  // for the role, when there is one
};

constexpr const char16_t* kMp4 = u"video/mp4";
constexpr const char16_t* kCsv = u"text/csv";
constexpr const char16_t* kBin = u"application/octet-stream";
constexpr const char16_t* kJson = u"application/json";
constexpr const char16_t* kYaml = u"application/yaml";

// Rows that fit more than one rule fix which rule wins: imu_part3.json is imu, but
// imu_calibration.json is calibration.
const NameCase kNames[] = {
    // Exact names.
    {u"batch.key", u"encryption_key", kBin},
    {u"BATCH.KEY", u"encryption_key", kBin},
    {u"left.mp4", u"video_left", kMp4},
    {u"right.mp4", u"video_right", kMp4},
    {u"camera.mp4", u"video_main", kMp4},
    {u"video.mp4", u"video_main", kMp4},
    {u"imu.txt", u"imu", kBin},
    {u"audio.m4a", u"audio", u"audio/wav"},
    {u"mic.wav", u"audio", u"audio/wav"},
    {u"meta.json", u"meta", kJson},
    {u"calibration.json", u"calibration", kJson},
    {u"lidar.bag", u"lidar", kBin},
    // Names are matched lower-cased.
    {u"Camera_Left.MP4", u"video_left", kMp4},
    {u"Task_Overview.JSON", u"meta", kJson},
    // Channel tables and videos come before every suffix rule ("_video.mp4", "_video_pts.csv").
    {u"ch0_video.mp4", u"video_ch0", kMp4},
    {u"ch0_video_pts.csv", u"video_ch0_pts", kCsv},
    {u"ch2_video_part3.mp4", u"video_ch2", kMp4},
    {u"ch2_video_part3.enc", u"video_ch2", kBin},
    {u"CH3_VIDEO_PART1.ENC", u"video_ch3", kBin},
    {u"ch2_video_pts.csv", u"video_ch2_pts", kCsv},
    {u"ch2_video_part3_pts.csv", u"video_ch2_pts", kCsv},
    {u"ch7_video.mp4", u"video_ch7", kMp4},
    {u"ch01_video.mp4", u"video_ch01", kMp4},  // digits copied as written
    {u"ch01_video_pts.csv", u"video_ch01_pts", kCsv},
    {u"rig_ch1_video.mp4", u"video_ch1", kMp4},
    {u"ch1_video.mov", nullptr, nullptr},
    // Timestamp tables before their videos; camera_left/right before the general camera rule.
    {u"camera_left_pts.csv", u"video_left_pts", kCsv},
    {u"camera_left_part2_pts.csv", u"video_left_pts", kCsv},
    {u"camera_right_part2_pts.csv", u"video_right_pts", kCsv},
    {u"camera_left_part2.mp4", u"video_left", kMp4},
    {u"camera_right_part10.mp4", u"video_right", kMp4},
    {u"session_camera.mp4", u"video_main", kMp4},
    {u"session_camera_part3.mp4", u"video_main", kMp4},
    {u"video_pts.csv", u"video_main_pts", kCsv},
    {u"session_camera_part1_pts.csv", u"video_main_pts", kCsv},
    {u"mycamera.mp4", nullptr, nullptr},  // "camera" must start the name or follow "_"
    {u"audio_pts.csv", u"audio_pts", kCsv},
    {u"mic_part2_pts.csv", u"audio_pts", kCsv},
    {u"imu_pts.csv", u"imu_pts", kCsv},
    {u"imu_part3.json", u"imu", kBin},
    {u"mic_part2.wav", u"audio", u"audio/wav"},
    {u"audio.mp3", nullptr, nullptr},
    {u"calibration_camera.yaml", u"calibration_camera", kYaml},
    {u"calibration_imu.yml", u"calibration_imu", kYaml},
    {u"left_calibration.json", u"calibration", kJson},
    {u"imu_calibration.json", u"calibration", kJson},
    {u"xyz_task_overview.txt", u"meta", u"text/plain"},
    {u"task_overview.txt", u"meta", u"text/plain"},
    {u"mytask_overview.txt", nullptr, nullptr},
    {u"meta_2024.json", u"meta", kJson},
    {u"session_meta.json", u"meta", kJson},
    {u"metadata.json", nullptr, nullptr},
    {u"lidar_part2.bag", u"lidar", kBin},
    // Not capture files.
    {u"notes.pdf", nullptr, nullptr},
    {u".DS_Store", nullptr, nullptr},
    {u"camera.mp4.bak", nullptr, nullptr},
    {u"camera.mp4\n", nullptr, nullptr},  // the extension must end the name
    {u"", nullptr, nullptr},
};

}  // namespace

TEST(Roles, FileNamesGetTheirRoleAndMime) {
  for (const NameCase& c : kNames) {
    const QString name = QString::fromUtf16(c.name);
    SCOPED_TRACE(name.toStdString());
    const std::optional<QString> role = roleForFilename(name);
    // No role means an empty optional; an optional holding an empty string would fail here.
    if (!c.role) {
      EXPECT_EQ(role, std::nullopt);
      continue;
    }
    // Guards the dereferences below. As a fatal check it ends the whole test, so rows after a
    // missing role are not tried.
    ASSERT_TRUE(role.has_value());
    EXPECT_EQ(*role, QString::fromUtf16(c.role));
    // The name matters as well as the role: ch2_video_part3.mp4 and ch2_video_part3.enc both give
    // video_ch2, yet the first is video/mp4 and the second application/octet-stream.
    EXPECT_EQ(mimeForRole(*role, name), QString::fromUtf16(c.mime));
  }
}

TEST(Roles, MimeOfRolesOutsideTheBuiltInNames) {
  struct Case {
    QString role, name, mime;
  };
  // The rows show what outranks what. A .enc ending or the name batch.key gives
  // application/octet-stream even for a video role, while thermal.bin with video_thermal is still
  // video/mp4. For meta, a .txt ending selects text/plain in either case, and notes.md falls to
  // application/json.
  const Case cases[] = {
      {u"video_ch12"_s, u"front.mp4"_s, u"video/mp4"_s},
      {u"video_ch12_pts"_s, u"front.csv"_s, u"text/csv"_s},
      {u"video_thermal"_s, u"thermal.bin"_s, u"video/mp4"_s},  // template role shaped like a video
      {u"thermal"_s, u"thermal.bin"_s, u"application/octet-stream"_s},
      {u"attachment"_s, u"notes.pdf"_s, u"application/octet-stream"_s},
      {u"meta"_s, u"NOTES.TXT"_s, u"text/plain"_s},
      {u"meta"_s, u"notes.md"_s, u"application/json"_s},
      {u"video_ch0"_s, u"front.ENC"_s, u"application/octet-stream"_s},
      {u"video_main"_s, u"batch.key"_s, u"application/octet-stream"_s},
      {u"audio"_s, u"voice.flac"_s, u"audio/wav"_s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE((c.role + u' ' + c.name).toStdString());
    EXPECT_EQ(mimeForRole(c.role, c.name), c.mime);
  }
}

// The whole role has to fit: text before video_ch, text after the digits or missing digits all
// give no index.
TEST(Roles, ChannelIndexOnlyForChannelVideoRoles) {
  EXPECT_EQ(channelIndex(u"video_ch0"_s), 0);
  EXPECT_EQ(channelIndex(u"video_ch7"_s), 7);
  // A leading zero does not change the index, although the role itself keeps it as written.
  EXPECT_EQ(channelIndex(u"video_ch01"_s), 1);
  EXPECT_EQ(channelIndex(u"video_ch2_pts"_s), std::nullopt);
  EXPECT_EQ(channelIndex(u"video_ch"_s), std::nullopt);
  EXPECT_EQ(channelIndex(u"video_left"_s), std::nullopt);
  EXPECT_EQ(channelIndex(u"old_video_ch1"_s), std::nullopt);
  // The digits are well formed but too large for an int; the answer must be no index, not a
  // wrapped or clipped number.
  EXPECT_EQ(channelIndex(u"video_ch99999999999999999999"_s), std::nullopt);
}
