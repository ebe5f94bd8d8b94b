#include "decryption/export_coordinator.h"

#include "decryption/decrypt_file.h"
#include "decryption/export_plan.h"
#include "decryption/local_decryption.h"
#include "util/errors.h"
#include "util/secure_zero.h"

#include <QDateTime>
#include <QRandomGenerator>

#include <openssl/crypto.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

using namespace Qt::StringLiterals;
namespace fs = std::filesystem;

namespace vantrell::detail {

namespace {

constexpr double kProgressStep = 0.005;
constexpr int kTempNameAttempts = 32;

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

// "." + source name + "_decrypted_" + a suffix unique at creation time.
fs::path createTemporaryFolder(const fs::path& destination, const fs::path& sourceName) {
  for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
    const QString suffix =
        QDateTime::currentDateTimeUtc().toString(u"yyyyMMdd-HHmmss"_s) + u'-' +
        QString::number(QRandomGenerator::system()->generate(), 16).rightJustified(8, u'0');
    const fs::path folder = destination / ("." + sourceName.native() + "_decrypted_" + suffix.toStdString());
    if (::mkdir(folder.c_str(), 0777) == 0) return folder;
    if (errno != EEXIST)
      throw fs::filesystem_error("cannot create the output folder", folder,
                                 std::error_code(errno, std::generic_category()));
  }
  throw fs::filesystem_error("cannot create the output folder", destination,
                             std::make_error_code(std::errc::file_exists));
}

[[noreturn]] void failOutputExists() {
  throw FormatError(u"输出目录已存在，请重试"_s);
}

// Gives the temporary folder its final name, never replacing anything there.
fs::path publish(const fs::path& temporary) {
  const fs::path finalPath = temporary.parent_path() / temporary.filename().native().substr(1);
  std::error_code error;
  if (fs::symlink_status(finalPath, error).type() != fs::file_type::not_found) failOutputExists();
  if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, finalPath.c_str(), RENAME_NOREPLACE) != 0) {
    const int code = errno;
    if (code == EEXIST || code == ENOTEMPTY) failOutputExists();
    throw fs::filesystem_error("cannot rename the output folder", temporary, finalPath,
                               std::error_code(code, std::generic_category()));
  }
  return finalPath;
}

// Up to `loops` worker loops over the plan's files, each running one file task
// at a time on a new thread. Returns the first failure, once every loop stopped.
std::exception_ptr runWorkerLoops(const ExportPlan& plan, const fs::path& outputFolder, const QByteArray& key,
                                  int loops, ProgressCounter& progress,
                                  const std::shared_ptr<const std::atomic<bool>>& cancel) {
  auto port = std::make_shared<WorkerPort>();
  std::vector<std::thread> threads(size_t(std::max(loops, 0)));
  size_t next = 0;
  int running = 0;
  std::exception_ptr firstError;

  const auto startNext = [&](int loop) {
    if (next >= plan.files.size()) return;
    if (cancel && cancel->load()) {
      if (!firstError) firstError = std::make_exception_ptr(ExportCancelled());
      return;
    }
    const ExportFile& file = plan.files[next++];
    std::shared_ptr<DecryptFileTask> task;
    try {
      task = std::make_shared<DecryptFileTask>(DecryptFileTask{file.source,
                                                               file.relativePath,
                                                               outputFolder,
                                                               file.output,
                                                               file.iv,
                                                               QByteArray(key.constData(), key.size()),
                                                               {}});
      task->reportBytes = [port, loop, cancel](qint64 bytes) {
        port->post(WorkerMessage{loop, bytes, false, {}});
        if (cancel && cancel->load()) throw ExportCancelled();
      };
      threads[size_t(loop)] = std::thread([task, port, loop] {
        std::exception_ptr error;
        try {
          runDecryptFile(*task);  // wipes the task's key copy in every outcome
        } catch (...) {
          error = std::current_exception();
        }
        port->post(WorkerMessage{loop, 0, true, error});
      });
      ++running;
    } catch (...) {
      // No thread (out of memory or threads): this loop stops as if its task had
      // failed, and the running ones are still waited for.
      if (task && !task->key.isEmpty()) secureZero(task->key.data(), size_t(task->key.size()));
      if (!firstError) firstError = std::current_exception();
    }
  };

  for (int loop = 0; loop < loops; ++loop) startNext(loop);
  while (running > 0) {
    WorkerMessage message = port->take();
    if (!message.finished) {
      progress.add(message.bytes);
      continue;
    }
    threads[size_t(message.loop)].join();
    --running;
    if (message.error) {
      if (!firstError) firstError = message.error;
      continue;  // this loop stops; the others go on with the list
    }
    startNext(message.loop);
  }
  return firstError;
}

}  // namespace

QString runDecryptRequest(DecryptRequest request) {
  const ExportPlan plan = planExport(request.source, request.destination);
  ProgressCounter progress(plan.totalBytes, request.reportProgress);
  request.reportProgress(0.0);

  QByteArray key;
  KeyWiper wiper{key};
  key = _unwrap(plan.batch.wrappedKey, request.privateKeyPem);

  const fs::path temporary = createTemporaryFolder(plan.destinationReal, plan.sourceReal.filename());
  try {
    const int processors =
        request.processors > 0 ? request.processors : int(std::thread::hardware_concurrency());
    const int loops = exportWorkerCount(processors, qsizetype(plan.files.size()));
    if (std::exception_ptr error = runWorkerLoops(plan, temporary, key, loops, progress, request.cancel))
      std::rethrow_exception(error);
    const fs::path finished = publish(temporary);
    request.reportProgress(1.0);
    return displayPath(finished);
  } catch (...) {
    std::error_code ignored;
    fs::remove_all(temporary, ignored);
    throw;
  }
}

}  // namespace vantrell::detail
