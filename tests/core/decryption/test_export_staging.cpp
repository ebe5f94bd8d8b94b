// What an export leaves on disk: a private temporary folder while it runs, an
// output with the permissions the umask asks for, and sweeps that remove the
// temporary folders of exports that died without touching running ones.
#include "capture_builder.h"
#include "decryption/decrypt_file.h"
#include "decryption/export_staging.h"
#include "decryption/local_decryption.h"
#include "rsa_test_keys.h"
#include "support/folder_tree.h"
#include "support/run_task.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace vantrell;
using namespace vantrell::test;
using namespace Qt::StringLiterals;

mode_t modeOf(const QString& path) {
  struct stat info {};
  if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

// A folder such as a killed export leaves: private, with plaintext in it.
QString makeLeftover(const QString& destination, const QString& name) {
  const QString folder = QDir(destination).filePath(name);
  EXPECT_TRUE(QDir().mkpath(folder + u"/sub"_s));
  QFile file(folder + u"/sub/video.mp4"_s);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("plaintext");
  return folder;
}

// Holds the lock a running export holds on its folder.
class HeldLock {
 public:
  explicit HeldLock(const QString& folder)
      : _fd(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    EXPECT_EQ(::flock(_fd, LOCK_EX | LOCK_NB), 0);
  }
  ~HeldLock() { ::close(_fd); }

 private:
  int _fd;
};

class ExportStaging : public ::testing::Test {
 protected:
  void SetUp() override {
    _savedState = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", QFile::encodeName(tmp.filePath(u"state"_s)));
  }
  void TearDown() override {
    if (_savedState.isNull())
      qunsetenv("XDG_STATE_HOME");
    else
      qputenv("XDG_STATE_HOME", _savedState);
  }

  QString at(const QString& relative) const { return tmp.filePath(relative); }

  // The record as the sweep reads it: absolute paths, each ended by a NUL byte.
  void writeRecord(const QStringList& folders) const {
    const QString path = QFile::decodeName(QByteArray::fromStdString(detail::exportRecordPath().native()));
    QDir().mkpath(QFileInfo(path).path());
    QFile record(path);
    ASSERT_TRUE(record.open(QIODevice::WriteOnly));
    for (const QString& folder : folders) record.write(QFile::encodeName(folder) + '\0');
  }
  QStringList readRecord() const {
    QFile record(QFile::decodeName(QByteArray::fromStdString(detail::exportRecordPath().native())));
    if (!record.open(QIODevice::ReadOnly)) return {};
    QStringList folders;
    for (const QByteArray& entry : record.readAll().split('\0'))
      if (!entry.isEmpty()) folders << QFile::decodeName(entry);
    return folders;
  }

  QTemporaryDir tmp;

 private:
  QByteArray _savedState;
};

TEST_F(ExportStaging, RecognisesOnlyTemporaryExportNames) {
  struct Case {
    const char* name;
    bool temporary;
  };
  for (const Case& c : {Case{".s_decrypted_20240621-183720-0a1b2c3d", true},
                        Case{".a_b_decrypted_x_decrypted_20240621-183720-ffffffff", true},
                        Case{"s_decrypted_20240621-183720-0a1b2c3d", false},  // finished output
                        Case{"._decrypted_20240621-183720-0a1b2c3d", false},  // no source name
                        Case{".s_decrypted_20240621-183720-0A1B2C3D", false},
                        Case{".s_decrypted_20240621_183720-0a1b2c3d", false},
                        Case{".s_decrypted_20240621-183720-0a1b2c3", false},
                        Case{".s_decrypted_20240621-183720-0a1b2c3d~", false}, Case{".cache", false}})
    EXPECT_EQ(detail::isTemporaryExportName(c.name), c.temporary) << c.name;
}

// Only this user's unlocked temporary folders go; a running export's folder, a
// link that looks like one (and what it points to), look-alikes and the
// finished outputs stay.
TEST_F(ExportStaging, DestinationSweepRemovesOnlyStaleFolders) {
  const QString dest = at(u"dest"_s);
  const QString stale = makeLeftover(dest, u".s_decrypted_20240101-000000-0000abcd"_s);
  const QString running = makeLeftover(dest, u".s_decrypted_20240101-000000-0000abce"_s);
  const QString finished = makeLeftover(dest, u"s_decrypted_20240101-000000-0000abcf"_s);
  const QString lookalike = makeLeftover(dest, u".s_decrypted_backup"_s);
  const QString outside = makeLeftover(at(u"elsewhere"_s), u"precious"_s);
  ASSERT_TRUE(QFile::link(outside, QDir(dest).filePath(u".t_decrypted_20240101-000000-0000abd0"_s)));
  QFile plainFile(QDir(dest).filePath(u".u_decrypted_20240101-000000-0000abd1"_s));
  ASSERT_TRUE(plainFile.open(QIODevice::WriteOnly));
  plainFile.close();

  const HeldLock lock(running);
  EXPECT_EQ(detail::sweepStaleExportsIn(dest.toStdString()), 1);
  EXPECT_FALSE(QFileInfo::exists(stale));
  EXPECT_EQ(filesBelow(running), QStringList{u"sub/video.mp4"_s});
  EXPECT_EQ(filesBelow(finished), QStringList{u"sub/video.mp4"_s});
  EXPECT_EQ(filesBelow(lookalike), QStringList{u"sub/video.mp4"_s});
  EXPECT_EQ(filesBelow(outside), QStringList{u"sub/video.mp4"_s});
  EXPECT_EQ(entriesOf(dest).size(), 5);
}

// The start-up sweep follows the record wherever the exports wrote; it keeps
// the entries of running exports and of folders it cannot reach now.
TEST_F(ExportStaging, StartupSweepFollowsTheRecord) {
  const QString stale = makeLeftover(at(u"a"_s), u".s_decrypted_20240101-000000-00000001"_s);
  const QString running = makeLeftover(at(u"b"_s), u".s_decrypted_20240101-000000-00000002"_s);
  const QString gone = at(u"a/.s_decrypted_20240101-000000-00000003"_s);
  const QString unmounted = at(u"not-mounted/.s_decrypted_20240101-000000-00000004"_s);
  const QString notOurs = makeLeftover(at(u"c"_s), u"documents"_s);
  writeRecord(
      {stale, running, gone, unmounted, notOurs, u"relative/.s_decrypted_20240101-000000-00000005"_s});

  const HeldLock lock(running);
  EXPECT_EQ(sweepStaleExports(), 1);
  EXPECT_FALSE(QFileInfo::exists(stale));
  EXPECT_TRUE(QFileInfo::exists(running));
  EXPECT_TRUE(QFileInfo::exists(notOurs));
  EXPECT_EQ(readRecord(), (QStringList{running, unmounted}));
}

// While an export runs, its folder and everything in it are private and the
// folder is in the record; published, they get what the umask asks for, and the
// record forgets it. Dropped unpublished, nothing is left.
TEST_F(ExportStaging, PrivateWhileRunningThenTheUmasksPermissions) {
  const QString dest = at(u"dest"_s);
  ASSERT_TRUE(QDir().mkpath(dest));
  const QString source = at(u"notes.txt"_s);
  QFile sourceFile(source);
  ASSERT_TRUE(sourceFile.open(QIODevice::WriteOnly));
  sourceFile.write("notes");
  sourceFile.close();

  const mode_t saved = ::umask(027);
  QString temporary;
  {
    detail::ExportStaging dropped(dest.toStdString(), "capture");
    temporary = QString::fromStdString(dropped.path().native());
    dropped.createFolders({"sub", "sub/deeper"});
  }
  EXPECT_FALSE(QFileInfo::exists(temporary));

  detail::ExportStaging staging(dest.toStdString(), "capture");
  temporary = QString::fromStdString(staging.path().native());
  EXPECT_TRUE(QFileInfo(temporary).fileName().startsWith(u".capture_decrypted_"_s));
  EXPECT_EQ(readRecord(), QStringList{temporary});
  const QString record = QFile::decodeName(QByteArray::fromStdString(detail::exportRecordPath().native()));
  EXPECT_EQ(modeOf(record), 0600u);
  EXPECT_EQ(modeOf(QFileInfo(record).path()), 0700u);
  staging.createFolders({"sub", "sub/deeper"});
  for (const char* name : {"a.txt", "sub/deeper/notes.txt"}) {
    detail::DecryptFileTask task{source.toStdString(), u"notes.txt"_s, staging.path(), name, {}, {},
                                 [](qint64) {}};
    detail::runDecryptFile(task);
  }
  EXPECT_EQ(modeOf(temporary), 0700u);
  EXPECT_EQ(modeOf(temporary + u"/sub"_s), 0700u);
  EXPECT_EQ(modeOf(temporary + u"/sub/deeper"_s), 0700u);
  EXPECT_EQ(modeOf(temporary + u"/a.txt"_s), 0600u);
  EXPECT_EQ(modeOf(temporary + u"/sub/deeper/notes.txt"_s), 0600u);

  const QString output = QString::fromStdString(
      staging.publish({"a.txt", "sub/deeper/notes.txt"}, {"sub", "sub/deeper"}).native());
  ::umask(saved);
  EXPECT_EQ(entriesOf(dest), QStringList{QFileInfo(output).fileName()});
  EXPECT_EQ(QFileInfo(output).fileName(), QFileInfo(temporary).fileName().mid(1));
  EXPECT_EQ(modeOf(output), 0750u);
  EXPECT_EQ(modeOf(output + u"/sub"_s), 0750u);
  EXPECT_EQ(modeOf(output + u"/sub/deeper"_s), 0750u);
  EXPECT_EQ(modeOf(output + u"/a.txt"_s), 0640u);
  EXPECT_EQ(modeOf(output + u"/sub/deeper/notes.txt"_s), 0640u);
  EXPECT_EQ(readRecord(), QStringList());
}

// A whole export into a destination that holds a stale folder: that one is
// gone, the output is complete and nothing hidden is left.
TEST_F(ExportStaging, ExportRemovesStaleFoldersOfItsDestination) {
  const RsaTestKey key = generateRsaKey(2048);
  CaptureBuilder capture(at(u"capture"_s), key);
  capture.addEncrypted(u"a.enc"_s, QByteArray(1'500'000, 'x'));
  capture.writeBatchKey();
  const QString dest = at(u"dest"_s);
  makeLeftover(dest, u".capture_decrypted_20240101-000000-0000abcd"_s);

  ExportProgress none;
  QString target = dest, pem = pkcs8Pem(key), source = capture.folder();
  const QString output =
      runTask(decryptCaptureDirectory(std::move(none), std::move(target), std::move(pem), std::move(source)),
              std::chrono::seconds(60));
  EXPECT_EQ(entriesOf(dest), QStringList{QFileInfo(output).fileName()});
  EXPECT_EQ(QFileInfo(output + u"/a.mp4"_s).size(), 1'500'000);
}

}  // namespace
