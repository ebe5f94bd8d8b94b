#include "views/queue_model.h"

#include "state/phone.h"

#include <QSet>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace vantrell::gui {

int jobPercent(double fraction) {
  if (!std::isfinite(fraction)) return 0;
  return static_cast<int>(std::lround(fraction * 100));
}

bool isRemovable(JobStatusUi status) {
  return status != JobStatusUi::uploading;
}

int filePercentOf(const LocalAsset& file) {
  if (file.complete) return 100;
  if (file.sizeBytes <= 0) return 0;
  const double share = static_cast<double>(file.bytesSent) / static_cast<double>(file.sizeBytes);
  return jobPercent(std::clamp(share, 0.0, 1.0));
}

QString QueueRow::progressCaption(const UploadJob& job, const L10n& t) {
  const QString stage = job.stageLabel(t);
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
  if (job.missing.isEmpty()) return t.pick(u"齐套"_s, u"Complete"_s);
  return t.pick(u"缺项"_s, u"Missing"_s) + u": "_s + job.missing.join(u", "_s);
}

double QueueRow::barValue(const UploadJob& job) {
  if (job.status == JobStatusUi::queued) return 0;
  if (job.status == JobStatusUi::submitted) return 1;
  const double value = job.stageProgress();
  return std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0;
}

QueueRow QueueRow::of(const UploadJob& job, const L10n& t, const QDateTime& now) {
  QueueRow row;
  row.id = job.id;
  row.status = job.status;
  row.title = job.labelTitle.isEmpty() ? job.sessionId : job.labelTitle;
  row.stageLabel = job.stageLabel(t);
  row.sessionId = job.sessionId;
  row.people = t.pick(u"采集员"_s, u"Collector"_s) + u" "_s + maskPhoneLike(job.collectorName) + u"  ·  "_s +
               job.serial;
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

QVariant QueueModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) return {};
  const QueueRow& r = row(index.row());
  switch (role) {
    case Qt::DisplayRole:
      return r.title;
    case Qt::AccessibleTextRole: {
      QString caption = r.caption;
      caption.replace(u'\n', u"; "_s);
      return QStringList{r.title, r.stageLabel, r.sessionId, r.people, caption}.join(u", "_s);
    }
    case Qt::AccessibleDescriptionRole:
      if (r.removable)
        return _zh ? u"按 Enter 查看详情，按 Delete 移除"_s
                   : u"Enter opens the details, Delete removes the job"_s;
      return _zh ? u"按 Enter 查看详情"_s : u"Enter opens the details"_s;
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

void QueueModel::_resetTo(std::vector<QueueRow> rows) {
  beginResetModel();
  _rows = std::move(rows);
  endResetModel();
}

void QueueModel::sync(const JobList& jobs, const L10n& t, const QDateTime& now) {
  const bool languageChanged = t.zh != _zh;
  _zh = t.zh;
  std::vector<QueueRow> next;
  next.reserve(static_cast<std::size_t>(jobs.size()));
  QSet<QString> nextIds;
  nextIds.reserve(jobs.size());
  for (const auto& job : jobs) {
    if (!job) continue;
    next.push_back(QueueRow::of(*job, t, now));
    nextIds.insert(next.back().id);
  }
  // Ids are unique in a queue; should that ever not hold, start over rather
  // than guess which row is which.
  if (nextIds.size() != static_cast<qsizetype>(next.size())) {
    _resetTo(std::move(next));
    return;
  }

  // Rows whose job is gone, removed from the bottom up in contiguous runs.
  for (int i = static_cast<int>(_rows.size()) - 1; i >= 0;) {
    if (nextIds.contains(_rows[static_cast<std::size_t>(i)].id)) {
      --i;
      continue;
    }
    int first = i;
    while (first > 0 && !nextIds.contains(_rows[static_cast<std::size_t>(first - 1)].id)) --first;
    beginRemoveRows({}, first, i);
    _rows.erase(_rows.begin() + first, _rows.begin() + i + 1);
    endRemoveRows();
    i = first - 1;
  }

  // The remaining rows must keep their order in the new list; a reordered
  // queue (another account's, say) is shown afresh.
  {
    std::size_t j = 0;
    for (const QueueRow& shown : _rows) {
      while (j < next.size() && next[j].id != shown.id) ++j;
      if (j == next.size()) {
        _resetTo(std::move(next));
        return;
      }
      ++j;
    }
  }

  // New jobs, inserted where they stand, in contiguous runs.
  for (std::size_t i = 0; i < next.size();) {
    if (i < _rows.size() && _rows[i].id == next[i].id) {
      ++i;
      continue;
    }
    std::size_t end = i;
    const QString anchor = i < _rows.size() ? _rows[i].id : QString();
    while (end < next.size() && (anchor.isNull() || next[end].id != anchor)) ++end;
    beginInsertRows({}, static_cast<int>(i), static_cast<int>(end) - 1);
    _rows.insert(_rows.begin() + static_cast<std::ptrdiff_t>(i),
                 next.begin() + static_cast<std::ptrdiff_t>(i),
                 next.begin() + static_cast<std::ptrdiff_t>(end));
    endInsertRows();
    i = end;
  }

  // Changed rows, reported in contiguous runs.
  for (std::size_t i = 0; i < next.size();) {
    if (_rows[i] == next[i] && !languageChanged) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < next.size() && (!(_rows[end] == next[end]) || languageChanged)) {
      _rows[end] = std::move(next[end]);
      ++end;
    }
    Q_EMIT dataChanged(index(static_cast<int>(i)), index(static_cast<int>(end) - 1));
    i = end;
  }
}

}  // namespace vantrell::gui
