/*
 * Draws one preview chart: either three motion traces or mirrored audio bars, over a grid with
 * time labels. paint works out the plot rectangle and the total time once and hands them on, so
 * grid and traces share one scale. The grid goes down first, then the data, then the position
 * marker on top. Column 0 of a motion row is its time, columns 1 to 3 serve the acceleration kind,
 * and 4 to 6 the other motion kind.
 */
#include "charts/sensor_painter.h"

#include "theme/theme.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace vantrell::gui {

namespace chart_colors {
QColor traceX() {
  return QColor(0xEF, 0x53, 0x50);
}
QColor traceY() {
  return QColor(0x66, 0xBB, 0x6A);
}
QColor traceZ() {
  return QColor(0x4F, 0xC3, 0xF7);
}
QColor audio() {
  return Theme::color(Token::accent, true);
}
QColor grid() {
  return QColor(0x4A, 0x5B, 0x66);
}
QColor label() {
  return Theme::color(Token::text2, true);
}
QColor marker() {
  return QColor(Qt::white);
}
QColor card() {
  return Theme::color(Token::surface, true);
}
QColor title() {
  return Theme::color(Token::text, true);
}
}  // namespace chart_colors

namespace {

constexpr double kLeft = 33;
constexpr double kTop = 3;
constexpr int kLabelPixels = 11;

void drawLabel(QPainter& painter, double x, double y, const QString& text) {
  painter.drawText(QRectF(x, y, 200, 20), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, text);
}

}  // namespace

SensorPainter::SensorPainter(std::shared_ptr<const SensorPreviewData> data, int kind,
                             std::optional<double> position)
    : _data(std::move(data)), _kind(kind), _position(position) {}

// Data is compared by pointer, not by content, so changed samples call for a new data object
// before a repaint is asked for.
bool SensorPainter::shouldRepaint(const SensorPainter& previous) const {
  return !(previous._data == _data && previous._position == _position && previous._kind == _kind);
}

// A size of 337 by 123 gives a plot of 300 by 100 at (33, 3). That leaves 33 on the left for value
// labels, 4 on the right and 20 below for the times. The minimum of 1 keeps tiny widgets from
// producing a zero or negative plot.
QRectF SensorPainter::plotRect(const QSizeF& size) {
  return QRectF(kLeft, kTop, std::max(size.width() - 37, 1.0), std::max(size.height() - 23, 1.0));
}

double SensorPainter::span(const SensorPreviewData& data, int kind) {
  if (kind == audio) return data.audioSeconds();
  // Takes the time of the last row as the length, which relies on rows being in time order and
  // counted from zero.
  return data.imuRows().isEmpty() ? 0.0 : data.imuRows().constLast()[0];
}

// Label i stands at i quarters of the span: a total of 10 with i = 1 gives "2.5s".
QString SensorPainter::timeLabel(double total, int i) {
  return QString::number(total * i / 4, 'f', 1) + u's';
}

std::optional<std::pair<double, double>> SensorPainter::imuAxis(const SensorPreviewData& data, int kind) {
  const QList<ImuRow>& rows = data.imuRows();
  if (rows.isEmpty() || kind == audio) return std::nullopt;
  // All three axes share one range, so their traces can be compared with each other.
  const int first = kind == acceleration ? 1 : 4;
  double lo = std::numeric_limits<double>::infinity();
  double hi = -lo;
  for (const ImuRow& row : rows)
    for (int c = first; c < first + 3; ++c) {
      lo = std::min(lo, row[c]);
      hi = std::max(hi, row[c]);
    }
  // Values from -1 to 1 get a margin of 0.16 and an axis from -1.16 to 1.16. A flat signal at 9.8
  // still gets 9.79 to 9.81, so _paintImu does not divide by a zero range.
  const double pad = std::max((hi - lo) * 0.08, 0.01);
  return std::make_pair(lo - pad, hi + pad);
}

// Each bar is as wide as its share of the plot: 100 peaks over 300 pixels give 3 each. With 600
// peaks the share would be 0.5, so the minimum of 1 applies and the bars overlap.
double SensorPainter::audioStroke(double w, qsizetype n) {
  return n > 0 ? std::max(w / double(n), 1.0) : 1.0;
}

std::optional<double> SensorPainter::markerX(const SensorPreviewData& data, int kind,
                                             std::optional<double> position, const QSizeF& size) {
  const double total = span(data, kind);
  // A position outside the recording gives no marker instead of one pinned to an edge. Writing the
  // test as !(total > 0) also turns away a NaN total.
  if (!position || !(total > 0) || *position < 0 || *position > total) return std::nullopt;
  const QRectF plot = plotRect(size);
  // With a plot 300 wide, position 2.5 of 10 lands at 33 + 75 = 108.
  return kLeft + plot.width() * *position / total;
}

