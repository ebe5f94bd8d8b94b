/*
 * Carries SIGINT and SIGTERM to the event loop: onSignal() writes the signal's number into a
 * process-wide pipe, the notifier wakes, and onReadable() drains the pipe but emits interrupted()
 * for the first number only.
 */
#include "signal_watch.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>

namespace vantrell::cli {

namespace {

int pipeFds[2] = {-1, -1};

void onSignal(int number) {
  const unsigned char byte = static_cast<unsigned char>(number);
  // Nothing to do on failure: a full pipe already holds a wake-up.
  [[maybe_unused]] const ssize_t written = ::write(pipeFds[1], &byte, 1);
}

void setHandler(int number, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(number, &action, nullptr);
}

}  // namespace

SignalWatch::SignalWatch() {
  if (pipeFds[0] < 0) {
    // O_NONBLOCK keeps the handler from hanging on a full pipe and lets the loop in onReadable()
    // end on an empty one.
    if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) return;
  }
  _notifier = std::make_unique<QSocketNotifier>(pipeFds[0], QSocketNotifier::Read);
  connect(_notifier.get(), &QSocketNotifier::activated, this, &SignalWatch::onReadable);
  // Installed last, since the handler writes to the pipe.
  setHandler(SIGINT, &onSignal);
  setHandler(SIGTERM, &onSignal);
}

SignalWatch::~SignalWatch() {
  setHandler(SIGINT, SIG_DFL);
  setHandler(SIGTERM, SIG_DFL);
}

void SignalWatch::onReadable() {
  unsigned char byte = 0;
  while (::read(pipeFds[0], &byte, 1) == 1) {
    if (_received == 0) {
      _received = byte;
      Q_EMIT interrupted(byte);
    }
  }
}

}  // namespace vantrell::cli
