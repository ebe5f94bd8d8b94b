/*
 * Leads a new upload job through three steps, source folder, device and label, and hands the
 * finished draft to AppState. next() runs the coroutine of the current step: _resolve(),
 * _loadLabels() or _addJob(). Each takes a new number from a counter before it waits and drops its
 * result if the counter has moved on; _generation serves lookups and adding, _labelGeneration the
 * label load. A reset, a session change and leaving the label step raise both. Beside this, a
 * background folder scan supplies only a serial or a folder error.
 */
#include "flows/new_job_flow.h"

#include "capture/capture_identity.h"
#include "capture/drop_paths.h"
#include "capture/scan.h"
#include "flows/folder_scan_runner.h"
#include "flows/new_job_rules.h"
#include "state/app_state.h"
#include "util/errors.h"
#include "util/native_path.h"

#include <qcoro/qcorofuture.h>
#include <QPointer>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace vantrell {

namespace {

// Carries a worker's result or its exception back to the waiting coroutine; the scan is set only
// when there is no error.
struct RescanOutcome {
  std::optional<FolderScan> scan;
  std::exception_ptr error;
};

std::shared_ptr<VantrellApi> currentSession(const AppState& state) {
  return state.fields().signedIn ? state.fields().api : nullptr;
}

// Compares ownership instead of addresses. This still works when the known client has been
// destroyed, tells a new client at the same address apart, and treats two empty pointers (signed
// out before and after) as the same session.
bool sameSession(const std::weak_ptr<VantrellApi>& known, const std::shared_ptr<VantrellApi>& current) {
  return !known.owner_before(current) && !current.owner_before(known);
}

UiText unknownErrorText() {
  return uiText("vantrell::NewJobFlow", "Unknown error");
}

}  // namespace

NewJobFlow::NewJobFlow(AppState& state, QObject* parent)
    : QObject(parent), _state(state), _session(currentSession(state)) {
  _scanner = new FolderScanRunner(this);
  connect(_scanner, &FolderScanRunner::finished, this, [this](const FolderScanRunner::Outcome& outcome) {
    _scanFinished(outcome.serial, outcome.error);
    Q_EMIT scanPendingChanged();
  });
  connect(&_state, &AppState::changed, this, &NewJobFlow::_followSession);
}

NewJobFlow::~NewJobFlow() = default;

// ---- inputs -------------------------------------------------------------------

void NewJobFlow::setFolder(const QString& corePath) {
  _folder = corePath;
  Q_EMIT folderChanged();
  _applyFolder();
}

bool NewJobFlow::dropPaths(const QStringList& paths) {
  const std::optional<QString> folder = droppedSessionFolder(paths);
  if (!folder) {
    _setError(uiText("vantrell::NewJobFlow", "Drop a folder"));
    return false;
  }
  // Cleared before setFolder(), which may raise an error of its own about the new folder that has
  // to stay.
  _setError(std::nullopt);
  setFolder(*folder);
  return true;
}

void NewJobFlow::setSerial(const QString& typed) {
  // Counted before the comparison, so retyping the same serial still marks it as the user's choice
  // against a running scan.
  ++_serialEdits;
  if (_serial == typed) return;
  _serial = typed;
  Q_EMIT serialChanged();
}

void NewJobFlow::setSessionId(const QString& sessionId) {
  if (_sessionId == sessionId) return;
  _sessionId = sessionId;
  Q_EMIT sessionIdChanged();
}

void NewJobFlow::setValidateAfterUpload(bool on) {
  _validate = on;
}

bool NewJobFlow::scanPending() const {
  return _scanner->pending();
}

void NewJobFlow::_applyFolder() {
  // The preview described the earlier folder. An error goes only if a folder caused it, and it
  // goes before _refreshSessionId(), which may set a new one.
  _setPreview(std::nullopt);
  if (_errorFromFolder) _setError(std::nullopt);
  _refreshSessionId();
  // Remembers how many serial edits came before this scan. With one edit before the folder was
  // chosen both counters are 1 and the scan may replace the serial; another edit makes it 2
  // against 1 and the scan's serial is ignored.
  _scanSerialEdits = _serialEdits;
  if (_folder.isEmpty())
    _scanner->cancel();
  else
    _scanner->start(_folder);
  Q_EMIT scanPendingChanged();
}

