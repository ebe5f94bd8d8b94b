/*
 * Checks the list of devices against a live service: loading it, adding to it, and what stands in
 * its place when it is empty or fails. A test signs in, shows the page, waits until loading() is
 * false, and forces a render before reading the cards. Faults have to be added before the page is
 * built, because showing it already starts the load.
 */
#include "gui_fixture.h"
#include "pages/devices_page.h"
#include "pages/register_device_sheet.h"
#include "support/devservice.h"

#include <QComboBox>
#include <QFrame>
#include <QPushButton>

using namespace vantrell;
using namespace vantrell::gui;
using namespace vantrell::test;
using namespace std::chrono_literals;

namespace {

// The service comes first because f needs its address, and because it must still be there when f
// is destroyed.
struct LivePage {
  DevService service;
  GuiFixture f{service.baseUrl(), /*stubVersion=*/false};

  explicit LivePage(const QString& user = "demo", const QString& password = "demo1234") {
    f.restore();
    EXPECT_EQ(runTask(f.state->login(user, password)), std::nullopt);
  }
};

QStringList cardTexts(QWidget* page) {
  QStringList texts;
  // Direct children only: QLabel is itself a QFrame, so a deeper search would return the labels
  // inside the cards too.
  for (auto* card : find<QWidget>(page, "devicesCards")->findChildren<QFrame*>(Qt::FindDirectChildrenOnly)) {
    // Hidden frames and frames without a name are not cards to the user, and they may lack the two
    // labels read below.
    if (!card->isVisibleTo(page) || card->objectName().isEmpty()) continue;
    texts << card->findChild<QLabel*>("deviceCardTitle")->text() + " | " +
                 card->findChild<QLabel*>("deviceCardSubtitle")->text();
  }
  return texts;
}

bool loaded(DevicesPage& page) {
  return spinUntil([&] { return !page.loading(); }, 10s);
}

}  // namespace

TEST(DevicesPage, ListsTheAccountsDevicesDefaultFirst) {
  LivePage live;
  DevicesPage page(*live.f.scope);
  page.resize(960, 640);
  page.show();
  EXPECT_TRUE(page.loading());
  ASSERT_TRUE(loaded(page));
  live.f.scope->renderNow();
  EXPECT_EQ(textOf(&page, "devicesTitle"), "设备管理");
  EXPECT_EQ(textOf(&page, "devicesExplanation"), "登记序列号后，上传时按 SN 认设备并绑定采集员。");
  EXPECT_TRUE(shown(&page, "devicesRegisterButton"));
  EXPECT_EQ(find<QPushButton>(&page, "devicesRefreshButton")->toolTip(), "刷新设备");
  const QStringList cards = cardTexts(&page);
  // Stops the test here if the count is wrong, since cards[0] is read next.
  ASSERT_EQ(cards.size(), 3);
  EXPECT_TRUE(cards[0].startsWith("Aper Ego 2 · 默认 | VS24A0137 · 双目")) << cards[0].toStdString();
  EXPECT_FALSE(shown(&page, "devicesEmpty"));

  // A change of language redraws the cards that are loaded, with no second load.
  live.f.state->setZh(false);
  live.f.scope->renderNow();
  EXPECT_TRUE(cardTexts(&page)[0].startsWith("Aper Ego 2 · Default | VS24A0137 · Stereo"));
}

