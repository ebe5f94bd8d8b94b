#pragma once

#include <QAbstractButton>
#include <QPointer>

class QLabel;
class QFrame;

namespace vantrell::gui {

// One camera of the player page: a black box with the channel's video (or
// "Unavailable"), the camera label top left and the enlarge / restore icon
// bottom right. The whole tile is one button.
class PreviewVideoTile : public QAbstractButton {
  Q_OBJECT

 public:
  PreviewVideoTile(int cameraNumber, QWidget* parent = nullptr);

  int cameraNumber() const { return _cameraNumber; }
  // The channel's video view, or none (the tile then reads "Unavailable"). The
  // tile does not own a view it is given; it only shows it.
  void setVideo(QWidget* view);
  QWidget* video() const { return _video; }
  void setState(bool expanded);
  bool expanded() const { return _expanded; }

  QSize sizeHint() const override { return QSize(160, 120); }
  QSize minimumSizeHint() const override { return QSize(16, 12); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void _arrange();

  int _cameraNumber;
  bool _expanded = false;
  QPointer<QWidget> _video;
  QLabel* _camLabel = nullptr;
  QLabel* _icon = nullptr;
  QLabel* _unavailable = nullptr;
  QFrame* _focusRing = nullptr;
};

}  // namespace vantrell::gui
