#include "preview/wav_peaks.h"

#include "util/errors.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace vantrell::sensor_internal {
namespace {

// A run of kWavRunFrames frames of a file with thousands of channels would be
// hundreds of megabytes; such runs are read in smaller pieces.
constexpr qint64 kMaxRunBytes = qint64(1) << 20;

[[noreturn]] void failTruncated() {
  throw FormatError(uiText("vantrell::WavPeaks", "The WAV file is truncated"));
}

std::uint16_t le16(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t le32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Reads exactly `count` bytes unless the source ends first; returns how many arrived.
qint64 readFully(ByteSource& source, unsigned char* into, qint64 count) {
  qint64 done = 0;
  while (done < count) {
    const qint64 n = source.read(reinterpret_cast<char*>(into) + done, count - done);
    if (n <= 0) break;
    done += n;
  }
  return done;
}

struct WavFormat {
  std::uint16_t tag = 0;
  std::uint16_t channels = 0;
  std::uint32_t sampleRate = 0;
  std::uint16_t blockAlign = 0;
  std::uint16_t bitsPerSample = 0;
};

struct WavLayout {
  WavFormat format;
  qint64 dataStart = 0;
  qint64 dataSize = 0;
};

// Chunk headers read through a window of the file: a run of empty or tiny
// chunks (a crashed recorder leaves megabytes of zeros behind its data) costs
// no system call per header, and a run of zeros is passed over a window at a time.
class ChunkWindow {
 public:
  static constexpr qint64 kWindowBytes = 64 * 1024;

  ChunkWindow(ByteSource& source, qint64 length) : _source(source), _length(length), _bytes(kWindowBytes) {}

  // `count` (at most kWindowBytes) bytes at `position`, which must lie inside
  // the length; the source ending early means the file was cut.
  const unsigned char* at(qint64 position, qint64 count) {
    if (position < _start || position + count > _start + _filled) {
      _source.seek(position);
      _start = position;
      _filled = readFully(_source, _bytes.data(), std::min(kWindowBytes, _length - position));
      if (_filled < count) failTruncated();
    }
    return _bytes.data() + (position - _start);
  }

  // The first header position from `position` on, in steps of 8 bytes, whose
  // 8 bytes are not all zero; the walk would reach it through empty chunks of
  // id zero. A position with fewer than 8 bytes left when there is none.
  qint64 pastZeroHeaders(qint64 position) {
    for (qint64 probe = position; probe < _length;) {
      const unsigned char* bytes = at(probe, 1);
      const unsigned char* end = bytes + (_start + _filled - probe);
      const unsigned char* nonZero = std::find_if(bytes, end, [](unsigned char b) { return b != 0; });
      if (nonZero != end) return position + (probe + (nonZero - bytes) - position) / 8 * 8;
      probe += end - bytes;
    }
    return position + (_length - position) / 8 * 8;
  }

 private:
  ByteSource& _source;
  qint64 _length;
  std::vector<unsigned char> _bytes;
  qint64 _start = 0;
  qint64 _filled = 0;
};

bool allZero(const unsigned char* header) {
  return std::all_of(header, header + 8, [](unsigned char b) { return b == 0; });
}

WavLayout readLayout(ByteSource& source) {
  unsigned char riff[12];
  if (readFully(source, riff, 12) != 12 || std::memcmp(riff, "RIFF", 4) != 0 ||
      std::memcmp(riff + 8, "WAVE", 4) != 0) {
    throw FormatError(uiText("vantrell::WavPeaks", "Unsupported WAV format"));
  }

  const qint64 length = source.size();
  ChunkWindow window(source, length);
  std::optional<WavFormat> format;
  std::optional<std::pair<qint64, qint64>> data;
  qint64 position = 12;
  while (length - position >= 8) {
    const unsigned char* header = window.at(position, 8);
    if (allZero(header)) {
      position = window.pastZeroHeaders(position);
      continue;
    }
    const char id[4] = {char(header[0]), char(header[1]), char(header[2]), char(header[3])};
    const qint64 size = le32(header + 4);
    const qint64 start = position + 8;
    if (start + size > length) failTruncated();
    if (std::memcmp(id, "fmt ", 4) == 0) {
      if (size < 16) throw FormatError(uiText("vantrell::WavPeaks", "Invalid WAV header"));
      const unsigned char* fmt = window.at(start, 16);
      format = WavFormat{le16(fmt), le16(fmt + 2), le32(fmt + 4), le16(fmt + 12), le16(fmt + 14)};
    } else if (std::memcmp(id, "data", 4) == 0) {
      data = {start, size};
    }
    position = start + size + (size & 1);
  }

  const auto supported = [](const WavFormat& f) {
    const bool depth =
        f.bitsPerSample == 8 || f.bitsPerSample == 16 || f.bitsPerSample == 24 || f.bitsPerSample == 32;
    const bool encoding = f.tag == 1 || (f.tag == 3 && f.bitsPerSample == 32);
    return f.channels >= 1 && f.sampleRate >= 1 && f.blockAlign >= 1 && depth && encoding &&
           f.blockAlign == f.channels * f.bitsPerSample / 8;
  };
  if (!data || !format || !supported(*format))
    throw FormatError(uiText("vantrell::WavPeaks", "Unsupported WAV encoding"));
  return WavLayout{*format, data->first, data->second};
}

// Magnitude of one sample, clamped to 1; NaN for a float that is not finite.
template <int Bits, bool Float>
double samplePeak(const unsigned char* p) {
  double value;
  if constexpr (Float) {
    const std::uint32_t bits = le32(p);
    float f;
    std::memcpy(&f, &bits, 4);
    value = f;
    if (!std::isfinite(value)) return NAN;
  } else if constexpr (Bits == 8) {
    value = (static_cast<int>(p[0]) - 128) / 128.0;
  } else if constexpr (Bits == 16) {
    value = static_cast<std::int16_t>(le16(p)) / 32768.0;
  } else if constexpr (Bits == 24) {
    const std::int32_t raw = static_cast<std::int32_t>(p[0] | (p[1] << 8) | (p[2] << 16));
    value = ((raw ^ 0x800000) - 0x800000) / 8388608.0;
  } else {
    value = static_cast<std::int32_t>(le32(p)) / 2147483648.0;
  }
  return std::min(std::fabs(value), 1.0);
}

template <int Bits, bool Float>
void accumulate(const unsigned char* bytes, qint64 frameCount, qint64 firstFrame, int channels,
                qint64 totalFrames, QList<double>& buckets) {
  constexpr int kBytes = Bits / 8;
  const qint64 bucketCount = buckets.size();
  double* out = buckets.data();
  for (qint64 i = 0; i < frameCount; ++i) {
    double peak = 0;
    const unsigned char* frame = bytes + i * channels * kBytes;
    for (int c = 0; c < channels; ++c) {
      const double sample = samplePeak<Bits, Float>(frame + c * kBytes);
      if (sample > peak) peak = sample;  // false for NaN: such samples are ignored
    }
    // Exact integer form of floor(buckets × index / frames).
    const qint64 bucket = std::min(bucketCount - 1, bucketCount * (firstFrame + i) / totalFrames);
    if (peak > out[bucket]) out[bucket] = peak;
  }
}

using Accumulator = void (*)(const unsigned char*, qint64, qint64, int, qint64, QList<double>&);

Accumulator accumulatorFor(const WavFormat& format) {
  if (format.tag == 3) return &accumulate<32, true>;
  switch (format.bitsPerSample) {
    case 8:
      return &accumulate<8, false>;
    case 16:
      return &accumulate<16, false>;
    case 24:
      return &accumulate<24, false>;
    default:
      return &accumulate<32, false>;
  }
}

}  // namespace

QList<double> readWavPeaks(ByteSource& source, double& seconds) {
  const WavLayout layout = readLayout(source);
  const WavFormat& format = layout.format;
  const qint64 blockAlign = format.blockAlign;
  const qint64 frames = layout.dataSize / blockAlign;
  const qint64 bucketCount = std::min<qint64>(frames, kMaxAudioBuckets);
  seconds = static_cast<double>(frames) / format.sampleRate;
  QList<double> buckets(bucketCount, 0.0);
  if (frames == 0) return buckets;

  const Accumulator accumulate = accumulatorFor(format);
  const qint64 runFrames = std::clamp<qint64>(kMaxRunBytes / blockAlign, 1, kWavRunFrames);
  std::unique_ptr<unsigned char[]> run(new unsigned char[static_cast<std::size_t>(runFrames * blockAlign)]);
  source.seek(layout.dataStart);
  for (qint64 done = 0; done < frames;) {
    const qint64 count = std::min(runFrames, frames - done);
    if (readFully(source, run.get(), count * blockAlign) != count * blockAlign) failTruncated();
    accumulate(run.get(), count, done, format.channels, frames, buckets);
    done += count;
  }
  return buckets;
}

}  // namespace vantrell::sensor_internal
