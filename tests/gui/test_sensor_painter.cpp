#include "charts/sensor_painter.h"
#include "charts/sensor_preview_panel.h"
#include "gui_fixture.h"

#include <gtest/gtest.h>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

using namespace vantrell;
using namespace vantrell::gui;

namespace {

constexpr QColor kBackground(0, 0, 0);

std::shared_ptr<const SensorPreviewData> imu(QList<ImuRow> rows) {
  return std::make_shared<SensorPreviewData>(std::move(rows), QList<double>{}, 0.0, std::nullopt,
                                             std::nullopt);
}

std::shared_ptr<const SensorPreviewData> audio(QList<double> peaks, double seconds) {
  return std::make_shared<SensorPreviewData>(QList<ImuRow>{}, std::move(peaks), seconds, std::nullopt,
                                             std::nullopt);
}

QImage render(const SensorPainter& painter, QSize size) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(kBackground);
  QPainter p(&image);
  painter.paint(p, QSizeF(size));
  return image;
}

bool near(QColor a, QColor b, int tolerance = 40) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance;
}

// Lines lie between pixel rows and are antialiased: what counts is the hue and
// enough of the colour, not the exact value.
bool whitish(QColor c) {
  const int low = std::min({c.red(), c.green(), c.blue()});
  const int high = std::max({c.red(), c.green(), c.blue()});
  return low > 120 && high - low < 25;
}
bool lightBlue(QColor c) {
  return c.blue() > 90 && c.blue() - c.red() > 50 && c.green() > 60;
}
bool teal(QColor c) {
  return near(c, chart_colors::audio());
}

// Columns of one row whose pixel passes `test`.
template <typename Test>
QList<int> columnsOf(const QImage& image, int y, Test test) {
  QList<int> columns;
  for (int x = 0; x < image.width(); ++x)
    if (test(image.pixelColor(x, y))) columns << x;
  return columns;
}

// Rows of one column whose pixel passes `test`.
template <typename Test>
QList<int> rowsOf(const QImage& image, int x, Test test) {
  QList<int> rows;
  for (int y = 0; y < image.height(); ++y)
    if (test(image.pixelColor(x, y))) rows << y;
  return rows;
}

}  // namespace

TEST(SensorPainter, GeometryFollowsTheChartArea) {
  EXPECT_EQ(SensorPainter::plotRect(QSizeF(437, 123)), QRectF(33, 3, 400, 100));
  // Never below one point, however small the area.
  EXPECT_EQ(SensorPainter::plotRect(QSizeF(10, 5)), QRectF(33, 3, 1, 1));
  EXPECT_EQ(SensorPainter::timeLabel(12.5, 4), "12.5s");
  EXPECT_EQ(SensorPainter::timeLabel(12.5, 1), "3.1s");  // 3.125 to one decimal
  EXPECT_EQ(SensorPainter::audioStroke(400, 1600), 1.0);
  EXPECT_EQ(SensorPainter::audioStroke(400, 100), 4.0);
}

