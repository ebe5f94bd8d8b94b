#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace vantrell {

// The session folder for paths dropped on the window: the first path that is a
// folder, or the folder holding the first path that is a file (symbolic links
// followed). Empty, missing and other paths are passed over; nullopt when none fits.
std::optional<QString> droppedSessionFolder(const QStringList& paths);

}  // namespace vantrell
