#include "flows/batch_job_flow.h"

#include "capture/capture_identity.h"
#include "capture/scan.h"
#include "flows/new_job_rules.h"
#include "state/app_state.h"
#include "util/errors.h"
#include "util/native_path.h"
#include "util/ui_text.h"

#include <qcoro/qcorofuture.h>
#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <filesystem>
#include <system_error>

using namespace Qt::StringLiterals;

namespace vantrell {

namespace {

std::shared_ptr<VantrellApi> currentSession(const AppState& state) {
  return state.fields().signedIn ? state.fields().api : nullptr;
}

bool sameSession(const std::weak_ptr<VantrellApi>& known, const std::shared_ptr<VantrellApi>& current) {
  return !known.owner_before(current) && !current.owner_before(known);
}

// The folders directly inside `folder` (symbolic links followed), as core
// paths, sorted by name; names that are not UTF-8 are reached through aliases.
// nullopt when the folder cannot be listed.
std::optional<QStringList> listSubfolders(const QString& folder) {
  QStringList found;
  const QByteArray native = nativeFromCorePath(folder);
  std::error_code error;
  std::filesystem::directory_iterator it(std::filesystem::path(folder.toStdString()), error);
  if (error) return std::nullopt;
  for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
    if (error) break;
    const std::string name = it->path().filename().string();
    if (name.empty() || name.front() == '.') continue;
    // A link that cannot be resolved (a loop, a broken mount) stays: its row
    // says the folder cannot be read instead of the session going unmentioned.
    std::error_code typeError;
    const bool directory = std::filesystem::is_directory(it->path(), typeError);
    const bool unresolvable = typeError && it->is_symlink(typeError);
    if (!directory && !unresolvable) continue;
    const QByteArray nameBytes(name.data(), static_cast<qsizetype>(name.size()));
    if (const auto child = corePathFromNative(native + '/' + nameBytes)) found.append(*child);
  }
  std::sort(found.begin(), found.end());
  return found;
}

QStringList subfolders(const QString& folder) {
  return listSubfolders(folder).value_or(QStringList());
}

// The session folders the paths stand for, each once, in order.
QStringList expand(const QStringList& paths) {
  QStringList folders;
  QSet<QString> seen;
  const auto add = [&](const QString& folder) {
    if (!seen.contains(folder)) {
      seen.insert(folder);
      folders.append(folder);
    }
  };
  for (const QString& path : paths) {
    if (path.isEmpty()) continue;
    const QFileInfo info(path);
    // A chosen folder that is gone (or cannot be reached) keeps its row, which says so.
    if (!info.exists()) {
      add(path);
      continue;
    }
    if (!info.isDir()) {
      add(info.absolutePath());
      continue;
    }
    if (BatchJobFlow::holdsSessionFolders(path)) {
      for (const QString& child : subfolders(path)) add(child);
    } else {
      add(path);
    }
  }
  return folders;
}

}  // namespace

struct BatchJobFlow::ScanResult {
  std::optional<FolderScan> scan;
  QDateTime modified;
  std::exception_ptr error;
};

QString deviceStateText(BatchJobFlow::DeviceState state) {
  switch (state) {
    case BatchJobFlow::DeviceState::pending:
      return trText("vantrell::BatchJobFlow", "Checking…");
    case BatchJobFlow::DeviceState::bound:
      return trText("vantrell::BatchJobFlow", "Bound");
    case BatchJobFlow::DeviceState::unregistered:
      return trText("vantrell::BatchJobFlow", "Unregistered");
    case BatchJobFlow::DeviceState::otherOwner:
      return trText("vantrell::BatchJobFlow", "Other owner");
    case BatchJobFlow::DeviceState::noSerial:
      return trText("vantrell::BatchJobFlow", "No serial");
    case BatchJobFlow::DeviceState::failed:
      break;
  }
  return trText("vantrell::BatchJobFlow", "Lookup failed");
}

