#include "small_files.h"

#include "rng.h"
#include "text_format.h"

#include <cmath>

namespace vantrell::sessiongen {

void writePtsTable(const PlannedFile& file, const Options& options, const SessionFacts& facts,
                   FileSink& sink) {
  Rng rng = Rng::forFile(options.seed, file.name);
  const std::int64_t frames = framesPerPart(facts);
  const std::int64_t partStart = facts.startClockNs + partOffsetNs(facts, file.part);
  const double frameNs = 1e9 / facts.fps;
  sink.write("frame_index,timestamp_ns\n");
  QByteArray line;
  for (std::int64_t frame = 0; frame < frames; ++frame) {
    // Added to the ideal time, not to the previous row, so it never accumulates. Rows stay
    // ascending while the frame interval is above 400,000 ns.
    const std::int64_t jitter = std::int64_t(rng.next() % 400'001) - 200'000;  // ±0.2 ms
    // Multiplying by the index keeps rounding from drifting: at 30 fps, frame 3 lands on
    // 100,000,000 ns after the part start.
    line = integerText(frame) + ',' +
           integerText(partStart + std::llround(double(frame) * frameNs) + jitter) + '\n';
    sink.write(line);
  }
}

void writePlaceholderVideo(const PlannedFile& file, const Options& options, FileSink& sink) {
  static constexpr char kFtyp[] =
      "\0\0\0\x18"
      "ftypisom\0\0\x02\0"
      "isomiso2";
  constexpr std::int64_t kFtypBytes = sizeof(kFtyp) - 1;
  std::int64_t remaining = options.placeholderBytes;
  if (remaining >= kFtypBytes) {
    sink.write(QByteArrayView(kFtyp, kFtypBytes));
    remaining -= kFtypBytes;
  }
  // Files with the same non-empty plainName get the same filler for a given seed, even when their
  // own names differ.
  Rng rng = Rng::forFile(options.seed, file.plainName.isEmpty() ? file.name : file.plainName);
  QByteArray chunk;
  while (remaining > 0) {
    const std::int64_t size = std::min<std::int64_t>(remaining, 1 << 20);
    chunk.resize(qsizetype(size));
    for (qsizetype i = 0; i < chunk.size(); i += 8) {
      const std::uint64_t value = rng.next();
      // Low byte first, so the bytes do not depend on the host's byte order. The inner bound cuts
      // the last value short: 76 bytes take nine whole values and half of a tenth.
      for (qsizetype j = 0; j < 8 && i + j < chunk.size(); ++j) chunk[i + j] = char(value >> (8 * j));
    }
    sink.write(chunk);
    remaining -= size;
  }
}

void writeDsStore(FileSink& sink) {
  // The "Bud1" buddy-allocator header of a Finder store, followed by zeros.
  QByteArray bytes(
      "\0\0\0\x01"
      "Bud1\0\0\x10\0\0\0\x08\0\0\0\x10\0",
      20);
  // Pads the 20 header bytes to 4096.
  bytes.append(4076, '\0');
  sink.write(bytes);
}

void writeAppleDouble(FileSink& sink) {
  // AppleDouble magic 0x00051607, version 2, "Mac OS X" filler, no entries.
  QByteArray bytes(
      "\0\x05\x16\x07\0\x02\0\0"
      "Mac OS X        "
      "\0\0",
      26);
  sink.write(bytes);
}

void writeLidarFrame(const PlannedFile& file, const Options& options, FileSink& sink) {
  Rng rng = Rng::forFile(options.seed, file.name);
  // Must match WIDTH and POINTS in the header text below.
  constexpr int kPoints = 4;
  QByteArray text =
      "# .PCD v0.7 - Point Cloud Data file format\nVERSION 0.7\nFIELDS x y z intensity\nSIZE 4 4 4 4\n"
      "TYPE F F F F\nCOUNT 1 1 1 1\nWIDTH 4\nHEIGHT 1\nVIEWPOINT 0 0 0 1 0 0 0\nPOINTS 4\nDATA ascii\n";
  for (int point = 0; point < kPoints; ++point) {
    text += fixedText(5.0 * rng.symmetric(), 3) + ' ' + fixedText(5.0 * rng.symmetric(), 3) + ' ' +
            fixedText(1.0 * rng.symmetric(), 3) + ' ' + fixedText(rng.unit(), 3) + '\n';
  }
  sink.write(text);
}

}  // namespace vantrell::sessiongen
