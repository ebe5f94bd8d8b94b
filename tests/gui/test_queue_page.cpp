/*
 * Checks what the queue page makes of jobs written straight into the state: captions and bars from
 * the model, row updates in the list, the remove dialog and the way into a job's detail. A job
 * list holds shared pointers, so a test can change a job after handing it over and see the effect
 * at the next render. Each change follows the same path: edit the state, notify the listeners,
 * render at once, then read the model or the widgets. Texts are Chinese until a test switches the
 * language.
 */
#include "gui_fixture.h"
#include "pages/job_detail_page.h"
#include "pages/queue_page.h"
#include "views/queue_delegate.h"
#include "views/queue_list_view.h"
#include "views/queue_model.h"

#include <QDialog>
#include <QScrollBar>
#include <QSignalSpy>

using namespace vantrell;
using namespace vantrell::gui;
using namespace vantrell::test;

namespace {

// A job with `fileCount` files of 1000 bytes; the first `done` are complete.
std::shared_ptr<UploadJob> makeJob(const QString& id, JobStatusUi status, int fileCount = 0, int done = 0) {
  auto job = std::make_shared<UploadJob>();
  job->id = id;
  job->sessionId = "S" + id;
  job->labelTitle = "Walk " + id;
  job->collectorName = "13812345678";
  job->serial = "SN-" + id;
  job->operatorName = "Alice";
  job->folder = "/data/S" + id;
  job->status = status;
  // Files complete from the front, so the first incomplete one is the current file. With 3 files
  // and 1 done that is f2.mp4, which is why captions below say file 2 of 3.
  for (int i = 0; i < fileCount; ++i) {
    LocalAsset file;
    file.filename = QString("f%1.mp4").arg(i + 1);
    file.sizeBytes = 1000;
    file.complete = i < done;
    file.bytesSent = i < done ? 1000 : 0;
    job->files.append(file);
  }
  return job;
}

struct QueueFixture : GuiFixture {
  QueuePage page{*scope};

  QueueFixture() {
    restore();
    page.resize(1280, 720);
  }

  void setJobs(JobList jobs) {
    // Only the list is moved. A caller that passed a copy still shares the job objects with the
    // state, and later edits through its own list count.
    access(*state).jobs = std::move(jobs);
    render();
  }
  void render() {
    state->notifyListeners();
    scope->renderNow();
  }
  // Looks the row up by id on each call, since insertions and removals shift row numbers and an
  // index kept from before a render may point elsewhere.
  QModelIndex indexOf(const QString& id) const { return page.model()->index(page.model()->rowOf(id)); }
  // The open remove confirmation, if any.
  QDialog* dialog() {
    // A closed dialog can stay a child of the page until it is deleted, so being visible decides
    // which one is open, not merely being found.
    for (auto* candidate : page.findChildren<QDialog*>("removeJobDialog"))
      if (candidate->isVisible()) return candidate;
    return nullptr;
  }
  void answer(const QString& button) {
    QDialog* open = dialog();
    // A failed ASSERT leaves only this helper; the calling test goes on with its next line.
    ASSERT_NE(open, nullptr);
    click(open, button);
    // Gives the event loop a turn so that work the click has queued can finish before the caller
    // looks at the state.
    settle(std::chrono::milliseconds(0));
  }
};

// One row of the caption table. The setup edits a queued job with three files, the first complete;
// the rest is what the model must then report in both languages. The bar is a fraction from 0 to
// 1, and most cases rely on the two flags being false by default.
struct CaptionCase {
  const char* name;
  std::function<void(UploadJob&)> setup;
  QString zh;
  QString en;
  double bar;
  bool indeterminate = false;
  bool error = false;
};

}  // namespace

