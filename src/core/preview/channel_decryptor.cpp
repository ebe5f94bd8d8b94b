/*
 * Decrypts blocks on a separate thread while the preview worker awaits the results. Opening starts
 * the thread, whose core builds the cipher and hands back a port; later requests are closures
 * posted through that port, and their answers return through the inbox. Failures cross between the
 * threads as words and become exceptions again on the caller's side. After each served block the
 * core reads the next block's ciphertext ahead.
 */
#include "preview/channel_decryptor.h"
#include "support/log_categories.h"

#include "decryption/cipher_errors.h"
#include "decryption/native_aes_gcm.h"
#include "preview/video_preview_session.h"
#include "util/errors.h"

#include <QDebug>

#include <openssl/crypto.h>

using namespace Qt::StringLiterals;

namespace vantrell::preview {

void DecryptionLog::record(const QString& id, qint64 index) {
  std::lock_guard lock(_mutex);
  _entries.append({id, index});
}

// Returns a copy made under the lock, so the caller can walk it while other threads keep
// recording.
QList<std::pair<QString, qint64>> DecryptionLog::entries() const {
  std::lock_guard lock(_mutex);
  return _entries;
}

namespace {

// Lives on the decryptor thread (`_channelDecryptWorker`): everything here runs there.
class DecryptorCore : public QObject {
 public:
  DecryptorCore(QHash<QString, PreviewFile> files, QByteArray key, std::shared_ptr<DecryptionLog> log)
      : _files(std::move(files)), _key(std::move(key)), _log(std::move(log)) {}

  ~DecryptorCore() override { shutDown(); }

  void start(const std::function<void(std::shared_ptr<MessagePort>)>& ready) {
    try {
      _cipher = std::make_unique<NativeAesGcm>(_key);
    } catch (const std::exception& error) {
      qCWarning(lcPreview) << "Preview channel decryptor failed to start:" << error.what();
      wipeBytes(_key);
      // A null port is the failure signal; open() turns it into a FormatError.
      ready(nullptr);
      return;
    }
    wipeBytes(_key);  // the cipher holds its own copy from here on
    _port = MessagePort::create(this);
    ready(_port);
  }

  void read(const QString& id, qint64 index, const std::function<void(BlockAnswer)>& reply) {
    BlockAnswer answer;
    try {
      auto file = _files.find(id);
      if (file == _files.end() || !_cipher) throw FormatError(u"Source changed"_s);
      if (_log) _log->record(id, index);
      // After block 4 was served, _sealed normally holds block 5: a request for 5 uses it, a jump
      // to 9 does not.
      const bool prefetched = _sealedId == id && _sealedIndex == index;
      // Cleared before readBlock gets _sealed as scratch; otherwise a failed read could leave the
      // label on bytes that no longer match it.
      _sealedId.clear();
      answer.block = file->readBlock(index, *_cipher, _sealed, prefetched);
    } catch (const CipherAuthenticationError&) {
      answer.word = QByteArrayLiteral("auth");
    } catch (const PreviewSourceError&) {
      answer.word = QByteArrayLiteral("source");
    } catch (const std::exception&) {
      // An unknown file id ends up here too. This general handler must stay last so that the two
      // specific words are chosen first.
      answer.word = QByteArrayLiteral("changed");
    }
    // Taken before the move, which empties the answer's members.
    const bool served = answer.word.isEmpty();
    reply(std::move(answer));  // the block moves on; nothing of it stays here
    // While that block is being sent, fetch the sealed bytes of the next one: a
    // stream asks for it next, and its request then costs the check and the
    // decryption only. (Ciphertext, in the scratch buffer this thread has anyway.)
    if (served) {
      auto file = _files.find(id);
      // If the read-ahead fails, the label stays empty and the next request reads the block
      // itself.
      if (file != _files.end() && index + 1 < file->blockCount() && file->readSealed(index + 1, _sealed)) {
        _sealedId = id;
        _sealedIndex = index + 1;
      }
    }
  }

  void close(const std::function<void(bool)>& reply) {
    shutDown();
    reply(true);
  }

 private:
  // Runs twice on an orderly close, from close() and again from the destructor, so each step must
  // bear repetition. The port goes first, so that no new request arrives for a closed cipher.
  void shutDown() {
    if (_port) _port->close();
    if (_cipher) _cipher->close();
    wipeBytes(_key);
  }

