#include "decryption/export_coordinator.h"

#include "decryption/decrypt_file.h"
#include "decryption/export_plan.h"
#include "decryption/export_staging.h"
#include "decryption/local_decryption.h"
#include "decryption/native_aes_gcm.h"
#include "util/errors.h"
#include "util/secure_zero.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <thread>

using namespace Qt::StringLiterals;
namespace fs = std::filesystem;

namespace vantrell::detail {

namespace {

constexpr double kProgressStep = 0.005;

// What file workers tell the coordinator: bytes done, or that their task ended.
struct WorkerMessage {
  int loop = 0;
  qint64 bytes = 0;
  bool finished = false;
  std::exception_ptr error;
};

// The one thing the coordinator and its file workers share.
class WorkerPort {
 public:
  void post(WorkerMessage message) {
    {
      std::lock_guard lock(_mutex);
      _messages.push_back(std::move(message));
    }
    _ready.notify_one();
  }

  WorkerMessage take() {
    std::unique_lock lock(_mutex);
    _ready.wait(lock, [this] { return !_messages.empty(); });
    WorkerMessage message = std::move(_messages.front());
    _messages.pop_front();
    return message;
  }

 private:
  std::mutex _mutex;
  std::condition_variable _ready;
  std::deque<WorkerMessage> _messages;
};

// Sums the bytes done and reports the fraction in steps of at least 0.5 %.
class ProgressCounter {
 public:
  ProgressCounter(qint64 total, const std::function<void(double)>& report) : _total(total), _report(report) {}

  void add(qint64 bytes) {
    _done += bytes;
    const double fraction = _total > 0 ? std::min(1.0, double(_done) / double(_total)) : 0.0;
    if (fraction - _lastReported >= kProgressStep || _done == _total) {
      _lastReported = fraction;
      _report(fraction);
    }
  }

 private:
  qint64 _total;
  qint64 _done = 0;
  double _lastReported = -1.0;  // so that the first increment is always reported
  const std::function<void(double)>& _report;
};

struct KeyWiper {
  QByteArray& key;
  ~KeyWiper() {
    if (!key.isEmpty()) secureZero(key.data(), size_t(key.size()));
  }
};

// The list of files, taken in listing order by whichever worker loop is free.
class WorkList {
 public:
  explicit WorkList(const ExportPlan& plan) : _plan(plan) {}
  const ExportFile* next() {
    const size_t index = _next.fetch_add(1);
    return index < _plan.files.size() ? &_plan.files[index] : nullptr;
  }

 private:
  const ExportPlan& _plan;
  std::atomic<size_t> _next{0};
};

// One worker loop on its own thread: takes file after file and runs its task,
// until the list is exhausted or a task failed. One cipher (with its own key
// copy) serves all of the loop's files: a cipher per file would repeat the
// library look-up and key set-up thousands of times for a folder of small files.
void runWorkerLoop(int loop, WorkList& work, const fs::path& outputFolder, const QByteArray& key,
                   WorkerPort& port, const std::shared_ptr<const std::atomic<bool>>& cancel) {
  std::exception_ptr error;
  try {
    std::unique_ptr<NativeAesGcm> cipher;
    const auto report = [&port, loop, &cancel](qint64 bytes) {
      port.post(WorkerMessage{loop, bytes, false, {}});
      if (cancel && cancel->load()) throw ExportCancelled();
    };
    while (true) {
      if (cancel && cancel->load()) throw ExportCancelled();
      const ExportFile* file = work.next();
      if (file == nullptr) break;
      if (file->iv && !cipher) cipher = std::make_unique<NativeAesGcm>(key);
      DecryptFileTask task{file->source, file->relativePath, outputFolder, file->output, file->iv, {},
                           report};
      runDecryptFile(task, cipher.get());
    }
  } catch (...) {
    error = std::current_exception();
  }
  port.post(WorkerMessage{loop, 0, true, error});  // the cipher is closed (key wiped) by now
}

// Up to `loops` worker loops over the plan's files. Returns the first failure,
// once every loop stopped.
std::exception_ptr runWorkerLoops(const ExportPlan& plan, const fs::path& outputFolder, const QByteArray& key,
                                  int loops, ProgressCounter& progress,
                                  const std::shared_ptr<const std::atomic<bool>>& cancel) {
  WorkerPort port;
  WorkList work(plan);
  std::vector<std::thread> threads;
  std::exception_ptr firstError;
  try {
    for (int loop = 0; loop < loops; ++loop)
      threads.emplace_back([&, loop] { runWorkerLoop(loop, work, outputFolder, key, port, cancel); });
  } catch (...) {
    // No thread (out of threads or memory): the running loops finish the list.
    firstError = std::current_exception();
  }
  size_t running = threads.size();
  while (running > 0) {
    WorkerMessage message = port.take();
    if (!message.finished) {
      progress.add(message.bytes);
      continue;
    }
    --running;
    if (message.error && !firstError) firstError = message.error;
  }
  for (std::thread& thread : threads) thread.join();
  return firstError;
}

// The relative folders the output needs, parents first.
std::vector<fs::path> outputFolders(const ExportPlan& plan) {
  std::set<fs::path> folders;
  for (const ExportFile& file : plan.files)
    for (fs::path folder = file.output.parent_path(); !folder.empty(); folder = folder.parent_path())
      if (!folders.insert(folder).second) break;
  // Paths compare by component, so a parent sorts before its children.
  return std::vector<fs::path>(folders.begin(), folders.end());
}

}  // namespace

QString runDecryptRequest(DecryptRequest request) {
  const ExportPlan plan = planExport(request.source, request.destination);
  ProgressCounter progress(plan.totalBytes, request.reportProgress);
  request.reportProgress(0.0);

  QByteArray key;
  KeyWiper wiper{key};
  key = _unwrap(plan.batch.wrappedKey, request.privateKeyPem);

  // Removed with everything in it when this scope ends without publishing.
  ExportStaging staging(plan.destinationReal, plan.sourceReal.filename());
  const std::vector<fs::path> folders = outputFolders(plan);
  staging.createFolders(folders);
  const int processors =
      request.processors > 0 ? request.processors : int(std::thread::hardware_concurrency());
  const int loops = exportWorkerCount(processors, qsizetype(plan.files.size()));
  if (std::exception_ptr error = runWorkerLoops(plan, staging.path(), key, loops, progress, request.cancel))
    std::rethrow_exception(error);
  std::vector<fs::path> files;
  files.reserve(plan.files.size());
  for (const ExportFile& file : plan.files) files.push_back(file.output);
  const fs::path finished = staging.publish(files, folders);
  request.reportProgress(1.0);
  return displayPath(finished);
}

}  // namespace vantrell::detail
