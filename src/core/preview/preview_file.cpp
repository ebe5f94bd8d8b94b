/*
 * Reads an encrypted video block by block, tied to the state the file had at opening. open()
 * records size, modification time and layout, and readBlock() compares the file with that record
 * before it decrypts. readSealed() only fetches ciphertext ahead and leaves the comparison to the
 * readBlock() call that takes the buffer. Once _changed is set, neither delivers another block.
 */
#include "preview/preview_file.h"

#include "decryption/native_aes_gcm.h"
#include "util/errors.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

using namespace Qt::StringLiterals;

namespace vantrell::preview {

namespace {

qint64 mtimeNs(const struct stat& info) {
  return qint64(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
}

struct FileCloser {
  int fd;
  ~FileCloser() { ::close(fd); }
};

// Reads up to `wanted` bytes at `offset` into `sealed` (sized to what arrived).
qint64 readAt(int fd, qint64 offset, qint64 wanted, QByteArray& sealed) {
  // Reserving a full block up front spares a reallocation when a short block is followed by a full
  // one.
  if (sealed.capacity() < kSealedBlockSize) sealed.reserve(kSealedBlockSize);
  sealed.resize(wanted);
  qint64 got = 0;
  while (got < wanted) {
    const ssize_t n = ::pread(fd, sealed.data() + got, size_t(wanted - got), off_t(offset + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw PreviewSourceError();
    }
    // pread may deliver less than asked, so the loop goes on from `got`; zero means the file
    // ended, which callers see as a short count.
    if (n == 0) break;
    got += n;
  }
  sealed.resize(got);
  return got;
}

}  // namespace

PreviewFile PreviewFile::open(const QString& path, const QByteArray& iv) {
  struct stat info {};
  if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
    throw PreviewSourceError();
  const auto layout = blockLayout(qint64(info.st_size));
  if (!layout) throw FormatError(uiText("vantrell::PreviewFile", "Invalid encrypted video length"));
  PreviewFile file;
  file._path = path;
  file._iv = iv;
  file._layout = *layout;
  file._mtimeNs = mtimeNs(info);
  return file;
}

QByteArray PreviewFile::readBlock(qint64 index, NativeAesGcm& cipher, QByteArray& sealed, bool prefetched) {
  const QByteArray native = QFile::encodeName(_path);
  struct stat info {};
  if (::stat(native.constData(), &info) != 0) throw PreviewSourceError();
  if (_changed || qint64(info.st_size) != _layout.fileSize || mtimeNs(info) != _mtimeNs) {
    _changed = true;
    throw FormatError(uiText("vantrell::PreviewFile", "The source file changed during the preview"));
  }

  const qint64 offset = index * kSealedBlockSize;
  // The last block may be shorter than the others. A negative index gives 0 and one past the end
  // gives zero or less, so the length check rejects both.
  const qint64 wanted = index < 0 ? 0 : qMin(_layout.fileSize - offset, kSealedBlockSize);
  if (wanted < kBlockTagSize + 1)
    throw FormatError(uiText("vantrell::PreviewFile", "The encrypted video is truncated"));
  if (!prefetched || sealed.size() != wanted) {
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw PreviewSourceError();
    const FileCloser closer{fd};
    // The size matched just before, so a short read is taken as a change and ends later reads too.
    if (readAt(fd, offset, wanted, sealed) < wanted) {
      _changed = true;
      throw FormatError(uiText("vantrell::PreviewFile", "The encrypted video is truncated"));
    }
  }
  return cipher.decrypt(sealed, blockNonce(_iv, std::uint32_t(index)));
}

// After false, `sealed` may be untouched or partly filled, so it must not be passed to readBlock()
// as prefetched.
bool PreviewFile::readSealed(qint64 index, QByteArray& sealed) const {
  const qint64 offset = index * kSealedBlockSize;
  const qint64 wanted = index < 0 ? 0 : qMin(_layout.fileSize - offset, kSealedBlockSize);
  if (_changed || wanted < kBlockTagSize + 1) return false;
  const int fd = ::open(QFile::encodeName(_path).constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const FileCloser closer{fd};
  try {
    return readAt(fd, offset, wanted, sealed) == wanted;
  } catch (const PreviewSourceError&) {
    return false;
  }
}

}  // namespace vantrell::preview
