#pragma once

#include <QString>

namespace vantrell::cli {

// Path arguments arrive as the lossless text of their bytes (main.cpp); these
// give the path the core takes for them (see util/native_path.h), so that a name
// that is not UTF-8 names that very file. Messages show the argument with such
// bytes as U+FFFD.

// Throws CliFailure "folder not found" for an empty argument: a script's unset
// variable names no folder, never the current one.
void refuseEmpty(const QString& argument);

// The absolute, cleaned core path of a folder argument that exists and can be
// listed. Throws CliFailure with one line otherwise (missing or empty, not a
// folder, no permission).
QString requireReadableFolder(const QString& argument);

// The core path of a file argument. UTF-8 paths come back as they are, for the
// caller's own checks; one that is not UTF-8 and does not exist throws
// CliFailure "file not found".
QString filePathArgument(const QString& argument);

// The core path of an output folder argument. A folder that does not exist
// yet and whose missing names are not UTF-8 is created here (as the export
// would), since no text could name it otherwise. Throws CliFailure when that
// fails, and for an empty argument.
QString outputFolderArgument(const QString& argument);

// Removes the folders outputFolderArgument created that are still empty: a
// command that failed leaves nothing behind.
void removeUnusedCreatedFolders();

}  // namespace vantrell::cli
