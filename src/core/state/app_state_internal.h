#pragma once

#include "state/app_state.h"
#include "state/queue_request.h"

#include <QStringList>

namespace vantrell {

// The stored layout: the bundle holds these ten keys in this order, and each is
// also written under its own key.
inline const QStringList& prefsKeys() {
  static const QStringList keys = {
      QStringLiteral("server"),      QStringLiteral("custom_server"), QStringLiteral("queue_account"),
      QStringLiteral("token"),       QStringLiteral("username"),      QStringLiteral("operator"),
      QStringLiteral("zh"),          QStringLiteral("theme"),         QStringLiteral("jobs"),
      QStringLiteral("saved_queues")};
  return keys;
}

inline const char* kBundleKey = "upload_state_v2";

QString themeModeName(ThemeMode mode);

// A request about one job of the account's queue, for the process that runs it.
inline QueueRequest jobRequest(QueueRequest::Action action, const QString& jobId, const QString& username) {
  QueueRequest request;
  request.action = action;
  request.jobId = jobId;
  request.username = username;
  return request;
}

}  // namespace vantrell
