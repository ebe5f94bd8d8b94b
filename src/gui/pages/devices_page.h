/*
 * Declares the page widget that mirrors a DeviceList: the list holds the devices, loading state
 * and error, the page only the widgets that show them, and its getters read straight through.
 */
#pragma once

#include "flows/device_list.h"

#include <QList>
#include <QWidget>

#include <optional>
#include <vector>

class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace vantrell::gui {

class AppScope;

// The devices bound to the account, and device registration: draws the
// account's DeviceList.
class DevicesPage : public QWidget {
  Q_OBJECT

 public:
  explicit DevicesPage(AppScope& scope, QWidget* parent = nullptr);

  bool loading() const;
  std::optional<QString> error() const;
  const std::vector<BoundDevice>& devices() const;

 protected:
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void _onRegister();
  void _render();
  void _showState();
  void _rebuildCards();
  void _updateCards(const QModelIndex& first, const QModelIndex& last);

  AppScope& _scope;
  // Held by reference, so the list must outlive the page.
  DeviceList& _list;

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
  // One card for each row, in row order; _rebuildCards fills it and _updateCards finds cards by
  // row number.
  QList<QFrame*> _cardList;
};

}  // namespace vantrell::gui
