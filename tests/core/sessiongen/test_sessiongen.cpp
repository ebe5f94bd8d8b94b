// The generated folders are fixtures for scanner, upload, preview and sensor
// tests: these checks pin the file names and formats those tests rely on.
#include "support/sessiongen.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <bit>
#include <cmath>

using namespace Qt::StringLiterals;
using vantrell::test::makePlainSession;
using vantrell::test::SessionGenFailed;

namespace {

// Throws instead of returning an empty array, since two unreadable files would otherwise compare
// as equal.
QByteArray readAll(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + path.toStdString());
  return file.readAll();
}

// Hidden and System bring dot files such as .DS_Store into the list. Subfolders are left out.
QStringList fileNames(const QString& folder) {
  return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// Skipping empty parts drops the piece after the final newline, so the size is the number of
// non-empty lines.
QStringList lines(const QString& path) {
  return QString::fromUtf8(readAll(path)).split(u'\n', Qt::SkipEmptyParts);
}

class SessionGen : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so no test sees folders made by another. The
  // directory is removed with the fixture.
  QTemporaryDir tmp;
};

TEST_F(SessionGen, DefaultFoldersUseTheRigFileNames) {
  struct Case {
    QString kit;
    QString serial;
    // The names that differ between kits; the common ones and the overview are added before
    // comparing.
    QStringList fixed;
  };
  const QStringList common{u"audio.wav"_s, u"imu.csv"_s, u"meta.json"_s};
  const QList<Case> cases{
      {u"stereo"_s,
       u"VS24A0137"_s,
       {u"calibration_camera.yaml"_s, u"calibration_imu.yaml"_s, u"camera_left_part1.mp4"_s,
        u"camera_left_part1_pts.csv"_s, u"camera_left_part2.mp4"_s, u"camera_left_part2_pts.csv"_s,
        u"camera_right_part1.mp4"_s, u"camera_right_part1_pts.csv"_s, u"camera_right_part2.mp4"_s,
        u"camera_right_part2_pts.csv"_s}},
      {u"quad"_s,
       u"VQ24B0042"_s,
       {u"calibration.json"_s, u"ch0_video_part1.mp4"_s, u"ch0_video_part1_pts.csv"_s,
        u"ch0_video_part2.mp4"_s, u"ch0_video_part2_pts.csv"_s, u"ch1_video_part1.mp4"_s,
        u"ch1_video_part1_pts.csv"_s, u"ch1_video_part2.mp4"_s, u"ch1_video_part2_pts.csv"_s,
        u"ch2_video_part1.mp4"_s, u"ch2_video_part1_pts.csv"_s, u"ch2_video_part2.mp4"_s,
        u"ch2_video_part2_pts.csv"_s, u"ch3_video_part1.mp4"_s, u"ch3_video_part1_pts.csv"_s,
        u"ch3_video_part2.mp4"_s, u"ch3_video_part2_pts.csv"_s}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kit.toStdString());
    const QString folder = makePlainSession(tmp.path(), {u"--kit"_s, c.kit});
    // Captures the start stamp, which the overview's name must repeat. A folder
    // ego_VS24A0137_20240102_030405 needs an overview named
    // aperego4_<digits>_VS24A0137_20240102_030405_task_overview.json.
    const QRegularExpression folderName(u"^ego_%1_(\\d{8}_\\d{6})$"_s.arg(c.serial));
    const auto nameMatch = folderName.match(QDir(folder).dirName());
    ASSERT_TRUE(nameMatch.hasMatch()) << folder.toStdString();

    QStringList expected = c.fixed + common;
    // The long overview name carries task id, serial and the folder's start stamp.
    QStringList overview = fileNames(folder).filter(u"_task_overview.json"_s);
    ASSERT_EQ(overview.size(), 1);
    EXPECT_TRUE(QRegularExpression(
                    u"^aperego4_\\d+_%1_%2_task_overview\\.json$"_s.arg(c.serial, nameMatch.captured(1)))
                    .match(overview[0])
                    .hasMatch())
        << overview[0].toStdString();
    // The task id is not known in advance, so the name found is added once its pattern has been
    // checked. Sorting then gives the order fileNames returns, and the comparison catches extra
    // files as well as missing ones.
    expected << overview[0];
    expected.sort();
    EXPECT_EQ(fileNames(folder), expected);
  }
}

