#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <exception>
#include <memory>
#include <optional>

namespace vantrell {

// Scans session folders on the thread pool so that typing a path never waits
// for the file system (a huge folder, a slow network mount). Only the newest
// request reports back: a start() drops every earlier scan's result.
class FolderScanRunner : public QObject {
  Q_OBJECT

 public:
  struct Outcome {
    QString folder;
    std::optional<QString> serial;
    int assetCount = 0;
    std::exception_ptr error;  // the scan failed (unreadable folder, ...)
  };

  explicit FolderScanRunner(QObject* parent = nullptr);
  ~FolderScanRunner() override;

  void start(const QString& folder);
  // Forgets the scan that is running (its result is dropped).
  void cancel();
  bool pending() const { return _pending; }
  int generation() const { return _generation; }

 Q_SIGNALS:
  void finished(const vantrell::FolderScanRunner::Outcome& outcome);

 private:
  int _generation = 0;
  // The newest generation, for workers that have not started yet.
  std::shared_ptr<std::atomic<int>> _latest = std::make_shared<std::atomic<int>>(0);
  bool _pending = false;
};

}  // namespace vantrell
