#pragma once

#include <QString>

class QFrame;
class QWidget;

namespace vantrell::gui {

// A card of one device of the account: title above a monospace subtitle.
QFrame* makeDeviceCard(const QString& title, const QString& subtitle, QWidget* parent);
// New texts for a card made by makeDeviceCard (another language).
void setDeviceCardTexts(QFrame* card, const QString& title, const QString& subtitle);

}  // namespace vantrell::gui
