#pragma once

#include <QString>

namespace vantrell {
struct AppStateFields;
}

namespace vantrell::gui {

// The window title with the overall upload progress in front while jobs
// transfer ("42% · Vantrell Upload 1.5.4"): the bytes done over the bytes of
// every uploading and queued job. The base title when nothing is uploading.
QString progressTitle(const AppStateFields& fields, const QString& baseTitle);

}  // namespace vantrell::gui
