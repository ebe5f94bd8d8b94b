#pragma once

#include <QPointer>

#include <QWidget>
#include "app/home_shell.h"
#include "pages/login_page.h"
#include "pages/version_required_page.h"

#include <optional>

class QStackedWidget;

namespace vantrell::gui {

class AppScope;
class HomeShell;
class LoginPage;
class SnackBar;
class SystemColorScheme;
class VersionRequiredPage;

// The main application view: on every render it shows the version gate while
// the version is checked, too old or uncheckable, else the home shell when
// signed in, else the sign-in page; it also applies the theme and the title.
class MainView : public QWidget {
  Q_OBJECT

 public:
  enum class Top { versionGate, home, login };

  explicit MainView(AppScope& scope, QWidget* parent = nullptr);
  ~MainView() override;

  Top top() const { return _top; }
  HomeShell* homeShell() const { return _home; }
  // The application title the state asks for ("Vantrell Upload 1.5.4" in English).
  QString applicationTitle() const;
  // What the window shows: the application title, led by the overall upload
  // progress while jobs transfer.
  QString windowTitle() const { return _title; }

 Q_SIGNALS:
  void titleChanged(const QString& title);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void _renderTop();
  void _renderTitle();
  void _applyTheme();

  AppScope& _scope;
  QStackedWidget* _stack = nullptr;
  QPointer<VersionRequiredPage> _gate;
  QPointer<HomeShell> _home;
  QPointer<LoginPage> _login;
  SnackBar* _snack = nullptr;
  SystemColorScheme* _systemScheme = nullptr;
  Top _top = Top::login;
  std::optional<bool> _appliedDark;
  QString _title;
};

}  // namespace vantrell::gui
