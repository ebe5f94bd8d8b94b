#include "support/log_categories.h"

namespace vantrell {
// Debug output stays off unless QT_LOGGING_RULES turns it on.
Q_LOGGING_CATEGORY(lcApp, "vantrell.app", QtInfoMsg)
Q_LOGGING_CATEGORY(lcService, "vantrell.service", QtInfoMsg)
Q_LOGGING_CATEGORY(lcSession, "vantrell.session", QtInfoMsg)
Q_LOGGING_CATEGORY(lcUpload, "vantrell.upload", QtInfoMsg)
Q_LOGGING_CATEGORY(lcState, "vantrell.state", QtInfoMsg)
Q_LOGGING_CATEGORY(lcPreview, "vantrell.preview", QtInfoMsg)
Q_LOGGING_CATEGORY(lcExport, "vantrell.export", QtInfoMsg)
Q_LOGGING_CATEGORY(lcPlayer, "vantrell.player", QtInfoMsg)
}  // namespace vantrell
