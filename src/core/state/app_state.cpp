#include "state/app_state.h"
#include "support/log_categories.h"

#include "service/servers.h"
#include "state/app_state_internal.h"
#include "upload/bandwidth_limiter.h"
#include "util/errors.h"
#include "util/translations.h"

#include <QDebug>
#include <QHash>
#include <QSet>
#include <QTimer>

namespace vantrell {

namespace {

// Typed readers over the session bundle with the individual keys as fallback.
// A value of the wrong type fails the restore: a stored layout that this program
// did not write must not be half-applied.
class LayoutReader {
 public:
  LayoutReader(std::shared_ptr<PreferenceStore> store, std::optional<Json> bundle)
      : _store(std::move(store)), _bundle(std::move(bundle)) {}

  std::optional<QString> readString(const QString& key) const {
    if (const Json* value = bundleValue(key)) {
      if (!value->is_string()) throw wrongType(key);
      return qstr(value->get<std::string>());
    }
    return storedString(key);
  }

  std::optional<bool> readBool(const QString& key) const {
    if (const Json* value = bundleValue(key)) {
      if (!value->is_boolean()) throw wrongType(key);
      return value->get<bool>();
    }
    auto stored = _store->value(key);
    if (!stored) return std::nullopt;
    if (stored->typeId() == QMetaType::Bool) return stored->toBool();
    if (stored->typeId() == QMetaType::QString) {
      // Text-based stores keep booleans as words.
      const QString text = stored->toString();
      if (text == QLatin1String("true")) return true;
      if (text == QLatin1String("false")) return false;
    }
    throw wrongType(key);
  }

  // The individual key alone (the legacy token lives there).
  std::optional<QString> storedString(const QString& key) const {
    auto stored = _store->value(key);
    if (!stored) return std::nullopt;
    if (stored->typeId() != QMetaType::QString) throw wrongType(key);
    return stored->toString();
  }

 private:
  const Json* bundleValue(const QString& key) const {
    if (!_bundle) return nullptr;
    auto it = _bundle->find(ustr(key));
    if (it == _bundle->end() || it->is_null()) return nullptr;
    return &*it;
  }

  static FormatError wrongType(const QString& key) {
    return FormatError(QStringLiteral("Stored value \"%1\" has the wrong type").arg(key));
  }

  std::shared_ptr<PreferenceStore> _store;
  std::optional<Json> _bundle;
};

std::optional<Json> readBundle(const PreferenceStore& store) {
  auto stored = store.value(QString::fromLatin1(kBundleKey));
  if (!stored || stored->typeId() != QMetaType::QString) return std::nullopt;
  auto parsed = parseJson(stored->toString());
  if (!parsed || !parsed->is_object()) return std::nullopt;
  return parsed;
}

JobList jobsFromArray(const Json& array) {
  if (!array.is_array()) throw FormatError(QStringLiteral("job list is not an array"));
  JobList list;
  for (const Json& element : array) {
    if (!element.is_object()) throw FormatError(QStringLiteral("job is not an object"));
    list.append(std::make_shared<UploadJob>(UploadJob::fromJson(element)));
  }
  return list;
}

// Everything of a job that can be shown, to tell whether a notification
// changed it. Copies are cheap: the texts and the file list are shared until
// the job changes them.
struct JobLook {
  JobStatusUi status = JobStatusUi::queued;
  double progress = 0;
  qint64 bytesDone = 0;
  QString phase;
  std::optional<QString> error;
  QString sessionId;
  std::optional<qint64> labelId;
  QString labelTitle;
  std::optional<QString> taskId;
  std::optional<QString> taskTitle;
  QString collectorName;
  QString serial;
  QString operatorName;
  QString folder;
  QStringList missing;
  QStringList requiredRoles;
  std::optional<qint64> uploadId;
  bool validateAfterUpload = false;
  bool fromSd = false;
  QList<LocalAsset> files;
  qint64 checkedBytes = 0;
  qint64 checkTotalBytes = 0;
  QString checkingFile;
  bool pauseRequested = false;
  double currentSpeed = 0;
  double averageSpeed = 0;
  std::optional<QDateTime> retryAt;
  std::chrono::seconds retryDelay{0};

