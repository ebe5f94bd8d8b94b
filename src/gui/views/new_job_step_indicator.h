#pragma once

#include <QFrame>
#include <QStringList>
#include <QWidget>

namespace vantrell::gui {

// Three numbered dots with their names, joined by lines; a dot and the line
// before it are highlighted once its step is reached.
class NewJobStepIndicator : public QWidget {
  Q_OBJECT

 public:
  explicit NewJobStepIndicator(QWidget* parent = nullptr);

  void setStep(int step);
  int step() const { return _step; }
  void setLabels(const QStringList& labels);
  const QStringList& labels() const { return _labels; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void _updateAccessibleName();

  int _step = 0;
  QStringList _labels;
};

// The drop zone of the source step: a dashed area that also opens the folder
// picker on a click, Enter or Space.
class NewJobDropZone : public QFrame {
  Q_OBJECT

 public:
  explicit NewJobDropZone(QWidget* parent = nullptr);
  void setHighlighted(bool highlighted);

 Q_SIGNALS:
  void clicked();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace vantrell::gui
