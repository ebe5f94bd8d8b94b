#include "app/home_shell.h"
#include "app/startup_view.h"
#include "flows/app_flows.h"
#include "gui_fixture.h"
#include "main_window.h"
#include "pages/encrypted_preview_page.h"
#include "pages/new_job_panel.h"
#include "pages/register_device_sheet.h"
#include "preview/video_preview_session.h"
#include "support/devservice.h"
#include "support/sessiongen.h"
#include "views/client_decryption_panel.h"

#include <QDir>
#include <QMainWindow>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

#include <algorithm>
#include <optional>

using namespace vantrell;
using namespace vantrell::gui;
using namespace vantrell::host;
using namespace vantrell::test;
using namespace std::chrono_literals;

namespace {

const QString kQuadSerial = "VQ24B0042";

// The frame a window of this size (and place) would have stored.
QByteArray frameOf(QSize size, std::optional<QPoint> place = std::nullopt) {
  QMainWindow probe;
  probe.resize(size);
  if (place) probe.move(*place);
  return probe.saveGeometry();
}

// What a quit scenario checks once the event loop has returned, before the
// window goes: an empty text when the teardown did its part, else what is wrong.
using QuitCheck = std::function<QString()>;

// The running program as a quit scenario sees it.
struct Program {
  MainWindow& window;
  AppState& state;
  AppHarness& harness;
  DevService& service;
};

// The program the way main() runs it (the state, the settings, the window; the
// event loop until the window has closed; then the window, the settings and the
// state, in that order), signed in as the demo collector of a reference service
// of its own. `act` does what the user did before closing the window and
// returns the check for afterwards. Ends the process with the event loop's exit
// code once everything is gone, so a crash in the teardown is the process's end.
[[noreturn]] void runProgramAndQuit(const std::function<QuitCheck(Program&)>& act) {
  // A quit that never comes ends the child instead of hanging the test.
  QTimer::singleShot(100s, [] {
    std::fprintf(stderr, "the program did not quit\n");
    std::_Exit(3);
  });
  int code = -1;
  {
    DevService service;
    QTemporaryDir dir;
    AppHarness harness;
    std::unique_ptr<AppState> state = harness.make(service.baseUrl(), /*stubVersion=*/false);
    auto settings = std::make_shared<QSettings>(dir.filePath("ui.ini"), QSettings::IniFormat);
    AppFlows flows(*state);
    {
      MainWindow window(*state, settings, &flows);
      window.show();
      window.start();
      if (!spinUntil([&] { return window.mainView() != nullptr; }, 20s) ||
          runTask(state->login("demo", "demo1234"), 20s) != std::nullopt ||
          !spinUntil([&] { return window.mainView()->homeShell() != nullptr; }, 20s)) {
        std::fprintf(stderr, "could not sign in\n");
        std::_Exit(4);
      }
      Program program{window, *state, harness, service};
      const QuitCheck check = act(program);
      // Closed from inside the running event loop, as by the window's close button.
      QTimer::singleShot(0, &window, [&window] { window.close(); });
      code = QApplication::exec();
      const QString problem = check ? check() : QString();
      if (!problem.isEmpty()) {
        std::fprintf(stderr, "teardown incomplete: %s\n", qPrintable(problem));
        std::_Exit(5);
      }
    }
  }
  std::fprintf(stderr, "program ended\n");
  std::fflush(stderr);
  std::exit(code);
}

NewJobPanel* openNewJobTab(MainWindow& window) {
  HomeShell* home = window.mainView()->homeShell();
  home->_selectTab(HomeShell::newJobTab);
  return home->findChild<NewJobPanel*>();
}

// Opens the player from the New job tab for `folder` and waits until it plays.
QuitCheck openPlayer(MainWindow& window, const QString& folder) {
  NewJobPanel* panel = openNewJobTab(window);
  ClientDecryptionPanel* card = panel ? panel->decryptionPanel() : nullptr;
  if (!card) return [] { return QString("no data preview card"); };
  type(panel, "newJobFolderField", folder);
  if (!spinUntil([&] { return !panel->scanPending() && card->previewAllowed() && !card->checking(); }, 30s))
    return [card] { return "preview not allowed: " + card->error().value_or(card->info().value_or("")); };
  window.scope().renderNow();
  click(card, "clientDecryptionPreviewButton");
  QPointer<EncryptedPreviewPage> page;
  spinUntil([&] { return (page = window.findChild<EncryptedPreviewPage*>()) != nullptr; }, 30s);
  if (!page) return [] { return QString("the player did not open"); };
  QPointer<VideoPreviewSession> session = card->session();
  if (!spinUntil([&] { return page && page->playing() && page->readyChannels() == page->channelCount(); },
                 45s))
    return [page] { return "the player did not play: " + (page ? page->error().value_or("") : "gone"); };
  return [page, session] {
    if (!page) return QString("the player page went before the teardown was checked");
    if (!page->closed()) return QString("the player was not torn down");
    if (session && !session->isClosed()) return QString("the preview session is still open");
    return QString();
  };
}

}  // namespace

