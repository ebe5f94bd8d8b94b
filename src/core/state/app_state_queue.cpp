#include "state/app_state.h"

namespace vantrell {

void AppState::kickQueue() {
  // Jobs start only with an allowed version and a session; the transfer engine
  // hooks in here.
  if (versionStatus != VersionStatus::allowed || !signedIn || !api) return;
}

bool AppState::hasActiveTransfers() const {
  if (!_running.isEmpty()) return true;
  for (const auto& job : jobs)
    if (job->status == JobStatusUi::uploading) return true;
  return false;
}

}  // namespace vantrell