TEST(SensorPainter, EdgeCases) {
  const QSize area(437, 123);  // plot 400 × 100 at (33, 3)
  const auto flat = imu({{0, 2, 2, 2, 0, 0, 0}, {1, 2, 2, 2, 0, 0, 0}, {2, 2, 2, 2, 0, 0, 0}});
  const auto single = imu({{0, 1, 2, 3, 4, 5, 6}});
  const auto rising = imu({{0, 0, 0, 0, 0, 0, 0}, {10, 10, 10, 10, 1, 1, 1}});
  struct Case {
    const char* name;
    std::shared_ptr<const SensorPreviewData> data;
    int kind;
    std::optional<double> position;
    double span;
    std::optional<double> markerX;
  };
  const Case cases[] = {
      {"flat values", flat, SensorPainter::acceleration, 1.0, 2.0, 233.0},
      {"single row", single, SensorPainter::angularVelocity, 0.0, 0.0, std::nullopt},
      {"marker past the end", rising, SensorPainter::acceleration, 10.5, 10.0, std::nullopt},
      {"marker before the start", rising, SensorPainter::acceleration, -0.1, 10.0, std::nullopt},
      {"marker unknown", rising, SensorPainter::acceleration, std::nullopt, 10.0, std::nullopt},
      {"marker at the end", rising, SensorPainter::angularVelocity, 10.0, 10.0, 433.0},
      {"audio marker", audio({0.02, 0.02}, 8.0), SensorPainter::audio, 2.0, 8.0, 133.0},
      {"audio without header", audio({0.5}, 0.0), SensorPainter::audio, 0.0, 0.0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SensorPainter::span(*c.data, c.kind), c.span);
    const std::optional<double> x = SensorPainter::markerX(*c.data, c.kind, c.position, QSizeF(area));
    EXPECT_EQ(x, c.markerX);

    // The marker is the only white in the chart: a column from the plot's top to its bottom.
    const QImage image = render(SensorPainter(c.data, c.kind, c.position), area);
    const QList<int> white = columnsOf(image, 50, whitish);
    if (c.markerX) {
      ASSERT_FALSE(white.isEmpty());
      EXPECT_LE(std::abs(white.first() - *c.markerX), 1.0);
      EXPECT_LE(std::abs(white.last() - *c.markerX), 1.0);
      EXPECT_LE(white.size(), 2);
      const QList<int> rows = rowsOf(image, white.first(), whitish);
      ASSERT_FALSE(rows.isEmpty());
      EXPECT_GE(rows.first(), 3);
      EXPECT_LE(rows.last(), 103);
      EXPECT_GE(rows.size(), 95);
    } else {
      EXPECT_TRUE(white.isEmpty()) << white.size();
    }
  }
}

TEST(SensorPainter, FlatValuesRunThroughTheMiddleWithAPaddedAxis) {
  const auto data = imu({{0, 2, 2, 2, 0, 0, 0}, {1, 2, 2, 2, 0, 0, 0}, {2, 2, 2, 2, 0, 0, 0}});
  const auto axis = SensorPainter::imuAxis(*data, SensorPainter::acceleration);
  ASSERT_TRUE(axis.has_value());
  EXPECT_DOUBLE_EQ(axis->first, 1.99);
  EXPECT_DOUBLE_EQ(axis->second, 2.01);

  const QImage image =
      render(SensorPainter(data, SensorPainter::acceleration, std::nullopt), QSize(437, 123));
  // Z is drawn last, over X and Y, along y = 3 + 100 / 2.
  const QList<int> traced = rowsOf(image, 200, lightBlue);
  ASSERT_FALSE(traced.isEmpty());
  EXPECT_GE(traced.first(), 52);
  EXPECT_LE(traced.last(), 54);
  // Nothing of the trace anywhere else in the plot.
  EXPECT_TRUE(columnsOf(image, 20, lightBlue).isEmpty());
  EXPECT_TRUE(columnsOf(image, 90, lightBlue).isEmpty());
}

TEST(SensorPainter, TracesStayInsideThePlotAndSpreadOverTheAxis) {
  // A ramp from 0 to 10 over 10 s: the trace runs corner to corner of the padded axis.
  const auto data = imu({{0, 0, 0, 0, 0, 0, 0}, {10, 10, 10, 10, 0, 0, 0}});
  const QImage image =
      render(SensorPainter(data, SensorPainter::acceleration, std::nullopt), QSize(437, 123));
  // Padded by 0.8 each side: at t = 5 the value 5 sits at the middle.
  const QList<int> middle = rowsOf(image, 233, lightBlue);
  ASSERT_FALSE(middle.isEmpty());
  EXPECT_NEAR(middle.first(), 53, 2);
  // Nothing drawn left of the plot's edge (apart from the axis labels in grey).
  for (int y = 0; y < 104; ++y) {
    EXPECT_FALSE(lightBlue(image.pixelColor(31, y))) << y;
  }
}

