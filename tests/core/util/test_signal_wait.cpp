// Awaiting one emission: the wait ends once, by the signal, its limit or the
// sender's end, and nothing that happens afterwards reaches the awaiting frame.
#include "support/run_task.h"
#include "util/signal_wait.h"

#include <gtest/gtest.h>
#include <QTimer>

#include <functional>
#include <memory>

using namespace vantrell;
using namespace vantrell::test;
using namespace std::chrono_literals;

namespace {

// setObjectName() emits objectNameChanged(): a signal with an argument.
using Emitter = QObject;

void fire(Emitter& emitter, const QString& value) {
  emitter.setObjectName(value);
}

struct Outcome {
  bool came = false;
  QString value;
  int resumed = 0;
};

// `started` runs between the awaiter's construction and the co_await, as a
// request started there would.
QCoro::Task<> awaitOnce(Emitter* emitter, std::optional<std::chrono::milliseconds> limit,
                        std::shared_ptr<Outcome> outcome, std::function<void()> started) {
  SignalWait wait(emitter, &QObject::objectNameChanged, limit,
                  [outcome](const QString& value, auto&&...) { outcome->value = value; });
  if (started) started();
  outcome->came = co_await std::move(wait);
  ++outcome->resumed;
}

}  // namespace

TEST(SignalWait, EndsOnceByTheSignalItsLimitOrTheSendersEnd) {
  struct Case {
    const char* name;
    std::optional<std::chrono::milliseconds> limit;
    // What happens while the wait runs; true when it deletes the emitter.
    std::function<bool(Emitter&)> meanwhile;
    bool came;
    QString value;
  };
  const std::vector<Case> cases = {
      {"signal within the limit", 10s,
       [](Emitter& e) {
         fire(e, "seven");
         fire(e, "eight");  // a second emission is not seen
         return false;
       },
       true, "seven"},
      {"signal without a limit", std::nullopt,
       [](Emitter& e) {
         fire(e, "three");
         return false;
       },
       true, "three"},
      {"limit runs out", 50ms, [](Emitter&) { return false; }, false, QString()},
      {"sender destroyed", std::nullopt,
       [](Emitter& e) {
         delete &e;
         return true;
       },
       false, QString()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* emitter = new Emitter;
    auto outcome = std::make_shared<Outcome>();
    auto task = awaitOnce(emitter, c.limit, outcome, {});
    const SharedResult<> run = SharedResult<>::start(std::move(task));
    // Nothing resumes inside the emission: the frame continues from the loop.
    const bool deleted = c.meanwhile(*emitter);
    EXPECT_EQ(outcome->resumed, 0);
    runShared(run, 10s);
    EXPECT_EQ(outcome->came, c.came);
    EXPECT_EQ(outcome->value, c.value);
    // A later emission or limit reaches nothing.
    if (!deleted) {
      fire(*emitter, "nine");
      spin(100ms);
      delete emitter;
    }
    EXPECT_EQ(outcome->resumed, 1);
    EXPECT_EQ(outcome->value, c.value);
  }
}

TEST(SignalWait, AnEmissionBetweenItsConstructionAndTheAwaitCounts) {
  Emitter emitter;
  auto outcome = std::make_shared<Outcome>();
  auto task = awaitOnce(&emitter, 10s, outcome, [&emitter] { fire(emitter, "early"); });
  runTask(std::move(task), 10s);
  EXPECT_TRUE(outcome->came);
  EXPECT_EQ(outcome->value, "early");
  EXPECT_EQ(outcome->resumed, 1);
}