TEST_F(SessionGen, SameSeedGivesSameBytesAndOtherSeedDiffers) {
  const QStringList options{u"--kit"_s, u"quad"_s, u"--hidden"_s, u"yes"_s, u"--count"_s, u"3"_s};
  // Each run gets its own parent folder: the same seed gives the same folder name, and a name
  // already taken is refused.
  const QString a = makePlainSession(tmp.filePath(u"a"_s), options + QStringList{u"--seed"_s, u"5"_s});
  const QString b = makePlainSession(tmp.filePath(u"b"_s), options + QStringList{u"--seed"_s, u"5"_s});
  const QString c = makePlainSession(tmp.filePath(u"c"_s), options + QStringList{u"--seed"_s, u"6"_s});
  EXPECT_EQ(QDir(a).dirName(), QDir(b).dirName());
  // The contents are compared by name, so the lists must match first; otherwise a file found only
  // in b would go unnoticed.
  ASSERT_EQ(fileNames(a), fileNames(b));
  for (const QString& name : fileNames(a))
    EXPECT_EQ(readAll(QDir(a).filePath(name)), readAll(QDir(b).filePath(name))) << name.toStdString();
  EXPECT_NE(readAll(QDir(a).filePath(u"imu.csv"_s)), readAll(QDir(c).filePath(u"imu.csv"_s)));
  // The folder name depends on the seed too, so its stamp cannot simply be the current time.
  EXPECT_NE(QDir(a).dirName(), QDir(c).dirName());
}

TEST_F(SessionGen, OptionsShapeTheFolder) {
  struct Case {
    QStringList options;
    QStringList present;
    QStringList absent;
  };
  // Omitting a video keeps its timestamp files, and omitting "_pts" keeps the video. Files made by
  // --count are numbered from 1 with five digits, so 12 ends at 00012.
  const QList<Case> cases{
      {{u"--omit"_s, u"imu,video_right,calibration_imu"_s},
       {u"camera_left_part1.mp4"_s, u"camera_right_part1_pts.csv"_s, u"calibration_camera.yaml"_s},
       {u"imu.csv"_s, u"camera_right_part1.mp4"_s, u"camera_right_part2.mp4"_s, u"calibration_imu.yaml"_s}},
      {{u"--kit"_s, u"quad"_s, u"--omit"_s, u"video_ch2_pts,calibration,audio"_s, u"--parts"_s, u"1"_s},
       {u"ch2_video_part1.mp4"_s, u"ch3_video_part1_pts.csv"_s},
       {u"ch2_video_part1_pts.csv"_s, u"calibration.json"_s, u"audio.wav"_s, u"ch0_video_part2.mp4"_s}},
      {{u"--omit"_s, u"meta"_s}, {u"imu.csv"_s}, {u"meta.json"_s}},
      {{u"--overview"_s, u"text"_s, u"--meta"_s, u"no"_s}, {u"task_overview.txt"_s}, {u"meta.json"_s}},
      {{u"--overview"_s, u"json"_s}, {u"task_overview.json"_s, u"meta.json"_s}, {}},
      {{u"--hidden"_s, u"yes"_s, u"--parts"_s, u"3"_s},
       {u".DS_Store"_s, u"._camera_left_part1.mp4"_s, u"camera_left_part3.mp4"_s},
       {}},
      {{u"--count"_s, u"12"_s},
       {u"lidar_part00001.pcd"_s, u"lidar_part00012.pcd"_s},
       {u"lidar_part00013.pcd"_s}},
      {{u"--folder-name"_s, u"run 01"_s}, {u"audio.wav"_s}, {}},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options.join(u' ').toStdString());
    // Every case writes below its own numbered folder, starting at 0.
    const QString folder = makePlainSession(tmp.filePath(QString::number(index++)), c.options);
    const QStringList names = fileNames(folder);
    for (const QString& name : c.present) EXPECT_TRUE(names.contains(name)) << name.toStdString();
    for (const QString& name : c.absent) EXPECT_FALSE(names.contains(name)) << name.toStdString();
  }
  // "7" is the eighth case, the one with --folder-name. Adding or moving cases before it means
  // changing this number.
  EXPECT_EQ(QDir(tmp.filePath(u"7"_s)).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
            QStringList{u"run 01"_s});
}

