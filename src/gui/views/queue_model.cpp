/*
 * Turns upload jobs into ready-made card rows and keeps those rows in step with the job list
 * through narrow model signals. The state's signals only leave notes (two id sets and a flag);
 * sync() takes the notes, lets _restructure() remove and insert rows until they stand in the jobs'
 * order, then rebuilds the reported rows and passes the positions that changed to
 * _reportChanged(). Views read the stored rows through data(), so a job's progress reaches them
 * only after the next sync(). Without follow() there are no notes, and each sync() compares all
 * rows.
 */
#include "views/queue_model.h"

#include "state/phone.h"

#include <QSet>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

using namespace Qt::StringLiterals;

namespace vantrell::gui {

// Nothing is clamped here: 1.2 gives 120, so a caller that needs a bound clamps first, as
// filePercentOf() does. NaN and infinity become 0 because lround() has no defined result for them.
int jobPercent(double fraction) {
  if (!std::isfinite(fraction)) return 0;
  return static_cast<int>(std::lround(fraction * 100));
}

bool isRemovable(JobStatusUi status) {
  return status != JobStatusUi::uploading;
}

int filePercentOf(const LocalAsset& file) {
  if (file.complete) return 100;
  // Leaves before the division: an empty file, or one without a size, stays at 0 until it is
  // marked complete.
  if (file.sizeBytes <= 0) return 0;
  // Both sides are cast so the division keeps its fraction: 3 of 8 bytes is 0.375, shown as 38.
  // The clamp holds the result at 100 when more bytes were counted than the file has.
  const double share = static_cast<double>(file.bytesSent) / static_cast<double>(file.sizeBytes);
  return jobPercent(std::clamp(share, 0.0, 1.0));
}

// The first case that fits wins: the check of files, then the phases that show their label alone,
// then the file figures, and for a job without files what is missing.
QString QueueRow::progressCaption(const UploadJob& job, const L10n& t) {
  const QString stage = job.stageLabel();
  if (job.status == JobStatusUi::uploading && job.phase == u"checking"_s)
    return stage + u" "_s + QString::number(jobPercent(job.stageProgress())) + u"% · "_s + job.checkingFile;
  if (job.phase == u"verifying"_s || job.phase == u"done"_s) return stage;
  if (!job.files.isEmpty()) {
    QString caption = t.totalPercent(jobPercent(job.progress)) + u" · "_s +
                      t.fileIndex(job.currentFileNumber(), job.fileCount());
    const LocalAsset* current = job.currentFile();
    if (current && !current->filename.isEmpty()) caption += u" · "_s + current->filename;
    // Only while data moves: the figures of a run that ended say nothing now.
    if (job.status == JobStatusUi::uploading)
      caption += u"\n"_s + t.speedLine(job.currentSpeed, job.averageSpeed);
    return caption;
  }
  if (job.missing.isEmpty()) return QueueModel::tr("Complete");
  return QueueModel::tr("Missing: %1").arg(job.missing.join(u", "_s));
}

// Queued and submitted jobs have fixed ends, whatever their stage reports.
double QueueRow::barValue(const UploadJob& job) {
  if (job.status == JobStatusUi::queued) return 0;
  if (job.status == JobStatusUi::submitted) return 1;
  const double value = job.stageProgress();
  // The finite test comes first because std::clamp() lets NaN through: both of its comparisons are
  // false for it.
  return std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0;
}

// The caption has an order of precedence: waiting, then an error, then progress. A waiting job
// that also holds an error therefore shows its countdown and leaves captionIsError false.
QueueRow QueueRow::of(const UploadJob& job, const L10n& t, const QDateTime& now) {
  QueueRow row;
  row.id = job.id;
  row.status = job.status;
  row.title = job.labelTitle.isEmpty() ? job.sessionId : job.labelTitle;
  row.stageLabel = job.stageLabel();
  row.sessionId = job.sessionId;
  row.people = QueueModel::tr("Collector %1  ·  %2").arg(maskPhoneLike(job.collectorName), job.serial);
  row.indeterminate = job.status != JobStatusUi::queued && job.status != JobStatusUi::submitted &&
                      job.status != JobStatusUi::waiting && job.phase == u"verifying"_s;
  row.bar = barValue(job);
  if (job.status == JobStatusUi::waiting) {
    // Not an error: the job goes on by itself. The reason is on the detail page.
    row.caption = t.waitingForService(job.secondsUntilRetry(now));
    if (!job.files.isEmpty())
      row.caption += u"\n"_s + t.totalPercent(jobPercent(job.progress)) + u" · "_s +
                     t.fileIndex(job.currentFileNumber(), job.fileCount());
  } else if (job.error && !job.error->isEmpty()) {
    // An error that is present but empty does not get here; such a job shows its progress instead
    // of a blank line.
    row.caption = *job.error;
    row.captionIsError = true;
  } else {
    row.caption = progressCaption(job, t);
  }
  row.removable = isRemovable(job.status);
  return row;
}

QueueModel::QueueModel(QObject* parent) : QAbstractListModel(parent) {}

int QueueModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(_rows.size());
}