  explicit JobLook(const UploadJob& job)
      : status(job.status),
        progress(job.progress),
        bytesDone(job.bytesDone),
        phase(job.phase),
        error(job.error),
        sessionId(job.sessionId),
        labelId(job.labelId),
        labelTitle(job.labelTitle),
        taskId(job.taskId),
        taskTitle(job.taskTitle),
        collectorName(job.collectorName),
        serial(job.serial),
        operatorName(job.operatorName),
        folder(job.folder),
        missing(job.missing),
        requiredRoles(job.requiredRoles),
        uploadId(job.uploadId),
        validateAfterUpload(job.validateAfterUpload),
        fromSd(job.fromSd),
        files(job.files),
        checkedBytes(job.checkedBytes),
        checkTotalBytes(job.checkTotalBytes),
        checkingFile(job.checkingFile),
        pauseRequested(job.pauseRequested),
        currentSpeed(job.currentSpeed),
        averageSpeed(job.averageSpeed),
        retryAt(job.retryAt),
        retryDelay(job.retryDelay) {}

  bool operator==(const JobLook&) const = default;
};

}  // namespace

// The state as the last notification reported it.
struct AppState::Reported {
  quint64 sessionGeneration = 0;
  bool signedIn = false;
  const VantrellApi* client = nullptr;
  QString token;
  QString operatorName;
  QString username;
  QString phone;
  QString role;
  QString organizationName;
  std::optional<UiText> notice;

  bool zh = true;
  ThemeMode themeMode = ThemeMode::dark;
  QString server;
  QString customServer;
  UploadLimit uploadLimit;

  VersionStatus versionStatus = VersionStatus::unchecked;
  std::optional<QString> minimumVersion;
  std::optional<QDateTime> versionCheckedAt;
  std::optional<QString> versionCheckedServer;

  // The active queue in order: the very objects, so a job replaced by another
  // of the same id (another queue's) leaves and joins.
  std::vector<std::pair<std::shared_ptr<UploadJob>, JobLook>> jobs;

  bool sameSession(const AppStateFields& now) const {
    return signedIn == now.signedIn && client == now.api.get() && token == now.token;
  }
  bool sameAccount(const AppStateFields& now) const {
    return operatorName == now.operatorName && username == now.username && phone == now.phone &&
           role == now.role && organizationName == now.organizationName && notice == now.notice;
  }
  bool samePreferences(const AppStateFields& now) const {
    return zh == now.zh && themeMode == now.themeMode && server == now.server &&
           customServer == now.customServer && uploadLimit == now.uploadLimit;
  }
  bool sameVersion(const AppStateFields& now) const {
    return versionStatus == now.versionStatus && minimumVersion == now.minimumVersion &&
           versionCheckedAt == now.versionCheckedAt && versionCheckedServer == now.versionCheckedServer;
  }