void NewJobFlow::_refreshSessionId() {
  try {
    // Named after the folder as people see it, never after an alias.
    setSessionId(captureSessionId(_folder.isEmpty() ? _folder : printablePath(_folder)));
  } catch (const FormatError& error) {
    // Blanked so that the ID of the earlier folder does not remain. The error is marked as the
    // folder's, so the next folder chosen clears it.
    setSessionId(QString());
    _setError(error.text(), true);
  }
}

void NewJobFlow::_scanFinished(const std::optional<QString>& serial, std::exception_ptr error) {
  if (error) {
    // Shown only on the step where the folder can be changed.
    if (_step == Step::source) _setError(folderErrorText(error), true);
  } else if (serial && !serial->isEmpty() && _serialEdits == _scanSerialEdits && _serial != *serial) {
    // A serial typed after the folder was chosen wins over the folder's.
    _serial = *serial;
    Q_EMIT serialChanged();
  }
}

// ---- state ----------------------------------------------------------------------

bool NewJobFlow::canGoNext() const {
  switch (_step) {
    case Step::source:
      return !_folder.isEmpty() && !_resolving;
    case Step::device:
      // A preview that is not ready stops here; registrationOffer() may then offer a way on.
      return _preview && _preview->ready && !_resolving;
    case Step::label:
      // A level 2 label is enough, since chooseLevel2() already sets the label ID.
      return _labelId.has_value() && !_adding;
  }
  return false;
}

// Given only to collectors whose lookup failed on one of two device problems. With no problem
// recorded both comparisons below hold, so there is no offer.
std::optional<NewJobFlow::RegistrationOffer> NewJobFlow::registrationOffer() const {
  if (!_preview || _preview->ready || !_state.isCollector()) return std::nullopt;
  const std::optional<ApiErrorKind> problem = _preview->deviceProblem;
  if (problem != ApiErrorKind::unregisteredDevice && problem != ApiErrorKind::deviceWithoutCollector)
    return std::nullopt;
  RegistrationOffer offer;
  offer.reason = *problem;
  offer.serial = _serial.trimmed();
  // The serial the lookup reports wins over the typed one unless it is empty.
  if (_preview->serialNumber && !_preview->serialNumber->isEmpty()) offer.serial = *_preview->serialNumber;
  offer.suggestedKit = suggestedKit(*_preview);
  // Ties the offer to this lookup; deviceRegistered() ignores it once the number has changed.
  offer.lookup = _generation;
  return offer;
}

void NewJobFlow::_setStep(Step step) {
  if (_step == step) return;
  _step = step;
  Q_EMIT stepChanged();
}

void NewJobFlow::_setResolving(bool on) {
  if (_resolving == on) return;
  _resolving = on;
  Q_EMIT resolvingChanged();
}

void NewJobFlow::_setAdding(bool on) {
  if (_adding == on) return;
  _adding = on;
  Q_EMIT addingChanged();
}

void NewJobFlow::_setPreview(std::optional<DevicePreview> preview) {
  // Only going from none to none is silent. One preview replacing another is reported without
  // comparing them.
  if (!_preview && !preview) return;
  _preview = std::move(preview);
  Q_EMIT previewChanged();
}

void NewJobFlow::_setSerialFromService(const QString& serial) {
  // Fills a blank serial only: what the user typed stays.
  if (!_serial.trimmed().isEmpty() || _serial == serial) return;
  _serial = serial;
  Q_EMIT serialChanged();
}

std::optional<QString> NewJobFlow::error() const {
  if (!_error) return std::nullopt;
  return _error->toString();
}

void NewJobFlow::_setError(std::optional<UiText> text, bool fromFolder) {
  // Updated before the early return: the same text can be raised again from another source, and
  // then a new folder must not clear it.
  _errorFromFolder = text && fromFolder;
  if (_error == text) return;
  _error = std::move(text);
  Q_EMIT errorChanged();
}

