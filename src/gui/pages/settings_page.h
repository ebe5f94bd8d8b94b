#pragma once

#include <QWidget>

namespace vantrell::gui {

class AppScope;

class SettingsPage : public QWidget {
  Q_OBJECT

 public:
  explicit SettingsPage(AppScope& scope, QWidget* parent = nullptr);

 private:
  AppScope& _scope;
};

}  // namespace vantrell::gui
