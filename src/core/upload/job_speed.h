#pragma once

#include "model/models.h"

#include <QDateTime>

namespace vantrell {

// Transfer speed of a job (bytes per second): `markTransferred` counts `count`
// bytes sent at `now`, smoothing the current speed (35 % old, 65 % new) and
// averaging since the first counted transfer; `resetSpeed` starts over.
void markTransferred(UploadJob& job, qint64 count, const QDateTime& now = QDateTime::currentDateTime());
void resetSpeed(UploadJob& job);

}  // namespace vantrell
