/*
 * Builds method calls to the freedesktop screen saver service in one place, so that callers add
 * only their arguments, such as the cookie UnInhibit needs.
 */
#include "platform/screen_saver_bus.h"

#include <QDBusPendingCall>

using namespace Qt::StringLiterals;

namespace vantrell::gui {

QDBusMessage screenSaverCall(const QString& method) {
  return QDBusMessage::createMethodCall(u"org.freedesktop.ScreenSaver"_s, u"/org/freedesktop/ScreenSaver"_s,
                                        u"org.freedesktop.ScreenSaver"_s, method);
}

void screenSaverUnInhibit(QDBusConnection bus, uint cookie) {
  QDBusMessage call = screenSaverCall(u"UnInhibit"_s);
  call << cookie;
  bus.asyncCall(call);
}

}  // namespace vantrell::gui
