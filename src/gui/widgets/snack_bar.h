#pragma once

#include <QLabel>
#include <QTimer>

namespace vantrell::gui {

// A short message floating at the bottom centre of its parent, gone after a
// few seconds; a new message replaces the one shown.
class SnackBar : public QLabel {
  Q_OBJECT

 public:
  explicit SnackBar(QWidget* parent);
  void showMessage(const QString& text);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void _place();
  QTimer _hide;
};

}  // namespace vantrell::gui
