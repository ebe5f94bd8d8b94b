/*
 * Follows the state's active transfers and holds one sleep inhibitor for as long as there are
 * some. A state change reaches _update(), which acts only when the wanted value flips. _acquire()
 * asks logind first and falls back to _acquireScreenSaver() when the system bus or the answer
 * fails. Both answers arrive later, so each carries the attempt number it was asked under and
 * counts only while that number is still current. What is held sits in _fd or _cookie, and
 * _release() clears both.
 */
#include "platform/transfer_inhibitor.h"

#include "platform/screen_saver_bus.h"
#include "state/app_state.h"
#include "util/warn_once.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDebug>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace vantrell::gui {

namespace {

const QString kWho = u"Vantrell Upload"_s;

}  // namespace

TransferInhibitor::TransferInhibitor(AppState& state, QDBusConnection systemBus, QDBusConnection sessionBus,
                                     QObject* parent)
    : QObject(parent), _state(state), _system(std::move(systemBus)), _session(std::move(sessionBus)) {
  _listener = _state.addListener([this] { _update(); });
  // The listener reports changes only, so transfers that already run are picked up here.
  _update();
}

// The listener goes first, so that no state change can start a new request while the object is
// being taken down.
TransferInhibitor::~TransferInhibitor() {
  _state.removeListener(_listener);
  _wanted = false;
  ++_attempt;
  _release();
}

QString TransferInhibitor::_reason() const {
  return tr("Uploading capture sessions");
}

void TransferInhibitor::_update() {
  const bool wanted = _state.hasActiveTransfers();
  if (wanted == _wanted) return;
  _wanted = wanted;
  if (wanted) {
    if (!_acquiring && !holding()) _acquire();
  } else {
    // Example: a request goes out as attempt 1, the stop makes it 2 and a new start 3. The late
    // answer to 1 no longer matches, so it cannot be taken for the inhibitor of attempt 3.
    ++_attempt;  // an answer still on its way is released when it comes
    _acquiring = false;
    _release();
  }
}

void TransferInhibitor::_acquire() {
  _acquiring = true;
  const int attempt = ++_attempt;
  if (!_system.isConnected()) {
    _acquireScreenSaver();
    return;
  }
  QDBusMessage call =
      QDBusMessage::createMethodCall(u"org.freedesktop.login1"_s, u"/org/freedesktop/login1"_s,
                                     u"org.freedesktop.login1.Manager"_s, u"Inhibit"_s);
  call << u"sleep:idle"_s << kWho << _reason() << u"block"_s;
  auto* watcher = new QDBusPendingCallWatcher(_system.asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, attempt] {
    watcher->deleteLater();
    QDBusPendingReply<QDBusUnixFileDescriptor> reply = *watcher;
    if (attempt != _attempt) return;  // released meanwhile: dropping the reply closes the descriptor
    if (reply.isError() || !reply.value().isValid()) {
      warnOnce(u"logind inhibitor unavailable: "_s + reply.error().message());
      // _acquiring stays true across the fallback, which belongs to the same attempt and therefore
      // reads _attempt without raising it.
      _acquireScreenSaver();
      return;
    }
    _acquiring = false;
    _fd = reply.value();
  });
}

void TransferInhibitor::_acquireScreenSaver() {
  const int attempt = _attempt;
  if (!_session.isConnected()) {
    _acquiring = false;
    return;
  }
  QDBusMessage call = screenSaverCall(u"Inhibit"_s);
  call << kWho << _reason();
  auto* watcher = new QDBusPendingCallWatcher(_session.asyncCall(call), nullptr);
  QPointer<TransferInhibitor> self(this);
  QDBusConnection bus = _session;
  // Without a context object: a cookie that arrives after we are gone is still handed back.
  connect(watcher, &QDBusPendingCallWatcher::finished, [self, watcher, attempt, bus] {
    watcher->deleteLater();
    QDBusPendingReply<uint> reply = *watcher;
    if (reply.isError()) {
      warnOnce(u"screen saver inhibitor unavailable: "_s + reply.error().message());
      // Only the current attempt may clear the flag, since a newer request may already be running
      // under it.
      if (self && attempt == self->_attempt) self->_acquiring = false;
      return;
    }
    if (!self || attempt != self->_attempt) {
      screenSaverUnInhibit(bus, reply.value());
      return;
    }
    self->_acquiring = false;
    self->_cookie = reply.value();
  });
}

void TransferInhibitor::_release() {
  if (_fd.isValid()) _fd = QDBusUnixFileDescriptor();  // closing our descriptor ends the logind inhibitor
  if (_cookie) {
    screenSaverUnInhibit(_session, *_cookie);
    _cookie.reset();
  }
}

}  // namespace vantrell::gui
