/*
 * Follows an IMU file from CSV text to preview rows: finding columns by name, dropping unusable
 * lines, turning timestamps into seconds and thinning to at most 4096 rows. Most tests write their
 * files through loadFolder or loadImu and look at imuRows and imuMessage. A row holds the seconds
 * since the first accepted line, then acc x, y, z and gyro x, y, z, whatever the column order in
 * the file. Several tests put a line marker into acc_x, so the rows tell which lines came through.
 * A failure gives a message and no rows.
 */
#include "core/capture/session_folder.h"
#include "preview/sensor_preview.h"
#include "test_sensor_preview_support.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;
using namespace vantrell;
using vantrell::test::imuCsv;
using vantrell::test::kImuHeader;
using vantrell::test::SessionFolder;

namespace {

struct NamedFile {
  QString name;
  QByteArray content;
};

// Takes several files so that overview JSON files can lie next to the CSV.
SensorPreviewData loadFolder(const QList<NamedFile>& files) {
  SessionFolder folder;
  for (const NamedFile& file : files) folder.write(file.name, file.content);
  return sensor_internal::_load(folder.path());
}

SensorPreviewData loadImu(const QByteArray& csv) {
  return loadFolder({{u"imu.csv"_s, csv}});
}

// 17 significant digits bring any double back unchanged, so a duration such as 0.06 is read as
// exactly the value the test used.
QByteArray overview(double seconds) {
  return "{\"duration_s\": " + QByteArray::number(seconds, 'g', 17) + "}";
}

}  // namespace