TEST(DevicesPage, RegisteringFromThePageReloadsTheList) {
  LivePage live;
  DevicesPage page(*live.f.scope);
  page.show();
  ASSERT_TRUE(loaded(page));
  live.f.scope->renderNow();
  click(&page, "devicesRegisterButton");
  RegisterDeviceSheet* sheet = nullptr;
  // The sheet is looked for under every top-level window, since it need not be a child of the
  // page.
  ASSERT_TRUE(spinUntil([&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      for (auto* candidate : w->findChildren<RegisterDeviceSheet*>("registerDeviceSheet"))
        if (candidate->isVisible()) sheet = candidate;
    return sheet != nullptr;
  }));
  // The sheet offers the catalogue loaded with the list: it is not asked for again.
  EXPECT_EQ(live.service.requestCount("GET", "/api/collect/device-names"), 1);
  auto* picker = find<QComboBox>(sheet, "registerDeviceModelPicker");
  const int index = picker->findText("Orbbec Gemini S（双目）");
  ASSERT_GE(index, 0);
  picker->setCurrentIndex(index);
  // setCurrentIndex does not emit activated, which Qt keeps for a choice made by the user, so the
  // signal is sent by hand.
  Q_EMIT picker->activated(index);
  type(sheet, "registerDeviceSerialField", "VS24A0999");
  EXPECT_EQ(sheet->form()->model(), RegisterDeviceForm::kPick);  // the serial edit reset it
  // Typing a serial puts the model back to "pick one", so it has to be chosen again before
  // submitting.
  picker->setCurrentIndex(index);
  Q_EMIT picker->activated(index);
  click(sheet, "registerDeviceSubmitButton");
  // Waits for both the fourth card (three seeded and one new) and the end of the reload.
  ASSERT_TRUE(spinUntil([&] { return cardTexts(&page).size() == 4 && !page.loading(); }, 10s));
  live.f.scope->renderNow();
  EXPECT_TRUE(cardTexts(&page).join("\n").contains("VS24A0999"));
}

TEST(DevicesPage, EmptyTextsFollowTheRole) {
  LivePage live("viewer", "viewer1234");
  DevicesPage page(*live.f.scope);
  page.show();
  ASSERT_TRUE(loaded(page));
  live.f.scope->renderNow();
  EXPECT_FALSE(shown(&page, "devicesRegisterButton"));
  EXPECT_TRUE(shown(&page, "devicesEmpty"));
  EXPECT_EQ(textOf(&page, "devicesEmpty"), "当前账号没有绑定设备");

  // A registering role without devices is pointed at the register button.
  access(*live.f.state).role = "org_admin";
  // The list is still the empty one loaded for the viewer; the role alone changes the text.
  live.f.state->notifyListeners();
  live.f.scope->renderNow();
  EXPECT_EQ(textOf(&page, "devicesEmpty"), "还没有设备，点右上角登记。");
}

TEST(DevicesPage, FailuresShowInPlaceOfTheListUntilALoadSucceeds) {
  LivePage live;
  live.service.addFault({.method = "GET",
                         .path = "/api/collect/me/devices",
                         .status = 500,
                         .bodyJson = std::string(R"({"detail": "设备服务暂不可用"})")});
  DevicesPage page(*live.f.scope);
  page.show();
  ASSERT_TRUE(loaded(page));
  live.f.scope->renderNow();
  EXPECT_TRUE(shown(&page, "devicesError"));
  EXPECT_EQ(textOf(&page, "devicesError"), "设备服务暂不可用");
  // An error hides the cards and the empty text as well, so a failed load does not read as "no
  // devices".
  EXPECT_FALSE(shown(&page, "devicesCards"));
  EXPECT_FALSE(shown(&page, "devicesEmpty"));

  // The fault was used up by the first load, so this one gets the real list.
  click(&page, "devicesRefreshButton");
  ASSERT_TRUE(loaded(page));
  live.f.scope->renderNow();
  EXPECT_FALSE(shown(&page, "devicesError"));
  EXPECT_EQ(cardTexts(&page).size(), 3);
}

TEST(DevicesPage, SignOutDuringALoadDropsItsResult) {
  LivePage live;
  live.service.addFault({.method = "GET", .path = "/api/collect/me/devices", .delayMs = 400});
  DevicesPage page(*live.f.scope);
  page.show();
  // Signing out has to wait until the request has reached the service, or no load would be under
  // way to drop.
  ASSERT_TRUE(spinUntil([&] { return live.service.requestCount("GET", "/api/collect/me/devices") == 1; }));
  runTask(live.f.state->logout());
  live.f.scope->renderNow();
  // loading() ends with the sign-out, not with the late answer.
  EXPECT_FALSE(page.loading());
  // Longer than the delay of 400 ms, so the answer has had time to arrive and would show up in the
  // list if it were kept.
  GuiFixture::settle(600ms);
  live.f.scope->renderNow();
  EXPECT_TRUE(page.devices().empty());
  EXPECT_TRUE(cardTexts(&page).isEmpty());
}
