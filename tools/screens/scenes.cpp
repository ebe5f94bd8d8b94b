/*
 * Plays the scenes of allShots() in the chosen languages, themes and sizes and hands each finished
 * window to a function of the caller. forEachScene starts a service of its own, signs in one
 * shared AppState, generates the session folders and then loops over variants and scenes. For each
 * scene it resets the shared context, prepares the state, builds a main or startup window, drives
 * it and lets it settle before the visit. sceneVariants turns text into checked variants, and
 * sceneWindows finds the dialogs over a root window. The caller must have created the
 * QApplication, since widgets are built here.
 */
#include "scenes.h"

#include "screens_service.h"
#include "shots.h"

#include "app/app_scope.h"
#include "app/main_view.h"
#include "app/startup_view.h"
#include "state/app_state.h"
#include "support/app_state_access.h"
#include "theme/theme.h"
#include "util/shared_result.h"
#include "util/signal_wait.h"

#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTemporaryDir>
#include <QTextStream>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <utility>

using namespace Qt::StringLiterals;

namespace vantrell::screens {

namespace {

// Lives as long as the AppStateDeps or state that shares it, and starts without a token. A startup
// state therefore begins signed out even while the main state is signed in.
class MemoryCredentials : public CredentialStore {
 public:
  QCoro::Task<std::optional<QString>> readToken() override {
    std::optional<QString> copy = _token;  // co_return would move from the member
    co_return copy;
  }
  QCoro::Task<> writeToken(const QString& token) override {
    _token = token.isEmpty() ? std::nullopt : std::optional<QString>(token);
    co_return;
  }

 private:
  std::optional<QString> _token;
};

// `fails` and `minimumVersion` are looked at only after `hold` is released, so a held check can
// still end either way. The caller keeps `stub` alive until the task ends.
QCoro::Task<UploaderVersionPolicy> stubbedVersion(VersionStub* stub) {
  co_await QCoro::sleepFor(std::chrono::milliseconds(20));
  while (stub->hold) co_await QCoro::sleepFor(std::chrono::milliseconds(50));
  if (stub->fails) throw std::runtime_error("service unreachable");
  UploaderVersionPolicy policy;
  policy.minimumVersion = stub->minimumVersion;
  co_return policy;
}

// Blocks its caller without blocking the coroutine, since settle() runs between the polls. On a
// timeout it throws, and forEachScene passes that on to its own caller.
template <typename T>
T run(QCoro::Task<T> task, const char* what) {
  auto pending = SharedResult<T>::start(std::move(task));
  QDeadlineTimer deadline(30000);
  while (!pending.isDone()) {
    if (deadline.hasExpired()) throw std::runtime_error(std::string(what) + " did not finish");
    settle(std::chrono::milliseconds(20));
  }
  return pending.result();
}

AppStateDeps stateDeps(const QString& server, const QString& settingsFile) {
  AppStateDeps deps;
  deps.api = ApiEnvironment::make(ServerConfig::withDefault(server));
  deps.openPreferences = SettingsPreferenceStore::factory(settingsFile);
  deps.credentials = std::make_shared<MemoryCredentials>();
  return deps;
}

// The startup view of a state that has not been restored yet, or whose
// restore failed.
std::unique_ptr<QWidget> startupView(const SceneVariant& variant, bool failed, const QString& server,
                                     const QString& settingsFile, std::unique_ptr<AppState>& keep) {
  AppStateDeps deps = stateDeps(server, settingsFile);
  if (failed)
    deps.openPreferences = []() -> std::shared_ptr<PreferenceStore> {
      throw std::runtime_error("settings file is not readable");
    };
  // `keep` receives ownership because the view only refers to the state. The caller's variable
  // must be declared before the one that holds the view.
  keep = std::make_unique<AppState>(std::move(deps));
  access(*keep).zh = variant.zh;
  keep->notifyListeners();  // puts the language in force
  // Applied to the whole application, not to this view alone. forEachScene passes the variant it
  // has just set on the main state, so both agree.
  gui::Theme::apply(*qApp, variant.dark);
  auto view = std::make_unique<gui::StartupView>(*keep);
  if (failed) {
    view->_restore();
    // After five seconds the view is returned whether or not it shows the failure.
    QDeadlineTimer deadline(5000);
    while (!view->hasFailed() && !deadline.hasExpired()) settle(std::chrono::milliseconds(20));
  }
  return view;
}

// An encrypted quad session sealed for the seeded device whose key the service
// holds (so the demo account's preview and export permissions apply); empty,
// with a line on stderr, when the key cannot be read.
QString encryptedSession(const QString& sessiongen, const QString& outDir, const QString& baseUrl) {
  QUrl url(baseUrl);
  url.setPath(u"/__dev/device-keys"_s);
  url.setQuery(u"serial=VQ24B0042"_s);
  QNetworkAccessManager network;
  std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(url)));
  // The reply comes in as a parameter, not a capture, so the pointer lives in the coroutine's own
  // frame across the wait.
  const auto finished = [](QNetworkReply* pending) -> QCoro::Task<> {
    SignalWait done(pending, &QNetworkReply::finished, std::chrono::seconds(10));
    co_await std::move(done);
  };
  // Skips the wait for a reply that is already finished, because its signal would not come again.
  // waitFor() runs an event loop, which the network request needs to make progress.
  if (!reply->isFinished()) QCoro::waitFor(finished(reply.get()));
  // Looks at the reply itself and not at how the wait ended, so a timeout and a network error take
  // the same way out.
  if (!reply->isFinished() || reply->error() != QNetworkReply::NoError) {
    QTextStream(stderr) << "vantrell_screens: no device key for the encrypted session\n";
    return {};
  }
  QFile key(QDir(outDir).filePath(u"VQ24B0042.device-key.pem"_s));
  if (!key.open(QIODevice::WriteOnly) || key.write(reply->readAll()) < 0) return {};
  // The key must be fully on disk before the generator gets its path.
  key.close();
  return generateSession(sessiongen, outDir,
                         {u"encrypted"_s, u"--kit"_s, u"quad"_s, u"--serial"_s, u"VQ24B0042"_s, u"--video"_s,
                          u"real"_s, u"--duration-s"_s, u"6"_s, u"--private-key"_s, key.fileName(),
                          u"--folder-name"_s, u"ego_VQ24B0042_20260312_090000"_s});
}

}  // namespace