// The bounds are tested here because row() indexes the vector unchecked; a stale index gets an
// empty QVariant.
QVariant QueueModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) return {};
  const QueueRow& r = row(index.row());
  switch (role) {
    case Qt::DisplayRole:
      return r.title;
    case Qt::AccessibleTextRole: {
      // Works on a copy, since replace() edits in place and CaptionRole must still return the line
      // break.
      QString caption = r.caption;
      caption.replace(u'\n', u"; "_s);
      return QStringList{r.title, r.stageLabel, r.sessionId, r.people, caption}.join(u", "_s);
    }
    case Qt::AccessibleDescriptionRole:
      if (r.removable) return tr("Enter opens the details, Delete removes the job");
      return tr("Enter opens the details");
    case IdRole:
      return r.id;
    case StatusRole:
      return static_cast<int>(r.status);
    case StageLabelRole:
      return r.stageLabel;
    case SessionIdRole:
      return r.sessionId;
    case PeopleRole:
      return r.people;
    case BarRole:
      return r.bar;
    case IndeterminateRole:
      return r.indeterminate;
    case CaptionRole:
      return r.caption;
    case CaptionIsErrorRole:
      return r.captionIsError;
    case RemovableRole:
      return r.removable;
    default:
      return {};
  }
}

QHash<int, QByteArray> QueueModel::roleNames() const {
  // Starts from the base names so that the standard roles keep theirs.
  QHash<int, QByteArray> names = QAbstractListModel::roleNames();
  names.insert(IdRole, "id");
  names.insert(StatusRole, "status");
  names.insert(StageLabelRole, "stageLabel");
  names.insert(SessionIdRole, "sessionId");
  names.insert(PeopleRole, "people");
  names.insert(BarRole, "bar");
  names.insert(IndeterminateRole, "indeterminate");
  names.insert(CaptionRole, "caption");
  names.insert(CaptionIsErrorRole, "captionIsError");
  names.insert(RemovableRole, "removable");
  return names;
}

int QueueModel::rowOf(const QString& id) const {
  for (std::size_t i = 0; i < _rows.size(); ++i)
    if (_rows[i].id == id) return static_cast<int>(i);
  return -1;
}

bool QueueModel::anyIndeterminate() const {
  return std::any_of(_rows.cbegin(), _rows.cend(), [](const QueueRow& r) { return r.indeterminate; });
}

// A reset makes views drop their selection and persistent indexes, so it is kept for the cases
// where rows cannot be matched one by one.
void QueueModel::_resetTo(std::vector<QueueRow> rows) {
  beginResetModel();
  _rows = std::move(rows);
  endResetModel();
}

