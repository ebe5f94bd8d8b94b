#pragma once

#include "options.h"

#include <QString>

namespace vantrell::sessiongen {

// Creates the session folder inside options.outDir and writes every file of it.
// Returns the folder's absolute path. On failure the half-written folder is
// removed and GenError (or UsageError) is thrown.
QString generateSession(const Options& options);

}  // namespace vantrell::sessiongen
