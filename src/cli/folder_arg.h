#pragma once

#include <QString>

namespace vantrell::cli {

// The absolute, cleaned path of a folder argument that exists and can be listed.
// Throws CliFailure with one line otherwise (missing, not a folder, no permission).
QString requireReadableFolder(const QString& path, bool zh);

}  // namespace vantrell::cli
