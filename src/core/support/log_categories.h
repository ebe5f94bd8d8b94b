#pragma once

#include <QLoggingCategory>

// Where a message comes from, in the support log and on stderr. Warnings and
// errors of every category reach the support log (support_log.h); debug
// output never does.
namespace vantrell {
Q_DECLARE_LOGGING_CATEGORY(lcApp)      // start-up and shutdown
Q_DECLARE_LOGGING_CATEGORY(lcService)  // calls to the collection service and their retries
Q_DECLARE_LOGGING_CATEGORY(lcSession)  // sign-in, session and version checks
Q_DECLARE_LOGGING_CATEGORY(lcUpload)   // upload runs, their waits and failures
Q_DECLARE_LOGGING_CATEGORY(lcState)    // the stored queue and preferences
Q_DECLARE_LOGGING_CATEGORY(lcPreview)  // previews of plain and encrypted sessions
Q_DECLARE_LOGGING_CATEGORY(lcExport)   // decrypted exports
Q_DECLARE_LOGGING_CATEGORY(lcPlayer)   // the window's player (libmpv)
}  // namespace vantrell
