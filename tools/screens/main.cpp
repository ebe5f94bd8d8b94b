// vantrell_screens: renders every page of the window, in Chinese and English,
// dark and light, at each size, into PNG files named page-lang-theme-WxH.png.
//
//   vantrell_screens --out DIR [--only REGEX] [--lang zh,en] [--theme dark,light]
//                    [--size 960x640,1280x720] [--list]
//
// It signs in to a reference service of its own (vantrell-devservice from the
// same bin/ folder) as the demo account and sets up the remaining states
// directly. Run it under a display (scripts/screenshots uses Xvfb).
#include "screens_service.h"
#include "shots.h"

#include "app/app_scope.h"
#include "app/main_view.h"
#include "app/startup_view.h"
#include "state/app_state.h"
#include "support/app_state_access.h"
#include "theme/theme.h"
#include "util/shared_result.h"

#include <qcoro/qcorotimer.h>
#include <QApplication>
#include <QCommandLineParser>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdio>
#include <memory>
#include <stdexcept>

using namespace Qt::StringLiterals;
using namespace vantrell;
using namespace vantrell::screens;

namespace {

// Holds the token in the object alone, so a run neither reads nor changes a sign-in kept on the
// machine. The token is gone when the last owner of the store lets go of it.
class MemoryCredentials : public CredentialStore {
 public:
  QCoro::Task<std::optional<QString>> readToken() override { co_return _token; }
  QCoro::Task<> writeToken(const QString& token) override {
    // An empty token means signed out. It is stored as nullopt so that readToken() answers "no
    // token" and not a token that is an empty string.
    _token = token.isEmpty() ? std::nullopt : std::optional<QString>(token);
    co_return;
  }

 private:
  std::optional<QString> _token;
};

// Answers a version check from `stub` in place of the service. The stub is read through the
// pointer after each wait, so a scene can change it while a check is pending: with `hold` set the
// task polls every 50 ms, and once released it throws or answers by the values of that moment. The
// stub must outlive the task.
QCoro::Task<UploaderVersionPolicy> stubbedVersion(VersionStub* stub) {
  // The short wait makes the task suspend at least once, so the caller gets a pending check first
  // and never an immediate answer.
  co_await QCoro::sleepFor(std::chrono::milliseconds(20));
  while (stub->hold) co_await QCoro::sleepFor(std::chrono::milliseconds(50));
  if (stub->fails) throw std::runtime_error("service unreachable");
  UploaderVersionPolicy policy;
  policy.minimumVersion = stub->minimumVersion;
  co_return policy;
}

// Lets plain code wait for a coroutine: the task is started at once, then polled with settle() in
// between until it is done. `what` names the step in the error thrown after 30 seconds.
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

struct Variant {
  bool zh;
  bool dark;
  QSize size;
  QString suffix() const {
    // The first arg() fills %1 and %2 together, and the two later calls fill the lowest place
    // left. Chinese, dark, 960 by 640 gives "zh-dark-960x640".
    return u"%1-%2-%3x%4"_s.arg(zh ? u"zh"_s : u"en"_s, dark ? u"dark"_s : u"light"_s)
        .arg(size.width())
        .arg(size.height());
  }
};

// Empty parts are dropped before trimming: "zh, en," gives "zh" and "en", while "zh, ,en" keeps an
// empty middle item, which the check of the variants then rejects.
QStringList splitList(const QString& text) {
  QStringList items;
  for (const QString& item : text.split(u',', Qt::SkipEmptyParts)) items << item.trimmed();
  return items;
}

// Each call makes a new credential store, so two states built here never share a sign-in. They
// share preferences only when given the same settings file.
AppStateDeps stateDeps(const QString& server, const QString& settingsFile) {
  AppStateDeps deps;
  deps.api = ApiEnvironment::make(ServerConfig::withDefault(server));
  deps.openPreferences = SettingsPreferenceStore::factory(settingsFile);
  deps.credentials = std::make_shared<MemoryCredentials>();
  return deps;
}

// The startup view of a state that has not been restored yet, or whose
// restore failed.
std::unique_ptr<QWidget> startupView(const Variant& variant, bool failed, const QString& server,
                                     const QString& settingsFile, std::unique_ptr<AppState>& keep) {
  AppStateDeps deps = stateDeps(server, settingsFile);
  if (failed)
    deps.openPreferences = []() -> std::shared_ptr<PreferenceStore> {
      throw std::runtime_error("settings file is not readable");
    };
  // The view refers to this state, so the state is handed to the caller through `keep` and must be
  // destroyed after the returned view.
  keep = std::make_unique<AppState>(std::move(deps));
  // Written directly because this state has not been restored. It has to happen before the view is
  // built, so that its texts start in the right language.
  access(*keep).zh = variant.zh;
  keep->notifyListeners();  // puts the language in force
  gui::Theme::apply(*qApp, variant.dark);
  auto view = std::make_unique<gui::StartupView>(*keep);
  if (failed) {
    view->_restore();
    // Waits at most five seconds for the failure to show. When the time runs out the view is
    // returned as it is, without an error.
    QDeadlineTimer deadline(5000);
    while (!view->hasFailed() && !deadline.hasExpired()) settle(std::chrono::milliseconds(20));
  }
  return view;
}

// The window with the dialogs and sheets open over it, as the screen shows them.
QPixmap grabWindow(QWidget* root) {
  // grab() paints the root and its child widgets but not separate windows, so dialogs are drawn on
  // top afterwards.
  QPixmap picture = root->grab();
  QPainter painter(&picture);
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window == root || !window->isVisible() || window->window() != window) continue;
    // Takes only windows whose parent sits in the root window. A window without a parent, or one
    // opened from another dialog, is left out.
    if (window->parentWidget() == nullptr || window->parentWidget()->window() != root) continue;
    // Both positions are on the screen, so their difference is the place inside the picture: a
    // dialog at (300, 200) over a root at (100, 50) is drawn at (200, 150).
    painter.drawPixmap(window->geometry().topLeft() - root->geometry().topLeft(), window->grab());
  }
  return picture;
}

}  // namespace

