// The queue shared with another process of the same profile (the window and
// the command line): while one of them runs it, the other shows what it wrote.
#include "state/app_state.h"

#include "state/app_state_internal.h"
#include "support/log_categories.h"
#include "util/errors.h"
#include "util/ui_text.h"

#include <QDebug>

namespace vantrell {

namespace {

// A member of the stored layout: the bundle first, then its own key.
std::optional<QString> storedText(const PreferenceStore& store, const std::optional<Json>& bundle,
                                  const QString& key) {
  if (bundle && bundle->is_object()) {
    auto it = bundle->find(ustr(key));
    if (it != bundle->end() && it->is_string()) return qstr(it->get<std::string>());
  }
  auto value = store.value(key);
  if (value && value->typeId() == QMetaType::QString) return value->toString();
  return std::nullopt;
}

}  // namespace

void AppState::adoptStoredQueue() {
  if (_destroying) return;
  JobList stored;
  try {
    const std::shared_ptr<PreferenceStore> store = _deps.openPreferences();
    std::optional<Json> bundle;
    if (auto text = store->value(QString::fromLatin1(kBundleKey));
        text && text->typeId() == QMetaType::QString)
      bundle = parseJson(text->toString());
    // Another account's or another service's queue is not ours to show.
    if (storedText(*store, bundle, QStringLiteral("server")).value_or(QString()) != _queueServer ||
        storedText(*store, bundle, QStringLiteral("queue_account")).value_or(QString()) != _queueAccount)
      return;
    const QString text = storedText(*store, bundle, QStringLiteral("jobs")).value_or(QString());
    if (text.isEmpty()) {
      // Nothing stored yet: our own queue stands.
      if (!jobs.isEmpty()) return;
    } else {
      const std::optional<Json> parsed = parseJson(text);
      if (!parsed || !parsed->is_array()) return;
      for (const Json& element : *parsed) {
        if (!element.is_object()) return;
        stored.append(std::make_shared<UploadJob>(UploadJob::fromJson(element)));
      }
    }
  } catch (const std::exception& error) {
    qDebug() << "Stored queue not read:" << error.what();
    return;
  }

  const bool running = runsQueue();
  JobList next;
  for (const auto& incoming : stored) {
    const std::shared_ptr<UploadJob> mine = _find(incoming->id);
    // A run of ours goes on with its own object.
    if (mine && _running.contains(incoming->id)) {
      next.append(mine);
      continue;
    }
    // Uploads the other process left are ours to resume once we run the queue.
    if (running && incoming->status == JobStatusUi::uploading) incoming->status = JobStatusUi::queued;
    if (mine) {
      *mine = *incoming;
      next.append(mine);
    } else {
      next.append(incoming);
    }
  }
  jobs.clear();
  jobs.append(next);
  notifyListeners();
  if (running) kickQueue();
}

void AppState::setQueueHolder(std::optional<QString> holder) {
  if (holder == _queueHolder) return;
  _queueHolder = std::move(holder);
  Q_EMIT queueHolderChanged();
}

std::optional<QString> AppState::handOverToQueue(const QList<QueueRequest>& requests) {
  const QString holder = _deps.handOver.holder ? _deps.handOver.holder() : QString();
  try {
    if (!_deps.handOver.post) throw std::runtime_error("no uploader runs the queue");
    _deps.handOver.post(requests);
  } catch (const std::exception& error) {
    qCWarning(lcState) << "Queue request not handed over:" << error.what();
    const QString message =
        trText("vantrell::AppStateQueue", "Not sent to the uploader that runs the queue; nothing changed: %1")
            .arg(errorText(error));
    Q_EMIT queueHandOverFailed(message);
    return message;
  }
  Q_EMIT queueHandedOver(static_cast<int>(requests.size()), holder);
  return std::nullopt;
}

int AppState::_handOver(const QList<QueueRequest>& requests) {
  if (requests.isEmpty()) return 0;
  return handOverToQueue(requests) ? 0 : static_cast<int>(requests.size());
}

}  // namespace vantrell
