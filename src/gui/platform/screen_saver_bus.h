#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>

namespace vantrell::gui {

// A call to the freedesktop screen saver service (Inhibit, UnInhibit).
QDBusMessage screenSaverCall(const QString& method);
// Gives back an inhibition; nobody waits for the answer.
void screenSaverUnInhibit(QDBusConnection bus, uint cookie);

}  // namespace vantrell::gui
