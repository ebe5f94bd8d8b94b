#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <memory>
#include <optional>
#include <utility>

namespace vantrell {

// The one way this program awaits one emission of a signal: at most `limit`
// (or for as long as it takes, without one); true when it came, false when the
// limit ran out or the sender was destroyed. It listens from its construction,
// so an emission before the co_await (a request started in between) counts.
// The coroutine resumes from a posted call, never inside the emission (a reply
// may not be deleted there), and at most once: a signal emitted again, a
// sender destroyed meanwhile or a limit that runs out later cannot reach a
// frame that has moved on. (QCoro's own signal awaiter queues every emission
// and resumes on each of them.) `onSignal` sees the signal's arguments during
// the emission that ends the wait. An awaiter destroyed before its wait ended
// leaves nothing connected.
class SignalWait {
 public:
  struct Ignore {
    template <typename... Args>
    void operator()(Args&&...) const {}
  };

  template <typename Sender, typename Signal, typename OnSignal = Ignore>
  SignalWait(Sender* sender, Signal signal, std::optional<std::chrono::milliseconds> limit,
             OnSignal onSignal = {})
      : _state(std::make_shared<State>()) {
    _state->limit = limit;
    if (!sender) {
      _state->done = true;
      return;
    }
    std::weak_ptr<State> weak = _state;
    _state->signalConnection = QObject::connect(
        sender, signal, sender,
        [weak, onSignal](auto&&... args) mutable {
          const std::shared_ptr<State> state = weak.lock();
          if (!state || state->done) return;
          onSignal(args...);
          finish(state, true);
        },
        Qt::DirectConnection);
    _state->destroyedConnection = QObject::connect(sender, &QObject::destroyed, [weak] {
      if (auto locked = weak.lock()) finish(locked, false);
    });
  }

  SignalWait(SignalWait&&) noexcept = default;
  SignalWait& operator=(SignalWait&&) noexcept = default;
  SignalWait(const SignalWait&) = delete;
  SignalWait& operator=(const SignalWait&) = delete;

  ~SignalWait() {
    if (_state && !_state->done) {
      _state->done = true;
      QObject::disconnect(_state->signalConnection);
      QObject::disconnect(_state->destroyedConnection);
    }
  }

  // Over already: the signal came, or the sender was gone, before the co_await.
  bool await_ready() const noexcept { return _state->done; }

  void await_suspend(std::coroutine_handle<> handle) {
    State& state = *_state;
    state.handle = handle;
    std::weak_ptr<State> weak = _state;
    if (!state.limit) return;
    state.timer = std::make_unique<QTimer>();
    state.timer->setSingleShot(true);
    QObject::connect(state.timer.get(), &QTimer::timeout, [weak] {
      if (auto locked = weak.lock()) finish(locked, false);
    });
    state.timer->start(*state.limit);
  }

  bool await_resume() const noexcept { return _state->fired; }

 private:
  struct State {
    std::optional<std::chrono::milliseconds> limit;
    QMetaObject::Connection signalConnection;
    QMetaObject::Connection destroyedConnection;
    std::unique_ptr<QTimer> timer;
    std::coroutine_handle<> handle;
    bool done = false;
    bool fired = false;
  };

  static void finish(const std::shared_ptr<State>& state, bool fired) {
    if (state->done) return;
    state->done = true;
    state->fired = fired;
    QObject::disconnect(state->signalConnection);
    QObject::disconnect(state->destroyedConnection);
    if (state->timer) state->timer->stop();
    std::weak_ptr<State> weak = state;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [weak] {
          // Gone when the awaiting frame was destroyed meanwhile.
          if (const std::shared_ptr<State> locked = weak.lock(); locked && locked->handle)
            std::exchange(locked->handle, {}).resume();
        },
        Qt::QueuedConnection);
  }

  std::shared_ptr<State> _state;
};

}  // namespace vantrell
