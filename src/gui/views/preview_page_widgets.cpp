/*
 * Draws the picture area and the transport controls of a video player page. The canvas keeps the
 * shown channels, an optional enlarged one and the tile aspect; a change of these, of its size or
 * of the overlay leads to one layout pass that picks a grid, centres a box for it and places
 * tiles, overlay card and progress line. The controls build their widgets, leave them public for
 * the owner to use, and move them between one row and two as the width changes.
 */
#include "views/preview_page_widgets.h"

#include "theme/theme.h"
#include "views/preview_video_tile.h"
#include "widgets/controls.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace vantrell::gui {

namespace {

constexpr int kTileGap = 4;

}  // namespace

Spinner::Spinner(QWidget* parent) : QWidget(parent), _timer(new QTimer(this)) {
  // Twelve degrees every 40 ms make a full turn in 30 ticks, or 1.2 seconds.
  _timer->setInterval(40);
  connect(_timer, &QTimer::timeout, this, [this] {
    _angle = (_angle + 12) % 360;
    update();
  });
  setFixedSize(sizeHint());
}

void Spinner::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPen pen(Theme::color(Token::accent, true), 3);
  pen.setCapStyle(Qt::RoundCap);
  painter.setPen(pen);
  const QRectF box = QRectF(rect()).adjusted(3, 3, -3, -3);
  // Qt counts arc angles in sixteenths of a degree, counter-clockwise, so the negated start makes
  // the arc turn clockwise. It spans 270 degrees and leaves a quarter open.
  painter.drawArc(box, -_angle * 16, 270 * 16);
}

void Spinner::showEvent(QShowEvent*) {
  _timer->start();
}

void Spinner::hideEvent(QHideEvent*) {
  _timer->stop();
}

PreviewVideoCanvas::PreviewVideoCanvas(QWidget* parent) : QWidget(parent) {
  setObjectName(u"previewCanvas"_s);
  for (int key = 0; key < 4; ++key) _tiles[key] = new PreviewVideoTile(3 - key, this);
  // Keyboard order follows the row, left to right.
  for (int key = 3; key > 0; --key) QWidget::setTabOrder(_tiles[key], _tiles[key - 1]);

  _overlayCard = new QWidget(this);
  _overlayCard->setObjectName(u"previewOverlay"_s);
  _overlayCard->setAttribute(Qt::WA_StyledBackground);
  // The design's overlay: black at 60 %, on the videos in both themes.
  _overlayCard->setStyleSheet(u"#previewOverlay { background: rgba(0,0,0,153); border-radius: 10px; }"_s);
  // Clicks on the card reach the videos beneath it.
  _overlayCard->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* card = new QVBoxLayout(_overlayCard);
  card->setContentsMargins(space::l, space::l, space::l, space::l);
  card->setSpacing(space::s);
  _spinner = new Spinner(_overlayCard);
  card->addWidget(_spinner, 0, Qt::AlignHCenter);
  _overlayText = new QLabel(_overlayCard);
  _overlayText->setObjectName(u"previewOverlayText"_s);
  _overlayText->setAlignment(Qt::AlignCenter);
  _overlayText->setFont(Theme::font(type::body));
  _overlayText->setStyleSheet(u"QLabel { color: #FFFFFF; background: transparent; }"_s);
  card->addWidget(_overlayText);
  _overlayCard->hide();

  _progress = new QProgressBar(this);
  _progress->setObjectName(u"previewProgress"_s);
  // An empty range makes the bar show a busy animation instead of a share.
  _progress->setRange(0, 0);
  _progress->setTextVisible(false);
  _progress->setFixedHeight(2);
  _progress->hide();
}

void PreviewVideoCanvas::setArrangement(const QList<int>& keys, std::optional<int> focused,
                                        double tileAspect) {
  // Rebuilt from 3 down to 0, so the caller's order, duplicates and unknown keys do not matter: 0,
  // 2, 2 becomes 2, 0.
  QList<int> shown;
  for (int key = 3; key >= 0; --key)
    if (keys.isEmpty() || keys.contains(key)) shown.append(key);
  if (shown == _keys && focused == _focused && qFuzzyCompare(tileAspect, _tileAspect)) return;
  _keys = shown;
  _focused = focused;
  // The layout divides by the aspect, so zero or a negative value falls back to 4:3.
  _tileAspect = tileAspect > 0 ? tileAspect : 4.0 / 3.0;
  _arrange();
}