void NewJobFlow::_followSession() {
  const std::shared_ptr<VantrellApi> current = currentSession(_state);
  // AppState reports many kinds of change; the form is touched only when the client itself
  // differs.
  if (sameSession(_session, current)) return;
  _session = current;
  // Whatever was looked up or loaded belonged to the old session.
  ++_generation;
  ++_labelGeneration;
  // The outdated coroutines return without resetting their flags, so that happens here. Folder,
  // serial and session ID stay, as they are the user's input.
  _setResolving(false);
  _setAdding(false);
  _setPreview(std::nullopt);
  _clearLabels();
  _loadingLabels = false;
  _setStep(Step::source);
  _setError(std::nullopt);
  Q_EMIT labelsChanged();
}

void NewJobFlow::reset() {
  ++_generation;
  ++_labelGeneration;
  // A scan finishing later would otherwise fill the cleared serial: with both edit counters back
  // at 0 it would pass the check in _scanFinished().
  _scanner->cancel();
  // The fields are cleared directly because setFolder() would run its own folder handling on a
  // half-cleared form. Their signals follow at the end, when everything is empty.
  _folder.clear();
  _serial.clear();
  _sessionId.clear();
  _validate = false;
  _serialEdits = _scanSerialEdits = 0;
  _errorFromFolder = false;
  _level3Picked = false;
  _setResolving(false);
  _setAdding(false);
  _setPreview(std::nullopt);
  _clearLabels();
  _loadingLabels = false;
  _setStep(Step::source);
  _setError(std::nullopt);
  Q_EMIT folderChanged();
  Q_EMIT serialChanged();
  Q_EMIT sessionIdChanged();
  Q_EMIT scanPendingChanged();
  Q_EMIT labelsChanged();
}

// ---- device step ----------------------------------------------------------------

QCoro::Task<> NewJobFlow::next() {
  if (!canGoNext()) co_return;
  // The flow may be destroyed during these waits, so nothing of it is read after them.
  switch (_step) {
    case Step::source: {
      auto resolve = _resolve();
      co_await std::move(resolve);
      break;
    }
    case Step::device: {
      auto load = _loadLabels();
      co_await std::move(load);
      break;
    }
    case Step::label: {
      auto add = _addJob();
      co_await std::move(add);
      break;
    }
  }
}

QCoro::Task<> NewJobFlow::_resolve() {
  _setError(std::nullopt);
  const int generation = ++_generation;
  // The lookup scans the folder itself; a pending hint scan has nothing left to add.
  _scanner->cancel();
  Q_EMIT scanPendingChanged();
  _setResolving(true);
  _setPreview(std::nullopt);
  // The device step opens before the answer is there and shows the lookup as running; a failure
  // below leads back to the source step.
  _setStep(Step::device);

  QPointer<NewJobFlow> self(this);
  auto lookup = _lookUpDevice();
  const DeviceLookup found = co_await std::move(lookup);
  // self is tested first, as _generation cannot be read from a destroyed flow. A reset or session
  // change has already cleared the resolving flag, so leaving early is enough.
  if (!self || generation != _generation) co_return;
  _setResolving(false);
  if (found.failure) {
    _setStep(Step::source);
    _setError(found.failure);
    co_return;
  }
  _setPreview(found.preview);
  if (_preview->serialNumber) _setSerialFromService(*_preview->serialNumber);
  if (registrationOffer()) {
    // After the result has been shown.
    QTimer::singleShot(0, this, [this, generation] {
      // The form may have moved on before the event loop gets here. The offer is built anew as
      // well, since the role or the preview may have changed.
      if (generation != _generation || _step != Step::device || _resolving) return;
      if (const auto offer = registrationOffer()) Q_EMIT registrationSuggested(*offer);
    });
  }
}

QCoro::Task<> NewJobFlow::deviceRegistered(const RegistrationOffer& offer) {
  // An offer from an earlier lookup is ignored, as is one that comes while a lookup runs. It is
  // read only before the wait, so the caller need not keep it alive.
  if (offer.lookup != _generation || _resolving) co_return;
  auto lookup = _lookUpAgain();
  co_await std::move(lookup);
}

