/*
 * Lets several processes share one upload queue: a lock file decides which of them runs it, and
 * the others leave JSON requests in a folder. QueueOwner tries the lock when constructed; after
 * attach() a timer either applies waiting requests or mirrors the stored queue and its holder,
 * taking over, if asked to, once the lock is free. Requests are written as .json.part and renamed
 * to .json, the only names applyRequests() applies. A request file goes once it is applied or
 * found malformed, while one for another account stays.
 */
#include "state/queue_owner.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace vantrell {

namespace {

// Sets both how soon the owner notices a new request and how often a waiting process tries the
// lock again.
constexpr std::chrono::milliseconds kOwnerTick{1000};

// These names are the file format: toJson() writes them and fromJson() compares against them, so
// after a rename, requests already waiting under the old name would be dropped as malformed.
const char* actionName(QueueRequest::Action action) {
  switch (action) {
    case QueueRequest::Action::pause:
      return "pause";
    case QueueRequest::Action::resume:
      return "resume";
    case QueueRequest::Action::retry:
      return "retry";
    case QueueRequest::Action::remove:
      return "remove";
    case QueueRequest::Action::add:
      break;
  }
  return "add";
}

// Must write every key that draftFromJson() reads, since a missing one makes the whole request
// malformed. Optional values are therefore written as null, not left out.
Json draftJson(const AppState::JobDraft& draft) {
  Json assets = Json::array();
  for (const LocalAsset& asset : draft.assets) assets.push_back(asset.toJson());
  Json missing = Json::array();
  for (const QString& role : draft.missing) missing.push_back(ustr(role));
  Json required = Json::array();
  for (const QString& role : draft.requiredRoles) required.push_back(ustr(role));
  return Json{{"collector_name", ustr(draft.collectorName)},
              {"data_format", draft.dataFormat ? *draft.dataFormat : Json(nullptr)},
              {"assets", std::move(assets)},
              {"folder", ustr(draft.folder)},
              {"label_id", draft.labelId ? Json(*draft.labelId) : Json(nullptr)},
              {"label_title", ustr(draft.labelTitle)},
              {"missing", std::move(missing)},
              {"required_roles", std::move(required)},
              {"serial", ustr(draft.serial)},
              {"session_id", ustr(draft.sessionId)},
              {"validate_after_upload", draft.validateAfterUpload}};
}

QStringList textList(const Json& json) {
  QStringList list;
  for (const Json& element : json) list.append(qstr(element.get<std::string>()));
  return list;
}

// Throws on a missing key or a wrong type; QueueRequest::fromJson() catches that and returns
// nullopt.
AppState::JobDraft draftFromJson(const Json& json) {
  AppState::JobDraft draft;
  draft.collectorName = qstr(json.at("collector_name").get<std::string>());
  if (const Json& format = json.at("data_format"); format.is_object()) draft.dataFormat = format;
  for (const Json& asset : json.at("assets")) draft.assets.append(LocalAsset::fromJson(asset));
  draft.folder = qstr(json.at("folder").get<std::string>());
  if (const Json& label = json.at("label_id"); !label.is_null()) draft.labelId = label.get<qint64>();
  draft.labelTitle = qstr(json.at("label_title").get<std::string>());
  draft.missing = textList(json.at("missing"));
  draft.requiredRoles = textList(json.at("required_roles"));
  draft.serial = qstr(json.at("serial").get<std::string>());
  draft.sessionId = qstr(json.at("session_id").get<std::string>());
  draft.validateAfterUpload = json.at("validate_after_upload").get<bool>();
  return draft;
}

}  // namespace

// On Linux this is the file that QSettings uses for the default SettingsPreferenceStore, so the
// lock and the requests sit next to the settings they belong to.
QueuePaths QueuePaths::standard() {
  const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
  return beside(QDir(config).filePath(u"Vantrell/Uploader.conf"_s));
}