class MainWindowQuit : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Closing the window while the player plays a plain or an encrypted session.
class MainWindowQuitWithPlayer : public MainWindowQuit, public ::testing::WithParamInterface<bool> {};

TEST_P(MainWindowQuitWithPlayer, ClosingTheWindowWithThePlayerOpenEndsTheProgramCleanly) {
  const bool encrypted = GetParam();
  EXPECT_EXIT(runProgramAndQuit([encrypted](Program& program) {
                static QTemporaryDir tmp;
                const QStringList options = {"--kit",   "quad", "--serial", kQuadSerial,
                                             "--video", "real", "--parts",  "1"};
                if (!encrypted) return openPlayer(program.window, makePlainSession(tmp.path(), options));
                const EncryptedSession made = makeEncryptedSession(tmp.path(), options);
                program.service.registerDeviceKey(kQuadSerial, made.privateKeyPem);
                return openPlayer(program.window, made.folder);
              }),
              ::testing::ExitedWithCode(0), "program ended");
}

INSTANTIATE_TEST_SUITE_P(PlainAndEncrypted, MainWindowQuitWithPlayer, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Encrypted" : "Plain");
                         });

TEST_F(MainWindowQuit, ClosingTheWindowDuringAnExportStopsItAndRemovesThePartialCopy) {
  EXPECT_EXIT(
      runProgramAndQuit([](Program& program) -> QuitCheck {
        MainWindow& window = program.window;
        static QTemporaryDir tmp;
        // One channel of 256 MiB: many blocks, so the close lands while it decrypts.
        const EncryptedSession made = makeEncryptedSession(
            tmp.path(), {"--kit", "quad", "--serial", kQuadSerial, "--parts", "1", "--video-bytes",
                         "268435456", "--omit", "video_ch1,video_ch2,video_ch3"});
        program.service.registerDeviceKey(kQuadSerial, made.privateKeyPem);
        const QString out = tmp.filePath("out");
        QDir().mkpath(out);
        window.scope().pickFolder = [out](QWidget*, const QString&, const QString&) { return out; };
        NewJobPanel* panel = openNewJobTab(window);
        ClientDecryptionPanel* card = panel->decryptionPanel();
        type(panel, "newJobFolderField", made.folder);
        if (!spinUntil([&] { return !panel->scanPending() && card->exportAllowed() && !card->checking(); },
                       30s))
          return [] { return QString("export not allowed"); };
        window.scope().renderNow();
        click(card, "clientDecryptionExportButton");
        if (!spinUntil([&] { return card->exportProgress().value_or(0) > 0; }, 60s) || !card->exporting())
          return [] { return QString("the export did not get under way"); };
        return [card = QPointer<ClientDecryptionPanel>(card), out] {
          if (card && card->exporting()) return QString("the export still runs");
          const QStringList left =
              QDir(out).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
          return left.isEmpty() ? QString() : "partial output left: " + left.join(", ");
        };
      }),
      ::testing::ExitedWithCode(0), "program ended");
}