TEST(QueuePage, CaptionsBarsAndRemovalFollowEachJob) {
  const std::vector<CaptionCase> cases = {
      {"checking shows the hashed share and file",
       [](UploadJob& j) {
         j.status = JobStatusUi::uploading;
         j.phase = "checking";
         j.progress = 0.8;
         // Checking has its own byte counts: 300 of 1000 gives 30% and a bar of 0.3. The upload
         // progress of 0.8 must not leak into either.
         j.checkTotalBytes = 1000;
         j.checkedBytes = 300;
         j.checkingFile = "cam_left.mp4";
       },
       "校验文件 30% · cam_left.mp4", "Checking files 30% · cam_left.mp4", 0.3},
      {"paused with files and no average speed has one line",
       [](UploadJob& j) {
         j.status = JobStatusUi::paused;
         j.progress = 0.5;
       },
       "总进度 50% · 第 2 / 3 个文件 · f2.mp4", "50% overall · File 2 of 3 · f2.mp4", 0.5},
      {"uploading always shows the speed line, halves round away from zero",
       [](UploadJob& j) {
         j.status = JobStatusUi::uploading;
         // 0.125 is exact in binary, so 12.5% is a true half and shows as 13%. The bar keeps the
         // unrounded 0.125.
         j.progress = 0.125;
       },
       "总进度 13% · 第 2 / 3 个文件 · f2.mp4\n当前 —  ·  平均 —",
       "13% overall · File 2 of 3 · f2.mp4\nNow —  ·  Avg —", 0.125},
      {"paused shows no speeds of its last run",
       [](UploadJob& j) {
         j.status = JobStatusUi::paused;
         j.progress = 0.4;
         j.currentSpeed = 735 * 1024;
         j.averageSpeed = 2048;
       },
       "总进度 40% · 第 2 / 3 个文件 · f2.mp4", "40% overall · File 2 of 3 · f2.mp4", 0.4},
      {"waiting for the service counts down to its next try, not an error",
       [](UploadJob& j) {
         j.status = JobStatusUi::waiting;
         j.progress = 0.4;
         j.phase = "verifying";
         j.averageSpeed = 2048;
         j.error = "Connection refused";
         // The retry time is taken from a fresh harness, which works as long as its clock starts
         // at the same moment as the fixture's. The 11.2 s left are rounded up to 12; once the
         // clock moves on by 5 s further down, 6.2 s show as 7.
         j.retryAt = AppHarness().clock.addMSecs(11'200);
       },
       "等待服务恢复 · 12 秒后重试\n总进度 40% · 第 2 / 3 个文件",
       "Waiting for the service · retrying in 12 s\n40% overall · File 2 of 3", 0.4},
      {"a current file without a name adds no name",
       [](UploadJob& j) {
         j.status = JobStatusUi::failed;
         // Index 1 is the current file, the first incomplete one. Without a name the caption ends
         // after the count, with no dangling separator.
         j.files[1].filename.clear();
       },
       "总进度 0% · 第 2 / 3 个文件", "0% overall · File 2 of 3", 0},
      {"queued keeps an empty bar whatever its progress", [](UploadJob& j) { j.progress = 0.4; },
       "总进度 40% · 第 2 / 3 个文件 · f2.mp4", "40% overall · File 2 of 3 · f2.mp4", 0},
      {"finalizing animates the bar",
       [](UploadJob& j) {
         j.status = JobStatusUi::uploading;
         // The same phase in the waiting case above does not animate the bar, so the status
         // matters as well as the phase.
         j.phase = "verifying";
         j.progress = 1;
       },
       "确认上传", "Finalizing upload", 1, true},
      {"done shows the stage label",
       [](UploadJob& j) {
         j.status = JobStatusUi::uploading;
         j.phase = "done";
         j.progress = 1;
       },
       "上传完成", "Upload complete", 1},
      {"submitted fills the bar",
       [](UploadJob& j) {
         j.status = JobStatusUi::submitted;
         j.phase = "done";
         // The low progress is deliberate: a submitted job must show a full bar whatever its
         // progress says.
         j.progress = 0.2;
       },
       "上传完成", "Upload complete", 1},
      {"no files and nothing missing",
       [](UploadJob& j) {
         j.files.clear();
         // With no files the caption falls back to completeness, and the progress of 0.4 appears
         // neither in the text nor in the bar of this queued job.
         j.progress = 0.4;
       },
       "齐套", "Complete", 0},
      {"no files lists the missing roles",
       [](UploadJob& j) {
         j.files.clear();
         j.missing = {"imu", "meta"};
       },
       "缺项: imu, meta", "Missing: imu, meta", 0},
      {"an error replaces the caption",
       [](UploadJob& j) {
         j.status = JobStatusUi::failed;
         j.progress = 0.3;
         j.error = "Request timed out. Retry to resume.";
       },
       "Request timed out. Retry to resume.", "Request timed out. Retry to resume.", 0.3, false, true},
  };

  QueueFixture f;
  JobList jobs;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // The job's id and its row both equal the case index, so the checks below can pair row, job
    // and case by one number.
    auto job = makeJob(QString::number(i), JobStatusUi::queued, 3, 1);
    cases[i].setup(*job);
    jobs.append(job);
  }
  f.setJobs(jobs);

  // Chinese comes first because the fixture starts in it. The second pass changes only the
  // language, so it also shows that existing rows get new texts without new jobs.
  for (const bool zh : {true, false}) {
    if (!zh) {
      f.state->setZh(false);
      f.scope->renderNow();
    }
    ASSERT_EQ(f.page.model()->rowCount(), static_cast<int>(cases.size()));
    for (std::size_t i = 0; i < cases.size(); ++i) {
      SCOPED_TRACE(cases[i].name);
      const QModelIndex index = f.page.model()->index(static_cast<int>(i));
      const UploadJob& job = *jobs[static_cast<qsizetype>(i)];
      EXPECT_EQ(index.data(QueueModel::CaptionRole).toString(), zh ? cases[i].zh : cases[i].en);
      EXPECT_DOUBLE_EQ(index.data(QueueModel::BarRole).toDouble(), cases[i].bar);
      EXPECT_EQ(index.data(QueueModel::IndeterminateRole).toBool(), cases[i].indeterminate);
      EXPECT_EQ(index.data(QueueModel::CaptionIsErrorRole).toBool(), cases[i].error);
      // Uploading is the one status that blocks removal; waiting, paused and finished jobs can all
      // be removed.
      EXPECT_EQ(index.data(QueueModel::RemovableRole).toBool(), job.status != JobStatusUi::uploading);
      EXPECT_EQ(index.data(QueueModel::StageLabelRole).toString(), job.stageLabel());
      EXPECT_TRUE(index.data(Qt::AccessibleTextRole).toString().contains(job.stageLabel()));
    }
  }
  // The seconds left follow the state's clock.
  f.harness.clock = f.harness.clock.addSecs(5);
  f.render();
  EXPECT_EQ(f.page.model()->index(4).data(QueueModel::CaptionRole).toString(),
            "Waiting for the service · retrying in 7 s\n40% overall · File 2 of 3");

  // Only a row that is being finalized keeps the list repainting.
  f.page.show();
  EXPECT_TRUE(f.page.listView()->isPulsing());
  // Row 7 is the finalizing case, counted from 0, and row 4 above is the waiting one. Inserting a
  // case before them shifts both numbers. The edit reaches the page because this list shares its
  // jobs with the state.
  jobs[7]->phase = "done";
  f.render();
  EXPECT_FALSE(f.page.listView()->isPulsing());
}

