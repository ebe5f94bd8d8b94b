#pragma once

#include "flows/decryption_access.h"
#include "state/app_state.h"

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <functional>
#include <vector>

class QWidget;

namespace vantrell {
class DeviceList;
}

namespace vantrell::gui {

// What every screen below the main view reaches: the one AppState, a render
// signal that coalesces the state's changes, short messages at the bottom of
// the window, and the few platform services a page calls (replaceable in tests).
class AppScope : public QObject {
  Q_OBJECT

 public:
  // At most this often the window re-renders, and never later than this after a change.
  static constexpr std::chrono::milliseconds kRenderInterval{100};

  explicit AppScope(AppState& state, QObject* parent = nullptr);

  AppState& state() const { return _state; }
  const AppStateFields& fields() const { return _state.fields(); }
  bool zh() const { return _state.fields().zh; }

  // The flows the pages draw; they live as long as this scope, beyond any window.
  DecryptionAccess& decryptionAccess() const { return *_decryptionAccess; }

  // A short message at the bottom of the window.
  void showMessage(const QString& text);

  // Opens a web address in the browser; false when no browser could be started.
  std::function<bool(const QUrl&)> openUrl;
  // Asks for a folder, starting at a core path; gives the chosen folder's core
  // path (util/native_path.h), empty when cancelled.
  std::function<QString(QWidget* parent, const QString& title, const QString& start)> pickFolder;

  // Work that must end before the program quits (an open preview tears down
  // its players and worker). Returns an id for removeQuitGuard.
  int addQuitGuard(std::function<QCoro::Task<>()> guard);
  void removeQuitGuard(int id);
  // Runs every guard, then writes what the state still has pending.
  QCoro::Task<> prepareQuit();

  // The account's devices. main makes them beside the state, so that they
  // outlive the window; a scope that was given none makes its own.
  DeviceList& devices();
  void useDevices(DeviceList* devices) { _devices = devices; }

  // Renders now instead of at the next tick (tests, first show).
  void renderNow();

 Q_SIGNALS:
  // Re-read what you show from the state.
  void render();
  void messageRequested(const QString& text);

 private:
  void _stateChanged();

  AppState& _state;
  DecryptionAccess* _decryptionAccess = nullptr;
  QTimer _tick;
  std::chrono::steady_clock::time_point _lastRender{};
  std::vector<std::pair<int, std::function<QCoro::Task<>()>>> _quitGuards;
  int _nextGuard = 1;
  DeviceList* _devices = nullptr;
};

}  // namespace vantrell::gui
