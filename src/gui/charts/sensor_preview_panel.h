#pragma once

#include "charts/sensor_painter.h"

#include <QWidget>

#include <memory>
#include <optional>

namespace vantrell::gui {

// One chart card: title, unit and legend, and under them the chart, the
// loading text or the series' message.
class SensorChartCard : public QWidget {
  Q_OBJECT

 public:
  SensorChartCard(int kind, QWidget* parent = nullptr);

  void setInputs(std::shared_ptr<const SensorPreviewData> data, std::optional<double> position);
  int kind() const { return _kind; }
  // The text shown instead of a chart (empty while the chart is drawn).
  QString statusText() const;
  QString title() const;
  QString unit() const;
  // Where the chart is drawn, in this card's coordinates.
  QRect chartArea() const;
  // Chart repaints so far (a repaint happens only when data, position or kind change).
  int chartPaints() const { return _chartPaints; }

  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  int _kind;
  std::shared_ptr<const SensorPreviewData> _data;
  std::optional<double> _position;
  std::optional<SensorPainter> _painter;
  int _chartPaints = 0;
};

// The three chart cards under the videos of the player page: acceleration,
// angular velocity and the audio waveform, each with a marker at the current
// time. Side by side when the panel is at least 700 wide, else stacked.
class SensorPreviewPanel : public QWidget {
  Q_OBJECT

 public:
  explicit SensorPreviewPanel(QWidget* parent = nullptr);

  // `data` none while loading; `position` none when not known.
  void setInputs(std::shared_ptr<const SensorPreviewData> data, std::optional<double> position);
  SensorChartCard* card(int kind) const { return _cards[kind]; }
  bool sideBySide() const { return width() >= 700; }

  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void _layoutCards();

  SensorChartCard* _cards[3] = {nullptr, nullptr, nullptr};
};

}  // namespace vantrell::gui