void PreviewVideoCanvas::setOverlay(bool shown, const QString& text) {
  if (_overlayText->text() != text) {
    _overlayText->setText(text);
    _overlayText->setAccessibleName(text);
    _overlayText->setAccessibleDescription(text);
    // Announced as it changes, like a live region.
    if (_overlayCard->isVisible()) {
      QAccessibleEvent changed(_overlayText, QAccessible::NameChanged);
      QAccessible::updateAccessibility(&changed);
    }
  }
  // isVisibleTo() leaves out whether the canvas itself is on screen, so the comparison also holds
  // while the page is hidden.
  if (_overlayCard->isVisibleTo(this) != shown) {
    _overlayCard->setVisible(shown);
    _progress->setVisible(shown);
  }
  // Runs even when the visibility stays the same, because a new text changes the card's size.
  _arrange();
}

QSize PreviewVideoCanvas::grid() const {
  const int count = _focused ? 1 : int(_keys.size());
  if (count <= 1) return QSize(1, 1);
  // The column count whose tiles come out widest in the space there is; on a
  // tie, fewer rows.
  QSize best(count, 1);
  // Four 4:3 tiles in 1200 x 900 come out about 297 wide in four columns, 397 in three, 597 in two
  // and 296 in one, so the grid is 2 x 2. If there is no room for any tile, the single row stands.
  double bestWidth = -1;
  for (int columns = count; columns >= 1; --columns) {
    // Rounded up: four tiles in three columns need two rows.
    const int rows = (count + columns - 1) / columns;
    const double byWidth = double(width() - (columns - 1) * kTileGap) / columns;
    const double byHeight = double(height() - (rows - 1) * kTileGap) / rows * _tileAspect;
    const double tileWidth = std::min(byWidth, byHeight);
    // Gains of up to half a pixel count as a tie, which the earlier try with more columns wins.
    if (tileWidth > bestWidth + 0.5) {
      bestWidth = tileWidth;
      best = QSize(columns, rows);
    }
  }
  return best;
}

// Leaves out the gaps between tiles: a 2 x 2 grid of 4:3 tiles is 4:3 again, a row of four is
// 16:3.
double PreviewVideoCanvas::aspect() const {
  const QSize cells = grid();
  return _tileAspect * cells.width() / cells.height();
}

// Fits the grid into the widget by whichever side is tighter and centres it. One 4:3 tile in 1000
// x 500 is bound by the height: it becomes 666 wide, with 167 free on either side.
QRect PreviewVideoCanvas::canvasRect() const {
  const QSize cells = grid();
  const int gapsX = (cells.width() - 1) * kTileGap;
  const int gapsY = (cells.height() - 1) * kTileGap;
  const double byWidth = std::max(0, width() - gapsX) / double(cells.width());
  const double byHeight = std::max(0, height() - gapsY) / double(cells.height()) * _tileAspect;
  const double tileWidth = std::max(0.0, std::min(byWidth, byHeight));
  const int w = int(tileWidth * cells.width()) + gapsX;
  const int h = int(tileWidth / _tileAspect * cells.height()) + gapsY;
  return QRect((width() - w) / 2, (height() - h) / 2, w, h);
}

void PreviewVideoCanvas::resizeEvent(QResizeEvent*) {
  _arrange();
}

// Places everything for the current state. An enlarged channel takes the whole box, whether or not
// it is among the shown keys; otherwise the position in _keys gives the cell, row by row.
void PreviewVideoCanvas::_arrange() {
  const QRect box = canvasRect();
  if (_focused) {
    for (int key = 0; key < 4; ++key) {
      _tiles[key]->setVisible(key == *_focused);
      if (key == *_focused) _tiles[key]->setGeometry(box);
    }
  } else {
    const QSize cells = grid();
    // Taken back from the rounded box with integer division, so tiles and gaps together never pass
    // its edges.
    const int tileWidth = std::max(0, (box.width() - (cells.width() - 1) * kTileGap) / cells.width());
    const int tileHeight = std::max(0, (box.height() - (cells.height() - 1) * kTileGap) / cells.height());
    for (int key = 0; key < 4; ++key) _tiles[key]->setVisible(_keys.contains(key));
    for (int slot = 0; slot < _keys.size(); ++slot) {
      const int row = slot / cells.width();
      const int column = slot % cells.width();
      // A last row that is not full sits in the middle.
      const int inRow = std::min<int>(cells.width(), int(_keys.size()) - row * cells.width());
      // With three tiles in two columns the last row holds one, which moves right by half a tile
      // and half a gap.
      const int indent = (cells.width() - inRow) * (tileWidth + kTileGap) / 2;
      _tiles[_keys[slot]]->setGeometry(box.left() + indent + column * (tileWidth + kTileGap),
                                       box.top() + row * (tileHeight + kTileGap), tileWidth, tileHeight);
    }
  }
  if (_overlayCard->isVisibleTo(this)) {
    _overlayCard->adjustSize();
    // The card stays 16 narrower than the canvas, but its limit does not drop below 120.
    const QSize size = _overlayCard->sizeHint().boundedTo(QSize(std::max(width() - 16, 120), height()));
    _overlayCard->setGeometry(
        QRect(QPoint(0, 0), size).translated(box.center() - QPoint(size.width() / 2, size.height() / 2)));
    _overlayCard->raise();
    // bottom() is the last row inside the box, so starting one above it puts the line on the last
    // two rows.
    _progress->setGeometry(box.left(), box.bottom() - 1, box.width(), 2);
    _progress->raise();
  }
}

