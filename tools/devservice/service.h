#pragma once

#include "db.h"
#include "faults.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>

namespace vantrell::devservice {

// Settings that tests may change while the service runs.
class RuntimeConfig {
 public:
  explicit RuntimeConfig(std::string minimumVersion) : m_minimumVersion(std::move(minimumVersion)) {}
  std::string minimumVersion() const;
  void setMinimumVersion(std::string version);

 private:
  mutable std::mutex m_mutex;
  std::string m_minimumVersion;
};

// Everything the route modules share. Handlers run on many threads at once:
// the database serialises itself, the rest is guarded by its own mutex.
struct ServiceContext {
  ServiceContext(std::string basePath, std::filesystem::path dataDir, std::string minimumVersion);

  const std::string basePath;  // "/vantrell"; empty when served at the root
  const std::filesystem::path dataDir;
  Db db;
  RuntimeConfig config;
  FaultTable faults;
  RequestLog requests;

  // Route pattern for a path below the base path (a regex fragment may follow).
  std::string route(const std::string& subPath) const;

  // Sleeps up to `duration`; returns false early when the service is stopping.
  bool sleepFor(std::chrono::milliseconds duration);
  bool stopping() const { return m_stopping.load(); }
  // Wakes every sleeping or hanging handler so the server can shut down.
  void requestStop();

 private:
  std::atomic<bool> m_stopping{false};
  std::mutex m_stopMutex;
  std::condition_variable m_stopCv;
};

}  // namespace vantrell::devservice
