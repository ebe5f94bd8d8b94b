#pragma once

#include "model/l10n.h"
#include "model/models.h"
#include "state/app_state.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QSet>
#include <QString>

#include <functional>
#include <vector>

namespace vantrell::gui {

// A fraction as a whole percentage, halves away from zero.
int jobPercent(double fraction);
// Whether the queue offers removal of a job with this status (never while it transfers).
bool isRemovable(JobStatusUi status);
// The file's own percentage on the detail page: 100 when complete, else its sent share.
int filePercentOf(const LocalAsset& file);

// What one card of the queue shows, computed once per render.
struct QueueRow {
  QString id;
  JobStatusUi status = JobStatusUi::queued;
  QString title;
  QString stageLabel;
  QString sessionId;
  QString people;
  double bar = 0;  // 0..1
  bool indeterminate = false;
  QString caption;  // one line, or two separated by '\n'
  bool captionIsError = false;
  bool removable = false;

  bool operator==(const QueueRow&) const = default;

  // `now` on the state's clock: a waiting job shows the seconds left.
  static QueueRow of(const UploadJob& job, const L10n& t, const QDateTime& now);
  // The progress caption shown under the bar when the job has no error. Speeds
  // appear only while the job uploads.
  static QString progressCaption(const UploadJob& job, const L10n& t);
  static double barValue(const UploadJob& job);
};

// The active queue as a list model. It follows the state's job signals and
// sync() brings the rows up to date with what they reported since the last
// call: removed rows, inserted rows and the changed rows alone (each its own
// dataChanged, or one for the range when most rows changed), so views keep
// their selection and scroll position while uploads advance. A model that
// follows no state compares every row at each sync().
class QueueModel : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role {
    IdRole = Qt::UserRole + 1,
    StatusRole,
    StageLabelRole,
    SessionIdRole,
    PeopleRole,
    BarRole,
    IndeterminateRole,
    CaptionRole,
    CaptionIsErrorRole,
    RemovableRole,
  };

  explicit QueueModel(QObject* parent = nullptr);
  // From now on only the jobs the state reports are read again.
  void follow(const AppState& state);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  void sync(const JobList& jobs, const L10n& t, const QDateTime& now);
  // The language changed: the next sync() draws every row again.
  void retranslate() { _retranslate = true; }
  const QueueRow& row(int index) const { return _rows[static_cast<std::size_t>(index)]; }
  // -1 when no row has this id.
  int rowOf(const QString& id) const;
  bool anyIndeterminate() const;
  // The time left of a running job ("about 3 min left", or empty), added to
  // its caption at the next read of its row.
  void setTimeLeft(std::function<QString(const QString& jobId)> timeLeft) { _timeLeft = std::move(timeLeft); }

 private:
  QueueRow _rowOf(const UploadJob& job, const L10n& t, const QDateTime& now) const;
  void _resetTo(std::vector<QueueRow> rows);
  // Removes and inserts rows to match the jobs' order; false when the rows
  // that stay are in another order (the rows were then shown afresh).
  bool _restructure(const JobList& jobs, const L10n& t, const QDateTime& now);
  void _reportChanged(const std::vector<int>& rows);

  std::vector<QueueRow> _rows;
  bool _retranslate = false;  // every row is drawn again at the next sync()
  std::function<QString(const QString&)> _timeLeft;
  bool _following = false;
  // Reported by the state since the last sync().
  QSet<QString> _removed;
  bool _structureChanged = false;
  QSet<QString> _updated;
};

}  // namespace vantrell::gui
