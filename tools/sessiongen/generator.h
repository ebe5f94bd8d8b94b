#pragma once

#include "options.h"

#include <QString>

namespace vantrell::sessiongen {

struct GeneratedSession {
  QString folder;   // absolute path of the session folder
  QString keyFile;  // encrypted mode: the device private key written, if any
};

// Creates the session folder inside options.outDir and writes every file of it
// (and, in encrypted mode, the device key file). On failure nothing half-written
// is left and GenError (or UsageError) is thrown.
GeneratedSession generateSession(const Options& options);

}  // namespace vantrell::sessiongen