BatchJobFlow::BatchJobFlow(AppState& state, QObject* parent)
    : QObject(parent), _state(state), _session(currentSession(state)) {
  connect(&_state, &AppState::changed, this, &BatchJobFlow::_followSession);
}

BatchJobFlow::~BatchJobFlow() {
  // Pool work still queued sees it is no longer wanted.
  _latest->store(-1);
}

bool BatchJobFlow::holdsSessionFolders(const QString& folder) {
  try {
    if (!scanSessionFolder(folder).assets.isEmpty()) return false;
  } catch (...) {
    return false;
  }
  return !subfolders(folder).isEmpty();
}

std::optional<QStringList> BatchJobFlow::subfoldersOf(const QString& folder) {
  return listSubfolders(folder);
}

bool BatchJobFlow::isBatch(const QStringList& corePaths) {
  int folders = 0;
  for (const QString& path : corePaths) {
    const QFileInfo info(path);
    if (!info.isDir()) continue;
    if (++folders > 1) return true;
    if (holdsSessionFolders(path)) return true;
  }
  return false;
}

// ---- scanning -------------------------------------------------------------------------

void BatchJobFlow::start(const QStringList& corePaths) {
  const int generation = ++_generation;
  _latest->store(generation);
  _rows.clear();
  _done = 0;
  Q_EMIT rowsReset();
  Q_EMIT progressChanged();
  _setBusy(true);
  (void)_run(corePaths, generation);
}

void BatchJobFlow::cancel() {
  if (!_busy) return;
  ++_generation;
  _latest->store(_generation);
  _setBusy(false);
  Q_EMIT progressChanged();
}

void BatchJobFlow::_setBusy(bool on) {
  if (_busy == on) return;
  _busy = on;
  Q_EMIT busyChanged();
}

QCoro::Task<> BatchJobFlow::_run(QStringList paths, int generation) {
  QPointer<BatchJobFlow> self(this);
  const std::shared_ptr<std::atomic<int>> latest = _latest;

  auto listing = QtConcurrent::run([paths] { return expand(paths); });
  const QStringList folders = co_await std::move(listing);
  if (!self || generation != _generation) co_return;
  for (const QString& folder : folders) {
    Row row;
    row.folder = folder;
    row.shownFolder = printablePath(folder);
    try {
      row.sessionId = captureSessionId(row.shownFolder);
    } catch (const FormatError&) {
    }
    _rows.append(row);
  }
  Q_EMIT rowsReset();
  Q_EMIT progressChanged();

  // Every folder's scan is queued on the pool at once; results come in order.
  QList<QFuture<ScanResult>> scans;
  for (const QString& folder : folders) {
    scans.append(QtConcurrent::run([folder, latest, generation] {
      ScanResult result;
      if (latest->load() != generation) return result;
      try {
        std::error_code error;
        if (!std::filesystem::is_directory(std::filesystem::path(folder.toStdString()), error))
          throw std::filesystem::filesystem_error(
              "not a readable folder", error ? error : std::make_error_code(std::errc::not_a_directory));
        result.scan = scanSessionFolder(folder);
        result.modified = QFileInfo(folder).lastModified();
      } catch (...) {
        result.error = std::current_exception();
      }
      return result;
    }));
  }
  for (qsizetype index = 0; index < scans.size(); ++index) {
    QFuture<ScanResult> pending = scans[index];
    const ScanResult result = co_await std::move(pending);
    if (!self || generation != _generation) co_return;
    Row& row = _rows[index];
    row.scanned = true;
    row.modified = result.modified;
    if (result.error) {
      row.readError = folderErrorText(result.error);
      row.device = DeviceState::failed;
      ++_done;
    } else if (result.scan) {
      row.assets = result.scan->assets;
      row.fileCount = static_cast<int>(row.assets.size());
      for (const LocalAsset& asset : row.assets) row.bytes += asset.sizeBytes;
      if (result.scan->serial && !result.scan->serial->trimmed().isEmpty())
        row.serial = result.scan->serial->trimmed();
      // Completeness by the files alone until the device says more.
      DevicePreview guess;
      guess.missing = result.scan->missingFor();
      guess.files = assetFileNames(row.assets);
      row.preview = guess;
      if (!row.serial) {
        row.device = DeviceState::noSerial;
        ++_done;
      }
    }
    Q_EMIT rowChanged(static_cast<int>(index));
    Q_EMIT progressChanged();
  }

  // Newest first, as the queue runs them.
  std::stable_sort(_rows.begin(), _rows.end(),
                   [](const Row& a, const Row& b) { return a.modified > b.modified; });
  _markDuplicates();
  Q_EMIT rowsReset();

  QList<int> toLookUp;
  for (int index = 0; index < _rows.size(); ++index)
    if (_rows[index].scanned && !_rows[index].readError && _rows[index].serial) toLookUp.append(index);
  auto lookup = _lookUp(toLookUp, generation);
  co_await std::move(lookup);
  if (!self || generation != _generation) co_return;
  _setBusy(false);
  Q_EMIT progressChanged();
}

