// Path arguments whose names are not UTF-8 reach exactly those files: never a
// look-alike whose name holds U+FFFD instead, never "not found".
#include "cli_runner.h"
#include "decryption/capture_key.h"
#include "support/sessiongen.h"
#include "util/json.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <filesystem>

using namespace Qt::StringLiterals;
using namespace vantrell;
using namespace vantrell::test;

namespace {

// QProcess would encode arguments as UTF-8; the child replaces itself with
// vantrell and these exact bytes instead, its channels already set up.
class RawCli {
 public:
  explicit RawCli(const QList<QByteArray>& arguments) : _arguments(arguments) {
    _binary = cliBinary().toLocal8Bit();
    _argv.push_back(_binary.data());
    for (QByteArray& argument : _arguments) _argv.push_back(argument.data());
    _argv.push_back(nullptr);
    process.setProgram(cliBinary());
    process.setChildProcessModifier([this] {
      ::execv(_binary.constData(), _argv.data());
      ::_exit(127);
    });
    process.start();
    EXPECT_TRUE(process.waitForStarted(10000));
  }

  CliResult finish() {
    CliResult result;
    EXPECT_TRUE(process.waitForFinished(60000));
    result.exitCode = process.exitCode();
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
  }

  QProcess process;

 private:
  QList<QByteArray> _arguments;
  QByteArray _binary;
  std::vector<char*> _argv;
};

CliResult runRaw(const QList<QByteArray>& arguments) {
  RawCli cli(arguments);
  return cli.finish();
}

// "name-\xff", and its look-alike as text would make it.
QByteArray rawName(const char* stem) {
  return QByteArray(stem) + "-\xff";
}
QString lookAlike(const char* stem) {
  return QString::fromUtf8(stem) + u"-\uFFFD"_s;
}

bool rename(const QString& from, const QByteArray& to) {
  return ::rename(QFile::encodeName(from).constData(), to.constData()) == 0;
}

const QStringList kPlain{u"--kit"_s, u"quad"_s, u"--parts"_s, u"1"_s, u"--serial"_s, u"VS24A0001"_s};

class CliPaths : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(::chdir(QFile::encodeName(tmp.path()).constData()), 0); }
  void TearDown() override {
    ASSERT_EQ(::chdir("/"), 0);
    // QTemporaryDir cannot name what it should remove here.
    std::error_code error;
    std::filesystem::remove_all(QFile::encodeName(tmp.path()).toStdString(), error);
  }
  QTemporaryDir tmp;
};

}  // namespace

TEST_F(CliPaths, ScanSensorsAndPreviewReachTheFolderWithThoseBytes) {
  // The folder named with 0xff, and a look-alike with another serial beside it.
  ASSERT_TRUE(rename(makePlainSession(tmp.path(), kPlain), rawName("session")));
  makePlainSession(tmp.path(), {u"--kit"_s, u"stereo"_s, u"--serial"_s, u"VS24A0002"_s, u"--folder-name"_s,
                                lookAlike("session")});
  const QString shown = tmp.filePath(lookAlike("session"));

  const CliResult scan = runRaw({"scan", rawName("session"), "--json"});
  const Json report = parsedReport(scan);
  EXPECT_EQ(report.value("serial", ""), "VS24A0001");
  EXPECT_EQ(report.value("kit", ""), "quad");
  EXPECT_EQ(report.value("folder", ""), ustr(shown));  // shown with U+FFFD

  const CliResult sensors = runRaw({"sensors", rawName("session"), "--json"});
  EXPECT_EQ(sensors.exitCode, 0) << sensors.err.toStdString();
  EXPECT_GT(parsedReport(sensors)["imu"].value("rows", 0), 0);

  RawCli serving({"preview-serve", rawName("session")});
  ASSERT_TRUE(serving.process.waitForReadyRead(30000));
  const Json session = parseJson(serving.process.readLine()).value_or(Json::object());
  const Json& channel = session["segments"][0]["channels"][0];
  // Another program gets the real path: the byte percent-encoded in the URL.
  EXPECT_EQ(channel.value("url", ""),
            ustr(u"file://"_s + QDir(tmp.path()).path() + u"/session-%FF/ch0_video_part1.mp4"_s));
  EXPECT_EQ(channel.value("id", ""), ustr(shown + u"/ch0_video_part1.mp4"_s));
  ::kill(static_cast<pid_t>(serving.process.processId()), SIGTERM);
  EXPECT_EQ(serving.finish().exitCode, 0);

  // A name with those bytes that does not exist is missing, look-alike or not.
  const CliResult missing = runRaw({"scan", rawName("other")});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.err, u"vantrell: folder not found: other-\uFFFD\n"_s);
}

