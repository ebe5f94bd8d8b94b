// WAV peak reader: every input either gives an envelope of at most 1600 peaks in
// 0…1 with a finite, non-negative length, or fails with one of its own messages.
#include "preview/wav_peaks.h"
#include "util/errors.h"

#include <QSet>
#include <QString>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

[[noreturn]] void finding(const char* what) {
  std::fprintf(stderr, "wav_peaks: %s\n", what);
  std::abort();
}

bool knownMessage(const QString& message) {
  // No translator is installed here: messages read in their English source.
  static const QSet<QString> known = {
      QStringLiteral("Unsupported WAV format"),
      QStringLiteral("The WAV file is truncated"),
      QStringLiteral("Invalid WAV header"),
      QStringLiteral("Unsupported WAV encoding"),
  };
  return known.contains(message);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vantrell::sensor_internal::MemoryByteSource source(
      std::string_view(reinterpret_cast<const char*>(data), size));
  double seconds = 0;
  try {
    const QList<double> peaks = vantrell::sensor_internal::readWavPeaks(source, seconds);
    if (peaks.size() > vantrell::sensor_internal::kMaxAudioBuckets) finding("more than 1600 peaks");
    for (double peak : peaks) {
      if (!(peak >= 0 && peak <= 1)) finding("peak outside 0..1");
    }
    if (!peaks.isEmpty() && !(seconds > 0)) finding("peaks without a length");
  } catch (const vantrell::FormatError& error) {
    if (!knownMessage(error.message())) finding("unknown format error message");
  }
  // A memory source never fails to read: any other exception escapes and is a finding.
  if (!std::isfinite(seconds) || seconds < 0) finding("length not finite or negative");
  return 0;
}