TEST_F(SessionGen, MetaAndOverviewCarrySerialAndDuration) {
  const QStringList options{u"--serial"_s, u"XY-12"_s, u"--duration-s"_s, u"12.5"_s};
  const QString withText =
      makePlainSession(tmp.filePath(u"t"_s), options + QStringList{u"--overview"_s, u"text"_s});
  const auto meta = nlohmann::json::parse(readAll(QDir(withText).filePath(u"meta.json"_s)).toStdString());
  EXPECT_EQ(meta["device"]["serial_number"], "XY-12");
  // 12.5 has an exact binary form, so comparing with == is reliable here.
  EXPECT_EQ(meta["recording"]["duration_sec"], 12.5);
  const QStringList overviewLines = lines(QDir(withText).filePath(u"task_overview.txt"_s));
  EXPECT_TRUE(overviewLines.contains(u"device_sn: XY-12"_s));
  EXPECT_TRUE(overviewLines.contains(u"duration_s: 12.5"_s));

  // Without --overview the long file name is used, and it carries the serial between underscores.
  const QString withLongName = makePlainSession(tmp.filePath(u"l"_s), options);
  const QStringList overview = fileNames(withLongName).filter(u"_XY-12_"_s);
  ASSERT_EQ(overview.size(), 1);
  const auto json = nlohmann::json::parse(readAll(QDir(withLongName).filePath(overview[0])).toStdString());
  EXPECT_EQ(json["device_sn"], "XY-12");
  EXPECT_EQ(json["duration_s"], 12.5);
}

TEST_F(SessionGen, ImuCsvHasTheSevenColumnsAndRisingTimestamps) {
  const QString folder = makePlainSession(
      tmp.path(), {u"--imu-rows"_s, u"500"_s, u"--imu-rate"_s, u"100"_s, u"--duration-s"_s, u"2"_s});
  const QStringList rows = lines(QDir(folder).filePath(u"imu.csv"_s));
  // 500 data rows and the header. At 100 Hz they span 5 s, so an explicit row count wins over the
  // duration of 2 s.
  ASSERT_EQ(rows.size(), 501);
  EXPECT_EQ(rows[0], u"timestamp,acc_x,acc_y,acc_z,gyro_x,gyro_y,gyro_z"_s);
  qint64 previous = 0;
  for (int i = 1; i < rows.size(); ++i) {
    const QStringList fields = rows[i].split(u',');
    ASSERT_EQ(fields.size(), 7) << i;
    const qint64 timestamp = fields[0].toLongLong();
    // The first data row has no predecessor. From the second on, the step must be exactly
    // 1,000,000,000 / 100 ns.
    if (i > 1) {
      EXPECT_EQ(timestamp - previous, 10'000'000) << i;  // 100 Hz in ns
    }
    previous = timestamp;
    for (int column = 1; column < 7; ++column) {
      bool ok = false;
      EXPECT_TRUE(std::isfinite(fields[column].toDouble(&ok)) && ok) << rows[i].toStdString();
    }
    EXPECT_NEAR(fields[3].toDouble(), 9.81, 0.5);  // gravity on z
  }
}

TEST_F(SessionGen, WavFollowsTheChosenEncoding) {
  struct Case {
    QString format;
    int tag;
    int bits;
  };
  // In the WAV format, tag 1 stands for integer PCM and tag 3 for IEEE float.
  const QList<Case> cases{{u"pcm8"_s, 1, 8},
                          {u"pcm16"_s, 1, 16},
                          {u"pcm24"_s, 1, 24},
                          {u"pcm32"_s, 1, 32},
                          {u"float32"_s, 3, 32}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format.toStdString());
    // 3 channels x 1001 frames: odd data sizes need the pad byte.
    const QString folder =
        makePlainSession(tmp.filePath(c.format),
                         {u"--audio-format"_s, c.format, u"--audio-rate"_s, u"1001"_s, u"--audio-channels"_s,
                          u"3"_s, u"--audio-seconds"_s, u"1"_s, u"--audio-signal"_s, u"noise"_s});
    const QByteArray wav = readAll(QDir(folder).filePath(u"audio.wav"_s));
    // The smallest plain WAV header: 12 bytes of RIFF, 24 for the "fmt " chunk and 8 for the
    // "data" header.
    ASSERT_GE(wav.size(), 44);
    EXPECT_EQ(wav.left(4), "RIFF");
    EXPECT_EQ(wav.mid(8, 4), "WAVE");
    // The RIFF size leaves out the first 8 bytes, the id and the size field itself.
    EXPECT_EQ(qFromLittleEndian<quint32>(wav.constData() + 4), quint32(wav.size() - 8));
    // These read at byte offsets without a bounds check, so the position must lie inside the file.
    const auto u16 = [&](qsizetype at) { return qFromLittleEndian<quint16>(wav.constData() + at); };
    const auto u32 = [&](qsizetype at) { return qFromLittleEndian<quint32>(wav.constData() + at); };
    // Chunks start after the 12-byte RIFF header. dataAt stays -1 until a "data" chunk is found.
    qsizetype pos = 12, dataAt = -1;
    quint32 dataSize = 0;
    bool sawFmt = false;
    while (pos + 8 <= wav.size()) {
      const QByteArray id = wav.mid(pos, 4);
      const quint32 size = u32(pos + 4);
      // Stops the test before a wrong size can lead the walk or the sample loop past the end of
      // the file.
      ASSERT_LE(pos + 8 + qsizetype(size), wav.size()) << id.toStdString();
      if (id == "fmt ") {
        sawFmt = true;
        EXPECT_EQ(u16(pos + 8), c.tag);
        EXPECT_EQ(u16(pos + 10), 3);
        EXPECT_EQ(u32(pos + 12), 1001u);
        // Bytes per frame over all channels: 3 * 24 / 8 = 9 for pcm24.
        EXPECT_EQ(u16(pos + 20), 3 * c.bits / 8);
        EXPECT_EQ(u16(pos + 22), c.bits);
      } else if (id == "data") {
        dataAt = pos + 8;
        dataSize = size;
      }
      // Chunks start at even offsets, and the pad byte is not part of size. For pcm8 the data
      // takes 3003 bytes, so the step is 8 + 3003 + 1 = 3012.
      pos += 8 + size + (size & 1);
    }
    ASSERT_TRUE(sawFmt);
    ASSERT_GE(dataAt, 0);
    EXPECT_EQ(dataSize, quint32(1001 * 3 * c.bits / 8));
    // Holds only if the pad byte was really written and nothing follows the last chunk.
    EXPECT_EQ(pos, wav.size());
    if (c.tag == 3) {
      for (qsizetype at = dataAt; at < dataAt + dataSize; at += 4) {
        // Reinterprets the four bytes as a float; converting the integer's value would give a
        // different number.
        const float sample = std::bit_cast<float>(u32(at));
        ASSERT_TRUE(std::isfinite(sample) && std::abs(sample) <= 1.0f);
      }
    }
  }
}

