#pragma once

// The rules of a new job that need no state: which kit to suggest when a
// device is registered, the label tree's levels and the guidance text of the
// label step, and the message for an unreadable folder.

#include "capture/device_preview.h"

#include <QList>
#include <QString>

#include <exception>
#include <optional>

namespace vantrell {

// quad when a detected file is a channel video or the preview says quad.
std::optional<QString> suggestedKit(const DevicePreview& preview);

QList<SelectableLabel> labelsAt(const QList<SelectableLabel>& labels, qint64 level,
                                std::optional<qint64> parentId = std::nullopt);
// The information box of the label step for the current choice.
QString labelGuidance(bool level1Chosen, bool level2Chosen, bool level3Chosen = false);

// The text a user sees for an error of the folder scan or the device step:
// a folder that cannot be read gets one plain sentence. Translated when shown.
UiText folderErrorText(const std::exception& error);
UiText folderErrorText(std::exception_ptr error);

}  // namespace vantrell
