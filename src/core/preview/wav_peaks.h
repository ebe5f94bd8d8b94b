#pragma once

#include "preview/sensor_byte_source.h"

#include <QList>

namespace vantrell::sensor_internal {

inline constexpr int kMaxAudioBuckets = 1600;
inline constexpr int kWavRunFrames = 4096;

// The peak envelope of a RIFF/WAVE file (integer PCM of 8, 16, 24 or 32 bits, or
// 32-bit float): at most kMaxAudioBuckets values in 0…1, in time order. `seconds`
// is set to frames / sample rate as soon as the header is accepted, so it keeps
// that value when the samples fail later. Throws FormatError with the
// user-facing text for a file that is not such a WAVE file or is cut short, and
// SensorReadError when reading fails.
QList<double> readWavPeaks(ByteSource& source, double& seconds);

}  // namespace vantrell::sensor_internal
