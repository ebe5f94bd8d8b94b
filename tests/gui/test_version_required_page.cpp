/*
 * Drives the page that blocks the program until its version check passes, through the fixture's
 * fake service and recorded messages. Some tests write a version status straight into the state
 * and render; others make the first check fail and then press the page's own buttons. Results are
 * read back from the widgets by object name, from the state's fields and from the harness's count
 * of version fetches. The checks finish in the event loop, so a test has to run events until the
 * status changes before it asserts on it.
 */
#include "gui_fixture.h"
#include "pages/version_required_page.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPushButton>

using namespace vantrell;
using namespace vantrell::gui;
using namespace vantrell::test;
using namespace std::chrono_literals;

namespace {

// Puts the state into a status without running a check. The listeners are notified and a render is
// forced at once, so a caller can read the widgets on its next line. Leaving out the minimum
// clears the one an earlier call set.
void setStatus(GuiFixture& f, VersionStatus status, std::optional<QString> minimum = std::nullopt) {
  access(*f.state).versionStatus = status;
  access(*f.state).minimumVersion = minimum;
  f.state->notifyListeners();
  f.scope->renderNow();
}

// Starts unavailable: the first check failed.
void restoreUnavailable(GuiFixture& f) {
  // The failure has to be switched on before restore, which runs the first check, and off again
  // afterwards so that the next check can succeed. The ASSERT in between leaves just this helper,
  // not the test that called it.
  f.harness.versionFails = true;
  f.restore();
  ASSERT_EQ(f.state->fields().versionStatus, VersionStatus::unavailable);
  f.harness.versionFails = false;
}

}  // namespace

TEST(VersionRequiredPage, EachStateShowsItsTextsAndActions) {
  GuiFixture f;
  f.restore();
  VersionRequiredPage page(*f.scope);
  page.resize(960, 640);
  page.show();

  struct Case {
    bool zh;
    VersionStatus status;
    // Null where the status has no minimum version; the loop turns it into an empty optional.
    const char* minimum;
    QString title;
    QString body;
    bool spinner;
    bool upgradeActions;
    bool unavailableActions;
  };
  const QString waitingZh = "连接服务端并完成版本检查后才能继续。登录信息和上传队列已保留。";
  const QString waitingEn =
      "Connect to the service and complete the version check to continue. Your session and upload queue are "
      "retained.";
  const Case cases[] = {
      {true, VersionStatus::checking, nullptr, "正在检查支持的版本…", waitingZh, true, false, false},
      {false, VersionStatus::checking, nullptr, "Checking supported version…", waitingEn, true, false, false},
      {true, VersionStatus::upgradeRequired, "1.6.0", "请升级上传工具",
       "当前版本 1.5.4，服务端最低支持 1.6.0。升级后才能继续使用。", false, true, false},
      {false, VersionStatus::upgradeRequired, "1.6.0", "Update uploader to continue",
       "Current version: 1.5.4. Minimum supported: 1.6.0. Update before continuing.", false, true, false},
      {true, VersionStatus::unavailable, nullptr, "无法检查支持的版本", waitingZh, false, false, true},
      {false, VersionStatus::unavailable, nullptr, "Unable to check supported version", waitingEn, false,
       false, true},
  };
  // One page goes through the rows in turn, so a row also proves that the spinner, texts and
  // buttons of the row before it were put away again.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title.toStdString());
    f.state->setZh(c.zh);
    setStatus(f, c.status, c.minimum ? std::optional<QString>(c.minimum) : std::nullopt);
    EXPECT_EQ(textOf(&page, "versionTitle"), c.title);
    EXPECT_EQ(textOf(&page, "versionBody"), c.body);
    EXPECT_EQ(shown(&page, "versionSpinner"), c.spinner);
    EXPECT_EQ(shown(&page, "versionSymbol"), !c.spinner);
    EXPECT_EQ(shown(&page, "versionUpgradeActions"), c.upgradeActions);
    EXPECT_EQ(shown(&page, "versionUnavailableActions"), c.unavailableActions);
    // While checking there is nothing to press.
    int visibleButtons = 0;
    for (auto* button : page.findChildren<QPushButton*>())
      if (button->isVisibleTo(&page)) ++visibleButtons;
    // Three buttons for an upgrade (open, copy, check again), two when unavailable (reconnect,
    // check again), none while checking.
    EXPECT_EQ(visibleButtons, c.upgradeActions ? 3 : c.unavailableActions ? 2 : 0);
  }

  f.state->setZh(true);
  setStatus(f, VersionStatus::upgradeRequired, "1.6.0");
  EXPECT_EQ(textOf(&page, "versionOpenDownloadButton"), "打开下载页面");
  EXPECT_EQ(textOf(&page, "versionCopyLinkButton"), "复制下载地址");
  EXPECT_EQ(textOf(&page, "versionUpgradeCheckAgainButton"), "重新检查");
  setStatus(f, VersionStatus::unavailable);
  EXPECT_EQ(textOf(&page, "versionReconnectButton"), "重新连接");
  EXPECT_EQ(textOf(&page, "versionCheckAgainButton"), "重新检查");
  EXPECT_EQ(textOf(&page, "versionServerField"), kTestDefaultServer);
}

