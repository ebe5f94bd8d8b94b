/*
 * Holds what handler threads share: a minimum version guarded by a mutex, and a stop signal that
 * ends their sleeps early.
 */
#include "service.h"

namespace vantrell::devservice {

std::string RuntimeConfig::minimumVersion() const {
  std::lock_guard lock(m_mutex);
  return m_minimumVersion;
}

void RuntimeConfig::setMinimumVersion(std::string version) {
  std::lock_guard lock(m_mutex);
  m_minimumVersion = std::move(version);
}

ServiceContext::ServiceContext(std::string basePath_, std::filesystem::path dataDir_,
                               std::string minimumVersion)
    : basePath(std::move(basePath_)), dataDir(std::move(dataDir_)), config(std::move(minimumVersion)) {}

// Only the base path is escaped, so a dot in it matches just a dot, while groups such as (\d+) in
// subPath keep working.
std::string ServiceContext::route(const std::string& subPath) const {
  return regexEscape(basePath) + subPath;
}

bool ServiceContext::sleepFor(std::chrono::milliseconds duration) {
  std::unique_lock lock(m_stopMutex);
  // wait_for returns the predicate's value, true when stopping, hence the negation. The predicate
  // also covers spurious wakeups.
  return !m_stopCv.wait_for(lock, duration, [this] { return m_stopping.load(); });
}

void ServiceContext::requestStop() {
  {
    // Setting the flag under the mutex keeps a sleeper from missing the notification between its
    // check and its wait.
    std::lock_guard lock(m_stopMutex);
    m_stopping = true;
  }
  m_stopCv.notify_all();
}

}  // namespace vantrell::devservice
