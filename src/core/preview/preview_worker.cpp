/*
 * Runs an encrypted video preview on its own thread. startUp reads the key register, opens one
 * decryptor per channel, starts the loopback server and hands the session its address and
 * authorization value. Requests then pass through handle, which checks them, to serve, which
 * streams plaintext blocks from the cache filled by prepare or straight from a decryptor. The
 * coroutines share the members without locks because they interleave only where they wait, so
 * _closed and the prepare generation must be checked again after a wait. shutDown closes the
 * server, waits for running requests and only then closes the decryptors.
 */
#include "preview/preview_worker.h"
#include "support/log_categories.h"

#include "decryption/block_format.h"
#include "decryption/capture_key.h"
#include "decryption/cipher_errors.h"
#include "preview/byte_range.h"
#include "preview/preview_http_server.h"
#include "preview/preview_inventory.h"
#include "util/errors.h"
#include "util/native_path.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <sys/stat.h>

#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace vantrell::preview {

namespace {

constexpr int kMaxStreams = 8;
// The longest list prefetchBlocks returns: block 0, the last block and kPrefetchLeadBlocks more, 1
// + 1 + 7 = 9. A smaller value would leave the end of that list unfetched.
constexpr int kPrefetchRounds = 9;
constexpr qint64 kPrefetchLeadBlocks = 7;
constexpr std::chrono::milliseconds kDrainLimit{30'000};

// The colon keeps ids and block numbers apart: "1:12" and "11:2" would otherwise be the same key.
QString cacheKey(const QString& id, qint64 block) {
  return id + u':' + QString::number(block);
}

// Block 0, the last block, then blocks 1 to 7, each once.
QList<qint64> prefetchBlocks(qint64 length) {
  // Subtracting 1 keeps an exact multiple in its own final block: two full blocks give last = 1,
  // not 2. With last = 3 the list is 0, 3, 1, 2; with last = 20 it is 0, 20, 1 to 7.
  const qint64 last = (length - 1) / kPlainBlockSize;
  QList<qint64> blocks{0};
  if (last != 0) blocks.append(last);
  for (qint64 block = 1; block <= qMin(last, kPrefetchLeadBlocks); ++block)
    if (block != last) blocks.append(block);
  return blocks;
}

}  // namespace

QString previewStartupFailureText() {
  return trText("vantrell::PreviewWorker",
                "Cannot open the encrypted preview. Check the videos, the key and the folder's permissions.");
}

// Lives on its own thread; every member is touched there only.
class PreviewWorker : public QObject {
 public:
  PreviewWorker(PreviewWorkerStart start, ThreadHandle thread)
      : _thread(std::move(thread)),
        _folder(std::move(start.folder)),
        _key(std::exchange(start.key, QByteArray())),
        _ready(std::move(start.ready)),
        _failure(std::move(start.failure)),
        _log(std::move(start.log)),
        _inbox(MessagePort::create(this)) {}

  ~PreviewWorker() override {
    _inbox->close();
    clearCache();
    wipeBytes(_key);
    wipeBytes(_token);
  }

  QCoro::Task<> run();
  QCoro::Task<> prepare(int index, std::function<void(bool)> reply);
  QCoro::Task<> shutDown(std::function<void(bool)> reply);

 private:
  QCoro::Task<> startUp();
  QCoro::Task<> closeDecryptors();
  QCoro::Task<> handle(HttpExchange& exchange);
  QCoro::Task<> serve(HttpExchange& exchange, QString id, ByteRange range);
  bool authorized(const HttpRequest& request) const;
  void report(const QString& id, const char16_t* reason);
  void clearCache();
  void requestDone();
  void endThread();

  ThreadHandle _thread;
  QString _folder;
  QByteArray _key;
  std::function<void(PreviewStartup)> _ready;
  std::function<void(QString, QString)> _failure;
  std::shared_ptr<DecryptionLog> _log;
  std::shared_ptr<MessagePort> _inbox;

