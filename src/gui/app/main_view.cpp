/*
 * Decides which of three pages fills the window and keeps the theme and title in step with the
 * application state. AppState signals lead to three render methods that read the current fields
 * afresh, so a repeated call does no harm. Pages are created when first needed and deleted once
 * the state has moved on. The last theme and title are remembered, so an unchanged result causes
 * no work and no signal.
 */
#include "app/main_view.h"

#include "app/app_scope.h"
#include "app/home_shell.h"
#include "app/system_color_scheme.h"
#include "pages/login_page.h"
#include "pages/version_required_page.h"
#include "platform/progress_title.h"
#include "theme/theme.h"
#include "vantrell/build_config.h"
#include "widgets/snack_bar.h"

#include <QApplication>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPropertyAnimation>
#include <QStackedWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace vantrell::gui {

MainView::MainView(AppScope& scope, QWidget* parent) : QWidget(parent), _scope(scope) {
  setObjectName(u"mainView"_s);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  _stack = new QStackedWidget(this);
  layout->addWidget(_stack);
  _snack = new SnackBar(this);
  connect(&_scope, &AppScope::messageRequested, _snack, &SnackBar::showMessage);
  _systemScheme = new SystemColorScheme(this);
  connect(_systemScheme, &SystemColorScheme::changed, this, [this] { _applyTheme(); });
  // Which page leads follows the version check and the session; the theme and
  // the title follow the preferences, and the title also the jobs' progress.
  AppState& state = _scope.state();
  connect(&state, &AppState::versionChanged, this, &MainView::_renderTop);
  connect(&state, &AppState::sessionChanged, this, &MainView::_renderTop);
  connect(&state, &AppState::preferencesChanged, this, [this] {
    _applyTheme();
    _renderTitle();
  });
  connect(&state, &AppState::jobsInserted, this, &MainView::_renderTitle);
  connect(&state, &AppState::jobsRemoved, this, &MainView::_renderTitle);
  connect(&state, &AppState::jobsUpdated, this, &MainView::_renderTitle);
  // The theme comes first, so the first page is built under the right look. It reads
  // _systemScheme, which therefore has to exist by now.
  _applyTheme();
  _renderTop();
  _renderTitle();
}

MainView::~MainView() = default;

QString MainView::applicationTitle() const {
  return tr("Vantrell Upload %1").arg(QString::fromLatin1(build::kAppVersion));
}

void MainView::_renderTop() {
  const AppStateFields& f = _scope.fields();
  // The gate outranks the session: a signed-in user whose version is still being checked sees the
  // gate, not the home shell.
  const bool gate = f.versionStatus == VersionStatus::upgradeRequired ||
                    f.versionStatus == VersionStatus::unavailable ||
                    f.versionStatus == VersionStatus::checking;
  const Top top = gate ? Top::versionGate : f.signedIn ? Top::home : Top::login;

  QWidget* shown = nullptr;
  switch (top) {
    case Top::versionGate:
      if (!_gate) {
        _gate = new VersionRequiredPage(_scope, _stack);
        _stack->addWidget(_gate);
      }
      shown = _gate;
      break;
    case Top::home:
      if (!_home) {
        _home = new HomeShell(_scope, _stack);
        _stack->addWidget(_home);
      }
      shown = _home;
      break;
    case Top::login:
      if (!_login) {
        _login = new LoginPage(_scope, _stack);
        _stack->addWidget(_login);
      }
      shown = _login;
      break;
  }
  // The new page is made current before old ones are dropped below, so the stack does not have to
  // pick a replacement by itself.
  if (_stack->currentWidget() != shown) _stack->setCurrentWidget(shown);
  // Pages that are not shown go away: a new sign-in starts on a fresh home
  // shell with only the Jobs tab, and the sign-in page starts empty.
  if (top != Top::home && _home && !(top == Top::versionGate && f.signedIn)) {
    // Deletion is deferred because a handler of the page may still be on the call stack. The
    // pointer is cleared at once, so the next render builds a new page instead of showing the
    // dying one.
    _home->deleteLater();
    _home = nullptr;
  }
  if (top == Top::home && _login) {
    _login->deleteLater();
    _login = nullptr;
  }
  if (top != Top::versionGate && _gate) {
    _gate->deleteLater();
    _gate = nullptr;
  }
  _top = top;
  // The snack bar is a sibling of the stack, so it is put back on top to keep messages visible
  // over the page.
  _snack->raise();
}

void MainView::_renderTitle() {
  // While jobs transfer the title (and so the task bar) leads with the overall progress.
  const QString title = progressTitle(_scope.fields(), applicationTitle());
  // The constructor's own call emits before an owner can connect, so the first title has to be
  // read from windowTitle().
  if (title != _title) {
    _title = title;
    Q_EMIT titleChanged(title);
  }
}

void MainView::_applyTheme() {
  const ThemeMode mode = _scope.fields().themeMode;
  const bool dark = mode == ThemeMode::dark || (mode == ThemeMode::system && _systemScheme->prefersDark());
  // _appliedDark is empty until the first call, and an empty optional equals neither true nor
  // false, so the first call gets past this check.
  if (_appliedDark == dark) return;
  const bool first = !_appliedDark.has_value() && !window()->isVisible();
  QLabel* fade = nullptr;
  if (!first && isVisible()) {
    // Cross-fade: the old look lies on top and fades out.
    fade = new QLabel(window());
    // The picture has to be taken before Theme::apply, since afterwards the window would already
    // draw itself in the new colours.
    fade->setPixmap(window()->grab());
    fade->setGeometry(window()->rect());
    // Clicks during the fade reach the real widgets below.
    fade->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  _appliedDark = dark;
  Theme::apply(*qApp, dark);
  if (fade) {
    fade->show();
    fade->raise();
    auto* effect = new QGraphicsOpacityEffect(fade);
    fade->setGraphicsEffect(effect);
    auto* animation = new QPropertyAnimation(effect, "opacity", fade);
    animation->setDuration(200);
    animation->setStartValue(1.0);
    animation->setEndValue(0.0);
    // The label owns both the effect and the animation, so deleting it releases all three.
    connect(animation, &QPropertyAnimation::finished, fade, &QObject::deleteLater);
    animation->start();
  }
}

void MainView::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // The title contains translated text, so it is rebuilt when the language changes.
  if (event->type() == QEvent::LanguageChange) _renderTitle();
}

}  // namespace vantrell::gui
