// Encrypted folders of the session generator: what the export, the preview and
// the reference service rely on (names, register, key file handling).
#include "decryption/capture_key.h"
#include "decryption/local_decryption.h"
#include "support/run_task.h"
#include "support/sessiongen.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace vantrell;
using namespace vantrell::test;
using namespace Qt::StringLiterals;

class SessionGenEncrypted : public ::testing::Test {
 protected:
  QTemporaryDir tmp;
};

TEST_F(SessionGenEncrypted, SealsVideosAndRegistersThemInBatchKey) {
  const EncryptedSession session = makeEncryptedSession(
      tmp.filePath(u"out"_s), {u"--kit"_s, u"quad"_s, u"--parts"_s, u"2"_s, u"--hidden"_s, u"yes"_s,
                               u"--video-bytes"_s, u"100"_s, u"--folder-name"_s, u"s"_s});
  EXPECT_EQ(session.privateKeyPath, tmp.filePath(u"out/s.device-key.pem"_s));
  EXPECT_TRUE(session.privateKeyPem.startsWith(u"-----BEGIN PRIVATE KEY-----\n"_s));
  EXPECT_EQ(QFileInfo(session.privateKeyPath).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);

  const QDir folder(session.folder);
  const QStringList sealed = folder.entryList({u"*.enc"_s}, QDir::Files, QDir::Name);
  EXPECT_EQ(sealed.size(), 8);
  EXPECT_TRUE(sealed.contains(u"ch3_video_part2.enc"_s));
  EXPECT_TRUE(folder.entryList({u"*.mp4"_s}, QDir::Files | QDir::Hidden).isEmpty());
  EXPECT_TRUE(QFileInfo::exists(folder.filePath(u"._ch0_video_part1.enc"_s)));  // hidden, stays plain
  EXPECT_EQ(QFileInfo(folder.filePath(u"ch0_video_part1.enc"_s)).size(), 116);  // one block + tag

  const CaptureBatch batch = _readBatch(folder.filePath(u"batch.key"_s));
  QStringList registered;
  for (const BatchRecord& record : batch.records) registered << record.name;
  registered.sort();
  EXPECT_EQ(registered, sealed);
  EXPECT_EQ(_unwrap(batch.wrappedKey, session.privateKeyPem).size(), 16);
}

TEST_F(SessionGenEncrypted, ReusesAGivenDeviceKeyAndRefusesBadOptions) {
  const EncryptedSession first = makeEncryptedSession(tmp.filePath(u"a"_s), {u"--folder-name"_s, u"one"_s});
  const EncryptedSession second = makeEncryptedSession(
      tmp.filePath(u"b"_s), {u"--folder-name"_s, u"two"_s, u"--private-key"_s, first.privateKeyPath});
  EXPECT_EQ(second.privateKeyPath, first.privateKeyPath);
  EXPECT_EQ(QDir(tmp.filePath(u"b"_s)).entryList(QDir::Files), QStringList());  // no new key file
  const CaptureBatch batch = _readBatch(QDir(second.folder).filePath(u"batch.key"_s));
  EXPECT_EQ(_unwrap(batch.wrappedKey, first.privateKeyPem).size(), 16);

  const QString notAKey = tmp.filePath(u"not-a-key.pem"_s);
  QFile file(notAKey);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n");
  file.close();
  const QList<QStringList> refused{
      {u"plain"_s, tmp.filePath(u"c"_s), u"--key-out"_s, tmp.filePath(u"k.pem"_s)},
      {u"encrypted"_s, tmp.filePath(u"c"_s), u"--video-bytes"_s, u"0"_s},
      {u"encrypted"_s, tmp.filePath(u"c"_s), u"--private-key"_s, notAKey},
      {u"encrypted"_s, tmp.filePath(u"c"_s), u"--omit"_s, u"video_left,video_right"_s},
      {u"encrypted"_s, tmp.filePath(u"c"_s), u"--key-out"_s, first.privateKeyPath},  // exists
  };
  for (const QStringList& arguments : refused) {
    EXPECT_THROW(runSessionGen(arguments), SessionGenFailed) << arguments.join(u' ').toStdString();
    // Neither a half-written folder nor a key file is left behind.
    EXPECT_EQ(QDir(tmp.filePath(u"c"_s)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList());
  }
}

TEST_F(SessionGenEncrypted, RealVideoDecryptsToAnMp4) {
  if (QStandardPaths::findExecutable(u"ffmpeg"_s).isEmpty()) GTEST_SKIP() << "ffmpeg not installed";
  const EncryptedSession session = makeEncryptedSession(
      tmp.filePath(u"enc"_s), {u"--video"_s, u"real"_s, u"--parts"_s, u"1"_s, u"--duration-s"_s, u"1"_s});
  EXPECT_FALSE(QFileInfo::exists(QDir(session.folder).filePath(u".sessiongen-staging"_s)));

  ExportProgress none;
  QString destination = tmp.filePath(u"out"_s), pem = session.privateKeyPem, source = session.folder;
  auto task =
      decryptCaptureDirectory(std::move(none), std::move(destination), std::move(pem), std::move(source));
  const QString output = runTask(std::move(task), std::chrono::seconds(60));
  QFile video(QDir(output).filePath(u"camera_left_part1.mp4"_s));
  ASSERT_TRUE(video.open(QIODevice::ReadOnly));
  EXPECT_EQ(video.read(8).mid(4), "ftyp");
}

}  // namespace
