#pragma once

#include "state/app_state.h"
#include "support/app_harness.h"
#include "support/app_state_access.h"
#include "support/run_task.h"
#include "upload_fixture.h"

#include <gtest/gtest.h>

namespace vantrell::test {

// AppState signed in to the reference service, its session client replaced by
// one with short back-off waits and the given time limit per attempt.
struct QueueLive {
  explicit QueueLive(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    state = h.make(service.baseUrl(), /*stubVersion=*/false);
    runTask(state->restore());
    EXPECT_EQ(runTask(state->login(QStringLiteral("demo"), QStringLiteral("demo1234"))), std::nullopt);
    access(*state).api->close();
    access(*state).api = VantrellApi::create(access(*state).server, access(*state).token, timeout,
                                             fastEnvironment(service.baseUrl()));
    service.setUploadConfig(kPart);
  }

  // Queues a job at the front, as a new job is.
  std::shared_ptr<UploadJob> add(const UploadFolder& folder, bool validate = false) {
    auto job = makeJob(folder, validate);
    access(*state).jobs.prepend(job);
    return job;
  }

  // Parts reach storage slowly, so that jobs stay running for a while.
  void slowStorage(int delayMs = 120) {
    service.addFault({.method = "PUT", .path = "/storage/*", .count = -1, .delayMs = delayMs});
  }

  bool settled(const std::shared_ptr<UploadJob>& job) const {
    return !access(*state)._running.contains(job->id) && job->status != JobStatusUi::uploading;
  }

  QString storedJobs() const { return h.stored(QStringLiteral("jobs")).toString(); }

  DevService service;
  AppHarness h;
  std::unique_ptr<AppState> state;
};

}  // namespace vantrell::test