TEST_F(SessionGen, RefusesBadInputAndLeavesNoFolder) {
  // Each entry breaks one rule. In the last one every option is valid by itself, but a day of 8
  // channels with 4 bytes each takes 2,764,800 bytes per Hz of sample rate. At 8000 Hz that is
  // about 22 GB, more than a 32-bit WAV size can express.
  const QList<QStringList> cases{
      {u"--kit"_s, u"tri"_s},
      {u"--omit"_s, u"imu,bogus"_s},
      {u"--parts"_s, u"0"_s},
      {u"--duration-s"_s, u"-1"_s},
      {u"--serial"_s, u"a_b"_s},
      {u"--audio-format"_s, u"mp3"_s},
      {u"--folder-name"_s, u"a/b"_s},
      {u"--audio-seconds"_s, u"86400"_s, u"--audio-channels"_s, u"8"_s, u"--audio-format"_s, u"pcm32"_s},
  };
  for (const QStringList& options : cases) {
    SCOPED_TRACE(options.join(u' ').toStdString());
    const QString out = tmp.filePath(u"bad"_s);
    try {
      makePlainSession(out, options);
      ADD_FAILURE() << "accepted";
    } catch (const SessionGenFailed& failure) {
      EXPECT_EQ(failure.exitCode(), 2);
      EXPECT_FALSE(failure.errorOutput().isEmpty());
    }
    // The list is also empty if the folder was never created, so both outcomes pass. Since all
    // cases share this folder, a leftover would show up in the later ones too.
    EXPECT_TRUE(QDir(out).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
  }

  // The first call creates the folder and the second must fail instead of writing into it.
  makePlainSession(tmp.path(), {u"--folder-name"_s, u"taken"_s});
  EXPECT_THROW(makePlainSession(tmp.path(), {u"--folder-name"_s, u"taken"_s}), SessionGenFailed);
}

TEST_F(SessionGen, RealVideoIsPlayableH264) {
  // Real video needs ffmpeg on the PATH; without it the test is skipped, not failed.
  if (QStandardPaths::findExecutable(u"ffmpeg"_s).isEmpty()) GTEST_SKIP() << "ffmpeg not installed";
  const QString folder = makePlainSession(tmp.path(), {u"--video"_s, u"real"_s, u"--parts"_s, u"1"_s,
                                                       u"--duration-s"_s, u"1"_s, u"--kit"_s, u"stereo"_s});
  for (const QString& name : {u"camera_left_part1.mp4"_s, u"camera_right_part1.mp4"_s}) {
    const QByteArray video = readAll(QDir(folder).filePath(name));
    // An MP4 box starts with a 4-byte size followed by its type, so a file that begins with the
    // file type box has "ftyp" at offset 4. "avc1" marks an H.264 track and "moov" the index that
    // players need. The frames themselves are not decoded.
    EXPECT_EQ(video.mid(4, 4), "ftyp") << name.toStdString();
    EXPECT_TRUE(video.contains("avc1")) << name.toStdString();
    EXPECT_TRUE(video.contains("moov")) << name.toStdString();
  }
}

}  // namespace
