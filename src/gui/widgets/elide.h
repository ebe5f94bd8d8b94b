#pragma once

#include <QString>

class QAbstractButton;
class QFontMetrics;
class QLabel;
class QWidget;

namespace vantrell::gui {

// Every text the window cuts with an ellipsis goes through here, so that the
// full text is always one hover away (the tooltip) and the widget carries it
// in the dynamic property kFullTextProperty for checks.
inline constexpr char kFullTextProperty[] = "fullText";
// For widgets that paint their own text: what they show of it.
inline constexpr char kShownTextProperty[] = "shownText";

// `full` cut to `width` pixels.
QString elide(const QFontMetrics& metrics, const QString& full, Qt::TextElideMode mode, int width);

// Sets what `widget` shows of `full` (`shown`): the full text in its tooltip
// when they differ (no tooltip when it fits), and both texts in its properties.
// For widgets that paint their own text; returns `shown`.
QString noteElided(QWidget* widget, const QString& full, const QString& shown);

// Shows `full` in a label or button cut to `width`, with noteElided's tooltip.
void setElidedText(QLabel* label, const QString& full, int width, Qt::TextElideMode mode = Qt::ElideRight);
void setElidedText(QAbstractButton* button, const QString& full, int width,
                   Qt::TextElideMode mode = Qt::ElideRight);

}  // namespace vantrell::gui
