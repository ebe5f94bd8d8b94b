#include "views/device_common.h"

#include "flows/device_list.h"
#include "state/app_state.h"

#include <qcoro/qcorosignal.h>
#include <QDialog>
#include <QPainter>
#include <QPixmap>
#include <QPointer>

#include <memory>

using namespace Qt::StringLiterals;

namespace vantrell::gui {

namespace {

// Relays a dialog's end, or its destruction, as one signal a coroutine can await.
class DialogEnd : public QObject {
  Q_OBJECT

 public:
  explicit DialogEnd(QDialog* dialog) {
    connect(dialog, &QDialog::finished, this, &DialogEnd::ended);
    connect(dialog, &QObject::destroyed, this, [this] { Q_EMIT ended(QDialog::Rejected); });
  }

 Q_SIGNALS:
  void ended(int result);
};

}  // namespace

bool isRegisteringRole(const QString& role) {
  return mayRegisterDevices(role);
}

bool isModelAddingRole(const QString& role) {
  return mayAddDeviceModels(role);
}

QString kitText(const QString& kit, bool zh) {
  return deviceKitText(kit, zh);
}

const void* sessionKey(const AppStateFields& fields) {
  return fields.signedIn ? fields.api.get() : nullptr;
}

QIcon glyphIcon(const QString& name, Token token, int pixelSize) {
  QIcon icon;
  if (!Theme::hasIconFont()) return icon;
  for (const int scale : {1, 2}) {
    QPixmap pixmap(pixelSize * scale, pixelSize * scale);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(Theme::iconFont(pixelSize * scale));
    painter.setPen(Theme::color(token));
    painter.drawText(pixmap.rect(), Qt::AlignCenter, Theme::icon(name));
    painter.end();
    pixmap.setDevicePixelRatio(scale);
    icon.addPixmap(pixmap);
  }
  return icon;
}

QCoro::Task<int> dialogResult(QDialog* dialog) {
  if (!dialog) co_return QDialog::Rejected;
  auto end = std::make_unique<DialogEnd>(dialog);
  auto wait = qCoro(end.get(), &DialogEnd::ended);
  const int result = co_await std::move(wait);
  co_return result;
}

}  // namespace vantrell::gui

#include "device_common.moc"
