/*
 * Paints a numbered step bar and provides a clickable drop area. The bar holds a zero-based step
 * and the labels; its setters ignore unchanged values, refresh the accessible name and ask for a
 * repaint, while size hints and painting measure the labels with the same font so that they agree.
 * The drop area turns mouse and key input into one signal and shows its highlight through a style
 * property; it handles no drag events itself.
 */
#include "views/new_job_step_indicator.h"

#include "theme/theme.h"
#include "widgets/controls.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

using namespace Qt::StringLiterals;

namespace vantrell::gui {

namespace {

constexpr int kDot = 24;
constexpr int kLabelGap = space::s;
constexpr int kLineGap = space::m;
constexpr int kMinLine = 24;

}  // namespace

NewJobStepIndicator::NewJobStepIndicator(QWidget* parent) : QWidget(parent) {
  setObjectName(u"newJobSteps"_s);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  _labels = {u"1"_s, u"2"_s, u"3"_s};
  _updateAccessibleName();
}

void NewJobStepIndicator::setStep(int step) {
  if (step == _step) return;
  _step = step;
  _updateAccessibleName();
  update();
}

void NewJobStepIndicator::setLabels(const QStringList& labels) {
  if (labels == _labels) return;
  _labels = labels;
  _updateAccessibleName();
  updateGeometry();
  update();
}

void NewJobStepIndicator::_updateAccessibleName() {
  // Step 1 of three labels reads "2/3" and then its label; value() gives an empty text for a step
  // without a label.
  setAccessibleName(u"%1/%2 %3"_s.arg(_step + 1).arg(_labels.size()).arg(_labels.value(_step)));
}

QSize NewJobStepIndicator::sizeHint() const {
  return QSize(minimumSizeHint().width() + 200, kDot + 2 * space::s);
}

QSize NewJobStepIndicator::minimumSizeHint() const {
  const QFontMetrics metrics(Theme::font(type::body, QFont::DemiBold));
  int width = 0;
  for (const QString& label : _labels) width += kDot + kLabelGap + metrics.horizontalAdvance(label);
  // Three labels have two gaps; the lower bound keeps an empty list from giving a negative width.
  width += static_cast<int>(std::max<qsizetype>(_labels.size() - 1, 0)) * (kMinLine + 2 * kLineGap);
  return QSize(width, kDot + 2 * space::s);
}

void NewJobStepIndicator::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QFont labelFont = Theme::font(type::body, QFont::DemiBold);
  const QFont numberFont = Theme::font(type::small, QFont::DemiBold);
  const QFontMetrics metrics(labelFont);
  const int count = static_cast<int>(_labels.size());
  if (count == 0) return;

  int used = 0;
  for (const QString& label : _labels) used += kDot + kLabelGap + metrics.horizontalAdvance(label);
  const int lines = count - 1;
  // The lines share what dots and labels leave: 600 wide with 300 used and two lines gives 150
  // each, less the gap on both sides. In a narrower widget the lines stop shrinking at kMinLine
  // and the row runs past the right edge.
  const int lineWidth = lines > 0 ? std::max(kMinLine, (width() - used) / lines - 2 * kLineGap) : 0;
  const int centreY = height() / 2;

  const QColor accent = Theme::color(Token::accent);
  const QColor muted = Theme::color(Token::border);
  int x = 0;
  for (int i = 0; i < count; ++i) {
    const bool reached = i <= _step;
    if (i > 0) {
      painter.setPen(QPen(reached ? accent : muted, 2));
      painter.drawLine(x + kLineGap, centreY, x + kLineGap + lineWidth, centreY);
      x += lineWidth + 2 * kLineGap;
    }
    const QRect dot(x, centreY - kDot / 2, kDot, kDot);
    painter.setPen(reached ? Qt::NoPen : QPen(muted, 1.5));
    painter.setBrush(reached ? accent : Qt::transparent);
    // The inset keeps the outline inside the dot's square.
    painter.drawEllipse(dot.adjusted(1, 1, -1, -1));
    painter.setFont(numberFont);
    painter.setPen(reached ? Theme::color(Token::onAccent) : Theme::color(Token::text2));
    painter.drawText(dot, Qt::AlignCenter, QString::number(i + 1));
    x += kDot + kLabelGap;
    const int labelWidth = metrics.horizontalAdvance(_labels[i]);
    painter.setFont(labelFont);
    painter.setPen(i == _step ? Theme::color(Token::text) : Theme::color(Token::text2));
    painter.drawText(QRect(x, 0, labelWidth + 2, height()), Qt::AlignVCenter | Qt::AlignLeft, _labels[i]);
    x += labelWidth;
  }
}

NewJobDropZone::NewJobDropZone(QWidget* parent) : QFrame(parent) {
  setObjectName(u"newJobDropZone"_s);
  setProperty("dropZone", true);
  setProperty("active", false);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  exposeAsButton(this);
}

void NewJobDropZone::setHighlighted(bool highlighted) {
  if (property("active").toBool() == highlighted) return;
  setProperty("active", highlighted);
  // A changed dynamic property does not restyle a widget by itself.
  Theme::repolish(this);
}

void NewJobDropZone::mouseReleaseEvent(QMouseEvent* event) {
  // Releasing outside the zone is no click, so a press can be taken back by dragging away.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && isEnabled())
    Q_EMIT clicked();
  QFrame::mouseReleaseEvent(event);
}

void NewJobDropZone::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
    if (isEnabled()) Q_EMIT clicked();
    // The base class would ignore the key and so pass it on to the parent widget.
    return;
  }
  QFrame::keyPressEvent(event);
}

}  // namespace vantrell::gui
