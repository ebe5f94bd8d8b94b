#pragma once

#include "capture/device_preview.h"
#include "model/l10n.h"
#include "model/models.h"
#include "service/api.h"
#include "service/version_policy.h"
#include "state/credential_store.h"
#include "state/network_watch.h"
#include "state/preference_store.h"
#include "upload/upload_limit.h"
#include "util/json.h"
#include "util/shared_result.h"
#include "util/ui_text.h"

#include <qcoro/qcorotask.h>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QTimer;

namespace vantrell {

class BandwidthLimiter;
struct QueueRequest;  // state/queue_request.h

enum class ThemeMode { light, dark, system };

using JobList = QList<std::shared_ptr<UploadJob>>;

// Parked queues by scope key, in the order they were first parked.
class SavedQueues {
 public:
  bool contains(const QString& key) const { return find(key) != nullptr; }
  const JobList* find(const QString& key) const;
  // Replaces the jobs of an existing entry in place, or appends a new entry.
  void put(const QString& key, JobList jobs);
  // Removes the entry and returns its jobs (nullopt when there was none).
  std::optional<JobList> take(const QString& key);
  void clear() { _entries.clear(); }
  bool isEmpty() const { return _entries.empty(); }
  int size() const { return static_cast<int>(_entries.size()); }
  const std::vector<std::pair<QString, JobList>>& entries() const { return _entries; }
  std::vector<std::pair<QString, JobList>>& entries() { return _entries; }

 private:
  std::vector<std::pair<QString, JobList>> _entries;
};

// Where the actions on the queue go while another process runs it: they are
// left there as requests, which that process applies (QueueOwner).
struct QueueHandOver {
  // Leaves the requests, all or none; throws std::runtime_error when they
  // cannot be written.
  std::function<void(const QList<QueueRequest>&)> post;
  // Who runs the queue ("vantrell watch (pid 123)"), empty when unknown.
  std::function<QString()> holder;
};

// What AppState needs from its surroundings; tests replace each piece.
struct AppStateDeps {
  std::shared_ptr<const ApiEnvironment> api = ApiEnvironment::standard();
  PreferenceStoreFactory openPreferences = SettingsPreferenceStore::factory();
  std::shared_ptr<CredentialStore> credentials = std::make_shared<KeychainCredentialStore>();
  std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
  // Calls its second argument whenever the network becomes reachable again,
  // while the first lives; tests call it themselves.
  std::function<void(QObject*, std::function<void()>)> watchNetwork = watchNetworkReachability;
  // Whether this process runs the upload queue (it holds the queue lock); empty
  // means always. A process that does not starts no upload and writes the
  // stored queue back as it found it.
  std::function<bool()> runsQueue;
  // False for a process that holds the queue only to change it and then ends
  // (`vantrell jobs resume`): it marks jobs queued and starts none, so it never
  // leaves a transfer half-begun behind.
  bool startsUploads = true;
  // While this process does not run the queue, every action on it (add, pause,
  // resume, retry, remove, one job or many) goes there instead of changing the
  // queue shown here, which the next read of the stored queue would undo.
  // Empty: the actions change this process's queue only.
  QueueHandOver handOver;
  // The stored language choice is put in force (translators installed). The
  // command line keeps the language of its own --lang instead.
  bool setsLanguage = true;
};

// The data every screen renders. AppState owns it and is the only writer;
// screens and other readers get it through AppState::fields().
struct AppStateFields {
  std::function<bool(const QString&)> isAcceptedServer;
  std::function<QCoro::Task<UploaderVersionPolicy>(const QString&)> fetchVersionPolicy;
  VersionStatus versionStatus = VersionStatus::unchecked;
  std::optional<QString> minimumVersion;
  std::optional<QDateTime> versionCheckedAt;
  std::optional<QString> versionCheckedServer;

  ThemeMode themeMode = ThemeMode::dark;
  bool zh = true;
  bool signedIn = false;
  QString server;
  QString customServer;
  // Why the kept session was not restored, shown on the sign-in page in the
  // language in force then.
  std::optional<UiText> notice;
  QString operatorName;
  QString username;
  QString phone;
  QString role;
  QString organizationName;
  QString token;
  std::shared_ptr<VantrellApi> api;
  JobList jobs;
  UploadLimit uploadLimit;
};

// The one observable object that holds everything the program knows at run
// time. Every change notifies the listeners and emits changed(); the fields are
// read through fields() and changed only through the methods below.
class AppState : public QObject, private AppStateFields {
  Q_OBJECT

