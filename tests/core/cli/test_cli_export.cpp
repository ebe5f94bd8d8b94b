// vantrell export: a decrypted copy identical to the plaintext, progress on
// stderr, the output path last, and failures that leave nothing behind.
#include "cli_runner.h"
#include "support/folder_tree.h"
#include "support/run_task.h"  // readable QString values in failures
#include "support/sessiongen.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace vantrell::test;

namespace {

QByteArray readAll(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) ADD_FAILURE() << "cannot read " << path.toStdString();
  return file.readAll();
}

// Videos of 1.5 MiB: two blocks each, the second one partial.
const QStringList kSession{u"--kit"_s,         u"quad"_s,    u"--parts"_s, u"2"_s,
                           u"--video-bytes"_s, u"1572864"_s, u"--seed"_s,  u"7"_s};

class CliExport : public CliSessionSuite {
 protected:
  static void SetUpTestSuite() { makeSessions(kSession, kSession); }
  static void TearDownTestSuite() { dropSessions(); }
};

}  // namespace

TEST_F(CliExport, DecryptedCopyEqualsThePlaintextAndItsPathComesLast) {
  const QString destination = tmp.filePath(u"new/out"_s);  // created on the way
  const CliResult result = runCli({u"export"_s, s_encrypted->folder, destination, u"--private-key"_s,
                                   s_encrypted->privateKeyPath, u"--progress"_s, u"lines"_s});
  ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();

  // stdout: exactly the output folder's path.
  const QString output = result.out.chopped(1);
  EXPECT_EQ(result.out, output + u'\n');
  EXPECT_EQ(QFileInfo(output).dir().path(), QDir(destination).canonicalPath());
  EXPECT_TRUE(
      QFileInfo(output).fileName().startsWith(QDir(s_encrypted->folder).dirName() + u"_decrypted_"_s));
  EXPECT_EQ(entriesOf(destination), QStringList{QFileInfo(output).fileName()});

  // Every plaintext file, byte for byte; batch.key is not copied.
  const QStringList files = filesBelow(output);
  EXPECT_EQ(files, filesBelow(*s_plain));
  for (const QString& name : files) {
    if (!name.endsWith(u".mp4"_s)) continue;
    EXPECT_TRUE(readAll(QDir(output).filePath(name)) == readAll(QDir(*s_plain).filePath(name)))
        << name.toStdString();
  }

  // Plain progress lines, one per 10 % step, ending at 100 %.
  const QStringList lines = result.errLines();
  ASSERT_FALSE(lines.isEmpty());
  EXPECT_TRUE(lines.first().startsWith(u"Decrypting 0% "_s)) << result.err.toStdString();
  EXPECT_TRUE(lines.last().startsWith(u"Decrypting 100% (took "_s)) << result.err.toStdString();
  EXPECT_LE(lines.size(), 11);
  EXPECT_FALSE(result.err.contains(u'\r'));
}

TEST_F(CliExport, ProgressBarRedrawsInPlace) {
  const CliResult result =
      runCli({u"--lang"_s, u"zh"_s, u"export"_s, s_encrypted->folder, tmp.path(), u"--private-key"_s,
              s_encrypted->privateKeyPath, u"--progress"_s, u"bar"_s});
  ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
  EXPECT_TRUE(result.err.startsWith(u"\r解密 ["_s)) << result.err.toStdString();
  EXPECT_TRUE(result.err.contains(u"[##############################] 100%  用时 "_s))
      << result.err.toStdString();
  EXPECT_TRUE(result.err.endsWith(u'\n'));
  EXPECT_EQ(result.err.count(u'\n'), 1);
}

TEST_F(CliExport, FailuresGiveTheExportsMessageAndLeaveNoOutput) {
  // A key of another device.
  const EncryptedSession other = makeEncryptedSession(tmp.filePath(u"other"_s), {u"--folder-name"_s, u"x"_s});
  // A folder whose first video has one bit flipped.
  const EncryptedSession damaged = makeEncryptedSession(tmp.filePath(u"damaged"_s), kSession);
  {
    QFile file(QDir(damaged.folder).filePath(u"ch1_video_part2.enc"_s));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.seek(1000));
    char byte = 0;
    ASSERT_TRUE(file.getChar(&byte));
    ASSERT_TRUE(file.seek(1000));
    ASSERT_TRUE(file.putChar(char(byte ^ 0x10)));
  }

  struct Case {
    QString name;
    QString folder;
    QString key;
    QString message;
    bool destinationCreated;
  };
  const QList<Case> cases{
      // Checked before the export starts: the destination is not even created.
      {u"wrong key"_s, s_encrypted->folder, other.privateKeyPath,
       u"vantrell: export failed: 任务密钥解封失败，请核对设备及密钥"_s, false},
      {u"damaged block"_s, damaged.folder, damaged.privateKeyPath,
       u"vantrell: export failed: 文件认证失败，数据损坏或密钥不匹配：ch1_video_part2.enc"_s, true},
      {u"plain folder"_s, *s_plain, s_encrypted->privateKeyPath,
       u"vantrell: export failed: 缺少有效的 batch.key"_s, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.toStdString());
    const QString destination = tmp.filePath(u"dest-"_s + QString(c.name).replace(u' ', u'-'));
    const CliResult result =
        runCli({u"export"_s, c.folder, destination, u"--private-key"_s, c.key, u"--progress"_s, u"none"_s});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.errLines(), QStringList{c.message});
    EXPECT_EQ(result.out, QString());
    EXPECT_EQ(QFileInfo::exists(destination), c.destinationCreated);
    if (c.destinationCreated) {
      EXPECT_EQ(entriesOf(destination), QStringList());
    }
  }
}