TEST(VersionRequiredPage, DownloadPageOpensOrExplainsAndTheLinkCanBeCopied) {
  GuiFixture f;
  f.restore();
  // The status is set before the page exists, so the page must take it from the state when it is
  // built and not wait for a later change.
  setStatus(f, VersionStatus::upgradeRequired, "2.0.0");
  VersionRequiredPage page(*f.scope);
  page.show();
  const QString url = kTestDefaultServer + "/collect/software?app=uploader";

  click(&page, "versionOpenDownloadButton");
  // Fatal, because the next line indexes the list.
  ASSERT_EQ(f.openedUrls.size(), 1);
  EXPECT_EQ(f.openedUrls[0].toString(), url);
  EXPECT_TRUE(f.messages.isEmpty());

  // No browser: the message, and the link is still there to select and copy.
  f.openSucceeds = false;
  click(&page, "versionOpenDownloadButton");
  ASSERT_EQ(f.messages.size(), 1);
  EXPECT_EQ(f.messages.last(), "无法打开浏览器，请复制下载地址");
  auto* link = find<QLineEdit>(&page, "versionDownloadUrl");
  ASSERT_NE(link, nullptr);
  EXPECT_TRUE(link->isVisibleTo(&page));
  EXPECT_TRUE(link->isReadOnly());
  EXPECT_EQ(link->text(), url);
  link->selectAll();
  EXPECT_EQ(link->selectedText(), url);

  // Emptied first, so text left by something else cannot pass for the copied link.
  QGuiApplication::clipboard()->clear();
  click(&page, "versionCopyLinkButton");
  EXPECT_EQ(QGuiApplication::clipboard()->text(), url);
  EXPECT_EQ(f.messages.last(), "已复制下载地址");

  f.state->setZh(false);
  f.scope->renderNow();
  f.openSucceeds = false;
  click(&page, "versionOpenDownloadButton");
  EXPECT_EQ(f.messages.last(), "Copy the download link and open it in your browser");
  click(&page, "versionCopyLinkButton");
  EXPECT_EQ(f.messages.last(), "Download link copied");
}

