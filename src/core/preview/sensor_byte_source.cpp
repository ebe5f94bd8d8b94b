/*
 * Gives the sensor readers one sequential interface over bytes in memory and over an open file.
 * Both sources keep a position that read advances and seek sets, and read returns 0 at the end.
 * Failures after opening surface as SensorReadError, those of opening as std::system_error.
 */
#include "preview/sensor_byte_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace vantrell::sensor_internal {

qint64 MemoryByteSource::size() const {
  return static_cast<qint64>(_bytes.size());
}

qint64 MemoryByteSource::read(char* into, qint64 max) {
  // After a seek past the end the difference is negative; clamping it to 0 makes the read return
  // nothing.
  const qint64 available = std::max<qint64>(0, size() - _position);
  const qint64 count = std::min(available, std::max<qint64>(0, max));
  if (count > 0) std::memcpy(into, _bytes.data() + _position, static_cast<size_t>(count));
  _position += count;
  return count;
}

void MemoryByteSource::seek(qint64 position) {
  if (position < 0) throw SensorReadError("negative seek");
  _position = position;
}

FileByteSource::FileByteSource(const QByteArray& nativePath) {
  // Non-blocking, so that a name that now leads to a pipe cannot hang the loader.
  _fd = ::open(nativePath.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (_fd < 0) throw std::system_error(errno, std::generic_category(), "cannot open sensor file");
  struct stat info {};
  // Checks the open descriptor rather than the name, so the answer is about the very file that
  // will be read.
  const bool statOk = ::fstat(_fd, &info) == 0;
  if (!statOk || !S_ISREG(info.st_mode)) {
    // Saved before close(), which may overwrite errno.
    const int error = statOk ? EINVAL : errno;
    ::close(_fd);
    _fd = -1;
    throw std::system_error(error, std::generic_category(), "not a regular file");
  }
  _size = static_cast<qint64>(info.st_size);
}

FileByteSource::~FileByteSource() {
  if (_fd >= 0) ::close(_fd);
}

qint64 FileByteSource::read(char* into, qint64 max) {
  while (true) {
    const ssize_t n = ::read(_fd, into, static_cast<size_t>(std::max<qint64>(0, max)));
    if (n >= 0) return n;
    // A read interrupted by a signal has transferred nothing and is simply repeated.
    if (errno != EINTR) throw SensorReadError(std::strerror(errno));
  }
}

void FileByteSource::seek(qint64 position) {
  if (::lseek(_fd, static_cast<off_t>(position), SEEK_SET) < 0) throw SensorReadError(std::strerror(errno));
}

}  // namespace vantrell::sensor_internal
