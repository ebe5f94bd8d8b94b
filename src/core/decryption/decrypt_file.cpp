/*
 * Turns one task's source file into its output file, by decrypting sealed blocks when the task has
 * an IV and by copying otherwise. Both ways move the data through Fd, whose loops hide partial
 * reads and writes, and report source bytes after writing the result. The first runDecryptFile
 * makes a cipher from the task's key and passes on to the second, which takes a ready one. After
 * an exception a partly written output can stay on disk, for the caller to remove.
 */
#include "decryption/decrypt_file.h"

#include "decryption/block_format.h"
#include "decryption/native_aes_gcm.h"
#include "util/errors.h"
#include "util/secure_zero.h"

#include <openssl/crypto.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <stdexcept>
#include <system_error>

using namespace Qt::StringLiterals;
namespace fs = std::filesystem;

namespace vantrell::detail {

namespace {

constexpr qsizetype kCopyChunk = 65'536;

[[noreturn]] void failFileSystem(const char* what, const fs::path& path, int error) {
  throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

// Tries the folder itself first and climbs to its parent only on ENOENT. EEXIST counts as success
// because parallel workers may create the same folder.
void createPrivateFolders(const fs::path& folder) {
  if (folder.empty() || ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) return;
  if (errno != ENOENT) failFileSystem("cannot create the output folder", folder, errno);
  createPrivateFolders(folder.parent_path());
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    failFileSystem("cannot create the output folder", folder, errno);
}

class Fd {
 public:
  Fd(const fs::path& path, int flags, const char* what) : _path(path) {
    _fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (_fd < 0 && errno == ENOENT && (flags & O_CREAT)) {
      createPrivateFolders(path.parent_path());
      _fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOFOLLOW, 0600);
    }
    if (_fd < 0) failFileSystem(what, path, errno);
  }
  ~Fd() {
    if (_fd >= 0) ::close(_fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;

  qint64 size() const {
    struct stat info {};
    if (::fstat(_fd, &info) != 0) failFileSystem("cannot read", _path, errno);
    return qint64(info.st_size);
  }

  // Reads until `length` bytes arrived or the file ended; returns the count.
  qint64 readFully(char* buffer, qint64 length) const {
    qint64 used = 0;
    while (used < length) {
      const ssize_t got = ::read(_fd, buffer + used, size_t(length - used));
      if (got < 0) {
        if (errno == EINTR) continue;
        failFileSystem("cannot read", _path, errno);
      }
      if (got == 0) break;
      used += got;
    }
    return used;
  }

  void writeFully(const char* buffer, qint64 length) const {
    qint64 done = 0;
    while (done < length) {
      const ssize_t put = ::write(_fd, buffer + done, size_t(length - done));
      if (put < 0) {
        if (errno == EINTR) continue;
        failFileSystem("cannot write", _path, errno);
      }
      done += put;
    }
  }

  // Closes and reports a failure of the last writes.
  void close() {
    const int fd = _fd;
    // Cleared before closing, so the destructor does not close the number again when this throws;
    // another thread may have reused it by then.
    _fd = -1;
    if (::close(fd) != 0 && errno != EINTR) failFileSystem("cannot write", _path, errno);
  }

 private:
  fs::path _path;
  int _fd = -1;
};

void copyPlain(const Fd& input, const Fd& output, const DecryptFileTask& task) {
  QByteArray chunk(kCopyChunk, Qt::Uninitialized);
  for (;;) {
    const qint64 got = input.readFully(chunk.data(), chunk.size());
    if (got == 0) return;
    output.writeFully(chunk.constData(), got);
    task.reportBytes(got);
    // A short count means end of file. 70,000 bytes come as 65,536 and 4,464; an exact multiple
    // needs one more read that returns 0.
    if (got < chunk.size()) return;
  }
}

void decryptBlocks(const Fd& input, const Fd& output, const DecryptFileTask& task, NativeAesGcm& cipher) {
  const auto layout = blockLayout(input.size());
  if (!layout)
    throw FormatError(
        uiText("vantrell::DecryptFile", "Invalid encrypted file length: %1").arg(task.relativePath));

  // No bigger than the file needs: a small file does not fault in a whole block.
  QByteArray sealed(std::min(layout->fileSize, kSealedBlockSize), Qt::Uninitialized);
  for (qint64 index = 0; index < layout->blockCount; ++index) {
    // 1,048,692 bytes give two blocks: 1,048,592 sealed bytes, then 100, which hold 84 of
    // plaintext.
    const qint64 length = layout->sealedSize(index);
    sealed.resize(length);  // shrinking keeps the buffer
    if (input.readFully(sealed.data(), length) < length)
      throw FormatError(uiText("vantrell::DecryptFile", "File truncated: %1").arg(task.relativePath));
    const QByteArray nonce = blockNonce(*task.iv, std::uint32_t(index));
    QByteArray plaintext;
    try {
      plaintext = cipher.decrypt(sealed, nonce);
    } catch (const std::bad_alloc&) {
      // Running out of memory says nothing about the data, so it must not become the
      // authentication message below.
      throw;
    } catch (...) {
      throw FormatError(
          uiText("vantrell::DecryptFile",
                 "File authentication failed; the data is damaged or the key does not match: %1")
              .arg(task.relativePath));
    }
    try {
      output.writeFully(plaintext.constData(), plaintext.size());
    } catch (...) {
      secureZero(plaintext.data(), size_t(plaintext.size()));
      throw;
    }
    secureZero(plaintext.data(), size_t(plaintext.size()));
    // Counts sealed bytes, so the sum reaches the file size. Comes after the wipe because the
    // callback may throw, as it does on cancellation.
    task.reportBytes(length);
  }
  // The layout came from the size at the start, so a byte beyond it means the file grew meanwhile.
  char extra = 0;
  if (input.readFully(&extra, 1) > 0)
    throw FormatError(uiText("vantrell::DecryptFile", "The source file changed during decryption: %1")
                          .arg(task.relativePath));
}

}  // namespace

void runDecryptFile(DecryptFileTask& task) {
  // Declared before the cipher, so it runs after the cipher is gone and also when the cipher's
  // constructor throws.
  struct KeyWiper {
    QByteArray& key;
    ~KeyWiper() {
      if (!key.isEmpty()) secureZero(key.data(), size_t(key.size()));
    }
  } wiper{task.key};
  std::optional<NativeAesGcm> cipher;
  if (task.iv) cipher.emplace(task.key);
  runDecryptFile(task, cipher ? &*cipher : nullptr);
}

void runDecryptFile(DecryptFileTask& task, NativeAesGcm* cipher) {
  const fs::path output = task.outputFolder / task.outputName;
  // Source first: when it cannot be opened, no output is created or truncated.
  Fd input(task.source, O_RDONLY, "cannot open");
  Fd sink(output, O_WRONLY | O_CREAT | O_TRUNC, "cannot create");
  if (task.iv) {
    if (cipher == nullptr) throw std::logic_error("Cipher closed");
    decryptBlocks(input, sink, task, *cipher);
  } else {
    copyPlain(input, sink, task);
  }
  // Closed by hand because the destructor drops the error of a failed close.
  sink.close();
}

}  // namespace vantrell::detail