QString SceneVariant::suffix() const {
  return u"%1-%2-%3x%4"_s.arg(zh ? u"zh"_s : u"en"_s, dark ? u"dark"_s : u"light"_s)
      .arg(size.width())
      .arg(size.height());
}

// Returns the product of the three lists, sizes changing fastest: two languages, one theme and two
// sizes give four variants. An empty list gives none.
QList<SceneVariant> sceneVariants(const QStringList& languages, const QStringList& themes,
                                  const QStringList& sizes) {
  static const QRegularExpression sizePattern(u"^(\\d{3,4})x(\\d{3,4})$"_s);
  QList<SceneVariant> variants;
  for (const QString& lang : languages) {
    for (const QString& theme : themes) {
      for (const QString& size : sizes) {
        const auto match = sizePattern.match(size);
        // Throws on the first bad combination, so a caller gets either all variants or none.
        // "1280x720" passes with captures 1280 and 720, while "1280 x 720" does not because of its
        // spaces.
        if ((lang != u"zh"_s && lang != u"en"_s) || (theme != u"dark"_s && theme != u"light"_s) ||
            !match.hasMatch())
          throw std::invalid_argument(
              (u"unknown language, theme or size: "_s + lang + u' ' + theme + u' ' + size).toStdString());
        variants.append({lang == u"zh"_s, theme == u"dark"_s,
                         QSize(match.captured(1).toInt(), match.captured(2).toInt())});
      }
    }
  }
  return variants;
}

QStringList sceneNames() {
  QStringList names;
  for (const Shot& shot : allShots()) names << shot.name;
  return names;
}

// The root comes first, followed by the visible windows parented directly into it, so a caller can
// paint them in list order. The pointers are borrowed and end with the root.
QList<QWidget*> sceneWindows(QWidget* root) {
  QList<QWidget*> windows{root};
  for (QWidget* window : QApplication::topLevelWidgets()) {
    // Hidden windows stay in Qt's list of top-level widgets, so visibility has to be tested here.
    if (window == root || !window->isVisible() || window->window() != window) continue;
    if (window->parentWidget() == nullptr || window->parentWidget()->window() != root) continue;
    windows << window;
  }
  return windows;
}

