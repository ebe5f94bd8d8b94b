#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace vantrell::gui {

class AppScope;
class BrandTitle;

// Shown instead of every other screen while the version is being checked, is
// too old for the service or could not be checked. It explains why work is
// blocked and offers the download page, or reconnecting and checking again.
// Its only state is the service address being typed, taken from the state once
// when the page is created.
class VersionRequiredPage : public QWidget {
  Q_OBJECT

 public:
  explicit VersionRequiredPage(AppScope& scope, QWidget* parent = nullptr);

  QString address() const;

  // The page's actions, as its buttons run them.
  void openDownload();
  void copyDownloadLink();
  void changeServer();
  void checkAgain();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  // A new theme (the system's scheme may change it without a state change)
  // re-tints what the page colours itself.
  void changeEvent(QEvent* event) override;

 private:
  void _render();

  AppScope& _scope;
  bool _rendering = false;
  QWidget* _viewport = nullptr;
  QWidget* _content = nullptr;
  BrandTitle* _brand = nullptr;
  QWidget* _spinner = nullptr;
  QLabel* _symbol = nullptr;
  QLabel* _title = nullptr;
  QLabel* _body = nullptr;

  QWidget* _upgradeActions = nullptr;
  QPushButton* _openDownload = nullptr;
  QLineEdit* _downloadUrl = nullptr;
  QPushButton* _copyLink = nullptr;
  QPushButton* _upgradeCheckAgain = nullptr;

  QWidget* _unavailableActions = nullptr;
  QLabel* _addressLabel = nullptr;
  QLineEdit* _address = nullptr;
  QPushButton* _reconnect = nullptr;
  QPushButton* _checkAgain = nullptr;

  int _busy = 0;  // reconnects and checks still running
};

}  // namespace vantrell::gui
