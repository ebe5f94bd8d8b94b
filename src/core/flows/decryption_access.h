#pragma once

#include "flows/decryption_export_job.h"

#include <qcoro/qcorotask.h>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace vantrell {

class AppState;
class VantrellApi;
class VideoPreviewSession;

// What a folder offers for preview, read from its direct entries without
// following links.
struct DecryptionFolderLook {
  enum class Outcome { missing, unreadable, plain, noKey, encrypted };
  Outcome outcome = Outcome::missing;
  bool hasEncryptedFiles = false;  // some entry ends with ".enc" in any letter case
};
DecryptionFolderLook lookAtDecryptionFolder(const QString& folder);

// Preview and decrypted export of one chosen capture folder: plain videos
// preview at once; an encrypted capture previews (and exports) after the
// service allowed it for the device. Lives as long as the program; a front-end
// sets the inputs, draws the state and answers the two questions it is asked
// (show an open session; choose where an export goes).
class DecryptionAccess : public QObject {
  Q_OBJECT

 public:
  // How long the inputs must stay still before the service is asked.
  static constexpr std::chrono::milliseconds kCheckDelay{450};

  // What the front-end tells the user about the folder or the check.
  enum class Notice {
    none,
    folderMissing,
    folderUnreadable,
    keyMissing,         // encrypted files without batch.key
    identifyingDevice,  // encrypted, while the front-end is not active
    signInFirst,
    checkFailed,
    serialMissing,
    previewUnavailable,  // the service allows no preview for the device
  };
  // How the last preview or export failed.
  enum class Failure {
    none,
    previewRefused,  // the service refused the preview key (preview is withdrawn)
    previewFailed,   // the folder, key or player could not be opened
    exportRefused,   // the service refused the private key (export is withdrawn)
    exportFailed,
    service,  // another refusal; failureText() is the service's message
  };
  enum class PreviewStage { none, reading, authorizing, validating };

  // Shows an open session; the preview lasts until the returned object is
  // destroyed (nullptr ends it at once). The session stays open meanwhile.
  using Presenter = std::function<QObject*(VideoPreviewSession* session, const QString& folder)>;
  // Asks where the decrypted copy goes; empty when the user declined.
  using DestinationChooser = std::function<QString()>;

  explicit DecryptionAccess(AppState& state, QObject* parent = nullptr);
  ~DecryptionAccess() override;

  // The folder and serial as typed (used trimmed) and whether the front-end
  // lets the flow act; any change starts the evaluation again.
  void setInputs(const QString& folderPath, const QString& serial, bool active);
  // Looks at the folder again and, for an encrypted capture, schedules the
  // permission check.
  void reevaluate();
  // Stops pending checks, drops late answers, kills a running export, closes
  // an open preview without waiting and forgets the inputs.
  void stop();

  // The preview runs while `context` lives; `present` is called only then.
  void startPreview(QObject* context, Presenter present);
  void startExport(DestinationChooser choose);
  // Stops a running export; its partial output is removed.
  void cancelExport();

  // ---- state ----
  QString folder() const { return _folderPath.trimmed(); }
  bool active() const { return _active; }
  bool shown() const { return _shown; }
  bool looking() const { return _looking; }
  bool plain() const { return _plain; }
  bool checking() const { return _checking; }
  // The folder is being looked at or the permission check waits for its delay.
  bool checkPending() const { return _looking || _checkTimer.isActive(); }
  bool previewAllowed() const { return _previewAllowed; }
  bool exportAllowed() const { return _exportAllowed; }
  const std::optional<QString>& confirmedSerial() const { return _confirmedSerial; }
  bool busy() const { return _busy; }
  bool exporting() const { return _exporting; }
  bool cancelRequested() const { return _cancelRequested; }
  PreviewStage previewStage() const { return _previewStage; }
  Notice notice() const { return _notice; }
  Failure failure() const { return _failure; }
  // In the language in force now.
  QString failureText() const { return _failureText.toString(); }
  const std::optional<QString>& exportedPath() const { return _exportedPath; }
  int generation() const { return _generation; }
  VideoPreviewSession* session() const { return _session.get(); }
  // The running export, owned by this flow.
  DecryptionExportJob* exportJob() const { return _job; }
  // Permission checks sent to the service so far.
  int permissionChecks() const { return _permissionChecks; }

 Q_SIGNALS:
  // Any of the state above changed.
  void changed();
  // A preview or export started (true) or ended (false).
  void busyChanged(bool busy);
  void exportStarted(vantrell::DecryptionExportJob* job);

 private:
  void _evaluate();
  void _applyLook(const DecryptionFolderLook& look);
  void _sessionSeen();
  void _setBusy(bool busy);
  bool _current(int generation, const std::shared_ptr<VantrellApi>& client, const QString& token) const;
  void _look(int generation, const QString& folder);
  void _check(int generation);
  QCoro::Task<> _runPreview(QPointer<QObject> context, Presenter present);
  QCoro::Task<> _runExport(DestinationChooser choose);

  AppState& _state;
  QString _folderPath;
  QString _serial;
  bool _active = false;

  int _generation = 0;
  bool _hadClient = false;
  std::weak_ptr<VantrellApi> _client;
  QElapsedTimer _sinceEdit;
  bool _shown = false;
  bool _looking = false;
  bool _plain = false;
  bool _checking = false;
  bool _previewAllowed = false;
  bool _exportAllowed = false;
  std::optional<QString> _confirmedSerial;
  bool _busy = false;
  bool _exporting = false;
  bool _cancelRequested = false;
  PreviewStage _previewStage = PreviewStage::none;
  Notice _notice = Notice::none;
  Failure _failure = Failure::none;
  UiText _failureText;
  std::optional<QString> _exportedPath;
  QTimer _checkTimer;
  std::shared_ptr<VideoPreviewSession> _session;
  QPointer<DecryptionExportJob> _job;
  int _permissionChecks = 0;
};

}  // namespace vantrell
