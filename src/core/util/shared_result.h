#pragma once

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

namespace vantrell {

// A pending operation that any number of coroutines may await, before or after it
// ends (a QCoro::Task can be awaited only once). Used for the shared in-flight
// version check, the serial chain of preference writes and memoised teardown.
template <typename T = void>
class SharedResult {
  using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

  struct State {
    bool done = false;
    std::optional<Stored> value;
    std::exception_ptr error;
    std::vector<std::coroutine_handle<>> waiters;

    void finish() {
      done = true;
      auto pending = std::move(waiters);
      waiters.clear();
      for (auto handle : pending) handle.resume();
    }
  };

 public:
  SharedResult() = default;

  // Starts awaiting `task`; the result is kept for every later awaiter.
  static SharedResult start(QCoro::Task<T> task) {
    SharedResult result;
    result._state = std::make_shared<State>();
    run(result._state, std::move(task));
    return result;
  }

  // An operation that has already succeeded.
  template <typename... Args>
  static SharedResult ready(Args&&... args) {
    SharedResult result;
    result._state = std::make_shared<State>();
    result._state->value.emplace(std::forward<Args>(args)...);
    result._state->done = true;
    return result;
  }

  bool valid() const { return static_cast<bool>(_state); }
  bool isDone() const { return !_state || _state->done; }
  bool failed() const { return _state && _state->done && _state->error; }

  // The outcome of a finished operation; rethrows its failure.
  decltype(auto) result() const {
    if (_state && _state->error) std::rethrow_exception(_state->error);
    if constexpr (!std::is_void_v<T>) return *_state->value;
  }

  auto operator co_await() const noexcept {
    struct Awaiter {
      std::shared_ptr<State> state;
      bool await_ready() const noexcept { return !state || state->done; }
      void await_suspend(std::coroutine_handle<> handle) { state->waiters.push_back(handle); }
      T await_resume() const {
        if (state && state->error) std::rethrow_exception(state->error);
        if constexpr (!std::is_void_v<T>) return *state->value;
      }
    };
    return Awaiter{_state};
  }

  bool operator==(const SharedResult& other) const { return _state == other._state; }

 private:
  static QCoro::Task<> run(std::shared_ptr<State> state, QCoro::Task<T> task) {
    try {
      if constexpr (std::is_void_v<T>) {
        co_await std::move(task);
        state->value.emplace();
      } else {
        state->value.emplace(co_await std::move(task));
      }
    } catch (...) {
      state->error = std::current_exception();
    }
    state->finish();
  }

  std::shared_ptr<State> _state;
};

}  // namespace vantrell