  QHash<QString, PreviewFile> _files;
  QByteArray _key;
  std::shared_ptr<DecryptionLog> _log;
  std::unique_ptr<NativeAesGcm> _cipher;
  std::shared_ptr<MessagePort> _port;
  QByteArray _sealed;  // ciphertext scratch, reused for every block
  QString _sealedId;   // the file and block whose sealed bytes _sealed holds, if any
  qint64 _sealedIndex = -1;
};

// Plain QByteArray copies share one buffer. Building from pointer and size forces a separate one,
// so the core's wiping leaves the caller's key alone.
QByteArray privateCopy(const QByteArray& key) {
  return QByteArray(key.constData(), key.size());
}

}  // namespace

ChannelDecryptor::ChannelDecryptor(ThreadHandle thread, QObject* core, std::shared_ptr<MessagePort> commands,
                                   std::shared_ptr<MessagePort> inbox)
    : _thread(std::move(thread)), _core(core), _commands(std::move(commands)), _inbox(std::move(inbox)) {}

ChannelDecryptor::~ChannelDecryptor() {
  if (_thread) _thread->quit();
}

QCoro::Task<std::unique_ptr<ChannelDecryptor>> ChannelDecryptor::open(QHash<QString, PreviewFile> files,
                                                                      QByteArray key,
                                                                      std::shared_ptr<MessagePort> inbox,
                                                                      std::shared_ptr<DecryptionLog> log) {
  ThreadHandle thread = makeWorkerThread(u"preview-channel"_s);
  auto* core = new DecryptorCore(std::move(files), privateCopy(key), std::move(log));
  core->moveToThread(thread.get());
  // The core is deleted on its own thread as that thread finishes, which also runs its shutDown().
  QObject::connect(thread.get(), &QThread::finished, core, &QObject::deleteLater);

  Reply<std::shared_ptr<MessagePort>> ready;
  // With the core as context, start() runs on the new thread, so the cipher and the port are
  // created there.
  QObject::connect(thread.get(), &QThread::started, core,
                   [core, sink = ready.sink(inbox)] { core->start(sink); });
  thread->start();

  auto waiting = ready.wait(kStartLimit);
  std::optional<std::shared_ptr<MessagePort>> port = co_await waiting;
  // No value means the wait ran out, a null port means the cipher could not be built; both end the
  // same way.
  if (!port || !*port) {
    thread->quit();
    throw FormatError(uiText("vantrell::ChannelDecryptor", "Cannot start the decryption thread"));
  }
  co_return std::unique_ptr<ChannelDecryptor>(
      new ChannelDecryptor(std::move(thread), core, std::move(*port), std::move(inbox)));
}

// Messages reach the core only while it exists: its port closes before it goes,
// and Qt drops whatever is still queued for it.
QCoro::Task<QByteArray> ChannelDecryptor::read(QString id, qint64 index) {
  Reply<BlockAnswer> reply;
  // The header knows the core only as a QObject, since its class is local here. The cast holds
  // because open() creates no other kind.
  auto* core = static_cast<DecryptorCore*>(_core);
  const bool sent =
      _commands->post([core, id, index, sink = reply.sink(_inbox)] { core->read(id, index, sink); });
  // A refused post will never be answered, so fail now instead of waiting out kReadLimit.
  if (!sent) throw FormatError(u"Source changed"_s);
  auto waiting = reply.wait(kReadLimit);
  std::optional<BlockAnswer> answer = co_await waiting;
  if (!answer) throw PreviewTimeoutError("Preview block read timed out");
  // Takes the block out, leaving an empty array for the wipe in BlockAnswer's destructor.
  if (answer->word.isEmpty()) co_return std::exchange(answer->block, QByteArray());
  if (answer->word == "auth") throw CipherAuthenticationError();
  if (answer->word == "source") throw PreviewSourceError();
  throw FormatError(u"Source changed"_s);
}

QCoro::Task<> ChannelDecryptor::close() {
  if (!_thread) co_return;
  Reply<bool> reply;
  auto* core = static_cast<DecryptorCore*>(_core);
  // If the port is already closed there is nothing to wait for, and the thread is told to quit
  // directly.
  if (_commands->post([core, sink = reply.sink(_inbox)] { core->close(sink); })) {
    auto waiting = reply.wait(kCloseLimit);
    co_await waiting;
  }
  _thread->quit();
}

}  // namespace vantrell::preview
