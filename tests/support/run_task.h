#pragma once

#include "util/shared_result.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>

#include <chrono>
#include <stdexcept>

#include <QString>

#include <optional>
#include <ostream>

// Readable QString values in test failure messages.
inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}

namespace vantrell::test {

class TaskTimeout : public std::runtime_error {
 public:
  TaskTimeout() : std::runtime_error("task did not finish within its time limit") {}
};

// Spins the event loop until the awaitable finishes or the limit passes, then
// returns its value or rethrows its exception. (QCoro::waitFor hangs when a task throws.)
template <typename T>
T runShared(const SharedResult<T>& pending, std::chrono::milliseconds limit) {
  QDeadlineTimer deadline(limit);
  while (!pending.isDone()) {
    if (deadline.hasExpired()) throw TaskTimeout();
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
  }
  return pending.result();
}

template <typename T>
T runTask(QCoro::Task<T> task, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  return runShared(SharedResult<T>::start(std::move(task)), limit);
}

// Runs the event loop for a while (lets timers and replies arrive).
inline void spin(std::chrono::milliseconds duration) {
  QDeadlineTimer deadline(duration);
  while (!deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
}

// Spins until `condition` holds or the limit passes; returns whether it holds.
template <typename Condition>
bool spinUntil(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  QDeadlineTimer deadline(limit);
  while (!condition()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
  }
  return true;
}

}  // namespace vantrell::test
