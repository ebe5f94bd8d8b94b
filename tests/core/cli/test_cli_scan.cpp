// vantrell scan over generated session folders: exit codes, the JSON report,
// kit inference, serial sources and data format templates.
#include "cli_runner.h"
#include "support/run_task.h"  // readable QString values in failures
#include "support/sessiongen.h"
#include "util/json.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace vantrell;
using namespace vantrell::test;

namespace {

// Keeps the array's order, so comparisons with a list also check the order of the report. An item
// that is not a string throws and fails the test.
QStringList texts(const Json& array) {
  QStringList list;
  for (const Json& item : array) list.append(qstr(item.get<std::string>()));
  return list;
}

// A short write counts as a failure too. The file is closed on return, so its content is on disk
// before a scan started afterwards reads it; the returned path lets a call stand directly in an
// argument list.
QString writeFile(const QString& path, const QByteArray& content) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
    ADD_FAILURE() << "cannot write " << path.toStdString();
  return path;
}

class CliScan : public ::testing::Test {
 protected:
  QTemporaryDir tmp;
};

}  // namespace

TEST_F(CliScan, ExitCodeAndMissingRolesFollowTheInferredKit) {
  // The exit code also decides the expected "complete" value: 0 goes with true, 3 with false.
  struct Case {
    QStringList generator;
    QString kit;
    QStringList missing;
    int exitCode;
  };
  const QList<Case> cases{
      {{u"--kit"_s, u"stereo"_s}, u"stereo"_s, {}, 0},
      {{u"--kit"_s, u"quad"_s}, u"quad"_s, {}, 0},
      // Reported in the kit's order, not in the order omitted.
      {{u"--kit"_s, u"quad"_s, u"--omit"_s, u"audio,imu,video_ch2"_s},
       u"quad"_s,
       {u"video_ch2"_s, u"imu"_s, u"audio"_s},
       3},
      {{u"--kit"_s, u"stereo"_s, u"--omit"_s, u"video_right"_s}, u"stereo"_s, {u"video_right"_s}, 3},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.generator.join(u' ').toStdString());
    // All cases share one temporary directory, so the counter gives each session its own folder,
    // s0 to s3.
    const QString folder =
        makePlainSession(tmp.path(), c.generator + QStringList{u"--folder-name"_s, u"s%1"_s.arg(n++)});
    const CliResult result = runCli({u"scan"_s, folder, u"--json"_s});
    EXPECT_EQ(result.exitCode, c.exitCode) << result.err.toStdString();
    EXPECT_EQ(result.err, QString());
    const Json report = parsedReport(result);
    EXPECT_EQ(report.value("kit", ""), ustr(c.kit));
    EXPECT_EQ(texts(report.value("missing_roles", Json::array())), c.missing);
    EXPECT_EQ(report.value("complete", false), c.exitCode == 0);
  }
}

TEST_F(CliScan, JsonReportCarriesEveryAssetAndTheHints) {
  // The fractional duration is deliberate input: 12.4 seconds must come out as the whole number 12
  // below.
  const QString folder = makePlainSession(
      tmp.path(), {u"--kit"_s, u"stereo"_s, u"--serial"_s, u"VS-77"_s, u"--duration-s"_s, u"12.4"_s});
  const CliResult result = runCli({u"scan"_s, folder, u"--json"_s});
  ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
  const Json report = parsedReport(result);

  const std::vector<std::string> keys{"folder",    "serial",        "serial_source", "duration_seconds",
                                      "encrypted", "rules",         "kit",           "template_id",
                                      "assets",    "missing_roles", "problems",      "complete"};
  // Comparing the keys as a sequence checks their order as well as their presence. The expected
  // order is not alphabetical, so the report and its parsed form must both keep insertion order.
  std::vector<std::string> found;
  for (auto it = report.begin(); it != report.end(); ++it) found.push_back(it.key());
  EXPECT_EQ(found, keys);

  EXPECT_EQ(report["folder"], ustr(folder));
  EXPECT_EQ(report["serial"], "VS-77");
  EXPECT_EQ(report["serial_source"], "files");
  EXPECT_EQ(report["duration_seconds"], 12);
  EXPECT_EQ(report["encrypted"], false);
  EXPECT_EQ(report["rules"], "kit");
  EXPECT_TRUE(report["template_id"].is_null());
  EXPECT_EQ(report["problems"], Json::array());

  // One entry per visible file, with the size on disk.
  const QStringList onDisk = QDir(folder).entryList(QDir::Files, QDir::Name);
  // The equal count, together with the size check for each listed name, ties the report to the
  // folder's content; a file left out would show up here.
  ASSERT_EQ(report["assets"].size(), size_t(onDisk.size()));
  // Without this flag the role and type checks would pass unnoticed if the left camera's file
  // never appeared.
  bool sawLeft = false;
  for (const Json& asset : report["assets"]) {
    const QString name = qstr(asset["file"].get<std::string>());
    EXPECT_EQ(asset["size_bytes"].get<qint64>(), QFileInfo(QDir(folder).filePath(name)).size()) << ustr(name);
    if (name == u"camera_left_part1.mp4"_s) {
      sawLeft = true;
      EXPECT_EQ(asset["role"], "video_left");
      EXPECT_EQ(asset["mime"], "video/mp4");
    }
  }
  EXPECT_TRUE(sawLeft);
}

