#pragma once

#include <QList>
#include <QRegularExpression>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

namespace vantrell::screens {

// One language, theme and window size a scene is shown in.
struct SceneVariant {
  bool zh = true;
  bool dark = true;
  QSize size{960, 640};
  // "zh-dark-960x640"
  QString suffix() const;
};

// Every combination of the given languages ("zh", "en"), themes ("dark",
// "light") and sizes ("960x640"); throws std::invalid_argument on an unknown item.
QList<SceneVariant> sceneVariants(const QStringList& languages, const QStringList& themes,
                                  const QStringList& sizes);

struct SceneOptions {
  // Where vantrell-devservice and vantrell-sessiongen are.
  QString binDir;
  // Only scenes whose name matches (all when empty).
  QRegularExpression only;
  QList<SceneVariant> variants;
};

struct SceneVisit {
  QString name;  // the scene's name, e.g. "job-detail-failed"
  SceneVariant variant;
  // The shown window; dialogs and sheets over it are top-level widgets of their
  // own whose parent window is this one (see sceneWindows).
  QWidget* root = nullptr;
};

struct SceneSummary {
  int visited = 0;
  // Scenes that could not be set up, with the reason.
  QStringList skipped;
};

// The names of the scenes in the order they are visited.
QStringList sceneNames();

// Starts a reference service on 127.0.0.1, writes the sample sessions, then
// builds every scene in every variant, lets it settle and hands the shown window
// to `visit` before tearing it down. Needs a QApplication and a display for the
// player scenes. Throws std::runtime_error when the service or the sample data
// cannot be set up.
SceneSummary forEachScene(const SceneOptions& options, const std::function<void(const SceneVisit&)>& visit);

// The window and every visible dialog or sheet shown over it.
QList<QWidget*> sceneWindows(QWidget* root);

}  // namespace vantrell::screens
