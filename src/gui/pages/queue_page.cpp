/*
 * Shows the upload queue as cards, with an empty state, a toolbar and a detail page that takes the
 * list's place in a stack. Data flows in through _render: the scope's jobs are synced into the
 * model, the row count picks cards or empty state, and the toolbar's filter is applied to the rows
 * again. Actions flow out as job ids: card, toolbar and menu handlers turn rows into ids and call
 * AppState, without editing the model. The filter hides rows in the view only, so row numbers and
 * counts still cover hidden jobs. Fixed texts are rewritten only when _textsStale has been raised.
 */
#include "pages/queue_page.h"

#include "app/app_scope.h"
#include "pages/job_detail_page.h"
#include "state/job_filter.h"
#include "state/transfer_estimates.h"
#include "theme/theme.h"
#include "views/queue_delegate.h"
#include "views/queue_list_view.h"
#include "views/queue_model.h"
#include "views/queue_toolbar.h"
#include "views/remove_job_dialog.h"
#include "widgets/controls.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace vantrell::gui {

namespace {

// _render computes the height of the wrapped texts for this same width, so the fixed width and the
// fixed height of the box have to come from one value.
constexpr int kEmptyMaxWidth = 360;

}  // namespace

// Signals are connected once all the widgets exist, and the closing _render call touches nearly
// all of them, so it has to stay last. _textsStale starts out true, which makes that first call
// fill in the labels and buttons created here without text.
QueuePage::QueuePage(AppScope& scope, QWidget* parent) : QWidget(parent), _scope(scope) {
  setObjectName(u"queuePage"_s);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  _stack = new QStackedWidget(this);
  _stack->setObjectName(u"queueStack"_s);
  column->addWidget(_stack);

  _listPage = new QWidget(_stack);
  _listPage->setObjectName(u"queueListPage"_s);
  auto* listColumn = new QVBoxLayout(_listPage);
  listColumn->setContentsMargins(0, space::xl, 0, 0);
  listColumn->setSpacing(0);

  // While another program runs the queue: above the jobs and the empty state
  // alike, spanning the cards' column.
  _holderRow = new QWidget(_listPage);
  _holderRow->setObjectName(u"queueHolderRow"_s);
  auto* holderRow = new QHBoxLayout(_holderRow);
  // The side margins are zero only until resizeEvent sets them from the page width. The bottom gap
  // is repeated there and has to match.
  holderRow->setContentsMargins(0, 0, 0, space::m);
  _holderBanner = new QFrame(_holderRow);
  _holderBanner->setObjectName(u"queueHolderBanner"_s);
  _holderBanner->setProperty("alert", u"info"_s);
  _holderBanner->setMaximumWidth(space::contentMaxWidth);
  auto* bannerRow = new QHBoxLayout(_holderBanner);
  bannerRow->setContentsMargins(space::m, space::s, space::m, space::s);
  _holderText = makeLabel(u"body"_s, _holderBanner, u"queueHolderText"_s);
  _holderText->setWordWrap(true);
  // The holder's name is inserted into this text. With Qt's automatic format detection, markup in
  // a name would be rendered instead of shown.
  _holderText->setTextFormat(Qt::PlainText);
  bannerRow->addWidget(_holderText, 1);
  holderRow->addWidget(_holderBanner);
  listColumn->addWidget(_holderRow);

  // Empty state: centred, at most 360 wide.
  _empty = new QWidget(_listPage);
  _empty->setObjectName(u"queueEmptyState"_s);
  auto* emptyOuter = new QVBoxLayout(_empty);
  emptyOuter->addStretch(1);
  auto* emptyBox = _emptyBox = new QWidget(_empty);
  // The window is never narrower than this, so the box keeps its width and
  // its wrapped lines get their full height.
  emptyBox->setFixedWidth(kEmptyMaxWidth);
  auto* emptyColumn = new QVBoxLayout(emptyBox);
  emptyColumn->setContentsMargins(0, 0, 0, 0);
  emptyColumn->setSpacing(space::l);
  _emptyText = makeLabel(u"secondary"_s, emptyBox, u"queueEmptyText"_s);
  _emptyText->setWordWrap(true);
  _emptyText->setAlignment(Qt::AlignCenter);
  emptyColumn->addWidget(_emptyText);
  _emptyButton = makeButton(u"queueNewJobButton"_s, u"primary"_s, emptyBox);
  emptyColumn->addWidget(_emptyButton, 0, Qt::AlignHCenter);
  _emptyHint = makeLabel(u"caption"_s, emptyBox, u"queueEmptyHint"_s);
  _emptyHint->setWordWrap(true);
  _emptyHint->setAlignment(Qt::AlignCenter);
  emptyColumn->addWidget(_emptyHint);
  emptyOuter->addWidget(emptyBox, 0, Qt::AlignHCenter);
  // Stretch 1 above against 2 below puts the box a third of the way down the free height: of 300
  // spare pixels, 100 go above it and 200 below.
  emptyOuter->addStretch(2);
  listColumn->addWidget(_empty, 1);

  // The toolbar spans the cards' column, not the whole page.
  _toolbar = new QueueToolbar(_listPage);
  _toolbar->setMaximumWidth(space::contentMaxWidth);
  // Kept as a member because resizeEvent lines the toolbar up with the cards through this layout's
  // margins.
  _toolbarRow = new QHBoxLayout();
  _toolbarRow->addWidget(_toolbar);
  listColumn->addLayout(_toolbarRow);
  listColumn->addSpacing(space::s);

  // Has to exist before the first _render, which asks it for the time left of the whole queue; the
  // model's callback below reads it too.
  _estimates = new TransferEstimates(_scope.state(), this);
  _model = new QueueModel(this);
  // The test is for a missing estimate, not for a small one: 0 seconds left still goes through
  // timeLeftText, and only an absent value gives an empty text.
  _model->setTimeLeft([this](const QString& id) {
    const auto seconds = _estimates->jobSecondsLeft(id);
    return seconds ? timeLeftText(*seconds) : QString();
  });
  _model->follow(_scope.state());
  _list = new QueueListView(_listPage);
  _list->setObjectName(u"queueList"_s);
  _list->setQueueModel(_model);
  // Without this policy the view does not emit customContextMenuRequested, and _showContextMenu
  // would not be called.
  _list->setContextMenuPolicy(Qt::CustomContextMenu);
  // The empty state has the same stretch of 1. Only one of the two is visible at a time, so
  // whichever shows gets the spare height.
  listColumn->addWidget(_list, 1);
  _stack->addWidget(_listPage);

  connect(_emptyButton, &QPushButton::clicked, this, &QueuePage::newJobRequested);
  // The index is turned into an id right away, because rows can shift when jobs come and go while
  // the id keeps naming the same job.
  connect(_list, &QueueListView::openRequested, this,
          [this](const QModelIndex& index) { openDetail(index.data(QueueModel::IdRole).toString()); });
  connect(_list, &QueueListView::removeRequested, this,
          [this](const QModelIndex& index) { requestRemove(index.data(QueueModel::IdRole).toString()); });
  connect(_list, &QueueListView::removeSelectionRequested, this, &QueuePage::requestRemoveSelection);
  connect(_list, &QWidget::customContextMenuRequested, this, &QueuePage::_showContextMenu);
  connect(_toolbar, &QueueToolbar::filterChanged, this, &QueuePage::_applyFilter);
  // These actions work on the whole queue and ignore the filter, so hidden jobs are affected too.
  // Pause and resume pass all ids without looking at the status; retry and clear pick their ids by
  // status at the moment of the click.
  connect(_toolbar, &QueueToolbar::actionRequested, this, [this](QueueToolbar::Action action) {
    AppState& state = _scope.state();
    const JobList& jobs = _scope.fields().jobs;
    switch (action) {
      case QueueToolbar::Action::pauseAll:
        state.pauseJobs(state.jobIds());
        break;
      case QueueToolbar::Action::resumeAll:
        state.resumeJobs(state.jobIds());
        break;
      case QueueToolbar::Action::retryFailed:
        state.retryJobs(jobIdsMatching(jobs, JobFilter::failed));
        break;
      case QueueToolbar::Action::clearFinished:
        state.removeJobs(jobIdsMatching(jobs, JobFilter::finished));
        break;
    }
  });

  // The model's texts are renewed at once, while the page's fixed texts wait for the next render
  // to find the flag raised.
  connect(&_scope.state(), &AppState::preferencesChanged, this, [this] {
    _textsStale = true;
    _model->retranslate();
  });
  connect(&_scope, &AppScope::render, this, &QueuePage::_render);
  // The banner has its own connection so that it follows the holder without a full render. _render
  // calls the same method when the language may have changed.
  connect(&_scope.state(), &AppState::queueHolderChanged, this, &QueuePage::_renderHolder);
  _render();
}

