/*
 * Holds the widget that MainView builds for a signed-in user and deletes once the session is over.
 * Its state is a few plain fields, each with a read-only getter: the selected tab, the tabs
 * visited, a panel counter, the dropped folder and the drag flag. Child widgets and tab pages sit
 * behind pointers that start out null.
 */
#pragma once

#include <QPointer>
#include <QSet>
#include <QWidget>

#include <optional>

class QPushButton;
class QStackedWidget;
class QLabel;

namespace vantrell::gui {

class AppScope;
class BrandTitle;
class NavBar;
class QueuePage;

// The home screen of a signed-in user: title bar, four kept-alive tabs with a
// bottom navigation bar, and the window-wide folder drop target of the Jobs tab.
class HomeShell : public QWidget {
  Q_OBJECT

 public:
  // The values are positions. NavBar builds its four buttons in this same order, and _tabPages has
  // one slot for each, so a change here must be made in those places too.
  enum Tab { jobsTab = 0, newJobTab = 1, devicesTab = 2, settingsTab = 3 };

  explicit HomeShell(AppScope& scope, QWidget* parent = nullptr);

  int selectedTab() const { return _selectedTab; }
  bool isDragging() const { return _dragging; }
  int panelGeneration() const { return _panelGeneration; }
  std::optional<QString> droppedFolder() const { return _droppedFolder; }
  QSet<int> visitedTabs() const { return _visitedTabs; }
  QWidget* tabPage(int tab) const;

  void _selectTab(int index);
  void _dropOnHome(const QStringList& paths);
  void _jobCreated();

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void _render();
  void _renderTexts();
  void _renderAccount();
  void _ensurePage(int tab);
  void _replaceNewJobPanel();
  void _showOverlay(bool show);

  AppScope& _scope;
  int _selectedTab = 0;
  int _panelGeneration = 0;
  std::optional<QString> _droppedFolder;
  bool _dragging = false;
  // Starts with 0 to agree with _selectedTab, so the Jobs tab counts as visited from the outset.
  QSet<int> _visitedTabs{0};

  BrandTitle* _brand = nullptr;
  QPushButton* _accountButton = nullptr;
  QPushButton* _newJobButton = nullptr;
  QStackedWidget* _pages = nullptr;
  QWidget* _tabPages[4] = {nullptr, nullptr, nullptr, nullptr};
  NavBar* _nav = nullptr;
  QWidget* _overlay = nullptr;
  QLabel* _overlayText = nullptr;
};

}  // namespace vantrell::gui
