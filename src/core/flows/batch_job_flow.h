#pragma once

// Adding many sessions at once: the session folders of a card (the folders one
// level below a dropped parent folder, or several dropped or picked folders),
// each scanned on the thread pool and its device looked up on the service with
// the same rules as a single new job, shown as one row each. One label applies
// to every row unless a row carries its own. Rows that cannot be added say why
// and are skipped; addReady() queues the others as normal jobs.
//
// Like the single new-job flow, what it learned under one session (sign-in,
// service) is dropped when the session changes.

#include "capture/device_preview.h"
#include "flows/new_job_flow.h"

#include <qcoro/qcorotask.h>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <optional>

namespace vantrell {

class AppState;
class VantrellApi;

class BatchJobFlow : public QObject {
  Q_OBJECT

 public:
  enum class DeviceState {
    pending,       // not looked up yet
    bound,         // found and bound to a collector
    unregistered,  // unknown to the service, or known but bound to nobody
    otherOwner,    // bound to another collector or organisation
    noSerial,      // no serial in the folder
    failed,        // the lookup failed otherwise
  };
  enum class Duplicate { none, sameFolder, sameSessionId, earlierRow };

  struct Row {
    QString folder;       // core path
    QString shownFolder;  // as people see it
    QDateTime modified;   // newest first
    bool scanned = false;
    std::optional<UiText> readError;  // the folder could not be read
    std::optional<QString> serial;
    int fileCount = 0;
    qint64 bytes = 0;
    QList<LocalAsset> assets;  // with the device's template when it has one
    DeviceState device = DeviceState::pending;
    std::optional<DevicePreview> preview;
    QString sessionId;
    std::optional<qint64> labelId;  // the row's own label, else the common one
    Duplicate duplicate = Duplicate::none;
    bool addAnyway = false;  // the user wants a flagged duplicate added again

    // Complete for its device (or for the kit the files suggest before a lookup).
    bool complete() const { return preview && preview->missing.isEmpty(); }
    QStringList missing() const { return preview ? preview->missing : QStringList(); }
  };

  explicit BatchJobFlow(AppState& state, QObject* parent = nullptr);
  ~BatchJobFlow() override;

  // Whether dropping `folder` alone means many sessions: it holds folders and
  // no capture files of its own. Reads one directory listing.
  static bool holdsSessionFolders(const QString& folder);
  // The folders directly inside `folder` as core paths (hidden ones left out,
  // names that are not UTF-8 kept); nullopt when it cannot be listed.
  static std::optional<QStringList> subfoldersOf(const QString& folder);
  // Whether these dropped or picked paths go to the review table instead of
  // the single-folder steps: several folders, or one that holds sessions.
  static bool isBatch(const QStringList& corePaths);

  // ---- scanning -----------------------------------------------------------------
  // Starts over with these folders (core paths): each one that holds session
  // folders stands for them, files for their folder. Scans on the pool, then
  // looks the devices up; progress is reported as rows come in.
  void start(const QStringList& corePaths);
  // Stops what is still running; rows scanned so far stay.
  void cancel();
  bool busy() const { return _busy; }
  // Folders whose scan and lookup are done, of all.
  int done() const { return _done; }
  int total() const { return static_cast<int>(_rows.size()); }

  // ---- rows ---------------------------------------------------------------------
  const QList<Row>& rows() const { return _rows; }
  // Why a row cannot be added now; nullopt when it is ready.
  std::optional<QString> blocker(int row) const;
  bool ready(int row) const { return !blocker(row); }
  int readyCount() const;
  void setSessionId(int row, const QString& sessionId);
  // nullopt: the row follows the common label.
  void setRowLabel(int row, std::optional<qint64> labelId);
  void setAddAnyway(int row, bool on);
  // The registration (or binding) that would make the row's device usable.
  std::optional<NewJobFlow::RegistrationOffer> registrationOffer(int row) const;
  // The device of `serial` was registered: every row of it is looked up again.
  QCoro::Task<> deviceRegistered(QString serial);

  // ---- labels -------------------------------------------------------------------
  QCoro::Task<> loadLabels();
  const QList<SelectableLabel>& labels() const { return _labels; }
  // Labels a job may be filed under (levels 2 and 3), with their path as title.
  QList<SelectableLabel> fileableLabels() const;
  QString labelPath(qint64 id) const;
  void setCommonLabel(std::optional<qint64> labelId);
  std::optional<qint64> commonLabel() const { return _commonLabel; }
  std::optional<qint64> effectiveLabel(int row) const;

  // ---- adding -------------------------------------------------------------------
  void setValidateAfterUpload(bool on) { _validate = on; }
  // Queues every ready row as a job (oldest first, so the newest is at the
  // front of the queue) and returns their ids; the added rows leave the table.
  // While another process runs the queue they are sent there instead
  // (handedOver(), no ids), or, when they cannot be, stay in the table.
  QStringList addReady();

 Q_SIGNALS:
  // Rows were added, removed or reordered (a new start, an add).
  void rowsReset();
  void rowChanged(int row);
  void progressChanged();
  void busyChanged();
  void labelsChanged();
  void errorChanged(const QString& text);
  // addReady() sent this many sessions to the process that runs the queue.
  void handedOver(int sessions);

 private:
  struct ScanResult;
  QCoro::Task<> _run(QStringList paths, int generation);
  QCoro::Task<> _lookUp(QList<int> rows, int generation);
  void _applyLookup(int row, const DevicePreview& preview);
  void _markDuplicates();
  void _setBusy(bool on);
  void _followSession();
  int _indexOf(const QString& folder) const;

  AppState& _state;
  QList<Row> _rows;
  QList<SelectableLabel> _labels;
  std::optional<qint64> _commonLabel;
  bool _validate = false;
  bool _busy = false;
  int _done = 0;
  int _generation = 0;
  std::shared_ptr<std::atomic<int>> _latest = std::make_shared<std::atomic<int>>(0);
  std::weak_ptr<VantrellApi> _session;
};

QString deviceStateText(BatchJobFlow::DeviceState state);

}  // namespace vantrell