// Calls `visit` synchronously, and the window is destroyed when the iteration ends, so the
// callback must not keep the pointer. An exception from it, or from any step here, leaves the
// function without a summary.
SceneSummary forEachScene(const SceneOptions& options, const std::function<void(const SceneVisit&)>& visit) {
  QList<Shot> shots;
  for (const Shot& shot : allShots())
    if (options.only.pattern().isEmpty() || options.only.match(shot.name).hasMatch()) shots.append(shot);

  SceneSummary summary;
  gui::Theme::loadFonts();
  ScreensService service(options.binDir + u"/vantrell-devservice"_s);
  QTemporaryDir work;
  if (!work.isValid()) throw std::runtime_error("cannot create a temporary folder");

  const QString sessiongen = options.binDir + u"/vantrell-sessiongen"_s;
  VersionStub versionStub;
  auto state = std::make_unique<AppState>(stateDeps(service.baseUrl(), work.filePath(u"settings.conf"_s)));
  // Must be in place before restore() and login(), and `versionStub` is declared ahead of the
  // state because the hook holds its address.
  access(*state).fetchVersionPolicy = [stub = &versionStub](const QString&) { return stubbedVersion(stub); };
  run(state->restore(), "restore");
  const auto signInProblem = run(state->login(u"demo"_s, u"demo1234"_s), "sign-in");
  if (signInProblem)
    throw std::runtime_error("demo sign-in failed: " + signInProblem->sourceText().toStdString());

  // The scope starts as null because each scene gets its own; the loop sets it before the context
  // is used.
  ScreensContext context{*state, nullptr, versionStub, {}, {}, {}, {}, {}, {}, {}, {}};
  context.stereoFolder = generateSession(
      sessiongen, work.path(), {u"plain"_s, u"--folder-name"_s, u"ego_VS24A0137_20260310_093012"_s});
  context.incompleteFolder =
      generateSession(sessiongen, work.path(),
                      {u"plain"_s, u"--folder-name"_s, u"ego_VS24A0137_20260310_101500"_s, u"--omit"_s,
                       u"video_right,imu"_s});
  context.unknownDeviceFolder = generateSession(
      sessiongen, work.path(),
      {u"plain"_s, u"--serial"_s, u"VS24D1001"_s, u"--folder-name"_s, u"ego_VS24D1001_20260310_110200"_s});
  const QStringList quad = {u"plain"_s,   u"--kit"_s, u"quad"_s,         u"--video"_s, u"real"_s,
                            u"--parts"_s, u"2"_s,     u"--duration-s"_s, u"20"_s};
  context.quadFolder = generateSession(
      sessiongen, work.path(), quad + QStringList{u"--folder-name"_s, u"ego_VQ24B0042_20260311_141500"_s});
  context.brokenQuadFolder = generateSession(
      sessiongen, work.path(), quad + QStringList{u"--folder-name"_s, u"ego_VQ24B0042_20260311_150000"_s});
  // Empties the first part of one channel only after generation, so the rest of the session stays
  // as the generator wrote it.
  QFile::resize(QDir(context.brokenQuadFolder).filePath(u"ch1_video_part1.mp4"_s), 0);
  context.stereoVideoFolder =
      generateSession(sessiongen, work.path(),
                      {u"plain"_s, u"--kit"_s, u"stereo"_s, u"--video"_s, u"real"_s, u"--parts"_s, u"2"_s,
                       u"--duration-s"_s, u"20"_s, u"--folder-name"_s, u"ego_VS24A0137_20260312_090000"_s});
  context.encryptedFolder = encryptedSession(sessiongen, work.path(), service.baseUrl());

  for (const SceneVariant& variant : options.variants) {
    state->setZh(variant.zh);
    state->setTheme(variant.dark ? ThemeMode::dark : ThemeMode::light);
    for (const Shot& shot : shots) {
      std::unique_ptr<AppState> startupState;
      // A new scope for each scene keeps nothing from the one before. It is declared before
      // `root`, so the window that uses it goes first.
      gui::AppScope scope(*state);
      scope.openUrl = [](const QUrl&) { return true; };
      scope.pickFolder = [](QWidget*, const QString&, const QString&) { return QString(); };
      scope.pickFolders = [](QWidget*, const QString&, const QString&) { return QStringList(); };
      // Has to come before resetState(), prepare() and drive(), which all receive the context.
      context.scope = &scope;
      std::unique_ptr<QWidget> root;
      // Clears what the previous scene left in the shared state, including one that was skipped
      // halfway.
      resetState(context);
      if (shot.prepare) shot.prepare(context);
      state->notifyListeners();
      if (shot.root == Shot::Root::mainView) {
        root = std::make_unique<gui::MainView>(scope);
      } else {
        root = startupView(variant, shot.root == Shot::Root::startupFailed, service.baseUrl(),
                           work.filePath(u"startup.conf"_s), startupState);
      }
      root->resize(variant.size);
      root->show();
      scope.renderNow();
      settle(std::chrono::milliseconds(50));
      QString problem;
      if (shot.drive) problem = shot.drive(context, root.get());
      // The text is the reason for skipping. Such a scene is neither visited nor counted, and the
      // next one starts normally.
      if (!problem.isEmpty()) {
        summary.skipped << shot.name + u" ("_s + problem + u')';
        continue;
      }
      // Waits for the scene's own time, renders what drive() changed and gives it a last 30 ms, so
      // the visitor sees a window at rest.
      settle(shot.settle);
      scope.renderNow();
      settle(std::chrono::milliseconds(30));
      visit(SceneVisit{shot.name, variant, root.get()});
      ++summary.visited;
    }
  }
  // Let the state end with nothing pending.
  resetState(context);
  state->notifyListeners();
  // Waits while the service and the temporary folder still exist, as both are destroyed when the
  // function returns.
  run(state->flush(), "flush");
  // The text names the scene and the reason but not the variant, so a scene skipped in several
  // variants is reported once.
  summary.skipped.removeDuplicates();
  return summary;
}

}  // namespace vantrell::screens
