/*
 * Gives tests a bundle of references bound to one live AppState, plus thin forwards to some of its
 * underscore-named methods. Reads and writes through the bundle act on the AppState itself, so
 * nothing has to be copied back. The bundle owns nothing, so the AppState has to outlive it.
 */
#pragma once

#include "state/app_state.h"

namespace vantrell {

// Tests reach AppState's own members through this: set up a state the public
// methods would need a service for, and look at what only the state keeps.
struct AppStateAccess {
  // Binds each reference once; it cannot be pointed at another AppState later. Assigning through
  // one changes the target, so setting fetchVersionPolicy, as the harness does, replaces the
  // function held inside AppState.
  explicit AppStateAccess(AppState& s)
      : state(s),
        isAcceptedServer(s.isAcceptedServer),
        fetchVersionPolicy(s.fetchVersionPolicy),
        versionStatus(s.versionStatus),
        minimumVersion(s.minimumVersion),
        versionCheckedAt(s.versionCheckedAt),
        versionCheckedServer(s.versionCheckedServer),
        themeMode(s.themeMode),
        zh(s.zh),
        signedIn(s.signedIn),
        server(s.server),
        customServer(s.customServer),
        notice(s.notice),
        operatorName(s.operatorName),
        username(s.username),
        phone(s.phone),
        role(s.role),
        organizationName(s.organizationName),
        token(s.token),
        api(s.api),
        jobs(s.jobs),
        _versionCheck(s._versionCheck),
        _versionTimer(s._versionTimer),
        _queueServer(s._queueServer),
        _queueAccount(s._queueAccount),
        _sessionEpoch(s._sessionEpoch),
        _prefsWrite(s._prefsWrite),
        _savedQueues(s._savedQueues),
        _running(s._running) {}

  QCoro::Task<> _persistPrefs() { return state._persistPrefs(); }
  void _activateQueue(const QString& baseUrl, const QString& accountKey,
                      const QStringList& legacyNames = {}) {
    state._activateQueue(baseUrl, accountKey, legacyNames);
  }
  void _activateUserQueue(const Json& user, const QString& fallbackName) {
    state._activateUserQueue(user, fallbackName);
  }
  std::shared_ptr<UploadJob> _find(const QString& jobId) const { return state._find(jobId); }
  void _closeApi() { state._closeApi(); }

  AppState& state;
  // The types must match AppState's own declarations, since a non-const reference does not bind
  // through a conversion. Changing a member's type there means changing it here too.
  std::function<bool(const QString&)>& isAcceptedServer;
  std::function<QCoro::Task<UploaderVersionPolicy>(const QString&)>& fetchVersionPolicy;
  VersionStatus& versionStatus;
  std::optional<QString>& minimumVersion;
  std::optional<QDateTime>& versionCheckedAt;
  std::optional<QString>& versionCheckedServer;
  ThemeMode& themeMode;
  bool& zh;
  bool& signedIn;
  QString& server;
  QString& customServer;
  std::optional<UiText>& notice;
  QString& operatorName;
  QString& username;
  QString& phone;
  QString& role;
  QString& organizationName;
  QString& token;
  std::shared_ptr<VantrellApi>& api;
  JobList& jobs;
  std::optional<SharedResult<bool>>& _versionCheck;
  // A reference to the pointer, not a copy of it, so a timer that is replaced or set to null later
  // shows up here.
  QTimer*& _versionTimer;
  QString& _queueServer;
  QString& _queueAccount;
  int& _sessionEpoch;
  SharedResult<>& _prefsWrite;
  SavedQueues& _savedQueues;
  QSet<QString>& _running;
};

inline AppStateAccess access(AppState& state) {
  return AppStateAccess(state);
}

}  // namespace vantrell
