#pragma once

#include <qcoro/qcorotask.h>
#include <QString>
#include <QtGlobal>

#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>

namespace vantrell {

// Receives export progress on the thread that started the export.
using ExportProgress = std::function<void(double)>;

// Set to stop a running export (see decryptCaptureDirectory).
using ExportCancelFlag = std::shared_ptr<std::atomic<bool>>;

// The export was stopped through its cancel flag.
class ExportCancelled : public std::runtime_error {
 public:
  ExportCancelled() : std::runtime_error("Export cancelled") {}
};

// Writes a decrypted copy of the encrypted capture folder `source` into a new
// folder inside `destination` (created when missing) and completes with that
// folder's path. The work runs on a coordinating worker thread with up to eight
// file worker threads; `onProgress` receives non-decreasing values from 0.0 (the
// folder passed its checks) to 1.0 (the output folder has its final name), in
// steps of at least 0.5 %, on the calling thread.
//
// Failures complete the task with FormatError (the export's fixed messages, see
// export_plan.h and decrypt_file.h) or std::filesystem::filesystem_error; the
// temporary output folder is removed then. The content key and every copy of it
// are wiped in every outcome.
//
// The calling thread needs a running event loop: results arrive through it.
//
// `cancel`, when given and set from any thread, stops the export within one block
// per file worker: it fails with ExportCancelled and the partial output is
// removed like on any other failure.
QCoro::Task<QString> decryptCaptureDirectory(ExportProgress onProgress, QString destination,
                                             QString privateKeyPem, QString source,
                                             ExportCancelFlag cancel = {});

// File workers for an export: processors - 1, at most 8, at least 1, and never
// more than the number of files.
int exportWorkerCount(int processors, qsizetype files);

}  // namespace vantrell
