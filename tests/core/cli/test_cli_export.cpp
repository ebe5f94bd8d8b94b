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
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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
       u"vantrell: export failed: Cannot unwrap the task key. Check the device and the key."_s, false},
      {u"damaged block"_s, damaged.folder, damaged.privateKeyPath,
       u"vantrell: export failed: File authentication failed; the data is damaged or the key does not match: "
       u"ch1_video_part2.enc"_s,
       true},
      {u"plain folder"_s, *s_plain, s_encrypted->privateKeyPath,
       u"vantrell: export failed: No valid batch.key"_s, true},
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

namespace {

// Hidden entries of a destination: what an unfinished export would leave.
QStringList hiddenIn(const QString& folder) {
  return QDir(folder)
      .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
      .filter(QRegularExpression(u"^\\."_s));
}

// Whether `folder` and everything below it are private: folders 0700, files 0600.
bool privateTree(const QString& folder) {
  const auto modeOf = [](const QString& path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0u;
  };
  if (modeOf(folder) != 0700) return false;
  QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    if (modeOf(path) != (QFileInfo(path).isDir() ? 0700u : 0600u)) return false;
  }
  return true;
}

// A real `vantrell export` process into `destination` (an existing folder),
// frozen with SIGSTOP: at once when `filesDone` is negative, as soon as its
// temporary folder appears when 0, else once that many output files were
// written (file events, so the moment does not depend on the machine's speed).
class FrozenExport {
 public:
  FrozenExport(const QStringList& arguments, const QString& destination, int filesDone) {
    const int watcher = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ::inotify_add_watch(watcher, QFile::encodeName(destination).constData(), IN_CREATE | IN_ONLYDIR);
    _process.start(cliBinary(), arguments);
    if (!_process.waitForStarted(10'000)) ADD_FAILURE() << "cannot start vantrell";
    int done = 0;
    bool folderSeen = false;
    const pid_t pid = pid_t(_process.processId());
    while (filesDone >= 0 && (!folderSeen || done < filesDone) && ::kill(pid, 0) == 0 && !exited(pid)) {
      pollfd poller{watcher, POLLIN, 0};
      if (::poll(&poller, 1, 20) <= 0) continue;
      alignas(inotify_event) char buffer[8192];
      const ssize_t got = ::read(watcher, buffer, sizeof buffer);
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if ((event->mask & IN_CREATE) && (event->mask & IN_ISDIR) && !folderSeen && event->len > 0 &&
            event->name[0] == '.') {
          folderSeen = true;
          ::inotify_add_watch(
              watcher,
              QFile::encodeName(QDir(destination).filePath(QString::fromUtf8(event->name))).constData(),
              IN_CLOSE_WRITE);
        }
        if (event->mask & IN_CLOSE_WRITE) ++done;
        at += ssize_t(sizeof(inotify_event) + event->len);
      }
    }
    ::kill(pid, SIGSTOP);
    ::close(watcher);
    waitStopped(pid);
  }
  ~FrozenExport() {
    if (_process.state() != QProcess::NotRunning) kill();
  }
  void kill() {
    ::kill(pid_t(_process.processId()), SIGKILL);
    _process.waitForFinished(10'000);
  }
  // Lets it run on; returns its exit code.
  int resume() {
    ::kill(pid_t(_process.processId()), SIGCONT);
    if (!_process.waitForFinished(60'000)) return -1;
    return _process.exitStatus() == QProcess::NormalExit ? _process.exitCode() : -1;
  }
  QString outputLine() { return QString::fromUtf8(_process.readAllStandardOutput()).trimmed(); }

 private:
  // SIGSTOP reaches the threads of another process a moment after kill()
  // returns: until every one of them is stopped, the folder may still change.
  static void waitStopped(pid_t pid) {
    const QString tasks = u"/proc/%1/task"_s.arg(pid);
    for (int attempt = 0; attempt < 500; ++attempt) {
      bool allStopped = true;
      for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(tasks + u'/' + task + u"/stat"_s);
        if (!stat.open(QIODevice::ReadOnly)) continue;  // the thread has ended
        const QByteArray line = stat.readAll();
        const qsizetype afterName = line.lastIndexOf(')');
        const char state = afterName >= 0 && afterName + 2 < line.size() ? line.at(afterName + 2) : '?';
        if (state != 'T' && state != 't' && state != 'Z' && state != 'X') allStopped = false;
      }
      if (allStopped) return;
      ::usleep(2'000);
    }
    ADD_FAILURE() << "the export did not stop";
  }

  // Whether the process has ended (a zombie still answers kill(pid, 0)).
  static bool exited(pid_t pid) {
    siginfo_t info{};
    return ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
  }

  QProcess _process;
};

// 480 videos and their pts files: many moments at which a kill can land.
const QStringList kLargeSession{u"--kit"_s,         u"quad"_s,   u"--parts"_s, u"120"_s,
                                u"--video-bytes"_s, u"200000"_s, u"--seed"_s,  u"11"_s};

class CliExportKilled : public CliSessionSuite {
 protected:
  static void SetUpTestSuite() { makeSessions(kLargeSession, kLargeSession); }
  static void TearDownTestSuite() { dropSessions(); }
  void SetUp() override {
    // The record of running exports lives in a state folder of the test's own.
    _savedState = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", QFile::encodeName(tmp.filePath(u"state"_s)));
  }
  void TearDown() override {
    if (_savedState.isNull())
      qunsetenv("XDG_STATE_HOME");
    else
      qputenv("XDG_STATE_HOME", _savedState);
  }

  QStringList exportArgs(const QString& destination) const {
    return {u"export"_s,        s_encrypted->folder,         destination,
            u"--private-key"_s, s_encrypted->privateKeyPath, u"--progress"_s,
            u"lines"_s};
  }
  void expectPlaintext(const QString& output) const {
    for (const QString& name : {u"ch0_video_part1.mp4"_s, u"ch3_video_part120.mp4"_s})
      EXPECT_TRUE(readAll(QDir(output).filePath(name)) == readAll(QDir(*s_plain).filePath(name)))
          << name.toStdString();
  }

 private:
  QByteArray _savedState;
};

}  // namespace

// Killed at a table of moments, then either another export into the same
// destination or an export elsewhere (a program start): no temporary folder is
// left, and the next export succeeds. While it ran, what it had written was private.
TEST_F(CliExportKilled, NothingHiddenSurvivesTheNextStart) {
  struct Moment {
    int filesDone;  // -1: at once; 0: its folder just appeared
    bool sameDestination;
  };
  const Moment moments[] = {{-1, true}, {0, false},   {0, true},  {3, false},
                            {40, true}, {200, false}, {600, true}};
  int caughtRunning = 0;
  int row = 0;
  for (const Moment& moment : moments) {
    SCOPED_TRACE(std::to_string(moment.filesDone) +
                 (moment.sameDestination ? " files, same destination" : " files, elsewhere"));
    const QString destination = tmp.filePath(u"dest%1"_s.arg(++row));
    ASSERT_TRUE(QDir().mkpath(destination));
    FrozenExport killed(exportArgs(destination), destination, moment.filesDone);
    const QStringList hidden = hiddenIn(destination);
    for (const QString& name : hidden)
      EXPECT_TRUE(privateTree(QDir(destination).filePath(name))) << name.toStdString();
    caughtRunning += hidden.isEmpty() ? 0 : 1;
    killed.kill();

    const QString next = moment.sameDestination ? destination : tmp.filePath(u"next%1"_s.arg(row));
    const CliResult result = runCli(exportArgs(next));
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_EQ(hiddenIn(destination), QStringList());
    EXPECT_EQ(hiddenIn(next), QStringList());
    expectPlaintext(result.out.trimmed());
  }
  EXPECT_GE(caughtRunning, 4) << "too few kills landed while the export ran";
}

// An export still running in another process keeps its folder through other
// exports into the same destination and elsewhere, and then finishes.
TEST_F(CliExportKilled, ARunningExportInAnotherProcessIsUntouched) {
  const QString destination = tmp.filePath(u"shared"_s);
  ASSERT_TRUE(QDir().mkpath(destination));
  FrozenExport running(exportArgs(destination), destination, 20);
  const QStringList hidden = hiddenIn(destination);
  ASSERT_EQ(hidden.size(), 1) << "the export finished before it could be paused";
  const QStringList filesBefore = filesBelow(QDir(destination).filePath(hidden.first()));

  for (const QString& other : {destination, tmp.filePath(u"elsewhere"_s)}) {
    const CliResult result = runCli(exportArgs(other));
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
  }
  EXPECT_EQ(hiddenIn(destination), hidden);
  EXPECT_EQ(filesBelow(QDir(destination).filePath(hidden.first())), filesBefore);

  EXPECT_EQ(running.resume(), 0);
  const QString output = running.outputLine();
  EXPECT_EQ(QFileInfo(output).fileName(), hidden.first().mid(1));
  expectPlaintext(output);
  EXPECT_EQ(hiddenIn(destination), QStringList());
}
