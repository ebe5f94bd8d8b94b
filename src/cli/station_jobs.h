#pragma once

// Checking a session folder and queueing it with the window's own New job flow,
// and following the jobs this process queued.

#include "console.h"
#include "progress_meter.h"
#include "station.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace vantrell::cli {

// --label: a path of titles ("家务/厨房/切菜") or a label id.
struct LabelChoice {
  QStringList path;
  std::optional<qint64> id;
  QString text;  // as given
  static LabelChoice parse(const QString& text);
};

struct FolderOutcome {
  enum class Kind { queued, handedOver, alreadyUploaded, notReady, failed };
  Kind kind = Kind::failed;
  QString folder;  // core path
  QString reason;  // notReady, failed
  QStringList missing;
  QString jobId;  // queued, alreadyUploaded
};

// Checks `folder` as New job does (completeness, device found and bound, the
// label's levels) and queues it: on this process's queue when it owns the
// queue, else as a request to the owner. A folder already in the queue is
// resumed instead of queued again. Throws UsageError for a label that names
// nothing selectable.
QCoro::Task<FolderOutcome> queueFolder(StationContext& context, QString folder, std::optional<QString> serial,
                                       std::optional<QString> sessionId, LabelChoice label);

// Progress and outcome reports of followed jobs: a bar per job on a terminal,
// lines otherwise, or JSON events (one object per line on stdout).
class JobReporter {
 public:
  JobReporter(const Console& console, ProgressStyle style, bool json);
  ~JobReporter();

  void event(const Json& event) const;
  void outcome(const FolderOutcome& outcome);
  // Draws the progress of the followed jobs and reports each that ended.
  void follow(const AppState& state);
  void watch(const QString& jobId) { _followed.insert(jobId); }
  // Whether running the same command again resumes a paused job (upload) or
  // the command goes on and the job waits for someone to resume it (watch).
  void setRerunResumes(bool resumes) { _rerunResumes = resumes; }
  // Whether a followed job stands paused (by this process or by another).
  bool anyPaused(const AppState& state) const;
  const QSet<QString>& followedJobs() const { return _followed; }
  bool allSettled(const AppState& state) const;
  int failedJobs() const { return _failed; }
  int finishedJobs() const { return _finished; }
  void finish();

 private:
  void _clearBar();

  const Console& _console;
  ProgressStyle _style;
  bool _json;
  QSet<QString> _followed;
  QSet<QString> _reported;
  QHash<QString, int> _lastStep;
  QString _barLine;
  int _failed = 0;
  int _finished = 0;
  bool _rerunResumes = true;
};

// The job's name in reports: its session id, else its id.
QString jobName(const UploadJob& job);
bool isSettled(JobStatusUi status);

}  // namespace vantrell::cli
