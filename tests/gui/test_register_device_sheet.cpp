/*
 * Tests the device registration form by itself and inside its sheet. Form tests fake a signed-in
 * role in the state and read the form's model and error; sheet tests log in to a DevService, which
 * also counts requests and can be told to fail or hang. Showing the sheet is asynchronous, so a
 * test starts it as a pending result, works the widgets once they appear, and reads the result at
 * the end. True means a device was registered; a refusal, a failure or signing out gives false.
 */
#include "gui_fixture.h"
#include "pages/register_device_sheet.h"
#include "support/devservice.h"

#include <QComboBox>
#include <QPushButton>

using namespace vantrell;
using namespace vantrell::gui;
using namespace vantrell::test;
using namespace std::chrono_literals;

namespace {

Json model(const char* name, const char* kit, std::optional<const char*> client) {
  Json m = {{"name", name}, {"kit", kit}};
  // The key is present even without a client name, holding null. Such a model is listed under its
  // own name, as Orbbec Gemini S is, while the others are listed under their client name: Aper Ego
  // 4 shows as Ego 4.
  m["client_model"] = client ? Json(*client) : Json(nullptr);
  return m;
}

const DeviceCatalogue kCatalogue = DeviceCatalogue::from(
    Json::array({model("Aper Ego 2", "stereo", "Ego 2"), model("Aper Ego 4", "quad", "Ego 4"),
                 model("Orbbec Gemini S", "stereo", std::nullopt)}));

void signInAs(GuiFixture& f, const QString& role) {
  // Sets the signed-in fields directly, with no service involved. The render then lets everything
  // on the scope see the new role.
  access(*f.state).signedIn = true;
  access(*f.state).role = role;
  access(*f.state).operatorName = "Alice";
  f.state->notifyListeners();
  f.scope->renderNow();
}

void choose(QWidget* root, const QString& name, const QString& text) {
  auto* picker = find<QComboBox>(root, name);
  ASSERT_NE(picker, nullptr);
  const int index = picker->findText(text);
  ASSERT_GE(index, 0) << text.toStdString();
  picker->setCurrentIndex(index);
  // Setting the index in code does not emit activated, which Qt reserves for a user's choice, so
  // it is emitted by hand to let the form react as to a real pick.
  Q_EMIT picker->activated(index);
}

QStringList itemsOf(QWidget* root, const QString& name) {
  QStringList items;
  auto* picker = find<QComboBox>(root, name);
  for (int i = 0; picker && i < picker->count(); ++i) items << picker->itemText(i);
  return items;
}

// A shown dialog by name: dialogs open inside the window they belong to.
template <typename T = QWidget>
T* topLevel(const QString& name) {
  for (QWidget* window : QApplication::topLevelWidgets()) {
    // A visible window with the right name ends the search even if it is not a T; the cast then
    // gives null.
    if (window->objectName() == name && window->isVisible()) return qobject_cast<T*>(window);
    for (T* child : window->findChildren<T*>(name))
      if (child->isVisible()) return child;
  }
  return nullptr;
}

void submit(RegisterDeviceForm& form) {
  form.submit();
  // If the form's own checks refuse the input, nothing is being submitted and the wait ends at
  // once. Otherwise it lasts until the service has answered.
  EXPECT_TRUE(spinUntil([&] { return !form.submitting(); }, 10s));
}

}  // namespace