TEST_F(CliScan, SerialComesFromTheOptionTheFilesOrTheFolderName) {
  // The folder is named "a", which holds no serial, so AB12 can only be found in the files.
  const QString withMeta =
      makePlainSession(tmp.path(), {u"--serial"_s, u"AB12"_s, u"--folder-name"_s, u"a"_s});
  // Without metadata and overview the files give no serial, and the generated folder name is the
  // source left.
  const QString bare = makePlainSession(
      tmp.path(), {u"--serial"_s, u"CD34"_s, u"--meta"_s, u"no"_s, u"--overview"_s, u"none"_s});
  struct Case {
    QStringList arguments;
    std::string serial;
    std::string source;
  };
  // The second case sets the option against a serial in the files: the option wins, and " ZZ9 " is
  // trimmed to "ZZ9".
  const QList<Case> cases{
      {{withMeta}, "AB12", "files"},
      {{withMeta, u"--serial"_s, u" ZZ9 "_s}, "ZZ9", "option"},
      {{bare}, "CD34", "folder_name"},  // ego_CD34_<date>_<time>
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.join(u' ').toStdString());
    const Json report = parsedReport(runCli(QStringList{u"scan"_s, u"--json"_s} + c.arguments));
    EXPECT_EQ(report.value("serial", ""), c.serial);
    EXPECT_EQ(report.value("serial_source", ""), c.source);
  }
}

TEST_F(CliScan, EncryptedFolderNeedsItsBatchKey) {
  const EncryptedSession session =
      makeEncryptedSession(tmp.path(), {u"--kit"_s, u"quad"_s, u"--folder-name"_s, u"enc"_s});
  CliResult result = runCli({u"scan"_s, session.folder, u"--json"_s});
  EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
  Json report = parsedReport(result);
  EXPECT_EQ(report["encrypted"], true);
  EXPECT_EQ(report["kit"], "quad");
  // Encrypted files keep their role, taken from a name such as ch2_video_part1.enc, but are
  // reported as plain binary data and not as video.
  for (const Json& asset : report["assets"]) {
    if (asset["file"] == "ch2_video_part1.enc") {
      EXPECT_EQ(asset["role"], "video_ch2");
      EXPECT_EQ(asset["mime"], "application/octet-stream");
    }
  }

  // The same folder is scanned again with only batch.key gone, so the change from 0 to 3 and the
  // one missing role come from that file alone.
  ASSERT_TRUE(QFile::remove(QDir(session.folder).filePath(u"batch.key"_s)));
  result = runCli({u"scan"_s, session.folder, u"--json"_s});
  EXPECT_EQ(result.exitCode, 3);
  EXPECT_EQ(texts(parsedReport(result)["missing_roles"]), QStringList{u"encryption_key"_s});
}

