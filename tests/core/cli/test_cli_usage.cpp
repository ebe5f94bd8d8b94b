// Usage errors and bad input for every subcommand: one line on stderr, the
// right exit code, nothing on stdout, never a crash. And the help texts.
#include "cli_runner.h"
#include "support/run_task.h"  // readable QString values in failures
#include "support/sessiongen.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace Qt::StringLiterals;
using namespace vantrell::test;

namespace {

QString writeFile(const QString& path, const QByteArray& content) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
    ADD_FAILURE() << "cannot write " << path.toStdString();
  return path;
}

class CliUsage : public CliSessionSuite {
 protected:
  static void SetUpTestSuite() { makeSessions({u"--kit"_s, u"quad"_s}, {}); }
  static void TearDownTestSuite() { dropSessions(); }
};

}  // namespace

TEST_F(CliUsage, BadArgumentsAndInputsGiveOneLineAndTheirExitCode) {
  const QString enc = s_encrypted->folder;
  const QString key = s_encrypted->privateKeyPath;
  const QString plain = *s_plain;
  const QString dest = tmp.filePath(u"dest"_s);
  const QString missing = tmp.filePath(u"missing"_s);
  const QString file = writeFile(tmp.filePath(u"file.txt"_s), "x");
  const QString notJson = writeFile(tmp.filePath(u"not.json"_s), "{rules");
  // Far deeper than any template; once crashed the scan with a stack overflow.
  const QString tooDeep = writeFile(tmp.filePath(u"deep.json"_s), QByteArray(200000, '['));
  const QString wrongShape = writeFile(tmp.filePath(u"shape.json"_s), R"({"config":{"rules":5}})");
  const QString garbageKey = writeFile(tmp.filePath(u"garbage.pem"_s), "-----BEGIN PRIVATE KEY-----\nAAAA\n");
  const QString bigKey = writeFile(tmp.filePath(u"big.pem"_s), QByteArray(20000, 'A'));
  const QString emptyKey = writeFile(tmp.filePath(u"empty.pem"_s), "");
  const QString shortTaskKey = writeFile(tmp.filePath(u"task.key"_s), "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\n");
  const QString pastedKey = u"q83vEjRWeJASNFZ4kKvN7w=="_s;

  struct Case {
    QStringList arguments;
    int exitCode;
    QString message;  // the whole line on stderr
  };
  const QList<Case> cases{
      // The command line itself.
      {{}, 2, u"vantrell: missing command (see vantrell --help)"_s},
      {{u"frobnicate"_s}, 2, u"vantrell: unknown command frobnicate (see vantrell --help)"_s},
      {{u"--verbose"_s, u"scan"_s}, 2, u"vantrell: unknown option --verbose (see vantrell --help)"_s},
      {{u"--lang"_s, u"fr"_s, u"scan"_s, plain},
       2,
       u"vantrell: --lang: expected zh or en, got \"fr\" (see vantrell --help)"_s},
      {{u"scan"_s}, 2, u"vantrell: missing argument DIR (see vantrell scan --help)"_s},
      {{u"scan"_s, plain, plain},
       2,
       u"vantrell: unexpected argument %1 (see vantrell scan --help)"_s.arg(plain)},
      {{u"scan"_s, plain, u"--bogus"_s}, 2, u"vantrell: unknown option --bogus (see vantrell scan --help)"_s},
      {{u"scan"_s, plain, u"-x"_s}, 2, u"vantrell: unknown option -x (see vantrell scan --help)"_s},
      {{u"scan"_s, plain, u"--serial"_s},
       2,
       u"vantrell: option --serial needs a value (see vantrell scan --help)"_s},
      {{u"scan"_s, plain, u"--json=yes"_s},
       2,
       u"vantrell: option --json takes no value (see vantrell scan --help)"_s},
      {{u"scan"_s, plain, u"--json"_s, u"--json"_s},
       2,
       u"vantrell: option --json given twice (see vantrell scan --help)"_s},
      {{u"--lang"_s, u"zh"_s, u"scan"_s}, 2, u"vantrell: 缺少参数 DIR (参见 vantrell scan --help)"_s},
      {{u"export"_s, enc}, 2, u"vantrell: missing argument DEST (see vantrell export --help)"_s},
      {{u"export"_s, enc, dest},
       2,
       u"vantrell: missing --private-key FILE.pem (see vantrell export --help)"_s},
      {{u"export"_s, enc, dest, u"--private-key"_s, u"-----BEGIN PRIVATE KEY-----\nMIIE"_s},
       2,
       u"vantrell: --private-key takes the path of a key file, never the key itself (see vantrell export --help)"_s},
      {{u"export"_s, enc, dest, u"--private-key"_s, key, u"--progress"_s, u"fancy"_s},
       2,
       u"vantrell: --progress: expected auto, bar, lines or none (see vantrell export --help)"_s},
      {{u"preview-serve"_s, enc},
       2,
       u"vantrell: an encrypted folder needs --task-key-file FILE (or - for standard input) "
       u"(see vantrell preview-serve --help)"_s},
      // A key pasted in place of a file name is refused without being echoed.
      {{u"preview-serve"_s, enc, u"--task-key-file"_s, pastedKey},
       2,
       u"vantrell: --task-key-file takes the path of a key file (or - for standard input), never the key "
       u"itself (see vantrell preview-serve --help)"_s},
      {{u"sensors"_s, plain, u"--json"_s, u"--serial"_s, u"x"_s},
       2,
       u"vantrell: unknown option --serial (see vantrell sensors --help)"_s},

      // Files and folders that do not serve.
      {{u"scan"_s, missing}, 1, u"vantrell: folder not found: %1"_s.arg(missing)},
      {{u"scan"_s, file}, 1, u"vantrell: not a folder: %1"_s.arg(file)},
      {{u"scan"_s, plain, u"--template"_s, missing},
       1,
       u"vantrell: template file not found: %1"_s.arg(missing)},
      {{u"scan"_s, plain, u"--template"_s, notJson},
       1,
       u"vantrell: template %1 is not valid JSON: parse error at line 1, column 2: syntax error while "
       u"parsing "
       u"object key - invalid literal; last read: '{r'; expected string literal"_s.arg(notJson)},
      {{u"scan"_s, plain, u"--template"_s, tooDeep},
       1,
       u"vantrell: template %1 is not valid JSON: JSON nested deeper than 128 levels (at byte 128)"_s.arg(
           tooDeep)},
      {{u"scan"_s, plain, u"--template"_s, wrongShape}, 1, {}},
      {{u"export"_s, missing, dest, u"--private-key"_s, key},
       1,
       u"vantrell: folder not found: %1"_s.arg(missing)},
      {{u"export"_s, enc, dest, u"--private-key"_s, missing},
       1,
       u"vantrell: file not found: %1"_s.arg(missing)},
      {{u"export"_s, enc, dest, u"--private-key"_s, enc}, 1, u"vantrell: not a file: %1"_s.arg(enc)},
      {{u"export"_s, enc, dest, u"--private-key"_s, emptyKey}, 1, u"vantrell: %1 is empty"_s.arg(emptyKey)},
      {{u"export"_s, enc, dest, u"--private-key"_s, bigKey},
       1,
       u"vantrell: %1 is too large (at most 16384 bytes)"_s.arg(bigKey)},
      {{u"export"_s, enc, dest, u"--private-key"_s, garbageKey},
       1,
       u"vantrell: export failed: Cannot unwrap the task key. Check the device and the key."_s},
      {{u"export"_s, enc, QDir(enc).filePath(u"inside"_s), u"--private-key"_s, key},
       1,
       u"vantrell: export failed: The decryption path must not be inside the capture folder"_s},
      {{u"preview-serve"_s, missing}, 1, u"vantrell: folder not found: %1"_s.arg(missing)},
      {{u"preview-serve"_s, enc, u"--task-key-file"_s, missing},
       1,
       u"vantrell: file not found: %1"_s.arg(missing)},
      {{u"preview-serve"_s, enc, u"--task-key-file"_s, shortTaskKey},
       1,
       u"vantrell: cannot open the preview: Invalid preview key length"_s},
      {{u"preview-serve"_s, tmp.path()},
       1,
       u"vantrell: cannot open the preview: The folder has no videos to preview"_s},
      {{u"sensors"_s, file}, 1, u"vantrell: not a folder: %1"_s.arg(file)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.join(u' ').toStdString());
    const CliResult result = runCli(c.arguments);
    EXPECT_FALSE(result.crashed);
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_EQ(result.out, QString());
    const QStringList lines = result.errLines();
    ASSERT_EQ(lines.size(), 1) << result.err.toStdString();
    if (!c.message.isEmpty()) {
      EXPECT_EQ(lines.first(), c.message);
    }
    if (!c.arguments.contains(u"zh"_s)) {
      EXPECT_FALSE(hasCjk(result.err)) << result.err.toStdString();
    }
    EXPECT_FALSE(result.err.contains(pastedKey));
  }
  EXPECT_FALSE(QFileInfo::exists(dest));
  EXPECT_FALSE(QFileInfo::exists(QDir(s_encrypted->folder).filePath(u"inside"_s)));
}

