/*
 * Runs one export from fetching the private key to the final result. start() launches two static
 * coroutines: _work() fetches the key, decrypts and turns exceptions into an Outcome, and _drive()
 * hands that to _finish(), which stores it and emits result(). They reach the job through a
 * QPointer and share the cancel flag with it, so they can outlive it. Progress takes a side path
 * through _progressed(), which limits how often the signal is sent.
 */
#include "flows/decryption_export_job.h"

#include "decryption/local_decryption.h"
#include "service/api.h"
#include "service/api_exception.h"
#include "support/log_categories.h"
#include "util/errors.h"
#include "util/secure_zero.h"

#include <cmath>

namespace vantrell {

namespace {

void wipe(QString& text) {
  if (!text.isEmpty()) secureZero(text.data(), size_t(text.size()) * sizeof(QChar));
  text.clear();
}

}  // namespace

// Assumes the rest goes at the average speed so far: 25 % after 30 s gives 30 * 0.75 / 0.25 = 90
// s. The lower bound on progress also keeps the division away from zero.
std::optional<qint64> exportSecondsLeft(double progress, qint64 elapsedSeconds) {
  if (progress < 0.01 || elapsedSeconds <= 2) return std::nullopt;
  return qint64(std::ceil(double(elapsedSeconds) * (1 - progress) / progress));
}

// Carries the result by value from _work() to _finish(), since the job may be gone by the time the
// work ends.
struct DecryptionExportJob::Outcome {
  Error error = Error::none;
  std::optional<ApiErrorKind> kind;
  UiText text;
  QString output;
};

DecryptionExportJob::DecryptionExportJob(std::shared_ptr<VantrellApi> api, QString serial, QString source,
                                         QString destination, QObject* parent)
    : QObject(parent),
      _api(std::move(api)),
      _serial(std::move(serial)),
      _source(std::move(source)),
      _destination(std::move(destination)) {
  _progressFlush.setSingleShot(true);
  // A coarse timer may fire a little early, closer than the interval allows.
  _progressFlush.setTimerType(Qt::PreciseTimer);
  // The single-shot timer is no longer active when this runs, so _progressed() goes on to emit the
  // stored value.
  connect(&_progressFlush, &QTimer::timeout, this, [this] { _progressed(_progress.value_or(0)); });
}

DecryptionExportJob::~DecryptionExportJob() {
  // The work holds its own reference to the flag and can still read it after the job is gone.
  _cancel->store(true);
}

void DecryptionExportJob::start() {
  if (isStarted() || _finished) return;
  // The work refers to the job only through a guard: a job destroyed meanwhile
  // stops it, and the work still ends on its own.
  const QPointer<DecryptionExportJob> self(this);
  auto work = _work(_api, _serial, _source, _destination, _cancel, self);
  auto drive = _drive(std::move(work), self);
  _done = SharedResult<>::start(std::move(drive));
}

// Once started, this just sets the flag, and _finish() follows when the work has ended. Before
// that no work exists to report, so the job finishes here, with finished() made ready before
// result() goes out. A later start() then does nothing.
bool DecryptionExportJob::kill() {
  if (_finished) return false;
  _cancel->store(true);
  if (!isStarted()) {
    _done = SharedResult<>::ready();
    Outcome killed;
    killed.error = Error::killed;
    _finish(killed);
  }
  return true;
}

std::optional<qint64> DecryptionExportJob::secondsLeft() const {
  if (!_progress) return std::nullopt;
  return exportSecondsLeft(*_progress, elapsedSeconds());
}

QCoro::Task<DecryptionExportJob::Outcome> DecryptionExportJob::_work(
    std::shared_ptr<VantrellApi> api, QString serial, QString source, QString destination,
    std::shared_ptr<std::atomic<bool>> cancel, QPointer<DecryptionExportJob> job) {
  Outcome outcome;
  QString privateKey;
  try {
    auto fetch = api->appDecryptionPrivateKey(serial);
    privateKey = co_await std::move(fetch);
    // A kill during the key request takes effect here, before any decryption begins.
    if (cancel->load()) {
      wipe(privateKey);
      outcome.error = Error::killed;
      co_return outcome;
    }
    // The stopwatch starts after the key has arrived, so a slow request does not distort the
    // remaining time.
    if (job) job->_decrypting();
    ExportProgress onProgress = [job](double value) {
      if (job) job->_progressed(value);
    };
    auto run = decryptCaptureDirectory(std::move(onProgress), std::move(destination), std::move(privateKey),
                                       source, cancel);
    // Done before the long wait, so this variable does not hold the key while the export runs.
    wipe(privateKey);
    outcome.output = co_await std::move(run);
  } catch (const ExportCancelled&) {
    outcome.error = Error::killed;
  } catch (const ApiException& error) {
    outcome.kind = error.kind;
    outcome.error = error.kind == ApiErrorKind::forbidden ? Error::forbidden : Error::service;
    outcome.text = errorUiText(error);
  } catch (const std::exception& error) {
    outcome.kind = apiErrorKindOf(std::current_exception());
    outcome.error = Error::failed;
    outcome.text = errorUiText(error);
  } catch (...) {
    outcome.error = Error::failed;
  }
  wipe(privateKey);
  co_return outcome;
}

QCoro::Task<> DecryptionExportJob::_drive(QCoro::Task<Outcome> work, QPointer<DecryptionExportJob> job) {
  const Outcome outcome = co_await std::move(work);
  if (job) job->_finish(outcome);
}

void DecryptionExportJob::_decrypting() {
  _stopwatch.start();
}

// With the last signal 40 ms ago, the timer is set for the remaining 60 ms. Values that arrive
// meanwhile just replace _progress, so the newest one is sent.
void DecryptionExportJob::_progressed(double value) {
  if (_finished) return;
  _progress = value;
  // A pending flush sends the newest value when its time comes.
  if (_progressFlush.isActive()) return;
  const auto interval = qint64(kProgressInterval.count());
  if (!_lastProgress.isValid() || _lastProgress.elapsed() >= interval)
    _emitProgress();
  else
    _progressFlush.start(std::chrono::milliseconds(interval - _lastProgress.elapsed()));
}

void DecryptionExportJob::_emitProgress() {
  if (_finished || !_progress) return;
  _lastProgress.restart();
  Q_EMIT progressChanged(*_progress);
}

// Setting _finished first shuts out late progress and a second result. The fields are filled
// before result() is emitted, so receivers can read them from the job.
void DecryptionExportJob::_finish(const Outcome& outcome) {
  if (_finished) return;
  _finished = true;
  _progressFlush.stop();
  _error = outcome.error;
  _errorKind = outcome.kind;
  _errorText = outcome.text;
  _output = outcome.output;
  // A killed export was asked for and is not logged.
  if (outcome.error == Error::forbidden || outcome.error == Error::service || outcome.error == Error::failed)
    qCWarning(lcExport).noquote() << QStringLiteral("Export failed:")
                                  << (outcome.text.isEmpty() ? QStringLiteral("unknown error")
                                                             : outcome.text.sourceText());
  Q_EMIT result(this);
}

}  // namespace vantrell
