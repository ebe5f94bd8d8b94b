#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

namespace vantrell {
class AppState;
}

namespace vantrell::gui {

class BrandTitle;

// Shown while the saved state is restored: the brand, a progress indicator and
// a line of text; after a failure a retry button runs the restore again.
class StartupView : public QWidget {
  Q_OBJECT

 public:
  explicit StartupView(AppState& state, QWidget* parent = nullptr);

  bool isReady() const { return _ready; }
  bool hasFailed() const { return _failed; }
  // Starts the restore (also what the retry button does).
  void _restore();

 Q_SIGNALS:
  void ready();

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void _render();

  AppState& _state;
  bool _ready = false;
  bool _failed = false;
  bool _running = false;
  BrandTitle* _brand = nullptr;
  QProgressBar* _progress = nullptr;
  QLabel* _text = nullptr;
  QPushButton* _retry = nullptr;
};

}  // namespace vantrell::gui
