/*
 * Reads and hashes one local file on pool threads while the calling coroutine waits. The
 * constructor opens the file once and checks it; reading and hashing then share that descriptor
 * through State, which each task co-owns. For a digest, hashNext is awaited until it returns 0 and
 * hexDigest is called after that. The hashing position, context and chunk have no lock, so
 * hashNext calls must not overlap.
 */
#include "upload/worker_file.h"

#include <openssl/evp.h>
#include <qcoro/qcorofuture.h>
#include <QFile>
#include <QtConcurrent/QtConcurrentRun>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

using namespace Qt::StringLiterals;

namespace vantrell {

struct WorkerFile::State {
  int fd = -1;
  QString filename;
  qint64 size = 0;    // as checked at opening; nothing beyond it is read
  qint64 hashed = 0;  // position of the hashing stream
  EVP_MD_CTX* digest = nullptr;
  QByteArray chunk;  // reused between hashed chunks

  // Runs when the last owner lets go, which may be a pool task that outlives the WorkerFile. It
  // also closes the descriptor when the constructor throws after opening.
  ~State() {
    if (fd >= 0) ::close(fd);
    if (digest) EVP_MD_CTX_free(digest);
  }
};

namespace {

// The outcome of work on a pool thread: errors travel as text, since a
// QFuture only carries QExceptions.
template <typename T>
struct Outcome {
  T value{};
  std::optional<UiText> error;
};

QString systemError(int code) {
  return QString::fromLocal8Bit(std::strerror(code));
}

// Must be called on the thread where the call failed, since errno is per thread; that is why the
// pool tasks build their own error text.
UiText cannotRead(const QString& filename) {
  return uiText("vantrell::WorkerFile", "Cannot read %1: %2").arg(filename).arg(systemError(errno));
}

UiText becameShorter(const QString& filename) {
  return uiText("vantrell::WorkerFile", "%1 became shorter while it was read").arg(filename);
}

// Reads up to `length` bytes at `offset` into `out`; the count read (less only at
// the end of the file), or -1 with errno set.
qint64 readFully(int fd, char* out, qint64 offset, qint64 length) {
  qint64 done = 0;
  while (done < length) {
    // pread takes its own offset and leaves the descriptor's position alone, so part reads and the
    // hashing stream do not move each other. A short read simply continues at offset + done.
    const ssize_t got = ::pread(fd, out + done, static_cast<size_t>(length - done), offset + done);
    if (got < 0) {
      // A signal interrupted the call before any data arrived; the same range is asked for again.
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) break;
    done += got;
  }
  return done;
}

}  // namespace

WorkerFile::WorkerFile(const QString& path, const QString& filename, qint64 expectedSize)
    : _state(std::make_shared<State>()) {
  _state->filename = filename;
  _state->size = expectedSize;
  const QByteArray native = QFile::encodeName(path);
  _state->fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
  if (_state->fd < 0)
    throw FileReadError(
        uiText("vantrell::WorkerFile", "Cannot open %1: %2").arg(filename).arg(systemError(errno)));
  struct stat info {};
  // Checking the open descriptor rather than the path describes the very file that will be read,
  // even if the path is replaced meanwhile.
  if (::fstat(_state->fd, &info) != 0) throw FileReadError(cannotRead(filename));
  if (!S_ISREG(info.st_mode))
    throw FileReadError(uiText("vantrell::WorkerFile", "%1 is no longer a regular file").arg(filename));
  // The upload announces the queued size and cuts its parts from it, so a file of another size
  // cannot be sent under the same job.
  if (info.st_size != expectedSize) {
    throw FileReadError(uiText("vantrell::WorkerFile",
                               "%1 changed since it was queued (%2 bytes, now %3); add the folder again")
                            .arg(filename)
                            .arg(expectedSize)
                            .arg(static_cast<qint64>(info.st_size)));
  }
}

WorkerFile::~WorkerFile() = default;

QCoro::Task<QByteArray> WorkerFile::read(qint64 offset, qint64 length, QByteArray* buffer) {
  std::shared_ptr<State> state = _state;
  // Memory still shared with an earlier part is replaced, not written: detaching it would first
  // copy bytes about to be overwritten. A free buffer with room is reused, so a shorter last part
  // needs no new allocation.
  if (!buffer->isDetached() || buffer->capacity() < length) {
    *buffer = QByteArray(length, Qt::Uninitialized);
  } else {
    buffer->resize(length);
  }
  // The pool thread writes through this raw pointer, so the caller must keep the buffer alive and
  // untouched until the read ends.
  char* out = buffer->data();
  QFuture<std::optional<UiText>> future =
      QtConcurrent::run([state, out, offset, length]() -> std::optional<UiText> {
        const qint64 got = readFully(state->fd, out, offset, length);
        if (got < 0) return cannotRead(state->filename);
        if (got < length) return becameShorter(state->filename);
        return std::nullopt;
      });
  const std::optional<UiText> error = co_await future;
  if (error) throw FileReadError(*error);
  // A copy first: QCoro's co_return of an lvalue would move out of the buffer.
  QByteArray bytes = *buffer;
  // The buffer shares its memory with the returned bytes and counts as detached again only once
  // they are dropped; the uploader's partBuffer picks its buffer by that.
  co_return bytes;
}

QCoro::Task<qint64> WorkerFile::hashNext(qint64 chunkBytes) {
  std::shared_ptr<State> state = _state;
  // Created on the first hashed chunk, so a file that is only read never gets a digest context.
  if (!state->digest) {
    state->digest = EVP_MD_CTX_new();
    if (!state->digest || EVP_DigestInit_ex(state->digest, EVP_sha256(), nullptr) != 1)
      throw std::runtime_error("SHA-256 is not available");
  }
  QFuture<Outcome<qint64>> future = QtConcurrent::run([state, chunkBytes] {
    Outcome<qint64> outcome;
    // A 10 MiB file in 4 MiB chunks gives 4, 4 and 2 MiB, then nothing wanted: the outcome keeps
    // its value 0, which tells the caller the stream has ended.
    const qint64 wanted = std::min(chunkBytes, state->size - state->hashed);
    if (wanted <= 0) return outcome;
    if (state->chunk.size() < wanted) state->chunk = QByteArray(wanted, Qt::Uninitialized);
    const qint64 got = readFully(state->fd, state->chunk.data(), state->hashed, wanted);
    if (got < 0) {
      outcome.error = cannotRead(state->filename);
      return outcome;
    }
    if (got < wanted) {
      outcome.error = becameShorter(state->filename);
      return outcome;
    }
    // Only the bytes just read are fed in: after a shorter last chunk the buffer still holds
    // leftovers of the one before.
    if (got > 0 && EVP_DigestUpdate(state->digest, state->chunk.constData(), static_cast<size_t>(got)) != 1) {
      outcome.error = uiText("vantrell::WorkerFile", "SHA-256 failed");
      return outcome;
    }
    state->hashed += got;
    outcome.value = got;
    return outcome;
  });
  const Outcome<qint64> outcome = co_await future;
  if (outcome.error) throw FileReadError(*outcome.error);
  co_return outcome.value;
}

QString WorkerFile::hexDigest() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  // With no hashNext before it, the result is the digest of empty input.
  if (!_state->digest) {
    _state->digest = EVP_MD_CTX_new();
    EVP_DigestInit_ex(_state->digest, EVP_sha256(), nullptr);
  }
  // Finalising closes the context, so neither another chunk nor a second hexDigest can follow.
  if (EVP_DigestFinal_ex(_state->digest, digest, &size) != 1) throw std::runtime_error("SHA-256 failed");
  return QString::fromLatin1(
      QByteArray(reinterpret_cast<const char*>(digest), static_cast<qsizetype>(size)).toHex());
}

}  // namespace vantrell
