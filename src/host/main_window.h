#pragma once

#include "app/main_view.h"
#include "app/startup_view.h"

#include <QMainWindow>
#include <QPointer>

#include <memory>

class QStackedWidget;
class QSettings;

namespace vantrell {
class AppState;
class AppFlows;
}  // namespace vantrell

namespace vantrell::gui {
class AppScope;
}  // namespace vantrell::gui

namespace vantrell::host {

// The one application window: the startup view until the saved state is
// restored, then the main view. Remembers its frame between runs; closing it
// ends the program once the exit guards have run and pending writes are done.
class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  static constexpr QSize kMinimumSize{960, 640};
  static constexpr QSize kFallbackSize{1280, 720};

  // `flows` outlive the window (main makes them beside the state); without
  // them the window's scope makes its own.
  MainWindow(AppState& state, std::shared_ptr<QSettings> settings, AppFlows* flows = nullptr,
             QWidget* parent = nullptr);
  ~MainWindow() override;

  gui::AppScope& scope() const { return *_scope; }
  gui::StartupView* startupView() const { return _startup; }
  gui::MainView* mainView() const { return _main; }
  // Starts the restore; the main view replaces the startup view when it succeeds.
  void start();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void _showMain();
  void _restoreFrame();

  AppState& _state;
  std::shared_ptr<QSettings> _settings;
  gui::AppScope* _scope = nullptr;
  QStackedWidget* _stack = nullptr;
  QPointer<gui::StartupView> _startup;
  QPointer<gui::MainView> _main;
  bool _quitting = false;
  bool _readyToClose = false;
};

}  // namespace vantrell::host
