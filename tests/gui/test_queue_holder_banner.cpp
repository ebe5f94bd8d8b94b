// The Jobs page while `vantrell` runs the queue: it says who does, the
// window's actions go there, and the notice leaves once the window takes over.
#include "gui_fixture.h"
#include "pages/queue_page.h"
#include "state/queue_owner.h"

#include <QDir>
#include <QFrame>
#include <QTemporaryDir>

using namespace vantrell;
using namespace vantrell::gui;
using namespace vantrell::test;
using namespace std::chrono_literals;

TEST(QueueHolderBanner, NamesTheHolderSendsActionsThereAndLeavesOnTakeOver) {
  QTemporaryDir dir;
  const QueuePaths paths = QueuePaths::beside(dir.filePath("Uploader.conf"));
  auto cliLock = std::make_unique<QueueLock>(paths.lockFile);
  ASSERT_TRUE(cliLock->tryAcquire("vantrell watch"));
  QueueOwner owner(paths, "vantrell_uploader");
  ASSERT_FALSE(owner.owns());

  AppHarness harness;
  harness.adjustDeps = [&owner](AppStateDeps& deps) {
    deps.runsQueue = owner.runsQueueCheck();
    deps.handOver = owner.handOver();
  };
  auto state = harness.make();
  runTask(state->restore());
  state->setZh(false);
  installTestLanguage(false);
  {
    auto fields = access(*state);
    fields.signedIn = true;
    fields.username = "demo";
    auto paused = std::make_shared<UploadJob>();
    paused->id = "p";
    paused->sessionId = "Sp";
    paused->folder = "/data/Sp";
    paused->status = JobStatusUi::paused;
    paused->pauseRequested = true;
    fields.jobs = {paused};
  }
  AppScope scope(*state);
  QStringList messages;
  QObject::connect(&scope, &AppScope::messageRequested,
                   [&messages](const QString& text) { messages << text; });
  auto page = std::make_unique<QueuePage>(scope);
  page->resize(960, 640);
  page->show();
  state->notifyListeners();
  scope.renderNow();
  EXPECT_FALSE(shown(page.get(), "queueHolderBanner"));

  owner.attach(*state, true);
  ASSERT_TRUE(shown(page.get(), "queueHolderBanner"));
  const QString text = textOf(page.get(), "queueHolderText");
  EXPECT_TRUE(text.startsWith("vantrell watch (pid ")) << text.toStdString();
  EXPECT_EQ(page->holderBanner()->accessibleName(), text);

  // Resume all goes to the holder; the card stays as the holder has it.
  click(page.get(), "queueResumeAllButton");
  ASSERT_FALSE(messages.isEmpty());
  EXPECT_TRUE(messages.last().startsWith("Sent to vantrell watch (pid ")) << messages.last().toStdString();
  EXPECT_EQ(state->job("p")->status, JobStatusUi::paused);
  EXPECT_EQ(QDir(paths.requestFolder).entryList(QDir::Files).size(), 1);

  // `vantrell watch` ends: the window takes the queue and does what was asked of it.
  cliLock.reset();
  ASSERT_TRUE(spinUntil([&] { return owner.owns() && !shown(page.get(), "queueHolderBanner"); }, 20s));
  ASSERT_TRUE(spinUntil([&] { return state->job("p")->status == JobStatusUi::queued; }, 10s));
  page.reset();
}
