#pragma once

#include <QFrame>

class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QTimeEdit;

namespace vantrell {
class AppState;
}

namespace vantrell::gui {

// The settings card "Limit upload speed": off by default; a cap in MB/s, and
// optionally only during a daily time window. Every change is stored and
// applies to running uploads at once.
class UploadLimitRow : public QFrame {
  Q_OBJECT

 public:
  explicit UploadLimitRow(AppState& state, QWidget* parent = nullptr);

  // Shows the stored limit (and the texts in the current language).
  void render();

 private:
  void _commit();

  AppState& _state;
  bool _rendering = false;
  QLabel* _title = nullptr;
  QCheckBox* _enabled = nullptr;
  QDoubleSpinBox* _rate = nullptr;
  QCheckBox* _window = nullptr;
  QTimeEdit* _from = nullptr;
  QLabel* _toLabel = nullptr;
  QTimeEdit* _to = nullptr;
  QLabel* _hint = nullptr;
};

}  // namespace vantrell::gui
