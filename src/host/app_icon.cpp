/*
 * Draws the icon as vector shapes on a transparent image, with all geometry given as fractions of
 * the requested size. appIcon calls appIconImage once per listed size, so each pixmap is drawn at
 * its own resolution, not scaled from another.
 */
#include "app_icon.h"

#include "theme/theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace vantrell::host {

// The installed icons (data/icons/vantrell-uploader.svg and the PNGs rendered
// from this function at build time) follow the same geometry.
QImage appIconImage(int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal s = size;
  p.setPen(Qt::NoPen);
  p.setBrush(gui::Theme::color(gui::Token::accent, false));
  // At size 100 the tile runs from 4 to 96 with corner radius 22.
  p.drawRoundedRect(QRectF(0.04 * s, 0.04 * s, 0.92 * s, 0.92 * s), 0.22 * s, 0.22 * s);
  QPen pen(Qt::white, 0.09 * s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  QPainterPath arrow;
  arrow.moveTo(0.5 * s, 0.66 * s);
  arrow.lineTo(0.5 * s, 0.26 * s);
  // A second moveTo starts the head as its own stroke, unconnected to the shaft's end.
  arrow.moveTo(0.32 * s, 0.43 * s);
  arrow.lineTo(0.5 * s, 0.26 * s);
  arrow.lineTo(0.68 * s, 0.43 * s);
  p.drawPath(arrow);
  p.drawLine(QPointF(0.28 * s, 0.77 * s), QPointF(0.72 * s, 0.77 * s));
  p.end();
  return image;
}

QIcon appIcon() {
  QIcon icon;
  for (int size : {16, 24, 32, 48, 64, 128, 256}) icon.addPixmap(QPixmap::fromImage(appIconImage(size)));
  return icon;
}

}  // namespace vantrell::host
