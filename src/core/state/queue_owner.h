#pragma once

#include "state/app_state.h"
#include "state/queue_request.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QTimer;

namespace vantrell {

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
  // For AppStateDeps::handOver: requests go to whoever holds the lock.
  QueueHandOver handOver() const;

  // Starts following `state`: while owning, requests are applied as they come;
  // while not, the stored queue and its holder (AppState::queueHolder) are
  // shown and, with `takeOverWhenFree`, the lock is tried again until it is
  // free; the requests left meanwhile are applied then.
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
  void _showHolder();

  QueuePaths _paths;
  QString _holderName;
  QueueLock _lock;
  AppState* _state = nullptr;
  QTimer* _timer = nullptr;
  bool _takeOver = false;
};

}  // namespace vantrell