TEST(QueuePage, CardShowsTitleSessionAndPeople) {
  QueueFixture f;
  auto labelled = makeJob("1", JobStatusUi::queued);
  auto unlabelled = makeJob("2", JobStatusUi::queued);
  unlabelled->labelTitle.clear();
  f.setJobs({labelled, unlabelled});
  const QModelIndex first = f.indexOf("1");
  EXPECT_EQ(first.data(Qt::DisplayRole).toString(), "Walk 1");
  EXPECT_EQ(first.data(QueueModel::SessionIdRole).toString(), "S1");
  // The collector's number 13812345678 keeps its first three and last four digits, and the serial
  // follows it. The operator's name set by makeJob does not appear in this line.
  EXPECT_EQ(first.data(QueueModel::PeopleRole).toString(), "采集员 138****5678  ·  SN-1");
  // Without a label the session id is the title.
  EXPECT_EQ(f.indexOf("2").data(Qt::DisplayRole).toString(), "S2");
}

TEST(QueuePage, EmptyQueueOffersNewJob) {
  QueueFixture f;
  f.page.show();
  f.render();
  EXPECT_TRUE(shown(&f.page, "queueEmptyState"));
  EXPECT_FALSE(shown(&f.page, "queueList"));
  EXPECT_EQ(textOf(&f.page, "queueEmptyText"), "还没有作业。选择本机会话目录开始。");
  EXPECT_EQ(textOf(&f.page, "queueNewJobButton"), "新建作业");
  EXPECT_EQ(textOf(&f.page, "queueEmptyHint"), "也可将采集文件夹或其中的文件拖入窗口，自动新建作业");

  QSignalSpy newJob(&f.page, &QueuePage::newJobRequested);
  click(&f.page, "queueNewJobButton");
  EXPECT_EQ(newJob.count(), 1);

  // The page is already on screen, so its texts have to change in place. Rendering is enough here,
  // without notifying the listeners by hand.
  f.state->setZh(false);
  f.scope->renderNow();
  EXPECT_EQ(textOf(&f.page, "queueEmptyText"), "No jobs yet. Pick a session folder to start.");
  EXPECT_EQ(textOf(&f.page, "queueNewJobButton"), "New job");
  EXPECT_EQ(textOf(&f.page, "queueEmptyHint"),
            "Or drop a capture folder or a file from it into this window to create a job");

  f.setJobs({makeJob("1", JobStatusUi::queued)});
  EXPECT_FALSE(shown(&f.page, "queueEmptyState"));
  EXPECT_TRUE(shown(&f.page, "queueList"));
}

