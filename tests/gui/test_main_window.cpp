#include "app/startup_view.h"
#include "gui_fixture.h"
#include "main_window.h"

#include <QMainWindow>
#include <QSettings>
#include <QTemporaryDir>

using namespace vantrell;
using namespace vantrell::gui;
using namespace vantrell::host;
using namespace vantrell::test;

namespace {

// The frame a window of this size would have stored.
QByteArray frameOf(QSize size) {
  QMainWindow probe;
  probe.resize(size);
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
