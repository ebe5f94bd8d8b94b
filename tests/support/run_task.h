#pragma once

#include "util/shared_result.h"
#include "util/ui_text.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <stdexcept>

#include <QString>

#include <optional>
#include <ostream>

// Readable QString values in test failure messages.
inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}

namespace vantrell {

// A kept text compares with what it shows in the language in force now.
inline bool operator==(const UiText& text, const QString& shown) {
  return text.toString() == shown;
}
inline bool operator==(const UiText& text, const char* shown) {
  return text.toString() == QString::fromUtf8(shown);
}
inline void PrintTo(const UiText& text, std::ostream* os) {
  ::PrintTo(text.toString(), os);
}

}  // namespace vantrell

namespace vantrell::test {

class TaskTimeout : public std::runtime_error {
 public:
  TaskTimeout() : std::runtime_error("task did not finish within its time limit") {}
};

// Runs the event loop, sleeping between events, until `done` holds or the
// deadline passes; returns `done()`. A short timer guarantees a wake-up to look
// at conditions that no event announces. (processEvents with a time limit drops
// WaitForMoreEvents and spins a whole core, slowing the processes under test.)
template <typename Done>
bool runEventsUntil(Done done, QDeadlineTimer deadline) {
  QTimer tick;
  tick.start(5);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
  return true;
}

// Runs the event loop until the awaitable finishes or the limit passes, then
// returns its value or rethrows its exception. (QCoro::waitFor hangs when a task throws.)
template <typename T>
T runShared(const SharedResult<T>& pending, std::chrono::milliseconds limit) {
  if (!runEventsUntil([&] { return pending.isDone(); }, QDeadlineTimer(limit))) throw TaskTimeout();
  return pending.result();
}

template <typename T>
T runTask(QCoro::Task<T> task, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  return runShared(SharedResult<T>::start(std::move(task)), limit);
}

// Runs the event loop for a while (lets timers and replies arrive).
inline void spin(std::chrono::milliseconds duration) {
  runEventsUntil([] { return false; }, QDeadlineTimer(duration));
}

// Spins until `condition` holds or the limit passes; returns whether it holds.
template <typename Condition>
bool spinUntil(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  return runEventsUntil(condition, QDeadlineTimer(limit));
}

}  // namespace vantrell::test
