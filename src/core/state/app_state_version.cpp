/*
 * Decides whether this client's version may work with the chosen service, and switches services.
 * checkVersion joins a check in flight, answers from a recent result or starts _checkVersionAt,
 * which fetches the policy, sets versionStatus and pauses or restarts jobs to match. _versionEpoch
 * marks the address a check belongs to: changeServer raises it, so a late answer from the old
 * service is ignored.
 */
#include "state/app_state.h"
#include "support/log_categories.h"

#include "service/servers.h"
#include "util/errors.h"

#include <QDebug>
#include <QTimer>

#include <algorithm>

namespace vantrell {

void AppState::startVersionMonitor() {
  // A second call keeps the existing timer, so checks are not doubled. The timer is a child of
  // this object and is deleted with it.
  if (_versionTimer) return;
  _versionTimer = new QTimer(this);
  _versionTimer->setInterval(std::chrono::seconds(300));
  connect(_versionTimer, &QTimer::timeout, this, [this] { (void)checkVersion(true); });
  _versionTimer->start();
}

QCoro::Task<bool> AppState::checkVersion(bool force) {
  // One check in flight per generation, shared by every caller.
  if (_versionCheck && _versionCheckEpoch == _versionEpoch) {
    // Copied because _forgetVersionCheck may reset the member while this caller waits. Forced
    // callers join the pending check too.
    const SharedResult<bool> pending = *_versionCheck;
    co_return co_await pending;
  }
  // A recent success for this address answers a non-forced check.
  if (!force && versionCheckedServer == server && versionCheckedAt &&
      versionCheckedAt->msecsTo(_deps.now()) < 60'000) {
    // The cached answer can also be false: a policy that demanded an upgrade 30 seconds ago is not
    // fetched again, while at 60,000 ms it is. A failed fetch clears the time, so it is not
    // cached.
    co_return versionStatus == VersionStatus::allowed;
  }
  // An allowed status stays while it is re-checked, so users are not interrupted.
  if (versionStatus == VersionStatus::unchecked || versionStatus == VersionStatus::upgradeRequired ||
      versionStatus == VersionStatus::unavailable) {
    versionStatus = VersionStatus::checking;
    notifyListeners();
  }
  // A new check, shared until it ends and then forgotten.
  const int generation = _versionEpoch;
  const auto pending = SharedResult<bool>::start(_checkVersionAt(server, generation));
  // A check that finished at once is not stored, as later callers would have nothing to wait for.
  if (!pending.isDone()) {
    _versionCheck = pending;
    _versionCheckEpoch = generation;
    (void)_forgetVersionCheck(pending, generation);
  }
  co_return co_await pending;
}

QCoro::Task<> AppState::_forgetVersionCheck(SharedResult<bool> check, int generation) {
  const std::weak_ptr<int> alive = _schedulerAlive;
  try {
    // Only the end of the check matters here; an exception reaches the callers that await the same
    // result.
    co_await check;
  } catch (...) {
  }
  if (alive.expired()) co_return;
  // A newer check may hold the slot by now, and clearing it would let a duplicate start beside it.
  if (_versionEpoch == generation && _versionCheck && *_versionCheck == check) {
    _versionCheck.reset();
    _versionCheckEpoch.reset();
  }
}

QCoro::Task<bool> AppState::_checkVersionAt(QString baseUrl, int generation) {
  const std::weak_ptr<int> alive = _schedulerAlive;
  // Read before the fetch. checkVersion leaves an allowed status alone during a re-check, so false
  // here means that jobs may have been held back.
  const bool wasAllowed = versionStatus == VersionStatus::allowed;
  std::optional<UploaderVersionPolicy> policy;
  try {
    auto fetch = fetchVersionPolicy(baseUrl);
    policy = co_await std::move(fetch);
  } catch (const std::exception& error) {
    qCWarning(lcSession) << "Version check failed:" << error.what();
  }
  if (alive.expired()) co_return false;
  // An outdated answer returns false and changes no state, leaving the status to the check for the
  // current address.
  if (server != baseUrl || _versionEpoch != generation) co_return false;
  if (policy) {
    minimumVersion = policy->minimumVersion;
    bool allowed = false;
    try {
      allowed = policy->allows();
    } catch (const FormatError&) {
      // A policy that cannot be evaluated counts as not allowed and leads to upgradeRequired.
      allowed = false;
    }
    versionStatus = allowed ? VersionStatus::allowed : VersionStatus::upgradeRequired;
    versionCheckedServer = baseUrl;
    versionCheckedAt = _deps.now();
  } else {
    versionStatus = VersionStatus::unavailable;
    versionCheckedAt.reset();
  }
  if (versionStatus == VersionStatus::upgradeRequired || versionStatus == VersionStatus::unavailable) {
    // Running uploads stop at their next check point.
    for (auto& job : jobs)
      if (job->status == JobStatusUi::uploading) job->pauseRequested = true;
  }
  notifyListeners();
  const bool allowed = versionStatus == VersionStatus::allowed;
  // The service answers again: jobs held back by the failed check start, and
  // jobs waiting for the service try at once. Posted, so that whoever awaits
  // this check sees its result first.
  const bool waiting = std::any_of(jobs.cbegin(), jobs.cend(),
                                   [](const auto& job) { return job->status == JobStatusUi::waiting; });
  if (allowed && (!wasAllowed || waiting)) {
    // With this as context, the call is dropped if the object is destroyed first. After an outage
    // both steps run; if the status was allowed throughout, only waiting jobs are retried.
    QTimer::singleShot(0, this, [this, wasAllowed] {
      if (!wasAllowed) kickQueue();
      retryWaitingJobs();
    });
  }
  co_return allowed;
}

QCoro::Task<> AppState::retryVersion() {
  const bool allowed = co_await checkVersion(true);
  if (!allowed) co_return;
  // A token without a session means that an earlier restore did not finish. retrySession kicks the
  // queue itself once signed in.
  if (!signedIn && !token.isEmpty()) {
    co_await retrySession();
  } else {
    kickQueue();
  }
}

QString AppState::uploaderDownloadUrl() const {
  return server + QStringLiteral("/collect/software?app=uploader");
}

QCoro::Task<std::optional<UiText>> AppState::changeServer(QString typed) {
  QString normalized;
  try {
    normalized = normalizeServer(typed, servers());
  } catch (const FormatError&) {
    co_return uiText("vantrell::AppStateVersion", "Enter a valid http:// or https:// service address");
  }
  if (!isAcceptedServer(normalized))
    co_return uiText("vantrell::AppStateVersion", "This client only connects to Quellmark");
  // Compared after normalizing, so retyping the current address in another form does not sign the
  // user out.
  if (normalized == server) co_return std::nullopt;
  if (hasActiveTransfers())
    co_return uiText("vantrell::AppStateVersion",
                     "Pause uploads and wait for transfers to stop before switching services");

  // Both epochs rise before the first await: one discards pending sign-ins, the other pending
  // version checks for the old address.
  ++_sessionEpoch;
  ++_versionEpoch;
  versionCheckedAt.reset();
  versionCheckedServer.reset();
  minimumVersion.reset();
  versionStatus = VersionStatus::unchecked;
  _activateQueue(normalized, QString());
  server = normalized;
  // The two built-in addresses are not recorded, so returning to one keeps the last custom
  // address.
  if (normalized != servers().productionServer && normalized != servers().defaultServer)
    customServer = normalized;
  _signOutLocally();
  notifyListeners();
  co_await _persistPrefs();
  co_return std::nullopt;
}

}  // namespace vantrell