QCoro::Task<> NewJobFlow::_lookUpAgain() {
  // Also outdates the offer that led here, so it cannot start a second lookup. Unlike _resolve(),
  // this keeps the step and the old preview while waiting and after a failure, and does not
  // suggest registration again.
  const int generation = ++_generation;
  _setError(std::nullopt);
  _setResolving(true);
  QPointer<NewJobFlow> self(this);
  auto lookup = _lookUpDevice();
  const DeviceLookup found = co_await std::move(lookup);
  if (!self || generation != _generation) co_return;
  _setResolving(false);
  if (found.failure) {
    _setError(found.failure);
    co_return;
  }
  _setPreview(found.preview);
  if (_preview->serialNumber) _setSerialFromService(*_preview->serialNumber);
}

QCoro::Task<NewJobFlow::DeviceLookup> NewJobFlow::_lookUpDevice() {
  const QString folder = _folder;
  const QString typed = _serial.trimmed();
  // A blank field is passed as no serial at all, not as an empty one.
  std::optional<QString> serial = typed.isEmpty() ? std::nullopt : std::optional<QString>(typed);
  AppState& state = _state;
  // Nothing of the flow is touched after the wait: it may be gone by then.
  DeviceLookup found;
  try {
    auto lookup = state.previewFolder(folder, serial);
    found.preview = co_await std::move(lookup);
  } catch (const std::exception& error) {
    found.failure = folderErrorText(error);
  } catch (...) {
    found.failure = unknownErrorText();
  }
  // Failures travel as a value, so both callers check that they are still current before showing
  // anything.
  co_return found;
}

// ---- label step -------------------------------------------------------------------

void NewJobFlow::_clearLabels() {
  _labels.clear();
  // Tells a list that loaded empty from one that has not loaded.
  _labelsLoaded = false;
  _level1.reset();
  _level2.reset();
  _labelId.reset();
  _level3Picked = false;
}

QCoro::Task<> NewJobFlow::_loadLabels() {
  _setError(std::nullopt);
  // A separate counter, so that a device lookup and a label load do not outdate each other.
  const int generation = ++_labelGeneration;
  _setStep(Step::label);
  _loadingLabels = true;
  // Entering the step again drops the earlier choice along with the old list.
  _clearLabels();
  Q_EMIT labelsChanged();
  QPointer<NewJobFlow> self(this);
  QList<SelectableLabel> labels;
  std::optional<UiText> failure;
  try {
    auto load = _state.loadLabels();
    labels = co_await std::move(load);
  } catch (const std::exception& error) {
    failure = errorUiText(error);
  } catch (...) {
    failure = unknownErrorText();
  }
  if (!self || generation != _labelGeneration) co_return;
  _loadingLabels = false;
  if (failure) {
    // The label step stays open with the message, and _labelsLoaded remains false.
    _setError(failure);
  } else {
    _labels = labels;
    _labelsLoaded = true;
  }
  Q_EMIT labelsChanged();
}

QList<SelectableLabel> NewJobFlow::level1Choices() const {
  return labelsAt(_labels, 1);
}

QList<SelectableLabel> NewJobFlow::level2Choices() const {
  return _level1 ? labelsAt(_labels, 2, _level1) : QList<SelectableLabel>();
}

QList<SelectableLabel> NewJobFlow::level3Choices() const {
  return _level2 ? labelsAt(_labels, 3, _level2) : QList<SelectableLabel>();
}

QString NewJobFlow::labelGuidance() const {
  // A chosen level 3 label leaves nothing optional to suggest.
  const bool level3Chosen = _level2 && _labelId && *_labelId != *_level2;
  // With level 2 label 20, a label ID of 20 means no level 3 is chosen, while 31 means one is.
  return vantrell::labelGuidance(_level1.has_value(), _level2.has_value(), level3Chosen);
}

void NewJobFlow::chooseLevel1(qint64 id) {
  // Everything below level 1 is cleared, even when the same entry is chosen again, so going on is
  // blocked until a level 2 label is picked.
  _level1 = id;
  _level2.reset();
  _labelId.reset();
  _level3Picked = false;
  Q_EMIT labelsChanged();
}

void NewJobFlow::chooseLevel2(qint64 id) {
  _level2 = id;
  // The level 2 label counts as the job's label at once; level 3 only refines it.
  _labelId = id;
  _level3Picked = false;
  Q_EMIT labelsChanged();
}

void NewJobFlow::chooseLevel3(std::optional<qint64> id) {
  if (!_level2) return;
  // With level 2 label 20, choosing 31 gives 31 and choosing none gives 20 again. _level3Picked is
  // set both times, which tells a deliberate "none" from no choice yet.
  _labelId = id.value_or(*_level2);
  _level3Picked = true;
  Q_EMIT labelsChanged();
}

