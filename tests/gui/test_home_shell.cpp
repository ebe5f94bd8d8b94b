#include "app/home_shell.h"
#include "app/main_view.h"
#include "gui_fixture.h"
#include "pages/new_job_panel.h"

#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QStackedWidget>
#include <QTemporaryDir>

using namespace vantrell;
using namespace vantrell::gui;
using namespace vantrell::test;

namespace {

// A signed-in looking state without a service: the shell only reads fields.
void signIn(AppState& state) {
  access(state).signedIn = true;
  access(state).username = "13800000000";
  access(state).operatorName = "Alice";
  state.notifyListeners();
}

}  // namespace

TEST(HomeShell, DropOnJobsTabOpensNewJobWithTheFolderOfAFile) {
  GuiFixture f;
  f.restore();
  signIn(*f.state);
  HomeShell shell(*f.scope);
  shell.resize(1280, 720);
  shell.show();

  QTemporaryDir dir;
  QFile file(dir.filePath("cam_left.mp4"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();

  // A path that does not exist is refused and the Jobs tab stays.
  shell._dropOnHome({dir.filePath("missing")});
  EXPECT_EQ(shell.selectedTab(), HomeShell::jobsTab);
  ASSERT_EQ(f.messages.size(), 1);
  EXPECT_EQ(f.messages.last(), "请拖入文件夹");

  const int generation = shell.panelGeneration();
  shell._dropOnHome({file.fileName()});
  EXPECT_EQ(shell.selectedTab(), HomeShell::newJobTab);
  EXPECT_EQ(shell.droppedFolder(), QDir(dir.path()).absolutePath());
  EXPECT_EQ(shell.panelGeneration(), generation + 1);
  EXPECT_TRUE(shell.visitedTabs().contains(HomeShell::newJobTab));
  auto* panel = shell.findChild<NewJobPanel*>();
  ASSERT_NE(panel, nullptr);
  EXPECT_TRUE(panel->isActive());

  // Drops are ignored away from the Jobs tab, and the window stops taking them.
  shell._selectTab(HomeShell::devicesTab);
  EXPECT_FALSE(shell.acceptDrops());
  shell._dropOnHome({dir.path()});
  EXPECT_EQ(shell.selectedTab(), HomeShell::devicesTab);
  EXPECT_FALSE(panel->isActive());

  shell._selectTab(HomeShell::jobsTab);
  EXPECT_TRUE(shell.acceptDrops());
}

TEST(HomeShell, TabsAreCreatedOnFirstVisitAndKeptAlive) {
  GuiFixture f;
  f.restore();
  signIn(*f.state);
  HomeShell shell(*f.scope);
  EXPECT_NE(shell.tabPage(HomeShell::jobsTab), nullptr);
  EXPECT_EQ(shell.tabPage(HomeShell::settingsTab), nullptr);
  click(&shell, "navSettings");
  QWidget* settings = shell.tabPage(HomeShell::settingsTab);
  ASSERT_NE(settings, nullptr);
  click(&shell, "navJobs");
  click(&shell, "accountButton");  // the account button also leads to Settings
  EXPECT_EQ(shell.selectedTab(), HomeShell::settingsTab);
  EXPECT_EQ(shell.tabPage(HomeShell::settingsTab), settings);
  click(&shell, "newJobButton");
  EXPECT_EQ(shell.selectedTab(), HomeShell::newJobTab);

  // A created job returns to the Jobs tab with a fresh panel.
  const int generation = shell.panelGeneration();
  shell._jobCreated();
  EXPECT_EQ(shell.selectedTab(), HomeShell::jobsTab);
  EXPECT_EQ(shell.panelGeneration(), generation + 1);
  EXPECT_FALSE(shell.droppedFolder().has_value());
}

// Assistive technology sees page tabs: exactly one selected, and the default
// action opens that tab's page (never a check box that only flips its mark).
TEST(HomeShell, BottomNavigationIsAListOfPageTabs) {
  GuiFixture f;
  f.restore();
  signIn(*f.state);
  HomeShell shell(*f.scope);
  const char* names[4] = {"navJobs", "navNewJob", "navDevices", "navSettings"};
  QAccessibleInterface* tabs[4] = {};
  for (int i = 0; i < 4; ++i) {
    tabs[i] = QAccessible::queryAccessibleInterface(find(&shell, names[i]));
    ASSERT_NE(tabs[i], nullptr);
    EXPECT_EQ(tabs[i]->role(), QAccessible::PageTab) << names[i];
    EXPECT_FALSE(tabs[i]->state().checkable) << names[i];
    ASSERT_NE(tabs[i]->actionInterface(), nullptr);
    EXPECT_EQ(tabs[i]->actionInterface()->actionNames().value(0), QAccessibleActionInterface::pressAction());
    EXPECT_FALSE(
        tabs[i]->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));
  }
  EXPECT_EQ(tabs[0]->text(QAccessible::Name), "作业");
  ASSERT_NE(tabs[0]->parent(), nullptr);
  EXPECT_EQ(tabs[0]->parent()->role(), QAccessible::PageTabList);

  const auto selectedTabs = [&] {
    QList<int> selected;
    for (int i = 0; i < 4; ++i)
      if (tabs[i]->state().selected) selected.append(i);
    return selected;
  };
  EXPECT_EQ(selectedTabs(), QList<int>{HomeShell::jobsTab});
  const auto* pages = find<QStackedWidget>(&shell, "homePages");
  // Each tab in turn, and the selected one again: it stays the one selected.
  for (const int tab :
       {HomeShell::devicesTab, HomeShell::settingsTab, HomeShell::settingsTab, HomeShell::jobsTab}) {
    tabs[tab]->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(shell.selectedTab(), tab);
    EXPECT_EQ(pages->currentWidget(), shell.tabPage(tab));
    EXPECT_EQ(selectedTabs(), QList<int>{tab});
  }
}

TEST(MainView, TopPageAndTitleFollowTheState) {
  GuiFixture f;
  f.restore();
  MainView view(*f.scope);
  EXPECT_EQ(view.top(), MainView::Top::login);
  EXPECT_EQ(view.applicationTitle(), "Vantrell 上传 1.5.4");

  struct Case {
    VersionStatus status;
    bool signedIn;
    MainView::Top top;
  };
  const Case cases[] = {
      {VersionStatus::checking, true, MainView::Top::versionGate},
      {VersionStatus::upgradeRequired, false, MainView::Top::versionGate},
      {VersionStatus::unavailable, true, MainView::Top::versionGate},
      {VersionStatus::allowed, false, MainView::Top::login},
      {VersionStatus::unchecked, true, MainView::Top::home},
      {VersionStatus::allowed, true, MainView::Top::home},
  };
  for (const Case& c : cases) {
    access(*f.state).versionStatus = c.status;
    access(*f.state).signedIn = c.signedIn;
    f.state->notifyListeners();
    f.scope->renderNow();
    EXPECT_EQ(view.top(), c.top) << int(c.status) << ' ' << c.signedIn;
  }
  f.state->setZh(false);
  f.scope->renderNow();
  EXPECT_EQ(view.applicationTitle(), "Vantrell Upload 1.5.4");
}

TEST(AppScope, RendersAtMostTenTimesASecondAndNeverLate) {
  GuiFixture f;
  int renders = 0;
  QObject::connect(f.scope.get(), &AppScope::render, [&] { ++renders; });
  // A burst of 50 changes within a few milliseconds renders once.
  for (int i = 0; i < 50; ++i) f.state->notifyListeners();
  GuiFixture::settle(std::chrono::milliseconds(30));
  EXPECT_EQ(renders, 1);
  // Changes every 20 ms for 600 ms: about six renders, the last one right after the end.
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < 600) {
    f.state->notifyListeners();
    GuiFixture::settle(std::chrono::milliseconds(20));
  }
  const int during = renders - 1;
  EXPECT_LE(during, 8);
  EXPECT_GE(during, 4);
  GuiFixture::settle(std::chrono::milliseconds(120));
  const int after = renders;
  GuiFixture::settle(std::chrono::milliseconds(150));
  EXPECT_EQ(renders, after);  // nothing more once the state is quiet
}
