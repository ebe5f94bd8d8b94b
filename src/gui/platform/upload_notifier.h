#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QString>

#include <functional>

namespace vantrell {
class AppState;
enum class JobStatusUi;
}  // namespace vantrell

namespace vantrell::gui {

// Desktop notifications (org.freedesktop.Notifications) when a job finishes
// or fails while the window is not the active one: which session, and what
// happened. Silent where no notification service answers.
class UploadNotifier : public QObject {
  Q_OBJECT

 public:
  // `windowActive` tells whether the user is looking at the window (the
  // window's isActiveWindow()); notifications are only sent when it is not.
  UploadNotifier(AppState& state, std::function<bool()> windowActive,
                 QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);
  ~UploadNotifier() override;

  // Notifications sent so far (for tests and diagnostics).
  int sent() const { return _sent; }

 private:
  void _stateChanged();
  void _notify(const QString& summary, const QString& body, const QString& category);

  AppState& _state;
  std::function<bool()> _windowActive;
  QDBusConnection _bus;
  int _listener = 0;
  quint64 _session = 0;                   // the state's session generation the statuses belong to
  QHash<QString, JobStatusUi> _statuses;  // last seen status per job id
  int _sent = 0;
};

}  // namespace vantrell::gui
