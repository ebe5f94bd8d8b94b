/*
 * Remembers lines in a process-wide set under a mutex and prints after releasing it, so a message
 * handler that calls back here cannot deadlock.
 */
#include "util/warn_once.h"

#include <QDebug>
#include <QSet>

#include <mutex>

namespace vantrell {

bool warnOnce(const QString& line) {
  static std::mutex mutex;
  static QSet<QString> said;
  {
    std::lock_guard lock(mutex);
    if (said.contains(line)) return false;
    said.insert(line);
  }
  qWarning().noquote() << line;
  return true;
}

}  // namespace vantrell
