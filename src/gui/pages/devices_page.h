#pragma once

#include "util/json.h"

#include <qcoro/qcorotask.h>
#include <QWidget>

#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace vantrell::gui {

class AppScope;

// The devices bound to the account, and device registration.
class DevicesPage : public QWidget {
  Q_OBJECT

 public:
  explicit DevicesPage(AppScope& scope, QWidget* parent = nullptr);

  bool loading() const { return _loading; }
  const std::optional<QString>& error() const { return _error; }
  const Json& devices() const { return _devices; }
  const Json& names() const { return _names; }

  // Fetches the account's devices, then the model catalogue.
  QCoro::Task<> loadDevices();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QCoro::Task<> _onRegister();
  void _render();
  void _rebuildCards();

  AppScope& _scope;
  Json _devices = Json::array();
  Json _names = Json::array();
  bool _loading = true;
  std::optional<QString> _error;
  int _generation = 0;
  const void* _session = nullptr;
  int _dataVersion = 0;
  int _cardsVersion = -1;
  bool _cardsZh = true;

  QVBoxLayout* _outer = nullptr;
  QLabel* _title = nullptr;
  QPushButton* _refresh = nullptr;
  QPushButton* _register = nullptr;
  QLabel* _explanation = nullptr;
  QProgressBar* _progress = nullptr;
  QLabel* _errorLine = nullptr;
  QLabel* _empty = nullptr;
  QWidget* _cards = nullptr;
  QVBoxLayout* _cardsLayout = nullptr;
};

}  // namespace vantrell::gui