// Tells three cases apart: no value hides the row, an empty string is a holder without a name and
// gets the general wording, and any other string replaces %1. A holder named "Studio" gives
// "Studio runs the upload queue…".
void QueuePage::_renderHolder() {
  const std::optional<QString>& holder = _scope.state().queueHolder();
  _holderRow->setVisible(holder.has_value());
  if (!holder) return;
  const QString text =
      holder->isEmpty()
          ? tr("Another Vantrell program runs the upload queue. What you do here is sent to it; this "
               "window runs the queue again once that program ends.")
          : tr("%1 runs the upload queue. What you do here is sent to it; this window runs the queue again "
               "once it ends.")
                .arg(*holder);
  _holderText->setText(text);
  // A frame has no text of its own, so the message is repeated as its name for screen readers.
  _holderBanner->setAccessibleName(text);
}

// The model is synced first because the empty check and _applyFilter both read its rows.
// Everything up to the flag check runs on each render; the texts after it do not.
void QueuePage::_render() {
  _model->sync(_scope.fields().jobs, L10n(), _scope.state().now());
  // Counts hidden rows as well. A filter that matches nothing therefore keeps the toolbar on
  // screen, where the filter can be changed back, instead of bringing up the empty state.
  const bool empty = _model->rowCount() == 0;
  _empty->setVisible(empty);
  _list->setVisible(!empty);
  _toolbar->setVisible(!empty);
  const JobList& jobs = _scope.fields().jobs;
  // Jobs that are queued, uploading or waiting count as pausable. With one waiting and one paused
  // job, both this flag and anyPaused are true.
  const bool anyPausable = std::any_of(jobs.cbegin(), jobs.cend(), [](const auto& job) {
    return job->status == JobStatusUi::queued || job->status == JobStatusUi::uploading ||
           job->status == JobStatusUi::waiting;
  });
  const bool anyPaused = std::any_of(jobs.cbegin(), jobs.cend(),
                                     [](const auto& job) { return job->status == JobStatusUi::paused; });
  _toolbar->show(countJobs(jobs), anyPausable, anyPaused);
  const auto queueLeft = _estimates->queueSecondsLeft();
  _toolbar->setTimeLeft(queueLeft ? timeLeftText(*queueLeft) : QString());
  // The sync may have brought new rows or new statuses, and either can change what the filter lets
  // through. Under the failed filter, a job that has left that status is hidden here.
  _applyFilter();
  // Reads and clears the flag in one step, so the texts below are set once per change and not on
  // every render.
  if (!std::exchange(_textsStale, false)) return;
  _renderHolder();
  _toolbar->retranslate();
  // The three texts of the empty state have to be set before the box height is computed below,
  // since a longer translation may wrap onto more lines.
  _emptyText->setText(tr("No jobs yet. Pick a session folder to start."));
  setButtonText(_emptyButton, tr("New job"));
  _emptyHint->setText(tr("Or drop a capture folder or a file from it into this window to create a job"));
  _list->setAccessibleName(tr("Jobs"));
  // Wrapped lines need the height of their width; the centring layout only asks for the hint.
  _emptyBox->setFixedHeight(_emptyBox->layout()->heightForWidth(kEmptyMaxWidth));
  _list->queueDelegate()->setRemoveText(tr("Remove"));
}