 public:
  explicit AppState(AppStateDeps deps = {}, QObject* parent = nullptr);
  // Stops running uploads and closes the session client without notifying,
  // writing or starting anything.
  ~AppState() override;

  // ---- listeners -------------------------------------------------------
  int addListener(std::function<void()> listener);
  void removeListener(int id);
  // Tells everyone what changed since the last notification: the signals of
  // each concern that changed, then the listeners, then changed().
  void notifyListeners();

  // Counts the sessions this state has had: it moves on with every sign-in,
  // sign-out, restored session and change of service, so work started under
  // one session can tell that it no longer applies. Never repeats.
  quint64 sessionGeneration() const { return _sessionGeneration; }

  // ---- fields (read-only) ------------------------------------------------
  const AppStateFields& fields() const { return *this; }

  // The clock every wait and check of this state is measured with.
  QDateTime now() const { return _deps.now(); }
  const ServerConfig& servers() const { return _deps.api->servers; }
  const std::shared_ptr<const ApiEnvironment>& apiEnvironment() const { return _deps.api; }

  // ---- startup and exit ----------------------------------------------------
  // Reads the stored layout and session, checks the version, restores the
  // session; throws when the store cannot be read (nothing is written then).
  QCoro::Task<> restore();
  // Writes everything still pending (a deferred progress write, background
  // writes, the credential store) and returns once it is on disk. Called
  // before the program exits.
  QCoro::Task<> flush();

  // ---- preferences and queues -----------------------------------------
  JobList previousServiceJobs() const;
  void setZh(bool value);
  void setTheme(ThemeMode mode);
  // Stored, and applied to running uploads at once.
  void setUploadLimit(UploadLimit limit);
  // The one cap every upload of this state shares (uncapped when the limit is
  // off or outside its window).
  const std::shared_ptr<BandwidthLimiter>& bandwidthLimiter() const { return _limiter; }

  // ---- service and version --------------------------------------------
  void startVersionMonitor();
  QCoro::Task<bool> checkVersion(bool force = false);
  QCoro::Task<> retryVersion();
  QString uploaderDownloadUrl() const;
  // A message for the user, or nullopt on success.
  QCoro::Task<std::optional<UiText>> changeServer(QString typed);

  // ---- account session (each returns a message, or nullopt on success) --
  QCoro::Task<std::optional<UiText>> login(QString account, QString password);
  QCoro::Task<std::optional<UiText>> loginPhone(QString phone, QString code);
  // `register` is a C++ keyword.
  QCoro::Task<std::optional<UiText>> registerAccount(QString phone, QString code, QString displayName,
                                                     QString password, std::optional<qint64> organizationId,
                                                     std::optional<QString> organizationName);
  QCoro::Task<std::optional<UiText>> resetPassword(QString phone, QString code, QString newPassword);
  using SignInCall = std::function<QCoro::Task<SignInResult>(const QString& baseUrl)>;
  QCoro::Task<> retrySession();
  QCoro::Task<> logout();
  QCoro::Task<std::optional<UiText>> updateProfile(QString displayName);

  bool isCollector() const;
  QString phoneDisplay() const;
  QString accountDisplay() const;
  QString signedInLabel() const;

  // ---- job preparation (app_state_capture.cpp) --------------------------
  // Resolves the folder's device by serial (the typed one wins over the one
  // found in the folder; blank counts as none) and checks the folder against
  // the device's kit or template. Ordinary outcomes (no serial, signed out,
  // unknown, unbound, incomplete) are a preview that is not ready, with a
  // message. Throws Json::type_error for a malformed device object and passes on
  // errors other than service (ApiException) and format errors.
  QCoro::Task<DevicePreview> previewFolder(QString folder, std::optional<QString> typedSerial = std::nullopt);
  // The label tree in the service's order; empty when signed out. Throws
  // Json::type_error when a label has another shape.
  QCoro::Task<QList<SelectableLabel>> loadLabels();

  // Everything a new upload job is made from.
  struct JobDraft {
    QString collectorName;
    std::optional<Json> dataFormat;
    QList<LocalAsset> assets;
    QString folder;
    std::optional<qint64> labelId;
    QString labelTitle;
    QStringList missing;
    QStringList requiredRoles;
    QString serial;
    QString sessionId;
    bool validateAfterUpload = false;
  };
  // Queues a new job at the front of the active queue, notifies, persists and
  // kicks the scheduler; returns the job. Null while the queue is handed over
  // (handsQueueOver()): the job was sent to the process that runs the queue,
  // or, when it could not be, queueHandOverFailed() said so.
  std::shared_ptr<UploadJob> addJob(JobDraft draft);
  // Queues the jobs in order, each in front of the one before (the last ends
  // up first), with one notification and one write; then kicks the scheduler.
  // Empty while the queue is handed over, as for addJob.
  JobList addJobs(QList<JobDraft> drafts);

