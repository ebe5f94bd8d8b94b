#pragma once

#include <QPointer>
#include <QWidget>

class QFrame;
class QLabel;
class QPoint;
class QPushButton;
class QStackedWidget;

class QHBoxLayout;

namespace vantrell {
class TransferEstimates;
}

namespace vantrell::gui {

class AppScope;
class JobDetailPage;
class QueueListView;
class QueueModel;
class QueueToolbar;

// The Jobs tab: every job of the active queue as a card (newest first), or an
// empty state that leads to New job. A card opens the job's detail page in
// place of the list; Back returns to the list where it was.
class QueuePage : public QWidget {
  Q_OBJECT

 public:
  explicit QueuePage(AppScope& scope, QWidget* parent = nullptr);

  QueueModel* model() const { return _model; }
  QueueListView* listView() const { return _list; }
  // The open detail page, or null while the list shows.
  JobDetailPage* detailPage() const;

  void openDetail(const QString& jobId);
  void closeDetail();
  // Asks for confirmation, then removes the job (only jobs that are not transferring).
  void requestRemove(const QString& jobId);
  // Ids of the selected cards, in the queue's order.
  QStringList selectedIds() const;
  // One confirmation, then every selected job leaves the queue (running ones
  // are stopped first).
  void requestRemoveSelection();
  QueueToolbar* toolbar() const { return _toolbar; }
  // Shown while another program runs the queue ("queueHolderBanner").
  QFrame* holderBanner() const { return _holderBanner; }

 Q_SIGNALS:
  // The empty state's new job action.
  void newJobRequested();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void _render();
  void _applyFilter();
  void _showContextMenu(const QPoint& pos);
  void _renderHolder();

  AppScope& _scope;
  QueueModel* _model = nullptr;
  QStackedWidget* _stack = nullptr;
  QWidget* _listPage = nullptr;
  QWidget* _empty = nullptr;
  QLabel* _emptyText = nullptr;
  QPushButton* _emptyButton = nullptr;
  QLabel* _emptyHint = nullptr;
  QWidget* _emptyBox = nullptr;
  QueueListView* _list = nullptr;
  QWidget* _holderRow = nullptr;
  QFrame* _holderBanner = nullptr;
  QLabel* _holderText = nullptr;
  QHBoxLayout* _toolbarRow = nullptr;
  QueueToolbar* _toolbar = nullptr;
  TransferEstimates* _estimates = nullptr;
  QPointer<JobDetailPage> _detail;
  bool _textsStale = true;  // the language changed since the texts were set
};

}  // namespace vantrell::gui
