#pragma once

#include <QWidget>

namespace vantrell::gui {

class AppScope;

class QueuePage : public QWidget {
  Q_OBJECT

 public:
  explicit QueuePage(AppScope& scope, QWidget* parent = nullptr);

 Q_SIGNALS:
  // The empty state's new job action.
  void newJobRequested();

 private:
  AppScope& _scope;
};

}  // namespace vantrell::gui
