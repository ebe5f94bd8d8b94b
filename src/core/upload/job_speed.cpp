/*
 * Keeps a job's speed figures in the job itself; the first counted transfer only sets the start
 * times, since a speed needs two moments.
 */
#include "upload/job_speed.h"

namespace vantrell {

void markTransferred(UploadJob& job, qint64 count, const QDateTime& now) {
  if (count <= 0) return;
  if (!job.speedSince) job.speedSince = now;
  job.speedBytes += count;
  if (job.lastTransferAt) {
    const double dt = static_cast<double>(job.lastTransferAt->msecsTo(now)) / 1000.0;
    // Two transfers in the same millisecond leave the current speed alone, though their bytes
    // still count towards the average.
    if (dt > 0) {
      const double instantaneous = static_cast<double>(count) / dt;
      // From 100 with a new 200: 35 + 130 = 165.
      job.currentSpeed =
          job.currentSpeed > 0 ? job.currentSpeed * 0.35 + instantaneous * 0.65 : instantaneous;
    }
  }
  job.lastTransferAt = now;
  const double elapsed = static_cast<double>(job.speedSince->msecsTo(now)) / 1000.0;
  if (elapsed > 0) job.averageSpeed = static_cast<double>(job.speedBytes) / elapsed;
}

void resetSpeed(UploadJob& job) {
  job.speedSince.reset();
  job.lastTransferAt.reset();
  job.speedBytes = 0;
  job.currentSpeed = 0;
  job.averageSpeed = 0;
}

}  // namespace vantrell
