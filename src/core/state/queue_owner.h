#pragma once

#include "state/app_state.h"
#include "util/json.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QTimer;

namespace vantrell {

// Where the processes of one profile (the window, `vantrell`) meet: the lock
// that says which of them runs the upload queue, and the folder where the
// others leave their requests for it.
struct QueuePaths {
  QString lockFile;
  QString requestFolder;

  // Beside the settings of the standard profile (XDG_CONFIG_HOME/Vantrell).
  static QueuePaths standard();
  // Beside a settings file of its own (tests, a second profile).
  static QueuePaths beside(const QString& settingsFile);
};

// An exclusive lock on a file, held while the object lives (or until
// release()). The kernel drops it with the process, so a crash leaves nothing
// stale behind.
class QueueLock {
 public:
  explicit QueueLock(QString path);
  ~QueueLock();
  QueueLock(const QueueLock&) = delete;
  QueueLock& operator=(const QueueLock&) = delete;

  // Takes the lock when nobody holds it; true when this object holds it.
  bool tryAcquire(const QString& holderName);
  bool held() const { return _fd >= 0; }
  void release();
  // What the holder wrote into the lock file ("vantrell upload (pid 123)").
  QString holder() const;

 private:
  QString _path;
  int _fd = -1;
};

// What one process asks of the queue's owner.
struct QueueRequest {
  enum class Action { add, pause, resume, retry, remove };
  Action action = Action::add;
  QString jobId;                            // all but add
  std::optional<AppState::JobDraft> draft;  // add
  QString username;                         // the account the request belongs to

  Json toJson() const;
  // nullopt for anything that is not a request of this shape.
  static std::optional<QueueRequest> fromJson(const Json& json);
};

// Leaves a request for the owner: written beside and renamed into place, so the
// owner never reads half a file. Throws std::runtime_error when it cannot be written.
void postQueueRequest(const QueuePaths& paths, const QueueRequest& request);

// Takes the queue lock for an AppState and acts as the queue's owner: applies
// the requests other processes leave, and, where asked to, waits for the lock
// while another process holds it, showing that process's queue meanwhile.
class QueueOwner : public QObject {
  Q_OBJECT

 public:
  explicit QueueOwner(QueuePaths paths, QString holderName, QObject* parent = nullptr);
  ~QueueOwner() override;

  const QueuePaths& paths() const { return _paths; }
  bool owns() const { return _lock.held(); }
  QString holder() const { return _lock.holder(); }
  // For AppStateDeps::runsQueue.
  std::function<bool()> runsQueueCheck() const;

  // Starts following `state`: while owning, requests are applied as they come;
  // while not, the stored queue is shown and, with `takeOverWhenFree`, the lock
  // is tried again until it is free.
  void attach(AppState& state, bool takeOverWhenFree);
  // Applies every request waiting now (also called by the timer).
  void applyRequests();
  // One request on a state; false when it cannot apply there (another account,
  // signed out), so it stays for later.
  static bool apply(AppState& state, const QueueRequest& request);

 Q_SIGNALS:
  void ownershipChanged(bool owns);

 private:
  void _tick();

  QueuePaths _paths;
  QString _holderName;
  QueueLock _lock;
  AppState* _state = nullptr;
  QTimer* _timer = nullptr;
  bool _takeOver = false;
};

}  // namespace vantrell
