#include "app/app_scope.h"
#include "support/log_categories.h"

#include "flows/decryption_access.h"
#include "flows/device_list.h"
#include "flows/new_job_flow.h"
#include "flows/sign_in_flow.h"
#include "util/local_url_path.h"
#include "util/native_path.h"
#include "views/several_folders_dialog.h"

#include <QDebug>
#include <QFileDialog>
#include <QProcess>

using namespace Qt::StringLiterals;

namespace vantrell::gui {

AppScope::AppScope(AppState& state, AppFlows* flows, QObject* parent)
    : QObject(parent), _state(state), _flows(flows) {
  _tick.setSingleShot(true);
  connect(&_tick, &QTimer::timeout, this, &AppScope::renderNow);
  connect(&_state, &AppState::changed, this, &AppScope::_stateChanged);
  // Whichever page acted on the queue: while another program runs it, the
  // action went there (or could not), and the user is told which.
  connect(&_state, &AppState::queueHandedOver, this, [this](int, const QString& holder) {
    showMessage(holder.isEmpty() ? tr("Sent to the program that runs the upload queue")
                                 : tr("Sent to %1, which runs the upload queue").arg(holder));
  });
  connect(&_state, &AppState::queueHandOverFailed, this, &AppScope::showMessage);

  // The browser gets the address as its only argument: no shell sees it.
  openUrl = [](const QUrl& url) {
    if (!url.isValid() || (url.scheme() != u"http"_s && url.scheme() != u"https"_s)) return false;
    return QProcess::startDetached(u"xdg-open"_s, {url.toString(QUrl::FullyEncoded)});
  };
  // As a URL both ways: a portal's answer keeps the bytes of a name that is not
  // UTF-8, and an alias opens the dialog at the folder it stands for.
  pickFolder = [](QWidget* parent, const QString& title, const QString& start) {
    const QUrl startUrl = start.isEmpty() ? QUrl() : shareableUrl(QUrl::fromLocalFile(start));
    const QUrl chosen =
        QFileDialog::getExistingDirectoryUrl(parent, title, startUrl, QFileDialog::ShowDirsOnly, {u"file"_s});
    return corePathFromLocalUrl(chosen).value_or(QString());
  };
  // In the window: the desktop's picker chooses one folder only.
  pickFolders = chooseSeveralFolders;
}

AppScope::~AppScope() = default;

AppFlows& AppScope::flows() {
  if (!_flows) {
    _ownFlows = std::make_unique<AppFlows>(_state);
    _flows = _ownFlows.get();
  }
  return *_flows;
}

void AppScope::showMessage(const QString& text) {
  Q_EMIT messageRequested(text);
}

int AppScope::addQuitGuard(std::function<QCoro::Task<>()> guard) {
  const int id = _nextGuard++;
  _quitGuards.emplace_back(id, std::move(guard));
  return id;
}

void AppScope::removeQuitGuard(int id) {
  std::erase_if(_quitGuards, [id](const auto& entry) { return entry.first == id; });
}

QCoro::Task<> AppScope::prepareQuit() {
  const auto guards = _quitGuards;
  for (const auto& [id, guard] : guards) {
    try {
      auto run = guard();
      co_await std::move(run);
    } catch (const std::exception& error) {
      qCWarning(lcApp) << "Exit guard failed:" << error.what();
    }
  }
  auto flush = _state.flush();
  co_await std::move(flush);
}

void AppScope::renderNow() {
  _tick.stop();
  _lastRender = std::chrono::steady_clock::now();
  Q_EMIT render();
}

void AppScope::_stateChanged() {
  if (_tick.isActive()) return;
  const auto since = std::chrono::steady_clock::now() - _lastRender;
  if (since >= kRenderInterval) {
    // Quiet for a while: render at once (typing, clicks) but after the
    // current call has returned, so a burst of changes renders once.
    _tick.start(0);
  } else {
    _tick.start(std::chrono::duration_cast<std::chrono::milliseconds>(kRenderInterval - since));
  }
}

}  // namespace vantrell::gui
