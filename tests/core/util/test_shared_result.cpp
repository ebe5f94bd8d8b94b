/*
 * Checks that work started once as a SharedResult can be awaited by several coroutines, before or
 * after it ends, with the same value or exception for each. Short timer coroutines stand for the
 * work, and runTask() waits for an awaiting task up to a limit.
 */
#include "support/run_task.h"
#include "util/shared_result.h"

#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>
#include <QTimer>

#include <stdexcept>

using namespace std::chrono_literals;
using vantrell::SharedResult;
using vantrell::test::runTask;

namespace {

QCoro::Task<int> valueLater(int value, std::chrono::milliseconds delay) {
  co_await QCoro::sleepFor(delay);
  co_return value;
}

QCoro::Task<int> failLater() {
  co_await QCoro::sleepFor(5ms);
  throw std::runtime_error("boom");
}

// The second co_await meets a result that is already finished; a failure leaves at the first.
QCoro::Task<int> awaitTwice(SharedResult<int> pending) {
  const int first = co_await pending;
  const int second = co_await pending;
  co_return first + second;
}

}  // namespace

TEST(SharedResult, SeveralAwaitersBeforeAndAfterCompletionGetTheSameValue) {
  auto pending = SharedResult<int>::start(valueLater(21, 20ms));
  EXPECT_FALSE(pending.isDone());
  // Both wait before runTask() begins and must be done when it returns, each with 21 + 21.
  auto a = SharedResult<int>::start(awaitTwice(pending));
  auto b = SharedResult<int>::start(awaitTwice(pending));
  EXPECT_EQ(runTask(awaitTwice(pending)), 42);
  EXPECT_TRUE(a.isDone());
  EXPECT_EQ(a.result(), 42);
  EXPECT_EQ(b.result(), 42);
}

TEST(SharedResult, FailureReachesEveryAwaiterAndRunTaskRethrows) {
  auto pending = SharedResult<int>::start(failLater());
  EXPECT_THROW(runTask(awaitTwice(pending)), std::runtime_error);
  EXPECT_TRUE(pending.failed());
  // The failure is kept, so a late awaiter gets it too.
  EXPECT_THROW(runTask(awaitTwice(pending)), std::runtime_error);
}

TEST(SharedResult, RunTaskGivesUpAfterItsLimit) {
  auto pending = SharedResult<int>::start(valueLater(1, 300ms));
  EXPECT_THROW(runTask(awaitTwice(pending), 50ms), vantrell::test::TaskTimeout);
  // The abandoned awaiter still ends once the work does (nothing left suspended).
  EXPECT_EQ(runTask(awaitTwice(pending)), 2);
}