QCoro::Task<> BatchJobFlow::_lookUp(QList<int> rows, int generation) {
  QPointer<BatchJobFlow> self(this);
  const std::shared_ptr<VantrellApi> client = currentSession(_state);
  // One lookup per serial: a card usually holds many sessions of one device.
  QHash<QString, std::pair<std::optional<DeviceRecord>, std::optional<ApiException>>> bySerial;
  for (const int index : rows) {
    if (!self || generation != _generation || index >= _rows.size()) co_return;
    const QString serial = *_rows[index].serial;
    const QString key = serial.toUpper();
    if (!client) {
      DevicePreview notReady;
      notReady.serialNumber = serial;
      notReady.message = uiText("vantrell::BatchJobFlow", "Not signed in");
      _rows[index].device = DeviceState::failed;
      _rows[index].preview = notReady;
      ++_done;
      Q_EMIT rowChanged(index);
      Q_EMIT progressChanged();
      continue;
    }
    if (!bySerial.contains(key)) {
      std::pair<std::optional<DeviceRecord>, std::optional<ApiException>> found;
      try {
        auto call = client->lookupDevice(serial);
        const Json device = co_await std::move(call);
        found.first = DeviceRecord::fromJson(device);
      } catch (const ApiException& error) {
        found.second = error;
      } catch (const std::exception& error) {
        found.second = ApiException(502, errorText(error), std::nullopt, ApiErrorKind::invalidAnswer);
      }
      if (!self || generation != _generation) co_return;
      bySerial.insert(key, found);
    }
    const auto& [record, failure] = bySerial[key];
    Row& row = _rows[index];
    if (failure) {
      DevicePreview notReady;
      notReady.serialNumber = serial;
      notReady.files = assetFileNames(row.assets);
      notReady.missing = row.missing();
      notReady.message = errorUiText(*failure);
      notReady.deviceProblem = failure->kind;
      _applyLookup(index, notReady);
      continue;
    }
    // The device's template decides the roles: the folder again with it, off this thread.
    FolderScan scan;
    scan.assets = row.assets;
    if (record->dataFormat) {
      const QString folder = row.folder;
      const std::optional<Json> format = record->dataFormat;
      auto rescan = QtConcurrent::run([folder, format]() -> std::pair<std::optional<FolderScan>, UiText> {
        try {
          return {scanSessionFolder(folder, format), UiText()};
        } catch (const std::exception& error) {
          return {std::nullopt, errorUiText(error)};
        }
      });
      const auto outcome = co_await std::move(rescan);
      if (!self || generation != _generation || index >= _rows.size()) co_return;
      if (!outcome.first) {
        DevicePreview notReady;
        notReady.serialNumber = serial;
        notReady.message = outcome.second;
        notReady.missing = {outcome.second.toString()};
        _applyLookup(index, notReady);
        continue;
      }
      scan = *outcome.first;
    }
    _applyLookup(index, previewForDevice(*record, serial, scan));
    if (record->dataFormat) {
      _rows[index].assets = scan.assets;
      _rows[index].fileCount = static_cast<int>(scan.assets.size());
    }
  }
}

