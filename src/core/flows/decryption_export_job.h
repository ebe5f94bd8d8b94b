#pragma once

#include "util/shared_result.h"
#include "util/ui_text.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>

namespace vantrell {

class VantrellApi;
enum class ApiErrorKind;

// Seconds an export still needs at `progress` (0..1) after `elapsedSeconds`;
// nullopt while too little is known (under 1 % done or within the first two
// seconds). Rounded up.
std::optional<qint64> exportSecondsLeft(double progress, qint64 elapsedSeconds);

// One decrypted export of an encrypted capture folder: fetches the device's
// private key from the service, then writes the decrypted copy into a new
// folder inside the destination. Started once, ends with exactly one result()
// (success with the output folder, an error with its kind and text, or killed);
// a failed or killed export leaves no partial output behind.
class DecryptionExportJob : public QObject {
  Q_OBJECT

 public:
  // Progress is reported at most this often.
  static constexpr std::chrono::milliseconds kProgressInterval{100};

  enum class Error {
    none,
    killed,     // stopped by kill() (or by destroying the job)
    forbidden,  // the service refused the key to this account
    service,    // another refusal; errorText() is the service's message
    failed,     // anything else: transport, folder, key or output failure
  };

  DecryptionExportJob(std::shared_ptr<VantrellApi> api, QString serial, QString source, QString destination,
                      QObject* parent = nullptr);
  // Stops a running export; it still ends (and removes its partial output) on its own.
  ~DecryptionExportJob() override;

  void start();
  // Asks the export to stop; result() follows once it has. False when it had ended.
  bool kill();

  bool isStarted() const { return _done.valid(); }
  bool isFinished() const { return _finished; }
  bool killRequested() const { return _cancel->load(); }
  Error error() const { return _error; }
  // The service failure's kind (forbidden and service errors, and failures to reach the service).
  std::optional<ApiErrorKind> errorKind() const { return _errorKind; }
  // In the language in force now.
  QString errorText() const { return _errorText.toString(); }
  const UiText& errorMessage() const { return _errorText; }
  QString outputFolder() const { return _output; }

  // The decrypted share once decryption has begun (after the key arrived).
  std::optional<double> progress() const { return _progress; }
  // Whole seconds since decryption began; 0 before.
  qint64 elapsedSeconds() const { return _stopwatch.isValid() ? _stopwatch.elapsed() / 1000 : 0; }
  std::optional<qint64> secondsLeft() const;

  // Completes when the export has ended, also for awaiters that outlive the job.
  SharedResult<> finished() const { return _done; }

 Q_SIGNALS:
  void progressChanged(double progress);
  void result(vantrell::DecryptionExportJob* job);

 private:
  struct Outcome;
  static QCoro::Task<Outcome> _work(std::shared_ptr<VantrellApi> api, QString serial, QString source,
                                    QString destination, std::shared_ptr<std::atomic<bool>> cancel,
                                    QPointer<DecryptionExportJob> job);
  static QCoro::Task<> _drive(QCoro::Task<Outcome> work, QPointer<DecryptionExportJob> job);
  void _decrypting();
  void _progressed(double value);
  void _emitProgress();
  void _finish(const Outcome& outcome);

  std::shared_ptr<VantrellApi> _api;
  QString _serial;
  QString _source;
  QString _destination;
  std::shared_ptr<std::atomic<bool>> _cancel = std::make_shared<std::atomic<bool>>(false);
  SharedResult<> _done;
  bool _finished = false;
  Error _error = Error::none;
  std::optional<ApiErrorKind> _errorKind;
  UiText _errorText;
  QString _output;
  std::optional<double> _progress;
  QElapsedTimer _stopwatch;
  QElapsedTimer _lastProgress;
  QTimer _progressFlush;
};

}  // namespace vantrell
