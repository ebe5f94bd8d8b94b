// Job preparation: resolving a folder's device, the label tree, queueing a job.
#include "state/app_state.h"
#include "state/queue_request.h"

#include "capture/scan.h"
#include "util/errors.h"

using namespace Qt::StringLiterals;

namespace vantrell {

QCoro::Task<DevicePreview> AppState::previewFolder(QString folder, std::optional<QString> typedSerial) {
  const FolderScan firstScan = scanSessionFolder(folder);

  QString serial = typedSerial ? typedSerial->trimmed() : QString();
  if (serial.isEmpty() && firstScan.serial) serial = firstScan.serial->trimmed();

  DevicePreview notReady;
  if (serial.isEmpty()) {
    notReady.files = assetFileNames(firstScan.assets);
    notReady.message = uiText("vantrell::AppStateCapture",
                              "No serial found. Enter it or add Task_Overview.txt/json / meta.json");
    co_return notReady;
  }
  notReady.serialNumber = serial;

  // Held for the whole call: a sign-out meanwhile closes it, which fails the call.
  const std::shared_ptr<VantrellApi> client = api;
  if (!client) {
    notReady.message = uiText("vantrell::AppStateCapture", "Not signed in");
    co_return notReady;
  }

  try {
    auto lookup = client->lookupDevice(serial);
    const Json device = co_await std::move(lookup);
    const DeviceRecord record = DeviceRecord::fromJson(device);
    if (record.dataFormat) {
      const FolderScan templated = scanSessionFolder(folder, record.dataFormat);
      co_return previewForDevice(record, serial, templated);
    }
    co_return previewForDevice(record, serial, firstScan);
  } catch (const FormatError& error) {
    // A template conflict or an answer of the wrong shape.
    notReady.message = error.text();
  } catch (const ApiException& error) {
    notReady.files = assetFileNames(firstScan.assets);
    notReady.message = errorUiText(error);
    notReady.deviceProblem = error.kind;
  }
  co_return notReady;
}

QCoro::Task<QList<SelectableLabel>> AppState::loadLabels() {
  const std::shared_ptr<VantrellApi> client = api;
  if (!client) co_return QList<SelectableLabel>();
  auto call = client->labels();
  const Json list = co_await std::move(call);
  QList<SelectableLabel> labels;
  labels.reserve(static_cast<qsizetype>(list.size()));
  for (const Json& element : list) labels.append(SelectableLabel::fromJson(element));
  co_return labels;
}

std::shared_ptr<UploadJob> AppState::addJob(JobDraft draft) {
  if (handsQueueOver()) {
    QueueRequest request;
    request.draft = std::move(draft);
    request.username = username;
    _handOver({request});
    return nullptr;
  }
  auto job = _newJob(std::move(draft));
  jobs.prepend(job);
  notifyListeners();
  // Not awaited: the write chain (_prefsWrite) carries its outcome, and a
  // failed write does not stop the next one.
  _persistPrefs();
  kickQueue();
  return job;
}

JobList AppState::addJobs(QList<JobDraft> drafts) {
  if (handsQueueOver()) {
    // Applied in this order, each in front of the one before, as here.
    QList<QueueRequest> requests;
    for (JobDraft& draft : drafts) {
      QueueRequest request;
      request.draft = std::move(draft);
      request.username = username;
      requests.append(std::move(request));
    }
    _handOver(requests);
    return {};
  }
  JobList added;
  for (JobDraft& draft : drafts) {
    auto job = _newJob(std::move(draft));
    jobs.prepend(job);
    added.append(job);
  }
  if (added.isEmpty()) return added;
  notifyListeners();
  _persistInBackground();
  kickQueue();
  return added;
}

std::shared_ptr<UploadJob> AppState::_newJob(JobDraft draft) const {
  auto job = std::make_shared<UploadJob>();
  // The id is the creation time in milliseconds; a job added within the same
  // millisecond takes the next free value so ids stay unique in the queue.
  qint64 stamp = _deps.now().toMSecsSinceEpoch();
  while (_find(QString::number(stamp))) ++stamp;
  job->id = QString::number(stamp);
  job->sessionId = std::move(draft.sessionId);
  job->labelId = draft.labelId;
  job->labelTitle = std::move(draft.labelTitle);
  job->collectorName = std::move(draft.collectorName);
  job->serial = std::move(draft.serial);
  job->folder = std::move(draft.folder);
  job->missing = std::move(draft.missing);
  job->requiredRoles = std::move(draft.requiredRoles);
  job->dataFormat = std::move(draft.dataFormat);
  job->files = std::move(draft.assets);
  job->validateAfterUpload = draft.validateAfterUpload;
  job->operatorName = operatorName;
  job->status = JobStatusUi::queued;
  job->phase = u"uploading"_s;
  return job;
}

}  // namespace vantrell