  void take(const AppStateFields& now) {
    signedIn = now.signedIn;
    client = now.api.get();
    token = now.token;
    operatorName = now.operatorName;
    username = now.username;
    phone = now.phone;
    role = now.role;
    organizationName = now.organizationName;
    notice = now.notice;
    zh = now.zh;
    themeMode = now.themeMode;
    server = now.server;
    customServer = now.customServer;
    uploadLimit = now.uploadLimit;
    versionStatus = now.versionStatus;
    minimumVersion = now.minimumVersion;
    versionCheckedAt = now.versionCheckedAt;
    versionCheckedServer = now.versionCheckedServer;
  }
};

QString themeModeName(ThemeMode mode) {
  switch (mode) {
    case ThemeMode::light:
      return QStringLiteral("light");
    case ThemeMode::system:
      return QStringLiteral("system");
    case ThemeMode::dark:
      break;
  }
  return QStringLiteral("dark");
}

AppState::AppState(AppStateDeps deps, QObject* parent)
    : QObject(parent), _limiter(std::make_shared<BandwidthLimiter>()), _deps(std::move(deps)) {
  const ServerConfig config = _deps.api->servers;
  isAcceptedServer = [config](const QString& baseUrl) { return config.isAcceptedServer(baseUrl); };
  auto env = _deps.api;
  fetchVersionPolicy = [env](const QString& baseUrl) { return VantrellApi::uploaderVersion(baseUrl, env); };
  server = config.defaultServer;
  _queueServer = config.defaultServer;
  if (_deps.watchNetwork) _deps.watchNetwork(this, [this] { retryWaitingJobs(); });
  _reported = std::make_unique<Reported>();
  _reported->take(fields());
  if (_deps.setsLanguage) installLanguage(zh ? Language::chinese : Language::english);
}

AppState::~AppState() {
  // Nothing below may reach back into this object: routines that are still
  // running see their token expire, uploads stop at their next check, and the
  // client is closed last so an aborted part finds no listener to call.
  _destroying = true;
  _schedulerAlive.reset();
  for (const auto& job : jobs)
    if (job->status == JobStatusUi::uploading) job->pauseRequested = true;
  if (_progressWriteTimer) _progressWriteTimer->stop();
  if (_retryTimer) _retryTimer->stop();
  if (_versionTimer) _versionTimer->stop();
  if (_limitWindowTimer) _limitWindowTimer->stop();
  _closeApi();
}

int AppState::addListener(std::function<void()> listener) {
  const int id = _nextListenerId++;
  _listeners.emplace_back(id, std::move(listener));
  return id;
}

void AppState::removeListener(int id) {
  std::erase_if(_listeners, [id](const auto& entry) { return entry.first == id; });
}

void AppState::notifyListeners() {
  if (_destroying) return;
  Reported& last = *_reported;

  // Everything is compared and recorded before anything is emitted: a receiver
  // that changes the state again notifies against this notification.
  const bool sessionMoved = _sessionEnded || !last.sameSession(*this);
  if (sessionMoved) ++_sessionGeneration;
  _sessionEnded = false;
  const bool session = sessionMoved || !last.sameAccount(*this);
  const bool preferences = !last.samePreferences(*this);
  const bool languageMoved = last.zh != zh;
  const bool version = !last.sameVersion(*this);
  last.take(*this);
  // Before anyone redraws: every text made from here on is in the new language,
  // and the window's widgets get their LanguageChange.
  if (languageMoved && _deps.setsLanguage) installLanguage(zh ? Language::chinese : Language::english);

  QStringList removed;
  QStringList inserted;
  QStringList updated;
  QSet<const UploadJob*> current;
  current.reserve(jobs.size());
  for (const auto& job : jobs) current.insert(job.get());
  QHash<const UploadJob*, JobLook*> before;
  before.reserve(static_cast<qsizetype>(last.jobs.size()));
  for (auto& [job, look] : last.jobs) {
    if (current.contains(job.get()))
      before.insert(job.get(), &look);
    else
      removed.append(job->id);
  }
  std::vector<std::pair<std::shared_ptr<UploadJob>, JobLook>> next;
  next.reserve(static_cast<std::size_t>(jobs.size()));
  for (const auto& job : jobs) {
    JobLook look(*job);
    if (JobLook* shown = before.value(job.get())) {
      if (!(*shown == look) || job->status == JobStatusUi::waiting) updated.append(job->id);
    } else {
      inserted.append(job->id);
    }
    next.emplace_back(job, std::move(look));
  }
  last.jobs = std::move(next);

  if (session) Q_EMIT sessionChanged();
  if (preferences) Q_EMIT preferencesChanged();
  if (version) Q_EMIT versionChanged();
  if (!removed.isEmpty()) Q_EMIT jobsRemoved(removed);
  if (!inserted.isEmpty()) Q_EMIT jobsInserted(inserted);
  if (!updated.isEmpty()) Q_EMIT jobsUpdated(updated);

  // A listener may add or remove listeners while it runs.
  const auto listeners = _listeners;
  for (const auto& [id, listener] : listeners) listener();
  Q_EMIT changed();
}

QCoro::Task<> AppState::restore() {
  // The store, the stored bundle and typed readers over it.
  std::shared_ptr<PreferenceStore> store = _deps.openPreferences();
  LayoutReader reader(store, readBundle(*store));

  // The service address; an address that no longer normalizes is kept as
  // typed and replaced by the acceptance check below.
  const QString storedServer = reader.readString(QStringLiteral("server")).value_or(server);
  try {
    server = normalizeServer(storedServer, servers());
  } catch (const FormatError&) {
    server = storedServer;
  }

  // Account and queue owner.
  customServer = reader.readString(QStringLiteral("custom_server")).value_or(QString());
  _queueServer = server;
  QString storedToken = reader.readString(QStringLiteral("token")).value_or(QString());
  username = reader.readString(QStringLiteral("username")).value_or(QString());
  operatorName = reader.readString(QStringLiteral("operator")).value_or(QString());
  _queueAccount = reader.readString(QStringLiteral("queue_account"))
                      .value_or(username.isEmpty() ? QString() : QStringLiteral("account:") + username);

  // Parked queues; a malformed entry stops the loop, earlier entries stay.
  if (auto saved = reader.readString(QStringLiteral("saved_queues"))) {
    if (auto parsed = parseJson(*saved); parsed && parsed->is_object()) {
      _savedQueues.clear();
      try {
        for (auto it = parsed->begin(); it != parsed->end(); ++it)
          _savedQueues.put(qstr(it.key()), jobsFromArray(it.value()));
      } catch (const std::exception& error) {
        qCWarning(lcState) << "Ignoring unreadable parked queue:" << error.what();
      }
    }
  }

  // Language and theme.
  zh = reader.readBool(QStringLiteral("zh")).value_or(true);
  // Whatever reads the state from here on reads it in the stored language.
  if (_deps.setsLanguage) installLanguage(zh ? Language::chinese : Language::english);
  const QString theme = reader.readString(QStringLiteral("theme")).value_or(QString());
  themeMode = theme == QLatin1String("light")    ? ThemeMode::light
              : theme == QLatin1String("system") ? ThemeMode::system
                                                 : ThemeMode::dark;

  // The upload limit has a key of its own (older versions never wrote it).
  if (auto stored = store->value(QStringLiteral("upload_limit"))) {
    _uploadLimitStored = true;
    if (auto parsed = parseJson(stored->toString()))
      uploadLimit = UploadLimit::fromJson(*parsed);
    else
      qDebug() << "Ignoring unreadable upload limit";
  }
  _applyUploadLimit();

  // The active queue is restored whole or not at all.
  if (auto stored = reader.readString(QStringLiteral("jobs")); stored && !stored->isEmpty()) {
    try {
      auto parsed = parseJson(*stored);
      if (!parsed) throw FormatError(QStringLiteral("job list is not JSON"));
      JobList restored = jobsFromArray(*parsed);
      jobs.clear();
      jobs.append(restored);
    } catch (const std::exception& error) {
      qCWarning(lcState) << "Ignoring unreadable upload queue:" << error.what();
    }
  }

  // Uploads interrupted by the last exit resume from the queue.
  for (auto& job : jobs) {
    if (job->status == JobStatusUi::uploading) {
      job->status = JobStatusUi::queued;
      job->pauseRequested = false;
    }
  }
  for (auto& entry : _savedQueues.entries())
    for (auto& job : entry.second)
      if (job->status == JobStatusUi::uploading) job->status = JobStatusUi::queued;

  // The token: the credential store first, then a token left in the layout by an
  // older version (the next write moves it).
  std::optional<QString> secured;
  try {
    secured = co_await _deps.credentials->readToken();
    _tokenInStore = secured.value_or(QString());
  } catch (const std::exception& error) {
    warnCredentialStore(QStringLiteral("session token not read"), error);
    _tokenStoreKnown = false;
  }
  if (secured && !secured->isEmpty()) {
    token = *secured;
  } else if (!storedToken.isEmpty()) {
    token = storedToken;
  } else {
    token = reader.storedString(QStringLiteral("token")).value_or(QString());
  }

  // A service this client no longer serves.
  if (!isAcceptedServer(server)) {
    _activateQueue(servers().defaultServer, QString());
    server = servers().defaultServer;
    token.clear();
    username.clear();
    operatorName.clear();
    phone.clear();
    role.clear();
    organizationName.clear();
    signedIn = false;
    _closeApi();
    notice = uiText("vantrell::AppState",
                    "Switched to Quellmark. Sign in again. Previous service jobs are archived locally and "
                    "will not be resent.");
  }

  // A custom address is never kept across starts.
  customServer.clear();

  // The session is restored only for a version the service allows.
  const bool allowed = co_await checkVersion();
  if (allowed && !token.isEmpty()) co_await _restoreSession();

  notifyListeners();
  co_await _persistPrefs();
  if (signedIn) kickQueue();
}

void AppState::_closeApi() {
  if (api) {
    api->close();
    _sessionEnded = true;
  }
  api.reset();
}

void AppState::_signOutLocally() {
  _tokenStoreKnown = true;
  signedIn = false;
  token.clear();
  username.clear();
  phone.clear();
  role.clear();
  organizationName.clear();
  operatorName.clear();
  notice.reset();
  // A wait belongs to the session it started in; the next one starts the job anew.
  _cancelWaits(jobs);
  _closeApi();
}

}  // namespace vantrell
