#pragma once

#include <QIcon>

namespace vantrell::host {

// The program's icon, drawn in the accent colour: a rounded tile with an
// upward arrow over a base line (the upload), at the sizes desktops ask for.
QIcon appIcon();

}  // namespace vantrell::host
