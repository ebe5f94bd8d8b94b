#pragma once

#include <QWidget>

#include <optional>

namespace vantrell::gui {

class AppScope;

// The new job panel: source, device and label steps that end in a queued job.
class NewJobPanel : public QWidget {
  Q_OBJECT

 public:
  NewJobPanel(AppScope& scope, std::optional<QString> initialFolder, QWidget* parent = nullptr);
  // True while its tab is shown: only then does it take dropped folders.
  void setActive(bool active);
  bool isActive() const { return _active; }

 Q_SIGNALS:
  // A job was queued.
  void created();

 private:
  AppScope& _scope;
  std::optional<QString> _initialFolder;
  bool _active = false;
};

}  // namespace vantrell::gui
