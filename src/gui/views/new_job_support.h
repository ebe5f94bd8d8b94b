#pragma once

// The rules of the new job panel that need no widgets: when a device message
// asks for registration, which kit to suggest, the label tree's levels and the
// guidance text of the label step, and the message for an unreadable folder.

#include "capture/device_preview.h"

#include <QList>
#include <QString>

#include <exception>
#include <optional>

namespace vantrell::gui {

// The device is unknown or has no collector: registering (binding) it helps.
bool needsRegister(const std::optional<QString>& message);
// "绑定到当前账号" for an unbound device, "登记设备" otherwise.
QString registerOfferText(const std::optional<QString>& message, bool zh);
// quad when a detected file is a channel video or the preview says quad.
std::optional<QString> suggestedKit(const DevicePreview& preview);

QList<SelectableLabel> labelsAt(const QList<SelectableLabel>& labels, qint64 level,
                                std::optional<qint64> parentId = std::nullopt);
// The information box of the label step for the current choice.
QString labelGuidance(bool level1Chosen, bool level2Chosen, bool zh);

// The text a user sees for an error of the folder scan or the device step:
// a folder that cannot be read gets one plain sentence.
QString folderErrorText(const std::exception& error, bool zh);
QString folderErrorText(std::exception_ptr error, bool zh);

}  // namespace vantrell::gui
