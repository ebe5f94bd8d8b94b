#pragma once

#include <QWidget>

namespace vantrell::gui {

class AppScope;

// The devices bound to the account, and device registration.
class DevicesPage : public QWidget {
  Q_OBJECT

 public:
  explicit DevicesPage(AppScope& scope, QWidget* parent = nullptr);

 private:
  AppScope& _scope;
};

}  // namespace vantrell::gui
