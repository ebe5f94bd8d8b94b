/*
 * Cuts text to a pixel width and records on the widget both the full text and what is shown of it.
 * The setElidedText overloads measure with the widget's own font, pass the result through
 * noteElided, then set the visible text. Each write is guarded by a comparison, so repeating a
 * call with the same input touches neither properties, tooltip nor text.
 */
#include "widgets/elide.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QLabel>
#include <QVariant>

#include <algorithm>

namespace vantrell::gui {

QString elide(const QFontMetrics& metrics, const QString& full, Qt::TextElideMode mode, int width) {
  // A negative width counts as 0.
  return metrics.elidedText(full, mode, std::max(width, 0));
}

QString noteElided(QWidget* widget, const QString& full, const QString& shown) {
  if (widget->property(kFullTextProperty).toString() != full) widget->setProperty(kFullTextProperty, full);
  if (widget->property(kShownTextProperty).toString() != shown)
    widget->setProperty(kShownTextProperty, shown);
  // A tooltip only where something is hidden; an earlier full text goes with it.
  const QString tooltip = shown == full ? QString() : full;
  if (widget->toolTip() != tooltip) widget->setToolTip(tooltip);
  return shown;
}

void setElidedText(QLabel* label, const QString& full, int width, Qt::TextElideMode mode) {
  const QString shown = noteElided(label, full, elide(label->fontMetrics(), full, mode, width));
  if (label->text() != shown) label->setText(shown);
}

void setElidedText(QAbstractButton* button, const QString& full, int width, Qt::TextElideMode mode) {
  const QString shown = noteElided(button, full, elide(button->fontMetrics(), full, mode, width));
  if (button->text() != shown) button->setText(shown);
}

}  // namespace vantrell::gui