TEST(SensorImu, HeaderVariantsAndLineEndingsLoad) {
  // The timestamps 1000 and 1010 are 10 apart, which is taken as milliseconds, so the second row
  // is at 0.01 s.
  const std::vector<ImuRow> expected = {{0, 1, 2, 3, 4, 5, 6}, {0.01, 11, 12, 13, 14, 15, 16}};
  struct Case {
    const char* name;
    QByteArray csv;
  };
  // The files all describe the same two rows. In the reordered one the line "6,热,1,2,3,4,5,1000"
  // starts with gyro_z and ends with the timestamp. Where acc_x appears twice, the 99 of the
  // second column must not show up.
  const QList<Case> cases = {
      {"plain",
       "timestamp,acc_x,acc_y,acc_z,gyro_x,gyro_y,gyro_z\n1000,1,2,3,4,5,6\n1010,11,12,13,14,15,16\n"},
      {"bom, case, spaces, extra columns, other order",
       "\xEF\xBB\xBF Gyro_Z ,温度,ACC_X, acc_y ,acc_z,gyro_x,gyro_y,\tTimeStamp\n"
       "6,热,1,2,3,4,5,1000\n16,x,11,12,13,14,15,1010\n"},
      {"first of a repeated column",
       "timestamp,acc_x,acc_y,acc_z,gyro_x,gyro_y,gyro_z,acc_x\n"
       "1000,1,2,3,4,5,6,99\n1010,11,12,13,14,15,16,99\n"},
      {"CR LF",
       "timestamp,acc_x,acc_y,acc_z,gyro_x,gyro_y,gyro_z\r\n1000,1,2,3,4,5,6\r\n1010,11,12,13,14,15,16\r\n"},
      {"CR", "timestamp,acc_x,acc_y,acc_z,gyro_x,gyro_y,gyro_z\r1000,1,2,3,4,5,6\r1010,11,12,13,14,15,16\r"},
      {"no final line break",
       "timestamp,acc_x,acc_y,acc_z,gyro_x,gyro_y,gyro_z\n1000,1,2,3,4,5,6\n1010,11,12,13,14,15,16"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SensorPreviewData data = loadImu(c.csv);
    EXPECT_EQ(data.imuMessage(), std::nullopt);
    ASSERT_EQ(data.imuRows().size(), 2);
    for (int row = 0; row < 2; ++row) {
      for (int col = 0; col < 7; ++col)
        EXPECT_DOUBLE_EQ(data.imuRows()[row][col], expected[row][col]) << row << col;
    }
  }
}

// A bad line is dropped without a message and the load goes on. Timestamps must rise strictly from
// one accepted line to the next, so the last line, a second 1050, is dropped too. The literal is
// split after \xA0 because the digit 5 would otherwise be read as part of the hex escape.
TEST(SensorImu, UnusableLinesAreSkipped) {
  // acc_x carries a marker; the kept markers show which lines were accepted.
  const QByteArray csv = kImuHeader +
                         "1000,1,0,0,0,0,0\n"
                         "\n"
                         "   \n"
                         "1010,2,0,0,0,0\n"           // a field missing
                         "1010,abc,0,0,0,0,0\n"       // text
                         "1010,NaN,0,0,0,0,0\n"       // not finite
                         "1010,3,0,0,0,0,inf\n"       //
                         "1010,4,0,0,0,0,Infinity\n"  //
                         "1010,5,0,0,0,0,1e999\n"     // overflows
                         "1010,6,0,0,0,0,0x10\n"      // not decimal
                         "1010,7,0,0,0,0,1_0\n"       //
                         "1010,7,0,0,0,0,.\n"         //
                         "1010,7,0,0,0,0,1e\n"        //
                         "+-1010,7,0,0,0,0,0\n"       //
                         "1000,8,0,0,0,0,0\n"         // timestamp repeats
                         "990,9,0,0,0,0,0\n"          // timestamp goes back
                         " 1020 , +10 ,.5,5.,1e-3,-2E+2, 0 \n"
                         "1030,11,0,0,0,0,0,extra,fields\n"
                         "1040,12,0,0,0,0,1e-400\n"  // underflows to 0
                         "1050,13,0,0,0,0,\xC2\xA0"
                         "5\xE3\x80\x80\n"  // Unicode spaces around
                         "1050,14,0,0,0,0,0\n";
  const SensorPreviewData data = loadImu(csv);
  ASSERT_EQ(data.imuMessage(), std::nullopt);
  QList<double> markers;
  for (const ImuRow& row : data.imuRows()) markers.append(row[1]);
  EXPECT_EQ(markers, (QList<double>{1, 10, 11, 12, 13}));
  // The line at 1020 follows the first accepted one at 1000, so its time is 20 ms. Its other
  // fields show which spellings count as numbers: a plus sign, a bare point on either side and
  // exponents.
  const ImuRow signs = data.imuRows()[1];
  EXPECT_EQ(signs, (ImuRow{0.02, 10, 0.5, 5, 0.001, -200, 0}));
  // A value too small for a double becomes 0 and keeps its line, while 1e999, too large for one,
  // loses it.
  EXPECT_EQ(data.imuRows()[3][6], 0.0);
  EXPECT_EQ(data.imuRows()[4][6], 5.0);
}

TEST(SensorImu, DownSamplingKeepsEvenlySpreadLines) {
  struct Case {
    int lines;
    int rows;
    int stride;
  };
  // The stride doubles until at most 4096 rows are left. 4097 lines need 2 and keep 2049, as both
  // ends stay; 10000 lines would still leave 5000 at 2, so they need 4 and keep 2500.
  for (const Case c : {Case{1, 1, 1}, Case{4096, 4096, 1}, Case{4097, 2049, 2}, Case{10000, 2500, 4}}) {
    SCOPED_TRACE(c.lines);
    const SensorPreviewData data = loadImu(imuCsv(c.lines));
    ASSERT_EQ(data.imuRows().size(), c.rows);
    for (int i = 0; i < c.rows; ++i) {
      ASSERT_EQ(data.imuRows()[i][1], double(i) * c.stride) << "row " << i;
      ASSERT_DOUBLE_EQ(data.imuRows()[i][0], i * c.stride * 0.01);
    }
  }
  // The last kept of 10000 lines is line 9996.
  EXPECT_EQ(loadImu(imuCsv(10000)).imuRows().last()[1], 9996.0);
}

TEST(SensorImu, TimestampUnitFollowsTheOverviewOrTheFirstInterval) {
  struct Case {
    const char* name;
    double step;
    std::optional<double> duration;
    double divisor;
  };
  // With an overview, the span of the timestamps divided by the duration picks the unit: 60000 /
  // 60 = 1000, and 60000 / 0.06 = 1000000. Without one, or with a duration of 0, the first
  // interval decides: 0.01 means seconds, 1 and 10 milliseconds, 100 and 10000 microseconds,
  // 100000 and above nanoseconds.
  const QList<Case> cases = {
      {"overview of 60 s over 60000 ticks", 10, 60, 1e3}, {"no overview, interval 10", 10, std::nullopt, 1e3},
      {"overview beats the interval", 10, 0.06, 1e6},     {"overview of 0 is ignored", 10, 0, 1e3},
      {"interval 0.01", 0.01, std::nullopt, 1},           {"interval 1", 1, std::nullopt, 1e3},
      {"interval 100", 100, std::nullopt, 1e6},           {"interval 10000", 10000, std::nullopt, 1e6},
      {"interval 100000", 100000, std::nullopt, 1e9},     {"interval 10000000", 1e7, std::nullopt, 1e9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 6001 lines make 6000 intervals. The start at 1234 shows that times are counted from the
    // first line and not from zero.
    QList<NamedFile> files = {{u"imu.csv"_s, imuCsv(6001, c.step, 1234)}};
    if (c.duration) files.append({u"x_task_overview.json"_s, overview(*c.duration)});
    const SensorPreviewData data = loadFolder(files);
    ASSERT_EQ(data.imuRows().size(), 3001);
    EXPECT_EQ(data.imuRows().first()[0], 0.0);
    EXPECT_DOUBLE_EQ(data.imuRows().last()[0], 6000 * c.step / c.divisor);
  }
}

TEST(SensorImu, OverviewFilesFeedTheDuration) {
  // 6001 lines 10 apart: a duration of 60000 s picks divisor 1 (last time 60000),
  // no duration picks 1000 by the interval (last time 60).
  const QByteArray big = overview(60000) + QByteArray(1048576, ' ');
  struct Case {
    const char* name;
    QList<NamedFile> overviews;
    double lastTime;
  };
  // A missing member and a wrong type act differently. An object without duration_s wipes the
  // 60000 read before it, while "60" as a string, broken JSON or an array leaves it in place.
  const QList<Case> cases = {
      {"one overview", {{u"a_task_overview.json"_s, overview(60000)}}, 60000},
      {"upper-case name", {{u"A_TASK_OVERVIEW.JSON"_s, overview(60000)}}, 60000},
      {"name without prefix does not count", {{u"task_overview.json"_s, overview(60000)}}, 60},
      {"the last one read wins",
       {{u"a_task_overview.json"_s, overview(60)}, {u"b_task_overview.json"_s, overview(60000)}},
       60000},
      {"a later file without the member clears it",
       {{u"a_task_overview.json"_s, overview(60000)}, {u"b_task_overview.json"_s, "{\"other\": 1}"}},
       60},
      {"a non-number skips the file",
       {{u"a_task_overview.json"_s, overview(60000)},
        {u"b_task_overview.json"_s, "{\"duration_s\": \"60\"}"}},
       60000},
      {"invalid JSON and non-objects are skipped",
       {{u"a_task_overview.json"_s, overview(60000)},
        {u"b_task_overview.json"_s, "{\"duration_s\": 60"},
        {u"c_task_overview.json"_s, "[60]"}},
       60000},
      {"over 1 MiB is not read", {{u"a_task_overview.json"_s, big}}, 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QList<NamedFile> files = c.overviews;
    files.append({u"imu.csv"_s, imuCsv(6001)});
    const SensorPreviewData data = loadFolder(files);
    ASSERT_FALSE(data.imuRows().isEmpty());
    EXPECT_DOUBLE_EQ(data.imuRows().last()[0], c.lastTime);
  }
}

TEST(SensorImu, FailuresBecomeTheImuMessage) {
  struct Case {
    const char* name;
    QByteArray csv;
    QString message;
  };
  const QString notUtf8 = u"IMU 文件不是有效的 UTF-8 文本"_s;
  const QByteArray good = imuCsv(3);
  // Only the first line is tried as the header, so an empty one in front of the right columns is
  // refused. The encoding check covers the whole file: the FF byte sits in an eighth field that no
  // column uses, and the load still fails. C0 AF is an overlong slash, ED A0 80 encodes U+D800,
  // and E2 82 lacks its third byte.
  const QList<Case> cases = {
      {"no gyro_z", "timestamp,acc_x,acc_y,acc_z,gyro_x,gyro_y,gyro_y2\n1,0,0,0,0,0,0\n",
       u"IMU 列格式不支持"_s},
      {"columns only in a later line", "\ntimestamp,acc_x,acc_y,acc_z,gyro_x,gyro_y,gyro_z\n",
       u"IMU 列格式不支持"_s},
      {"empty file", "", u"没有有效 IMU 数据"_s},
      {"header only", kImuHeader, u"没有有效 IMU 数据"_s},
      {"no usable line", kImuHeader + "a,b,c,d,e,f,g\n1,2\n", u"没有有效 IMU 数据"_s},
      {"bad byte in a late line", good + "40,0,0,0,0,0,0,\xFF\n", notUtf8},
      {"overlong form", good + "\xC0\xAF\n", notUtf8},
      {"surrogate", good + "\xED\xA0\x80\n", notUtf8},
      {"sequence cut by the end", good + "\xE2\x82", notUtf8},
      {"sequence cut by a line break", good + "\xE2\x82\n" + "40,0,0,0,0,0,0\n", notUtf8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SensorPreviewData data = loadImu(c.csv);
    // For the encoding cases this means that the three good lines read earlier are given up too.
    EXPECT_TRUE(data.imuRows().isEmpty());
    EXPECT_EQ(data.imuMessage(), c.message);
  }
}

TEST(SensorImu, FileOver128MiBIsNotRead) {
  SessionFolder folder;
  QFile file(folder.write(u"imu.csv"_s, imuCsv(10)));
  // 134217729 is 128 MiB plus one byte, the smallest size over the limit.
  ASSERT_TRUE(file.resize(134217729));  // sparse: costs no disk space
  const SensorPreviewData data = sensor_internal::_load(folder.path());
  EXPECT_TRUE(data.imuRows().isEmpty());
  EXPECT_EQ(data.imuMessage(), u"IMU 文件过大"_s);
}

TEST(SensorImu, LinesSurviveChunkBoundariesAndOverlongLines) {
  // The reader works in 1 MiB chunks: a line break pair split by a chunk
  // boundary, and a 3 MiB line that outgrows the buffer, must not lose or add lines.
  constexpr int kChunk = 1 << 20;
  for (const QByteArray& ending : {QByteArray("\n"), QByteArray("\r\n"), QByteArray("\r")}) {
    // Percent encoding makes the line break visible in the trace.
    SCOPED_TRACE(ending.toPercentEncoding().toStdString());
    QByteArray csv = kImuHeader;
    csv.replace('\n', ending);
    // Pad the first line so that its ending starts on the last byte of the first chunk.
    const qsizetype pad = kChunk - 1 - csv.size() - QByteArray("0,0,0,0,0,0,0,").size();
    csv += "0,0,0,0,0,0,0," + QByteArray(pad, 'p') + ending;
    // The header's own line break starts where it did before the replacement, whichever ending is
    // used.
    ASSERT_EQ(csv.indexOf(ending), kImuHeader.size() - 1);
    ASSERT_EQ(csv.size() - ending.size(), kChunk - 1);
    for (int i = 1; i < 100000; ++i) {
      csv += QByteArray::number(i * 10) + ',' + QByteArray::number(i) + ",0,0,0,0,0";
      if (i == 50000) csv += ',' + QByteArray(3 * kChunk, 'x');
      csv += ending;
    }
    const SensorPreviewData data = loadImu(csv);
    ASSERT_EQ(data.imuMessage(), std::nullopt);
    // 100000 accepted lines thin out to every 32nd.
    ASSERT_EQ(data.imuRows().size(), 3125);
    for (int i = 0; i < data.imuRows().size(); ++i) ASSERT_EQ(data.imuRows()[i][1], i * 32.0) << i;
  }
}
