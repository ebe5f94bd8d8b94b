#include "app/startup_view.h"
#include "gui_fixture.h"
#include "main_window.h"

#include <QDir>
#include <QMainWindow>
#include <QProcess>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>
#include <optional>

using namespace vantrell;
using namespace vantrell::gui;
using namespace vantrell::host;
using namespace vantrell::test;

namespace {

// The frame a window of this size (and place) would have stored.
QByteArray frameOf(QSize size, std::optional<QPoint> place = std::nullopt) {
  QMainWindow probe;
  probe.resize(size);
  if (place) probe.move(*place);
  return probe.saveGeometry();
}

}  // namespace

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
