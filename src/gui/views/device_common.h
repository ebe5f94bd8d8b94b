#pragma once

// Small pieces shared by the devices page, the registration sheet and the new
// job panel: who may register devices, kit names, tinted glyph icons, and
// awaiting a dialog from a coroutine.

#include "theme/theme.h"

#include <qcoro/qcorotask.h>
#include <QIcon>
#include <QString>

class QDialog;

namespace vantrell::gui {

// Roles that may register (bind) a device: the collector roles.
bool isRegisteringRole(const QString& role);
// Roles that may add a device model to the catalogue.
bool isModelAddingRole(const QString& role);

// "Quad" for quad, "Stereo" for stereo (translated), any other value as it comes.
QString kitText(const QString& kit);

// A Material glyph drawn as an icon in a theme colour (for buttons with text).
QIcon glyphIcon(const QString& name, Token token, int pixelSize = 18);

// Waits for a dialog that was opened with open(): its result, or
// QDialog::Rejected when it is destroyed before it finishes.
QCoro::Task<int> dialogResult(QDialog* dialog);

}  // namespace vantrell::gui