TEST_F(CliPaths, EncryptedPreviewServesTheFolderWithThoseBytes) {
  const EncryptedSession session = makeEncryptedSession(tmp.path(), kPlain);
  {
    QFile file(tmp.filePath(u"task.key"_s));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const QByteArray key =
        _unwrap(_readBatch(QDir(session.folder).filePath(u"batch.key"_s)).wrappedKey, session.privateKeyPem);
    file.write(key.toBase64() + '\n');
  }
  ASSERT_TRUE(rename(session.folder, rawName("enc")));
  // The look-alike holds another session: two parts, two channels.
  makeEncryptedSession(tmp.path(), {u"--kit"_s, u"stereo"_s, u"--parts"_s, u"2"_s, u"--serial"_s,
                                    u"VS24A0002"_s, u"--folder-name"_s, lookAlike("enc")});

  RawCli serving({"preview-serve", rawName("enc"), "--task-key-file", "task.key"});
  ASSERT_TRUE(serving.process.waitForReadyRead(60000))
      << serving.process.readAllStandardError().toStdString();
  const Json printed = parseJson(serving.process.readLine()).value_or(Json::object());
  EXPECT_EQ(printed.value("kind", ""), "encrypted");
  EXPECT_EQ(printed.value("folder", ""), ustr(tmp.filePath(lookAlike("enc"))));  // shown with U+FFFD
  const Json segments = printed.value("segments", Json::array());
  ASSERT_EQ(segments.size(), 1u);
  EXPECT_EQ(segments[0]["channels"].size(), 4u);
  ::kill(static_cast<pid_t>(serving.process.processId()), SIGTERM);
  const CliResult stopped = serving.finish();
  EXPECT_EQ(stopped.exitCode, 0) << stopped.err.toStdString();
}

// An empty argument (a script's unset variable) is no folder: never the
// current one, even when the current folder is a session.
TEST_F(CliPaths, EmptyFolderArgumentIsNotFound) {
  const EncryptedSession session = makeEncryptedSession(tmp.path(), kPlain);
  const QByteArray key = QFile::encodeName(session.privateKeyPath);
  ASSERT_EQ(::chdir(QFile::encodeName(session.folder).constData()), 0);
  const QStringList before = QDir(session.folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
  const QList<QList<QByteArray>> commands = {
      {"scan", ""},
      {"sensors", ""},
      {"preview-serve", "", "--task-key-file", "-"},
      {"export", "", "out", "--private-key", key, "--progress", "none"},
      {"export", "", tmp.filePath(u"out"_s).toUtf8(), "--private-key", key, "--progress", "none"},
      {"export", QFile::encodeName(session.folder), "", "--private-key", key, "--progress", "none"},
  };
  for (const QList<QByteArray>& command : commands) {
    SCOPED_TRACE(command.join(' ').toStdString());
    const CliResult result = runRaw(command);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, u"vantrell: folder not found: \"\"\n"_s);
    EXPECT_EQ(result.out, QString());
  }
  EXPECT_EQ(QDir(session.folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
  EXPECT_FALSE(QFileInfo::exists(tmp.filePath(u"out"_s)));
}

TEST_F(CliPaths, ExportWritesIntoTheDestinationWithThoseBytes) {
  const EncryptedSession encrypted = makeEncryptedSession(tmp.path(), kPlain);
  ASSERT_TRUE(QDir().mkpath(tmp.filePath(lookAlike("out"))));

  const CliResult result =
      runRaw({"export", QFile::encodeName(encrypted.folder), rawName("out") + "/new", "--private-key",
              QFile::encodeName(encrypted.privateKeyPath), "--progress", "none"});
  ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
  EXPECT_TRUE(result.out.startsWith(tmp.filePath(lookAlike("out")) + u"/new/"_s)) << result.out.toStdString();
  EXPECT_TRUE(QDir(tmp.filePath(lookAlike("out"))).isEmpty());  // the look-alike got nothing
  const QString outputName = result.out.trimmed().section(u'/', -1);
  EXPECT_EQ(
      ::access((rawName("out") + "/new/" + outputName.toUtf8() + "/ch0_video_part1.mp4").constData(), F_OK),
      0);

  // A refused export leaves no folder it made for the destination.
  const CliResult refused = runRaw({"export", QFile::encodeName(encrypted.folder), rawName("gone") + "/x",
                                    "--private-key", QFile::encodeName(tmp.filePath(u"nokey.pem"_s))});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(::access(rawName("gone").constData(), F_OK), 0);
}

// Waits for the export to read batch.key through the source's native path (it
// reads it through the display form of the path today, which loses the byte).
TEST_F(CliPaths, ExportReadsASourceWithThoseBytes) {
  const EncryptedSession encrypted = makeEncryptedSession(tmp.path(), kPlain);
  ASSERT_TRUE(rename(encrypted.folder, rawName("source")));
  const CliResult result = runRaw({"export", rawName("source"), rawName("out"), "--private-key",
                                   QFile::encodeName(encrypted.privateKeyPath), "--progress", "none"});
  EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
  EXPECT_TRUE(result.out.startsWith(tmp.filePath(lookAlike("out") + u"/"_s + lookAlike("source"))))
      << result.out.toStdString();
}
