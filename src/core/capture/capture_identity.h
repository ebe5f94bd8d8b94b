#pragma once

#include "util/json.h"

#include <QString>

#include <optional>

namespace vantrell {

// The session id of a capture folder: its own name, from the normalised path.
// Throws FormatError "请选择采集文件夹" for an empty path.
QString captureSessionId(const QString& folder);

// Ego 4 rigs carry "SE4" in their serial number.
bool isEgo4Serial(const QString& serial);

// The model name to register an Ego 4 serial under: the one quad model of the
// service's list (deviceNames) whose client model or name reads as Ego 4. nullopt
// for other serials, and when no model or several fit.
std::optional<QString> modelForSerial(const QString& serial, const Json& models);

}  // namespace vantrell