// An encrypted quad session sealed for the seeded device whose key the service
// holds (so the demo account's preview and export permissions apply); empty,
// with a line on stderr, when the key cannot be read.
namespace {
QString encryptedSession(const QString& sessiongen, const QString& outDir, const QString& baseUrl) {
  QUrl url(baseUrl);
  url.setPath(u"/__dev/device-keys"_s);
  url.setQuery(u"serial=VQ24B0042"_s);
  QNetworkAccessManager network;
  std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(url)));
  QEventLoop loop;
  QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
  // Ends the loop after ten seconds if no answer comes. With the loop as its context the timer
  // cannot fire into a loop that is already destroyed.
  QTimer::singleShot(10'000, &loop, &QEventLoop::quit);
  loop.exec();
  // Both tests are needed: after a timeout the reply is unfinished but may still report NoError.
  if (!reply->isFinished() || reply->error() != QNetworkReply::NoError) {
    QTextStream(stderr) << "vantrell_screens: no device key for the encrypted session\n";
    return {};
  }
  QFile key(QDir(outDir).filePath(u"VQ24B0042.device-key.pem"_s));
  if (!key.open(QIODevice::WriteOnly) || key.write(reply->readAll()) < 0) return {};
  // Closing flushes the key to disk before its path is passed to the generator.
  key.close();
  return generateSession(sessiongen, outDir,
                         {u"encrypted"_s, u"--kit"_s, u"quad"_s, u"--serial"_s, u"VQ24B0042"_s, u"--video"_s,
                          u"real"_s, u"--duration-s"_s, u"6"_s, u"--private-key"_s, key.fileName(),
                          u"--folder-name"_s, u"ego_VQ24B0042_20260312_090000"_s});
}
}  // namespace

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setOrganizationName(u"Vantrell"_s);
  QApplication::setApplicationName(u"UploaderScreens"_s);

  QCommandLineParser parser;
  parser.setApplicationDescription(u"Renders every page of the window into PNG files."_s);
  parser.addHelpOption();
  const QCommandLineOption outOption(u"out"_s, u"Output folder (created when missing)."_s, u"DIR"_s);
  const QCommandLineOption onlyOption(u"only"_s, u"Only pages whose name matches."_s, u"REGEX"_s);
  const QCommandLineOption langOption(u"lang"_s, u"Languages [zh,en]."_s, u"LIST"_s, u"zh,en"_s);
  const QCommandLineOption themeOption(u"theme"_s, u"Themes [dark,light]."_s, u"LIST"_s, u"dark,light"_s);
  const QCommandLineOption sizeOption(u"size"_s, u"Window sizes [960x640,1280x720]."_s, u"LIST"_s,
                                      u"960x640,1280x720"_s);
  const QCommandLineOption listOption(u"list"_s, u"List the page names and exit."_s);
  parser.addOptions({outOption, onlyOption, langOption, themeOption, sizeOption, listOption});
  // Prints the help or an option error and ends the process by itself, so the code below sees only
  // well-formed options.
  parser.process(app);

  QTextStream out(stdout);
  QTextStream err(stderr);
  // Without --only the pattern is empty and matches every name. A pattern also matches inside a
  // name unless it carries its own anchors.
  const QRegularExpression only(parser.value(onlyOption));
  if (!only.isValid()) {
    err << "vantrell_screens: --only: " << only.errorString() << "\n";
    return 2;
  }
  QList<Shot> shots;
  for (const Shot& shot : allShots())
    if (only.match(shot.name).hasMatch()) shots.append(shot);
  // Comes before the check for --out, so listing needs no folder and starts no service. --only
  // narrows the list too.
  if (parser.isSet(listOption)) {
    for (const Shot& shot : shots) out << shot.name << "\n";
    return 0;
  }
  if (!parser.isSet(outOption)) {
    err << "vantrell_screens: --out DIR is required\n";
    return 2;
  }

  // Builds every combination, with the size changing fastest. The defaults give 2 x 2 x 2 = 8
  // variants, from zh dark 960x640 to en light 1280x720.
  QList<Variant> variants;
  for (const QString& lang : splitList(parser.value(langOption))) {
    for (const QString& theme : splitList(parser.value(themeOption))) {
      for (const QString& size : splitList(parser.value(sizeOption))) {
        static const QRegularExpression sizePattern(u"^(\\d{3,4})x(\\d{3,4})$"_s);
        const auto match = sizePattern.match(size);
        // One bad item ends the run with status 2 before anything is started or written. "96x640"
        // fails because each side needs three or four digits.
        if ((lang != u"zh"_s && lang != u"en"_s) || (theme != u"dark"_s && theme != u"light"_s) ||
            !match.hasMatch()) {
          err << "vantrell_screens: unknown language, theme or size: " << lang << " " << theme << " " << size
              << "\n";
          return 2;
        }
        // The check above leaves two values for each name, so "not zh" means English and "not
        // dark" means light.
        variants.append({lang == u"zh"_s, theme == u"dark"_s,
                         QSize(match.captured(1).toInt(), match.captured(2).toInt())});
      }
    }
  }

  const QDir outDir(parser.value(outOption));
  // Creates the folder with its missing parents and also succeeds when it already exists.
  if (!outDir.mkpath(u"."_s)) {
    err << "vantrell_screens: cannot create " << outDir.path() << "\n";
    return 1;
  }

  int written = 0;
  QStringList skipped;
  try {
    const QString bin = QCoreApplication::applicationDirPath();
    gui::Theme::loadFonts();
    // Locals are destroyed in reverse order, so declaring the service and the work folder before
    // the state keeps both available until the state is gone.
    ScreensService service(bin + u"/vantrell-devservice"_s);
    QTemporaryDir work;
    if (!work.isValid()) throw std::runtime_error("cannot create a temporary folder");

    const QString sessiongen = bin + u"/vantrell-sessiongen"_s;
    VersionStub versionStub;
    auto state = std::make_unique<AppState>(stateDeps(service.baseUrl(), work.filePath(u"settings.conf"_s)));
    // The hook keeps a pointer to `versionStub`, which is therefore declared before the state. It
    // is set before restore(), so checks through it get the stub from the start.
    access(*state).fetchVersionPolicy = [stub = &versionStub](const QString&) {
      return stubbedVersion(stub);
    };
    run(state->restore(), "restore");
    // The result is empty on success and otherwise holds the problem.
    const auto signInProblem = run(state->login(u"demo"_s, u"demo1234"_s), "sign-in");
    if (signInProblem) throw std::runtime_error("demo sign-in failed: " + signInProblem->toStdString());

    gui::AppScope scope(*state);
    // Links count as opened without a browser, and the folder picker answers an empty path at
    // once, so no outside window holds up the run.
    scope.openUrl = [](const QUrl&) { return true; };
    scope.pickFolder = [](QWidget*, const QString&, const QString&) { return QString(); };
    ScreensContext context{*state, scope, versionStub, {}, {}, {}, {}, {}, {}, {}, {}};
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
    // Same options as the session above but a folder of its own, because the next step damages it
    // and the other must stay whole.
    context.brokenQuadFolder = generateSession(
        sessiongen, work.path(), quad + QStringList{u"--folder-name"_s, u"ego_VQ24B0042_20260311_150000"_s});
    // Cuts one video part to zero bytes and leaves its name in place, so the folder has the file
    // but not its content.
    QFile::resize(QDir(context.brokenQuadFolder).filePath(u"ch1_video_part1.mp4"_s), 0);
    context.stereoVideoFolder =
        generateSession(sessiongen, work.path(),
                        {u"plain"_s, u"--kit"_s, u"stereo"_s, u"--video"_s, u"real"_s, u"--parts"_s, u"2"_s,
                         u"--duration-s"_s, u"20"_s, u"--folder-name"_s, u"ego_VS24A0137_20260312_090000"_s});
    context.encryptedFolder = encryptedSession(sessiongen, work.path(), service.baseUrl());

    for (const Variant& variant : variants) {
      state->setZh(variant.zh);
      state->setTheme(variant.dark ? ThemeMode::dark : ThemeMode::light);
      for (const Shot& shot : shots) {
        const QString file = outDir.filePath(shot.name + u'-' + variant.suffix() + u".png"_s);
        // Declared before `root` so that a startup view is destroyed before the state it refers
        // to.
        std::unique_ptr<AppState> startupState;
        std::unique_ptr<QWidget> root;
        // All scenes share one signed-in state. The reset comes before prepare() so that a scene
        // starts from the same point whichever scene ran before it.
        resetState(context);
        if (shot.prepare) shot.prepare(context);
        state->notifyListeners();
        if (shot.root == Shot::Root::mainView) {
          root = std::make_unique<gui::MainView>(scope);
        } else {
          // Uses a settings file apart from the signed-in state's, so the startup state does not
          // touch those preferences.
          root = startupView(variant, shot.root == Shot::Root::startupFailed, service.baseUrl(),
                             work.filePath(u"startup.conf"_s), startupState);
        }
        root->resize(variant.size);
        root->show();
        // Renders and waits before drive(), which needs a window that is already laid out and
        // shown.
        scope.renderNow();
        settle(std::chrono::milliseconds(50));
        QString problem;
        if (shot.drive) problem = shot.drive(context, root.get());
        // A scene that reports a problem gets no picture and the run goes on. Leaving the
        // iteration also destroys its window and the dialogs parented to it.
        if (!problem.isEmpty()) {
          skipped << shot.name + u" ("_s + problem + u')';
          continue;
        }
        // Waits as long as the scene itself asks for, then renders once more so that changes made
        // by drive() reach the picture.
        settle(shot.settle);
        scope.renderNow();
        settle(std::chrono::milliseconds(30));
        // The .png ending selects the format. A failed save ends the whole run with status 1.
        if (!grabWindow(root.get()).save(file))
          throw std::runtime_error("cannot write " + file.toStdString());
        ++written;
      }
    }
    // Let the state end with nothing pending.
    resetState(context);
    state->notifyListeners();
    run(state->flush(), "flush");
  } catch (const std::exception& error) {
    err << "vantrell_screens: " << error.what() << "\n";
    return 1;
  }
  // A scene skipped for the same reason in all eight default variants would give eight equal
  // lines; one is kept.
  skipped.removeDuplicates();
  for (const QString& item : skipped) err << "vantrell_screens: skipped " << item << "\n";
  // Goes to stderr like the errors, and skipped scenes do not change the exit status.
  err << "vantrell_screens: " << written << " screenshots in " << outDir.path() << "\n";
  return 0;
}
