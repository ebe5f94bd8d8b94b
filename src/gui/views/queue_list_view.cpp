/*
 * Shows the queue as a list of cards and turns mouse and key input into open and remove requests,
 * which it only signals and does not carry out. Hit tests use the delegate's rectangles, so they
 * follow what is painted. A timer repaints the cards with a moving bar and runs only while the
 * list is visible and the model reports such a job. Changes that can alter a card's height, such
 * as width, margin or caption, schedule a new layout.
 */
#include "views/queue_list_view.h"

#include "views/queue_delegate.h"
#include "views/queue_model.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QScrollBar>

namespace vantrell::gui {

namespace {

// About 30 frames a second for the few bars that move.
constexpr int kPulseIntervalMs = 33;

}  // namespace

QueueListView::QueueListView(QWidget* parent) : QListView(parent) {
  _delegate = new QueueDelegate(this);
  setItemDelegate(_delegate);
  // Shift and Ctrl extend the selection, Ctrl+A selects every shown card.
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Heights differ with the caption's line count, so Qt must not reuse the first row's size for
  // all.
  setUniformItemSizes(false);
  setFrameShape(QFrame::NoFrame);
  // Brings move events with no button held, which the cross's hover highlight needs.
  setMouseTracking(true);
  // Tab then leaves the list instead of stepping through the cards.
  setTabKeyNavigation(false);
  viewport()->setAttribute(Qt::WA_Hover);
  viewport()->setCursor(Qt::PointingHandCursor);
  verticalScrollBar()->setSingleStep(24);
  _pulse.setInterval(kPulseIntervalMs);
  connect(&_pulse, &QTimer::timeout, this, &QueueListView::_pulseTick);
}

void QueueListView::setQueueModel(QueueModel* model) {
  _queue = model;
  setModel(model);
  for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
    connect(model, signal, this, &QueueListView::_updatePulse);
  // Changed rows need no connection here: they arrive through the dataChanged() override.
  connect(model, &QAbstractItemModel::modelReset, this, &QueueListView::_updatePulse);
  _updatePulse();
}

void QueueListView::setMargin(int margin) {
  if (_delegate->margin() == margin) return;
  _delegate->setMargin(margin);
  // The margin changes the card's width, and with it how errors wrap and how high their cards are.
  scheduleDelayedItemsLayout();
}

void QueueListView::mousePressEvent(QMouseEvent* event) {
  _pressed = indexAt(event->position().toPoint());
  QListView::mousePressEvent(event);
}

void QueueListView::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  const QModelIndex index = indexAt(pos);
  // A click that extends the selection only selects.
  const bool extending = event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier);
  // A press on one card released on another is no click, nor is one with Ctrl or Shift held.
  const bool click = event->button() == Qt::LeftButton && index.isValid() && index == _pressed && !extending;
  _pressed = QModelIndex();
  QListView::mouseReleaseEvent(event);
  if (!click) return;
  const QRect item = visualRect(index);
  // The cross is tested first because it lies within the card. A click in the gap or the page
  // margin hits neither and signals nothing.
  if (index.data(QueueModel::RemovableRole).toBool() && _delegate->removeButtonRect(item).contains(pos)) {
    Q_EMIT removeRequested(index);
  } else if (_delegate->cardRect(item).contains(pos)) {
    Q_EMIT openRequested(index);
  }
}

void QueueListView::mouseMoveEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  const QModelIndex index = indexAt(pos);
  const bool overCross = index.isValid() && index.data(QueueModel::RemovableRole).toBool() &&
                         _delegate->removeButtonRect(visualRect(index)).contains(pos);
  _setHoveredRemove(overCross ? index : QModelIndex());
  QListView::mouseMoveEvent(event);
}

void QueueListView::leaveEvent(QEvent* event) {
  _setHoveredRemove(QModelIndex());
  QListView::leaveEvent(event);
}

void QueueListView::_setHoveredRemove(const QModelIndex& index) {
  const QModelIndex before = _delegate->hoveredRemove();
  // Runs on each mouse move, so an unchanged target must not cause a repaint. Otherwise only the
  // card that lost the highlight and the one that gained it are redrawn.
  if (before == index) return;
  _delegate->setHoveredRemove(index);
  if (before.isValid()) viewport()->update(visualRect(before));
  if (index.isValid()) viewport()->update(visualRect(index));
}

void QueueListView::keyPressEvent(QKeyEvent* event) {
  const QModelIndex current = currentIndex();
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (current.isValid()) {
        Q_EMIT openRequested(current);
        event->accept();
        return;
      }
      break;
    case Qt::Key_Delete:
      // Two or more selected cards make one bulk request; with fewer, the current card is the
      // target, even if it is not selected.
      if (selectionModel() && selectionModel()->selectedRows().size() > 1) {
        Q_EMIT removeSelectionRequested();
        event->accept();
        return;
      }
      if (current.isValid()) {
        Q_EMIT removeRequested(current);
        event->accept();
        return;
      }
      break;
    default:
      break;
  }
  QListView::keyPressEvent(event);
}

void QueueListView::resizeEvent(QResizeEvent* event) {
  QListView::resizeEvent(event);
  // Error captions wrap, so a card's height follows the width.
  if (event->size().width() != event->oldSize().width()) scheduleDelayedItemsLayout();
}

void QueueListView::showEvent(QShowEvent* event) {
  QListView::showEvent(event);
  _updatePulse();
}

void QueueListView::hideEvent(QHideEvent* event) {
  QListView::hideEvent(event);
  _updatePulse();
}

void QueueListView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                const QList<int>& roles) {
  QListView::dataChanged(topLeft, bottomRight, roles);
  // A caption that gained or lost a line changes the card's height; only then
  // is the list laid out again.
  QStyleOptionViewItem option;
  // Fills in this view as the option's widget, from which the delegate takes the viewport width
  // for wrapping.
  initViewItemOption(&option);
  for (int row = topLeft.row(); row <= bottomRight.row(); ++row) {
    const QModelIndex index = model()->index(row, 0);
    const QRect shown = rectForIndex(index);
    // Compares the height wanted now with the one laid out. One differing row is enough, since the
    // whole list is laid out again.
    if (shown.isValid() && _delegate->sizeHint(option, index).height() != shown.height()) {
      scheduleDelayedItemsLayout();
      break;
    }
  }
  _updatePulse();
}

void QueueListView::_updatePulse() {
  const bool wanted = _queue && isVisible() && _queue->anyIndeterminate();
  // A running timer is left alone: start() would begin its interval anew, and updates arriving
  // faster than 33 ms would keep it from ever firing.
  if (wanted && !_pulse.isActive()) {
    _pulse.start();
  } else if (!wanted && _pulse.isActive()) {
    _pulse.stop();
  }
}

// Only asks for repaints; the delegate works out the bar's position from its clock, so a late tick
// makes the movement coarser but not slower. Cards scrolled out of view are skipped.
void QueueListView::_pulseTick() {
  if (!_queue) return;
  const QRect visible = viewport()->rect();
  for (int row = 0; row < _queue->rowCount(); ++row) {
    if (!_queue->row(row).indeterminate) continue;
    const QRect rect = visualRect(_queue->index(row));
    if (rect.intersects(visible)) viewport()->update(rect);
  }
}

}  // namespace vantrell::gui
