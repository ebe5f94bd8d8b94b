#include "decryption/local_decryption.h"

#include "decryption/export_coordinator.h"

#include <QMetaObject>
#include <QObject>

#include <algorithm>
#include <coroutine>
#include <exception>
#include <memory>
#include <thread>
#include <utility>

namespace vantrell {

namespace {

constexpr int kMaxFileWorkers = 8;

// The calling thread's side of one export; only ever touched on that thread.
struct ExportOutcome {
  ExportProgress onProgress;
  bool done = false;
  QString path;
  std::exception_ptr error;
  std::coroutine_handle<> waiter;
};

// Lives on the calling thread and receives the coordinator's queued messages in
// order, the result last; it deletes itself after the result. The coordinator
// holds only this pointer, so the outcome (and the caller's callback) is
// created, used and released on the calling thread alone.
class ExportMailbox : public QObject {
 public:
  explicit ExportMailbox(std::shared_ptr<ExportOutcome> outcome) : _outcome(std::move(outcome)) {}
  ~ExportMailbox() override {
    // Only reached without a result when the process is going away.
    if (coordinator.joinable()) coordinator.detach();
  }

  // Joined when its result arrives (it has nothing left to do then), so no
  // export thread outlives its caller's wait: a short-lived process would
  // otherwise exit while it still holds key material and OpenSSL state.
  std::thread coordinator;

  void progress(double value) {
    if (_outcome->onProgress) _outcome->onProgress(value);
  }

  void finish(QString path, std::exception_ptr error) {
    if (coordinator.joinable()) coordinator.join();
    const std::shared_ptr<ExportOutcome> outcome = std::move(_outcome);
    deleteLater();
    outcome->done = true;
    outcome->path = std::move(path);
    outcome->error = std::move(error);
    if (auto handle = std::exchange(outcome->waiter, {})) handle.resume();
  }

 private:
  std::shared_ptr<ExportOutcome> _outcome;
};

struct ExportAwaiter {
  std::shared_ptr<ExportOutcome> outcome;

  bool await_ready() const noexcept { return outcome->done; }
  void await_suspend(std::coroutine_handle<> handle) noexcept { outcome->waiter = handle; }
  QString await_resume() const {
    if (outcome->error) std::rethrow_exception(outcome->error);
    return outcome->path;
  }
};

// Starts the coordinator thread, which owns the request from then on.
void startCoordinator(detail::DecryptRequest request, ExportMailbox* mailbox) {
  request.reportProgress = [mailbox](double value) {
    QMetaObject::invokeMethod(
        mailbox, [mailbox, value] { mailbox->progress(value); }, Qt::QueuedConnection);
  };
  mailbox->coordinator = std::thread([request = std::move(request), mailbox]() mutable {
    QString path;
    std::exception_ptr failure;
    try {
      path = detail::runDecryptRequest(std::move(request));
    } catch (...) {
      failure = std::current_exception();
    }
    QMetaObject::invokeMethod(
        mailbox, [mailbox, path, failure] { mailbox->finish(path, failure); }, Qt::QueuedConnection);
  });
}

}  // namespace

int exportWorkerCount(int processors, qsizetype files) {
  const int byProcessors = std::clamp(processors - 1, 1, kMaxFileWorkers);
  return int(std::min<qsizetype>(byProcessors, std::max<qsizetype>(files, 0)));
}

QCoro::Task<QString> decryptCaptureDirectory(ExportProgress onProgress, QString destination,
                                             QString privateKeyPem, QString source, ExportCancelFlag cancel) {
  auto outcome = std::make_shared<ExportOutcome>();
  outcome->onProgress = std::move(onProgress);
  auto* mailbox = new ExportMailbox(outcome);

  detail::DecryptRequest request;
  request.source = std::move(source);
  request.destination = std::move(destination);
  request.privateKeyPem = std::move(privateKeyPem);
  request.cancel = std::move(cancel);
  try {
    startCoordinator(std::move(request), mailbox);
  } catch (...) {
    delete mailbox;  // no thread: nothing will ever post to it
    throw;
  }

  ExportAwaiter awaiter{outcome};
  co_return co_await awaiter;
}

}  // namespace vantrell
