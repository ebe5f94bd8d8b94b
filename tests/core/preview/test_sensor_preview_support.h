#pragma once

// Builders for the sensor files the sensor loader tests write.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtEndian>

#include <cstdint>
#include <cstring>

namespace vantrell::test {

inline QByteArray le16(int value) {
  QByteArray bytes(2, '\0');
  qToLittleEndian<std::uint16_t>(static_cast<std::uint16_t>(value), bytes.data());
  return bytes;
}

inline QByteArray le32(std::uint32_t value) {
  QByteArray bytes(4, '\0');
  qToLittleEndian<std::uint32_t>(value, bytes.data());
  return bytes;
}

// One RIFF chunk with its pad byte. `declaredSize` < 0 means the body's size.
inline QByteArray wavChunk(const char* id, const QByteArray& body, qint64 declaredSize = -1) {
  QByteArray chunk(id, 4);
  chunk += le32(static_cast<std::uint32_t>(declaredSize < 0 ? body.size() : declaredSize));
  chunk += body;
  if (body.size() % 2) chunk += '\0';
  return chunk;
}

// The 16 bytes of a "fmt " chunk; `blockAlign` < 0 means channels × bits / 8.
inline QByteArray fmtBody(int tag, int channels, int rate, int bits, int blockAlign = -1) {
  const int align = blockAlign < 0 ? channels * bits / 8 : blockAlign;
  return le16(tag) + le16(channels) + le32(static_cast<std::uint32_t>(rate)) +
         le32(static_cast<std::uint32_t>(rate * align)) + le16(align) + le16(bits);
}

inline QByteArray riffWave(const QByteArray& chunks) {
  return QByteArray("RIFF") + le32(static_cast<std::uint32_t>(4 + chunks.size())) + "WAVE" + chunks;
}

// A complete WAVE file with one "fmt " and one "data" chunk.
inline QByteArray wavFile(int tag, int channels, int rate, int bits, const QByteArray& samples) {
  return riffWave(wavChunk("fmt ", fmtBody(tag, channels, rate, bits)) + wavChunk("data", samples));
}

inline QByteArray pcm16(const QList<int>& samples) {
  QByteArray bytes;
  for (int sample : samples) bytes += le16(sample & 0xFFFF);
  return bytes;
}

inline QByteArray float32(const QList<float>& samples) {
  QByteArray bytes;
  for (float sample : samples) {
    std::uint32_t bits;
    std::memcpy(&bits, &sample, 4);
    bytes += le32(bits);
  }
  return bytes;
}

inline const QByteArray kImuHeader = "timestamp,acc_x,acc_y,acc_z,gyro_x,gyro_y,gyro_z\n";

// An IMU table of `count` lines: timestamp first + i × step, acc_x the line number.
inline QByteArray imuCsv(int count, double step = 10, double first = 0) {
  QByteArray csv = kImuHeader;
  for (int i = 0; i < count; ++i) {
    csv += QByteArray::number(first + i * step, 'g', 17) + ',' + QByteArray::number(i) + ",0,0,0,0,0\n";
  }
  return csv;
}

}  // namespace vantrell::test
