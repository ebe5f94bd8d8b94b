#pragma once

#include <QString>

namespace vantrell {

// Prints `line` as a warning the first time it comes in this run and never
// again: conditions that repeat on every write or every transfer (no
// credential store, no screen saver service) would otherwise flood the terminal.
// Returns whether it printed.
bool warnOnce(const QString& line);

}  // namespace vantrell
