/*
 * Builds the row of filter buttons, time label and action buttons, and reports what the user asks
 * for by signals without acting on jobs itself. A filter's position links its button, its count
 * and its entry in kFilters. show() stores the counts and sets which actions are enabled, and
 * retranslate() writes the texts from the stored counts, so a language change needs no new data.
 */
#include "views/queue_toolbar.h"

#include "theme/theme.h"
#include "widgets/controls.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace vantrell::gui {

namespace {

// The position here is the button's id. setFilter() and show() use the enumerator's value as that
// same position, so this order and the values of JobFilter must agree.
constexpr JobFilter kFilters[] = {JobFilter::all, JobFilter::active, JobFilter::failed, JobFilter::finished};

}  // namespace

QueueToolbar::QueueToolbar(QWidget* parent) : QWidget(parent) {
  setObjectName(u"queueToolbar"_s);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(space::s);

  _filters = new QButtonGroup(this);
  _filters->setExclusive(true);
  const QString names[] = {u"queueFilterAll"_s, u"queueFilterActive"_s, u"queueFilterFailed"_s,
                           u"queueFilterFinished"_s};
  for (int i = 0; i < 4; ++i) {
    auto* button = makeButton(names[i], u"text"_s, this);
    button->setCheckable(true);
    _filters->addButton(button, i);
    _filterButtons[i] = button;
    row->addWidget(button);
  }
  // Matches the initial value of _filter, so button and member agree from the start.
  _filterButtons[0]->setChecked(true);
  row->addStretch(1);
  _timeLeft = makeLabel(u"caption"_s, this, u"queueTimeLeft"_s);
  row->addWidget(_timeLeft);

  _pauseAll = makeButton(u"queuePauseAllButton"_s, u"secondary"_s, this);
  _resumeAll = makeButton(u"queueResumeAllButton"_s, u"secondary"_s, this);
  _retryFailed = makeButton(u"queueRetryFailedButton"_s, u"secondary"_s, this);
  _clearFinished = makeButton(u"queueClearFinishedButton"_s, u"text"_s, this);
  for (auto* button : {_pauseAll, _resumeAll, _retryFailed, _clearFinished}) row->addWidget(button);

  connect(_pauseAll, &QPushButton::clicked, this, [this] { Q_EMIT actionRequested(Action::pauseAll); });
  connect(_resumeAll, &QPushButton::clicked, this, [this] { Q_EMIT actionRequested(Action::resumeAll); });
  connect(_retryFailed, &QPushButton::clicked, this, [this] { Q_EMIT actionRequested(Action::retryFailed); });
  connect(_clearFinished, &QPushButton::clicked, this,
          [this] { Q_EMIT actionRequested(Action::clearFinished); });
  // idClicked comes from clicks and not from setChecked(), so setFilter() does not run this as
  // well. A click on the filter already in force is dropped.
  connect(_filters, &QButtonGroup::idClicked, this, [this](int id) {
    if (id < 0 || id >= 4 || kFilters[id] == _filter) return;
    _filter = kFilters[id];
    Q_EMIT filterChanged(_filter);
  });
  retranslate();
}

// The button is checked even when the filter stays the same; the signal goes out only on a real
// change.
void QueueToolbar::setFilter(JobFilter filter) {
  const int id = static_cast<int>(filter);
  _filterButtons[id]->setChecked(true);
  if (_filter == filter) return;
  _filter = filter;
  Q_EMIT filterChanged(_filter);
}

// This name hides QWidget::show(): to make the toolbar visible through its own type, use
// setVisible(true).
void QueueToolbar::show(const JobFilterCounts& counts, bool anyPausable, bool anyPaused) {
  // Compared before the counts are overwritten; the texts are set again only when a number
  // differs.
  const bool changed = counts != _counts;
  _counts = counts;
  _pauseAll->setEnabled(anyPausable);
  _resumeAll->setEnabled(anyPaused);
  _retryFailed->setEnabled(counts[static_cast<int>(JobFilter::failed)] > 0);
  _clearFinished->setEnabled(counts[static_cast<int>(JobFilter::finished)] > 0);
  if (changed) retranslate();
}

// An empty text hides the label as well; the stretch before it keeps the action buttons at the
// right edge.
void QueueToolbar::setTimeLeft(const QString& text) {
  _timeLeft->setText(text);
  _timeLeft->setVisible(!text.isEmpty());
  _timeLeft->setAccessibleName(text);
}

// The labels stand in the order of kFilters, and each takes the count of the same position: 12
// jobs in the first give "All (12)".
void QueueToolbar::retranslate() {
  const QString labels[] = {tr("All (%1)"), tr("Active (%1)"), tr("Failed (%1)"), tr("Finished (%1)")};
  for (int i = 0; i < 4; ++i)
    setButtonText(_filterButtons[i], labels[i].arg(_counts[static_cast<std::size_t>(i)]));
  setButtonText(_pauseAll, tr("Pause all"));
  setButtonText(_resumeAll, tr("Resume all"));
  setButtonText(_retryFailed, tr("Retry failed"));
  setButtonText(_clearFinished, tr("Clear finished"));
  setAccessibleName(tr("Queue actions"));
}

}  // namespace vantrell::gui
