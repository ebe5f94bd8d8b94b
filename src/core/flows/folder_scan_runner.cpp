#include "flows/folder_scan_runner.h"

#include "capture/scan.h"

#include <QFutureWatcher>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

namespace vantrell {

FolderScanRunner::FolderScanRunner(QObject* parent) : QObject(parent) {}

FolderScanRunner::~FolderScanRunner() {
  // Running scans finish on their own; their watchers are children and go with us.
  _latest->store(++_generation);
}

void FolderScanRunner::start(const QString& folder) {
  const int generation = ++_generation;
  _pending = true;
  auto* watcher = new QFutureWatcher<Outcome>(this);
  connect(watcher, &QFutureWatcher<Outcome>::finished, this, [this, watcher, generation] {
    watcher->deleteLater();
    if (generation != _generation) return;
    _pending = false;
    Q_EMIT finished(watcher->result());
  });
  _latest->store(generation);
  watcher->setFuture(QtConcurrent::run([folder, generation, latest = _latest] {
    Outcome outcome;
    outcome.folder = folder;
    // Queued behind other scans and already outdated: skip the file system.
    if (latest->load() != generation) return outcome;
    try {
      const FolderScan scan = scanSessionFolder(folder);
      outcome.serial = scan.serial;
      outcome.assetCount = static_cast<int>(scan.assets.size());
    } catch (...) {
      outcome.error = std::current_exception();
    }
    return outcome;
  }));
}

void FolderScanRunner::cancel() {
  _latest->store(++_generation);
  _pending = false;
}

}  // namespace vantrell
