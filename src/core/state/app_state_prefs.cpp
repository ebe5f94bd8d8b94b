/*
 * Stores preferences and job queues, and swaps the active queue when the service or account
 * changes. A write snapshots the live fields at once, waits for the write before it, then puts the
 * values into the preference store twice, as one bundle and key by key; the token goes to the
 * credential store. Queues of other accounts stay parked in memory under a key made of server and
 * account, and are stored along with the active one. The setters change a field, notify listeners
 * and ask for such a write without waiting for it.
 */
#include "state/app_state.h"

#include "state/app_state_internal.h"
#include "upload/bandwidth_limiter.h"

#include <QTimer>

#include <algorithm>

namespace vantrell {

// The values of one layout write, captured when it was asked for.
struct AppState::PrefsSnapshot {
  QList<QPair<QString, QVariant>> values;  // the ten keys in layout order
  // Keys written beside the layout, outside the bundle (added later: older
  // versions read the layout unchanged).
  QList<QPair<QString, QVariant>> extra;
  Json bundle;
  QString token;
  bool writeToken = true;
  // False while another process runs the queue: its stored queue is kept.
  bool writeQueue = true;
};

// Null when nothing is parked under the key. The pointer leads into the entries, so it must not be
// held across a put or take.
const JobList* SavedQueues::find(const QString& key) const {
  for (const auto& entry : _entries)
    if (entry.first == key) return &entry.second;
  return nullptr;
}

void SavedQueues::put(const QString& key, JobList jobs) {
  for (auto& entry : _entries) {
    if (entry.first == key) {
      entry.second = std::move(jobs);
      return;
    }
  }
  _entries.emplace_back(key, std::move(jobs));
}

// Moves the list out and drops its entry, so an activated queue does not stay parked as well. An
// absent entry gives nullopt, distinct from an empty list.
std::optional<JobList> SavedQueues::take(const QString& key) {
  for (auto it = _entries.begin(); it != _entries.end(); ++it) {
    if (it->first == key) {
      JobList jobs = std::move(it->second);
      _entries.erase(it);
      return jobs;
    }
  }
  return std::nullopt;
}

namespace {

// The queue members as the store holds them now, in place of ours.
void keepStoredQueue(const PreferenceStore& store, Json& bundle, QList<QPair<QString, QVariant>>& values) {
  // Read when the write runs, not when it was asked for: the process running the queue may have
  // changed it in between.
  std::optional<Json> stored;
  if (auto text = store.value(QString::fromLatin1(kBundleKey)); text && text->typeId() == QMetaType::QString)
    stored = parseJson(text->toString());
  for (auto& [key, value] : values) {
    // The queue's owner key goes with it: the stored jobs stay those of the stored account.
    if (key != QStringLiteral("jobs") && key != QStringLiteral("saved_queues") &&
        key != QStringLiteral("queue_account"))
      continue;
    QString kept;
    // A readable bundle decides alone: a key missing from it becomes empty text. The separate keys
    // count only when the bundle is absent or not an object.
    if (stored && stored->is_object()) {
      auto it = stored->find(ustr(key));
      if (it != stored->end() && it->is_string()) kept = qstr(it->get<std::string>());
    } else if (auto own = store.value(key); own && own->typeId() == QMetaType::QString) {
      kept = own->toString();
    }
    value = kept;
    bundle[ustr(key)] = ustr(kept);
  }
}

Json jobsJson(const JobList& list) {
  Json array = Json::array();
  for (const auto& job : list) array.push_back(job->toJson());
  return array;
}

}  // namespace

AppState::PrefsSnapshot AppState::_snapshotPrefs() const {
  Json saved = Json::object();
  for (const auto& [key, list] : _savedQueues.entries()) saved[ustr(key)] = jobsJson(list);

  PrefsSnapshot snapshot;
  snapshot.token = token;
  snapshot.writeToken = _tokenStoreKnown;
  snapshot.writeQueue = runsQueue();
  const QString jobsText = jsonText(jobsJson(jobs));
  const QString savedText = jsonText(saved);
  snapshot.values = {
      {QStringLiteral("server"), server},
      {QStringLiteral("custom_server"), customServer},
      {QStringLiteral("queue_account"), _queueAccount},
      // The token itself lives in the credential store only.
      {QStringLiteral("token"), QString()},
      {QStringLiteral("username"), username},
      {QStringLiteral("operator"), operatorName},
      {QStringLiteral("zh"), zh},
      {QStringLiteral("theme"), themeModeName(themeMode)},
      {QStringLiteral("jobs"), jobsText},
      {QStringLiteral("saved_queues"), savedText},
  };
  if (_uploadLimitStored) snapshot.extra = {{QStringLiteral("upload_limit"), jsonText(uploadLimit.toJson())}};
  snapshot.bundle = Json::object();
  // zh stays a boolean; the others enter as strings, the job lists as JSON text inside a string,
  // which is the form keepStoredQueue expects to read back.
  for (const auto& [key, value] : snapshot.values) {
    if (value.typeId() == QMetaType::Bool)
      snapshot.bundle[ustr(key)] = value.toBool();
    else
      snapshot.bundle[ustr(key)] = ustr(value.toString());
  }
  return snapshot;
}

QCoro::Task<> AppState::_persistPrefs() {
  // Snapshot now: later changes belong to later writes.
  PrefsSnapshot snapshot = _snapshotPrefs();
  if (snapshot.writeToken) {
    // Compared and noted before the write runs, so another call made meanwhile with the same token
    // leaves the credential store alone.
    if (_tokenInStore == snapshot.token)
      snapshot.writeToken = false;
    else
      _tokenInStore = snapshot.token;
  }
  auto write = SharedResult<>::start(
      _writeAfter(_prefsWrite, std::move(snapshot), _deps.openPreferences, _deps.credentials));
  // The new tail is set before the wait, so a call arriving during it queues behind this write and
  // the store ends with the latest snapshot.
  _prefsWrite = write;
  co_await write;
}

QCoro::Task<> AppState::_writeAfter(SharedResult<> previous, PrefsSnapshot snapshot,
                                    PreferenceStoreFactory open,
                                    std::shared_ptr<CredentialStore> credentials) {
  // A failed earlier write does not stop this one.
  try {
    co_await previous;
  } catch (...) {
  }

  // Opened only after the earlier write has ended, so keepStoredQueue reads its result.
  std::shared_ptr<PreferenceStore> store = open();
  if (!snapshot.writeQueue) keepStoredQueue(*store, snapshot.bundle, snapshot.values);
  store->setValue(QString::fromLatin1(kBundleKey), jsonText(snapshot.bundle));
  for (const auto& [key, value] : snapshot.values) store->setValue(key, value);
  for (const auto& [key, value] : snapshot.extra) store->setValue(key, value);
  store->sync();

  // Without a credential store the token is not kept at all (never in clear):
  // the user signs in again next start.
  if (!snapshot.writeToken) co_return;
  // The preferences are already synced here; a token that cannot be stored is logged and does not
  // fail the write.
  try {
    co_await credentials->writeToken(snapshot.token);
  } catch (const std::exception& error) {
    warnCredentialStore(QStringLiteral("session token not stored"), error);
  }
}

// A JSON array keeps the border between server and account clear whatever characters they contain,
// and previousServiceJobs can parse the server back out.
QString AppState::_scopeKey(const QString& baseUrl, const QString& accountKey) {
  return jsonText(Json::array({ustr(baseUrl), ustr(accountKey)}));
}

void AppState::_activateQueue(const QString& baseUrl, const QString& accountKey,
                              const QStringList& legacyNames) {
  if (_queueServer == baseUrl && _queueAccount == accountKey) return;
  const QString key = _scopeKey(baseUrl, accountKey);
  const QString prefix = QStringLiteral("account:");
  // The same account under a new key: with "account:ann" active, "ann" among the legacy names and
  // nothing parked for "user:7", the jobs stay in place and only the owner key changes.
  const bool adopt = _queueServer == baseUrl && _queueAccount.startsWith(prefix) &&
                     legacyNames.contains(_queueAccount.mid(prefix.size())) && !_savedQueues.contains(key);
  if (!adopt) {
    // The retry timer looks at active jobs only, so waiting ones go back to queued before they are
    // parked.
    _cancelWaits(jobs);
    if (!jobs.isEmpty()) _savedQueues.put(_scopeKey(_queueServer, _queueAccount), jobs);
    jobs.clear();
    if (auto parked = _savedQueues.take(key)) jobs.append(*parked);
  }
  _queueServer = baseUrl;
  _queueAccount = accountKey;
}

void AppState::_activateUserQueue(const Json& user, const QString& fallbackName) {
  const QString prefix = QStringLiteral("account:");
  QString name = jsonString(user, "username").value_or(QString()).trimmed();
  if (name.isEmpty()) name = jsonString(user, "phone").value_or(QString()).trimmed();
  if (name.isEmpty()) name = fallbackName;
  const std::optional<qint64> id = jsonInt(user, "id");
  // An id outlasts a change of name: id 7 gives "user:7", while a user without one falls back to
  // "account:ann".
  const QString account = id ? QStringLiteral("user:") + QString::number(*id) : prefix + name;

  QStringList legacy;
  for (const QString& candidate : {name, fallbackName})
    if (!candidate.isEmpty() && !legacy.contains(candidate)) legacy.append(candidate);

  // A queue parked under an older name is activated first, so that the call below can adopt it. If
  // the queue it displaces was parked under the new key, that call takes this one back instead.
  if (!_savedQueues.contains(_scopeKey(server, account))) {
    for (const QString& legacyName : legacy) {
      if (_savedQueues.contains(_scopeKey(server, prefix + legacyName))) {
        _activateQueue(server, prefix + legacyName);
        break;
      }
    }
  }
  _activateQueue(server, account, legacy);
}

JobList AppState::previousServiceJobs() const {
  JobList result;
  // Keys that are not a non-empty JSON array are skipped, as are queues of the default server. The
  // result shares its job objects with the parked lists.
  for (const auto& [key, list] : _savedQueues.entries()) {
    auto parsed = parseJson(key);
    if (!parsed || !parsed->is_array() || parsed->empty()) continue;
    const Json& first = parsed->front();
    if (first.is_string() && qstr(first.get<std::string>()) == servers().defaultServer) continue;
    result.append(list);
  }
  return result;
}

// Searches the active queue only; parked jobs are not found.
std::shared_ptr<UploadJob> AppState::_find(const QString& jobId) const {
  for (const auto& job : jobs)
    if (job->id == jobId) return job;
  return nullptr;
}

void AppState::setZh(bool value) {
  zh = value;
  notifyListeners();
  _persistPrefs();
}

void AppState::setTheme(ThemeMode mode) {
  themeMode = mode;
  notifyListeners();
  _persistPrefs();
}

void AppState::setUploadLimit(UploadLimit limit) {
  limit.megabytesPerSecond =
      std::clamp(limit.megabytesPerSecond, UploadLimit::kMinMegabytes, UploadLimit::kMaxMegabytes);
  uploadLimit = limit;
  // From here on snapshots include the limit; until this flag is set, no upload_limit key is
  // written.
  _uploadLimitStored = true;
  _applyUploadLimit();
  notifyListeners();
  _persistInBackground();
}

void AppState::_applyUploadLimit() {
  _limiter->setRate(uploadLimit.rateAt(_deps.now().time()));
  // A window opens and closes with the clock: checked every few seconds.
  const bool follow = uploadLimit.enabled && uploadLimit.onlyDuringWindow;
  // Created and connected once, then reused, so switching the window on and off does not stack up
  // timers.
  if (follow && !_limitWindowTimer) {
    _limitWindowTimer = new QTimer(this);
    _limitWindowTimer->setInterval(std::chrono::seconds(5));
    connect(_limitWindowTimer, &QTimer::timeout, this,
            [this] { _limiter->setRate(uploadLimit.rateAt(_deps.now().time())); });
  }
  if (_limitWindowTimer) {
    // A running timer is left alone, since starting it again would restart its five seconds.
    if (follow && !_limitWindowTimer->isActive()) _limitWindowTimer->start();
    if (!follow) _limitWindowTimer->stop();
  }
}

}  // namespace vantrell
