/*
 * Checks what the program tells the desktop about running uploads: the window title,
 * notifications, and the request to keep the computer awake. The D-Bus tests start their own
 * daemon, put a fake service on one connection and give the code under test another, so the calls
 * make the real trip over a bus. The fakes record their calls, and the tests then change job
 * states through setStatus and compare. Since D-Bus answers arrive through the event loop, a test
 * waits with spinUntil for what must happen and with settle for what must not.
 */
#include "gui_fixture.h"
#include "platform/progress_title.h"
#include "platform/transfer_inhibitor.h"
#include "platform/upload_notifier.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusUnixFileDescriptor>
#include <QProcess>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

using namespace vantrell;
using namespace vantrell::gui;
using namespace vantrell::test;
using namespace std::chrono_literals;

namespace {

// A private D-Bus session for one test: its own dbus-daemon, never the user's bus.
struct PrivateBus {
  QProcess daemon;
  QString address;
  // Qt keeps bus connections in a table by name for the whole process, so the object's own address
  // goes into the names to keep them apart from other buses.
  QString clientName = "client-" + QString::number(reinterpret_cast<quintptr>(this));
  QString fakeName = "fake-" + QString::number(reinterpret_cast<quintptr>(this));

  PrivateBus() {
    daemon.start("dbus-daemon", {"--session", "--nofork", "--nopidfile", "--print-address=1"});
    // When the daemon does not start, the address stays empty, which is what the tests assert on.
    if (!daemon.waitForStarted(5000)) return;
    // The address is ready once a full line has arrived, and it may come late or in pieces. The
    // loop waits in slices of 100 ms and gives up after 5 seconds.
    QDeadlineTimer deadline(5000);
    while (!daemon.canReadLine() && !deadline.hasExpired()) daemon.waitForReadyRead(100);
    address = QString::fromUtf8(daemon.readLine()).trimmed();
  }
  ~PrivateBus() {
    // Both connections are closed before the daemon stops, so neither outlives its bus.
    QDBusConnection::disconnectFromBus(clientName);
    QDBusConnection::disconnectFromBus(fakeName);
    daemon.terminate();
    daemon.waitForFinished(3000);
  }
  // Calling this twice gives the same connection, because Qt finds the name already in its table.
  QDBusConnection client() { return QDBusConnection::connectToBus(address, clientName); }
  QDBusConnection fake() { return QDBusConnection::connectToBus(address, fakeName); }
};

// The class info sets the interface name the slots are exported under. The types and order of the
// Notify arguments form its D-Bus signature, so changing one makes a client's call miss the slot.
class FakeNotifications : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  struct Call {
    QString app, icon, summary, body;
    QVariantMap hints;
  };
  QList<Call> calls;

 public Q_SLOTS:
  uint Notify(const QString& app, uint, const QString& icon, const QString& summary, const QString& body,
              const QStringList&, const QVariantMap& hints, int) {
    calls.append({app, icon, summary, body, hints});
    // The number of calls so far serves as the id, so the first notification gets 1 and not 0.
    return static_cast<uint>(calls.size());
  }
};

// Plays logind's inhibitor lock with a pipe: the caller gets the write end, and the fake keeps the
// read end to see when the caller lets go.
class FakeLogin : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

 public:
  QStringList calls;
  QList<int> readEnds;  // one per inhibitor handed out
  ~FakeLogin() override {
    for (int fd : readEnds) ::close(fd);
  }
  // The inhibitor is released once every copy of its write end is closed.
  bool released(int index) const {
    // An index without an inhibitor gives -1, which poll ignores, so the answer is false.
    pollfd p{readEnds.value(index, -1), POLLIN, 0};
    // With a timeout of 0 this does not block. A pipe that is still held has nothing to report;
    // once the last write end is closed, poll reports the hang-up although only POLLIN was asked
    // for.
    if (::poll(&p, 1, 0) < 1) return false;
    char byte;
    // A read of 0 bytes is the end of the pipe, so data in it would not be taken for a release.
    return ::read(p.fd, &byte, 1) == 0;
  }

 public Q_SLOTS:
  QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why,
                                  const QString& mode) {
    calls << QStringList{what, who, why, mode}.join("|");
    int fds[2];
    // Close-on-exec keeps child processes from inheriting a write end and holding the lock open.
    // On failure an invalid descriptor goes back and readEnds does not grow.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return {};
    readEnds << fds[0];
    QDBusUnixFileDescriptor handed(fds[1]);  // a copy
    ::close(fds[1]);
    return handed;
  }
};

class FakeScreenSaver : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")

 public:
  QStringList calls;

 public Q_SLOTS:
  uint Inhibit(const QString& app, const QString& reason) {
    calls << "Inhibit|" + app + "|" + reason;
    // A fixed cookie, so the test can see that the same number comes back in UnInhibit.
    return 7;
  }
  void UnInhibit(uint cookie) { calls << "UnInhibit|" + QString::number(cookie); }
};

