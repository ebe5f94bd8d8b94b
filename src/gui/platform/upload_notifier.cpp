/*
 * Watches the job list and sends a desktop notification when a known job becomes submitted or
 * failed. Each state change compares the jobs with _statuses, the picture kept from the change
 * before, and then replaces that picture. _notify() builds the D-Bus call and sends it without
 * waiting. The type registration in the constructor has to come before the first call that carries
 * an icon.
 */
#include "platform/upload_notifier.h"

#include "state/app_state.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>

using namespace Qt::StringLiterals;

namespace vantrell::gui {

namespace {

// The "image-data" hint: (width, height, rowstride, has_alpha, bits, channels, data).
struct NotificationImage {
  QImage image;
};

// The fields must go out in exactly this order and with these types. bytesPerLine() is 64 bits
// wide, so it is cast to the 32-bit integer the hint expects. A 64 by 64 image gives a rowstride
// of 64 * 4 = 256 and 256 * 64 = 16384 bytes of data.
QDBusArgument& operator<<(QDBusArgument& argument, const NotificationImage& value) {
  const QImage image = value.image.convertToFormat(QImage::Format_RGBA8888);
  argument.beginStructure();
  argument << image.width() << image.height() << static_cast<int>(image.bytesPerLine()) << true << 8 << 4
           << QByteArray(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes());
  argument.endStructure();
  return argument;
}

// Needed all the same, because qDBusRegisterMetaType() requires both operators.
const QDBusArgument& operator>>(const QDBusArgument& argument, NotificationImage&) {
  return argument;  // never read back
}

}  // namespace

}  // namespace vantrell::gui

Q_DECLARE_METATYPE(vantrell::gui::NotificationImage)

namespace vantrell::gui {

UploadNotifier::UploadNotifier(AppState& state, std::function<bool()> windowActive, QDBusConnection bus,
                               QObject* parent)
    : QObject(parent), _state(state), _windowActive(std::move(windowActive)), _bus(std::move(bus)) {
  static const bool registered = [] {
    qDBusRegisterMetaType<NotificationImage>();
    return true;
  }();
  Q_UNUSED(registered);
  _session = _state.sessionGeneration();
  // Jobs already in the list are recorded silently, so an upload that finished before this object
  // existed is not announced.
  for (const auto& job : _state.fields().jobs) _statuses.insert(job->id, job->status);
  _listener = _state.addListener([this] { _stateChanged(); });
}

UploadNotifier::~UploadNotifier() {
  _state.removeListener(_listener);
}

void UploadNotifier::_stateChanged() {
  const AppStateFields& fields = _state.fields();
  // Another account's queue: its jobs did not just change.
  if (_state.sessionGeneration() != _session) {
    _session = _state.sessionGeneration();
    _statuses.clear();
    for (const auto& job : fields.jobs) _statuses.insert(job->id, job->status);
    return;
  }
  // Built afresh from the current jobs, so ids that left the list are forgotten.
  QHash<QString, JobStatusUi> next;
  for (const auto& job : fields.jobs) {
    next.insert(job->id, job->status);
    const auto before = _statuses.constFind(job->id);
    // A job seen for the first time has no earlier status to differ from, so it stays silent even
    // if it is already failed.
    if (before == _statuses.constEnd() || *before == job->status) continue;
    const bool done = job->status == JobStatusUi::submitted;
    const bool failed = job->status == JobStatusUi::failed;
    // A change skipped because the window is active is still recorded in next, so it is not
    // announced later when the window loses focus.
    if ((!done && !failed) || (_windowActive && _windowActive())) continue;
    const QString session =
        job->labelTitle.isEmpty() ? job->sessionId : job->sessionId + u" · "_s + job->labelTitle;
    if (done) {
      _notify(tr("Upload complete"), session, u"transfer.complete"_s);
    } else {
      QString body = session;
      if (job->error && !job->error->isEmpty()) body += u"\n"_s + *job->error;
      _notify(tr("Upload failed"), body, u"transfer.error"_s);
    }
  }
  _statuses = std::move(next);
}

void UploadNotifier::_notify(const QString& summary, const QString& body, const QString& category) {
  if (!_bus.isConnected()) return;
  QDBusMessage call =
      QDBusMessage::createMethodCall(u"org.freedesktop.Notifications"_s, u"/org/freedesktop/Notifications"_s,
                                     u"org.freedesktop.Notifications"_s, u"Notify"_s);
  const QString appName = QGuiApplication::applicationDisplayName().isEmpty()
                              ? u"Vantrell Upload"_s
                              : QGuiApplication::applicationDisplayName();
  const QString desktopEntry = QGuiApplication::desktopFileName();
  QVariantMap hints;
  if (!desktopEntry.isEmpty()) hints.insert(u"desktop-entry"_s, desktopEntry);
  hints.insert(u"category"_s, category);
  const QIcon icon = QGuiApplication::windowIcon();
  if (!icon.isNull()) {
    NotificationImage image{icon.pixmap(64, 64).toImage()};
    if (!image.image.isNull()) hints.insert(u"image-data"_s, QVariant::fromValue(image));
  }
  // The 0 asks for a new notification instead of replacing one, the empty list means no action
  // buttons, and -1 leaves the display time to the service.
  call << appName << 0u << desktopEntry << summary << body << QStringList() << hints << -1;
  // Nobody waits for the answer: without a notification service the call simply fails.
  _bus.asyncCall(call);
  // Counts calls handed to the bus, whether or not a service showed them.
  ++_sent;
}

}  // namespace vantrell::gui
