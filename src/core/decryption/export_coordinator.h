#pragma once

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <functional>
#include <memory>

namespace vantrell::detail {

// An export handed to its coordinating worker thread.
struct DecryptRequest {
  QString source;
  QString destination;
  QString privateKeyPem;
  // The progress port: called on the coordinator thread with non-decreasing
  // values from 0.0 to 1.0.
  std::function<void(double)> reportProgress;
  int processors = 0;  // 0: the machine's processor count
  // Set from any thread to stop: workers check it after every block.
  std::shared_ptr<const std::atomic<bool>> cancel;
};

// Runs a whole export on the calling (coordinator) thread: checks, key unwrap,
// parallel file workers, the final rename. Returns the finished output folder.
// On failure the temporary output folder is gone and the error is rethrown; the
// content key is wiped in every outcome.
QString runDecryptRequest(DecryptRequest request);

}  // namespace vantrell::detail
