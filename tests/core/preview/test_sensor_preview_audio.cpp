/*
 * Checks how WAV bytes turn into at most 1600 peaks between 0 and 1, a length in seconds, or an
 * error text. Most tests build a file with wavFile, riffWave or wavChunk and send it through
 * loadAudio, so the result passes through the whole folder load. The last two call readWavPeaks
 * with a ByteSource of their own, to make reads fail at a chosen point or to count them. The
 * reader walks all chunks first and reads samples afterwards, and several tests depend on that
 * order.
 */
#include "core/capture/session_folder.h"
#include "preview/sensor_preview.h"
#include "preview/wav_peaks.h"
#include "test_sensor_preview_support.h"
#include "util/errors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;
using namespace vantrell;
using namespace vantrell::test;

namespace {

// The folder holds no IMU file, so only the audio side of the result has content.
SensorPreviewData loadAudio(const QByteArray& wav) {
  SessionFolder folder;
  folder.write(u"audio.wav"_s, wav);
  return sensor_internal::_load(folder.path());
}

// Takes ints because values above 127 in a list of char would be a narrowing error where char is
// signed.
QByteArray bytes(std::initializer_list<int> values) {
  QByteArray out;
  for (int value : values) out += static_cast<char>(value);
  return out;
}

}  // namespace