TEST(QueuePage, RendersUpdateRowsInPlaceKeepingSelectionAndScroll) {
  QueueFixture f;
  f.page.show();
  JobList jobs;
  // Ids run down from 1000 to 501, so row i holds id 1000 - i and id 800 sits at row 200.
  for (int i = 0; i < 500; ++i) jobs.append(makeJob(QString::number(1000 - i), JobStatusUi::paused, 3, 1));
  f.setJobs(jobs);
  QueueListView* list = f.page.listView();
  // The list needs a turn of the event loop to lay out its rows; before that the scroll bar may
  // have no range to work with.
  GuiFixture::settle(std::chrono::milliseconds(0));
  list->setCurrentIndex(f.indexOf("800"));
  // Scrolling comes after choosing the current row, since a view may scroll by itself to show a
  // new current item.
  list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum() / 2);
  const int scroll = list->verticalScrollBar()->value();
  ASSERT_GT(scroll, 0);

  // The spies are attached after the first fill, so its insertions do not count.
  QSignalSpy changed(f.page.model(), &QAbstractItemModel::dataChanged);
  QSignalSpy inserted(f.page.model(), &QAbstractItemModel::rowsInserted);
  QSignalSpy removed(f.page.model(), &QAbstractItemModel::rowsRemoved);
  QSignalSpy reset(f.page.model(), &QAbstractItemModel::modelReset);

  // A render without changes reports nothing; one advancing job reports its row only.
  f.render();
  EXPECT_EQ(changed.count(), 0);
  jobs[300]->progress = 0.6;
  f.render();
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed[0][0].value<QModelIndex>().row(), 300);
  EXPECT_EQ(changed[0][1].value<QModelIndex>().row(), 300);

  // A new job at the front and a removed one are inserted and removed rows.
  auto added = makeJob("2000", JobStatusUi::queued);
  access(*f.state).jobs.prepend(added);
  // After the prepend, position 10 holds what was row 9, so the removal is reported as 9. One row
  // added and one removed leave 500 rows, with id 800 back at row 200.
  access(*f.state).jobs.removeAt(10);
  f.render();
  ASSERT_EQ(inserted.count(), 1);
  EXPECT_EQ(inserted[0][1].toInt(), 0);
  ASSERT_EQ(removed.count(), 1);
  EXPECT_EQ(removed[0][1].toInt(), 9);  // its row before the insertion
  EXPECT_EQ(reset.count(), 0);
  EXPECT_EQ(f.page.model()->rowCount(), 500);

  EXPECT_EQ(list->currentIndex().data(QueueModel::IdRole).toString(), "800");
  EXPECT_TRUE(list->selectionModel()->isSelected(list->currentIndex()));
  GuiFixture::settle(std::chrono::milliseconds(0));
  // Both edits lie above the visible part and cancel out in height, so the same scroll value still
  // shows the same cards.
  EXPECT_EQ(list->verticalScrollBar()->value(), scroll);

  // A few changed rows apart are reported each alone; most rows changed, once as a range.
  changed.clear();
  access(*f.state).jobs[20]->progress = 0.7;
  access(*f.state).jobs[450]->progress = 0.7;
  f.render();
  ASSERT_EQ(changed.count(), 2);
  EXPECT_EQ(changed[0][0].value<QModelIndex>().row(), 20);
  EXPECT_EQ(changed[0][1].value<QModelIndex>().row(), 20);
  EXPECT_EQ(changed[1][0].value<QModelIndex>().row(), 450);
  changed.clear();
  // Changes every row whose number is not a multiple of 3: 333 of 500, from row 1 to row 499. The
  // single reported range also spans the unchanged rows between them. Row 200 leaves a remainder
  // of 2, so id 800 is among the failed ones.
  for (int i = 0; i < 500; ++i)
    if (i % 3 != 0) access(*f.state).jobs[i]->status = JobStatusUi::failed;
  f.render();
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed[0][0].value<QModelIndex>().row(), 1);
  EXPECT_EQ(changed[0][1].value<QModelIndex>().row(), 499);
  EXPECT_EQ(f.indexOf("800").data(QueueModel::StatusRole).toInt(), static_cast<int>(JobStatusUi::failed));
  EXPECT_EQ(reset.count(), 0);
  EXPECT_EQ(list->currentIndex().data(QueueModel::IdRole).toString(), "800");
}