PreviewControls::PreviewControls(QWidget* parent) : QWidget(parent) {
  setObjectName(u"previewControls"_s);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(space::xs);

  slider = new QSlider(Qt::Horizontal, this);
  slider->setObjectName(u"previewSlider"_s);
  slider->setFixedHeight(28);
  slider->setRange(0, 1);
  // Arrow keys on the bar step as the page's arrow keys do: five seconds.
  slider->setSingleStep(5000);
  slider->setPageStep(5000);
  column->addWidget(slider);

  _transport = new QWidget(this);
  auto* transport = new QHBoxLayout(_transport);
  transport->setContentsMargins(0, 0, 0, 0);
  transport->setSpacing(space::s);
  _transport->setMinimumHeight(space::controlHeight);
  previous = makeIconButton(u"previewPreviousButton"_s, u"skip_previous"_s, _transport);
  playPause = makeIconButton(u"previewPlayButton"_s, u"play_arrow"_s, _transport);
  playPause->setProperty("kind", u"primary"_s);
  playPause->setStyleSheet(u"QPushButton { padding: 0px; min-width: 36px; border-radius: 18px; }"_s);
  next = makeIconButton(u"previewNextButton"_s, u"skip_next"_s, _transport);
  clockLabel = new QLabel(_transport);
  clockLabel->setObjectName(u"previewClock"_s);
  // Equal-width digits: the clock must not jitter as it runs.
  clockLabel->setFont(Theme::monoFont(type::body));
  rateMenu = new QComboBox(_transport);
  rateMenu->setObjectName(u"previewRateMenu"_s);
  // The number is kept as item data, so readers need not parse the label. The first entry added,
  // 0.5, becomes the current one until another is selected.
  for (double rate : {0.5, 1.0, 1.5, 2.0}) rateMenu->addItem(QString::number(rate, 'f', 1) + u"×"_s, rate);
  rateMenu->setFixedHeight(space::controlHeight);
  transport->addWidget(previous);
  transport->addWidget(playPause);
  transport->addWidget(next);
  transport->addSpacing(space::xs);
  transport->addWidget(clockLabel);
  transport->addSpacing(space::xs);
  transport->addWidget(rateMenu);

  continuousBox = new QCheckBox(this);
  continuousBox->setObjectName(u"previewContinuousCheck"_s);
  segmentMenu = new QComboBox(this);
  segmentMenu->setObjectName(u"previewSegmentMenu"_s);
  segmentMenu->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  segmentMenu->setFixedHeight(space::controlHeight);

  _rows = new QGridLayout;
  _rows->setContentsMargins(0, 0, 0, 0);
  _rows->setHorizontalSpacing(space::m);
  _rows->setVerticalSpacing(space::xs);
  column->addLayout(_rows);
  _arrange(true);
}

void PreviewControls::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const bool wide = width() >= 680;
  // The grid is rebuilt only when the width crosses the limit, not on each resize.
  if (wide != _oneRow) _arrange(wide);
}

// Moves the same widgets between the two layouts. Deleting the items taken from the grid frees
// only the layout's entries; the widgets live on as children and are added again.
void PreviewControls::_arrange(bool oneRow) {
  // _oneRow starts as true, so without _arranged the constructor's first call would return here
  // and leave the grid empty.
  if (_arranged && oneRow == _oneRow) return;
  _arranged = true;
  _oneRow = oneRow;
  while (_rows->count() > 0) delete _rows->takeAt(0);
  // Stretch outlives the removed items; a leftover would give the new arrangement a second
  // stretching column.
  for (int c = 0; c < 5; ++c) _rows->setColumnStretch(c, 0);
  if (oneRow) {
    _rows->addWidget(_transport, 0, 0);
    _rows->addWidget(continuousBox, 0, 1);
    // The empty stretching column pushes the segment menu to the right edge.
    _rows->setColumnStretch(2, 1);
    _rows->addWidget(segmentMenu, 0, 3);
  } else {
    _rows->addWidget(_transport, 0, 0, 1, 3, Qt::AlignHCenter);
    _rows->addWidget(continuousBox, 1, 0);
    _rows->setColumnStretch(1, 1);
    _rows->addWidget(segmentMenu, 1, 2);
  }
}

}  // namespace vantrell::gui
