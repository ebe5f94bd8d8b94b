#pragma once

#include "preview/sensor_preview.h"

#include <QColor>
#include <QRectF>
#include <QSizeF>

#include <memory>
#include <optional>
#include <utility>

class QPainter;

namespace vantrell::gui {

// The fixed colours of the sensor charts: they sit on dark cards in both themes.
namespace chart_colors {
QColor traceX();  // red
QColor traceY();  // green
QColor traceZ();  // light blue
QColor audio();   // teal
QColor grid();    // dim blue-grey
QColor label();   // dim text
QColor marker();  // white
QColor card();    // the dark card
QColor title();
}  // namespace chart_colors

// Draws one sensor chart: grid and time axis, then the three IMU traces
// (acceleration or angular velocity) or the audio envelope, then the position
// marker. A pure view of its inputs.
class SensorPainter {
 public:
  enum Kind { acceleration = 0, angularVelocity = 1, audio = 2 };

  SensorPainter(std::shared_ptr<const SensorPreviewData> data, int kind, std::optional<double> position);

  void paint(QPainter& painter, const QSizeF& size) const;
  // Whether a chart drawn by `previous` is out of date once this one replaces it.
  bool shouldRepaint(const SensorPainter& previous) const;

  // The plot rectangle of a chart area of this size.
  static QRectF plotRect(const QSizeF& size);
  // Seconds that the chart's width stands for.
  static double span(const SensorPreviewData& data, int kind);
  // The label under vertical grid line i (0…4): span × i / 4 in seconds, one decimal.
  static QString timeLabel(double span, int i);
  // The IMU axis, lowest and highest value shown (padded around the data), for
  // kinds 0 and 1; none without rows.
  static std::optional<std::pair<double, double>> imuAxis(const SensorPreviewData& data, int kind);
  // Width of one audio peak line on a plot w wide with n peaks.
  static double audioStroke(double w, qsizetype n);
  // Where the marker stands, or none when it is not drawn.
  static std::optional<double> markerX(const SensorPreviewData& data, int kind,
                                       std::optional<double> position, const QSizeF& size);

 private:
  void _paintGrid(QPainter& painter, const QSizeF& size, const QRectF& plot, double span) const;
  void _paintImu(QPainter& painter, const QRectF& plot, double span) const;
  void _paintAudio(QPainter& painter, const QRectF& plot) const;

  std::shared_ptr<const SensorPreviewData> _data;
  int _kind;
  std::optional<double> _position;
};

}  // namespace vantrell::gui
