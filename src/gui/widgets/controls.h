#pragma once

#include <QString>

class QLabel;
class QPushButton;
class QFrame;
class QWidget;

namespace vantrell::gui {

// Small constructors that give every control its object name, accessible name
// and themed kind in one place.

// kind: "primary", "secondary", "text", "danger" (see Theme).
QPushButton* makeButton(const QString& objectName, const QString& kind, QWidget* parent = nullptr);
// An icon-only button; the tooltip doubles as its accessible name.
QPushButton* makeIconButton(const QString& objectName, const QString& icon, QWidget* parent = nullptr);
// Sets text and accessible name together (buttons, check boxes).
void setButtonText(QPushButton* button, const QString& text);
void setIconTooltip(QPushButton* button, const QString& tooltip);
QLabel* makeLabel(const QString& textStyle, QWidget* parent = nullptr, const QString& objectName = {});
QFrame* makeCard(QWidget* parent = nullptr, const QString& objectName = {});
QFrame* makeDivider(QWidget* parent = nullptr);
// Makes a clickable widget that is not a button (a drop zone, a tile) read as a
// button to assistive technology, whose press action emits its clicked()
// signal the way a click does.
void exposeAsButton(QWidget* widget);
// A label showing one Material icon glyph.
QLabel* makeIconLabel(const QString& icon, int pixelSize, QWidget* parent = nullptr);

}  // namespace vantrell::gui
