#pragma once

#include "state/app_state.h"

#include <QDateTime>

#include <memory>

namespace vantrell::test {

inline constexpr JobStatusUi kAllStates[] = {JobStatusUi::queued, JobStatusUi::uploading, JobStatusUi::paused,
                                             JobStatusUi::failed, JobStatusUi::submitted, JobStatusUi::waiting};

// One job in every state (ids are the state names), with an upload already
// created so that a resumed run would continue it.
inline JobList jobsInEveryState() {
  JobList list;
  for (const JobStatusUi status : kAllStates) {
    auto job = std::make_shared<UploadJob>();
    job->id = jobStatusName(status);
    job->sessionId = QStringLiteral("S-") + job->id;
    job->folder = QStringLiteral("/data/") + job->id;
    job->uploadId = 40;
    job->status = status;
    if (status == JobStatusUi::failed) job->error = QStringLiteral("boom");
    if (status == JobStatusUi::paused) job->pauseRequested = true;
    if (status == JobStatusUi::waiting) job->retryAt = QDateTime::currentDateTime();
    list.append(job);
  }
  return list;
}

}  // namespace vantrell::test
