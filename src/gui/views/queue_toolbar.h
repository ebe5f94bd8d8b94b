#pragma once

#include "state/job_filter.h"

#include <QWidget>

class QButtonGroup;
class QLabel;
class QPushButton;

namespace vantrell::gui {

// Above the queue: actions on the whole queue (pause all, resume all, retry
// failed, clear finished), the time left of the whole queue and the filter
// (All / Active / Failed / Finished, each with its count).
class QueueToolbar : public QWidget {
  Q_OBJECT

 public:
  enum class Action { pauseAll, resumeAll, retryFailed, clearFinished };

  explicit QueueToolbar(QWidget* parent = nullptr);

  // Counts per filter and which actions have anything to act on.
  void show(const JobFilterCounts& counts, bool anyPausable, bool anyPaused);
  // "about 3 min left", or empty while there is no stable estimate.
  void setTimeLeft(const QString& text);
  JobFilter filter() const { return _filter; }
  void setFilter(JobFilter filter);
  // Sets every text again (the language changed).
  void retranslate();

 Q_SIGNALS:
  void actionRequested(vantrell::gui::QueueToolbar::Action action);
  void filterChanged(vantrell::JobFilter filter);

 private:
  QPushButton* _pauseAll = nullptr;
  QPushButton* _resumeAll = nullptr;
  QPushButton* _retryFailed = nullptr;
  QPushButton* _clearFinished = nullptr;
  QLabel* _timeLeft = nullptr;
  QButtonGroup* _filters = nullptr;
  QPushButton* _filterButtons[4] = {};
  JobFilterCounts _counts{};
  JobFilter _filter = JobFilter::all;
};

}  // namespace vantrell::gui
