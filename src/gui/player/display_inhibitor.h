#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <optional>

namespace vantrell::gui {

// Keeps the display awake while a preview plays: an
// org.freedesktop.ScreenSaver inhibit on the session bus, released when playback
// stops and when destroyed. Where no such service answers, it does nothing.
class DisplayInhibitor : public QObject {
  Q_OBJECT

 public:
  explicit DisplayInhibitor(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);
  ~DisplayInhibitor() override;

  // Asks for (true) or gives up (false) the inhibit; repeated calls are cheap.
  void setActive(bool active, const QString& reason);
  bool wanted() const { return _wanted; }
  bool holding() const { return _cookie.has_value(); }

 private:
  void _release();

  QDBusConnection _bus;
  bool _wanted = false;
  int _attempt = 0;  // answers of older requests are given back at once
  std::optional<uint> _cookie;
};

}  // namespace vantrell::gui