TEST_F(CliUsage, ChineseKeepsTheWordingOfCommandAndCoreErrors) {
  const QString enc = s_encrypted->folder;
  const QString missing = tmp.filePath(u"missing"_s);
  const QString garbageKey = writeFile(tmp.filePath(u"garbage.pem"_s), "-----BEGIN PRIVATE KEY-----\nAAAA\n");
  const QString shortTaskKey = writeFile(tmp.filePath(u"task.key"_s), "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\n");
  struct Case {
    QStringList arguments;
    QString message;
  };
  const QList<Case> cases{
      {{}, u"vantrell: 缺少子命令 (参见 vantrell --help)"_s},
      {{u"frobnicate"_s}, u"vantrell: 未知子命令 frobnicate (参见 vantrell --help)"_s},
      {{u"scan"_s, missing}, u"vantrell: 找不到目录 %1"_s.arg(missing)},
      {{u"export"_s, enc, tmp.filePath(u"dest"_s), u"--private-key"_s, garbageKey},
       u"vantrell: 导出失败：任务密钥解封失败，请核对设备及密钥"_s},
      {{u"export"_s, enc, QDir(enc).filePath(u"inside"_s), u"--private-key"_s, s_encrypted->privateKeyPath},
       u"vantrell: 导出失败：解密路径不能位于原始采集目录内"_s},
      {{u"preview-serve"_s, enc, u"--task-key-file"_s, shortTaskKey},
       u"vantrell: 无法打开预览：预览密钥长度无效"_s},
      {{u"preview-serve"_s, tmp.path()}, u"vantrell: 无法打开预览：目录中没有可预览的视频"_s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.join(u' ').toStdString());
    const CliResult result = runCli(QStringList{u"--lang"_s, u"zh"_s} + c.arguments);
    EXPECT_FALSE(result.crashed);
    EXPECT_EQ(result.errLines(), QStringList{c.message});
  }
}