TEST(RegisterDeviceSheet, Ego4SerialsShowTheDetectedModelInsteadOfThePicker) {
  GuiFixture f;
  signInAs(f, "collector");
  // This catalogue lacks the detected model, so the serial is still recognised but submitting must
  // end in an error.
  const DeviceCatalogue noEgo4 = DeviceCatalogue::from(Json::array({model("Aper Ego 2", "stereo", "Ego 2")}));
  struct Case {
    const char* what;
    DeviceCatalogue names;
    QString shown;
    std::optional<QString> error;
  } cases[] = {{"one", kCatalogue, "Ego 4 (Aper Ego 4)", std::nullopt},
               {"none", noEgo4, "Ego 4", "SN 对应 Ego 4，但系统型号配置缺失或重复，请联系管理员"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The serial is padded and in lower case on purpose: SE4 has to be found inside it all the
    // same.
    RegisterDeviceForm form(*f.scope, c.names, "  xse4y ", std::nullopt);
    EXPECT_TRUE(shown(&form, "registerDeviceEgoModelField"));
    EXPECT_FALSE(shown(&form, "registerDeviceModelPicker"));
    EXPECT_EQ(textOf(&form, "registerDeviceEgoModelField"), c.shown);
    EXPECT_EQ(textOf(&form, "registerDeviceEgoHelp"), "已根据 SN 中的 SE4 自动识别");
    if (c.error) {
      submit(form);
      EXPECT_TRUE(shown(&form, "registerDeviceError"));
      EXPECT_EQ(textOf(&form, "registerDeviceError"), *c.error);
    }
  }
}

TEST(RegisterDeviceSheet, EditingTheSerialResetsAHandPickedModel) {
  GuiFixture f;
  signInAs(f, "collector");
  RegisterDeviceForm form(*f.scope, kCatalogue, "", "quad");
  EXPECT_EQ(form.model(), RegisterDeviceForm::kPick);
  // The kit passed in is kept although no model is picked yet.
  EXPECT_EQ(form.kit(), "quad");
  EXPECT_EQ(itemsOf(&form, "registerDeviceModelPicker"),
            QStringList({"请选择设备型号", "Ego 2（双目）", "Ego 4（四目）", "Orbbec Gemini S（双目）"}));
  choose(&form, "registerDeviceModelPicker", "Orbbec Gemini S（双目）");
  EXPECT_EQ(form.model(), "Orbbec Gemini S");
  submit(form);
  EXPECT_EQ(form.error(), "请填写序列号");

  type(&form, "registerDeviceSerialField", "VS1");
  // Typing drops the hand-picked model, because it may not fit the new serial, and clears the
  // error of the last attempt along with it.
  EXPECT_EQ(form.model(), RegisterDeviceForm::kPick);
  EXPECT_EQ(form.error(), std::nullopt);
  EXPECT_FALSE(shown(&form, "registerDeviceError"));
  EXPECT_EQ(find<QComboBox>(&form, "registerDeviceModelPicker")->currentIndex(), 0);
  // An Ego 4 serial swaps the picker for the detected model.
  type(&form, "registerDeviceSerialField", "VSE4-001");
  EXPECT_EQ(form.model(), "Aper Ego 4");
  EXPECT_TRUE(shown(&form, "registerDeviceEgoModelField"));
  EXPECT_FALSE(shown(&form, "registerDeviceModelPicker"));
}

TEST(RegisterDeviceSheet, AddModelOnlyForAdministratorsAndTheChecksShowInTheForm) {
  GuiFixture f;
  for (const char* role : {"collector", "org_admin"}) {
    signInAs(f, role);
    RegisterDeviceForm form(*f.scope, kCatalogue, "", std::nullopt);
    EXPECT_FALSE(itemsOf(&form, "registerDeviceModelPicker").contains("＋ 新增型号")) << role;
  }
  signInAs(f, "admin");
  f.state->setZh(false);
  struct Case {
    const char* what;
    QString serial;
    QString model;  // picker text, empty: none
    QString newName;
    QString vendor;
    QString kit;  // kit picker text, empty: none
    QString message;
  } cases[] = {
      {"no model", "VS9", "", "", "", "", "Select a device model"},
      {"no vendor", "VS9", "+ Add model", "Ego X", " ", "", "Vendor required for a new model"},
      {"no kit", "VS9", "+ Add model", "Ego X", "Acme", "", "Select kit (stereo/quad)"},
      {"kit but no serial", "  ", "+ Add model", "Ego X", "Acme", "Quad", "Enter serial number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RegisterDeviceForm form(*f.scope, kCatalogue, c.serial, std::nullopt);
    EXPECT_TRUE(itemsOf(&form, "registerDeviceModelPicker").contains("+ Add model"));
    // Empty entries leave their widget untouched. The model is chosen first, since the fields for
    // a new model appear only after picking the add entry.
    if (!c.model.isEmpty()) choose(&form, "registerDeviceModelPicker", c.model);
    EXPECT_EQ(shown(&form, "registerDeviceNewModelField"), c.model == "+ Add model");
    if (!c.newName.isEmpty()) type(&form, "registerDeviceNewModelField", c.newName);
    if (!c.vendor.isEmpty()) type(&form, "registerDeviceVendorField", c.vendor);
    if (!c.kit.isEmpty()) choose(&form, "registerDeviceKitPicker", c.kit);
    submit(form);
    EXPECT_EQ(form.error(), c.message);
    EXPECT_EQ(textOf(&form, "registerDeviceError"), c.message);
  }
}

TEST(RegisterDeviceSheet, TransferDialogCancelledKeepsTheSheetAndConfirmedRepeatsTheRequest) {
  DevService service;
  GuiFixture f(service.baseUrl(), false);
  f.restore();
  ASSERT_EQ(runTask(f.state->login("demo", "demo1234")), std::nullopt);
  QWidget host;
  host.resize(1000, 700);
  host.show();

  QString serial = "VS24A0555";
  // Starts empty, so the models offered in the sheet have to come from the service.
  DeviceCatalogue names;
  std::optional<QString> kit;
  // Waiting for the result here would never get to the clicks below, as it arrives only when the
  // sheet closes.
  auto pending = SharedResult<bool>::start(showRegisterDeviceSheet(*f.scope, &host, serial, names, kit));
  RegisterDeviceSheet* sheet = nullptr;
  ASSERT_TRUE(
      spinUntil([&] { return (sheet = topLevel<RegisterDeviceSheet>("registerDeviceSheet")) != nullptr; }));
  EXPECT_EQ(textOf(sheet, "registerDeviceSerialField"), "VS24A0555");
  choose(sheet, "registerDeviceModelPicker", "Ego 2（双目）");

  auto answer = [&](const QString& button) {
    QDialog* dialog = nullptr;
    EXPECT_TRUE(spinUntil([&] { return (dialog = topLevel<QDialog>("transferDeviceDialog")) != nullptr; }));
    if (!dialog) return;
    EXPECT_EQ(textOf(dialog, "transferDeviceTitle"), "确认转移设备");
    EXPECT_EQ(textOf(dialog, "transferDeviceText"),
              "设备 VS24A0555（Aper Ego 2）当前绑定给「组织管理员」。是否转移到当前账号「演示采集员」？\n\n"
              "转移后，原采集员将不再绑定此设备，历史采集记录归属保持不变。");
    EXPECT_EQ(textOf(dialog, "transferDeviceCancelButton"), "取消");
    EXPECT_EQ(textOf(dialog, "transferDeviceConfirmButton"), "确认转移");
    click(dialog, button);
  };

  click(sheet, "registerDeviceSubmitButton");
  EXPECT_EQ(textOf(sheet, "registerDeviceSubmitButton"), "登记中…");
  answer("transferDeviceCancelButton");
  ASSERT_TRUE(spinUntil([&] { return !sheet->form()->submitting(); }));
  EXPECT_TRUE(sheet->isVisible());
  // Cancelling the transfer ends that attempt only: the sheet stays open, its result is still
  // pending, and no second request was sent.
  EXPECT_FALSE(pending.isDone());
  EXPECT_EQ(service.requestCount("POST", "/api/collect/devices"), 1);

  click(sheet, "registerDeviceSubmitButton");
  answer("transferDeviceConfirmButton");
  // The repeated request carries the binding it was shown, and the service moves it.
  EXPECT_TRUE(runShared(pending, 10s));
  // One request came from the cancelled attempt, one from the second submit, which is refused
  // again and brings the dialog back, and one from confirming it: 3 in all.
  EXPECT_EQ(service.requestCount("POST", "/api/collect/devices"), 3);
  const Json mine = runTask(f.state->fields().api->myDevices());
  EXPECT_TRUE(std::any_of(mine.begin(), mine.end(),
                          [](const Json& d) { return d.value("serial_number", "") == "VS24A0555"; }));
}

TEST(RegisterDeviceSheet, RegisteredModelNameAndRefusalsAreReported) {
  DevService service;
  GuiFixture f(service.baseUrl(), false);
  f.restore();
  ASSERT_EQ(runTask(f.state->login("demo", "demo1234")), std::nullopt);
  QWidget host;

  // A registered serial keeps its model: the answer names it.
  RegisterDeviceSheet sheet(*f.scope, kCatalogue, "VS24A0137", std::nullopt, &host);
  sheet.open();
  // The pick differs on purpose from the model the service has on record for this serial, so the
  // message can only get its name from the answer.
  choose(&sheet, "registerDeviceModelPicker", "Orbbec Gemini S（双目）");
  submit(*sheet.form());
  EXPECT_EQ(sheet.result(), QDialog::Accepted);
  ASSERT_FALSE(f.messages.isEmpty());
  EXPECT_EQ(f.messages.last(), "已绑定，使用系统登记型号：Aper Ego 2");

  // A hanging service: the form says so and the sheet can still be closed.
  service.addFault({.method = "POST", .path = "/api/collect/devices", .hang = true});
  RegisterDeviceSheet hanging(*f.scope, kCatalogue, "VS24A0999", std::nullopt, &host);
  hanging.open();
  choose(&hanging, "registerDeviceModelPicker", "Orbbec Gemini S（双目）");
  // Clicks the button instead of calling submit(), which would wait for an answer that a hanging
  // service does not give.
  click(&hanging, "registerDeviceSubmitButton");
  EXPECT_EQ(textOf(&hanging, "registerDeviceSubmitButton"), "登记中…");
  click(&hanging, "registerDeviceCancelButton");
  EXPECT_FALSE(hanging.isVisible());
  service.clearFaults();

  // A failing model list: a message, no sheet.
  service.addFault({.method = "GET", .path = "/api/collect/device-names", .status = 500});
  QString serial;
  DeviceCatalogue names;
  std::optional<QString> kit;
  EXPECT_FALSE(runTask(showRegisterDeviceSheet(*f.scope, &host, serial, names, kit)));
  EXPECT_EQ(topLevel<RegisterDeviceSheet>("registerDeviceSheet"), nullptr);
  // One message came from the bound device and one from the failed model list; closing the hanging
  // sheet added none.
  EXPECT_EQ(f.messages.size(), 2);
}

TEST(RegisterDeviceSheet, OnlyRegisteringRolesMayOpenIt) {
  GuiFixture f;
  signInAs(f, "viewer");
  QWidget host;
  QString serial;
  DeviceCatalogue names = kCatalogue;
  std::optional<QString> kit;
  // The task finishes without any interaction, so the role is refused before a sheet could wait
  // for input.
  EXPECT_FALSE(runTask(showRegisterDeviceSheet(*f.scope, &host, serial, names, kit)));
  ASSERT_EQ(f.messages.size(), 1);
  EXPECT_EQ(f.messages.first(), "只有采集员能登记设备");
}

TEST(RegisterDeviceSheet, SignOutClosesTheSheet) {
  DevService service;
  GuiFixture f(service.baseUrl(), false);
  f.restore();
  ASSERT_EQ(runTask(f.state->login("demo", "demo1234")), std::nullopt);
  QWidget host;  // the sheet opens inside the shown window
  host.resize(960, 640);
  host.show();
  QString serial = "VS24A0999";
  DeviceCatalogue names = kCatalogue;
  std::optional<QString> kit;
  auto pending = SharedResult<bool>::start(showRegisterDeviceSheet(*f.scope, &host, serial, names, kit));
  // The sheet must be open before signing out; otherwise a false result would say nothing about
  // closing it.
  ASSERT_TRUE(spinUntil([&] { return topLevel<RegisterDeviceSheet>("registerDeviceSheet") != nullptr; }));
  runTask(f.state->logout());
  f.scope->renderNow();
  EXPECT_FALSE(runShared(pending, 5s));
}