namespace {

// True when both lists have the same length and the same id at each position. The length is
// compared first, which keeps the indexing below in range.
bool aligned(const std::vector<QueueRow>& rows, const JobList& jobs) {
  if (rows.size() != static_cast<std::size_t>(jobs.size())) return false;
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (rows[i].id != jobs[static_cast<qsizetype>(i)]->id) return false;
  return true;
}

}  // namespace

// The handlers only take notes and never touch the rows, so several signals between two syncs
// merge into one update.
void QueueModel::follow(const AppState& state) {
  _following = true;
  // The rows shown so far were not reported: the next sync() sets them straight.
  _structureChanged = true;
  connect(&state, &AppState::jobsRemoved, this, [this](const QStringList& ids) {
    for (const QString& id : ids) _removed.insert(id);
    _structureChanged = true;
  });
  connect(&state, &AppState::jobsInserted, this, [this] { _structureChanged = true; });
  connect(&state, &AppState::jobsUpdated, this, [this](const QStringList& ids) {
    for (const QString& id : ids) _updated.insert(id);
  });
}

void QueueModel::sync(const JobList& jobs, const L10n& t, const QDateTime& now) {
  const bool languageChanged = std::exchange(_retranslate, false);
  bool everyRow = !_following || languageChanged;
  bool restructure = !_following || _structureChanged;
  // _removed is not taken here but in _restructure(). That is enough, because a reported removal
  // also sets _structureChanged, which forces the call.
  const QSet<QString> updated = std::exchange(_updated, {});
  _structureChanged = false;
  if (!restructure && !aligned(_rows, jobs)) {
    // Jobs moved without a report (a list set aside the state's methods):
    // nothing shown can be trusted.
    restructure = true;
    everyRow = true;
  }
  // False means the model was reset with freshly built rows; views already reread everything, so
  // no dataChanged is due.
  if (restructure && !_restructure(jobs, t, now)) return;

  // Rows are in the jobs' order now; read again only those that changed.
  std::vector<int> changed;
  // One index serves both lists: either aligned() confirmed the match or _restructure() has just
  // made it.
  for (qsizetype i = 0; i < jobs.size(); ++i) {
    const auto row = static_cast<std::size_t>(i);
    if (!everyRow && !updated.contains(_rows[row].id)) continue;
    QueueRow next = _rowOf(*jobs[i], t, now);
    // An unchanged row is normally left out of the report. After a language change it is reported
    // all the same, because data() translates the accessible description at the time of reading
    // and the row does not hold it.
    if (next == _rows[row] && !languageChanged) continue;
    _rows[row] = std::move(next);
    changed.push_back(static_cast<int>(i));
  }
  _reportChanged(changed);
}

