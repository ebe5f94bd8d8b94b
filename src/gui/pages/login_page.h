#pragma once

#include <QWidget>

namespace vantrell::gui {

class AppScope;

class LoginPage : public QWidget {
  Q_OBJECT

 public:
  explicit LoginPage(AppScope& scope, QWidget* parent = nullptr);

 private:
  AppScope& _scope;
};

}  // namespace vantrell::gui
