#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QString>

#include <optional>

namespace vantrell {
class AppState;
}

namespace vantrell::gui {

// Keeps the system from sleeping while uploads transfer: a logind "sleep:idle"
// block inhibitor (org.freedesktop.login1, system bus), or where logind does
// not answer, an org.freedesktop.ScreenSaver inhibit on the session bus.
// Released as soon as no transfer runs, and when destroyed (at exit).
class TransferInhibitor : public QObject {
  Q_OBJECT

 public:
  TransferInhibitor(AppState& state, QDBusConnection systemBus = QDBusConnection::systemBus(),
                    QDBusConnection sessionBus = QDBusConnection::sessionBus(), QObject* parent = nullptr);
  ~TransferInhibitor() override;

  // An inhibitor is held right now.
  bool holding() const { return _fd.isValid() || _cookie.has_value(); }

 private:
  void _update();
  void _acquire();
  void _acquireScreenSaver();
  void _release();
  QString _reason() const;

  AppState& _state;
  QDBusConnection _system;
  QDBusConnection _session;
  int _listener = 0;
  bool _wanted = false;
  bool _acquiring = false;
  int _attempt = 0;  // answers of older attempts are released at once
  QDBusUnixFileDescriptor _fd;
  std::optional<uint> _cookie;
};

}  // namespace vantrell::gui