void BatchJobFlow::_applyLookup(int index, const DevicePreview& preview) {
  Row& row = _rows[index];
  const bool wasPending = row.device == DeviceState::pending;
  row.preview = preview;
  if (preview.deviceProblem == ApiErrorKind::unregisteredDevice ||
      preview.deviceProblem == ApiErrorKind::deviceWithoutCollector) {
    row.device = DeviceState::unregistered;
  } else if (preview.deviceProblem) {
    row.device = DeviceState::failed;
  } else if (preview.collectorName && !preview.collectorName->isEmpty() &&
             *preview.collectorName != _state.fields().operatorName) {
    // Uploads still go to the device's collector, as a single new job does;
    // the row says so.
    row.device = DeviceState::otherOwner;
  } else {
    row.device = DeviceState::bound;
  }
  if (wasPending) ++_done;
  Q_EMIT rowChanged(index);
  Q_EMIT progressChanged();
}

void BatchJobFlow::_markDuplicates() {
  QSet<QString> queuedFolders;
  QSet<QString> queuedSessions;
  for (const auto& job : _state.fields().jobs) {
    queuedFolders.insert(job->folder);
    queuedSessions.insert(job->sessionId.trimmed());
  }
  QSet<QString> rowSessions;
  for (int index = 0; index < _rows.size(); ++index) {
    Row& row = _rows[index];
    const QString session = row.sessionId.trimmed();
    Duplicate duplicate = Duplicate::none;
    if (queuedFolders.contains(row.folder))
      duplicate = Duplicate::sameFolder;
    else if (!session.isEmpty() && queuedSessions.contains(session))
      duplicate = Duplicate::sameSessionId;
    else if (!session.isEmpty() && rowSessions.contains(session))
      duplicate = Duplicate::earlierRow;
    rowSessions.insert(session);
    if (row.duplicate != duplicate) {
      row.duplicate = duplicate;
      Q_EMIT rowChanged(index);
    }
  }
}

void BatchJobFlow::_followSession() {
  const std::shared_ptr<VantrellApi> current = currentSession(_state);
  if (sameSession(_session, current)) return;
  _session = current;
  ++_generation;
  _latest->store(_generation);
  _rows.clear();
  _labels.clear();
  _commonLabel.reset();
  _done = 0;
  _setBusy(false);
  Q_EMIT rowsReset();
  Q_EMIT labelsChanged();
  Q_EMIT progressChanged();
}

int BatchJobFlow::_indexOf(const QString& folder) const {
  for (int index = 0; index < _rows.size(); ++index)
    if (_rows[index].folder == folder) return index;
  return -1;
}

// ---- rows -----------------------------------------------------------------------------

std::optional<QString> BatchJobFlow::blocker(int index) const {
  if (index < 0 || index >= _rows.size()) return trText("vantrell::BatchJobFlow", "No such row");
  const Row& row = _rows[index];
  if (!row.scanned) return trText("vantrell::BatchJobFlow", "Not scanned yet");
  if (row.readError) return row.readError->toString();
  if (row.assets.isEmpty()) return trText("vantrell::BatchJobFlow", "No capture files");
  if (row.device == DeviceState::noSerial)
    return trText("vantrell::BatchJobFlow", "No serial found in the folder");
  if (row.device == DeviceState::pending) return trText("vantrell::BatchJobFlow", "Device not checked yet");
  if (row.device == DeviceState::unregistered)
    return trText("vantrell::BatchJobFlow", "Device not registered to you: register it from the row");
  if (!row.preview || !row.preview->ready) {
    if (!row.missing().isEmpty())
      return trText("vantrell::BatchJobFlow", "Incomplete: missing %1").arg(row.missing().join(u", "_s));
    return row.preview && row.preview->message ? row.preview->message->toString()
                                               : trText("vantrell::BatchJobFlow", "Device not usable");
  }
  if (row.sessionId.trimmed().isEmpty()) return trText("vantrell::BatchJobFlow", "Enter a session ID");
  if (!effectiveLabel(index)) return trText("vantrell::BatchJobFlow", "Choose a label");
  if (row.duplicate != Duplicate::none && !row.addAnyway) {
    switch (row.duplicate) {
      case Duplicate::sameFolder:
        return trText("vantrell::BatchJobFlow", "This folder is already queued or uploaded");
      case Duplicate::sameSessionId:
        return trText("vantrell::BatchJobFlow", "This session ID is already queued or uploaded");
      case Duplicate::earlierRow:
        return trText("vantrell::BatchJobFlow", "Another row has the same session ID");
      case Duplicate::none:
        break;
    }
  }
  return std::nullopt;
}

