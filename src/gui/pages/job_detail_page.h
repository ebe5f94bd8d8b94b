#pragma once

#include "model/models.h"

#include <QList>
#include <QWidget>

#include <memory>

class QFrame;
class QGridLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace vantrell::gui {

class AppScope;
class StatusChip;

// One upload job in full: status, the file in transfer with its own progress,
// speeds, overall progress, the job's rows, every file with a mark and a
// percentage, and the actions its status allows. Shows the same job object
// for its whole life and re-reads it on every render, so a running upload
// advances on screen. Back (or Escape) and a completed removal ask the owner
// to close it.
class JobDetailPage : public QWidget {
  Q_OBJECT

 public:
  JobDetailPage(AppScope& scope, std::shared_ptr<const UploadJob> job, QWidget* parent = nullptr);

  const std::shared_ptr<const UploadJob>& job() const { return _job; }
  // Asks for confirmation; on "Remove" takes the job out of the queue and closes.
  void requestRemove();

 Q_SIGNALS:
  void closeRequested();

 protected:
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void _render();
  void _renderRows();
  void _renderFiles();
  void _updateTitle();
  void _close();

  AppScope& _scope;
  std::shared_ptr<const UploadJob> _job;
  bool _closing = false;
  bool _stale = false;  // the job or the language changed since the last render

  QPushButton* _back = nullptr;
  QLabel* _title = nullptr;
  QLabel* _errorLine = nullptr;
  QScrollArea* _scroll = nullptr;
  QWidget* _content = nullptr;
  StatusChip* _chip = nullptr;
  QLabel* _fileIndex = nullptr;
  QFrame* _submittedNotice = nullptr;
  QLabel* _submittedText = nullptr;
  QLabel* _waitingLine = nullptr;
  QLabel* _checkingLine = nullptr;
  QLabel* _currentFileCaption = nullptr;
  QLabel* _currentFileName = nullptr;
  QProgressBar* _fileBar = nullptr;
  QLabel* _filePercent = nullptr;
  QLabel* _speedLine = nullptr;
  QLabel* _progressText = nullptr;
  QProgressBar* _overallBar = nullptr;

  struct InfoRow {
    QLabel* label = nullptr;
    QLabel* value = nullptr;
  };
  QGridLayout* _rowsGrid = nullptr;
  InfoRow _labelRow, _collectorRow, _serialRow, _operatorRow, _folderRow, _missingRow, _statusRow;

  QFrame* _filesCard = nullptr;
  QLabel* _filesHeading = nullptr;
  QVBoxLayout* _fileLines = nullptr;
  QList<QLabel*> _fileLabels;

  QPushButton* _pause = nullptr;
  QPushButton* _resume = nullptr;
  QPushButton* _retry = nullptr;
  QPushButton* _remove = nullptr;
};

}  // namespace vantrell::gui
