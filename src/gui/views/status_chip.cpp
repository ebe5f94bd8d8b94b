/*
 * Draws a job status as a tinted rounded label, either as a widget or straight onto another
 * painter. chipSize is the shared measure: sizeHint reports it, and paintChip draws a box of
 * exactly that size, so layout and painting agree. tokenFor supplies the one token from which both
 * background and text colour are taken.
 */
#include "views/status_chip.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace vantrell::gui {

namespace {

constexpr int kPadX = space::s;
constexpr int kPadY = 3;

}  // namespace

StatusChip::StatusChip(QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// The size depends on the label alone, so a new status with the same label needs a repaint but no
// new layout.
void StatusChip::setStatus(JobStatusUi status, const QString& label) {
  if (status == _status && label == _label) return;
  const bool resized = label != _label;
  _status = status;
  _label = label;
  setAccessibleName(label);
  if (resized) updateGeometry();
  update();
}

QSize StatusChip::sizeHint() const {
  return chipSize(_label);
}

Token StatusChip::tokenFor(JobStatusUi status) {
  switch (status) {
    case JobStatusUi::queued:
      return Token::text2;
    case JobStatusUi::uploading:
      return Token::accent;
    case JobStatusUi::paused:
    case JobStatusUi::waiting:
      return Token::warning;
    case JobStatusUi::failed:
      return Token::error;
    case JobStatusUi::submitted:
      return Token::success;
  }
  // Reached only by a value outside the listed states, which is shown like a queued job.
  return Token::text2;
}

QFont StatusChip::chipFont() {
  return Theme::font(type::small, QFont::DemiBold);
}

// A label 40 wide and 16 high gives 40 + 2 * space::s by 22.
QSize StatusChip::chipSize(const QString& label) {
  const QFontMetrics metrics(chipFont());
  return {metrics.horizontalAdvance(label) + 2 * kPadX, metrics.height() + 2 * kPadY};
}

void StatusChip::paintChip(QPainter& painter, QPoint topLeft, JobStatusUi status, const QString& label) {
  const Token token = tokenFor(status);
  const QRect box(topLeft, chipSize(label));
  // The painter may belong to a caller that goes on drawing, so its font, pen and hints are put
  // back at the end.
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(QRectF(box), space::chipRadius, space::chipRadius);
  painter.fillPath(path, Theme::tint(token));
  painter.setFont(chipFont());
  painter.setPen(Theme::onTint(token));
  painter.drawText(box, Qt::AlignCenter, label);
  painter.restore();
}

void StatusChip::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Keeps the chip at the left and centres it vertically: a widget 30 high with a chip 22 high
  // starts it at 4.
  const QSize size = chipSize(_label);
  paintChip(painter, QPoint(0, (height() - size.height()) / 2), _status, _label);
}

}  // namespace vantrell::gui