int BatchJobFlow::readyCount() const {
  int count = 0;
  for (int index = 0; index < _rows.size(); ++index)
    if (ready(index)) ++count;
  return count;
}

void BatchJobFlow::setSessionId(int index, const QString& sessionId) {
  if (index < 0 || index >= _rows.size() || _rows[index].sessionId == sessionId) return;
  _rows[index].sessionId = sessionId;
  Q_EMIT rowChanged(index);
  _markDuplicates();
}

void BatchJobFlow::setRowLabel(int index, std::optional<qint64> labelId) {
  if (index < 0 || index >= _rows.size()) return;
  _rows[index].labelId = labelId;
  Q_EMIT rowChanged(index);
}

void BatchJobFlow::setAddAnyway(int index, bool on) {
  if (index < 0 || index >= _rows.size()) return;
  _rows[index].addAnyway = on;
  Q_EMIT rowChanged(index);
}

std::optional<NewJobFlow::RegistrationOffer> BatchJobFlow::registrationOffer(int index) const {
  if (index < 0 || index >= _rows.size() || !_state.isCollector()) return std::nullopt;
  const Row& row = _rows[index];
  if (row.device != DeviceState::unregistered || !row.preview || !row.serial) return std::nullopt;
  NewJobFlow::RegistrationOffer offer;
  offer.reason = row.preview->deviceProblem == ApiErrorKind::deviceWithoutCollector
                     ? ApiErrorKind::deviceWithoutCollector
                     : ApiErrorKind::unregisteredDevice;
  offer.serial = row.preview->serialNumber.value_or(*row.serial);
  offer.suggestedKit = suggestedKit(*row.preview);
  return offer;
}

QCoro::Task<> BatchJobFlow::deviceRegistered(QString serial) {
  QList<int> again;
  for (int index = 0; index < _rows.size(); ++index) {
    Row& row = _rows[index];
    if (!row.serial || row.serial->compare(serial, Qt::CaseInsensitive) != 0 || row.readError) continue;
    row.device = DeviceState::pending;
    --_done;
    again.append(index);
    Q_EMIT rowChanged(index);
  }
  if (again.isEmpty()) co_return;
  const int generation = _generation;
  Q_EMIT progressChanged();
  auto lookup = _lookUp(again, generation);
  co_await std::move(lookup);
}

// ---- labels ---------------------------------------------------------------------------

QCoro::Task<> BatchJobFlow::loadLabels() {
  QPointer<BatchJobFlow> self(this);
  const int generation = _generation;
  QList<SelectableLabel> labels;
  try {
    auto load = _state.loadLabels();
    labels = co_await std::move(load);
  } catch (const std::exception& error) {
    if (self) Q_EMIT errorChanged(errorText(error));
    co_return;
  }
  if (!self || generation != _generation) co_return;
  _labels = labels;
  Q_EMIT labelsChanged();
}

QString BatchJobFlow::labelPath(qint64 id) const {
  QStringList parts;
  std::optional<qint64> at = id;
  for (int depth = 0; at && depth < 3; ++depth) {
    const auto found = std::find_if(_labels.cbegin(), _labels.cend(),
                                    [&](const SelectableLabel& label) { return label.id == *at; });
    if (found == _labels.cend()) break;
    parts.prepend(found->name.isEmpty() ? found->title : found->name);
    at = found->parentId;
  }
  return parts.join(u" › "_s);
}

