/*
 * Decides whether a chosen folder can be previewed or exported, and runs the preview or export
 * that the front-end then starts. New inputs or a new client lead through _evaluate() to _look()
 * on a pool thread, then _applyLook(), a delay timer and _check(), which asks the service.
 * _generation rises with each evaluation, so an answer that carries an older number is dropped.
 * _runPreview() and _runExport() are coroutines that copy their starting state and compare it
 * again after waiting. They share _busy, so one excludes the other.
 */
#include "flows/decryption_access.h"

#include "capture/scan.h"
#include "flows/decryption_export_job.h"
#include "preview/encrypted_preview.h"
#include "preview/plain_preview.h"
#include "service/api.h"
#include "state/app_state.h"
#include "util/errors.h"
#include "util/native_path.h"
#include "util/secure_zero.h"

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <filesystem>
#include <system_error>

using namespace Qt::StringLiterals;

namespace vantrell {

namespace {

// size() counts 16-bit units, so a text of 44 characters is 88 bytes to overwrite. An empty text
// is skipped, which makes a second call on the same string harmless.
void wipe(QString& text) {
  if (!text.isEmpty()) secureZero(text.data(), size_t(text.size()) * sizeof(QChar));
  text.clear();
}

// Closes a session that nobody waits for; the session lives until it is closed.
QCoro::Task<> closeDetached(std::shared_ptr<VideoPreviewSession> session) {
  // The by-value parameter lives in the coroutine frame and keeps the session alive until close()
  // is done, even after the caller has reset its own pointer.
  try {
    auto closing = session->close();
    co_await std::move(closing);
  } catch (...) {
    // Closing is best effort here: whoever asked is gone.
  }
}

// Resumes once `object` has been destroyed, from the event loop rather than
// from inside its destructor.
QCoro::Task<> whenDestroyed(QPointer<QObject> object) {
  if (!object) co_return;
  QTimer gone;
  gone.setSingleShot(true);
  QObject::connect(object.data(), &QObject::destroyed, &gone, [&gone] { gone.start(0); });
  // The guard is tested again after each timeout, so an object that is still alive after an hour
  // just arms the timer once more.
  while (object) {
    // Armed long so the wait has something to wait for; destruction fires it at once.
    gone.start(std::chrono::hours(1));
    auto timeout = qCoro(&gone).waitForTimeout();
    co_await std::move(timeout);
  }
}

// A pool job as a task, so its continuation can be bound to a context object.
template <typename T>
QCoro::Task<T> resultOf(QFuture<T> future) {
  T value = co_await std::move(future);
  co_return value;
}

// What the pool thread brings back from a serial scan. Failure is a flag of its own because it
// leads to checkFailed, while a scan that worked but found no serial leads to serialMissing.
struct SerialScan {
  std::optional<QString> serial;
  bool failed = false;
};

// The permission, or nullopt when the service could not be asked or answered badly.
QCoro::Task<std::optional<DecryptionPermission>> askPermission(std::shared_ptr<VantrellApi> client,
                                                               QString serial) {
  try {
    auto call = client->appDecryptionPermission(serial);
    DecryptionPermission permission = co_await std::move(call);
    co_return permission;
  } catch (...) {
    // The kind of error is not kept; _check() turns the empty answer into Notice::checkFailed.
    co_return std::nullopt;
  }
}

}  // namespace

// Reads the whole folder before deciding, since one ".enc" entry found last overrules a video
// found first. A video alone gives plain; a video with an ".enc" entry gives encrypted if
// batch.key is there and noKey if not. An empty folder also ends as noKey, but with
// hasEncryptedFiles false.
DecryptionFolderLook lookAtDecryptionFolder(const QString& folder) {
  namespace fs = std::filesystem;
  DecryptionFolderLook look;
  const fs::path path(nativeBytesFromText(folder).toStdString());
  std::error_code error;
  // With an error code, status() reports a failure instead of throwing, and a path that cannot be
  // queried ends as missing. It follows links, so the chosen folder itself may be one.
  if (!fs::is_directory(fs::status(path, error))) {
    look.outcome = DecryptionFolderLook::Outcome::missing;
    return look;
  }
  bool video = false;
  bool batchKey = false;
  try {
    for (const fs::directory_entry& entry : fs::directory_iterator(path)) {
      const QString name = textFromNativeBytes(QByteArray::fromStdString(entry.path().filename().string()));
      // Tested before the entry type, so a subfolder or link whose name ends in ".ENC" counts too.
      if (name.endsWith(u".enc"_s, Qt::CaseInsensitive)) look.hasEncryptedFiles = true;
      // Links are not followed: only an entry that is itself a regular file counts.
      std::error_code typeError;
      if (entry.symlink_status(typeError).type() != fs::file_type::regular) continue;
      if (name == u"batch.key"_s) batchKey = true;
      if (PlainPreviewSession::isVideo(name)) video = true;
    }
  } catch (const fs::filesystem_error&) {
    // Opening the folder or stepping to its next entry can throw, for example without read
    // permission. What was found up to then does not decide the outcome.
    look.outcome = DecryptionFolderLook::Outcome::unreadable;
    return look;
  }
  if (!look.hasEncryptedFiles && video)
    look.outcome = DecryptionFolderLook::Outcome::plain;
  else if (!batchKey)
    look.outcome = DecryptionFolderLook::Outcome::noKey;
  else
    look.outcome = DecryptionFolderLook::Outcome::encrypted;
  return look;
}

// The timer's handler can read _generation when it fires, because _evaluate() stops the timer
// before it raises the number. The client present now is recorded so that the first
// AppState::changed is not taken for a sign-in.
DecryptionAccess::DecryptionAccess(AppState& state, QObject* parent) : QObject(parent), _state(state) {
  _checkTimer.setSingleShot(true);
  connect(&_checkTimer, &QTimer::timeout, this, [this] { _check(_generation); });
  connect(&_state, &AppState::changed, this, &DecryptionAccess::_sessionSeen);
  const std::shared_ptr<VantrellApi>& client = _state.fields().api;
  _client = client;
  _hadClient = client != nullptr;
}

// Coroutines still waiting hold a QPointer to this object and end without touching it once it is
// gone.
DecryptionAccess::~DecryptionAccess() {
  stop();
}

// Repeating the same inputs does not restart the delay. The texts are compared untrimmed, so even
// an added blank starts a new evaluation.
void DecryptionAccess::setInputs(const QString& folderPath, const QString& serial, bool active) {
  if (folderPath == _folderPath && serial == _serial && active == _active) return;
  _folderPath = folderPath;
  _serial = serial;
  _active = active;
  _evaluate();
}

void DecryptionAccess::reevaluate() {
  _evaluate();
}

// AppState::changed also reports changes that do not matter here, so presence and identity of the
// client are compared first. _hadClient is needed for signing out: once the old client is
// destroyed, the weak pointer locks to null, which equals the new null client and would hide the
// change.
void DecryptionAccess::_sessionSeen() {
  const std::shared_ptr<VantrellApi>& client = _state.fields().api;
  const bool changed = (client != nullptr) != _hadClient || (client && _client.lock() != client);
  if (!changed) return;
  _client = client;
  _hadClient = client != nullptr;
  _evaluate();
}

// Withdraws the permissions and results of the previous inputs before anything new is known. Pool
// work and requests under way are not stopped; raising _generation makes their handlers ignore the
// answer. _busy and _exporting stay untouched, because a running preview or export clears them
// itself when it ends.
void DecryptionAccess::_evaluate() {
  _checkTimer.stop();
  ++_generation;
  _sinceEdit.restart();
  _previewAllowed = false;
  _plain = false;
  _exportAllowed = false;
  _exportedPath.reset();
  _confirmedSerial.reset();
  _failure = Failure::none;
  _failureText = UiText();

  const QString folder = this->folder();
  if (folder.isEmpty()) {
    _looking = false;
    _shown = false;
    _checking = false;
    _notice = Notice::none;
  } else {
    // The card keeps its lines while the folder is read off this thread, so
    // typing does not make them flicker; the look replaces them.
    _looking = true;
    _look(_generation, folder);
  }
  Q_EMIT changed();
}

// The worker gets its own copy of the folder text and touches no member. The continuation is bound
// to this object, so it runs on this object's thread and is dropped if the object has been
// destroyed.
void DecryptionAccess::_look(int generation, const QString& folder) {
  QFuture<DecryptionFolderLook> pooled =
      QtConcurrent::run([folder] { return lookAtDecryptionFolder(folder); });
  auto reading = resultOf(std::move(pooled));
  QCoro::connect(std::move(reading), this, [this, generation](const DecryptionFolderLook& look) {
    // Newest wins: an answer for an older evaluation is dropped.
    if (generation != _generation) return;
    _looking = false;
    _applyLook(look);
    Q_EMIT changed();
  });
}

void DecryptionAccess::_applyLook(const DecryptionFolderLook& look) {
  _shown = true;
  _checking = false;
  _notice = Notice::none;
  switch (look.outcome) {
    case DecryptionFolderLook::Outcome::missing:
      _notice = Notice::folderMissing;
      break;
    case DecryptionFolderLook::Outcome::unreadable:
      _notice = Notice::folderUnreadable;
      break;
    case DecryptionFolderLook::Outcome::plain:
      _plain = true;
      // Plain videos need no permission from the service. Export stays off, as _evaluate() left
      // it.
      _previewAllowed = true;
      break;
    case DecryptionFolderLook::Outcome::noKey:
      // Without encrypted files there is nothing to report, so an empty folder hides the card
      // instead of complaining about a key.
      _shown = look.hasEncryptedFiles;
      if (_shown) _notice = Notice::keyMissing;
      break;
    case DecryptionFolderLook::Outcome::encrypted:
      if (_active) {
        _checking = true;
        // The delay counts from the last edit, not from the end of the look.
        const auto waited = std::chrono::milliseconds(_sinceEdit.isValid() ? _sinceEdit.elapsed() : 0);
        // If the look took 120 ms, 330 ms of the 450 remain. If it took 600 ms, the difference is
        // negative and max() makes it 0, so the check runs on the next pass of the event loop.
        _checkTimer.start(std::max(std::chrono::milliseconds(0), kCheckDelay - waited));
      } else {
        // No timer runs while inactive; setInputs() with active set evaluates again and gets to
        // the check.
        _notice = Notice::identifyingDevice;
      }
      break;
  }
}

// True while the inputs, the client and the token are those an operation started with. The token
// is compared separately because it can differ while the client object is the same.
bool DecryptionAccess::_current(int generation, const std::shared_ptr<VantrellApi>& client,
                                const QString& token) const {
  return generation == _generation && _state.fields().api == client && _state.fields().token == token;
}

// Settles the serial first, typed or scanned, and then asks for the permission. The local client
// pointer keeps the client alive during the waits and lets the handlers recognise an answer that
// belongs to an earlier sign-in.
void DecryptionAccess::_check(int generation) {
  if (generation != _generation || !_active) return;
  const std::shared_ptr<VantrellApi> client = _state.fields().api;
  if (!client) {
    _checking = false;
    _notice = Notice::signInFirst;
    Q_EMIT changed();
    return;
  }
  // Captures by value because the scan's continuation keeps a copy and calls it after _check() has
  // returned.
  const auto ask = [this, generation, client](QString serial) {
    if (serial.isEmpty()) {
      _checking = false;
      _notice = Notice::serialMissing;
      Q_EMIT changed();
      return;
    }
    ++_permissionChecks;
    auto call = askPermission(client, serial);
    QCoro::connect(
        std::move(call), this, [this, generation, client](const std::optional<DecryptionPermission>& answer) {
          if (generation != _generation || _state.fields().api != client) return;
          _checking = false;
          if (!answer) {
            _notice = Notice::checkFailed;
          } else {
            // The serial in the answer is needed later to request keys, so a permission without
            // one ends as previewUnavailable.
            _previewAllowed = answer->previewAllowed && answer->serial && !answer->serial->isEmpty();
            _exportAllowed = answer->exportAllowed;
            if (_previewAllowed) {
              _confirmedSerial = answer->serial;
              _notice = Notice::none;
            } else {
              _notice = Notice::previewUnavailable;
            }
          }
          Q_EMIT changed();
        });
  };
  const QString typed = _serial.trimmed();
  // A typed serial wins over the folder's hint and saves the scan.
  if (!typed.isEmpty()) {
    ask(typed);
    return;
  }
  // The folder's serial hint, found off this thread.
  QFuture<SerialScan> pooled = QtConcurrent::run([folder = folder()] {
    SerialScan result;
    try {
      result.serial = scanSessionFolder(folder).serial;
    } catch (...) {
      // Caught on the pool thread, so the continuation gets a value in either case and can show
      // checkFailed.
      result.failed = true;
    }
    return result;
  });
  auto scan = resultOf(std::move(pooled));
  QCoro::connect(std::move(scan), this, [this, generation, client, ask](const SerialScan& found) {
    if (generation != _generation || _state.fields().api != client) return;
    if (found.failed) {
      _checking = false;
      _notice = Notice::checkFailed;
      Q_EMIT changed();
      return;
    }
    // A scan without a serial passes an empty text on, which ask() reports as serialMissing.
    ask(found.serial.value_or(QString()).trimmed());
  });
}

void DecryptionAccess::startPreview(QObject* context, Presenter present) {
  const QPointer<QObject> guard(context);
  _runPreview(guard, std::move(present));
}

void DecryptionAccess::startExport(DestinationChooser choose) {
  _runExport(std::move(choose));
}

// While the destination is still being chosen there is no job to kill. The flag covers that time:
// _runExport() tests it before it creates the job.
void DecryptionAccess::cancelExport() {
  if (!_exporting) return;
  _cancelRequested = true;
  if (_job) _job->kill();
  Q_EMIT changed();
}

void DecryptionAccess::_setBusy(bool busy) {
  if (_busy == busy) return;
  _busy = busy;
  Q_EMIT busyChanged(busy);
}

// Opens a session, hands it to the presenter and keeps it open until the shown object is
// destroyed. Client, token, serial, generation and folder are copied first, since the members may
// change during any wait. A plain folder needs neither client nor serial and so works signed out.
QCoro::Task<> DecryptionAccess::_runPreview(QPointer<QObject> context, Presenter present) {
  if (_busy || !_previewAllowed || !_active) co_return;
  const bool plain = _plain;
  const std::shared_ptr<VantrellApi> client = _state.fields().api;
  const QString token = _state.fields().token;
  const std::optional<QString> serial = _confirmedSerial;
  if (!plain && (!client || !serial)) co_return;
  const int generation = _generation;
  const QString folder = this->folder();
  QPointer<DecryptionAccess> self(this);
  _setBusy(true);
  _previewStage = PreviewStage::reading;
  _failure = Failure::none;
  _failureText = UiText();
  Q_EMIT changed();

  std::shared_ptr<VideoPreviewSession> session;
  Failure failure = Failure::none;
  UiText failureText;
  try {
    if (plain) {
      session = PlainPreviewSession::open(folder);
    } else {
      _previewStage = PreviewStage::authorizing;
      Q_EMIT changed();
      const QString envelope = EncryptedPreviewSession::envelopeBase64(folder);
      auto call = client->appPreviewTaskKey(*serial, envelope);
      QString key = co_await std::move(call);
      // self comes first, because _current() reads members of an object that may have been
      // destroyed during the wait.
      if (self && _current(generation, client, token)) {
        _previewStage = PreviewStage::validating;
        Q_EMIT changed();
        auto open = EncryptedPreviewSession::openWithTaskKey(folder, key);
        wipe(key);
        session = co_await std::move(open);
      }
      // Covers the path where the inputs or the sign-in changed and the key was not used; after
      // the first wipe it does nothing.
      wipe(key);
    }
    if (session && self && _current(generation, client, token) && context) {
      // The member lets stop() close the session while this coroutine is still waiting for the
      // shown object to go.
      _session = session;
      Q_EMIT changed();
      // Without a presenter, or when it returns nullptr, the wait below ends at once and the
      // session is closed.
      const QPointer<QObject> shown(present ? present(session.get(), folder) : nullptr);
      auto closed = whenDestroyed(shown);
      co_await std::move(closed);
    }
  } catch (const ApiException& error) {
    // co_await is not allowed in a catch handler, so the handlers only note the failure, and
    // closing and reporting follow after them.
    if (error.kind == ApiErrorKind::forbidden) {
      failure = Failure::previewRefused;
    } else {
      failure = Failure::service;
      failureText = errorUiText(error);
    }
  } catch (...) {
    failure = Failure::previewFailed;
  }

  if (session) {
    auto closing = session->close();
    try {
      co_await std::move(closing);
    } catch (...) {
      // The session is dropped either way.
    }
  }
  if (!self) co_return;
  // stop() may have emptied the member already, so it is reset only if it still holds this
  // session.
  if (_session == session) _session.reset();
  session.reset();
  // A failure that belongs to earlier inputs or an earlier sign-in is not shown, but stage and
  // busy are cleared below regardless; otherwise no further preview or export could start.
  if (_current(generation, client, token) && failure != Failure::none) {
    _failure = failure;
    _failureText = failureText;
    if (failure == Failure::previewRefused) _previewAllowed = false;
  }
  _previewStage = PreviewStage::none;
  _setBusy(false);
  Q_EMIT changed();
}

// Asks for a destination, runs one DecryptionExportJob and turns its result into the state shown.
// A declined choice skips the job and ends through the same cleanup without a failure.
QCoro::Task<> DecryptionAccess::_runExport(DestinationChooser choose) {
  if (_busy || !_exportAllowed || _plain || !_active) co_return;
  const std::shared_ptr<VantrellApi> client = _state.fields().api;
  const QString token = _state.fields().token;
  if (!client || !_confirmedSerial) co_return;
  const QString serial = *_confirmedSerial;
  const int generation = _generation;
  const QString folder = this->folder();
  QPointer<DecryptionAccess> self(this);
  _setBusy(true);
  _exporting = true;
  _cancelRequested = false;
  _failure = Failure::none;
  _failureText = UiText();
  _exportedPath.reset();
  Q_EMIT changed();

  // The chooser may run a nested event loop (a dialog).
  const QString destination = choose ? choose() : QString();
  // This object may have been destroyed while the dialog's event loop ran. Inputs, sign-in and a
  // cancel request can have changed there too, which the next condition tests.
  if (!self) co_return;
  DecryptionExportJob::Error error = DecryptionExportJob::Error::none;
  UiText errorText;
  std::optional<QString> output;
  if (!destination.isEmpty() && _current(generation, client, token) && !_cancelRequested) {
    auto* job = new DecryptionExportJob(client, serial, folder, destination, this);
    _job = job;
    connect(job, &DecryptionExportJob::progressChanged, this, &DecryptionAccess::changed);
    job->start();
    Q_EMIT exportStarted(job);
    // Taken after start(), which creates the result, and kept as a copy so that the wait does not
    // depend on the job's lifetime.
    const SharedResult<> done = job->finished();
    co_await done;
    // The job is a child of this object and is destroyed with it, so it must not be read before
    // this test.
    if (!self) co_return;
    error = job->error();
    errorText = job->errorMessage();
    if (error == DecryptionExportJob::Error::none) output = job->outputFolder();
    _job = nullptr;
    job->deleteLater();
  }

  // A finished copy is still worth showing when just the token has changed, so the generation
  // alone decides here. Failures need the full comparison.
  if (output && generation == _generation) _exportedPath = *output;
  if (_current(generation, client, token)) {
    // Detailed export failures are not shown: the one generic line stands for them.
    switch (error) {
      case DecryptionExportJob::Error::forbidden:
        _failure = Failure::exportRefused;
        _exportAllowed = false;
        break;
      case DecryptionExportJob::Error::service:
        _failure = Failure::service;
        _failureText = errorText;
        break;
      case DecryptionExportJob::Error::failed:
        _failure = Failure::exportFailed;
        break;
      // A cancelled export is not a failure and leaves no message.
      case DecryptionExportJob::Error::none:
      case DecryptionExportJob::Error::killed:
        break;
    }
  }
  _exporting = false;
  _cancelRequested = false;
  _setBusy(false);
  Q_EMIT changed();
}

// The job is asked to stop and the session closes on its own, so this returns without waiting. The
// final _evaluate() runs with an empty folder: it raises the generation, hides the card and emits
// changed().
void DecryptionAccess::stop() {
  if (_exporting) _cancelRequested = true;
  if (_job) _job->kill();
  if (_session) {
    closeDetached(_session);
    _session.reset();
  }
  // The next front-end starts from empty inputs, as a new one always did.
  _folderPath.clear();
  _serial.clear();
  _active = false;
  _evaluate();
}

}  // namespace vantrell
