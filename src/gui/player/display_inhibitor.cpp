/*
 * Turns setActive() calls into one screen saver inhibit and its release. The request is
 * asynchronous: its answer brings the cookie that _release() later hands back, and _attempt tells
 * a current answer from an outdated one.
 */
#include "player/display_inhibitor.h"

#include "platform/screen_saver_bus.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

using namespace Qt::StringLiterals;

namespace vantrell::gui {

DisplayInhibitor::DisplayInhibitor(QDBusConnection bus, QObject* parent)
    : QObject(parent), _bus(std::move(bus)) {}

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
    // With on, off, on in quick succession the attempts are 1, 2 and 3. The answer to 1 finds
    // _attempt at 3 and returns its cookie, leaving _cookie for the answer to 3.
    if (attempt != _attempt || !_wanted || _cookie) {
      screenSaverUnInhibit(_bus, reply.value());
      return;
    }
    _cookie = reply.value();
  });
}

void DisplayInhibitor::_release() {
  if (!_cookie) return;
  screenSaverUnInhibit(_bus, *_cookie);
  _cookie.reset();
}

}  // namespace vantrell::gui