// The object is registered before the name, so a client that finds the service also finds its
// object. True means both steps worked.
bool serve(QDBusConnection bus, const QString& service, const QString& path, QObject* object) {
  return bus.registerObject(path, object, QDBusConnection::ExportAllSlots) && bus.registerService(service);
}

// A job with one file, so `size` is also the job's total and `done` / `size` its progress.
std::shared_ptr<UploadJob> job(const QString& id, JobStatusUi status, qint64 size = 100, qint64 done = 0) {
  auto j = std::make_shared<UploadJob>();
  j->id = id;
  j->sessionId = "session-" + id;
  j->status = status;
  LocalAsset file;
  file.filename = "a.mp4";
  file.sizeBytes = size;
  j->files = {file};
  j->bytesDone = done;
  return j;
}

// Changes the job and then tells the listeners, unlike a write through access() alone, which the
// tests use to prepare several fields silently. An unknown id changes no job but still notifies.
void setStatus(AppState& state, const QString& id, JobStatusUi status) {
  for (auto& j : access(state).jobs)
    if (j->id == id) j->status = status;
  state.notifyListeners();
}

}  // namespace

TEST(DesktopIntegration, ProgressTitleCountsTheBytesOfRunningWork) {
  GuiFixture f;
  const QString base = "Vantrell Upload 1.5.4";
  // The share is bytes done over total bytes, cut down to a whole percent: 85 of 200 is 42.5 and
  // shows 42%, 999 of 1000 shows 99%. Queued and waiting jobs add to the total once something is
  // uploading, so 100 of 100 plus 0 of 100 gives 50%, while a paused job of 1000 is left out. With
  // nothing uploading the title stays plain.
  struct Case {
    const char* what;
    JobList jobs;
    QString title;
  } cases[] = {
      {"nothing", {}, base},
      {"queued only", {job("1", JobStatusUi::queued, 100, 50)}, base},
      {"one uploading", {job("1", JobStatusUi::uploading, 200, 85)}, "42% · " + base},
      {"with queued and paused",
       {job("1", JobStatusUi::uploading, 100, 100), job("2", JobStatusUi::queued, 100, 0),
        job("3", JobStatusUi::paused, 1000, 0)},
       "50% · " + base},
      {"almost", {job("1", JobStatusUi::uploading, 1000, 999)}, "99% · " + base},
      {"a job waiting for the service is work still to do",
       {job("1", JobStatusUi::uploading, 100, 100), job("2", JobStatusUi::waiting, 100, 0)},
       "50% · " + base},
      {"waiting only", {job("1", JobStatusUi::waiting, 100, 50)}, base},
  };
  for (const Case& c : cases) {
    access(*f.state).jobs = c.jobs;
    EXPECT_EQ(progressTitle(f.state->fields(), base), c.title) << c.what;
  }
}

TEST(DesktopIntegration, NotifiesFinishedAndFailedJobsOnlyWhileTheWindowIsInactive) {
  PrivateBus bus;
  ASSERT_FALSE(bus.address.isEmpty()) << "dbus-daemon did not start";
  FakeNotifications fake;
  ASSERT_TRUE(serve(bus.fake(), "org.freedesktop.Notifications", "/org/freedesktop/Notifications", &fake));
  GuiFixture f;
  access(*f.state).jobs = {job("1", JobStatusUi::uploading), job("2", JobStatusUi::uploading)};
  access(*f.state).jobs[1]->labelTitle = "家务 / 厨房";
  bool active = true;
  // `active` is captured by reference, so the switch below reaches the notifier without building a
  // new one.
  UploadNotifier notifier(
      *f.state, [&] { return active; }, bus.client());

  setStatus(*f.state, "1", JobStatusUi::submitted);  // the user is looking
  active = false;
  setStatus(*f.state, "2", JobStatusUi::submitted);
  // These two writes are silent, so the notifier first hears of job 1 again with the change to
  // waiting, when its error is already set.
  access(*f.state).jobs[0]->status = JobStatusUi::uploading;
  access(*f.state).jobs[0]->error = "网络中断";
  setStatus(*f.state, "1", JobStatusUi::waiting);  // goes on by itself: nothing to tell
  setStatus(*f.state, "1", JobStatusUi::uploading);
  setStatus(*f.state, "1", JobStatusUi::failed);
  f.state->notifyListeners();  // no change, no second notification
  ASSERT_TRUE(spinUntil([&] { return fake.calls.size() >= 2; }, 5s));
  // Leaves time for a surplus notification to arrive, which the exact count below would then
  // catch.
  GuiFixture::settle(100ms);
  ASSERT_EQ(fake.calls.size(), 2);
  EXPECT_EQ(fake.calls[0].summary, "上传完成");
  // The label follows the session name when there is one; job 1 has none, and its error goes on a
  // second line.
  EXPECT_EQ(fake.calls[0].body, "session-2 · 家务 / 厨房");
  EXPECT_EQ(fake.calls[1].summary, "上传失败");
  EXPECT_EQ(fake.calls[1].body, "session-1\n网络中断");
  EXPECT_EQ(fake.calls[1].hints.value("category").toString(), "transfer.error");
}