  // ---- scheduler (app_state_queue.cpp) -----------------------------------
  static constexpr int kQueueCapacity = 2;
  // Starts queued jobs, newest first, up to the capacity; never waits for them.
  void kickQueue();
  void pauseJob(const QString& jobId);
  void resumeJob(const QString& jobId);
  void removeJob(const QString& jobId);
  // Every job waiting for the service tries again now (the network came back,
  // the service answered a check).
  void retryWaitingJobs();
  bool hasActiveTransfers() const;
  // The queue another process wrote for this service and account replaces the
  // one held here (app_state_shared_queue.cpp). Used while this process does not
  // run the queue, and when it starts to.
  void adoptStoredQueue();
  bool runsQueue() const { return !_deps.runsQueue || _deps.runsQueue(); }
  // Actions on the queue are left as requests for another process, which runs
  // it (AppStateDeps::handOver): each action of this state then changes
  // nothing here, emits queueHandedOver() or queueHandOverFailed() and returns
  // what it handed over.
  bool handsQueueOver() const { return !runsQueue() && _deps.handOver.post != nullptr; }
  // Who runs the queue while another process does ("vantrell watch (pid 123)",
  // empty when it does not say); nullopt while this process runs it or nobody
  // has said otherwise. Set by the queue's lock (QueueOwner).
  const std::optional<QString>& queueHolder() const { return _queueHolder; }
  void setQueueHolder(std::optional<QString> holder);
  // Leaves `requests` for the process that runs the queue and emits
  // queueHandedOver(); when they cannot be written, emits
  // queueHandOverFailed() and returns its message (nothing is left then).
  std::optional<QString> handOverToQueue(const QList<QueueRequest>& requests);
  // The job of the active queue with this id, or null.
  std::shared_ptr<const UploadJob> job(const QString& jobId) const { return _find(jobId); }

  // ---- the whole queue at once (app_state_bulk.cpp) ------------------------
  // Each acts on the jobs of `ids` it applies to, skips the others, notifies
  // and writes once and returns how many it changed (or handed over: one
  // request per job, none when they could not be written). The scheduler's rules
  // hold as for one job: at most kQueueCapacity run, a pause stops a running
  // part at its next check, and a resumed or retried job continues its
  // upload (parts the service holds are not sent again).
  int pauseJobs(const QStringList& ids);
  // Paused jobs go back to the queue.
  int resumeJobs(const QStringList& ids);
  // Failed jobs go back to the queue.
  int retryJobs(const QStringList& ids);
  // Removes the jobs; a running one is stopped first (it still counts
  // against the capacity until its run has ended).
  int removeJobs(const QStringList& ids);
  // Ids of the active queue in order.
  QStringList jobIds() const;

  static QString _scopeKey(const QString& baseUrl, const QString& accountKey);

 Q_SIGNALS:
  // After every notification: screens re-read what they show.
  void changed();

  // Per concern, each emitted by a notification only when that concern changed
  // since the previous one, and always before changed().
  // The session (signed in or out, another client or token: a new
  // sessionGeneration()) or the account's details (names, phone, role,
  // organization, the sign-in notice).
  void sessionChanged();
  // Jobs of the active queue by id: rows that left it (before those that joined
  // it), rows that joined it, and jobs whose shown state changed. A waiting job
  // counts as changed at every notification: its seconds left follow the clock.
  void jobsRemoved(const QStringList& ids);
  void jobsInserted(const QStringList& ids);
  void jobsUpdated(const QStringList& ids);
  // Language, theme or service address.
  void preferencesChanged();
  // The version check: its status, the minimum version, when and where it ran.
  void versionChanged();
  // queueHolder() changed: another process took the queue or let it go.
  void queueHolderChanged();
  // An action was left for the process that runs the queue as `requests`
  // requests; `holder` names that process (empty when it does not say).
  void queueHandedOver(int requests, const QString& holder);
  // An action could not be handed over; nothing changed.
  void queueHandOverFailed(const QString& message);

 private:
  friend struct AppStateAccess;  // tests

