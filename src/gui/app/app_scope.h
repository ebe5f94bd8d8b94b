#pragma once

#include "flows/app_flows.h"
#include "state/app_state.h"

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

class QWidget;

namespace vantrell {
class DecryptionAccess;
class DeviceList;
class NewJobFlow;
class SignInFlow;
}  // namespace vantrell

namespace vantrell::gui {

// What every screen below the main view reaches: the one AppState, a render
// signal that coalesces the state's changes, short messages at the bottom of
// the window, and the few platform services a page calls (replaceable in tests).
class AppScope : public QObject {
  Q_OBJECT

 public:
  // At most this often the window re-renders, and never later than this after a change.
  static constexpr std::chrono::milliseconds kRenderInterval{100};

  // `flows` are the ones main made beside the state; a scope given none (a
  // test, a tool) makes its own when first asked.
  explicit AppScope(AppState& state, AppFlows* flows = nullptr, QObject* parent = nullptr);
  ~AppScope() override;

  AppState& state() const { return _state; }
  const AppStateFields& fields() const { return _state.fields(); }
  bool zh() const { return _state.fields().zh; }

  // The flows the pages draw.
  AppFlows& flows();
  SignInFlow& signInFlow() { return flows().signIn(); }
  NewJobFlow& newJobFlow() { return flows().newJob(); }
  DeviceList& devices() { return flows().devices(); }
  DecryptionAccess& decryptionAccess() { return flows().decryptionAccess(); }

  // A short message at the bottom of the window.
  void showMessage(const QString& text);

  // Opens a web address in the browser; false when no browser could be started.
  std::function<bool(const QUrl&)> openUrl;
  // Asks for a folder, starting at a core path; gives the chosen folder's core
  // path (util/native_path.h), empty when cancelled.
  std::function<QString(QWidget* parent, const QString& title, const QString& start)> pickFolder;
  // Asks for several folders at once (views/several_folders_dialog.h),
  // starting at a core path; gives their core paths in the order chosen, none
  // when cancelled.
  std::function<QStringList(QWidget* parent, const QString& title, const QString& start)> pickFolders;

  // Work that must end before the program quits (an open preview tears down
  // its players and worker). Returns an id for removeQuitGuard.
  int addQuitGuard(std::function<QCoro::Task<>()> guard);
  void removeQuitGuard(int id);
  // Runs every guard, then writes what the state still has pending.
  QCoro::Task<> prepareQuit();

  // Renders now instead of at the next tick (tests, first show).
  void renderNow();

 Q_SIGNALS:
  // Re-read what you show from the state.
  void render();
  void messageRequested(const QString& text);

 private:
  void _stateChanged();

  AppState& _state;
  AppFlows* _flows = nullptr;
  std::unique_ptr<AppFlows> _ownFlows;
  QTimer _tick;
  std::chrono::steady_clock::time_point _lastRender{};
  std::vector<std::pair<int, std::function<QCoro::Task<>()>>> _quitGuards;
  int _nextGuard = 1;
};

}  // namespace vantrell::gui