TEST(DesktopIntegration, WithoutANotificationServiceNothingHappens) {
  PrivateBus bus;
  ASSERT_FALSE(bus.address.isEmpty());
  GuiFixture f;
  access(*f.state).jobs = {job("1", JobStatusUi::uploading)};
  UploadNotifier notifier(
      *f.state, [] { return false; }, bus.client());
  setStatus(*f.state, "1", JobStatusUi::submitted);
  GuiFixture::settle(100ms);
  // Counts what was handed to the bus: one notification went out although no service was there to
  // take it.
  EXPECT_EQ(notifier.sent(), 1);
}

TEST(DesktopIntegration, LogindInhibitorIsHeldWhileTransfersRunAndReleasedAfterwards) {
  PrivateBus bus;
  ASSERT_FALSE(bus.address.isEmpty());
  FakeLogin login;
  ASSERT_TRUE(serve(bus.fake(), "org.freedesktop.login1", "/org/freedesktop/login1", &login));
  GuiFixture f;
  // The inhibitor takes two connections, and both are the private bus here, so neither the real
  // logind nor the real screen saver is touched.
  auto inhibitor = std::make_unique<TransferInhibitor>(*f.state, bus.client(), bus.client());
  GuiFixture::settle(50ms);
  EXPECT_TRUE(login.calls.isEmpty());

  access(*f.state).jobs = {job("1", JobStatusUi::uploading)};
  f.state->notifyListeners();
  ASSERT_TRUE(spinUntil([&] { return inhibitor->holding(); }, 5s));
  ASSERT_EQ(login.calls.size(), 1);
  EXPECT_EQ(login.calls[0], "sleep:idle|Vantrell Upload|正在上传采集数据|block");
  EXPECT_FALSE(login.released(0));

  setStatus(*f.state, "1", JobStatusUi::paused);
  // holding() drops at once, but the closed pipe end may show a little later, hence the wait that
  // follows.
  EXPECT_FALSE(inhibitor->holding());
  EXPECT_TRUE(spinUntil([&] { return login.released(0); }, 5s));

  // Again for the next transfer, and released when the program ends.
  setStatus(*f.state, "1", JobStatusUi::uploading);
  ASSERT_TRUE(spinUntil([&] { return inhibitor->holding(); }, 5s));
  EXPECT_EQ(login.calls.size(), 2);
  // Destroying the inhibitor during a running upload has to close its descriptor as well.
  inhibitor.reset();
  EXPECT_TRUE(spinUntil([&] { return login.released(1); }, 5s));
}

TEST(DesktopIntegration, ScreenSaverInhibitStandsInWhereLogindDoesNotAnswer) {
  PrivateBus bus;
  ASSERT_FALSE(bus.address.isEmpty());
  FakeScreenSaver saver;
  ASSERT_TRUE(serve(bus.fake(), "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", &saver));
  GuiFixture f;
  // Set before the transfer starts, because the reason sent to the desktop is in the program's
  // language at that moment.
  f.state->setZh(false);
  auto inhibitor = std::make_unique<TransferInhibitor>(*f.state, bus.client(), bus.client());
  access(*f.state).jobs = {job("1", JobStatusUi::uploading)};
  f.state->notifyListeners();
  ASSERT_TRUE(spinUntil([&] { return inhibitor->holding(); }, 5s));
  EXPECT_EQ(saver.calls, QStringList({"Inhibit|Vantrell Upload|Uploading capture sessions"}));
  setStatus(*f.state, "1", JobStatusUi::submitted);
  ASSERT_TRUE(spinUntil([&] { return saver.calls.size() == 2; }, 5s));
  EXPECT_EQ(saver.calls[1], "UnInhibit|7");

  // A transfer that stops while the inhibitor is being asked for leaves none behind.
  setStatus(*f.state, "1", JobStatusUi::uploading);
  // No event loop turn lies between the two changes, so the answer to Inhibit cannot have been
  // handled when the job fails.
  setStatus(*f.state, "1", JobStatusUi::failed);
  GuiFixture::settle(200ms);
  const auto count = [&](const char* prefix) {
    return std::count_if(saver.calls.begin(), saver.calls.end(),
                         [&](const QString& c) { return c.startsWith(prefix); });
  };
  // Compares the two counts instead of fixing a number, so what matters is that each Inhibit has
  // its UnInhibit.
  EXPECT_EQ(count("UnInhibit|"), count("Inhibit|"));
  EXPECT_FALSE(inhibitor->holding());

  // Nothing answers at all: no inhibitor, no error.
  QDBusConnection::disconnectFromBus(bus.fakeName);
  // The fake's connection is closed, so its name has no owner on the bus any more and neither
  // service can answer.
  setStatus(*f.state, "1", JobStatusUi::uploading);
  GuiFixture::settle(200ms);
  EXPECT_FALSE(inhibitor->holding());
}

#include "test_desktop_integration.moc"
