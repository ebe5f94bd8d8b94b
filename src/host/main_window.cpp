#include "main_window.h"

#include "app/app_scope.h"
#include "app/main_view.h"
#include "app/startup_view.h"
#include "platform/transfer_inhibitor.h"
#include "platform/upload_notifier.h"
#include "theme/theme.h"
#include "vantrell/build_config.h"

#include <qcoro/qcorotask.h>
#include <QApplication>
#include <QCloseEvent>
#include <QDBusConnection>
#include <QPointer>
#include <QScreen>
#include <QSettings>
#include <QStackedWidget>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace vantrell::host {

namespace {

const QString kGeometryKey = u"window/geometry"_s;

QCoro::Task<> quitAfter(QPointer<MainWindow> window, gui::AppScope* scope, std::function<void()> done) {
  auto prepare = scope->prepareQuit();
  co_await std::move(prepare);
  if (window) done();
}

}  // namespace

MainWindow::MainWindow(AppState& state, std::shared_ptr<QSettings> settings, AppFlows* flows, QWidget* parent)
    : QMainWindow(parent), _state(state), _settings(std::move(settings)) {
  setObjectName(u"mainWindow"_s);
  _scope = new gui::AppScope(state, flows, this);
  _stack = new QStackedWidget(this);
  setCentralWidget(_stack);
  _startup = new gui::StartupView(state, _stack);
  _stack->addWidget(_startup);
  connect(_startup, &gui::StartupView::ready, this, &MainWindow::_showMain);

  // The title once at set-up; the main view keeps it in step with the language.
  setWindowTitle(QCoreApplication::translate("vantrell::gui::MainView", "Vantrell Upload %1")
                     .arg(QString::fromLatin1(build::kAppVersion)));
  _restoreFrame();
}

MainWindow::~MainWindow() {
  // Pages, sheets and the player page reach the scope until they are gone (the
  // player page even from its destructor): the child widgets go first, newest
  // first, and the scope after them with the window's other children.
  QList<QPointer<QWidget>> widgets;
  for (QWidget* widget : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
    widgets.prepend(widget);
  for (const QPointer<QWidget>& widget : widgets) delete widget.data();
}

void MainWindow::_restoreFrame() {
  const QByteArray saved = _settings ? _settings->value(kGeometryKey).toByteArray() : QByteArray();
  if (!saved.isEmpty()) restoreGeometry(saved);
  // Read before the minimum applies, which would stretch a small frame.
  const QSize size = saved.isEmpty() ? QSize() : geometry().size();
  setMinimumSize(kMinimumSize);
  // A remembered frame below the minimum (or none at all) gives way to the default size.
  if (saved.isEmpty() || size.width() < kMinimumSize.width() || size.height() < kMinimumSize.height()) {
    resize(kFallbackSize);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      const QRect available = screen->availableGeometry();
      move(available.center() - QPoint(kFallbackSize.width() / 2, kFallbackSize.height() / 2));
    }
    return;
  }
  // A frame saved on a larger screen (or one no longer attached) is moved back
  // inside the screen it lands on, and shrunk to it where the screen holds the
  // minimum size; the top left comes first, so that the title bar stays
  // reachable when the frame is still larger than the screen.
  QScreen* screen = QGuiApplication::screenAt(geometry().center());
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect available = screen->availableGeometry();
  const QSize margins = frameGeometry().size() - geometry().size();
  const QSize room = available.size() - margins;
  QSize fitted = geometry().size();
  if (room.width() >= kMinimumSize.width()) fitted.setWidth(std::min(fitted.width(), room.width()));
  if (room.height() >= kMinimumSize.height()) fitted.setHeight(std::min(fitted.height(), room.height()));
  if (fitted != geometry().size()) resize(fitted);
  const QRect frame = frameGeometry();
  QPoint topLeft = frame.topLeft();
  topLeft.setX(std::max(std::min(topLeft.x(), available.right() + 1 - frame.width()), available.left()));
  topLeft.setY(std::max(std::min(topLeft.y(), available.bottom() + 1 - frame.height()), available.top()));
  if (topLeft != frame.topLeft()) move(topLeft);
}

void MainWindow::start() {
  // The startup window is light whatever the saved choice; the main view
  // applies the chosen theme once the state is restored.
  gui::Theme::apply(*qApp, false);
  _startup->_restore();
}

void MainWindow::_showMain() {
  if (_main) return;
  _main = new gui::MainView(*_scope, _stack);
  _stack->addWidget(_main);
  _stack->setCurrentWidget(_main);
  setWindowTitle(_main->windowTitle());
  connect(_main, &gui::MainView::titleChanged, this, &QWidget::setWindowTitle);
  _startup->deleteLater();
  _startup = nullptr;
  // Finished and failed jobs are announced while the window is in the
  // background, and the machine stays awake while anything transfers.
  new gui::UploadNotifier(
      _state, [this] { return isActiveWindow(); }, QDBusConnection::sessionBus(), this);
  new gui::TransferInhibitor(_state, QDBusConnection::systemBus(), QDBusConnection::sessionBus(), this);
  // Coming back to the foreground re-checks the version (and retries the session).
  connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState appState) {
    if (appState == Qt::ApplicationActive && _main) (void)_state.retryVersion();
  });
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (_readyToClose) {
    event->accept();
    return;
  }
  event->ignore();
  if (_settings) {
    _settings->setValue(kGeometryKey, saveGeometry());
    _settings->sync();
  }
  if (_quitting) return;
  _quitting = true;
  QPointer<MainWindow> self(this);
  (void)quitAfter(self, _scope, [self] {
    self->_readyToClose = true;
    self->close();
    QApplication::quit();
  });
}

}  // namespace vantrell::host