TEST_F(CliUsage, FolderWithoutPermissionIsAnErrorNotACrash) {
  // A folder the process may not list, inside one it may enter.
  QTemporaryDir open;
  ASSERT_EQ(::chmod(QFile::encodeName(open.path()).constData(), 0755), 0);
  const QString locked = makePlainSession(open.path(), {u"--folder-name"_s, u"locked"_s});
  ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0), 0);
  const QString dest = open.filePath(u"dest"_s);

  const QList<QStringList> cases{
      {u"scan"_s, locked},
      {u"sensors"_s, locked},
      {u"export"_s, locked, dest, u"--private-key"_s, s_encrypted->privateKeyPath},
  };
  // The key file must be readable for the unprivileged user too.
  ASSERT_EQ(::chmod(QFile::encodeName(s_tmp->path()).constData(), 0755), 0);
  ASSERT_EQ(::chmod(QFile::encodeName(QFileInfo(s_encrypted->privateKeyPath).path()).constData(), 0755), 0);
  ASSERT_EQ(::chmod(QFile::encodeName(s_encrypted->privateKeyPath).constData(), 0644), 0);
  for (const QStringList& arguments : cases) {
    SCOPED_TRACE(arguments.join(u' ').toStdString());
    const CliResult result = runCliUnprivileged(arguments);
    EXPECT_FALSE(result.crashed);
    EXPECT_EQ(result.exitCode, 1);
    ASSERT_EQ(result.errLines().size(), 1) << result.err.toStdString();
    EXPECT_TRUE(result.err.contains(u"Permission denied"_s) || result.err.contains(u"权限"_s))
        << result.err.toStdString();
  }
  ::chmod(QFile::encodeName(locked).constData(), 0755);
}

TEST_F(CliUsage, EveryCommandHasHelpAndDocumentsItsJson) {
  struct Case {
    QString command;
    bool json;
  };
  const QList<Case> cases{
      {u"scan"_s, true}, {u"export"_s, false}, {u"preview-serve"_s, true}, {u"sensors"_s, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command.toStdString());
    for (const QStringList& arguments :
         {QStringList{c.command, u"--help"_s}, QStringList{u"help"_s, c.command},
          QStringList{c.command, u"-h"_s}}) {
      const CliResult result = runCli(arguments);
      EXPECT_EQ(result.exitCode, 0);
      EXPECT_TRUE(result.out.startsWith(u"Usage: vantrell %1 "_s.arg(c.command))) << result.out.toStdString();
      EXPECT_EQ(result.out.contains(u"JSON"_s), c.json);
      EXPECT_EQ(result.err, QString());
      // The JSON shapes mention that some messages stay Chinese, in words only.
      EXPECT_FALSE(hasCjk(result.out)) << result.out.toStdString();
    }
    const CliResult chinese = runCli({c.command, u"--help"_s, u"--lang"_s, u"zh"_s});
    EXPECT_TRUE(chinese.out.startsWith(u"用法：vantrell %1 "_s.arg(c.command))) << chinese.out.toStdString();
    EXPECT_TRUE(chinese.out.contains(u"通用选项：\n  --lang zh|en   输出语言（默认英文）"_s))
        << chinese.out.toStdString();
  }
  const CliResult overview = runCli({u"--help"_s});
  EXPECT_EQ(overview.exitCode, 0);
  EXPECT_FALSE(hasCjk(overview.out)) << overview.out.toStdString();
  const CliResult chineseOverview = runCli({u"--lang"_s, u"zh"_s, u"--help"_s});
  EXPECT_TRUE(chineseOverview.out.startsWith(u"用法：vantrell [--lang zh|en] <子命令> [参数]\n"_s))
      << chineseOverview.out.toStdString();
  EXPECT_TRUE(chineseOverview.out.contains(u"\n  scan           列出目录文件的角色并检查是否齐套\n"_s))
      << chineseOverview.out.toStdString();
  for (const QString& command : {u"scan"_s, u"export"_s, u"preview-serve"_s, u"sensors"_s})
    EXPECT_TRUE(overview.out.contains(u"\n  "_s + command + u' ')) << command.toStdString();
  EXPECT_EQ(runCli({u"--version"_s}).out, u"vantrell 1.5.4\n"_s);
}
