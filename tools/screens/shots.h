#pragma once

#include "app/app_scope.h"
#include "preview/video_preview_session.h"
#include "state/app_state.h"

#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

class QWidget;

namespace vantrell::screens {

// How the version check answers while a shot is taken.
struct VersionStub {
  QString minimumVersion = QStringLiteral("1.0.0");
  bool fails = false;
  bool hold = false;  // the check does not finish until this is cleared
};

// Everything a shot may set up or drive.
struct ScreensContext {
  AppState& state;
  // Made afresh for every shot, as a newly started program has it.
  gui::AppScope* scope = nullptr;
  VersionStub& version;
  // Session folders written by vantrell-sessiongen: complete stereo of a bound
  // device, stereo without its right camera and IMU, stereo of an unknown device.
  QString stereoFolder;
  QString incompleteFolder;
  QString unknownDeviceFolder;
  // Quad sessions with real video for the player page: complete (two parts), and
  // one whose camera 2 video is empty.
  QString quadFolder;
  QString brokenQuadFolder;
  // A stereo session with real video (two parts) for the player page.
  QString stereoVideoFolder;
  // An encrypted quad session of the bound device whose key the service holds
  // (empty when the key could not be read).
  QString encryptedFolder;
  // The preview the player page of the current shot plays; replaced by the next.
  std::shared_ptr<VideoPreviewSession> preview;
};

struct Shot {
  enum class Root { mainView, startup, startupFailed };

  QString name;  // the file name starts with it
  Root root = Root::mainView;
  // Sets up the state before the window is built (after the common reset:
  // signed in, version allowed, no jobs, no notice).
  std::function<void(ScreensContext&)> prepare;
  // Drives the shown window; returns why the shot cannot be taken (a widget
  // that does not exist yet), or an empty string.
  std::function<QString(ScreensContext&, QWidget* root)> drive;
  // How long the window runs before it is grabbed (service answers, debounces).
  std::chrono::milliseconds settle{300};
};

// Every page and state of the window, in the order they are rendered.
QList<Shot> allShots();

// Back to the common starting point of every shot.
void resetState(ScreensContext& context);

// Runs the event loop for a while.
void settle(std::chrono::milliseconds time);

}  // namespace vantrell::screens
