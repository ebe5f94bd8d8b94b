#include "player/display_inhibitor.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

using namespace Qt::StringLiterals;

namespace vantrell::gui {

namespace {

QDBusMessage screenSaverCall(const QString& method) {
  return QDBusMessage::createMethodCall(u"org.freedesktop.ScreenSaver"_s, u"/org/freedesktop/ScreenSaver"_s,
                                        u"org.freedesktop.ScreenSaver"_s, method);
}

void unInhibit(QDBusConnection bus, uint cookie) {
  QDBusMessage call = screenSaverCall(u"UnInhibit"_s);
  call << cookie;
  bus.asyncCall(call);
}

}  // namespace

DisplayInhibitor::DisplayInhibitor(QDBusConnection bus, QObject* parent) : QObject(parent), _bus(std::move(bus)) {}

DisplayInhibitor::~DisplayInhibitor() {
  _wanted = false;
  _release();
}

void DisplayInhibitor::setActive(bool active, const QString& reason) {
  if (active == _wanted) return;
  _wanted = active;
  const int attempt = ++_attempt;
  if (!active) {
    _release();
    return;
  }
  if (!_bus.isConnected()) return;
  QDBusMessage call = screenSaverCall(u"Inhibit"_s);
  call << QCoreApplication::applicationName() << reason;
  auto* watcher = new QDBusPendingCallWatcher(_bus.asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, attempt] {
    watcher->deleteLater();
    QDBusPendingReply<uint> reply = *watcher;
    if (reply.isError()) return;
    if (attempt != _attempt || !_wanted || _cookie) {
      unInhibit(_bus, reply.value());
      return;
    }
    _cookie = reply.value();
  });
}

void DisplayInhibitor::_release() {
  if (!_cookie) return;
  unInhibit(_bus, *_cookie);
  _cookie.reset();
}

}  // namespace vantrell::gui