TEST_F(CliScan, TemplateReplacesTheKitRules) {
  const QString folder = makePlainSession(tmp.path(), {u"--kit"_s, u"stereo"_s});
  // The rules field is a fragment, not complete JSON: it opens with the rules array and runs on
  // into allow_extra_files, and the text wrapped around it when the file is written supplies the
  // braces.
  struct Case {
    QString name;
    QByteArray rules;
    int exitCode;
    QStringList problems;
  };
  // The stereo folder holds two left camera parts. So a minimum and maximum of 2 fits, while a
  // maximum of 1 gives "at most 1, found 2". The lidar rule sets no min_count: being required is
  // enough to demand at least one file.
  const QList<Case> cases{
      {u"fits"_s,
       R"([{"role":"video_left","patterns":["camera_left_part*.mp4"],"min_count":2,"max_count":2,"required":true},
           {"role":"video_right","patterns":["camera_right_part*.mp4"],"required":true}],"allow_extra_files":true)",
       0,
       {}},
      {u"needs_lidar"_s,
       R"([{"role":"lidar","patterns":["*.pcd"],"required":true}],"allow_extra_files":true)",
       3,
       {u"lidar 至少1个，当前0个"_s}},
      {u"too_many"_s,
       R"([{"role":"video_left","patterns":["camera_left_*.mp4"],"max_count":1}],"allow_extra_files":true)",
       3,
       {u"video_left 最多1个，当前2个"_s}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.toStdString());
    // For "fits" this gives
    // {"template_id":"T-fits","config":{"rules":[...],"allow_extra_files":true}}; the two closing
    // braces end config and the whole object.
    const QString path =
        writeFile(tmp.filePath(c.name + u".json"_s),
                  R"({"template_id":"T-)" + c.name.toUtf8() + R"(","config":{"rules":)" + c.rules + "}}");
    const CliResult result = runCli({u"scan"_s, folder, u"--template"_s, path, u"--json"_s});
    EXPECT_EQ(result.exitCode, c.exitCode) << result.err.toStdString();
    const Json report = parsedReport(result);
    EXPECT_EQ(report.value("rules", ""), "template");
    EXPECT_TRUE(report.value("kit", Json(1)).is_null());
    EXPECT_EQ(report.value("template_id", ""), "T-" + ustr(c.name));
    EXPECT_EQ(texts(report.value("problems", Json::array())), c.problems);
    // Under a template, shortfalls are listed as problems and missing_roles stays an empty array.
    // The null default makes an absent key fail.
    EXPECT_EQ(report.value("missing_roles", Json()), Json::array());

    // The JSON keeps its problems in Chinese; the text report reads in the language asked for.
    if (c.problems.isEmpty()) continue;
    const CliResult english = runCli({u"scan"_s, folder, u"--template"_s, path});
    EXPECT_FALSE(hasCjk(english.out)) << english.out.toStdString();
    const CliResult chinese = runCli({u"--lang"_s, u"zh"_s, u"scan"_s, folder, u"--template"_s, path});
    EXPECT_TRUE(chinese.out.endsWith(u"不齐套，模板问题 1 个：\n  - "_s + c.problems.first() + u"\n"_s))
        << chinese.out.toStdString();
  }
  {
    // Uses the template file the loop above wrote, so this block has to come after it.
    const QString path = tmp.filePath(u"needs_lidar.json"_s);
    const CliResult english = runCli({u"scan"_s, folder, u"--template"_s, path});
    EXPECT_TRUE(english.out.endsWith(u"Incomplete, template problems: 1\n  - lidar: at least 1, found 0\n"_s))
        << english.out.toStdString();
  }

  // Rules of two roles accepting one file: the scan fails as the program's does.
  const QString conflict = writeFile(
      tmp.filePath(u"conflict.json"_s),
      R"({"config":{"rules":[{"role":"a","patterns":["imu.*"]},{"role":"b","patterns":["*.csv"]}]}})");
  const CliResult result = runCli({u"scan"_s, folder, u"--template"_s, conflict});
  // Exit code 1 means the scan itself failed, unlike 3 for a finished scan of an incomplete
  // folder; standard output must then stay empty, even though JSON was not asked for.
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.errLines(), QStringList{u"vantrell: File imu.csv matches more than one template role"_s});
  const CliResult chinese = runCli({u"--lang"_s, u"zh"_s, u"scan"_s, folder, u"--template"_s, conflict});
  EXPECT_EQ(chinese.errLines(), QStringList{u"vantrell: 文件 imu.csv 匹配多个模板角色"_s});
  EXPECT_EQ(result.out, QString());
}

TEST_F(CliScan, TextReportInBothLanguages) {
  // One omitted role makes both reports end with the missing roles line, and leaves the cameras
  // from which the kit is still inferred.
  const QString folder = makePlainSession(tmp.path(), {u"--kit"_s, u"stereo"_s, u"--omit"_s, u"imu"_s});
  const CliResult english = runCli({u"scan"_s, folder});
  EXPECT_EQ(english.exitCode, 3);
  EXPECT_TRUE(english.out.contains(u"Kit       stereo (inferred from the files)"_s))
      << english.out.toStdString();
  EXPECT_TRUE(english.out.contains(u"video_left"_s));
  EXPECT_TRUE(english.out.endsWith(u"Incomplete, missing roles: imu\n"_s)) << english.out.toStdString();
  EXPECT_FALSE(hasCjk(english.out)) << english.out.toStdString();

  // The language changes the wording only: the exit code stays 3 and the role name imu is not
  // translated.
  const CliResult chinese = runCli({u"--lang"_s, u"zh"_s, u"scan"_s, folder});
  EXPECT_EQ(chinese.exitCode, 3);
  EXPECT_TRUE(chinese.out.contains(u"套件"_s)) << chinese.out.toStdString();
  EXPECT_TRUE(chinese.out.endsWith(u"不齐套，缺少角色：imu\n"_s)) << chinese.out.toStdString();
}
