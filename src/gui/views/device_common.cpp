/*
 * Small helpers: role questions are passed on to the device list rules, kit codes become display
 * names, glyphs become icons, and the end of a dialog becomes an awaitable result.
 */
#include "views/device_common.h"

#include "flows/device_list.h"
#include "util/signal_wait.h"

#include <QCoreApplication>
#include <QDialog>
#include <QPainter>
#include <QPixmap>

#include <memory>

using namespace Qt::StringLiterals;

namespace vantrell::gui {

bool isRegisteringRole(const QString& role) {
  return mayRegisterDevices(role);
}

bool isModelAddingRole(const QString& role) {
  return mayAddDeviceModels(role);
}

QString kitText(const QString& kit) {
  if (kit == u"quad"_s) return QCoreApplication::translate("vantrell::gui::DeviceKit", "Quad");
  if (kit == u"stereo"_s) return QCoreApplication::translate("vantrell::gui::DeviceKit", "Stereo");
  return kit;
}

QIcon glyphIcon(const QString& name, Token token, int pixelSize) {
  QIcon icon;
  if (!Theme::hasIconFont()) return icon;
  // Size 18 gives pixmaps of 18 and 36 pixels, both 18 logical units wide once the ratio is set,
  // so QIcon can pick the sharp one on a dense screen.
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
  // A dialog destroyed before it ends counts as rejected.
  int result = QDialog::Rejected;
  // The dialog is not touched after this wait, as it may be destroyed by then.
  SignalWait end(dialog, &QDialog::finished, std::nullopt, [&result](int code) { result = code; });
  co_await std::move(end);
  co_return result;
}

}  // namespace vantrell::gui
