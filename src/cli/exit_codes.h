#pragma once

namespace vantrell::cli {

// Process exit codes; scripts rely on them, so they never change.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;        // the work failed (bad file, wrong key, I/O)
inline constexpr int kExitUsage = 2;          // the command line is wrong
inline constexpr int kExitIncomplete = 3;     // scan: the folder misses roles or breaks its template
inline constexpr int kExitInterrupted = 130;  // export stopped by Ctrl+C or SIGTERM (output removed)

}  // namespace vantrell::cli
