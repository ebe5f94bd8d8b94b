#pragma once

#include <QDBusVariant>
#include <QObject>

namespace vantrell::gui {

// Whether the desktop prefers a dark colour scheme: the freedesktop appearance
// setting (xdg-desktop-portal) when a portal answers, else the lightness of the
// platform's own window colour. Follows changes while the program runs.
class SystemColorScheme : public QObject {
  Q_OBJECT

 public:
  explicit SystemColorScheme(QObject* parent = nullptr);
  bool prefersDark() const { return _dark; }

 Q_SIGNALS:
  void changed(bool dark);

 private Q_SLOTS:
  void _settingChanged(const QString& group, const QString& key, const QDBusVariant& value);

 private:
  void _set(bool dark);
  bool _dark = false;
};

}  // namespace vantrell::gui
