// vantrell sensors: what the charts would get from a folder's IMU and audio.
#include "cli_runner.h"
#include "support/run_task.h"  // readable QString values in failures
#include "support/sessiongen.h"
#include "util/json.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace vantrell;
using namespace vantrell::test;

namespace {

class CliSensors : public ::testing::Test {
 protected:
  QTemporaryDir tmp;
};

}  // namespace

TEST_F(CliSensors, ReportsRowsSpanAudioAndMessages) {
  // 10 s at 200 Hz: 2000 rows; 10 s of audio at 48 kHz: 1600 peaks.
  const QString full = makePlainSession(tmp.filePath(u"full"_s), {u"--duration-s"_s, u"10"_s});
  // 9000 rows are thinned to every fourth one (the last kept is row 8996); no audio file.
  const QString thinned = makePlainSession(tmp.filePath(u"thin"_s), {u"--imu-rows"_s, u"9000"_s, u"--omit"_s,
                                                                     u"audio"_s, u"--duration-s"_s, u"45"_s});
  // A header without gyro_z: the IMU has a message, the audio is unaffected.
  const QString broken = makePlainSession(tmp.filePath(u"broken"_s), {u"--duration-s"_s, u"2"_s});
  {
    QFile file(QDir(broken).filePath(u"imu.csv"_s));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("timestamp,acc_x,acc_y,acc_z,gyro_x,gyro_y\n1,0,0,0,0,0\n");
  }

  struct Case {
    QString folder;
    int rows;
    double span;
    Json imuMessage;
    double audioSeconds;
    int peaks;
    Json audioMessage;
  };
  const QList<Case> cases{
      {full, 2000, 9.995, nullptr, 10.0, 1600, nullptr},
      {thinned, 2250, 44.98, nullptr, 0.0, 0, nullptr},
      {broken, 0, 0.0, "IMU 列格式不支持", 2.0, 1600, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder.toStdString());
    const CliResult result = runCli({u"sensors"_s, c.folder, u"--json"_s});
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_EQ(result.err, QString());
    const Json report = parsedReport(result);
    EXPECT_EQ(report.value("folder", ""), ustr(c.folder));
    const Json imu = report.value("imu", Json::object());
    EXPECT_EQ(imu.value("rows", -1), c.rows);
    EXPECT_NEAR(imu.value("span_seconds", -1.0), c.span, 0.01);
    EXPECT_EQ(imu.value("message", Json(1)), c.imuMessage);
    // The unit the loader chose ("s", "ms", "us" or "ns"); none without rows.
    ASSERT_TRUE(imu.contains("unit"));
    EXPECT_EQ(imu.at("unit").is_null(), c.rows == 0) << imu.dump();
    const Json audio = report.value("audio", Json::object());
    EXPECT_NEAR(audio.value("seconds", -1.0), c.audioSeconds, 1e-9);
    EXPECT_EQ(audio.value("peaks", -1), c.peaks);
    EXPECT_EQ(audio.value("message", Json(1)), c.audioMessage);
    if (c.peaks > 0) {
      EXPECT_GT(audio.value("max_peak", 0.0), 0.1);
      EXPECT_LE(audio.value("max_peak", 2.0), 1.0);
    }
  }

  // The text form shows what the chart cards show in place of empty series.
  const CliResult text = runCli({u"sensors"_s, thinned});
  EXPECT_EQ(text.exitCode, 0);
  EXPECT_TRUE(text.out.contains(u"IMU     2250 rows, 0.0s – 45.0s"_s)) << text.out.toStdString();
  EXPECT_TRUE(text.out.contains(u"Audio   No data\n"_s)) << text.out.toStdString();
  const CliResult chinese = runCli({u"sensors"_s, broken, u"--lang"_s, u"zh"_s});
  EXPECT_TRUE(chinese.out.contains(u"IMU   IMU 列格式不支持\n"_s)) << chinese.out.toStdString();
  EXPECT_TRUE(chinese.out.contains(u"音频  2.0s，1600 个峰值"_s)) << chinese.out.toStdString();
}