TEST(QueuePage, RemoveAsksFirstAndOnlyConfirmRemoves) {
  QueueFixture f;
  f.page.show();
  f.setJobs({makeJob("u", JobStatusUi::uploading, 2), makeJob("f", JobStatusUi::failed, 2),
             makeJob("s", JobStatusUi::submitted, 2)});
  QueueListView* list = f.page.listView();
  list->setFocus();
  list->setCurrentIndex(f.indexOf("f"));

  // Delete asks; Cancel keeps the job.
  QTest::keyClick(list, Qt::Key_Delete);
  QDialog* dialog = f.dialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(textOf(dialog, "removeJobText"), "从队列去掉这条作业？不会删除服务器上已上传的数据。");
  EXPECT_EQ(textOf(dialog, "removeJobCancelButton"), "取消");
  EXPECT_EQ(textOf(dialog, "removeJobConfirmButton"), "移除");
  f.answer("removeJobCancelButton");
  EXPECT_NE(f.state->job("f"), nullptr);
  EXPECT_EQ(f.page.model()->rowCount(), 3);

  // Closing the dialog any other way does nothing either.
  QTest::keyClick(list, Qt::Key_Delete);
  ASSERT_NE(f.dialog(), nullptr);
  QTest::keyClick(f.dialog(), Qt::Key_Escape);
  GuiFixture::settle(std::chrono::milliseconds(0));
  EXPECT_EQ(f.dialog(), nullptr);
  EXPECT_NE(f.state->job("f"), nullptr);

  QTest::keyClick(list, Qt::Key_Delete);
  f.answer("removeJobConfirmButton");
  EXPECT_EQ(f.state->job("f"), nullptr);
  // Confirming removes the job from the state; the model drops the row only at the next render.
  f.scope->renderNow();
  EXPECT_EQ(f.page.model()->rowOf("f"), -1);

  // The cross of a card asks the same.
  QueueDelegate* delegate = list->queueDelegate();
  // Positions are asked for after that render, because removing f has moved the card of s up. They
  // are in viewport coordinates, so the click goes to the viewport and not to the list itself.
  const QRect cross = delegate->removeButtonRect(list->visualRect(f.indexOf("s")));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cross.center());
  f.answer("removeJobConfirmButton");
  EXPECT_EQ(f.state->job("s"), nullptr);

  // A transferring job has no cross and Delete does not remove it.
  EXPECT_FALSE(f.indexOf("u").data(QueueModel::RemovableRole).toBool());
  list->setCurrentIndex(f.indexOf("u"));
  QTest::keyClick(list, Qt::Key_Delete);
  EXPECT_EQ(f.dialog(), nullptr);
  // value(0) gives an empty string when no message came, so the check fails without reading past
  // the end. Being the first message, it also shows that the removals above posted none.
  EXPECT_EQ(f.messages.value(0), "上传中的作业不能移除，请先暂停");
  // The delegate still computes a place for the cross on this card, and a click there must not ask
  // anything.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                    delegate->removeButtonRect(list->visualRect(f.indexOf("u"))).center());
  EXPECT_EQ(f.dialog(), nullptr);
  EXPECT_NE(f.state->job("u"), nullptr);
}