TEST_F(MainWindowQuit, ClosingTheWindowWithTheRegistrationSheetOpenEndsTheProgramCleanly) {
  EXPECT_EXIT(
      runProgramAndQuit([](Program& program) -> QuitCheck {
        HomeShell* home = program.window.mainView()->homeShell();
        home->_selectTab(HomeShell::devicesTab);
        auto* registerButton = home->findChild<QPushButton*>("devicesRegisterButton");
        if (!registerButton || !spinUntil([&] { return registerButton->isEnabled(); }, 20s))
          return [] { return QString("the devices did not load"); };
        registerButton->click();
        if (!spinUntil([&] { return program.window.findChild<RegisterDeviceSheet*>() != nullptr; }, 20s))
          return [] { return QString("the sheet did not open"); };
        program.state.setZh(false);  // a write still on its way when the window closes
        return [&harness = program.harness] {
          return harness.stored("zh") == QVariant(false) ? QString() : QString("the language was not kept");
        };
      }),
      ::testing::ExitedWithCode(0), "program ended");
}

TEST(MainWindow, RememberedFrameBelowTheMinimumGivesWayToTheDefaultSize) {
  struct Case {
    QSize stored;
    QSize expected;
  };
  const Case cases[] = {
      {{800, 600}, {1280, 720}},
      {{1000, 700}, {1000, 700}},
      {{1200, 600}, {1280, 720}},
      {{}, {1280, 720}},  // nothing remembered yet
  };
  for (const Case& c : cases) {
    QTemporaryDir dir;
    auto settings = std::make_shared<QSettings>(dir.filePath("ui.ini"), QSettings::IniFormat);
    if (c.stored.isValid()) settings->setValue("window/geometry", frameOf(c.stored));
    GuiFixture f;
    MainWindow window(*f.state, settings);
    EXPECT_EQ(window.size(), c.expected) << c.stored.width() << "x" << c.stored.height();
    EXPECT_EQ(window.minimumSize(), QSize(960, 640));
    EXPECT_EQ(window.windowTitle(), "Vantrell 上传 1.5.4");
  }
}

TEST(MainWindow, StartupFailureShowsRetryAndTheRetryRestores) {
  QTemporaryDir dir;
  auto settings = std::make_shared<QSettings>(dir.filePath("ui.ini"), QSettings::IniFormat);
  GuiFixture f;
  f.harness.prefs->failOpens = 1;
  MainWindow window(*f.state, settings);
  window.show();
  window.start();
  StartupView* startup = window.startupView();
  ASSERT_TRUE(runEventsUntil([&] { return startup->hasFailed(); }, QDeadlineTimer(5000)));
  EXPECT_EQ(textOf(startup, "startupText"), "启动未完成，请重试。");
  EXPECT_TRUE(shown(startup, "startupRetry"));
  EXPECT_FALSE(shown(startup, "startupProgress"));

  click(startup, "startupRetry");
  ASSERT_TRUE(runEventsUntil([&] { return window.mainView() != nullptr; }, QDeadlineTimer(5000)));
  EXPECT_EQ(window.mainView()->top(), MainView::Top::login);
}

TEST(MainWindow, ClosingRunsTheExitGuardsAndWritesBeforeTheWindowGoes) {
  QTemporaryDir dir;
  auto settings = std::make_shared<QSettings>(dir.filePath("ui.ini"), QSettings::IniFormat);
  GuiFixture f;
  MainWindow window(*f.state, settings);
  window.show();
  window.start();
  ASSERT_TRUE(runEventsUntil([&] { return window.mainView() != nullptr; }, QDeadlineTimer(5000)));

  bool guardDone = false;
  window.scope().addQuitGuard([&]() -> QCoro::Task<> {
    co_await QCoro::sleepFor(std::chrono::milliseconds(100));
    guardDone = true;
  });
  f.state->setZh(false);  // a write that is still on its way
  window.resize(1100, 700);
  window.close();
  EXPECT_TRUE(window.isVisible());  // the guard still runs
  ASSERT_TRUE(runEventsUntil([&] { return !window.isVisible(); }, QDeadlineTimer(5000)));
  EXPECT_TRUE(guardDone);
  EXPECT_EQ(f.harness.stored("zh"), QVariant(false));
  // The frame is remembered for the next start.
  MainWindow next(*f.state, settings);
  EXPECT_EQ(next.size(), QSize(1100, 700));
}

