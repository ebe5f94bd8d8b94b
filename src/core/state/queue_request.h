#pragma once

#include "state/app_state.h"
#include "util/json.h"

#include <QList>
#include <QString>

#include <optional>

namespace vantrell {

// Where the processes of one profile (the window, `vantrell`) meet: the lock
// that says which of them runs the upload queue, and the folder where the
// others leave their requests for it.
struct QueuePaths {
  QString lockFile;
  QString requestFolder;

  // Beside the settings of the standard profile (XDG_CONFIG_HOME/Vantrell).
  static QueuePaths standard();
  // Beside a settings file of its own (tests, a second profile).
  static QueuePaths beside(const QString& settingsFile);
};

// What one process asks of the queue's owner.
struct QueueRequest {
  enum class Action { add, pause, resume, retry, remove };
  Action action = Action::add;
  QString jobId;                            // all but add
  std::optional<AppState::JobDraft> draft;  // add
  QString username;                         // the account the request belongs to

  Json toJson() const;
  // nullopt for anything that is not a request of this shape.
  static std::optional<QueueRequest> fromJson(const Json& json);
};

// Leaves a request for the owner: written beside and renamed into place, so the
// owner never reads half a file. Throws std::runtime_error when it cannot be written.
void postQueueRequest(const QueuePaths& paths, const QueueRequest& request);

// Leaves the requests together: all of them, or none when one cannot be
// written. Throws std::runtime_error then.
void postQueueRequests(const QueuePaths& paths, const QList<QueueRequest>& requests);

// Who holds the queue lock of `paths` ("vantrell upload (pid 123)"), empty
// when nobody says.
QString queueHolderAt(const QueuePaths& paths);

// Hands the actions of a state that does not run the queue to the process
// that does, through the request folder of `paths`.
QueueHandOver queueHandOverTo(const QueuePaths& paths);

}  // namespace vantrell