TEST(QueuePage, CardsOpenTheDetailByClickOrEnterAndBackReturns) {
  QueueFixture f;
  f.page.show();
  f.page.activateWindow();
  // Key focus needs an active window. The Escape step below sends its key to the application's
  // focus widget, which may be null without one.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&f.page));
  f.setJobs({makeJob("a", JobStatusUi::paused, 2), makeJob("b", JobStatusUi::queued, 2),
             makeJob("c", JobStatusUi::failed, 2)});
  QueueListView* list = f.page.listView();
  GuiFixture::settle(std::chrono::milliseconds(0));

  // A click on a card (not on its cross) opens it.
  const QRect card = list->queueDelegate()->cardRect(list->visualRect(f.indexOf("c")));
  // The offset lands inside the card, away from the cross, which would ask for removal instead.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, card.topLeft() + QPoint(40, 60));
  ASSERT_NE(f.page.detailPage(), nullptr);
  EXPECT_EQ(f.page.detailPage()->job()->id, "c");
  click(f.page.detailPage(), "detailBackButton");
  EXPECT_EQ(f.page.detailPage(), nullptr);
  EXPECT_EQ(list->currentIndex().data(QueueModel::IdRole).toString(), "c");

  // Arrows move through the list, Enter opens, Escape goes back to the same row.
  list->setFocus();
  list->setCurrentIndex(f.indexOf("a"));
  QTest::keyClick(list, Qt::Key_Down);
  QTest::keyClick(list, Qt::Key_Return);
  ASSERT_NE(f.page.detailPage(), nullptr);
  EXPECT_EQ(f.page.detailPage()->job()->id, "b");
  // The key goes to whatever holds the focus after opening, so Escape works here only if the
  // detail page took it from the list.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  EXPECT_EQ(f.page.detailPage(), nullptr);
  EXPECT_EQ(list->currentIndex().data(QueueModel::IdRole).toString(), "b");
  EXPECT_TRUE(list->hasFocus());
}