JobDetailPage* QueuePage::detailPage() const {
  return _detail.data();
}

// An unknown id leaves the page as it is. An open detail page is taken out before the new one goes
// in, so the stack holds the list page and at most one detail page. The old page is deleted later,
// which lets a call coming from one of its own handlers return first.
void QueuePage::openDetail(const QString& jobId) {
  const std::shared_ptr<const UploadJob> job = _scope.state().job(jobId);
  if (!job) return;
  if (_detail) {
    _stack->removeWidget(_detail);
    _detail->deleteLater();
  }
  _detail = new JobDetailPage(_scope, job, _stack);
  connect(_detail, &JobDetailPage::closeRequested, this, &QueuePage::closeDetail);
  _stack->addWidget(_detail);
  _stack->setCurrentWidget(_detail);
  // Arrows and page keys scroll the details; Tab reaches Back and the actions.
  if (auto* scroll = _detail->findChild<QWidget*>(u"detailScroll"_s)) scroll->setFocus();
}

// _detail is cleared before the stack changes, so a second call finds null and returns, and
// detailPage() already reports the list. The id is copied beforehand because it is needed to find
// the row again.
void QueuePage::closeDetail() {
  if (!_detail) return;
  const QString id = _detail->job()->id;
  JobDetailPage* detail = _detail;
  _detail = nullptr;
  // The list becomes current before the detail page is removed, so the stack does not have to
  // choose a successor itself.
  _stack->setCurrentWidget(_listPage);
  _stack->removeWidget(detail);
  detail->deleteLater();
  // Back where the user left the list.
  const int row = _model->rowOf(id);
  // A job that left the queue while its details were open has no row, and the list's current card
  // is then left alone.
  if (row >= 0) {
    const QModelIndex index = _model->index(row);
    _list->setCurrentIndex(index);
    _list->scrollTo(index);
  }
  // After the last job is gone the list is hidden, so focus goes to the New job button. If the
  // whole page is out of sight, neither is visible and focus is not moved.
  if (_list->isVisible()) {
    _list->setFocus();
  } else if (_emptyButton->isVisible()) {
    _emptyButton->setFocus();
  }
}