QList<SelectableLabel> BatchJobFlow::fileableLabels() const {
  QList<SelectableLabel> result;
  for (const SelectableLabel& label : _labels) {
    if (label.level < 2) continue;
    SelectableLabel shown = label;
    shown.name = labelPath(label.id);
    result.append(shown);
  }
  std::stable_sort(result.begin(), result.end(),
                   [](const SelectableLabel& a, const SelectableLabel& b) { return a.name < b.name; });
  return result;
}

void BatchJobFlow::setCommonLabel(std::optional<qint64> labelId) {
  _commonLabel = labelId;
  Q_EMIT labelsChanged();
  for (int index = 0; index < _rows.size(); ++index)
    if (!_rows[index].labelId) Q_EMIT rowChanged(index);
}

std::optional<qint64> BatchJobFlow::effectiveLabel(int index) const {
  if (index < 0 || index >= _rows.size()) return std::nullopt;
  const std::optional<qint64> id = _rows[index].labelId ? _rows[index].labelId : _commonLabel;
  if (!id) return std::nullopt;
  // Only a label the service offered, and one a job may be filed under.
  const auto found = std::find_if(_labels.cbegin(), _labels.cend(),
                                  [&](const SelectableLabel& label) { return label.id == *id; });
  if (found == _labels.cend() || found->level < 2) return std::nullopt;
  return id;
}

// ---- adding ---------------------------------------------------------------------------

QStringList BatchJobFlow::addReady() {
  QList<int> ready;
  for (int index = 0; index < _rows.size(); ++index)
    if (this->ready(index)) ready.append(index);
  // Rows are newest first; jobs go to the front of the queue one by one, so
  // the oldest goes first and the newest ends up in front.
  std::reverse(ready.begin(), ready.end());
  QList<AppState::JobDraft> drafts;
  for (const int index : ready) {
    const Row& row = _rows[index];
    const DevicePreview& preview = *row.preview;
    const qint64 labelId = *effectiveLabel(index);
    const auto label = std::find_if(_labels.cbegin(), _labels.cend(),
                                    [&](const SelectableLabel& each) { return each.id == labelId; });
    AppState::JobDraft draft;
    draft.collectorName = preview.collectorName.value_or(u"—"_s);
    draft.dataFormat = preview.dataFormat;
    draft.assets = row.assets;
    draft.folder = row.folder;
    draft.labelId = labelId;
    draft.labelTitle = label->title;
    draft.missing = preview.missing;
    draft.requiredRoles = preview.requiredRoles;
    draft.serial = preview.serialNumber.value_or(row.serial.value_or(QString()));
    draft.sessionId = row.sessionId.trimmed();
    draft.validateAfterUpload = _validate;
    drafts.append(std::move(draft));
  }
  if (drafts.isEmpty()) return {};
  const int sessions = static_cast<int>(drafts.size());
  // Another process may run the queue: the rows go there, or, when they
  // cannot, stay as they are.
  const bool handing = _state.handsQueueOver();
  bool notSent = false;
  const QMetaObject::Connection failed =
      connect(&_state, &AppState::queueHandOverFailed, this, [&notSent] { notSent = true; });
  QStringList added;
  for (const auto& job : _state.addJobs(std::move(drafts))) added.append(job->id);
  disconnect(failed);
  if (notSent) return {};
  QList<Row> left;
  for (int index = 0; index < _rows.size(); ++index)
    if (!ready.contains(index)) left.append(_rows[index]);
  _rows = left;
  _done = static_cast<int>(std::count_if(_rows.cbegin(), _rows.cend(), [](const Row& row) {
    return row.scanned && (row.device != DeviceState::pending);
  }));
  _markDuplicates();
  Q_EMIT rowsReset();
  Q_EMIT progressChanged();
  if (handing) Q_EMIT handedOver(sessions);
  return added;
}

}  // namespace vantrell
