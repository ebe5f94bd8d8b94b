/*
 * Builds a camera tile from stacked child widgets over a black fill: the video at the bottom, then
 * the unavailable text, the caption and icon, and the focus ring on top. The button handles mouse
 * and keyboard itself, and its children let mouse events through. A new view or a resize leads to
 * _arrange(), which sets geometry and restores the stacking order. setState() rewrites the
 * translated texts, so a language change simply calls it again with the current state.
 */
#include "views/preview_video_tile.h"

#include "theme/theme.h"

#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QPainter>

using namespace Qt::StringLiterals;

namespace vantrell::gui {

namespace {

// Tiles are black in both themes; their captions sit on the design's 60 % black overlay.
const QString kCaptionStyle =
    u"QLabel { color: #FFFFFF; background: rgba(0,0,0,153); border-radius: 4px; padding: 1px 6px; }"_s;

}  // namespace

PreviewVideoTile::PreviewVideoTile(int cameraNumber, QWidget* parent)
    : QAbstractButton(parent), _cameraNumber(cameraNumber) {
  setObjectName(u"previewTile%1"_s.arg(cameraNumber));
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  // Tells Qt not to erase the background first, so paintEvent() must keep filling the whole
  // rectangle.
  setAttribute(Qt::WA_OpaquePaintEvent);

  _unavailable = new QLabel(this);
  _unavailable->setObjectName(u"previewTileUnavailable%1"_s.arg(cameraNumber));
  _unavailable->setAlignment(Qt::AlignCenter);
  _unavailable->setFont(Theme::font(type::body));
  _unavailable->setStyleSheet(u"QLabel { color: rgba(255,255,255,166); background: transparent; }"_s);
  _camLabel = new QLabel(u"CAM%1"_s.arg(cameraNumber), this);
  _camLabel->setObjectName(u"previewTileLabel%1"_s.arg(cameraNumber));
  _camLabel->setFont(Theme::font(type::small, QFont::DemiBold));
  _camLabel->setStyleSheet(kCaptionStyle);
  _icon = new QLabel(this);
  _icon->setFont(Theme::iconFont(18));
  _icon->setAlignment(Qt::AlignCenter);
  _icon->setStyleSheet(kCaptionStyle);
  _focusRing = new QFrame(this);
  _focusRing->setStyleSheet(
      u"QFrame { border: 2px solid %1; background: transparent; }"_s.arg(Theme::color(Token::accent).name()));
  _focusRing->hide();
  // Without this a click on a label or the ring would go to that child and not press the button.
  for (QWidget* child : {static_cast<QWidget*>(_unavailable), static_cast<QWidget*>(_camLabel),
                         static_cast<QWidget*>(_icon), static_cast<QWidget*>(_focusRing)})
    child->setAttribute(Qt::WA_TransparentForMouseEvents);
  setState(false);
}

void PreviewVideoTile::setVideo(QWidget* view) {
  if (_video == view) return;
  // The old view may since have been given to another parent; hiding it then would blank it there.
  if (_video && _video->parentWidget() == this) _video->hide();
  _video = view;
  if (view) {
    view->setParent(this);
    view->setAttribute(Qt::WA_TransparentForMouseEvents);
    view->setFocusPolicy(Qt::NoFocus);
    // Goes below its siblings, or the video would cover the caption and icon.
    view->lower();
    view->show();
  }
  _unavailable->setVisible(!view);
  _arrange();
}

void PreviewVideoTile::setState(bool expanded) {
  _expanded = expanded;
  _unavailable->setText(tr("Unavailable"));
  _icon->setText(Theme::icon(expanded ? u"fullscreen_exit"_s : u"fullscreen"_s));
  const QString action = expanded ? tr("Show all channels") : tr("Expand");
  setAccessibleName(u"CAM%1, "_s.arg(_cameraNumber) + action);
  setToolTip(action);
}

void PreviewVideoTile::changeEvent(QEvent* event) {
  QAbstractButton::changeEvent(event);
  if (event->type() == QEvent::LanguageChange) setState(_expanded);
}

void PreviewVideoTile::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::black);
}

void PreviewVideoTile::resizeEvent(QResizeEvent*) {
  _arrange();
}

void PreviewVideoTile::focusInEvent(QFocusEvent* event) {
  QAbstractButton::focusInEvent(event);
  _focusRing->show();
  _focusRing->raise();
}

void PreviewVideoTile::focusOutEvent(QFocusEvent* event) {
  QAbstractButton::focusOutEvent(event);
  _focusRing->hide();
}

void PreviewVideoTile::_arrange() {
  const QRect box = rect();
  if (_video) _video->setGeometry(box);
  _unavailable->setGeometry(box);
  _camLabel->adjustSize();
  _camLabel->move(6, 6);
  _icon->setFixedSize(26, 26);
  // 32 is the 26 px icon plus a 6 px margin: in a 160 x 120 tile the icon starts at (128, 88).
  // Tiles smaller than 32 px clamp to 0.
  _icon->move(std::max(box.width() - 32, 0), std::max(box.height() - 32, 0));
  _focusRing->setGeometry(box);
  _camLabel->raise();
  _icon->raise();
  // The two raises above would otherwise leave the labels over a ring that is showing; a hidden
  // ring is raised in focusInEvent().
  if (_focusRing->isVisible()) _focusRing->raise();
}

}  // namespace vantrell::gui
