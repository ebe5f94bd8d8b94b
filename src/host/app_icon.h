#pragma once

#include <QIcon>
#include <QImage>

namespace vantrell::host {

// The program's icon, drawn in the accent colour: a rounded tile with an
// upward arrow over a base line (the upload), at the sizes desktops ask for.
QIcon appIcon();

// One square rendering of that icon, size × size pixels (no display needed).
QImage appIconImage(int size);

}  // namespace vantrell::host