namespace {

// One axis of a restored frame: shrunk to the screen where the screen holds the
// minimum size, then inside the screen, or starting at its edge when still larger.
void expectAxisOnScreen(const char* axis, int start, int length, int saved, int minimum, int availableStart,
                        int availableLength) {
  SCOPED_TRACE(axis);
  const int expected = availableLength >= minimum ? std::min(saved, availableLength) : saved;
  EXPECT_EQ(length, expected);
  if (expected <= availableLength) {
    EXPECT_GE(start, availableStart);
    EXPECT_LE(start + length, availableStart + availableLength);
  } else {
    EXPECT_EQ(start, availableStart);
  }
}

}  // namespace

// A frame saved on a larger screen, or where no screen is now, comes back on
// this screen. The suite runs this on the default offscreen screen (smaller
// than the minimum size) and on a 1366x768 one.
TEST(MainWindow, RestoredFrameIsMovedInsideTheAvailableScreen) {
  const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
  const QSize minimum = MainWindow::kMinimumSize;
  struct Case {
    QSize size;
    QPoint place;
  };
  const Case cases[] = {
      {{1000, 700}, available.topLeft() + QPoint(available.width() - 200, available.height() - 150)},
      {{1000, 700}, available.topLeft() + QPoint(-400, -300)},
      {{1000, 700}, available.topLeft() + QPoint(3 * available.width(), 0)},  // a screen that is gone
      {{2400, 1300}, available.topLeft() + QPoint(100, 100)},                 // saved on a much larger screen
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size.width() << "x" << c.size.height() << " saved at " << c.place.x()
                                    << "," << c.place.y());
    QTemporaryDir dir;
    auto settings = std::make_shared<QSettings>(dir.filePath("ui.ini"), QSettings::IniFormat);
    settings->setValue("window/geometry", frameOf(c.size, c.place));
    GuiFixture f;
    MainWindow window(*f.state, settings);
    const QRect frame = window.frameGeometry();
    expectAxisOnScreen("x", frame.x(), frame.width(), c.size.width(), minimum.width(), available.x(),
                       available.width());
    expectAxisOnScreen("y", frame.y(), frame.height(), c.size.height(), minimum.height(), available.y(),
                       available.height());
  }

  // A frame that is already inside stays where it was put.
  if (available.width() >= minimum.width() + 100 && available.height() >= minimum.height() + 100) {
    const QPoint place = available.topLeft() + QPoint(60, 80);
    QTemporaryDir dir;
    auto settings = std::make_shared<QSettings>(dir.filePath("ui.ini"), QSettings::IniFormat);
    settings->setValue("window/geometry", frameOf(minimum, place));
    GuiFixture f;
    MainWindow window(*f.state, settings);
    EXPECT_EQ(window.frameGeometry().topLeft(), place);
  }
}

// --help and --version answer on stdout and end, with no display and no window.
TEST(MainWindow, ProgramAnswersHelpAndVersionWithoutAWindow) {
  struct Case {
    QStringList arguments;
    QStringList expected;  // lines that must be printed
  };
  const Case cases[] = {
      {{"--version"}, {"Vantrell Upload 1.5.4"}},
      {{"--help"},
       {"Usage: vantrell_uploader [OPTION]", "  --version    show the version and exit",
        "用法：vantrell_uploader [选项]"}},
      {{"-platform", "offscreen", "-h"}, {"  -h, --help   show this help and exit"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.join(u' ').toStdString());
    QTemporaryDir home;
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // No display at all: a window (or a QApplication) would fail to start.
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("HOME", home.path());
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    program.setProcessEnvironment(env);
    program.start(QString::fromUtf8(VANTRELL_UPLOADER_BIN), c.arguments);
    ASSERT_TRUE(program.waitForFinished(60000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    const QStringList lines = QString::fromUtf8(program.readAllStandardOutput()).split(u'\n');
    for (const QString& line : c.expected) EXPECT_TRUE(lines.contains(line)) << line.toStdString();
    EXPECT_FALSE(QDir(home.filePath("config")).exists());  // nothing was started or written
  }
}