void QueuePage::requestRemove(const QString& jobId) {
  const auto job = _scope.state().job(jobId);
  if (!job) return;
  if (!isRemovable(job->status)) {
    _scope.showMessage(tr("Pause the upload before removing it"));
    return;
  }
  // jobId is captured by value because the callback can run after this call has returned, when the
  // caller's string may no longer exist.
  askRemoveJob(this, this, [this, jobId] { _scope.state().removeJob(jobId); });
}

void QueuePage::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::LanguageChange) {
    // Has to be raised before _render, which would otherwise return before reaching the fixed
    // texts.
    _textsStale = true;
    _model->retranslate();
    _render();
  }
}

// Walks the rows from top to bottom, so the order of the ids does not depend on the order of
// clicking: selecting C and then A gives A, C. Hidden rows are skipped, and without a selection
// model the result is empty.
QStringList QueuePage::selectedIds() const {
  QStringList ids;
  if (!_list->selectionModel()) return ids;
  for (int row = 0; row < _model->rowCount(); ++row) {
    if (_list->isRowHidden(row)) continue;
    if (_list->selectionModel()->isRowSelected(row, {})) ids.append(_model->row(row).id);
  }
  return ids;
}

// A single card takes the path of requestRemove, including its status check. Several are confirmed
// together, and the ids are captured beforehand, so changing the selection while the question is
// open does not change what is removed.
void QueuePage::requestRemoveSelection() {
  const QStringList ids = selectedIds();
  if (ids.isEmpty()) return;
  if (ids.size() == 1) {
    requestRemove(ids.front());
    return;
  }
  askRemoveJob(
      this, this, [this, ids] { _scope.state().removeJobs(ids); }, static_cast<int>(ids.size()));
}

