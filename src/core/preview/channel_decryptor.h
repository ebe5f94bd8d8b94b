#pragma once

#include "preview/message_port.h"
#include "preview/preview_file.h"
#include "preview/worker_thread.h"

#include <QHash>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <utility>

namespace vantrell::preview {

// Every block a preview decrypted, in order (diagnostics and tests).
class DecryptionLog {
 public:
  void record(const QString& id, qint64 index);
  QList<std::pair<QString, qint64>> entries() const;

 private:
  mutable std::mutex _mutex;
  QList<std::pair<QString, qint64>> _entries;
};

// The answer to one block request: the plaintext, or a word naming the failure
// ("auth", "source", "changed"). Wipes an untaken block when dropped.
struct BlockAnswer {
  QByteArray block;
  QByteArray word;

  BlockAnswer() = default;
  BlockAnswer(BlockAnswer&&) = default;
  BlockAnswer& operator=(BlockAnswer&&) = default;
  ~BlockAnswer() { wipeBytes(block); }
};

// The worker's side of one channel decryptor thread (`_ChannelDecryptor`): that
// thread owns a cipher with a private key copy and the channel's files, and
// answers block requests in arrival order. Used on the preview worker's thread.
class ChannelDecryptor {
 public:
  static constexpr std::chrono::milliseconds kStartLimit{30'000};
  static constexpr std::chrono::milliseconds kReadLimit{30'000};
  static constexpr std::chrono::milliseconds kCloseLimit{5'000};

  // Starts the thread with `files` and a private copy of `key`, and waits up to
  // 30 s for it to be ready. Replies arrive through `inbox` (this thread's port).
  // On failure the thread is ended and the error raised.
  static QCoro::Task<std::unique_ptr<ChannelDecryptor>> open(QHash<QString, PreviewFile> files,
                                                             QByteArray key,
                                                             std::shared_ptr<MessagePort> inbox,
                                                             std::shared_ptr<DecryptionLog> log);

  ~ChannelDecryptor();

  // The plaintext of block `index` of file `id`. Throws CipherAuthenticationError,
  // PreviewSourceError ("Source unavailable"), FormatError "Source changed", or
  // PreviewTimeoutError after 30 s without an answer.
  QCoro::Task<QByteArray> read(QString id, qint64 index);

  // Asks the thread to clean up, waits up to 5 s, then ends it either way.
  QCoro::Task<> close();

  const ThreadHandle& thread() const { return _thread; }

 private:
  ChannelDecryptor(ThreadHandle thread, QObject* core, std::shared_ptr<MessagePort> commands,
                   std::shared_ptr<MessagePort> inbox);

  ThreadHandle _thread;
  QObject* _core;                          // lives on _thread; only ever reached through _commands
  std::shared_ptr<MessagePort> _commands;  // the decryptor thread's port
  std::shared_ptr<MessagePort> _inbox;     // ours
};

}  // namespace vantrell::preview