// ---- the job ------------------------------------------------------------------------

QCoro::Task<> NewJobFlow::_addJob() {
  _setError(std::nullopt);
  const auto label = std::find_if(_labels.cbegin(), _labels.cend(),
                                  [this](const SelectableLabel& each) { return each.id == _labelId; });
  if (!_preview || !_preview->ready || label == _labels.cend()) co_return;
  // Copies, because labels and preview can be replaced during the wait, which would leave the
  // iterator dangling.
  const SelectableLabel chosen = *label;
  const DevicePreview preview = *_preview;
  const QString folder = _folder;
  const int generation = ++_generation;
  _setAdding(true);

  // The folder again, with the device's template, off the calling thread.
  QPointer<NewJobFlow> self(this);
  // The worker captures values only and not the flow, so it can finish after the flow is gone.
  auto rescan = QtConcurrent::run([folder, format = preview.dataFormat] {
    RescanOutcome outcome;
    try {
      outcome.scan = scanSessionFolder(folder, format);
    } catch (...) {
      outcome.error = std::current_exception();
    }
    return outcome;
  });
  const RescanOutcome outcome = co_await std::move(rescan);
  if (!self || generation != _generation) co_return;
  _setAdding(false);
  // Past this check the scan holds a value and may be dereferenced.
  if (outcome.error) {
    _setError(folderErrorText(outcome.error));
    co_return;
  }
  // The folder vanished or was emptied since the device step: nothing to upload.
  if (outcome.scan->assets.isEmpty()) {
    _setError(uiText("vantrell::NewJobFlow", "No capture files"));
    co_return;
  }
  // Read after the wait, unlike the folder, so an edit made during the rescan counts. canGoNext()
  // does not look at the session ID, so a blank one is caught only here.
  const QString sessionId = _sessionId.trimmed();
  if (sessionId.isEmpty()) {
    _setError(uiText("vantrell::NewJobFlow", "Enter a session ID"));
    co_return;
  }
  AppState::JobDraft draft;
  draft.collectorName = preview.collectorName.value_or(u"—"_s);
  draft.dataFormat = preview.dataFormat;
  draft.assets = outcome.scan->assets;
  draft.folder = folder;
  draft.labelId = chosen.id;
  draft.labelTitle = chosen.title;
  draft.missing = preview.missing;
  draft.requiredRoles = preview.requiredRoles;
  // Uses the serial the lookup settled on and falls back to the typed one.
  draft.serial = preview.serialNumber.value_or(_serial.trimmed());
  draft.sessionId = sessionId;
  draft.validateAfterUpload = _validate;
  // Another process may run the queue: then the job goes there, or, when it
  // cannot, this step stays as it is with the reason.
  std::optional<QString> notSent;
  // The handler writes to a local variable, so it must be disconnected before this coroutine ends,
  // with no wait in between. Only a failure reported while addJob() runs is noticed.
  const QMetaObject::Connection failed = connect(&_state, &AppState::queueHandOverFailed, this,
                                                 [&notSent](const QString& message) { notSent = message; });
  // Three outcomes: a message means the job was not sent, a job means it was added here, and null
  // without a message means another process took it.
  const std::shared_ptr<UploadJob> job = _state.addJob(std::move(draft));
  disconnect(failed);
  if (notSent) {
    _setError(UiText::verbatim(*notSent));
  } else if (job) {
    Q_EMIT jobAdded(job->id);
  } else {
    Q_EMIT jobHandedOver();
  }
}

void NewJobFlow::back() {
  if (!canGoBack()) return;
  _setError(std::nullopt);
  if (_step == Step::label) {
    // Outdates a label load and a rescan that may still run. Their flags are cleared here because
    // the dropped coroutines will not do it.
    ++_labelGeneration;
    ++_generation;
    _setAdding(false);
    if (_loadingLabels) {
      _loadingLabels = false;
      Q_EMIT labelsChanged();
    }
  }
  // The preview is kept, so the device step shows its result again without a new lookup.
  _setStep(_step == Step::label ? Step::device : Step::source);
}

}  // namespace vantrell
