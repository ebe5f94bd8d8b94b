// vantrell login, upload, jobs and watch against the reference service, with a
// profile of their own (XDG_CONFIG_HOME) and the session in a token file.
#include "cli_runner.h"
#include "support/app_state_access.h"
#include "support/devservice.h"
#include "support/memory_stores.h"
#include "support/run_task.h"
#include "support/sessiongen.h"

#include "state/app_state.h"
#include "state/queue_owner.h"
#include "state/queue_request.h"
#include "util/json.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace vantrell;
using namespace vantrell::test;

namespace {

constexpr qint64 kMiB = 1024 * 1024;

QList<Json> jsonLines(const QString& text) {
  QList<Json> events;
  for (const QString& line : text.split(u'\n', Qt::SkipEmptyParts)) {
    const std::optional<Json> json = parseJson(line);
    if (json && json->is_object()) events.append(*json);
  }
  return events;
}

QList<Json> eventsNamed(const QList<Json>& events, const char* name) {
  QList<Json> found;
  for (const Json& event : events)
    if (event.value("event", std::string()) == name) found.append(event);
  return found;
}

// The uploads the service holds (ids count up from 1 on a fresh service).
int uploadsOn(const DevService& service) {
  int count = 0;
  for (;; ++count) {
    try {
      (void)service.upload(count + 1);
    } catch (const std::exception&) {
      return count;
    }
  }
}

class CliStation : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(profile.isValid());
    // The profile of every vantrell this test starts, and of QueuePaths::standard() here.
    qputenv("XDG_CONFIG_HOME", profile.filePath(u"config"_s).toUtf8());
    tokenFile = profile.filePath(u"session.token"_s);
  }

  QStringList session() const { return {u"--server"_s, service.baseUrl(), u"--token-file"_s, tokenFile}; }

  CliResult cli(QStringList arguments, const QByteArray& input = {}, std::chrono::milliseconds limit = 120s) {
    return runCli(arguments + session(), input, limit);
  }

  void signIn() {
    const CliResult result =
        cli({u"login"_s, u"--account"_s, u"demo"_s, u"--password-stdin"_s}, "demo1234\n");
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
  }

  QString settingsFile() const { return profile.filePath(u"config/Vantrell/Uploader.conf"_s); }

  // A stereo session of the account's default device; `videoBytes` per video.
  QString session(const QString& name, QStringList options = {}, qint64 videoBytes = 0) {
    if (videoBytes > 0)
      options += {u"--video"_s, u"placeholder"_s, u"--video-bytes"_s, QString::number(videoBytes)};
    return makePlainSession(sessions.path(), options + QStringList{u"--folder-name"_s, name});
  }

  // `vantrell upload FOLDER --json` in a process of its own, the service's
  // part acknowledgements slowed so the run can be stopped inside the transfer.
  void startSlowUpload(QProcess& process, const QString& folder) {
    service.addFault({.method = "POST", .path = "/api/collect/uploads/*", .count = -1, .delayMs = 400});
    process.start(
        cliBinary(),
        QStringList{u"upload"_s, folder, u"--label"_s, u"家务/厨房/切菜"_s, u"--json"_s} + session());
    ASSERT_TRUE(process.waitForStarted(10'000));
  }

  DevService service;
  QTemporaryDir profile;
  QTemporaryDir sessions;
  QString tokenFile;
};

TEST_F(CliStation, PasswordSignInKeepsTheSessionInAPrivateFileOnly) {
  // The password never comes from an argument.
  const CliResult asArgument = cli({u"login"_s, u"--account"_s, u"demo"_s, u"--password"_s, u"demo1234"_s});
  EXPECT_EQ(asArgument.exitCode, 2);

  const CliResult wrong = cli({u"login"_s, u"--account"_s, u"demo"_s, u"--password-stdin"_s}, "nope\n");
  EXPECT_EQ(wrong.exitCode, 1);
  EXPECT_EQ(wrong.errLines().size(), 1) << wrong.err.toStdString();
  EXPECT_FALSE(QFileInfo::exists(tokenFile));

  // Without a credential store and without a token file the session could not be kept.
  qunsetenv("DBUS_SESSION_BUS_ADDRESS");
  const CliResult unkept =
      runCli({u"login"_s, u"--account"_s, u"demo"_s, u"--password-stdin"_s, u"--server"_s, service.baseUrl()},
             "demo1234\n");
  EXPECT_EQ(unkept.exitCode, 1);
  EXPECT_TRUE(unkept.err.contains(u"--token-file"_s)) << unkept.err.toStdString();

  signIn();
  struct stat info {};
  ASSERT_EQ(::stat(QFile::encodeName(tokenFile).constData(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  QFile token(tokenFile);
  ASSERT_TRUE(token.open(QIODevice::ReadOnly));
  const QByteArray tokenText = token.readAll().trimmed();
  ASSERT_FALSE(tokenText.isEmpty());
  // Nowhere in clear but there: not in the settings the window shares.
  QFile settings(settingsFile());
  ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
  EXPECT_FALSE(settings.readAll().contains(tokenText));

  const CliResult who = cli({u"whoami"_s, u"--json"_s});
  ASSERT_EQ(who.exitCode, 0) << who.err.toStdString();
  EXPECT_EQ(parsedReport(who).value("username", std::string()), "demo");

  const CliResult out = cli({u"logout"_s});
  EXPECT_EQ(out.exitCode, 0);
  EXPECT_FALSE(QFileInfo::exists(tokenFile));
  EXPECT_EQ(cli({u"whoami"_s}).exitCode, 1);
}

TEST_F(CliStation, TokenFileOthersCanReadIsRefused) {
  signIn();
  for (const QFile::Permissions loose :
       {QFile::Permissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup),
        QFile::Permissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther)}) {
    ASSERT_TRUE(QFile::setPermissions(tokenFile, loose));
    const CliResult who = cli({u"whoami"_s});
    EXPECT_EQ(who.exitCode, 1);
    ASSERT_EQ(who.errLines().size(), 1) << who.err.toStdString();
    EXPECT_TRUE(who.err.contains(u"chmod 600"_s)) << who.err.toStdString();
    // Not rewritten behind the user's back either.
    EXPECT_EQ(QFileInfo(tokenFile).permissions() & (QFile::ReadGroup | QFile::ReadOther),
              loose & (QFile::ReadGroup | QFile::ReadOther));
  }
}

TEST_F(CliStation, SmsSignInReadsTheCodeAfterSendingIt) {
  QProcess process;
  process.start(cliBinary(), QStringList{u"login"_s, u"--phone"_s, u"13800138000"_s} + session());
  ASSERT_TRUE(process.waitForStarted(10'000));
  // The development service hands the code back; the command shows it.
  static const QRegularExpression codeLine(u"code: (\\d{6})"_s);
  QString err;
  QString code;
  QDeadlineTimer deadline(60s);
  while (code.isEmpty() && !deadline.hasExpired() && process.state() == QProcess::Running) {
    process.waitForReadyRead(200);
    err += QString::fromUtf8(process.readAllStandardError());
    if (const auto match = codeLine.match(err); match.hasMatch()) code = match.captured(1);
  }
  ASSERT_FALSE(code.isEmpty()) << err.toStdString();
  process.write((code + u'\n').toUtf8());
  process.closeWriteChannel();
  ASSERT_TRUE(process.waitForFinished(60'000));
  EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
  const CliResult who = cli({u"whoami"_s, u"--json"_s});
  EXPECT_EQ(parsedReport(who).value("phone", std::string()), "13800138000");
}

TEST_F(CliStation, UploadsReadyFoldersAndNamesTheOthersWithTheirReason) {
  signIn();
  const QString ready = session(u"ready"_s);
  const QString incomplete = session(u"incomplete"_s, {u"--omit"_s, u"imu"_s});
  const QString unregistered = session(u"unregistered"_s, {u"--serial"_s, u"VS24D1001"_s});

  const CliResult result =
      cli({u"upload"_s, ready, incomplete, unregistered, u"--label"_s, u"家务/厨房/切菜"_s, u"--json"_s});
  EXPECT_EQ(result.exitCode, 3) << result.err.toStdString();
  const QList<Json> events = jsonLines(result.out);
  const QList<Json> notReady = eventsNamed(events, "not_ready");
  ASSERT_EQ(notReady.size(), 2) << result.out.toStdString();
  EXPECT_EQ(notReady[0].value("folder", std::string()), incomplete.toStdString());
  EXPECT_EQ(notReady[0]["missing"], Json::array({"imu"}));
  EXPECT_EQ(notReady[1].value("folder", std::string()), unregistered.toStdString());
  EXPECT_FALSE(notReady[1].value("reason", std::string()).empty());
  const QList<Json> done = eventsNamed(events, "done");
  ASSERT_EQ(done.size(), 1);
  EXPECT_EQ(done[0].value("status", std::string()), "submitted");
  EXPECT_EQ(uploadsOn(service), 1);

  // The account's queue shows it; uploading it again sends nothing.
  const Json listed = parsedReport(cli({u"jobs"_s, u"--json"_s}));
  ASSERT_EQ(listed["jobs"].size(), 1u);
  EXPECT_EQ(listed["jobs"][0].value("status", std::string()), "submitted");
  service.resetPartBytes();
  const CliResult again = cli({u"upload"_s, ready, u"--label"_s, u"家务/厨房/切菜"_s});
  EXPECT_EQ(again.exitCode, 0) << again.err.toStdString();
  EXPECT_EQ(service.partBytes().total(), 0);
  EXPECT_EQ(uploadsOn(service), 1);
}

TEST_F(CliStation, BadInputIsOneLineAndExitCodeTwo) {
  const QString folder = sessions.path();
  const QList<QStringList> cases = {
      {u"upload"_s, folder},
      {u"upload"_s, folder, u"--label"_s, u"家务"_s},
      {u"upload"_s, folder, folder + u"/."_s, u"--label"_s, u"1"_s, u"--session-id"_s, u"x"_s},
      {u"upload"_s, folder, u"--label"_s, u"10"_s, u"--progress"_s, u"fancy"_s},
      {u"jobs"_s, u"frobnicate"_s, u"1"_s},
      {u"jobs"_s, u"pause"_s},
      {u"watch"_s, folder, u"--label"_s, u"10"_s, u"--settle"_s, u"0"_s},
      {u"login"_s, u"--account"_s, u"demo"_s, u"--phone"_s, u"1"_s},
  };
  for (const QStringList& arguments : cases) {
    const CliResult result = cli(arguments);
    EXPECT_EQ(result.exitCode, 2) << arguments.join(u' ').toStdString() << "\n" << result.err.toStdString();
    EXPECT_EQ(result.errLines().size(), 1) << result.err.toStdString();
  }
  // A label that names nothing is bad input too, found once signed in.
  signIn();
  const CliResult unknown = cli({u"upload"_s, session(u"s"_s), u"--label"_s, u"家务/阳台"_s});
  EXPECT_EQ(unknown.exitCode, 2) << unknown.err.toStdString();
  EXPECT_EQ(uploadsOn(service), 0);
}

TEST_F(CliStation, InterruptedUploadResumesWithoutResendingAnything) {
  signIn();
  // Two videos of three 32 MiB parts each.
  const QString folder = session(u"big"_s, {}, 80 * kMiB);
  QProcess first;
  ASSERT_NO_FATAL_FAILURE(startSlowUpload(first, folder));
  ASSERT_TRUE(spinUntil(
      [&] { return service.partBytes().total() >= 32 * kMiB || first.state() != QProcess::Running; }, 90s));
  ASSERT_EQ(first.state(), QProcess::Running) << "the upload ended before it could be interrupted";
  ::kill(pid_t(first.processId()), SIGINT);
  ASSERT_TRUE(first.waitForFinished(60'000));
  EXPECT_EQ(first.exitCode(), 130) << first.readAllStandardError().toStdString();
  const QList<Json> events = jsonLines(QString::fromUtf8(first.readAllStandardOutput()));
  const QList<Json> paused = eventsNamed(events, "done");
  ASSERT_EQ(paused.size(), 1);
  EXPECT_EQ(paused[0].value("status", std::string()), "paused");
  const qint64 sentBefore = service.partBytes().total();
  EXPECT_LT(sentBefore, 160 * kMiB);

  service.clearFaults();
  const CliResult second = cli({u"upload"_s, folder, u"--label"_s, u"家务/厨房/切菜"_s});
  EXPECT_EQ(second.exitCode, 0) << second.err.toStdString();
  EXPECT_TRUE(second.out.contains(u"Uploaded big"_s)) << second.out.toStdString();
  EXPECT_EQ(service.partBytes().redundant, 0);
  EXPECT_EQ(uploadsOn(service), 1);
}

// Paused from elsewhere while `upload` runs the queue (the window hands its
// pause over): the job is not uploaded, so the run must not end as if it were.
TEST_F(CliStation, UploadWhoseJobIsPausedFromElsewhereEndsAsInterrupted) {
  signIn();
  QProcess upload;
  ASSERT_NO_FATAL_FAILURE(startSlowUpload(upload, session(u"elsewhere"_s, {}, 80 * kMiB)));
  QString out;
  QString jobId;
  ASSERT_TRUE(spinUntil(
      [&] {
        out += QString::fromUtf8(upload.readAllStandardOutput());
        const QList<Json> queued = eventsNamed(jsonLines(out), "queued");
        if (!queued.isEmpty()) jobId = qstr(queued[0].value("job_id", std::string()));
        return (!jobId.isEmpty() && service.partBytes().total() > 0) || upload.state() != QProcess::Running;
      },
      90s));
  ASSERT_EQ(upload.state(), QProcess::Running) << "the upload ended before it could be paused";

  QueueRequest pause;
  pause.action = QueueRequest::Action::pause;
  pause.jobId = jobId;
  pause.username = u"demo"_s;
  postQueueRequest(QueuePaths::standard(), pause);
  ASSERT_TRUE(upload.waitForFinished(60'000));
  out += QString::fromUtf8(upload.readAllStandardOutput());
  EXPECT_EQ(upload.exitCode(), 130) << upload.readAllStandardError().toStdString();
  const QList<Json> done = eventsNamed(jsonLines(out), "done");
  ASSERT_EQ(done.size(), 1u) << out.toStdString();
  EXPECT_EQ(done[0].value("status", std::string()), "paused");
  const QList<Json> summary = eventsNamed(jsonLines(out), "summary");
  ASSERT_EQ(summary.size(), 1u);
  EXPECT_TRUE(summary[0].value("interrupted", false));
}

TEST_F(CliStation, TheWindowOwningTheQueueRunsWhatTheCommandLineAsks) {
  signIn();
  // The window: AppState over the same settings file, holding the queue lock.
  QueueOwner owner(QueuePaths::standard(), u"vantrell_uploader"_s);
  ASSERT_TRUE(owner.owns());
  AppStateDeps deps;
  deps.api = ApiEnvironment::make(ServerConfig::withDefault(service.baseUrl()));
  deps.openPreferences = SettingsPreferenceStore::factory(settingsFile());
  deps.credentials = std::make_shared<MemoryCredentialStore>();
  deps.runsQueue = owner.runsQueueCheck();
  AppState window(std::move(deps));
  owner.attach(window, true);
  runTask(window.restore(), 30s);
  ASSERT_FALSE(runTask(window.login(u"demo"_s, u"demo1234"_s), 30s).has_value());

  const QString folder = session(u"handed"_s);
  const CliResult handed = cli({u"upload"_s, folder, u"--label"_s, u"家务/厨房/切菜"_s, u"--json"_s});
  EXPECT_EQ(handed.exitCode, 0) << handed.err.toStdString();
  EXPECT_EQ(eventsNamed(jsonLines(handed.out), "handed_over").size(), 1u) << handed.out.toStdString();

  // The window picks it up and uploads it with its own scheduler.
  ASSERT_TRUE(spinUntil(
      [&] {
        return window.fields().jobs.size() == 1 &&
               window.fields().jobs.first()->status == JobStatusUi::submitted;
      },
      90s));
  EXPECT_EQ(window.fields().jobs.first()->folder, folder);
  runTask(window.flush(), 30s);

  // The command line reads the queue the window writes, and hands actions over.
  const Json listed = parsedReport(cli({u"jobs"_s, u"--json"_s}));
  ASSERT_EQ(listed["jobs"].size(), 1u);
  const QString id = window.fields().jobs.first()->id;
  EXPECT_EQ(listed["jobs"][0].value("id", std::string()), id.toStdString());
  const CliResult removed = cli({u"jobs"_s, u"remove"_s, id});
  EXPECT_EQ(removed.exitCode, 0) << removed.err.toStdString();
  EXPECT_TRUE(spinUntil([&] { return window.fields().jobs.isEmpty(); }, 30s));
  EXPECT_EQ(uploadsOn(service), 1);
}

TEST_F(CliStation, TheWindowTakesTheQueueOverOnceTheCommandLineLetsGo) {
  signIn();
  // A command-line owner holds the lock: the window starts nothing.
  auto cliOwner = std::make_unique<QueueLock>(QueuePaths::standard().lockFile);
  ASSERT_TRUE(cliOwner->tryAcquire(u"vantrell watch"_s));
  QueueOwner owner(QueuePaths::standard(), u"vantrell_uploader"_s);
  EXPECT_FALSE(owner.owns());
  EXPECT_EQ(owner.holder().section(u' ', 0, 1), u"vantrell watch"_s);
  AppStateDeps deps;
  deps.api = ApiEnvironment::make(ServerConfig::withDefault(service.baseUrl()));
  deps.openPreferences = SettingsPreferenceStore::factory(settingsFile());
  deps.credentials = std::make_shared<MemoryCredentialStore>();
  deps.runsQueue = owner.runsQueueCheck();
  AppState window(std::move(deps));
  owner.attach(window, true);
  runTask(window.restore(), 30s);
  ASSERT_FALSE(runTask(window.login(u"demo"_s, u"demo1234"_s), 30s).has_value());

  const CliResult handed = cli({u"upload"_s, session(u"later"_s), u"--label"_s, u"家务/厨房/切菜"_s});
  EXPECT_EQ(handed.exitCode, 0) << handed.err.toStdString();
  EXPECT_TRUE(handed.err.contains(u"vantrell watch"_s)) << handed.err.toStdString();
  spin(3s);
  EXPECT_EQ(uploadsOn(service), 0);

  cliOwner.reset();
  ASSERT_TRUE(spinUntil(
      [&] {
        return owner.owns() && window.fields().jobs.size() == 1 &&
               window.fields().jobs.first()->status == JobStatusUi::submitted;
      },
      90s));
  EXPECT_EQ(uploadsOn(service), 1);
}

TEST_F(CliStation, JobsResumeWithNobodyRunningTheQueueSaysWhenItUploads) {
  signIn();
  QString id;
  {
    // A window that paused a job and has closed since.
    QueueOwner owner(QueuePaths::standard(), u"vantrell_uploader"_s);
    ASSERT_TRUE(owner.owns());
    AppStateDeps deps;
    deps.api = ApiEnvironment::make(ServerConfig::withDefault(service.baseUrl()));
    deps.openPreferences = SettingsPreferenceStore::factory(settingsFile());
    deps.credentials = std::make_shared<MemoryCredentialStore>();
    deps.runsQueue = owner.runsQueueCheck();
    AppState window(std::move(deps));
    runTask(window.restore(), 30s);
    ASSERT_FALSE(runTask(window.login(u"demo"_s, u"demo1234"_s), 30s).has_value());
    // Paused before it ever ran; nothing of it is on the service yet.
    qint64 chopping = 0;
    for (const SelectableLabel& label : runTask(window.loadLabels(), 30s))
      if (label.name == u"切菜"_s) chopping = label.id;
    ASSERT_NE(chopping, 0);
    auto job = std::make_shared<UploadJob>();
    id = job->id = u"1797596601168"_s;
    job->folder = session(u"later"_s);
    job->sessionId = u"later"_s;
    job->labelId = chopping;
    job->labelTitle = u"切菜"_s;
    job->serial = u"VS24A0137"_s;
    job->status = JobStatusUi::paused;
    job->pauseRequested = true;
    access(window).jobs = {job};
    runTask(access(window)._persistPrefs(), 30s);
    runTask(window.flush(), 30s);
  }
  const CliResult resumed = cli({u"jobs"_s, u"resume"_s, id});
  EXPECT_EQ(resumed.exitCode, 0) << resumed.err.toStdString();
  EXPECT_TRUE(
      resumed.out.contains(u"Job %1 is queued. It uploads when the window, vantrell upload or vantrell "
                           u"watch next runs the queue."_s.arg(id)))
      << resumed.out.toStdString();
  // The command ends at once, so it begins no transfer it would leave half-done.
  spin(1s);
  EXPECT_EQ(uploadsOn(service), 0);
}

TEST_F(CliStation, WatchQueuesAFolderCopiedInSlowlyOnceItSettles) {
  signIn();
  const QString source = session(u"slow"_s);
  const QString incomplete = session(u"partial"_s, {u"--omit"_s, u"imu"_s});
  QTemporaryDir inbox;
  const QStringList arguments =
      QStringList{u"watch"_s, inbox.path(),    u"--label"_s, u"家务/清洁"_s, u"--settle"_s,
                  u"3"_s,     u"--interval"_s, u"1"_s,       u"--json"_s} +
      session();
  QProcess watch;
  watch.start(cliBinary(), arguments);
  ASSERT_TRUE(watch.waitForStarted(10'000));

  // The files arrive one by one, each well inside the settle time of the last.
  const QString target = QDir(inbox.path()).filePath(u"slow"_s);
  ASSERT_TRUE(QDir().mkpath(target));
  for (const QFileInfo& file : QDir(source).entryInfoList(QDir::Files, QDir::Name)) {
    ASSERT_TRUE(QFile::copy(file.filePath(), QDir(target).filePath(file.fileName())));
    spin(800ms);
  }
  ASSERT_TRUE(QFile::rename(incomplete, QDir(inbox.path()).filePath(u"partial"_s)));
  QString out;
  ASSERT_TRUE(spinUntil(
      [&] {
        out += QString::fromUtf8(watch.readAllStandardOutput());
        return eventsNamed(jsonLines(out), "done").size() == 1 &&
               eventsNamed(jsonLines(out), "not_ready").size() == 1;
      },
      90s))
      << out.toStdString() << watch.readAllStandardError().toStdString();
  // Another few scans change nothing: each folder is named once.
  spin(3s);
  ::kill(pid_t(watch.processId()), SIGTERM);
  ASSERT_TRUE(watch.waitForFinished(30'000));
  EXPECT_EQ(watch.exitCode(), 0);
  out += QString::fromUtf8(watch.readAllStandardOutput());
  const QList<Json> events = jsonLines(out);
  ASSERT_EQ(eventsNamed(events, "queued").size(), 1u) << out.toStdString();
  EXPECT_EQ(eventsNamed(events, "queued")[0].value("folder", std::string()), target.toStdString());
  EXPECT_EQ(eventsNamed(events, "not_ready").size(), 1u);
  EXPECT_EQ(eventsNamed(events, "done")[0].value("status", std::string()), "submitted");

  // The upload held every file: a folder queued while still arriving would lack some.
  EXPECT_EQ(service.upload(1)["files"].size(), size_t(QDir(source).entryList(QDir::Files).size()));

  // A second watch never queues the same folder again.
  QProcess again;
  again.start(cliBinary(), arguments);
  ASSERT_TRUE(again.waitForStarted(10'000));
  spin(6s);
  ::kill(pid_t(again.processId()), SIGTERM);
  ASSERT_TRUE(again.waitForFinished(30'000));
  EXPECT_TRUE(eventsNamed(jsonLines(QString::fromUtf8(again.readAllStandardOutput())), "queued").isEmpty());
  EXPECT_EQ(uploadsOn(service), 1);
}

}  // namespace