  QHash<QString, qint64> _lengths;  // id -> plaintext length
  QList<PreviewSegment> _segments;
  std::vector<std::unique_ptr<ChannelDecryptor>> _decryptors;
  // Borrowed pointers into _decryptors. closeDecryptors empties both, so a later lookup gives
  // null, which prepare and serve check for.
  QHash<QString, ChannelDecryptor*> _decryptorOf;
  QByteArray _token;
  QByteArray _authorization;
  PreviewHttpServer* _server = nullptr;
  // Plaintext blocks by cacheKey. An entry is either wiped by clearCache or moved out by serve,
  // which wipes it after sending.
  QHash<QString, QByteArray> _cache;
  int _streaming = 0;
  bool _closed = false;
  // Separate from _closed, which a failed start sets too: this one records that a close request
  // has been accepted.
  bool _shuttingDown = false;
  int _inProgress = 0;
  // Set only while shutDown waits; requestDone calls it when _inProgress falls to 0.
  std::function<void(bool)> _drained;
  quint64 _prepareGeneration = 0;
};

// The returned bool is that of post; whether the prefetch worked is told through reply alone.
bool PreviewCommandPort::prepare(int index, std::function<void(bool)> reply) const {
  PreviewWorker* worker = _worker;
  return _port->post([worker, index, reply = std::move(reply)] { worker->prepare(index, reply); });
}

bool PreviewCommandPort::close(std::function<void(bool)> reply) const {
  PreviewWorker* worker = _worker;
  return _port->post([worker, reply = std::move(reply)] { worker->shutDown(reply); });
}

void startPreviewWorker(const ThreadHandle& thread, PreviewWorkerStart start) {
  auto* worker = new PreviewWorker(std::move(start), thread);
  worker->moveToThread(thread.get());
  // With the worker as context object the lambda runs on the worker's thread, so run() and all it
  // touches stay there.
  QObject::connect(thread.get(), &QThread::started, worker, [worker] { worker->run(); });
  QObject::connect(thread.get(), &QThread::finished, worker, &QObject::deleteLater);
  thread->start();
}

// A coroutine cannot co_await inside a catch handler, so the handler only logs and the cleanup
// follows it. A successful start leaves through the co_return in the try block and never reaches
// that cleanup.
QCoro::Task<> PreviewWorker::run() {
  try {
    auto starting = startUp();
    co_await std::move(starting);
    co_return;
  } catch (const std::exception& error) {
    qCWarning(lcPreview) << "Encrypted preview failed to start:" << error.what();
  }
  // Whatever went wrong, the session learns only the one text.
  _ready(previewStartupFailureText());
  _ready = nullptr;
  _closed = true;
  auto closing = closeDecryptors();
  co_await std::move(closing);
  wipeBytes(_key);
  if (_server) _server->close();
  endThread();
}

QCoro::Task<> PreviewWorker::startUp() {
  // Through the bytes: the text form of a name that is not UTF-8 may be another folder.
  const QString folder = canonicalCorePath(_folder).value_or(QString());
  if (folder.isEmpty())
    throw FormatError(uiText("vantrell::PreviewWorker", "The capture folder does not exist"));
  const QString keyPath = QDir(folder).filePath(u"batch.key"_s);
  struct stat info {};
  if (::lstat(QFile::encodeName(keyPath).constData(), &info) != 0 || !S_ISREG(info.st_mode))
    throw FormatError(uiText("vantrell::PreviewWorker", "No valid batch.key"));
  const CaptureBatch batch = _readBatch(keyPath);
  if (_key.size() != 16) throw FormatError(uiText("vantrell::PreviewWorker", "Invalid preview key length"));

  PreviewInventory inventory = buildPreviewInventory(folder, batch);
  _segments = inventory.segments;
  for (auto it = inventory.files.cbegin(); it != inventory.files.cend(); ++it)
    _lengths.insert(it.key(), it.value().length());

  for (const int channel : std::as_const(inventory.channelOrder)) {
    QHash<QString, PreviewFile> files;
    for (auto it = inventory.files.cbegin(); it != inventory.files.cend(); ++it)
      if (inventory.channelOf.value(it.key()) == channel) files.insert(it.key(), it.value());
    // Taken before files is moved into open(), since the ids are still needed to fill
    // _decryptorOf.
    const QList<QString> ids = files.keys();
    auto opening = ChannelDecryptor::open(std::move(files), _key, _inbox, _log);
    std::unique_ptr<ChannelDecryptor> decryptor = co_await std::move(opening);
    for (const QString& id : ids) _decryptorOf.insert(id, decryptor.get());
    _decryptors.push_back(std::move(decryptor));
  }

  QByteArray random(32, Qt::Uninitialized);
  // Only a result of 1 means the buffer was filled; otherwise its uninitialized bytes must not
  // become the token.
  if (RAND_bytes(reinterpret_cast<unsigned char*>(random.data()), int(random.size())) != 1)
    throw std::runtime_error("no secure random bytes");
  _token = random.toBase64(QByteArray::Base64UrlEncoding);
  wipeBytes(random);
  _authorization = "Bearer " + _token;

  _server = new PreviewHttpServer([this](HttpExchange& exchange) { return handle(exchange); }, this);
  if (!_server->listen()) throw std::runtime_error("cannot listen on the loopback interface");

  PreviewReady ready;
  ready.commands = std::make_shared<PreviewCommandPort>(_inbox, this);
  ready.baseUrl = u"http://127.0.0.1:"_s + QString::number(_server->port());
  ready.authorization = QString::fromLatin1(_authorization);
  ready.segments = _segments;
  for (const auto& decryptor : _decryptors) ready.decryptorThreads.append(decryptor->thread());
  // Sent last: from here on the session can post commands and clients can send requests, so the
  // decryptors, the authorization value and the server must be in place.
  _ready(std::move(ready));
  _ready = nullptr;
}

QCoro::Task<> PreviewWorker::closeDecryptors() {
  // All at once: each waits up to 5 s for its thread.
  std::vector<QCoro::Task<>> closing;
  // QCoro tasks begin running when they are called, so this loop starts every close and the next
  // one only collects the results.
  for (const auto& decryptor : _decryptors) closing.push_back(decryptor->close());
  for (auto& task : closing) {
    try {
      co_await std::move(task);
    } catch (const std::exception&) {
      // A decryptor that cannot close cleanly is ended all the same.
    }
  }
  _decryptorOf.clear();
  _decryptors.clear();
}

void PreviewWorker::clearCache() {
  // Wiped in place before clear(), which would just release the memory with the plaintext still in
  // it.
  for (auto it = _cache.begin(); it != _cache.end(); ++it) wipeBytes(it.value());
  _cache.clear();
}

void PreviewWorker::endThread() {
  _inbox->close();
  _thread->quit();  // finished() deletes us
}

QCoro::Task<> PreviewWorker::prepare(int index, std::function<void(bool)> reply) {
  // A new number outdates any prepare call still waiting for blocks; it notices the mismatch when
  // it resumes and reports false.
  const quint64 generation = ++_prepareGeneration;
  clearCache();
  bool ok = !_closed && index >= 0 && index < _segments.size();
  if (ok) {
    QList<std::pair<QString, QList<qint64>>> plan;
    for (const QString& id : _segments.at(index).channels)
      plan.append({id, prefetchBlocks(_lengths.value(id))});
    // Each round takes one block from every file. For files whose last blocks are 3 and 20, round
    // 1 fetches block 3 of the first and block 20 of the second; from round 4 on only the second
    // has blocks left.
    for (int round = 0; round < kPrefetchRounds && ok; ++round) {
      // The files of one round are fetched at once: different channels decrypt in parallel.
      std::vector<std::pair<QString, QCoro::Task<QByteArray>>> fetches;
      for (const auto& [id, blocks] : std::as_const(plan)) {
        if (round >= blocks.size()) continue;
        ChannelDecryptor* decryptor = _decryptorOf.value(id);
        if (!decryptor) {
          ok = false;
          break;
        }
        fetches.emplace_back(cacheKey(id, blocks.at(round)), decryptor->read(id, blocks.at(round)));
      }
      // Every fetch that was started is awaited, even after another has failed, so that its
      // plaintext ends up in the cache or is wiped.
      for (auto& [key, fetch] : fetches) {
        try {
          QByteArray block = co_await std::move(fetch);
          if (ok && !_closed && generation == _prepareGeneration)
            _cache.insert(key, std::move(block));
          else
            wipeBytes(block);
        } catch (const std::exception&) {
          ok = false;
        }
      }
      if (_closed || generation != _prepareGeneration) ok = false;
    }
  }
  // An outdated call leaves the cache alone, because it now belongs to the newer call.
  if (!ok && generation == _prepareGeneration) clearCache();
  reply(ok);
}

QCoro::Task<> PreviewWorker::shutDown(std::function<void(bool)> reply) {
  if (_shuttingDown) co_return;  // only one close request is ever answered
  _shuttingDown = true;
  _closed = true;  // new requests get 403; streams stop before their next block
  clearCache();
  // Must come before the wait: closing the connections makes pending writes fail, which lets the
  // running handlers finish.
  if (_server) _server->close();
  // With no request running, nothing would call _drained and the wait could only run into its
  // limit.
  if (_inProgress > 0) {
    Reply<bool> drained;
    _drained = drained.sink(_inbox);
    auto waiting = drained.wait(kDrainLimit);
    co_await waiting;
    _drained = nullptr;
  }
  auto closing = closeDecryptors();
  co_await std::move(closing);
  wipeBytes(_key);
  reply(true);
  if (_server) {
    _server->deleteLater();
    _server = nullptr;
  }
  endThread();
}

void PreviewWorker::requestDone() {
  if (--_inProgress == 0 && _drained) _drained(true);
}

bool PreviewWorker::authorized(const HttpRequest& request) const {
  const std::optional<QByteArray> value = request.header("authorization");
  // The sizes must match before CRYPTO_memcmp, which reads the same number of bytes from both
  // sides. Its running time does not depend on where they differ. Until startUp has set
  // _authorization, every request is refused.
  if (!value || value->size() != _authorization.size() || _authorization.isEmpty()) return false;
  return CRYPTO_memcmp(value->constData(), _authorization.constData(), size_t(_authorization.size())) == 0;
}

void PreviewWorker::report(const QString& id, const char16_t* reason) {
  if (_failure) _failure(id, QString::fromUtf16(reason));
}

QCoro::Task<> PreviewWorker::handle(HttpExchange& exchange) {
  // The destructor runs on each way out of the coroutine, early returns and exceptions included,
  // so the count that shutDown waits on returns to 0.
  struct InProgress {
    PreviewWorker* worker;
    ~InProgress() { worker->requestDone(); }
  };
  ++_inProgress;
  const InProgress guard{this};

  const HttpRequest& request = exchange.request();
  // A request with an Origin header is refused even if its authorization is right; browsers add
  // that header to cross-origin requests.
  if (_closed || !authorized(request) || request.header("origin")) {
    exchange.sendHead(403, {}, 0);
    co_return;
  }
  if (request.method != "GET" && request.method != "HEAD") {
    exchange.sendHead(405, {}, 0);
    co_return;
  }
  // "/3" becomes id "3". A path without a leading slash gives an empty id, which matches no file
  // and ends in 404.
  const QString id = QString::fromUtf8(request.path.startsWith('/') ? request.path.mid(1) : QByteArray());
  const auto length = _lengths.constFind(id);
  if (request.path.isEmpty() || length == _lengths.cend()) {
    exchange.sendHead(404, {}, 0);
    co_return;
  }
  if (_streaming >= kMaxStreams) {
    exchange.sendHead(503, {}, 0);
    co_return;
  }
  const qint64 total = length.value();
  ByteRange range = wholeFile(total);
  HttpHeaders headers{{"content-type", "video/mp4"}, {"Accept-Ranges", "bytes"}};
  int status = 200;
  if (const std::optional<QByteArray> rangeHeader = request.header("range")) {
    const std::optional<ByteRange> wanted = resolveByteRange(*rangeHeader, total);
    if (!wanted) {
      exchange.sendHead(416, {{"Content-Range", "bytes */" + QByteArray::number(total)}}, 0);
      co_return;
    }
    range = *wanted;
    status = 206;
    // Both ends are inclusive: bytes 200 to 499 of a 1000-byte file are announced as "bytes
    // 200-499/1000".
    headers.append({"Content-Range", "bytes " + QByteArray::number(range.first) + '-' +
                                         QByteArray::number(range.last) + '/' + QByteArray::number(total)});
  }
  exchange.sendHead(status, headers, range.length());
  if (request.method == "HEAD") co_return;
  auto serving = serve(exchange, id, range);
  co_await std::move(serving);
}

QCoro::Task<> PreviewWorker::serve(HttpExchange& exchange, QString id, ByteRange range) {
  ++_streaming;
  bool failed = false;
  for (qint64 index = range.first / kPlainBlockSize; index <= range.last / kPlainBlockSize; ++index) {
    if (_closed) {
      failed = true;
      break;
    }
    QByteArray block;
    // A prefetched block serves one request: it is moved out of the cache, and the next request
    // for it goes to the decryptor.
    if (auto cached = _cache.find(cacheKey(id, index)); cached != _cache.end()) {
      block = std::move(cached.value());
      _cache.erase(cached);
    } else {
      try {
        ChannelDecryptor* decryptor = _decryptorOf.value(id);
        if (!decryptor) throw PreviewTimeoutError("preview closed");
        auto reading = decryptor->read(id, index);
        block = co_await std::move(reading);
      } catch (const CipherAuthenticationError&) {
        report(id, u"authentication_failed");
        failed = true;
      } catch (const PreviewSourceError&) {
        report(id, u"source_unavailable");
        failed = true;
      } catch (const FormatError&) {
        report(id, u"source_changed");
        failed = true;
      } catch (const std::exception& error) {
        // Other errors, such as the timeout thrown above when the decryptors are gone, are logged
        // but not reported to the session.
        qCWarning(lcPreview) << "Preview read failed:" << error.what();
        failed = true;
      }
      if (failed) break;
    }
    const qint64 blockStart = index * kPlainBlockSize;
    // Cuts the block down to the range. If the range starts 10 bytes into block 3, from is 10
    // there and 0 in later blocks; to ends one past range.last or at the end of the block,
    // whichever comes first.
    const qint64 from = qMax<qint64>(range.first - blockStart, 0);
    const qint64 to = qMin<qint64>(block.size(), range.last - blockStart + 1);
    if (_closed || to <= from) {
      wipeBytes(block);
      failed = true;
      break;
    }
    // The slice only points into block, so block must stay alive and unwiped until the write has
    // finished.
    const QByteArrayView slice = QByteArrayView(block).sliced(from, to - from);
    auto writing = exchange.write(slice);
    const bool sent = co_await std::move(writing);
    wipeBytes(block);
    if (!sent) {
      failed = true;
      break;
    }
  }
  --_streaming;
  // The head with its Content-Length has already been sent, so dropping the connection is the only
  // way left to tell the client that the body is incomplete.
  if (failed) exchange.abort();
}

}  // namespace vantrell::preview
