/*
 * Shows hand-built upload jobs on the detail page and checks its texts, bars and buttons by object
 * name, in Chinese and English. The fixture puts one shared job into both the state and the page,
 * so a test edits that object, renders, and reads the page again. Clicks travel the other way: a
 * button changes the job or the queue in the state, and the test inspects it there. The last test
 * goes through QueuePage, where removing a job must also close its detail page.
 */
#include "gui_fixture.h"
#include "pages/job_detail_page.h"
#include "pages/queue_page.h"
#include "views/queue_model.h"
#include "views/status_chip.h"

#include <QClipboard>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTest>

#include <set>

using namespace vantrell;
using namespace vantrell::gui;
using namespace vantrell::test;

namespace {

// A job with `fileCount` files of 1000 bytes; the first `done` are complete.
std::shared_ptr<UploadJob> makeJob(JobStatusUi status, int fileCount = 3, int done = 1) {
  auto job = std::make_shared<UploadJob>();
  // The id is the same for every job made here, so a test with two jobs has to give them ids of
  // their own.
  job->id = "1700000000000";
  job->sessionId = "S-2024-05";
  job->labelTitle = "Walk / Street";
  job->collectorName = "13812345678";
  job->serial = "SE4A0001";
  job->operatorName = "13900001111";
  job->folder = "/data/S-2024-05";
  job->status = status;
  for (int i = 0; i < fileCount; ++i) {
    LocalAsset file;
    file.filename = QString("f%1.mp4").arg(i + 1);
    file.sizeBytes = 1000;
    // With the defaults, f1.mp4 is complete and f2.mp4 is the first unfinished file, the one the
    // page treats as current.
    file.complete = i < done;
    file.bytesSent = i < done ? 1000 : 0;
    job->files.append(file);
  }
  return job;
}

// Long paths and names may carry invisible break points.
QString plain(QString text) {
  return text.remove(QChar(0x200B));
}

// Shows one job on a detail page. The job is shared with the state, so changes made through either
// are seen by both.
struct DetailFixture : GuiFixture {
  std::shared_ptr<UploadJob> job;
  std::unique_ptr<JobDetailPage> page;

  explicit DetailFixture(std::shared_ptr<UploadJob> j) : job(std::move(j)) {
    restore();
    // Replaces the whole list, so the job under test is the only one in the queue.
    access(*state).jobs = {job};
    state->notifyListeners();
    page = std::make_unique<JobDetailPage>(*scope, job);
    page->resize(1280, 720);
    page->show();
  }
  // The page is built on the scope owned by GuiFixture, so it has to be gone before the base is
  // torn down.
  ~DetailFixture() { page.reset(); }

  // For tests that write to the job's fields directly: such writes announce nothing, so the state
  // is notified first and the render is forced instead of awaited. After a state method such as
  // setZh() or pauseJob(), the tests call renderNow() alone.
  void render() {
    state->notifyListeners();
    scope->renderNow();
  }
  QString text(const QString& name) { return plain(textOf(page.get(), name)); }
  bool visible(const QString& name) { return shown(page.get(), name); }
  int bar(const QString& name) { return find<QProgressBar>(page.get(), name)->value(); }
  // Finds the open confirmation dialog, or null when none is visible. The visibility check skips a
  // dialog that was closed but still exists as a child of the page.
  QDialog* dialog() {
    for (auto* candidate : page->findChildren<QDialog*>("removeJobDialog"))
      if (candidate->isVisible()) return candidate;
    return nullptr;
  }
};

// All the action buttons. A case names the ones it expects, and the rest of this list must be
// hidden.
const QStringList kButtons = {"detailPauseButton", "detailResumeButton", "detailRetryButton",
                              "detailRemoveButton"};

}  // namespace

