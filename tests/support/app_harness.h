#pragma once

#include "state/app_state.h"
#include "support/app_state_access.h"
#include "support/memory_stores.h"

#include <qcoro/qcorotimer.h>
#include <QDateTime>

#include <functional>
#include <memory>

namespace vantrell::test {

inline const QString kTestDefaultServer = QStringLiteral("http://127.0.0.1:8006/vantrell");

// Builds AppState instances over memory stores, a settable clock and a version
// policy that answers without a network (unless a real service is used).
struct AppHarness {
  std::shared_ptr<MemoryPreferenceStore::Shared> prefs = std::make_shared<MemoryPreferenceStore::Shared>();
  std::shared_ptr<MemoryCredentialStore> credentials = std::make_shared<MemoryCredentialStore>();
  QDateTime clock = QDateTime(QDate(2026, 12, 17), QTime(12, 0), Qt::UTC);
  QString minimumVersion = QStringLiteral("1.0.0");
  bool versionFails = false;
  int versionFetches = 0;
  std::chrono::milliseconds versionDelay{5};
  // Stands for the system reporting the network back (the last state made).
  std::function<void()> networkBack = [] {};
  // Changes the next states' surroundings further (the queue lock, a hand-over).
  std::function<void(AppStateDeps&)> adjustDeps;

  std::unique_ptr<AppState> make(const QString& defaultServer = kTestDefaultServer, bool stubVersion = true) {
    AppStateDeps deps;
    deps.api = ApiEnvironment::make(ServerConfig::withDefault(defaultServer));
    deps.openPreferences = MemoryPreferenceStore::factory(prefs);
    deps.credentials = credentials;
    deps.now = [this] { return clock; };
    deps.watchNetwork = [this](QObject*, std::function<void()> onReachable) {
      networkBack = std::move(onReachable);
    };
    if (adjustDeps) adjustDeps(deps);
    auto state = std::make_unique<AppState>(std::move(deps));
    if (stubVersion) {
      access(*state).fetchVersionPolicy = [this](const QString&) -> QCoro::Task<UploaderVersionPolicy> {
        return fetch();
      };
    }
    return state;
  }

  QCoro::Task<UploaderVersionPolicy> fetch() {
    ++versionFetches;
    co_await QCoro::sleepFor(versionDelay);
    if (versionFails) throw std::runtime_error("service unreachable");
    co_return UploaderVersionPolicy{minimumVersion};
  }

  QVariant stored(const QString& key) const { return prefs->values.value(key); }
};

}  // namespace vantrell::test