TEST(SensorAudio, EncodingsDecodeToPeaks) {
  struct Case {
    const char* name;
    QByteArray wav;
    QList<double> peaks;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Integer samples are divided by their full scale and made positive. 8-bit samples are unsigned
  // around 128, so 192 gives 64/128 = 0.5 and 0 gives 1. 24-bit samples are little endian: FF FF
  // FF is -1 and gives 1/8388608. A float above 1 is capped at 1, and one that is not finite
  // counts as 0. With several channels the loudest one sets the peak of the frame: 100 and -16384
  // give 0.5.
  const QList<Case> cases = {
      {"8-bit", wavFile(1, 1, 8000, 8, bytes({128, 192, 0, 255})), {0, 0.5, 1, 127.0 / 128}},
      {"8-bit silence", wavFile(1, 1, 8000, 8, QByteArray(5, char(128))), {0, 0, 0, 0, 0}},
      {"16-bit", wavFile(1, 1, 8000, 16, pcm16({0, 16384, -32768, 32767})), {0, 0.5, 1, 32767.0 / 32768}},
      {"24-bit",
       wavFile(1, 1, 8000, 24, bytes({0, 0, 0x80, 0, 0, 0x40, 0xFF, 0xFF, 0xFF})),
       {1, 0.5, 1.0 / 8388608}},
      {"32-bit",
       wavFile(1, 1, 8000, 32, bytes({0, 0, 0, 0x80, 0, 0, 0, 0xC0, 0, 0, 0, 0x40})),
       {1, 0.5, 0.5}},
      {"float", wavFile(3, 1, 8000, 32, float32({-0.25f, 2.5f, nan, inf, -inf})), {0.25, 1, 0, 0, 0}},
      {"stereo takes the louder channel",
       wavFile(1, 2, 8000, 16, pcm16({100, -16384, 8192, 0})),
       {0.5, 0.25}},
      {"float channel that is not finite is ignored",
       wavFile(3, 2, 8000, 32, float32({nan, 0.75f, 0.5f, inf})),
       {0.75, 0.5}},
      {"partial last frame ignored", wavFile(1, 1, 8000, 16, pcm16({16384}) + "\x01"), {0.5}},
      {"no frames", wavFile(1, 1, 8000, 16, {}), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SensorPreviewData data = loadAudio(c.wav);
    EXPECT_EQ(data.audioMessage(), std::nullopt);
    // Asserted, because the loop below indexes by the expected size.
    ASSERT_EQ(data.audioPeaks().size(), c.peaks.size());
    for (int i = 0; i < c.peaks.size(); ++i) EXPECT_DOUBLE_EQ(data.audioPeaks()[i], c.peaks[i]) << i;
  }
}

TEST(SensorAudio, FramesMapToAtMost1600Buckets) {
  // 882 samples in two channels are 441 frames. That is below 1600, so each frame keeps its own
  // peak, and 441/44100 is 0.01 s.
  const SensorPreviewData short16 = loadAudio(wavFile(1, 2, 44100, 16, pcm16(QList<int>(882, 3))));
  EXPECT_EQ(short16.audioPeaks().size(), 441);
  EXPECT_DOUBLE_EQ(short16.audioSeconds(), 0.01);

  // 10 s at 48 kHz; a spike on the first frame, on frame 300 (bucket 1) and the last frame.
  QByteArray samples(480000, char(128));
  samples[0] = char(255);
  samples[300] = char(0);
  samples[479999] = char(192);
  const SensorPreviewData tenSeconds = loadAudio(wavFile(1, 1, 48000, 8, samples));
  ASSERT_EQ(tenSeconds.audioPeaks().size(), 1600);
  EXPECT_DOUBLE_EQ(tenSeconds.audioSeconds(), 10);
  EXPECT_DOUBLE_EQ(tenSeconds.audioPeaks()[0], 127.0 / 128);
  EXPECT_DOUBLE_EQ(tenSeconds.audioPeaks()[1], 1);
  EXPECT_DOUBLE_EQ(tenSeconds.audioPeaks()[1599], 0.5);
  // The buckets in between hold only silence, so a spike put into the wrong bucket would show up
  // here.
  double rest = 0;
  for (int i = 2; i < 1599; ++i) rest = std::max(rest, tenSeconds.audioPeaks()[i]);
  EXPECT_EQ(rest, 0);
}

TEST(SensorAudio, ChunksAreWalkedInOrder) {
  const QByteArray fmt = wavChunk("fmt ", fmtBody(1, 1, 8000, 16));
  // The two data chunks differ in length and level, so a result of one peak at 0.5 proves that the
  // quiet one was used.
  const QByteArray loud = wavChunk("data", pcm16({32767, 32767}));
  const QByteArray quiet = wavChunk("data", pcm16({16384}));
  struct Case {
    const char* name;
    QByteArray wav;
    QList<double> peaks;
  };
  // The three bytes of "abc" are followed by a pad byte; a walk that ignored it would read the
  // next header one byte off. When data comes before fmt, the samples cannot be decoded until the
  // walk is over. "junk" has four bytes, less than the eight of a chunk header, and ends the walk
  // without an error.
  const QList<Case> cases = {
      {"odd-sized unknown chunk with its pad byte first",
       riffWave(wavChunk("LIST", "abc") + fmt + quiet),
       {0.5}},
      {"data before fmt", riffWave(quiet + fmt), {0.5}},
      {"a later data chunk replaces the earlier", riffWave(fmt + loud + quiet), {0.5}},
      {"a longer fmt chunk", riffWave(wavChunk("fmt ", fmtBody(1, 1, 8000, 16) + "\0\0"_ba) + quiet), {0.5}},
      {"trailing bytes shorter than a chunk header", riffWave(fmt + quiet + "junk"), {0.5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SensorPreviewData data = loadAudio(c.wav);
    EXPECT_EQ(data.audioMessage(), std::nullopt);
    EXPECT_EQ(data.audioPeaks(), c.peaks);
  }
}

TEST(SensorAudio, BadFilesGiveTheirMessage) {
  const QByteArray samples = pcm16({1, 2});
  const QByteArray fmt16 = wavChunk("fmt ", fmtBody(1, 1, 8000, 16));
  struct Case {
    const char* name;
    QByteArray wav;
    QString message;
  };
  // The texts mean unsupported format, unsupported encoding and truncated file. The first is for a
  // bad RIFF or WAVE mark, the second for fmt values that cannot be used or a missing chunk, the
  // third for a chunk that claims more bytes than the file has.
  const QString format = u"不支持的 WAV 格式"_s;
  const QString encoding = u"不支持的 WAV 编码"_s;
  const QString truncated = u"WAV 文件截断"_s;
  // The _ba suffix keeps the zero bytes inside the literals, where a plain char pointer would end
  // at the first one. The last argument of wavChunk is the size written in its header: 100 for 4
  // bytes of samples, or 9 for 2 bytes. The final case fails although fmt and data before it are
  // complete.
  const QList<Case> cases = {
      {"empty", "", format},
      {"shorter than the RIFF header", "RIFF\0\0\0\0WAV"_ba, format},
      {"not RIFF", "RIFX\0\0\0\0WAVE"_ba + fmt16, format},
      {"not WAVE", "RIFF\0\0\0\0AVI "_ba + fmt16, format},
      {"float of 16 bits", wavFile(3, 1, 8000, 16, samples), encoding},
      {"extensible tag", wavFile(0xFFFE, 1, 8000, 16, samples), encoding},
      {"a-law tag", wavFile(6, 1, 8000, 8, samples), encoding},
      {"12 bits", riffWave(wavChunk("fmt ", fmtBody(1, 1, 8000, 12, 2)) + wavChunk("data", samples)),
       encoding},
      {"block align off", riffWave(wavChunk("fmt ", fmtBody(1, 2, 8000, 16, 2)) + wavChunk("data", samples)),
       encoding},
      {"no channels", riffWave(wavChunk("fmt ", fmtBody(1, 0, 8000, 16, 2)) + wavChunk("data", samples)),
       encoding},
      {"sample rate 0", wavFile(1, 1, 0, 16, samples), encoding},
      {"no data chunk", riffWave(fmt16), encoding},
      {"no fmt chunk", riffWave(wavChunk("data", samples)), encoding},
      {"short fmt chunk",
       riffWave(wavChunk("fmt ", fmtBody(1, 1, 8000, 16).left(14)) + wavChunk("data", samples)),
       u"WAV 头无效"_s},
      {"data runs past the end", riffWave(fmt16 + wavChunk("data", samples, 100)), truncated},
      {"other chunk runs past the end",
       riffWave(fmt16 + wavChunk("data", samples) + wavChunk("LIST", "ab", 9)), truncated},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SensorPreviewData data = loadAudio(c.wav);
    EXPECT_TRUE(data.audioPeaks().isEmpty());
    EXPECT_EQ(data.audioMessage(), c.message);
  }
}

TEST(SensorAudio, SecondsSurviveAFailureAfterTheHeader) {
  // The file shrinks between the chunk walk and the sample reads.
  class ShrinkingSource final : public sensor_internal::ByteSource {
   public:
    // _inner views the bytes held by _bytes, so _bytes must be declared, and thereby initialized,
    // first.
    explicit ShrinkingSource(QByteArray bytes) : _bytes(std::move(bytes)), _inner(_view()) {}
    qint64 size() const override { return _bytes.size(); }
    qint64 read(char* into, qint64 max) override { return _samples ? 0 : _inner.read(into, max); }
    void seek(qint64 position) override {
      // The samples start at 44: 12 bytes of RIFF header, 8 + 16 for the fmt chunk and 8 for the
      // data header. Once the reader seeks there, reads return 0 while size() still gives the full
      // length.
      _samples = position == 44;
      _inner.seek(position);
    }

   private:
    std::string_view _view() const { return {_bytes.constData(), static_cast<size_t>(_bytes.size())}; }
    QByteArray _bytes;
    sensor_internal::MemoryByteSource _inner;
    bool _samples = false;
  };
  ShrinkingSource source(wavFile(1, 1, 8000, 16, pcm16(QList<int>(4000, 1))));
  double seconds = 0;
  // EXPECT_THROW checks only the type, so the message is compared inside and the exception thrown
  // on.
  EXPECT_THROW(
      {
        try {
          sensor_internal::readWavPeaks(source, seconds);
        } catch (const FormatError& error) {
          EXPECT_EQ(error.message(), u"WAV 文件截断"_s);
          throw;
        }
      },
      FormatError);
  // 4000 frames at 8000 Hz. The reader has to set its reference argument before it touches the
  // samples, or the length would be lost with the exception.
  EXPECT_DOUBLE_EQ(seconds, 0.5);
}

// What a crashed recorder leaves: zeros after (or between) the chunks. The walk
// gives what it gave chunk by chunk, and reads the file in large pieces.
TEST(SensorAudio, ZeroPaddingIsWalkedInLargeReads) {
  // Counts read calls and passes them on. It only views the bytes it is given, so they must
  // outlive it.
  class CountingSource final : public sensor_internal::ByteSource {
   public:
    explicit CountingSource(const QByteArray& bytes) : _inner({bytes.constData(), size_t(bytes.size())}) {}
    qint64 size() const override { return _inner.size(); }
    qint64 read(char* into, qint64 max) override {
      ++reads;
      return _inner.read(into, max);
    }
    void seek(qint64 position) override { _inner.seek(position); }
    int reads = 0;

   private:
    sensor_internal::MemoryByteSource _inner;
  };
  const QByteArray fmt = wavChunk("fmt ", fmtBody(1, 1, 8000, 16));
  const QByteArray quiet = wavChunk("data", pcm16({16384}));
  // 16 MiB of zeros read as 2097152 chunk headers with an id of zeros and size 0.
  const QByteArray zeros(16 * 1024 * 1024, '\0');
  QByteArray emptyChunks;
  for (int i = 0; i < 100000; ++i) emptyChunks += wavChunk("JUNK", {});
  struct Case {
    const char* name;
    QByteArray wav;
    QList<double> peaks;
    QString message;
  };
  // Zeros in multiples of eight keep the walk in step; three extra bytes at the end are too few
  // for a header. With 12 zeros the second header takes its last four as the id and "data" as the
  // size, about 1.6 billion bytes, which runs past the end.
  const QList<Case> cases = {
      {"zero tail", riffWave(fmt + quiet + zeros), {0.5}, {}},
      {"zero tail of odd length", riffWave(fmt + quiet + zeros + "\0\0\0"_ba), {0.5}, {}},
      {"zeros between the chunks", riffWave(fmt + QByteArray(200000, '\0') + quiet), {0.5}, {}},
      {"empty chunks of another id", riffWave(fmt + emptyChunks + quiet), {0.5}, {}},
      // Zeros out of step with the next header make a header of zeros and "data".
      {"zeros out of step", riffWave(fmt + QByteArray(12, '\0') + quiet), {}, u"WAV 文件截断"_s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CountingSource source(c.wav);
    double seconds = 0;
    // Covers both outcomes: a normal return fails if a message was expected, and an unexpected
    // error fails against the empty message.
    try {
      EXPECT_EQ(sensor_internal::readWavPeaks(source, seconds), c.peaks);
      EXPECT_TRUE(c.message.isEmpty());
    } catch (const FormatError& error) {
      EXPECT_EQ(error.message(), c.message);
    }
    // One read per header would be millions here.
    EXPECT_LE(source.reads, c.wav.size() / (64 * 1024) + 16);
  }
}