TEST(JobDetailPage, ActionsFollowTheStatusAndCallTheQueue) {
  struct Case {
    const char* name;
    JobStatusUi status;
    // False builds the job with no files and an empty folder; an uploading job then offers no
    // button at all.
    bool hasSource;
    std::set<QString> buttons;
  };
  const std::vector<Case> cases = {
      {"queued", JobStatusUi::queued, true, {"detailResumeButton", "detailRemoveButton"}},
      {"uploading", JobStatusUi::uploading, true, {"detailPauseButton"}},
      {"uploading without folder or files", JobStatusUi::uploading, false, {}},
      {"paused", JobStatusUi::paused, true, {"detailResumeButton", "detailRemoveButton"}},
      {"failed", JobStatusUi::failed, true, {"detailRetryButton", "detailRemoveButton"}},
      {"waiting for the service",
       JobStatusUi::waiting,
       true,
       {"detailPauseButton", "detailRetryButton", "detailRemoveButton"}},
      {"submitted", JobStatusUi::submitted, true, {"detailRemoveButton"}},
  };
  auto makeCaseJob = [](const Case& c) {
    auto job = makeJob(c.status, c.hasSource ? 3 : 0);
    if (!c.hasSource) job->folder.clear();
    // The flag and the errors set here give Resume and Retry something to clear. Without them the
    // checks after the click would pass even if the button left these fields alone.
    if (c.status == JobStatusUi::paused) job->pauseRequested = true;
    if (c.status == JobStatusUi::failed) job->error = "no files";
    if (c.status == JobStatusUi::waiting) job->error = "Connection refused";
    return job;
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      DetailFixture f(makeCaseJob(c));
      for (const QString& button : kButtons)
        EXPECT_EQ(f.visible(button), c.buttons.count(button) == 1) << button.toStdString();
    }
    // What each shown button does, on a fresh job each time.
    for (const QString& button : c.buttons) {
      SCOPED_TRACE(button.toStdString());
      // A click changes the status and with it the set of buttons, so a job that was already
      // clicked could not be used for the next one.
      DetailFixture f(makeCaseJob(c));
      // The spy has to exist before the click, or a signal sent during it would be missed.
      QSignalSpy closed(f.page.get(), &JobDetailPage::closeRequested);
      click(f.page.get(), button);
      if (button == "detailPauseButton") {
        EXPECT_EQ(f.job->status, JobStatusUi::paused);
        EXPECT_TRUE(f.job->pauseRequested);
      } else if (button == "detailResumeButton" || button == "detailRetryButton") {
        // Resume and Retry end alike: the job goes back to queued, not straight to uploading, with
        // the pause flag and the error cleared.
        EXPECT_EQ(f.job->status, JobStatusUi::queued);
        EXPECT_FALSE(f.job->pauseRequested);
        EXPECT_FALSE(f.job->error.has_value());
      } else {
        // Remove asks first; only "Remove" takes the job out and closes the page.
        ASSERT_NE(f.dialog(), nullptr);
        click(f.dialog(), "removeJobConfirmButton");
        // The fixture still holds the job, so its id can be read after the state has dropped it.
        EXPECT_EQ(f.state->job(f.job->id), nullptr);
        EXPECT_EQ(closed.count(), 1);
      }
      // Pausing, resuming and retrying leave the job in the queue and the page open.
      if (button != "detailRemoveButton") {
        EXPECT_NE(f.state->job(f.job->id), nullptr);
        EXPECT_EQ(closed.count(), 0);
      }
    }
  }
}

TEST(JobDetailPage, ShowsTheCurrentFileAndMarksEveryFile) {
  auto job = makeJob(JobStatusUi::uploading);
  // 425 of 1000 bytes is 42.5%. The text rounds it to 43%, while the bar counts in thousandths and
  // stands at 425. The overall progress of 0.475 likewise gives 48% and 475.
  job->files[1].bytesSent = 425;
  job->progress = 0.475;
  job->currentSpeed = 2048;
  // 1536 bytes per second is 1.5 KB/s and is shown rounded, as 2 KB/s.
  job->averageSpeed = 1536;
  DetailFixture f(job);

  EXPECT_EQ(find<StatusChip>(f.page.get(), "detailStatusChip")->label(), "上传中");
  EXPECT_EQ(f.text("detailTitle"), "S-2024-05");
  EXPECT_EQ(f.text("detailFileIndex"), "第 2 / 3 个文件");
  EXPECT_FALSE(f.visible("detailSubmittedNotice"));
  EXPECT_FALSE(f.visible("detailCheckingLine"));
  EXPECT_EQ(f.text("detailCurrentFileCaption"), "当前文件");
  EXPECT_EQ(f.text("detailCurrentFileName"), "f2.mp4");
  EXPECT_EQ(f.bar("detailFileBar"), 425);
  EXPECT_EQ(f.text("detailFilePercent"), "本文件 43%");
  EXPECT_EQ(f.text("detailSpeedLine"), "当前 2 KB/s  ·  平均 2 KB/s");
  EXPECT_EQ(f.text("detailProgressText"), "进度 48%");
  EXPECT_EQ(f.bar("detailOverallBar"), 475);
  EXPECT_EQ(f.text("detailFilesHeading"), "文件（1/3）");
  // A tick marks a complete file, the triangle the one being sent, and a dot the others. Each line
  // carries the file's own percentage.
  EXPECT_EQ(f.text("detailFileLine0"), "✓  1. f1.mp4  100%");
  EXPECT_EQ(f.text("detailFileLine1"), "▶  2. f2.mp4  43%");
  EXPECT_EQ(f.text("detailFileLine2"), "·  3. f3.mp4  0%");

  // The same job object advances on the next render; paused, the current file
  // loses its mark and no data moves, so no speeds show.
  f.state->pauseJob(job->id);
  f.scope->renderNow();
  EXPECT_EQ(find<StatusChip>(f.page.get(), "detailStatusChip")->label(), "已暂停");
  EXPECT_EQ(f.text("detailFileLine1"), "·  2. f2.mp4  43%");
  EXPECT_FALSE(f.visible("detailSpeedLine"));

  // The hashing line shows in phase "checking" whatever the status.
  job->phase = "checking";
  job->checkTotalBytes = 200;
  // 50 of 200 bytes gives 25%. The word in front follows the status, which is still paused here.
  job->checkedBytes = 50;
  job->checkingFile = "f3.mp4";
  f.render();
  EXPECT_TRUE(f.visible("detailCheckingLine"));
  EXPECT_EQ(f.text("detailCheckingLine"), "已暂停 25% · f3.mp4");

  // The open page has to change language in place; it is not built again.
  f.state->setZh(false);
  f.scope->renderNow();
  EXPECT_EQ(f.text("detailFileIndex"), "File 2 of 3");
  EXPECT_EQ(f.text("detailFilePercent"), "43% of file");
  EXPECT_EQ(f.text("detailProgressText"), "Progress 48%");
  EXPECT_EQ(f.text("detailFilesHeading"), "Files (1/3)");
  EXPECT_EQ(f.text("detailCheckingLine"), "Paused 25% · f3.mp4");
}