  // ---- preferences and queues -----------------------------------------
  QCoro::Task<> _persistPrefs();
  void _activateQueue(const QString& baseUrl, const QString& accountKey, const QStringList& legacyNames = {});
  void _activateUserQueue(const Json& user, const QString& fallbackName);
  std::shared_ptr<UploadJob> _find(const QString& jobId) const;
  std::shared_ptr<UploadJob> _newJob(JobDraft draft) const;
  // handOverToQueue() for an action: how many requests it left (0 when they
  // could not be written).
  int _handOver(const QList<QueueRequest>& requests);

  // ---- service and version --------------------------------------------
  QCoro::Task<bool> _checkVersionAt(QString baseUrl, int generation);
  QCoro::Task<> _forgetVersionCheck(SharedResult<bool> check, int generation);

  // ---- account session ----------------------------------------------------
  QCoro::Task<std::optional<UiText>> _finishLogin(SignInCall call, QString fallbackName);
  QCoro::Task<> _restoreSession();
  void _applyUser(const Json& user, const QString& fallbackName);
  void _signOutLocally();
  void _closeApi();
  UiText timedOutText() const;
  UiText unreachableText(const QString& detail) const;

  // ---- scheduler ------------------------------------------------------------
  // Runs one job to its end and records the outcome; nobody awaits it.
  QCoro::Task<> _start(std::shared_ptr<UploadJob> job);
  // The onChange of a running upload: notifies at once and writes the store
  // right away when something resumable changed (upload id, remote ids,
  // completion, phase, status), otherwise at most once per second.
  void _uploadChanged(const std::shared_ptr<UploadJob>& job);
  // The job could not reach the service: it waits (5 s after a run that moved
  // data, else twice its last wait, at most 5 min) and then tries again.
  void _waitForService(UploadJob& job, bool progressed);
  // Once a second while a job waits: starts the jobs whose wait is over, or
  // notifies so that the remaining seconds shown tick.
  void _retryDueJobs();
  // Waiting jobs of the list go back to plain queued jobs (sign-out, another
  // queue, another service).
  static void _cancelWaits(const JobList& list);
  // Starts a preference write whose failure is only logged.
  void _persistInBackground();
  static QCoro::Task<> _awaitQuietly(QCoro::Task<> write);

  struct PrefsSnapshot;
  PrefsSnapshot _snapshotPrefs() const;
  static QCoro::Task<> _writeAfter(SharedResult<> previous, PrefsSnapshot snapshot,
                                   PreferenceStoreFactory open, std::shared_ptr<CredentialStore> credentials);

  std::optional<SharedResult<bool>> _versionCheck;
  int _versionEpoch = 0;
  std::optional<int> _versionCheckEpoch;
  QTimer* _versionTimer = nullptr;
  QString _queueServer;
  QString _queueAccount;
  int _sessionEpoch = 0;
  SharedResult<> _prefsWrite = SharedResult<>::ready();
  SavedQueues _savedQueues;
  QSet<QString> _running;
  // Expires with this object: routines still running afterwards stop touching it.
  std::shared_ptr<int> _schedulerAlive = std::make_shared<int>(0);
  QHash<QString, QString> _persistedUploadShape;  // job id -> resumable state last written
  std::optional<std::chrono::steady_clock::time_point> _lastProgressWrite;
  QTimer* _progressWriteTimer = nullptr;  // the deferred progress write, while one is due
  QTimer* _retryTimer = nullptr;          // ticks while a job waits for the service
  // False after the credential store could not be read at start: the layout
  // writes then leave the stored token alone (it may well still be there)
  // until a sign-in, a sign-out or a change of service says what it must be.
  bool _tokenStoreKnown = true;
  // The token last handed to the credential store (read from it at start, or
  // written since). Only a different token is written again: every write can
  // put a keyring prompt in front of the user, and progress writes come often.
  std::optional<QString> _tokenInStore;
  bool _destroying = false;
  std::optional<QString> _queueHolder;
  std::shared_ptr<BandwidthLimiter> _limiter;
  // The store has an upload limit key (read at start or written since): until
  // the user sets a limit the layout stays exactly as older versions wrote it.
  bool _uploadLimitStored = false;
  QTimer* _limitWindowTimer = nullptr;  // follows the limit's daily window while it has one
  // Sets the shared cap from the limit and the clock's time of day.
  void _applyUploadLimit();

  AppStateDeps _deps;
  std::vector<std::pair<int, std::function<void()>>> _listeners;
  int _nextListenerId = 1;

  // What the last notification reported, to tell what changed since.
  struct Reported;
  std::unique_ptr<Reported> _reported;
  quint64 _sessionGeneration = 0;
  // Set when the client closes: a new client may reuse the old one's address.
  bool _sessionEnded = false;
};

}  // namespace vantrell
