#pragma once

#include "capture/device_preview.h"
#include "service/api_exception.h"

#include <qcoro/qcorotask.h>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace vantrell {

class AppState;
class FolderScanRunner;
class VantrellApi;

// Preparing one upload job: a session folder (and maybe a typed serial), its
// device looked up on the service, a label from the three-level tree, then the
// job in the queue. Holds everything the new job screen shows and does; the
// screen only draws it and passes the user's input on.
//
// Everything it learns for one session (sign-in, account, service) is dropped
// when the session changes: a late answer never lands in another session.
class NewJobFlow : public QObject {
  Q_OBJECT

 public:
  enum class Step { source, device, label };

  // What registering (or binding) the looked-up device would fix. Handing it
  // back to deviceRegistered() looks the device up again, unless the flow has
  // moved on since.
  struct RegistrationOffer {
    ApiErrorKind reason = ApiErrorKind::unregisteredDevice;
    QString serial;
    std::optional<QString> suggestedKit;
    int lookup = 0;  // the device lookup it belongs to

    // The device is known but bound to nobody: binding it to this account helps.
    bool binds() const { return reason == ApiErrorKind::deviceWithoutCollector; }
  };

  explicit NewJobFlow(AppState& state, QObject* parent = nullptr);
  ~NewJobFlow() override;

  // ---- inputs -----------------------------------------------------------------
  // The session folder as a core path (util/native_path.h): the device found so
  // far is dropped, the session id is named after the folder, and the folder is
  // scanned on the thread pool for its serial (only the newest scan reports).
  void setFolder(const QString& corePath);
  const QString& folder() const { return _folder; }
  // Takes paths dropped on the screen: the folder, or the folder of a file.
  // False (and the reason as the error) when none of them is one.
  bool dropPaths(const QStringList& paths);
  // A serial the user typed: it wins over the one the folder scan finds later.
  void setSerial(const QString& typed);
  const QString& serial() const { return _serial; }
  void setSessionId(const QString& sessionId);
  const QString& sessionId() const { return _sessionId; }
  void setValidateAfterUpload(bool on);
  bool validateAfterUpload() const { return _validate; }
  // A folder scan for the serial is still running.
  bool scanPending() const;

  // ---- state ------------------------------------------------------------------
  Step step() const { return _step; }
  bool resolving() const { return _resolving; }
  bool loadingLabels() const { return _loadingLabels; }
  bool adding() const { return _adding; }
  const std::optional<DevicePreview>& preview() const { return _preview; }
  // Why the step cannot go on, in the language in force now.
  std::optional<QString> error() const;
  // What the primary action would do now is allowed (the step's input is complete
  // and nothing of the step is running).
  bool canGoNext() const;
  bool canGoBack() const { return _step != Step::source && !_resolving; }

  // The device needs registering or binding, and the account may do it.
  std::optional<RegistrationOffer> registrationOffer() const;

  // ---- labels -------------------------------------------------------------------
  const QList<SelectableLabel>& labels() const { return _labels; }
  // The last load succeeded (an empty tree then means there are no labels).
  bool labelsLoaded() const { return _labelsLoaded; }
  QList<SelectableLabel> level1Choices() const;
  QList<SelectableLabel> level2Choices() const;  // below the level 1 choice
  QList<SelectableLabel> level3Choices() const;  // below the level 2 choice
  std::optional<qint64> level1() const { return _level1; }
  std::optional<qint64> level2() const { return _level2; }
  // The label the job is filed under: the level 3 choice, or else the level 2 one.
  std::optional<qint64> labelId() const { return _labelId; }
  // "Use the level 2 label" was chosen explicitly at level 3.
  bool level2Kept() const { return _level3Picked; }
  // The guidance of the label step for the current choice, in the current language.
  QString labelGuidance() const;
  void chooseLevel1(qint64 id);
  void chooseLevel2(qint64 id);
  // nullopt keeps the level 2 label.
  void chooseLevel3(std::optional<qint64> id);

  // ---- actions ----------------------------------------------------------------
  // Source: looks the device up. Device: loads the labels. Label: adds the job.
  // Does nothing when canGoNext() is false.
  QCoro::Task<> next();
  // One step back; leaving the label step drops its running load or job creation.
  void back();
  // The device of an offer was registered: looks it up again in place.
  QCoro::Task<> deviceRegistered(const RegistrationOffer& offer);
  // Back to an empty first step, as if just made: a newly opened panel starts
  // here, and whatever the previous one still had running reports nothing.
  void reset();

 Q_SIGNALS:
  void stepChanged();
  void folderChanged();
  void serialChanged();
  void sessionIdChanged();
  void scanPendingChanged();
  void resolvingChanged();
  void previewChanged();
  // The label tree, its loading, or the choice in it.
  void labelsChanged();
  void addingChanged();
  void errorChanged();
  // A lookup found a device the account should register or bind: asked once
  // per lookup, after the result is shown.
  void registrationSuggested(const vantrell::NewJobFlow::RegistrationOffer& offer);
  // A job was queued.
  void jobAdded(const QString& jobId);
  // The job was sent to the process that runs the queue, which queues it.
  void jobHandedOver();

 private:
  struct DeviceLookup {
    std::optional<DevicePreview> preview;
    std::optional<UiText> failure;
  };

  QCoro::Task<> _resolve();
  QCoro::Task<> _lookUpAgain();
  QCoro::Task<DeviceLookup> _lookUpDevice();
  QCoro::Task<> _loadLabels();
  QCoro::Task<> _addJob();
  void _applyFolder();
  void _refreshSessionId();
  void _scanFinished(const std::optional<QString>& serial, std::exception_ptr error);
  void _setStep(Step step);
  void _setResolving(bool on);
  void _setAdding(bool on);
  void _setPreview(std::optional<DevicePreview> preview);
  void _setSerialFromService(const QString& serial);
  void _setError(std::optional<UiText> text, bool fromFolder = false);
  void _clearLabels();
  void _followSession();

  AppState& _state;
  FolderScanRunner* _scanner = nullptr;

  Step _step = Step::source;
  QString _folder;
  QString _serial;
  QString _sessionId;
  bool _validate = false;
  std::optional<DevicePreview> _preview;
  QList<SelectableLabel> _labels;
  std::optional<qint64> _level1;
  std::optional<qint64> _level2;
  std::optional<qint64> _labelId;
  bool _resolving = false;
  bool _loadingLabels = false;
  bool _adding = false;
  bool _labelsLoaded = false;
  bool _level3Picked = false;
  std::optional<UiText> _error;
  bool _errorFromFolder = false;  // set by applying the folder; the next apply clears it

  int _generation = 0;       // device lookups and job creation
  int _labelGeneration = 0;  // label loads
  int _serialEdits = 0;      // typed serial edits, so a late folder scan does not overwrite them
  int _scanSerialEdits = 0;
  // The session the flow's knowledge belongs to: the signed-in service client
  // (empty when signed out). A new client is a new session.
  std::weak_ptr<VantrellApi> _session;
};

}  // namespace vantrell