TEST(JobDetailPage, WaitingJobCountsDownToItsNextTryAndShowsWhy) {
  auto job = makeJob(JobStatusUi::waiting);
  job->error = "Connection refused";
  job->progress = 0.4;
  // Both speeds are non-zero, so the speed line is hidden because of the waiting status and not
  // for lack of figures. The same figures return once the job uploads again.
  job->currentSpeed = 735 * 1024;
  job->averageSpeed = 2048;
  DetailFixture f(job);
  // The countdown is measured against the fixture's clock, so the retry time is derived from that
  // clock and can be set only after the fixture exists.
  job->retryAt = f.harness.clock.addSecs(37);
  f.render();
  EXPECT_EQ(find<StatusChip>(f.page.get(), "detailStatusChip")->label(), "等待服务");
  EXPECT_TRUE(f.visible("detailWaitingLine"));
  EXPECT_EQ(f.text("detailWaitingLine"), "等待服务恢复 · 37 秒后重试");
  EXPECT_EQ(f.text("detailStatusValue"), "Connection refused");
  EXPECT_FALSE(f.visible("detailSpeedLine"));
  EXPECT_EQ(f.text("detailRetryButton"), "立即重试");

  // Moving the clock by 30 of the 37 seconds leaves 7, without any real waiting.
  f.harness.clock = f.harness.clock.addSecs(30);
  f.state->setZh(false);
  f.scope->renderNow();
  EXPECT_EQ(find<StatusChip>(f.page.get(), "detailStatusChip")->label(), "Waiting for service");
  EXPECT_EQ(f.text("detailWaitingLine"), "Waiting for the service · retrying in 7 s");
  EXPECT_EQ(f.text("detailRetryButton"), "Retry now");

  // The next run moves data again: the line goes, the speeds are back.
  job->status = JobStatusUi::uploading;
  job->error.reset();
  job->retryAt.reset();
  f.render();
  EXPECT_FALSE(f.visible("detailWaitingLine"));
  EXPECT_TRUE(f.visible("detailSpeedLine"));
}

TEST(JobDetailPage, QueuedJobKeepsBothBarsEmptyButShowsItsFigures) {
  auto job = makeJob(JobStatusUi::queued, 1, 0);
  // Half the file is sent but the job is only queued: the texts say 50% and 20% while both bars
  // stay at 0.
  job->files[0].bytesSent = 500;
  job->progress = 0.2;
  DetailFixture f(job);
  EXPECT_EQ(f.bar("detailFileBar"), 0);
  EXPECT_EQ(f.bar("detailOverallBar"), 0);
  EXPECT_EQ(f.text("detailFilePercent"), "本文件 50%");
  EXPECT_EQ(f.text("detailProgressText"), "进度 20%");
  // One file: no counter beside the chip.
  EXPECT_FALSE(f.visible("detailFileIndex"));
  EXPECT_EQ(f.text("detailFileLine0"), "·  1. f1.mp4  50%");
}