void SensorPainter::paint(QPainter& painter, const QSizeF& size) const {
  if (!_data) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setFont(Theme::font(kLabelPixels));
  const QRectF plot = plotRect(size);
  const double total = span(*_data, _kind);
  _paintGrid(painter, size, plot, total);
  if (_kind == audio)
    _paintAudio(painter, plot);
  else
    _paintImu(painter, plot, total);
  if (const auto x = markerX(*_data, _kind, _position, size)) {
    painter.save();
    painter.setClipRect(plot);
    painter.setPen(QPen(chart_colors::marker(), 1.4));
    painter.drawLine(QPointF(*x, plot.top()), QPointF(*x, plot.bottom()));
    painter.restore();
  }
  painter.restore();
}

void SensorPainter::_paintGrid(QPainter& painter, const QSizeF& size, const QRectF& plot,
                               double total) const {
  painter.setPen(QPen(chart_colors::grid(), 0.5));
  for (int i = 0; i <= 4; ++i) {
    const double x = kLeft + plot.width() * i / 4;
    painter.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
  }
  for (int i = 0; i <= 2; ++i) {
    const double y = kTop + plot.height() * i / 2;
    painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
  }
  painter.setPen(chart_colors::label());
  for (int i = 0; i <= 4; ++i) {
    const double x = kLeft + plot.width() * i / 4;
    // Labels start 10 left of their grid line but stay inside the widget: at width 337 the last
    // line is at 333, and its label moves from 323 back to 302. The inner max keeps the upper
    // bound from dropping below the lower one, which std::clamp requires.
    const double labelX = std::clamp(x - 10, 0.0, std::max(size.width() - 35, 0.0));
    drawLabel(painter, labelX, plot.bottom() + 4, timeLabel(total, i));
  }
}

void SensorPainter::_paintImu(QPainter& painter, const QRectF& plot, double total) const {
  const QList<ImuRow>& rows = _data->imuRows();
  if (rows.isEmpty()) return;
  const int first = _kind == acceleration ? 1 : 4;
  // imuAxis is empty only without rows or for the audio kind; the check above excludes the first
  // and the branch in paint the second.
  const auto [low, high] = *imuAxis(*_data, _kind);
  const double bottom = plot.bottom();
  const QColor colors[3] = {chart_colors::traceX(), chart_colors::traceY(), chart_colors::traceZ()};

  painter.save();
  painter.setClipRect(plot);
  for (int c = 0; c < 3; ++c) {
    QPainterPath path;
    for (qsizetype i = 0; i < rows.size(); ++i) {
      // With a total of 0, as for a single row at time zero, the points go to the left edge and no
      // division takes place.
      const double x = total > 0 ? kLeft + plot.width() * rows[i][0] / total : kLeft;
      // Screen y grows downwards, so the value is subtracted from the bottom: low lands on the
      // bottom edge, high on the top edge.
      const double y = bottom - (rows[i][first + c] - low) / (high - low) * plot.height();
      if (i == 0)
        path.moveTo(x, y);
      else
        path.lineTo(x, y);
    }
    painter.setPen(QPen(colors[c], 1.1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
  }
  painter.restore();

  // Drawn after the restore, because these labels lie left of the plot and its clip would cut them
  // away.
  painter.setPen(chart_colors::label());
  drawLabel(painter, 0, kTop, QString::number(high, 'f', 1));
  drawLabel(painter, 0, bottom - 10, QString::number(low, 'f', 1));
}

void SensorPainter::_paintAudio(QPainter& painter, const QRectF& plot) const {
  const QList<double>& peaks = _data->audioPeaks();
  const qsizetype n = peaks.size();
  if (n > 0) {
    const double mid = kTop + plot.height() / 2;
    const double step = plot.width() / double(n);
    QPen pen(chart_colors::audio(), audioStroke(plot.width(), n));
    pen.setCapStyle(Qt::FlatCap);
    painter.save();
    // Smoothing is off so that neighbouring bars keep hard edges instead of blending at their
    // seams.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(pen);
    QList<QLineF> lines;
    lines.reserve(n);
    for (qsizetype i = 0; i < n; ++i) {
      const double x = kLeft + double(i) * step;
      // A peak of 0.5 in a plot 100 high reaches 25 above and below the middle, and a peak of 1
      // fills the height.
      const double half = peaks[i] * plot.height() / 2;
      lines.append(QLineF(x, mid - half, x, mid + half));
    }
    painter.drawLines(lines);
    painter.restore();
  }
  // The scale labels are drawn even when there are no peaks.
  painter.setPen(chart_colors::label());
  drawLabel(painter, 17, kTop, u"1"_s);
  drawLabel(painter, 12, plot.bottom() - 10, u"-1"_s);
}

}  // namespace vantrell::gui
