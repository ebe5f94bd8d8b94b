/*
 * Drives the queue page's bulk actions through its real widgets and reads the outcome back from
 * the state by job id. The fixture writes five jobs in four statuses straight into the state, then
 * notifies and renders, because the page shows them only after that. Buttons change the state
 * first and rows follow at the next render, while a removed job is looked up as a null pointer.
 * The last test binds a settings row to the same state instead of using the page.
 */
#include "gui_fixture.h"
#include "pages/queue_page.h"
#include "views/queue_list_view.h"
#include "views/queue_model.h"
#include "views/queue_toolbar.h"
#include "views/upload_limit_row.h"

#include <QCheckBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QItemSelectionModel>

using namespace vantrell;
using namespace vantrell::gui;
using namespace vantrell::test;

namespace {

std::shared_ptr<UploadJob> job(const QString& id, JobStatusUi status) {
  auto j = std::make_shared<UploadJob>();
  j->id = id;
  j->sessionId = "S" + id;
  j->folder = "/data/S" + id;
  j->status = status;
  // Keeps the two fields of a hand-made job in agreement: a paused job also carries its pause
  // request.
  if (status == JobStatusUi::paused) j->pauseRequested = true;
  return j;
}

struct BulkFixture : GuiFixture {
  QueuePage page{*scope};
  BulkFixture() {
    restore();
    state->setZh(false);
    page.resize(1280, 720);
    page.show();
    access(*state).jobs = {job("q", JobStatusUi::queued), job("p", JobStatusUi::paused),
                           job("f1", JobStatusUi::failed), job("f2", JobStatusUi::failed),
                           job("s", JobStatusUi::submitted)};
    render();
  }
  void render() {
    state->notifyListeners();
    scope->renderNow();
  }
  QStringList shownIds() const {
    QStringList ids;
    // Filtered rows stay in the model and are only hidden in the view, so the walk covers every
    // model row and skips the hidden ones. The ids come out in model order.
    for (int row = 0; row < page.model()->rowCount(); ++row)
      if (!page.listView()->isRowHidden(row)) ids << page.model()->row(row).id;
    return ids;
  }
};

}  // namespace

TEST(QueueBulk, ToolbarCountsFilterAndActionsReachTheState) {
  BulkFixture f;
  // The three groups add up to the five seeded jobs: queued and paused count as active (2), then 2
  // failed and 1 finished.
  EXPECT_EQ(textOf(&f.page, "queueFilterAll"), "All (5)");
  EXPECT_EQ(textOf(&f.page, "queueFilterActive"), "Active (2)");
  EXPECT_EQ(textOf(&f.page, "queueFilterFailed"), "Failed (2)");
  EXPECT_EQ(textOf(&f.page, "queueFilterFinished"), "Finished (1)");

  click(&f.page, "queueFilterFailed");
  EXPECT_EQ(f.shownIds(), (QStringList{"f1", "f2"}));
  click(&f.page, "queueFilterAll");
  EXPECT_EQ(f.shownIds().size(), 5);

  click(&f.page, "queueRetryFailedButton");
  EXPECT_EQ(f.state->job("f1")->status, JobStatusUi::queued);  // signed out: nothing starts
  EXPECT_EQ(f.state->job("f2")->status, JobStatusUi::queued);
  click(&f.page, "queueClearFinishedButton");
  EXPECT_EQ(f.state->job("s"), nullptr);
  f.scope->renderNow();
  click(&f.page, "queuePauseAllButton");
  // Pause all must also catch f1 and f2, which the retry above put back to queued; p was paused
  // from the start.
  for (const QString id : {"q", "p", "f1", "f2"})
    EXPECT_EQ(f.state->job(id)->status, JobStatusUi::paused) << id.toStdString();
  click(&f.page, "queueResumeAllButton");
  for (const QString id : {"q", "p", "f1", "f2"})
    EXPECT_EQ(f.state->job(id)->status, JobStatusUi::queued) << id.toStdString();
}

TEST(QueueBulk, ASelectionIsRemovedAfterOneConfirmation) {
  BulkFixture f;
  QueueListView* list = f.page.listView();
  list->setFocus();
  QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(f.page.selectedIds().size(), 5);
  list->selectionModel()->clearSelection();
  // Select without a clear flag adds to the selection, so the second call keeps q selected.
  list->selectionModel()->select(f.page.model()->index(f.page.model()->rowOf("q")),
                                 QItemSelectionModel::Select);
  list->selectionModel()->select(f.page.model()->index(f.page.model()->rowOf("f1")),
                                 QItemSelectionModel::Select);
  EXPECT_EQ(f.page.selectedIds(), (QStringList{"q", "f1"}));

  QTest::keyClick(list, Qt::Key_Delete);
  QDialog* dialog = f.page.findChild<QDialog*>("removeJobDialog");
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(textOf(dialog, "removeJobText").contains("2 jobs"));
  click(dialog, "removeJobConfirmButton");
  GuiFixture::settle(std::chrono::milliseconds(0));
  EXPECT_EQ(f.state->job("q"), nullptr);
  EXPECT_EQ(f.state->job("f1"), nullptr);
  EXPECT_NE(f.state->job("p"), nullptr);
}

TEST(QueueBulk, UploadLimitRowStoresTheLimit) {
  BulkFixture f;
  UploadLimitRow row(*f.state);
  auto* enabled = row.findChild<QCheckBox*>("settingsUploadLimitCheck");
  auto* rate = row.findChild<QDoubleSpinBox*>("settingsUploadLimitRate");
  ASSERT_TRUE(enabled && rate);
  EXPECT_FALSE(enabled->isChecked());
  EXPECT_FALSE(rate->isEnabled());
  EXPECT_EQ(enabled->accessibleName(), "Limit upload speed");
  // The rate field starts disabled, so the box is ticked first. Both edits must reach the state
  // without any save step.
  enabled->setChecked(true);
  rate->setValue(12.5);
  EXPECT_TRUE(f.state->fields().uploadLimit.enabled);
  EXPECT_DOUBLE_EQ(f.state->fields().uploadLimit.megabytesPerSecond, 12.5);
  EXPECT_TRUE(rate->isEnabled());
}