QueuePaths QueuePaths::beside(const QString& settingsFile) {
  const QFileInfo info(settingsFile);
  const QDir dir = info.dir();
  // Only the last suffix is cut: "Uploader.conf" leads to "Uploader.queue.lock" and
  // "Uploader.requests".
  const QString base = info.completeBaseName();
  return QueuePaths{dir.filePath(base + u".queue.lock"_s), dir.filePath(base + u".requests"_s)};
}

// ---- lock -------------------------------------------------------------------

QueueLock::QueueLock(QString path) : _path(std::move(path)) {}

QueueLock::~QueueLock() {
  release();
}

bool QueueLock::tryAcquire(const QString& holderName) {
  // flock() belongs to the open file, not the process, so opening the path again would make this
  // object conflict with its own lock.
  if (_fd >= 0) return true;
  QDir().mkpath(QFileInfo(_path).absolutePath());
  // There is no O_TRUNC, because the file may still carry the current holder's name. O_CLOEXEC
  // keeps programs started from here from inheriting the descriptor, which would hold the lock
  // after this process closed its own.
  const int fd = ::open(QFile::encodeName(_path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // LOCK_NB fails at once when another process holds the lock; without it the timer's call would
  // block the event loop.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  _fd = fd;
  // Who holds it, for the message the others show.
  const QByteArray text = u"%1 (pid %2)\n"_s.arg(holderName).arg(::getpid()).toUtf8();
  // Emptied before writing so that a shorter name leaves no tail of a longer one. A failure here
  // is ignored, since the lock decides ownership and the text only informs.
  if (::ftruncate(fd, 0) == 0) {
    [[maybe_unused]] const ssize_t written = ::pwrite(fd, text.constData(), size_t(text.size()), 0);
  }
  return true;
}

// The file itself stays. If it were deleted, one process could lock the old file it had already
// opened while another locked a new one under the same name, and both would own the queue.
void QueueLock::release() {
  if (_fd < 0) return;
  // Emptied first: a file read after the lock is gone names no holder.
  [[maybe_unused]] const int truncated = ::ftruncate(_fd, 0);
  ::close(_fd);
  _fd = -1;
}

// Reads through a separate handle without taking the lock, so it also works while another process
// owns the queue. A missing or unreadable file gives an empty string.
QString QueueLock::holder() const {
  QFile file(_path);
  if (!file.open(QIODevice::ReadOnly)) return QString();
  return QString::fromUtf8(file.read(512)).trimmed();
}

// ---- requests -----------------------------------------------------------------

Json QueueRequest::toJson() const {
  Json json{{"action", actionName(action)}, {"username", ustr(username)}};
  if (action == Action::add && draft)
    json["draft"] = draftJson(*draft);
  else
    json["job_id"] = ustr(jobId);
  return json;
}

std::optional<QueueRequest> QueueRequest::fromJson(const Json& json) {
  try {
    QueueRequest request;
    const QString action = qstr(json.at("action").get<std::string>());
    bool known = false;
    for (Action each : {Action::add, Action::pause, Action::resume, Action::retry, Action::remove}) {
      if (action == QLatin1StringView(actionName(each))) {
        request.action = each;
        known = true;
      }
    }
    if (!known) return std::nullopt;
    request.username = qstr(json.at("username").get<std::string>());
    if (request.action == Action::add)
      request.draft = draftFromJson(json.at("draft"));
    else
      request.jobId = qstr(json.at("job_id").get<std::string>());
    return request;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void postQueueRequest(const QueuePaths& paths, const QueueRequest& request) {
  postQueueRequests(paths, {request});
}

void postQueueRequests(const QueuePaths& paths, const QList<QueueRequest>& requests) {
  // Tells apart requests made within the same millisecond, and atomic so that calls from several
  // threads never share a number.
  static std::atomic<int> counter{0};
  if (requests.isEmpty()) return;
  if (!QDir().mkpath(paths.requestFolder) || !QFileInfo(paths.requestFolder).isDir())
    throw std::runtime_error("cannot create " + paths.requestFolder.toStdString());
  // Requests carry account and folder names, so the folder, like the files in it, is open to this
  // user only.
  QFile::setPermissions(paths.requestFolder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  const QDir dir(paths.requestFolder);
  // Written under names the owner does not read, then renamed together: the
  // owner sees all of them or, when one cannot be written, none.
  QStringList written;
  const auto discard = [&written] {
    for (const QString& part : written) QFile::remove(part);
  };
  for (const QueueRequest& request : requests) {
    // Named by time and a running number of fixed width so the owner, which
    // reads them in the order of their names, applies them in the order they
    // were made.
    const QString name = u"%1-%2-%3.json"_s.arg(QDateTime::currentMSecsSinceEpoch(), 15, 10, QChar(u'0'))
                             .arg(::getpid())
                             .arg(counter.fetch_add(1), 9, 10, QChar(u'0'));
    QFile file(dir.filePath(name + u".part"_s));
    const QByteArray bytes = jsonText(request.toJson()).toUtf8();
    // NewOnly fails when the name exists, so an earlier request is never overwritten.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
      discard();
      throw std::runtime_error("cannot write " + file.fileName().toStdString() + ": " +
                               file.errorString().toStdString());
    }
    // Recorded before the write, so that discard() also removes a file that was only partly
    // written.
    written.append(file.fileName());
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    // The data is forced to disk before the rename; otherwise a system crash could leave a final
    // name on an incomplete file.
    const bool complete = file.write(bytes) == bytes.size() && file.flush() && ::fsync(file.handle()) == 0;
    file.close();
    if (!complete) {
      discard();
      throw std::runtime_error("cannot write " + file.fileName().toStdString());
    }
  }
  for (const QString& part : written) {
    // Drops the five characters of ".part", which leaves the ".json" name the owner looks for.
    const QString final = part.chopped(5);
    if (::rename(QFile::encodeName(part).constData(), QFile::encodeName(final).constData()) != 0) {
      discard();
      throw std::runtime_error("cannot write " + final.toStdString());
    }
  }
}

// The temporary QueueLock never acquires anything, so its destructor leaves the real holder's lock
// and text alone.
QString queueHolderAt(const QueuePaths& paths) {
  return QueueLock(paths.lockFile).holder();
}

QueueHandOver queueHandOverTo(const QueuePaths& paths) {
  QueueHandOver handOver;
  // Both functions hold their own copy of the paths and stay usable after the QueueOwner that
  // handed them out is gone.
  handOver.post = [paths](const QList<QueueRequest>& requests) { postQueueRequests(paths, requests); };
  handOver.holder = [paths] { return queueHolderAt(paths); };
  return handOver;
}

// ---- owner --------------------------------------------------------------------

QueueOwner::QueueOwner(QueuePaths paths, QString holderName, QObject* parent)
    : QObject(parent), _paths(std::move(paths)), _holderName(std::move(holderName)), _lock(_paths.lockFile) {
  // Tried here already so that owns() and runsQueueCheck() have an answer before attach(). A
  // failure is not reported; _tick() tries again if takeover was asked for.
  _lock.tryAcquire(_holderName);
}

QueueOwner::~QueueOwner() = default;

std::function<bool()> QueueOwner::runsQueueCheck() const {
  // The returned function may outlive this object; the QPointer then turns null and the answer is
  // false.
  QPointer<const QueueOwner> self(this);
  return [self] { return self && self->owns(); };
}

QueueHandOver QueueOwner::handOver() const {
  return queueHandOverTo(_paths);
}

void QueueOwner::attach(AppState& state, bool takeOverWhenFree) {
  // Kept as a plain pointer, so the state must stay alive for as long as the timer can tick.
  _state = &state;
  _takeOver = takeOverWhenFree;
  _showHolder();
  if (!_timer) {
    _timer = new QTimer(this);
    _timer->setInterval(kOwnerTick);
    connect(_timer, &QTimer::timeout, this, &QueueOwner::_tick);
  }
  _timer->start();
  // Requests follow a restored session at once, not a tick later.
  connect(&state, &AppState::sessionChanged, this, [this] {
    if (owns()) applyRequests();
  });
}

void QueueOwner::_showHolder() {
  // nullopt says that this process runs the queue; an empty string says that another one does but
  // left no readable name.
  if (_state) _state->setQueueHolder(owns() ? std::nullopt : std::optional<QString>(holder()));
}

void QueueOwner::_tick() {
  if (!_state) return;
  if (owns()) {
    applyRequests();
    return;
  }
  if (_takeOver && _lock.tryAcquire(_holderName)) {
    // What the previous owner left is where we start from, and what was asked
    // of it and not yet done is done now.
    _state->adoptStoredQueue();
    // By now the stored queue is adopted and the holder cleared, so listeners to ownershipChanged
    // see the new situation. Requests come last because apply() checks for duplicates and looks up
    // jobs in the adopted list.
    _showHolder();
    Q_EMIT ownershipChanged(true);
    applyRequests();
    return;
  }
  _showHolder();
  _state->adoptStoredQueue();
}

void QueueOwner::applyRequests() {
  if (!_state || !owns()) return;
  const QDir dir(_paths.requestFolder);
  // A process that died between writing and renaming leaves its half-posted
  // requests behind; nobody will finish them, so they go once clearly stale.
  const QDateTime stale = QDateTime::currentDateTimeUtc().addSecs(-3600);
  for (const QFileInfo& part : dir.entryInfoList({u"*.json.part"_s}, QDir::Files))
    if (part.lastModified().toUTC() < stale) QFile::remove(part.filePath());
  // The pattern leaves out .json.part files, and sorting by name puts the requests in order of
  // their timestamps.
  const QStringList names = dir.entryList({u"*.json"_s}, QDir::Files, QDir::Name);
  for (const QString& name : names) {
    const QString path = dir.filePath(name);
    QFile file(path);
    // A file that cannot be opened now is left for the next tick.
    if (!file.open(QIODevice::ReadOnly)) continue;
    // Caps the memory one file can take at 16 MiB; longer content is cut there.
    const QByteArray bytes = file.read(16 * 1024 * 1024);
    file.close();
    const std::optional<Json> json = parseJson(QString::fromUtf8(bytes));
    const std::optional<QueueRequest> request = json ? QueueRequest::fromJson(*json) : std::nullopt;
    if (!request) {
      qDebug() << "Dropping a malformed queue request:" << name;
      QFile::remove(path);
      continue;
    }
    // Deleted only after it was applied, so a crash in between repeats the request instead of
    // losing it. When apply() returns false the file stays and is tried again on later ticks.
    if (apply(*_state, *request)) QFile::remove(path);
  }
}

// True means that the request is finished with, not that it changed anything: an add without a
// draft, or for a folder already queued, returns true so that its file is removed. A failed job
// does not count as queued, so its folder can be added again.
bool QueueOwner::apply(AppState& state, const QueueRequest& request) {
  const AppStateFields& fields = state.fields();
  if (!fields.signedIn || request.username != fields.username) return false;
  switch (request.action) {
    case QueueRequest::Action::add: {
      if (!request.draft) return true;
      // The same folder asked for twice (a request sent again) is queued once.
      for (const auto& job : fields.jobs)
        if (job->folder == request.draft->folder && job->sessionId == request.draft->sessionId &&
            job->status != JobStatusUi::failed)
          return true;
      state.addJob(*request.draft);
      return true;
    }
    case QueueRequest::Action::pause:
      // As the queue's own bulk pause: a queued job is paused too.
      state.pauseJobs({request.jobId});
      return true;
    case QueueRequest::Action::resume:
    // The job's present status decides, not which of the two actions was asked for.
    // retryWaitingJobs() takes no id, so it is not aimed at this job alone; a job that is not
    // waiting, or not found, goes to resumeJob().
    case QueueRequest::Action::retry:
      if (const auto job = state.job(request.jobId); job && job->status == JobStatusUi::waiting)
        state.retryWaitingJobs();
      else
        state.resumeJob(request.jobId);
      return true;
    case QueueRequest::Action::remove:
      // As the queue's own removal of a selection: a running job is stopped first.
      state.removeJobs({request.jobId});
      return true;
  }
  return true;
}

}  // namespace vantrell
