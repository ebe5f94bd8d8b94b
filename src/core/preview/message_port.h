#pragma once

#include <QByteArray>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace vantrell::preview {

// Overwrites the bytes of `bytes` with zeros when this is their only holder.
// (Writing through a shared QByteArray would detach and wipe a fresh copy.)
void wipeBytes(QByteArray& bytes);

// A value that wipes itself when dropped: lets a plaintext block ride inside a
// copyable message without a second copy, and be wiped if nobody takes it.
struct WipedBytes {
  QByteArray bytes;
  WipedBytes() = default;
  explicit WipedBytes(QByteArray value) : bytes(std::move(value)) {}
  WipedBytes(const WipedBytes&) = delete;
  WipedBytes& operator=(const WipedBytes&) = delete;
  ~WipedBytes() { wipeBytes(bytes); }
};

// Delivers closures to the event loop of one thread, from any thread. The
// receiving side closes the port before its receiver goes away; later messages
// are dropped (with whatever they carry).
class MessagePort {
 public:
  static std::shared_ptr<MessagePort> create(QObject* receiver);

  // Queues `message` to run on the receiver's thread; false when closed.
  bool post(std::function<void()> message);
  // Receiving thread only.
  void close();

 private:
  explicit MessagePort(QObject* receiver) : _receiver(receiver) {}

  std::mutex _mutex;
  QObject* _receiver;
};

// One expected answer, awaited on the thread that created it with a time limit.
// The answer arrives through a port (see replySink).
template <typename T>
class Reply {
  struct State {
    std::optional<T> value;
    bool finished = false;
    std::coroutine_handle<> waiter;
    QTimer* timer = nullptr;

    void resume() {
      if (auto handle = std::exchange(waiter, {})) handle.resume();
    }
  };

 public:
  Reply() : _state(std::make_shared<State>()) {}

  // A function that any thread may call once with the answer; it travels through
  // `port` (which must belong to this reply's thread). Late answers are dropped.
  std::function<void(T)> sink(std::shared_ptr<MessagePort> port) const {
    return [port = std::move(port), state = _state](T value) {
      auto box = std::make_shared<std::optional<T>>(std::move(value));
      port->post([state, box] {
        if (state->finished || state->value) return;
        state->value = std::move(*box);
        box->reset();
        state->resume();
      });
    };
  }

  // Awaits the answer for at most `limit`; nullopt on time-out.
  auto wait(std::chrono::milliseconds limit) {
    struct Awaiter {
      std::shared_ptr<State> state;
      std::chrono::milliseconds limit;

      bool await_ready() const noexcept { return state->value.has_value(); }
      void await_suspend(std::coroutine_handle<> handle) {
        state->waiter = handle;
        state->timer = new QTimer;
        state->timer->setSingleShot(true);
        QObject::connect(state->timer, &QTimer::timeout, [weak = std::weak_ptr<State>(state)] {
          if (auto alive = weak.lock()) alive->resume();
        });
        state->timer->start(limit);
      }
      std::optional<T> await_resume() {
        state->finished = true;
        if (state->timer) {
          state->timer->stop();
          state->timer->disconnect();
          state->timer->deleteLater();  // we may be inside its timeout signal
          state->timer = nullptr;
        }
        return std::exchange(state->value, std::nullopt);
      }
    };
    return Awaiter{_state, limit};
  }

 private:
  std::shared_ptr<State> _state;
};

}  // namespace vantrell::preview
