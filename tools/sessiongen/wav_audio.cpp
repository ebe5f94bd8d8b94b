/*
 * Synthesizes a WAV file from the options alone, without reading any input. The layout is computed
 * first, because the RIFF and data sizes precede the samples in the stream and the header is never
 * revisited. The size check and the writer use the same layout function, so they agree on the byte
 * counts. Samples are then generated in runs and encoded one at a time.
 */
#include "wav_audio.h"

#include "gen_error.h"
#include "rng.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

using namespace Qt::StringLiterals;

namespace vantrell::sessiongen {

namespace {

// Keeps only the low bytes, so a negative number cast to unsigned comes out as two's complement:
// -2 in 2 bytes is FE FF.
void putLe(QByteArray& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += char((value >> (8 * i)) & 0xFF);
}

void putSample(QByteArray& out, AudioFormat format, double value) {
  value = std::clamp(value, -1.0, 1.0);
  switch (format) {
    case AudioFormat::Pcm8:
      // 8-bit WAV samples are unsigned with silence at 128, so -1, 0 and 1 become 1, 128 and 255.
      putLe(out, std::uint64_t(std::lround(value * 127.0) + 128), 1);
      break;
    case AudioFormat::Pcm16:
      // Signed formats scale by the positive maximum, so both extremes fit: -1 gives -32767, never
      // -32768.
      putLe(out, std::uint64_t(std::lround(value * 32767.0)), 2);
      break;
    case AudioFormat::Pcm24:
      putLe(out, std::uint64_t(std::lround(value * 8388607.0)), 3);
      break;
    case AudioFormat::Pcm32:
      putLe(out, std::uint64_t(std::llround(value * 2147483647.0)), 4);
      break;
    case AudioFormat::Float32:
      putLe(out, std::bit_cast<std::uint32_t>(float(value)), 4);
      break;
  }
}

// writeWavAudio unpacks these fields by position, so their order must match the names there.
struct WavLayout {
  std::int64_t frames;
  int bits;
  int blockAlign;
  std::int64_t dataBytes;
  bool isFloat;
  std::int64_t riffBytes;  // everything after the RIFF size field
};

WavLayout wavLayout(const Options& options) {
  WavLayout layout{};
  const double seconds = options.audioSeconds.value_or(options.durationSeconds);
  layout.frames = std::llround(seconds * options.audioRate);
  layout.bits = bitsPerSample(options.audioFormat);
  layout.blockAlign = options.audioChannels * layout.bits / 8;
  layout.dataBytes = layout.frames * layout.blockAlign;
  layout.isFloat = options.audioFormat == AudioFormat::Float32;
  // "WAVE", the fmt chunk, the optional fact chunk and the data chunk's header: 36 bytes, or 48
  // for float.
  const std::int64_t headerBytes = 4 + (8 + 16) + (layout.isFloat ? 8 + 4 : 0) + 8;
  // The pad byte counts here but not in dataBytes: 3 mono 8-bit frames give 36 + 3 + 1 = 40.
  layout.riffBytes = headerBytes + layout.dataBytes + layout.dataBytes % 2;
  return layout;
}

}  // namespace

void checkWavFits(const Options& options) {
  if (options.omitRoles.contains(u"audio"_s)) return;
  const WavLayout layout = wavLayout(options);
  if (layout.riffBytes > 0xFFFFFFFFLL)
    throw UsageError(u"audio of %1 bytes does not fit in a WAV file"_s.arg(layout.dataBytes));
}

void writeWavAudio(const PlannedFile& file, const Options& options, FileSink& sink) {
  checkWavFits(options);
  const auto [frames, bits, blockAlign, dataBytes, isFloat, riffBytes] = wavLayout(options);

  QByteArray header;
  header += "RIFF";
  putLe(header, std::uint64_t(riffBytes), 4);
  header += "WAVEfmt ";
  putLe(header, 16, 4);
  putLe(header, isFloat ? 3 : 1, 2);
  putLe(header, std::uint64_t(options.audioChannels), 2);
  putLe(header, std::uint64_t(options.audioRate), 4);
  putLe(header, std::uint64_t(options.audioRate) * std::uint64_t(blockAlign), 4);
  putLe(header, std::uint64_t(blockAlign), 2);
  putLe(header, std::uint64_t(bits), 2);
  if (isFloat) {
    // Non-integer encodings carry a "fact" chunk with the frame count.
    header += "fact";
    putLe(header, 4, 4);
    putLe(header, std::uint64_t(frames), 4);
  }
  header += "data";
  putLe(header, std::uint64_t(dataBytes), 4);
  sink.write(header);

  Rng rng = Rng::forFile(options.seed, file.name);
  constexpr double kTau = 2.0 * std::numbers::pi;
  constexpr std::int64_t kRunFrames = 4096;
  QByteArray run;
  for (std::int64_t start = 0; start < frames; start += kRunFrames) {
    run.clear();
    const std::int64_t end = std::min(frames, start + kRunFrames);
    for (std::int64_t frame = start; frame < end; ++frame) {
      // Time comes from the absolute frame number, so the signal continues smoothly from one run
      // to the next.
      const double t = double(frame) / options.audioRate;
      // Swells from 0.2 at 0 s to 0.8 at 2 s and back, every 4 s, which keeps the tone below
      // clipping.
      const double envelope = 0.2 + 0.6 * (0.5 + 0.5 * std::sin(kTau * t / 4.0 - std::numbers::pi / 2));
      for (int channel = 0; channel < options.audioChannels; ++channel) {
        const double signal = options.audioSignal == AudioSignal::Sine
                                  ? std::sin(kTau * 440.0 * t + channel * 0.7)
                                  : rng.symmetric();
        putSample(run, options.audioFormat, envelope * signal);
      }
    }
    sink.write(run);
  }
  // RIFF chunks are aligned to even offsets; riffBytes already includes this byte.
  if (dataBytes % 2) sink.write(QByteArrayView("\0", 1));
}

}  // namespace vantrell::sessiongen
