#include "platform/progress_title.h"

#include "state/app_state.h"

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace vantrell::gui {

QString progressTitle(const AppStateFields& fields, const QString& baseTitle) {
  bool uploading = false;
  qint64 total = 0;
  qint64 done = 0;
  double progressSum = 0;
  int counted = 0;
  for (const auto& job : fields.jobs) {
    if (job->status == JobStatusUi::uploading) uploading = true;
    // A job waiting for the service is still work to do, like a queued one.
    if (job->status != JobStatusUi::uploading && job->status != JobStatusUi::queued &&
        job->status != JobStatusUi::waiting)
      continue;
    const qint64 bytes = job->bytesTotal();
    total += bytes;
    done += std::clamp<qint64>(job->bytesDone, 0, bytes);
    progressSum += std::clamp(job->progress, 0.0, 1.0);
    ++counted;
  }
  if (!uploading) return baseTitle;
  const double fraction = total > 0 ? static_cast<double>(done) / static_cast<double>(total)
                                    : (counted > 0 ? progressSum / counted : 0.0);
  // Rounded down: 100 % only once every byte is there.
  const int percent = std::clamp(static_cast<int>(std::floor(fraction * 100.0)), 0, 100);
  return u"%1% · %2"_s.arg(percent).arg(baseTitle);
}

}  // namespace vantrell::gui
