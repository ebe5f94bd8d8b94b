/*
 * Paints the three sensor charts as rounded cards and lays them out in a row or a column. The
 * panel passes the same data pointer and position to its cards. A card stores them, decides
 * whether it has a chart or only a text to show, and keeps a SensorPainter just while there is a
 * chart. setInputs asks for a repaint only if the picture would differ, so it can be called at
 * each playback step; paintEvent then draws from the stored state alone.
 */
#include "charts/sensor_preview_panel.h"

#include "theme/theme.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

using namespace Qt::StringLiterals;

namespace vantrell::gui {

namespace {

constexpr int kPadding = 10;
constexpr int kHeader = 22;
constexpr int kWideGap = 10;
constexpr int kStackGap = 6;

}  // namespace

SensorChartCard::SensorChartCard(int kind, QWidget* parent) : QWidget(parent), _kind(kind) {
  setObjectName(u"sensorChart%1"_s.arg(kind));
  // The rounded corners leave pixels unpainted, so Qt must still draw the parent's background
  // beneath the card.
  setAttribute(Qt::WA_OpaquePaintEvent, false);
}

QString SensorChartCard::title() const {
  switch (_kind) {
    case SensorPainter::acceleration:
      return tr("Acceleration");
    case SensorPainter::angularVelocity:
      return tr("Angular velocity");
    default:
      return tr("Audio waveform");
  }
}

QString SensorChartCard::unit() const {
  switch (_kind) {
    case SensorPainter::acceleration:
      return u"m/s²"_s;
    case SensorPainter::angularVelocity:
      return u"rad/s"_s;
    default:
      return tr("Amplitude");
  }
}

// An empty result means that the chart is drawn; setInputs and paintEvent both decide by it. Null
// data counts as loading, and an empty series shows its own message if it has one, else "No data".
QString SensorChartCard::statusText() const {
  if (!_data) return tr("Loading…");
  const bool audio = _kind == SensorPainter::audio;
  const bool empty = audio ? _data->audioPeaks().isEmpty() : _data->imuRows().isEmpty();
  if (!empty) return {};
  const std::optional<QString> message = audio ? _data->audioMessage() : _data->imuMessage();
  if (message) return *message;
  return tr("No data");
}

void SensorChartCard::setInputs(std::shared_ptr<const SensorPreviewData> data,
                                std::optional<double> position) {
  // Compares pointers, not contents, and has to run before the move below replaces _data.
  const bool textChanged = data != _data;
  _data = std::move(data);
  _position = position;
  setAccessibleName(title());
  std::optional<SensorPainter> next;
  if (statusText().isEmpty()) next.emplace(_data, _kind, _position);
  // The last test may dereference _painter: it is reached only when both painters exist or both
  // are absent, and `next` rules out the second case.
  const bool repaint =
      textChanged || next.has_value() != _painter.has_value() || (next && next->shouldRepaint(*_painter));
  _painter = next;
  if (repaint) update();
}

void SensorChartCard::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::LanguageChange) {
    setAccessibleName(title());
    update();
  }
}

QRect SensorChartCard::chartArea() const {
  // A card of 300 × 150 gives a chart at (10, 32) of 280 × 108. The lower bound of 1 keeps the
  // area from being empty on a tiny card.
  return QRect(kPadding, kPadding + kHeader, std::max(width() - 2 * kPadding, 1),
               std::max(height() - 2 * kPadding - kHeader, 1));
}

QSize SensorChartCard::minimumSizeHint() const {
  return QSize(200, 96);
}

void SensorChartCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing, true);
  QPainterPath card;
  card.addRoundedRect(QRectF(rect()), 8, 8);
  painter.fillPath(card, chart_colors::card());

  // Header: title, unit, legend on one line.
  const QRect header(kPadding, kPadding - 2, width() - 2 * kPadding, kHeader);
  QFont titleFont = Theme::font(type::small, QFont::DemiBold);
  painter.setFont(titleFont);
  painter.setPen(chart_colors::title());
  const QString titleText = title();
  const int titleWidth = QFontMetrics(titleFont).horizontalAdvance(titleText);
  painter.drawText(header, Qt::AlignLeft | Qt::AlignVCenter, titleText);
  const QFont small = Theme::font(11);
  const QFontMetrics smallMetrics(small);
  painter.setFont(small);
  painter.setPen(chart_colors::label());
  const int unitX = header.left() + titleWidth + 8;
  painter.drawText(QRect(unitX, header.top(), header.width(), header.height()),
                   Qt::AlignLeft | Qt::AlignVCenter, unit());
  if (_kind != SensorPainter::audio) {
    const QColor colors[3] = {chart_colors::traceX(), chart_colors::traceY(), chart_colors::traceZ()};
    const QString letters[3] = {u"X"_s, u"Y"_s, u"Z"_s};
    QFont legend = Theme::font(11, QFont::DemiBold);
    painter.setFont(legend);
    // The legend is set from the right edge inwards, Z first, so that it reads X Y Z.
    int x = header.right();
    for (int i = 2; i >= 0; --i) {
      const int w = QFontMetrics(legend).horizontalAdvance(letters[i]);
      x -= w;
      painter.setPen(colors[i]);
      painter.drawText(QRect(x, header.top(), w, header.height()), Qt::AlignCenter, letters[i]);
      x -= 8;
    }
  }

  const QRect area = chartArea();
  const QString status = statusText();
  if (!status.isEmpty()) {
    painter.setFont(Theme::font(type::small));
    painter.setPen(chart_colors::label());
    painter.drawText(area, Qt::AlignCenter | Qt::TextWordWrap, status);
    return;
  }
  if (_painter) {
    // SensorPainter draws from (0, 0), so the origin moves first and the clip is then given in
    // chart coordinates.
    painter.translate(area.topLeft());
    painter.setClipRect(QRect(QPoint(0, 0), area.size()));
    _painter->paint(painter, area.size());
    ++_chartPaints;
  }
}

SensorPreviewPanel::SensorPreviewPanel(QWidget* parent) : QWidget(parent) {
  setObjectName(u"sensorPreviewPanel"_s);
  // The index is the kind, which card(kind) relies on; the cards are owned by the panel as its
  // children.
  for (int kind = 0; kind < 3; ++kind) _cards[kind] = new SensorChartCard(kind, this);
  setMinimumHeight(96);
}

void SensorPreviewPanel::setInputs(std::shared_ptr<const SensorPreviewData> data,
                                   std::optional<double> position) {
  for (SensorChartCard* card : _cards) card->setInputs(data, position);
}

QSize SensorPreviewPanel::sizeHint() const {
  // One row of cards under the videos of a wide page.
  return QSize(720, 150);
}

void SensorPreviewPanel::resizeEvent(QResizeEvent*) {
  _layoutCards();
}

void SensorPreviewPanel::_layoutCards() {
  const int w = width();
  const int h = height();
  if (sideBySide()) {
    // Whole pixels: a width of 720 gives cards of 233 at 0, 243 and 486, with one pixel left over
    // at the right.
    const int cardWidth = (w - 2 * kWideGap) / 3;
    for (int i = 0; i < 3; ++i) _cards[i]->setGeometry(i * (cardWidth + kWideGap), 0, cardWidth, h);
  } else {
    const int cardHeight = (h - 2 * kStackGap) / 3;
    for (int i = 0; i < 3; ++i) _cards[i]->setGeometry(0, i * (cardHeight + kStackGap), w, cardHeight);
  }
}

}  // namespace vantrell::gui
