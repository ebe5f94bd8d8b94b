#pragma once

#include "model/l10n.h"
#include "model/models.h"
#include "state/app_state.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QString>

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

// The active queue as a list model. sync() compares the new rows with the
// shown ones and reports only what changed (removed rows, inserted rows,
// changed rows), so views keep their selection and scroll position while
// uploads advance.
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

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  void sync(const JobList& jobs, const L10n& t, const QDateTime& now);
  const QueueRow& row(int index) const { return _rows[static_cast<std::size_t>(index)]; }
  // -1 when no row has this id.
  int rowOf(const QString& id) const;
  bool anyIndeterminate() const;

 private:
  void _resetTo(std::vector<QueueRow> rows);

  std::vector<QueueRow> _rows;
  bool _zh = true;
};

}  // namespace vantrell::gui
