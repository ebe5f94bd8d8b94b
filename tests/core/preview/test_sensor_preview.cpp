/*
 * Loads whole session folders from disk and checks which IMU and audio file is picked, how a bad
 * file affects the other one, and on which thread the result arrives. The tests fill a
 * SessionFolder and then call _load directly or run the loadSensorPreview task through runTask.
 * Both give one SensorPreviewData, in which rows, peaks and the two messages are separate: an
 * absent file leaves its part empty without a message, a file with bad content sets only its own
 * message, and a folder that cannot be listed throws.
 */
#include "core/capture/session_folder.h"
#include "preview/sensor_preview.h"
#include "support/run_task.h"
#include "test_sensor_preview_support.h"

#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

using namespace Qt::StringLiterals;
using namespace vantrell;
using namespace vantrell::test;

namespace {

// Two frames at 8000 Hz whose peaks are 16384/32768 = 0.5 and 32768/32768 = 1.
const QByteArray kWav = wavFile(1, 1, 8000, 16, pcm16({16384, -32768}));

// A failing ASSERT returns from this helper only, not from the test that called it, and it needs a
// function returning void.
void symlinkOrFail(const QString& target, const QString& link) {
  ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
}

// Takes the folder by value so that the coroutine frame owns it while suspended. The thread is
// noted before the await and compared after it, since the load itself runs on a worker.
QCoro::Task<bool> resumesOnThisThread(QString folder) {
  QThread* const before = QThread::currentThread();
  auto load = loadSensorPreview(std::move(folder));
  co_await std::move(load);
  co_return QThread::currentThread() == before;
}

}  // namespace