bool QueueModel::_restructure(const JobList& jobs, const L10n& t, const QDateTime& now) {
  // Rows of jobs that left: gone from the list, or reported removed (another
  // job of the same id took their place).
  const QSet<QString> removed = std::exchange(_removed, {});
  QSet<QString> nextIds;
  nextIds.reserve(jobs.size());
  for (const auto& job : jobs) nextIds.insert(job->id);
  // Ids are unique in a queue; should that ever not hold, start over rather
  // than guess which row is which.
  if (nextIds.size() != jobs.size()) {
    std::vector<QueueRow> rows;
    for (const auto& job : jobs) rows.push_back(_rowOf(*job, t, now));
    _resetTo(std::move(rows));
    return false;
  }
  const auto leaves = [&](int i) {
    const QString& id = _rows[static_cast<std::size_t>(i)].id;
    return !nextIds.contains(id) || removed.contains(id);
  };

  // Removed from the bottom up in contiguous runs.
  for (int i = static_cast<int>(_rows.size()) - 1; i >= 0;) {
    if (!leaves(i)) {
      --i;
      continue;
    }
    // With rows A B C D and B, C leaving, i is 2 and first becomes 1: rows 1 to 2 go in one step
    // and the scan resumes at 0. Going upwards keeps the positions still to be visited valid.
    int first = i;
    while (first > 0 && leaves(first - 1)) --first;
    // beginRemoveRows() must come before the erase and takes an inclusive last row, while erase()
    // takes an end one past it, hence the + 1.
    beginRemoveRows({}, first, i);
    _rows.erase(_rows.begin() + first, _rows.begin() + i + 1);
    endRemoveRows();
    i = first - 1;
  }

  // The remaining rows must keep their order in the new list; a reordered
  // queue is shown afresh.
  {
    // j only moves forward, so each shown row must be found after the previous one. Shown B A
    // against jobs A B C: B is found at 1, the search for A starts at 2 and runs out, and the
    // model is reset.
    qsizetype j = 0;
    for (const QueueRow& shown : _rows) {
      while (j < jobs.size() && jobs[j]->id != shown.id) ++j;
      if (j == jobs.size()) {
        std::vector<QueueRow> rows;
        for (const auto& job : jobs) rows.push_back(_rowOf(*job, t, now));
        _resetTo(std::move(rows));
        return false;
      }
      ++j;
    }
  }

  // New jobs, inserted where they stand, in contiguous runs.
  for (std::size_t i = 0; i < static_cast<std::size_t>(jobs.size());) {
    const auto at = [&](std::size_t k) { return jobs[static_cast<qsizetype>(k)]; };
    if (i < _rows.size() && _rows[i].id == at(i)->id) {
      ++i;
      continue;
    }
    std::size_t end = i;
    // The anchor is the next shown row, and the new run ends where it appears. Rows A D against
    // jobs A B C D E: at i = 1 the anchor is D, so B and C go in at 1 to 2; at i = 4 no row is
    // left, the anchor is null and the run takes E to the end.
    const QString anchor = i < _rows.size() ? _rows[i].id : QString();
    while (end < static_cast<std::size_t>(jobs.size()) && (anchor.isNull() || at(end)->id != anchor)) ++end;
    std::vector<QueueRow> added;
    added.reserve(end - i);
    for (std::size_t k = i; k < end; ++k) added.push_back(_rowOf(*at(k), t, now));
    beginInsertRows({}, static_cast<int>(i), static_cast<int>(end) - 1);
    _rows.insert(_rows.begin() + static_cast<std::ptrdiff_t>(i), std::make_move_iterator(added.begin()),
                 std::make_move_iterator(added.end()));
    endInsertRows();
    i = end;
  }
  return true;
}

// Expects ascending positions without duplicates, as the loop in sync() collects them; the ranges
// are built from neighbours.
void QueueModel::_reportChanged(const std::vector<int>& rows) {
  if (rows.empty()) return;
  // Most rows changed (a new language, every job ticking): one range.
  if (rows.size() * 2 > _rows.size()) {
    // The range may cover unchanged rows in between: 4 changed of 7 (8 > 7) is one signal from the
    // first to the last of them.
    Q_EMIT dataChanged(index(rows.front()), index(rows.back()));
    return;
  }
  // Below that share each contiguous run gets its own signal: 2, 3 and 7 of 10 rows give 2 to 3
  // and 7 to 7.
  for (std::size_t i = 0; i < rows.size();) {
    std::size_t end = i + 1;
    while (end < rows.size() && rows[end] == rows[end - 1] + 1) ++end;
    Q_EMIT dataChanged(index(rows[i]), index(rows[end - 1]));
    i = end;
  }
}

QueueRow QueueModel::_rowOf(const UploadJob& job, const L10n& t, const QDateTime& now) const {
  QueueRow row = QueueRow::of(job, t, now);
  // The time left joins the speed line of a running job once it is stable.
  if (job.status == JobStatusUi::uploading && _timeLeft && !row.captionIsError) {
    // The text becomes part of the row, so a new estimate takes part in the comparison in sync(),
    // but for a followed state only when the job is read again.
    const QString left = _timeLeft(job.id);
    if (!left.isEmpty()) row.caption += u" · "_s + left;
  }
  return row;
}

}  // namespace vantrell::gui
