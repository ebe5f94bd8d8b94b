#pragma once

#include <QListView>
#include <QPersistentModelIndex>
#include <QTimer>

namespace vantrell::gui {

class QueueDelegate;
class QueueModel;

// The queue's list: cards painted by QueueDelegate over a QueueModel. A click
// on a card or Enter opens it; a click on its cross or Delete asks to remove
// it. Runs the animation of "finalizing" bars only while such a row exists.
class QueueListView : public QListView {
  Q_OBJECT

 public:
  explicit QueueListView(QWidget* parent = nullptr);

  void setQueueModel(QueueModel* model);
  QueueDelegate* queueDelegate() const { return _delegate; }
  void setMargin(int margin);
  bool isPulsing() const { return _pulse.isActive(); }

 Q_SIGNALS:
  void openRequested(const QModelIndex& index);
  void removeRequested(const QModelIndex& index);
  // Delete with more than one card selected.
  void removeSelectionRequested();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                   const QList<int>& roles = QList<int>()) override;

 private:
  void _updatePulse();
  void _pulseTick();
  void _setHoveredRemove(const QModelIndex& index);

  QueueDelegate* _delegate = nullptr;
  QueueModel* _queue = nullptr;
  QPersistentModelIndex _pressed;
  QTimer _pulse;
};

}  // namespace vantrell::gui
