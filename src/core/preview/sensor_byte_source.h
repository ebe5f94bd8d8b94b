#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <stdexcept>
#include <string_view>

namespace vantrell::sensor_internal {

// The file system refused a read in the middle of a sensor file. Not a format
// problem: the loaders turn it into their generic "could not read" message.
class SensorReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Sequential bytes with a known length, so that the IMU and WAV readers work the
// same on an open file and on bytes in memory (tests, fuzzing).
class ByteSource {
 public:
  virtual ~ByteSource() = default;

  // Length in bytes when the source was opened.
  virtual qint64 size() const = 0;
  // Up to `max` bytes from the current position; 0 only at the end. Throws
  // SensorReadError when the read fails.
  virtual qint64 read(char* into, qint64 max) = 0;
  // Moves the position (a position past the end reads nothing). Throws SensorReadError.
  virtual void seek(qint64 position) = 0;
};

// Bytes owned by someone else that outlive the source.
class MemoryByteSource final : public ByteSource {
 public:
  explicit MemoryByteSource(std::string_view bytes) : _bytes(bytes) {}

  qint64 size() const override;
  qint64 read(char* into, qint64 max) override;
  void seek(qint64 position) override;

 private:
  std::string_view _bytes;
  qint64 _position = 0;
};

// A regular file opened read-only; closed with the object.
class FileByteSource final : public ByteSource {
 public:
  // Throws std::system_error when the file cannot be opened or is no longer a
  // regular file (it could have been replaced by a pipe since it was listed).
  explicit FileByteSource(const QByteArray& nativePath);
  ~FileByteSource() override;
  FileByteSource(const FileByteSource&) = delete;
  FileByteSource& operator=(const FileByteSource&) = delete;

  qint64 size() const override { return _size; }
  qint64 read(char* into, qint64 max) override;
  void seek(qint64 position) override;

 private:
  int _fd = -1;
  qint64 _size = 0;
};

}  // namespace vantrell::sensor_internal