TEST(VersionRequiredPage, ReconnectRefusesBadAddressesAndChecksTheGoodOne) {
  GuiFixture f;
  restoreUnavailable(f);
  VersionRequiredPage page(*f.scope);
  page.show();
  EXPECT_EQ(page.address(), kTestDefaultServer);

  struct Case {
    QString address;
    QString message;
  };
  const Case cases[] = {
      {"ftp://127.0.0.1/vantrell", "请输入有效的 http:// 或 https:// 服务地址"},
      {"not an address", "请输入有效的 http:// 或 https:// 服务地址"},
      {"https://upload.example.com", "客户端仅连接 Quellmark 服务"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address.toStdString());
    // Cleared for each address, so that the first message found below belongs to this one.
    f.messages.clear();
    test::type(&page, "versionServerField", c.address);
    QTest::keyClick(find<QLineEdit>(&page, "versionServerField"), Qt::Key_Return);  // Enter reconnects
    EXPECT_TRUE(runEventsUntil([&] { return !f.messages.isEmpty(); }, QDeadlineTimer(2000)));
    // value(0) gives an empty string on an empty list, so a message that did not come is a failed
    // comparison and not a crash.
    EXPECT_EQ(f.messages.value(0), c.message);
    // A refused address must leave the server and the status as they were, and the button ready
    // for another try.
    EXPECT_EQ(f.state->fields().server, kTestDefaultServer);
    EXPECT_EQ(f.state->fields().versionStatus, VersionStatus::unavailable);
    EXPECT_TRUE(find<QPushButton>(&page, "versionReconnectButton")->isEnabled());
  }

  // The unchanged address: no change, but a forced check at once.
  f.messages.clear();
  // Taken just before the click, so the comparison below counts what this click fetched and not
  // the failed first check.
  const int fetches = f.harness.versionFetches;
  test::type(&page, "versionServerField", kTestDefaultServer);
  click(&page, "versionReconnectButton");
  EXPECT_TRUE(runEventsUntil([&] { return f.state->fields().versionStatus == VersionStatus::allowed; },
                             QDeadlineTimer(2000)));
  EXPECT_EQ(f.harness.versionFetches, fetches + 1);
  EXPECT_TRUE(f.messages.isEmpty());
  f.settle(20ms);
}

TEST(VersionRequiredPage, ReconnectToAnotherServiceSwitchesAndChecksIt) {
  GuiFixture f;
  restoreUnavailable(f);
  // This build accepts only its default service; a second one for the test.
  const QString other = "http://127.0.0.1:9/other";
  access(*f.state).isAcceptedServer = [&](const QString& url) {
    return url == other || url == kTestDefaultServer;
  };
  // Held by pointer so that the test can destroy the page while its check is still under way.
  auto page = std::make_unique<VersionRequiredPage>(*f.scope);
  page->show();
  const int fetches = f.harness.versionFetches;
  test::type(page.get(), "versionServerField", other);
  click(page.get(), "versionReconnectButton");
  // The shell may drop the page as soon as the service changed; the check runs on.
  page.reset();
  EXPECT_TRUE(runEventsUntil([&] { return f.state->fields().versionStatus == VersionStatus::allowed; },
                             QDeadlineTimer(2000)));
  EXPECT_EQ(f.state->fields().server, other);
  EXPECT_EQ(f.harness.versionFetches, fetches + 1);
  EXPECT_TRUE(f.messages.isEmpty()) << f.messages.value(0).toStdString();
  f.settle(20ms);
}

TEST(VersionRequiredPage, CheckAgainRetriesTheVersion) {
  GuiFixture f;
  restoreUnavailable(f);
  VersionRequiredPage page(*f.scope);
  page.show();
  const int fetches = f.harness.versionFetches;

  // Still failing: back to unavailable, buttons usable again.
  f.harness.versionFails = true;
  click(&page, "versionCheckAgainButton");
  // Read straight after the click: the button must be locked while the check runs, or a second
  // press could start another.
  EXPECT_FALSE(find<QPushButton>(&page, "versionCheckAgainButton")->isEnabled());
  EXPECT_TRUE(runEventsUntil([&] { return f.harness.versionFetches == fetches + 1; }, QDeadlineTimer(2000)));
  // The fetch count does not tell that the page has taken in the result, so this second wait
  // renders on each round until the button is usable again.
  EXPECT_TRUE(runEventsUntil(
      [&] {
        f.scope->renderNow();
        return find<QPushButton>(&page, "versionCheckAgainButton")->isEnabled();
      },
      QDeadlineTimer(2000)));
  EXPECT_EQ(f.state->fields().versionStatus, VersionStatus::unavailable);

  f.harness.versionFails = false;
  click(&page, "versionCheckAgainButton");
  EXPECT_TRUE(runEventsUntil([&] { return f.state->fields().versionStatus == VersionStatus::allowed; },
                             QDeadlineTimer(2000)));
  // Two clicks, two fetches: the failed try did not set off a retry of its own.
  EXPECT_EQ(f.harness.versionFetches, fetches + 2);
  f.settle(20ms);
}