TEST(SensorPainter, ManyAudioPeaksAreOnePointLines) {
  // 1600 peaks on a plot 400 wide: one line every quarter point, each 1 wide.
  QList<double> peaks(1600, 0.0);
  peaks[800] = 1.0;  // x = 33 + 800 × 0.25 = 233
  const auto data = audio(peaks, 16.0);
  const QImage image = render(SensorPainter(data, SensorPainter::audio, std::nullopt), QSize(437, 123));
  const QList<int> lit = columnsOf(image, 20, teal);
  ASSERT_EQ(lit.size(), 1);
  EXPECT_NEAR(lit.first(), 233, 1);
  // The full-scale peak spans the plot's height around its middle.
  const QList<int> rows = rowsOf(image, lit.first(), teal);
  EXPECT_GE(rows.size(), 98);

  // A few peaks are wide bars: 4 peaks on 400 → 100 wide each.
  const auto wide = audio({0.5, 0.5, 0.5, 0.5}, 4.0);
  const QImage bars = render(SensorPainter(wide, SensorPainter::audio, std::nullopt), QSize(437, 123));
  const QList<int> barColumns = columnsOf(bars, 53, teal);
  EXPECT_GE(barColumns.size(), 380);
  // Half amplitude reaches a quarter of the height above and below the middle.
  const QList<int> barRows = rowsOf(bars, 250, teal);
  ASSERT_FALSE(barRows.isEmpty());
  EXPECT_NEAR(barRows.first(), 28, 2);
  EXPECT_NEAR(barRows.last(), 78, 2);
}

TEST(SensorPainter, RepaintsOnlyWhenDataPositionOrKindChange) {
  const auto data = imu({{0, 0, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 1, 1}});
  const auto same = imu({{0, 0, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 1, 1}});
  const SensorPainter base(data, 0, 0.5);
  EXPECT_FALSE(SensorPainter(data, 0, 0.5).shouldRepaint(base));
  EXPECT_TRUE(SensorPainter(same, 0, 0.5).shouldRepaint(base));  // an equal copy is another object
  EXPECT_TRUE(SensorPainter(data, 0, 0.6).shouldRepaint(base));
  EXPECT_TRUE(SensorPainter(data, 0, std::nullopt).shouldRepaint(base));
  EXPECT_TRUE(SensorPainter(data, 1, 0.5).shouldRepaint(base));
}

TEST(SensorPreviewPanel, CardsTextsAndLayout) {
  SensorPreviewPanel panel;
  panel.resize(900, 160);
  panel.show();
  panel.setInputs(nullptr, std::nullopt);
  for (int kind = 0; kind < 3; ++kind) EXPECT_EQ(panel.card(kind)->statusText(), "读取中…");
  EXPECT_EQ(panel.card(0)->title(), "加速度");
  EXPECT_EQ(panel.card(1)->unit(), "rad/s");
  EXPECT_EQ(panel.card(2)->unit(), "相对幅度");

  // Side by side from 700 wide, 10 apart and of equal size.
  panel.resize(900, 160);
  EXPECT_TRUE(panel.sideBySide());
  EXPECT_EQ(panel.card(0)->geometry().top(), panel.card(2)->geometry().top());
  EXPECT_EQ(panel.card(1)->geometry().left() - panel.card(0)->geometry().right() - 1, 10);
  EXPECT_EQ(panel.card(0)->size(), panel.card(2)->size());
  panel.resize(699, 400);
  EXPECT_FALSE(panel.sideBySide());
  EXPECT_EQ(panel.card(1)->geometry().top() - panel.card(0)->geometry().bottom() - 1, 6);
  EXPECT_EQ(panel.card(0)->width(), 699);

  // Empty series: the loader's message, else "no data"; English titles.
  auto data = std::make_shared<SensorPreviewData>(QList<ImuRow>{}, QList<double>{}, 0.0,
                                                  UiText::verbatim("IMU 文件缺少列"), std::nullopt);
  test::installTestLanguage(false);
  panel.setInputs(data, 1.0);
  EXPECT_EQ(panel.card(0)->statusText(), "IMU 文件缺少列");
  EXPECT_EQ(panel.card(1)->statusText(), "IMU 文件缺少列");
  EXPECT_EQ(panel.card(2)->statusText(), "No data");
  EXPECT_EQ(panel.card(1)->title(), "Angular velocity");
  EXPECT_EQ(panel.card(2)->title(), "Audio waveform");
  EXPECT_EQ(panel.card(2)->unit(), "Amplitude");
  EXPECT_EQ(panel.card(0)->unit(), "m/s²");
  panel.setInputs(nullptr, std::nullopt);
  EXPECT_EQ(panel.card(0)->statusText(), "Loading…");
}