TEST(JobDetailPage, RowsNoticeAndErrorFollowTheJob) {
  auto job = makeJob(JobStatusUi::submitted, 0);
  // With neither files nor a folder, the file name becomes a dash, and the files card and the
  // folder row disappear. Rows without a value are hidden, not left blank.
  job->folder.clear();
  DetailFixture f(job);
  EXPECT_TRUE(f.visible("detailSubmittedNotice"));
  EXPECT_EQ(f.text("detailSubmittedText"), "文件已上传，可以关闭 App。后台处理进度和结果请在网页查看。");
  EXPECT_EQ(f.text("detailCurrentFileName"), "—");
  EXPECT_FALSE(f.visible("detailFilesCard"));
  EXPECT_EQ(f.text("detailLabelValue"), "Walk / Street");
  // The first three and last four digits stay and the middle four are masked: 13812345678 becomes
  // 138****5678. The operator's number is treated the same way.
  EXPECT_EQ(f.text("detailCollectorValue"), "138****5678");
  EXPECT_EQ(f.text("detailSerialValue"), "SE4A0001");
  EXPECT_EQ(f.text("detailOperatorValue"), "139****1111");
  EXPECT_FALSE(f.visible("detailFolderValue"));
  EXPECT_FALSE(f.visible("detailMissingValue"));
  EXPECT_FALSE(f.visible("detailStatusValue"));

  // The same job turns from submitted to failed, so the page must drop the notice and bring back
  // rows it had hidden.
  job->status = JobStatusUi::failed;
  job->folder = "/data/S-2024-05";
  job->missing = {"imu", "meta"};
  job->error = "Request timed out. Retry to resume.";
  f.state->setZh(false);
  f.scope->renderNow();
  EXPECT_FALSE(f.visible("detailSubmittedNotice"));
  EXPECT_EQ(f.text("detailFolderLabel"), "Session folder");
  EXPECT_EQ(f.text("detailFolderValue"), "/data/S-2024-05");
  EXPECT_EQ(f.text("detailMissingLabel"), "Missing");
  EXPECT_EQ(f.text("detailMissingValue"), "imu, meta");
  EXPECT_EQ(f.text("detailStatusLabel"), "Status");
  EXPECT_EQ(f.text("detailStatusValue"), "Request timed out. Retry to resume.");
  EXPECT_EQ(f.text("detailRetryButton"), "Retry");
  EXPECT_EQ(f.text("detailRemoveButton"), "Remove");
}

TEST(JobDetailPage, CopiedPathsCarryNoBreakMarks) {
  DetailFixture f(makeJob(JobStatusUi::failed));
  auto* folder = find<QLabel>(f.page.get(), "detailFolderValue");
  // Fatal, because without marks in the label the clipboard check below would pass without testing
  // anything.
  ASSERT_TRUE(folder->text().contains(QChar(0x200B)));  // the label wraps at its separators

  // What a copy of the selected path puts on the clipboard, marks and all,
  // made while the program is in front.
  f.page->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(f.page.get()));
  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->setText(folder->text());
  // Lets queued reactions to the clipboard change run before the text is read back. The marked
  // text went in and the plain path must come out.
  QCoreApplication::processEvents();
  EXPECT_EQ(clipboard->text(), "/data/S-2024-05");
}

TEST(JobDetailPage, RemoveFromTheDetailReturnsToTheQueueWithoutTheJob) {
  GuiFixture f;
  f.restore();
  auto kept = makeJob(JobStatusUi::queued);
  // Both jobs come from makeJob() with one id; the lookups by id below need them to differ.
  kept->id = "1";
  auto gone = makeJob(JobStatusUi::failed);
  gone->id = "2";
  access(*f.state).jobs = {kept, gone};
  f.state->notifyListeners();
  QueuePage page(*f.scope);
  page.resize(1280, 720);
  page.show();
  f.scope->renderNow();

  page.openDetail("2");
  ASSERT_NE(page.detailPage(), nullptr);
  // Presses a button in the visible confirmation dialog, then runs pending events so that the page
  // can react. The ASSERT inside returns from the lambda only, so the test itself goes on after
  // such a failure.
  auto answer = [&](const QString& button) {
    QDialog* dialog = nullptr;
    for (auto* candidate : page.findChildren<QDialog*>("removeJobDialog"))
      if (candidate->isVisible()) dialog = candidate;
    ASSERT_NE(dialog, nullptr);
    click(dialog, button);
    GuiFixture::settle(std::chrono::milliseconds(0));
  };

  click(page.detailPage(), "detailRemoveButton");
  // Cancelling must leave both the detail page and the job as they were, so the second round
  // starts from the same state.
  answer("removeJobCancelButton");
  ASSERT_NE(page.detailPage(), nullptr);
  EXPECT_NE(f.state->job("2"), nullptr);

  click(page.detailPage(), "detailRemoveButton");
  answer("removeJobConfirmButton");
  EXPECT_EQ(page.detailPage(), nullptr);
  EXPECT_EQ(f.state->job("2"), nullptr);
  // The list is checked after a render, since the model follows the state only when the scope
  // renders.
  f.scope->renderNow();
  EXPECT_TRUE(shown(&page, "queueList"));
  EXPECT_EQ(page.model()->rowCount(), 1);
  // rowOf() gives -1 for an id that is not in the list.
  EXPECT_EQ(page.model()->rowOf("2"), -1);
}