TEST(SensorFolder, FilesAreChosenByNameAndPathOrder) {
  struct Case {
    const char* name;
    QStringList imuNames;    // each written with a marker: its position in this list
    QStringList audioNames;  // each written with its position as the first sample
    int imuChosen;           // position of the file that must load, -1 for none
    int audioChosen;
  };
  // A name counts when it is exact or has a prefix ending in an underscore, in any case. In the
  // path order case "B" (0x42) sorts before "b" (0x62), so the file at position 1 wins although it
  // was written second.
  const QList<Case> cases = {
      {"exact names", {u"imu.csv"_s}, {u"audio.wav"_s}, 0, 0},
      {"prefixed, any case", {u"s1_IMU.CSV"_s}, {u"s1_Audio.Wav"_s}, 0, 0},
      {"first by path (upper case sorts first)",
       {u"b_imu.csv"_s, u"B_imu.csv"_s},
       {u"b_audio.wav"_s, u"a_audio.wav"_s},
       1,
       1},
      {"no word boundary", {u"myimu.csv"_s}, {u"myaudio.wav"_s}, -1, -1},
      {"other extensions", {u"imu.csv.enc"_s, u"imu.json"_s}, {u"audio.m4a"_s, u"audio.wav.enc"_s}, -1, -1},
      {"neither file", {}, {}, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SessionFolder folder;
    folder.write(u"notes.txt"_s, "x");
    folder.write(u"sub/imu.csv"_s, imuCsv(3));  // subfolders are not searched
    // Position i is stored as i + 1, so the first file differs from a zero value. For audio, (i +
    // 1) * 1024 / 32768 gives the peak (i + 1) / 32 expected below.
    for (int i = 0; i < c.imuNames.size(); ++i)
      folder.write(c.imuNames[i], kImuHeader + "0," + QByteArray::number(i + 1) + ",0,0,0,0,0\n");
    for (int i = 0; i < c.audioNames.size(); ++i)
      folder.write(c.audioNames[i], wavFile(1, 1, 8000, 16, pcm16({(i + 1) * 1024})));

    const SensorPreviewData data = sensor_internal::_load(folder.path());
    EXPECT_EQ(data.imuMessage(), std::nullopt);
    EXPECT_EQ(data.audioMessage(), std::nullopt);
    if (c.imuChosen < 0) {
      EXPECT_TRUE(data.imuRows().isEmpty());
    } else {
      // The candidates hold one line each and the file in the subfolder three, so a size of 1 also
      // rules out the subfolder.
      ASSERT_EQ(data.imuRows().size(), 1);
      EXPECT_EQ(data.imuRows()[0][1], c.imuChosen + 1);
    }
    if (c.audioChosen < 0) {
      EXPECT_TRUE(data.audioPeaks().isEmpty());
      EXPECT_EQ(data.audioSeconds(), 0);
    } else {
      EXPECT_EQ(data.audioPeaks(), QList<double>{(c.audioChosen + 1) / 32.0});
    }
  }
}

TEST(SensorFolder, LinksAreDropped) {
  // The link targets are valid files, so being links is the only reason for them to be passed
  // over.
  SessionFolder outside(u"outside"_s);
  const QString realImu = outside.write(u"imu.csv"_s, imuCsv(3));
  const QString realAudio = outside.write(u"audio.wav"_s, kWav);
  SessionFolder folder;
  symlinkOrFail(realImu, folder.file(u"imu.csv"_s));
  symlinkOrFail(realAudio, folder.file(u"audio.wav"_s));
  // A linked file does not hide a real one that sorts after it.
  folder.write(u"z_imu.csv"_s, imuCsv(2));

  const SensorPreviewData data = sensor_internal::_load(folder.path());
  // Two rows identify z_imu.csv; the linked file has three. A dropped audio link counts as no
  // file, hence no message.
  EXPECT_EQ(data.imuRows().size(), 2);
  EXPECT_TRUE(data.audioPeaks().isEmpty());
  EXPECT_EQ(data.audioMessage(), std::nullopt);
}

TEST(SensorFolder, OneBadSourceLeavesTheOtherAlone) {
  SessionFolder folder;
  // The header lacks gyro_z, which is enough to refuse the file.
  folder.write(u"imu.csv"_s, "timestamp,acc_x,acc_y,acc_z,gyro_x,gyro_y\n1,2,3,4,5,6\n");
  folder.write(u"audio.wav"_s, kWav);
  const SensorPreviewData badImu = sensor_internal::_load(folder.path());
  EXPECT_EQ(badImu.imuMessage(), u"IMU 列格式不支持"_s);
  EXPECT_EQ(badImu.audioPeaks(), (QList<double>{0.5, 1}));
  EXPECT_DOUBLE_EQ(badImu.audioSeconds(), 2.0 / 8000);
  EXPECT_EQ(badImu.audioMessage(), std::nullopt);

  // Swaps the roles in the same folder: the IMU file is now good and the audio file ends after
  // four bytes.
  folder.write(u"imu.csv"_s, imuCsv(2));
  folder.write(u"audio.wav"_s, "RIFF");
  const SensorPreviewData badAudio = sensor_internal::_load(folder.path());
  EXPECT_EQ(badAudio.imuRows().size(), 2);
  EXPECT_EQ(badAudio.imuMessage(), std::nullopt);
  EXPECT_TRUE(badAudio.audioPeaks().isEmpty());
  EXPECT_EQ(badAudio.audioSeconds(), 0);
  EXPECT_EQ(badAudio.audioMessage(), u"不支持的 WAV 格式"_s);
}

TEST(SensorFolder, UnreadableFiles) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not stop root";
  SessionFolder folder;
  const QString imu = folder.write(u"imu.csv"_s, imuCsv(2));
  ASSERT_EQ(::chmod(QFile::encodeName(imu).constData(), 0), 0);
  const SensorPreviewData data = sensor_internal::_load(folder.path());
  EXPECT_EQ(data.imuMessage(), u"IMU 读取失败"_s);

  // An audio file that cannot be opened fails the whole load.
  const QString audio = folder.write(u"audio.wav"_s, kWav);
  ASSERT_EQ(::chmod(QFile::encodeName(audio).constData(), 0), 0);
  // The IMU file is still unreadable in this second load, but that alone would only set a message,
  // so the exception stems from the audio file.
  EXPECT_THROW(sensor_internal::_load(folder.path()), std::system_error);
}

TEST(SensorFolder, LoadRunsOnAWorkerAndDeliversHere) {
  SessionFolder folder;
  folder.write(u"imu.csv"_s, imuCsv(5));
  folder.write(u"audio.wav"_s, kWav);
  const SensorPreviewData data = test::runTask(loadSensorPreview(folder.path()));
  EXPECT_EQ(data.imuRows().size(), 5);
  EXPECT_EQ(data.audioPeaks().size(), 2);
  EXPECT_TRUE(test::runTask(resumesOnThisThread(folder.path())));

  // A folder that cannot be listed fails the load as a whole, on this thread too.
  EXPECT_THROW(test::runTask(loadSensorPreview(folder.sibling(u"missing"_s))),
               std::filesystem::filesystem_error);
  // The path exists but is a file, which cannot be listed either.
  EXPECT_THROW(test::runTask(loadSensorPreview(folder.file(u"imu.csv"_s))),
               std::filesystem::filesystem_error);
}
