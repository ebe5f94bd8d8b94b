#pragma once

#include "util/json.h"

#include <QString>

class QFrame;
class QWidget;

namespace vantrell::gui {

// "name · 默认" (or "—" without a name); the marker only when is_default is true.
QString deviceCardTitle(const Json& device, bool zh);
// serial (or "—") · kit · vendor, the empty parts left out.
QString deviceCardSubtitle(const Json& device, bool zh);

// A card of one device of the account: title above a monospace subtitle.
QFrame* makeDeviceCard(const Json& device, bool zh, QWidget* parent);

}  // namespace vantrell::gui
