#pragma once

// The queue's views: every job, the ones still to do (queued, running,
// waiting, paused), the failed and the finished ones.

#include "model/models.h"

#include <QList>
#include <QStringList>

#include <array>
#include <memory>

namespace vantrell {

enum class JobFilter { all, active, failed, finished };

inline bool jobMatches(JobStatusUi status, JobFilter filter) {
  switch (filter) {
    case JobFilter::all:
      return true;
    case JobFilter::failed:
      return status == JobStatusUi::failed;
    case JobFilter::finished:
      return status == JobStatusUi::submitted;
    case JobFilter::active:
      break;
  }
  return status != JobStatusUi::failed && status != JobStatusUi::submitted;
}

// Jobs per filter, indexed by the enum's value.
using JobFilterCounts = std::array<int, 4>;

template <typename Jobs>
JobFilterCounts countJobs(const Jobs& jobs) {
  JobFilterCounts counts{};
  for (const auto& job : jobs)
    for (const JobFilter filter : {JobFilter::all, JobFilter::active, JobFilter::failed, JobFilter::finished})
      if (jobMatches(job->status, filter)) ++counts[static_cast<std::size_t>(filter)];
  return counts;
}

// Ids of the jobs the filter shows, in order.
template <typename Jobs>
QStringList jobIdsMatching(const Jobs& jobs, JobFilter filter) {
  QStringList ids;
  for (const auto& job : jobs)
    if (jobMatches(job->status, filter)) ids.append(job->id);
  return ids;
}

}  // namespace vantrell
