#pragma once

// Reading upload files without blocking the interface thread: every read and
// every hashed chunk runs on a pool thread and is awaited, one at a time, so
// the only buffer alive is the part or chunk in flight.

#include "util/errors.h"

#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QString>

#include <memory>
#include <stdexcept>

namespace vantrell {

// A file could not be opened or read, or is not the size it had when queued.
class FileReadError : public UserError {
 public:
  explicit FileReadError(UiText message) : UserError(std::move(message)) {}
};

// One file opened for positioned reads; closed when the object goes.
class WorkerFile {
 public:
  // Opens `path` and checks that it still has `expectedSize` bytes (a file that
  // grew or shrank since it was queued cannot be sent as declared).
  WorkerFile(const QString& path, const QString& filename, qint64 expectedSize);
  ~WorkerFile();
  WorkerFile(const WorkerFile&) = delete;
  WorkerFile& operator=(const WorkerFile&) = delete;

  // Exactly `length` bytes from `offset`, read on a pool thread into `buffer`,
  // which is reused when nothing else holds it any more: fresh memory for every
  // part would be faulted in page by page, which costs more than the read.
  // Returns the bytes (sharing `buffer`). `buffer` must outlive the read.
  QCoro::Task<QByteArray> read(qint64 offset, qint64 length, QByteArray* buffer);

  // Reads the next chunk of at most `chunkBytes` on a pool thread and feeds it
  // to the file's SHA-256; returns its length, 0 at the end of the file.
  QCoro::Task<qint64> hashNext(qint64 chunkBytes);
  // The lower-case hex SHA-256 of everything hashed (call once, at the end).
  QString hexDigest();

  struct State;

 private:
  std::shared_ptr<State> _state;  // shared with the pool thread of a running read
};

}  // namespace vantrell
