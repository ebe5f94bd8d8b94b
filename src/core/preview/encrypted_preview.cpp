/*
 * Drives an encrypted preview from the user-interface thread. Opening starts a worker thread with
 * its own key copy, waits for its startup answer and keeps the command port, address,
 * authorization and segments it reports. Later requests go out through the command port and their
 * replies come back through the inbox, each wait with a limit. Closing answers pending prepares
 * first, then asks the worker to shut down, and only then ends the threads. Waits can outlast the
 * session, so a shared flag tells a resumed coroutine whether its members still exist.
 */
#include "preview/encrypted_preview.h"

#include "decryption/capture_key.h"
#include "preview/channel_decryptor.h"
#include "preview/message_port.h"
#include "preview/preview_worker.h"
#include "util/errors.h"

using namespace Qt::StringLiterals;

namespace vantrell {

namespace {

// Answers to a prepare request.
constexpr int kPrepared = 1;
constexpr int kNotPrepared = 0;
// Sent by _closeImpl() to pending prepares, never by the worker's own answer.
constexpr int kSessionClosed = -1;

// Wipes the referenced array on every way out of the scope, exceptions included. Declare it after
// the array, so that it is destroyed first.
struct WipeOnExit {
  QByteArray& bytes;
  ~WipeOnExit() { preview::wipeBytes(bytes); }
};

}  // namespace

EncryptedPreviewSession::EncryptedPreviewSession()
    : _inbox(preview::MessagePort::create(this)), _log(std::make_shared<preview::DecryptionLog>()) {}

EncryptedPreviewSession::~EncryptedPreviewSession() {
  *_alive = false;
  // Failure messages carry a raw pointer to this session, so the inbox must close before the
  // object goes.
  _inbox->close();
  // Never closed: ask the worker to shut down and leave; it ends its own thread.
  if (!_closing.valid() && _commands) _commands->close([](bool) {});
}

QString EncryptedPreviewSession::envelopeBase64(const QString& folder) {
  return vantrell::envelopeBase64(folder);
}

QCoro::Task<std::unique_ptr<EncryptedPreviewSession>> EncryptedPreviewSession::openWithTaskKey(
    QString folder, QString base64Key) {
  QByteArray encoded = base64Key.toLatin1();
  auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
  preview::wipeBytes(encoded);
  // Text that is not valid Base64 gives an empty key, which the length check below rejects with
  // the same error as a short one.
  QByteArray key = decoded ? std::move(decoded.decoded) : QByteArray();
  const WipeOnExit wipe{key};
  if (key.size() != 16) throw FormatError(uiText("vantrell::EncryptedPreview", "Invalid preview key length"));
  auto opening = _open(std::move(folder), key);
  co_return co_await std::move(opening);
}

QCoro::Task<std::unique_ptr<EncryptedPreviewSession>> EncryptedPreviewSession::_open(QString folder,
                                                                                     QByteArray key) {
  std::unique_ptr<EncryptedPreviewSession> session(new EncryptedPreviewSession);
  // Stays valid when the unique_ptr is moved to the caller, as the object itself does not move.
  EncryptedPreviewSession* self = session.get();
  const std::shared_ptr<preview::MessagePort> inbox = session->_inbox;

  preview::Reply<preview::PreviewStartup> ready;
  preview::PreviewWorkerStart start;
  start.folder = folder;
  start.key = QByteArray(key.constData(), key.size());  // the worker's own copy
  start.ready = ready.sink(inbox);
  start.failure = [inbox, self](QString id, QString reason) {
    // Runs on the worker thread; `self` is touched only on ours, while the inbox is open.
    inbox->post([self, id, reason] { self->onFailure(id, reason); });
  };
  start.log = session->_log;
  session->_worker = preview::makeWorkerThread(u"preview-worker"_s);
  preview::startPreviewWorker(session->_worker, std::move(start));

  auto waiting = ready.wait(kOpenLimit);
  std::optional<preview::PreviewStartup> answer = co_await waiting;
  if (!answer) {
    // _commands is not set yet, so the destructor cannot ask the worker to shut down; quitting its
    // event loop here takes that place.
    session->_worker->quit();
    throw PreviewTimeoutError("The preview worker did not answer within 30 s");
  }
  if (const QString* failure = std::get_if<QString>(&*answer)) {
    session->_worker->quit();
    throw FormatError(*failure);
  }
  preview::PreviewReady& record = std::get<preview::PreviewReady>(*answer);
  session->_commands = std::move(record.commands);
  session->_baseUrl = std::move(record.baseUrl);
  session->_authorization = std::move(record.authorization);
  session->_segments = std::move(record.segments);
  session->_decryptorThreads = std::move(record.decryptorThreads);
  co_return session;
}

void EncryptedPreviewSession::onFailure(const QString& id, const QString& reason) {
  // A report queued before the close can still be delivered after it.
  if (_closed) return;
  const PreviewReadFailure report{id, reason};
  Q_EMIT failure(report);
}

QCoro::Task<> EncryptedPreviewSession::prepare(int index) {
  if (_closed) throw PreviewStateError("Preview closed");
  preview::Reply<int> reply;
  const quint64 ticket = _nextPrepare++;
  auto sink = reply.sink(_inbox);
  // Registered before the wait, so that a close in the meantime can answer it. The ticket keeps
  // overlapping prepares apart.
  _pendingPrepares.emplace(ticket, sink);
  const bool sent = _commands->prepare(index, [sink](bool ok) { sink(ok ? kPrepared : kNotPrepared); });
  std::optional<int> answer;
  if (sent) {
    // A copy in the coroutine frame, readable even after the session is destroyed.
    const std::shared_ptr<bool> alive = _alive;
    auto waiting = reply.wait(kPrepareLimit);
    answer = co_await waiting;
    // Must come before any member is used, the erase below included.
    if (!*alive) throw PreviewStateError("Preview closed");
  }
  _pendingPrepares.erase(ticket);
  // Also reached without any wait when the command could not be sent.
  if (!answer) throw PreviewTimeoutError("The preview worker did not prepare within 30 s");
  if (*answer == kSessionClosed) throw PreviewStateError("Preview closed");
  if (*answer != kPrepared)
    throw FormatError(uiText("vantrell::EncryptedPreview", "The next segment failed authentication"));
}

QUrl EncryptedPreviewSession::url(const QString& reference) const {
  return QUrl(_baseUrl + u'/' + reference);
}

QList<std::pair<QByteArray, QByteArray>> EncryptedPreviewSession::requestHeaders() const {
  return {{QByteArrayLiteral("Authorization"), _authorization.toLatin1()}};
}

QList<std::pair<QString, qint64>> EncryptedPreviewSession::decryptedBlocks() const {
  return _log->entries();
}

QCoro::Task<> EncryptedPreviewSession::close() {
  if (!_closing.valid()) _closing = SharedResult<>::start(_closeImpl());
  // Repeated calls share one run of _closeImpl(). The local copy keeps its result reachable if the
  // session goes during the wait.
  const SharedResult<> pending = _closing;
  co_await pending;
}

// quit() only asks a thread to end, so close() can return while some still run; this tells when
// they are done.
bool EncryptedPreviewSession::threadsFinished() const {
  if (_worker && _worker->isRunning()) return false;
  for (const auto& thread : _decryptorThreads)
    if (thread->isRunning()) return false;
  return true;
}

QCoro::Task<> EncryptedPreviewSession::_closeImpl() {
  _closed = true;  // failure reports are ignored from now on
  // The sinks queue their answers in the inbox, so no prepare resumes here and erases its entry
  // during the loop.
  for (auto& [ticket, sink] : _pendingPrepares) sink(kSessionClosed);
  if (_commands) {
    preview::Reply<bool> reply;
    ++_closeRequests;
    if (_commands->close(reply.sink(_inbox))) {
      const std::shared_ptr<bool> alive = _alive;
      auto waiting = reply.wait(kCloseLimit);
      const std::optional<bool> answer = co_await waiting;  // a late or missing answer changes nothing
      if (!*alive) co_return;                               // the worker ends its own thread
      _closeAnswered = answer.value_or(false);
    }
  }
  // Only after the wait, because the worker needs its event loop to handle the close request. The
  // decryptor threads are told as well, in case the worker did not get to it.
  if (_worker) _worker->quit();
  for (const auto& thread : std::as_const(_decryptorThreads)) thread->quit();
  // No more failure reports; answers already queued (the "closed" replies to
  // pending prepares) still arrive.
  _inbox->close();
}

}  // namespace vantrell
