#pragma once

#include <QWidget>

namespace vantrell::gui {

class AppScope;

class VersionRequiredPage : public QWidget {
  Q_OBJECT

 public:
  explicit VersionRequiredPage(AppScope& scope, QWidget* parent = nullptr);

 private:
  AppScope& _scope;
};

}  // namespace vantrell::gui