void QueuePage::_applyFilter() {
  const JobFilter filter = _toolbar->filter();
  for (int row = 0; row < _model->rowCount(); ++row) {
    const bool hidden = !jobMatches(_model->row(row).status, filter);
    // Rows already in the right state are skipped, which spares the view needless work, since this
    // runs on every render.
    if (_list->isRowHidden(row) == hidden) continue;
    _list->setRowHidden(row, hidden);
    // A hidden card is no longer part of the selection the actions apply to.
    if (hidden && _list->selectionModel())
      _list->selectionModel()->select(_model->index(row), QItemSelectionModel::Deselect);
  }
}

void QueuePage::_showContextMenu(const QPoint& pos) {
  AppState& state = _scope.state();
  const JobList& jobs = _scope.fields().jobs;
  // A right click on a card that is not selected acts on that card alone.
  const QModelIndex at = _list->indexAt(pos);
  if (at.isValid() && _list->selectionModel() && !_list->selectionModel()->isSelected(at))
    _list->selectionModel()->select(at, QItemSelectionModel::ClearAndSelect);
  // Read after the selection was adjusted, so the clicked card is included. A click on empty space
  // leaves the selection as it was.
  const QStringList selected = selectedIds();

  auto* menu = new QMenu(this);
  menu->setObjectName(u"queueContextMenu"_s);
  menu->setAccessibleName(tr("Queue actions"));
  // popup() returns at once, so the menu has to outlive this method; with this attribute it
  // deletes itself on closing.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  if (!selected.isEmpty()) {
    const int n = static_cast<int>(selected.size());
    // The ids are captured when the menu opens, so the action applies to the number of jobs its
    // text names. n fills %n and selects the plural form.
    menu->addAction(tr("Pause %n selected", nullptr, n), this,
                    [&state, selected] { state.pauseJobs(selected); });
    menu->addAction(tr("Resume %n selected", nullptr, n), this,
                    [&state, selected] { state.resumeJobs(selected); });
    menu->addAction(tr("Retry %n selected", nullptr, n), this,
                    [&state, selected] { state.retryJobs(selected); });
    menu->addAction(tr("Remove %n selected…", nullptr, n), this, &QueuePage::requestRemoveSelection);
    menu->addSeparator();
  }
  // Unlike the selection entries, these two ask for the ids when clicked, so jobs added while the
  // menu was open are included.
  menu->addAction(tr("Pause all"), this, [&state] { state.pauseJobs(state.jobIds()); });
  menu->addAction(tr("Resume all"), this, [&state] { state.resumeJobs(state.jobIds()); });
  // Collected while building the menu, so the entry can be disabled when there is nothing to
  // retry. The finished jobs below work the same way.
  const QStringList failed = jobIdsMatching(jobs, JobFilter::failed);
  menu->addAction(tr("Retry failed"), this, [&state, failed] { state.retryJobs(failed); })
      ->setEnabled(!failed.isEmpty());
  const QStringList finished = jobIdsMatching(jobs, JobFilter::finished);
  menu->addAction(tr("Clear finished"), this, [&state, finished] { state.removeJobs(finished); })
      ->setEnabled(!finished.isEmpty());
  menu->popup(_list->viewport()->mapToGlobal(pos));
}

// Keeps the toolbar and the banner in line with the cards. With a margin of 24 and a visible
// scroll bar 10 wide, both rows get 24 on the left and 34 on the right, which leaves them the same
// width as the viewport's content.
void QueuePage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const int margin = Theme::pageMargin(event->size().width());
  _list->setMargin(margin);
  // The cards are centred in the list's viewport, beside its scroll bar.
  const int scrollBar = _list->verticalScrollBar()->isVisible() ? _list->verticalScrollBar()->width() : 0;
  _toolbarRow->setContentsMargins(margin, 0, margin + scrollBar, 0);
  _holderRow->layout()->setContentsMargins(margin, 0, margin + scrollBar, space::m);
  if (auto* layout = _listPage->layout()) layout->setContentsMargins(0, margin, 0, 0);
}

}  // namespace vantrell::gui
