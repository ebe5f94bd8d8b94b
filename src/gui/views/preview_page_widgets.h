#pragma once

#include <QList>
#include <QWidget>

#include <optional>

class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QSlider;
class QTimer;

namespace vantrell::gui {

class PreviewVideoTile;

// A small rotating arc that shows work in progress (runs only while visible).
class Spinner : public QWidget {
  Q_OBJECT

 public:
  explicit Spinner(QWidget* parent = nullptr);
  QSize sizeHint() const override { return QSize(28, 28); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QTimer* _timer;
  int _angle = 0;
};

// The video area of the player page: a tile for each channel of the session
// (keys descending from the left), in the grid of rows and columns that gives
// them the largest picture, or only the enlarged one; centred, with the
// opening / buffering card and a thin progress line over them.
class PreviewVideoCanvas : public QWidget {
  Q_OBJECT

 public:
  explicit PreviewVideoCanvas(QWidget* parent = nullptr);

  PreviewVideoTile* tile(int key) const { return _tiles[key]; }
  // `keys`: the channels that get a tile (all four when empty); `tileAspect`:
  // width / height of one tile.
  void setArrangement(const QList<int>& keys, std::optional<int> focused, double tileAspect);
  void setOverlay(bool shown, const QString& text);
  QLabel* overlayText() const { return _overlayText; }
  // The channels with a tile, in order from the left (row by row).
  const QList<int>& shownKeys() const { return _keys; }
  // Columns and rows of the grid of tiles at the current size (1 x 1 when enlarged).
  QSize grid() const;
  // Width / height of everything shown at the current size.
  double aspect() const;
  // The rectangle the tiles fill.
  QRect canvasRect() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void _arrange();

  PreviewVideoTile* _tiles[4] = {nullptr, nullptr, nullptr, nullptr};
  QWidget* _overlayCard = nullptr;
  QLabel* _overlayText = nullptr;
  Spinner* _spinner = nullptr;
  QProgressBar* _progress = nullptr;
  QList<int> _keys = {3, 2, 1, 0};
  std::optional<int> _focused;
  double _tileAspect = 4.0 / 3.0;
};

// Position slider and transport controls under the videos, at most 900 wide:
// one row from 680 wide up, else the transport row centred with the continuous
// switch and the segment menu on a second row.
class PreviewControls : public QWidget {
  Q_OBJECT

 public:
  explicit PreviewControls(QWidget* parent = nullptr);

  bool oneRow() const { return _oneRow; }

  QSlider* slider = nullptr;
  QPushButton* previous = nullptr;
  QPushButton* playPause = nullptr;
  QPushButton* next = nullptr;
  QLabel* clockLabel = nullptr;
  QComboBox* rateMenu = nullptr;
  QCheckBox* continuousBox = nullptr;
  QComboBox* segmentMenu = nullptr;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void _arrange(bool oneRow);

  QWidget* _transport = nullptr;
  QGridLayout* _rows = nullptr;
  bool _oneRow = true;
  bool _arranged = false;
};

}  // namespace vantrell::gui
