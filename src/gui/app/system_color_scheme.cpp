/*
 * Finds out whether the desktop wants dark colours, starting from a palette guess that a portal
 * answer may replace. Later portal signals go through _set, which emits changed only for a real
 * change. The constructor emits nothing, so the starting value has to be read with prefersDark().
 */
#include "app/system_color_scheme.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QGuiApplication>
#include <QPalette>

using namespace Qt::StringLiterals;

namespace vantrell::gui {

namespace {

const QString kPortalService = u"org.freedesktop.portal.Desktop"_s;
const QString kPortalPath = u"/org/freedesktop/portal/desktop"_s;
const QString kSettings = u"org.freedesktop.portal.Settings"_s;

// The portal's value: 0 no preference, 1 dark, 2 light.
std::optional<bool> schemeFrom(const QVariant& value) {
  QVariant v = value;
  // The value can arrive wrapped in more than one D-Bus variant, so layers are peeled off until a
  // plain value is left.
  while (v.canConvert<QDBusVariant>() && v.userType() == qMetaTypeId<QDBusVariant>())
    v = v.value<QDBusVariant>().variant();
  bool ok = false;
  const uint scheme = v.toUInt(&ok);
  // An empty result makes the callers keep the value they have, so "no preference" does not mean
  // light.
  if (!ok || scheme == 0) return std::nullopt;
  return scheme == 1;
}

}  // namespace

SystemColorScheme::SystemColorScheme(QObject* parent) : QObject(parent) {
  const QColor window = QGuiApplication::palette().color(QPalette::Window);
  _dark = window.lightness() < 128;
  QDBusConnection bus = QDBusConnection::sessionBus();
  // Without a session bus the palette guess stands, and no later changes are followed.
  if (!bus.isConnected()) return;
  QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kSettings, u"Read"_s);
  call << u"org.freedesktop.appearance"_s << u"color-scheme"_s;
  // A short wait: the portal answers at once or is not there.
  const QDBusMessage reply = bus.call(call, QDBus::Block, 500);
  if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
    if (auto dark = schemeFrom(reply.arguments().first())) _dark = *dark;
  }
  bus.connect(kPortalService, kPortalPath, kSettings, u"SettingChanged"_s, this,
              SLOT(_settingChanged(QString, QString, QDBusVariant)));
}

void SystemColorScheme::_settingChanged(const QString& group, const QString& key, const QDBusVariant& value) {
  // The portal sends this signal for other settings too.
  if (group != u"org.freedesktop.appearance"_s || key != u"color-scheme"_s) return;
  if (auto dark = schemeFrom(value.variant())) _set(*dark);
}

void SystemColorScheme::_set(bool dark) {
  if (dark == _dark) return;
  _dark = dark;
  Q_EMIT changed(dark);
}

}  // namespace vantrell::gui
