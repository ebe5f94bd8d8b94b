// The state's signals per concern: each notification reports the concerns that
// changed since the previous one, and only those, before its one changed().
#include "state/app_state.h"
#include "support/app_harness.h"
#include "support/app_state_access.h"
#include "support/devservice.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

using namespace vantrell;
using namespace vantrell::test;
using namespace std::chrono_literals;

namespace {

std::shared_ptr<UploadJob> job(const QString& id, JobStatusUi status = JobStatusUi::paused) {
  auto j = std::make_shared<UploadJob>();
  j->id = id;
  j->sessionId = QStringLiteral("S-") + id;
  j->folder = QStringLiteral("/data/") + id;
  j->status = status;
  return j;
}

// Every emission of one state, in order, as "signal" or "signal:id,id".
struct Recorder {
  QStringList log;

  explicit Recorder(AppState& state) {
    const auto ids = [this](const char* name) {
      return
          [this, name](const QStringList& list) { log << QString::fromLatin1(name) + ':' + list.join(','); };
    };
    QObject::connect(&state, &AppState::sessionChanged, [this] { log << "session"; });
    QObject::connect(&state, &AppState::preferencesChanged, [this] { log << "preferences"; });
    QObject::connect(&state, &AppState::versionChanged, [this] { log << "version"; });
    QObject::connect(&state, &AppState::jobsRemoved, ids("removed"));
    QObject::connect(&state, &AppState::jobsInserted, ids("inserted"));
    QObject::connect(&state, &AppState::jobsUpdated, ids("updated"));
    QObject::connect(&state, &AppState::changed, [this] { log << "changed"; });
  }
  QStringList take() { return std::exchange(log, {}); }
};

}  // namespace

TEST(AppStateSignals, JobsAreReportedByIdAsTheyJoinChangeAndLeave) {
  AppHarness h;
  auto state = h.make();
  auto& s = *state;
  Recorder r(s);

  const auto a = job("a");
  const auto b = job("b");
  const auto c = job("c");
  access(s).jobs = {a, b, c};
  s.notifyListeners();
  EXPECT_EQ(r.take(), (QStringList{"inserted:a,b,c", "changed"}));

  // Nothing changed: the one notification and nothing else.
  s.notifyListeners();
  EXPECT_EQ(r.take(), (QStringList{"changed"}));

  // Through the state's own methods.
  s.pauseJob("b");  // already paused: only the pause request is new
  EXPECT_EQ(r.take(), (QStringList{"updated:b", "changed"}));
  s.removeJob("a");
  EXPECT_EQ(r.take(), (QStringList{"removed:a", "changed"}));

  // Whatever changed a job (an upload writing its progress, say) is seen.
  c->files.append(LocalAsset{});
  c->files[0].sizeBytes = 300LL << 20;
  s.notifyListeners();
  EXPECT_EQ(r.take(), (QStringList{"updated:c", "changed"}));
  c->files[0].bytesSent = 200LL << 20;
  s.notifyListeners();
  EXPECT_EQ(r.take(), (QStringList{"updated:c", "changed"}));

  // Another object under a known id (another queue's job) leaves and joins.
  const auto otherC = job("c");
  access(s).jobs = {job("d"), b, otherC};
  s.notifyListeners();
  EXPECT_EQ(r.take(), (QStringList{"removed:c", "inserted:d,c", "changed"}));

  // A waiting job shows the seconds left on the clock: reported every time.
  otherC->status = JobStatusUi::waiting;
  otherC->retryAt = h.clock.addSecs(10);
  s.notifyListeners();
  EXPECT_EQ(r.take(), (QStringList{"updated:c", "changed"}));
  h.clock = h.clock.addSecs(1);
  s.notifyListeners();
  EXPECT_EQ(r.take(), (QStringList{"updated:c", "changed"}));
}

TEST(AppStateSignals, PreferencesAndVersionAreReportedApart) {
  AppHarness h;
  auto state = h.make();
  auto& s = *state;
  Recorder r(s);

  s.setZh(false);
  EXPECT_EQ(r.take(), (QStringList{"preferences", "changed"}));
  s.setTheme(ThemeMode::light);
  EXPECT_EQ(r.take(), (QStringList{"preferences", "changed"}));
  s.setTheme(ThemeMode::light);
  EXPECT_EQ(r.take(), (QStringList{"changed"}));

  // A check moves through "checking" to its answer: two version reports.
  EXPECT_TRUE(runTask(s.checkVersion(true)));
  const QStringList log = r.take();
  EXPECT_EQ(log.count("version"), 2) << log.join(' ').toStdString();
  EXPECT_FALSE(log.contains("session"));
  EXPECT_FALSE(log.contains("preferences"));
}

TEST(AppStateSignals, EverySessionHasItsOwnGeneration) {
  DevService service;
  AppHarness h;
  auto state = h.make(service.baseUrl(), /*stubVersion=*/false);
  auto& s = *state;
  runTask(s.restore());
  Recorder r(s);

  const quint64 signedOut = s.sessionGeneration();
  ASSERT_EQ(runTask(s.login("demo", "demo1234")), std::nullopt);
  EXPECT_TRUE(r.take().contains("session"));
  const quint64 first = s.sessionGeneration();
  EXPECT_NE(first, signedOut);

  // New details of the same session are reported, the generation stays.
  ASSERT_EQ(runTask(s.updateProfile("Renamed")), std::nullopt);
  EXPECT_TRUE(r.take().contains("session"));
  EXPECT_EQ(s.sessionGeneration(), first);

  runTask(s.logout());
  EXPECT_TRUE(r.take().contains("session"));
  const quint64 out = s.sessionGeneration();
  EXPECT_GT(out, first);

  // Signing in again as the same account is another session.
  ASSERT_EQ(runTask(s.login("demo", "demo1234")), std::nullopt);
  EXPECT_TRUE(r.take().contains("session"));
  EXPECT_GT(s.sessionGeneration(), out);

  // A client closed and another at the same address with the same token
  // before the next notification (the allocator may well reuse the address):
  // still a new session.
  const quint64 before = s.sessionGeneration();
  const std::shared_ptr<VantrellApi> client = access(s).api;
  access(s)._closeApi();
  access(s).api = client;
  s.notifyListeners();
  EXPECT_GT(s.sessionGeneration(), before);
  EXPECT_TRUE(r.take().contains("session"));
}
